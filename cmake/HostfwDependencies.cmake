# Every dependency comes from Debian packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIB sodium REQUIRED)
add_library(sodium_dep INTERFACE)
target_include_directories(sodium_dep SYSTEM INTERFACE ${SODIUM_INCLUDE_DIR})
target_link_libraries(sodium_dep INTERFACE ${SODIUM_LIB})
find_package(GTest REQUIRED)
# iCalendar for the server's calendar feeds; only the transport links it.
find_path(ICAL_INCLUDE_DIR libical/ical.h REQUIRED)
find_library(ICAL_LIB ical REQUIRED)
add_library(ical_dep INTERFACE)
target_include_directories(ical_dep SYSTEM INTERFACE ${ICAL_INCLUDE_DIR})
target_link_libraries(ical_dep INTERFACE ${ICAL_LIB})

# The engines' own C APIs; only platform/db links them.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)

# Beast and Asio are header-only: the server's HTTP transport.
find_package(Boost 1.74 REQUIRED CONFIG)

# Debian ships cpp-httplib split: declarations in httplib.h, the code in libcpp-httplib.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_library(HTTPLIB_LIB cpp-httplib REQUIRED)
add_library(httplib_dep INTERFACE)
target_include_directories(httplib_dep SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(httplib_dep INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(httplib_dep INTERFACE ${HTTPLIB_LIB} OpenSSL::SSL OpenSSL::Crypto
  Threads::Threads)

if(HOSTFW_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Svg Test)
  # The reports' rows as Excel workbooks; only platform/report links it.
  find_path(XLSXWRITER_INCLUDE_DIR xlsxwriter.h REQUIRED)
  find_library(XLSXWRITER_LIB xlsxwriter REQUIRED)
  add_library(xlsxwriter_dep INTERFACE)
  target_include_directories(xlsxwriter_dep SYSTEM INTERFACE ${XLSXWRITER_INCLUDE_DIR})
  target_link_libraries(xlsxwriter_dep INTERFACE ${XLSXWRITER_LIB})
  set(CMAKE_AUTOMOC ON)
endif()
if(HOSTFW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
