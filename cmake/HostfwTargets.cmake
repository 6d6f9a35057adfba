# One small helper per kind of target, so that each folder's CMakeLists.txt is a few lines.

# hostfw_add_library(<name> SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...])
# A shared library of the host framework; alias Hostfw::<name>.
function(hostfw_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(hostfw_${name} SHARED ${ARG_SOURCES})
  add_library(Hostfw::${name} ALIAS hostfw_${name})
  target_link_libraries(hostfw_${name} PUBLIC hostfw_options ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

# hostfw_add_static(<name> SOURCES ... [DEPENDS ...]): an internal static library.
function(hostfw_add_static name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC hostfw_options ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

# hostfw_add_executable(<name> SOURCES ... [DEPENDS ...])
function(hostfw_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE hostfw_options ${ARG_DEPENDS})
endfunction()

# hostfw_add_test(<name> SOURCES ... [DEPENDS ...] [LABELS ...] [ENV ...] [QT])
# A GoogleTest program registered with CTest test by test. QT: a widget test, on the offscreen
# platform, whose main keeps one QApplication for the program.
function(hostfw_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    set(test_main qt_test_main)
    list(APPEND ARG_ENV QT_QPA_PLATFORM=offscreen)
  else()
    set(test_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE hostfw_options ${ARG_DEPENDS} GTest::gtest GTest::gmock
    ${test_main})
  list(APPEND ARG_ENV "HOSTFW_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "HOSTFW_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # The environment goes in through env(1) as the test's launcher: gtest_discover_tests keeps
  # only the first entry of a list-valued ENVIRONMENT property.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${ARG_ENV}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# hostfw_add_bench(<name> SOURCES ... [DEPENDS ...]): a benchmark, never part of the tests.
function(hostfw_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE hostfw_options ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# hostfw_add_screen(<name> SOURCES ... DEPENDS ...): a screen of the package, built as an
# object library that the package links (position-independent, hidden visibility).
function(hostfw_add_screen name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC hostfw_options ${ARG_DEPENDS})
endfunction()

# hostfw_add_package(<name> SOURCES ... [DEPENDS ...]): a run-time package (module) loaded
# with dlopen; hidden visibility, only what is marked exported is visible.
function(hostfw_add_package name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE hostfw_options ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()
include(GoogleTest)
