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

# Debian ships SOCI without a CMake config: find the libraries by name.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIB soci_core REQUIRED)
find_library(SOCI_SQLITE_LIB soci_sqlite3 REQUIRED)
find_library(SOCI_PG_LIB soci_postgresql REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
add_library(soci_all INTERFACE)
target_include_directories(soci_all SYSTEM INTERFACE ${SOCI_INCLUDE_DIR} ${PostgreSQL_INCLUDE_DIRS})
target_link_libraries(soci_all INTERFACE ${SOCI_CORE_LIB} ${SOCI_SQLITE_LIB} ${SOCI_PG_LIB}
  SQLite::SQLite3 PostgreSQL::PostgreSQL)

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
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)
  set(CMAKE_AUTOMOC ON)
endif()
if(HOSTFW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
