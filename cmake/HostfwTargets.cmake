# One small helper per kind of target, so that each folder's CMakeLists.txt is a few lines.

# Include paths. The code includes with folder-qualified paths ("platform/ui/tmask_edit.h"),
# yet no target has the source tree on its include path: each target gets an include root of
# its own in the build tree, build/include/<target>/, holding one symbolic link per folder (or
# file) it owns, e.g. build/include/hostfw_ui/platform/ui -> <source>/platform/ui. A target
# sees its own headers and those of the targets it links (through their PUBLIC roots); an
# include of anything else fails to build. ARCHITECTURE.md has the picture.
#
# hostfw_expose_headers(<target> <PUBLIC|PRIVATE|INTERFACE> [<folder or file>...]): paths are
# relative to the source tree; none: the folder of the calling CMakeLists.txt.
function(hostfw_expose_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Made anew at every configure, so that a path taken off the list is gone (REMOVE_RECURSE
  # removes the links, it does not follow them).
  file(REMOVE_RECURSE ${root})
  set(paths ${ARGN})
  if(NOT paths)
    file(RELATIVE_PATH paths ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(path IN LISTS paths)
    if(path STREQUAL "" OR IS_ABSOLUTE ${path} OR NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
      message(FATAL_ERROR "${target}: no folder or file '${path}' in the source tree to expose")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# hostfw_use_headers(<target> <library>...): the target may include the libraries' headers
# (and what those headers include) without linking their code, e.g. a test that names a
# screen class whose code only the package holds.
function(hostfw_use_headers target)
  foreach(library IN LISTS ARGN)
    target_include_directories(${target} PRIVATE
      $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# hostfw_add_library(<name> SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...] [HEADERS ...])
# A shared library of the host framework; alias Hostfw::<name>. HEADERS: what it exposes
# (hostfw_expose_headers), by default its folder.
function(hostfw_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS;HEADERS" ${ARGN})
  add_library(hostfw_${name} SHARED ${ARG_SOURCES})
  add_library(Hostfw::${name} ALIAS hostfw_${name})
  target_link_libraries(hostfw_${name} PUBLIC hostfw_options ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  hostfw_expose_headers(hostfw_${name} PUBLIC ${ARG_HEADERS})
endfunction()

# hostfw_add_static(<name> SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...] [HEADERS ...]): an
# internal static library.
function(hostfw_add_static name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS;HEADERS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC hostfw_options ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  hostfw_expose_headers(${name} PUBLIC ${ARG_HEADERS})
endfunction()

# hostfw_add_executable(<name> SOURCES ... [DEPENDS ...])
function(hostfw_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE hostfw_options ${ARG_DEPENDS})
  hostfw_expose_headers(${name} PRIVATE)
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
  hostfw_expose_headers(${name} PRIVATE)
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
  hostfw_expose_headers(${name} PRIVATE)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# hostfw_add_package_part(<name> SOURCES ... DEPENDS ... [HEADERS ...]): a part of the package
# (a screen, or what the screens share), built as an object library that the package links
# (position-independent, hidden visibility). HEADERS as for hostfw_add_library.
function(hostfw_add_package_part name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;HEADERS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC hostfw_options ${ARG_DEPENDS})
  hostfw_expose_headers(${name} PUBLIC ${ARG_HEADERS})
endfunction()

# hostfw_add_package(<name> SOURCES ... [DEPENDS ...]): a run-time package (module) loaded
# with dlopen; hidden visibility, only what is marked exported is visible. Every name it uses
# must come from what it links (-z defs): a package that reached into the program loading it
# would not link, rather than load only into that program.
function(hostfw_add_package name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE hostfw_options ${ARG_DEPENDS})
  # Not with clang's sanitizers: their run-time is linked into the programs only, so a
  # sanitized package's every object names symbols it leaves to the program (GCC's builds,
  # sanitized or not, still check).
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (HOSTFW_SANITIZE OR HOSTFW_FUZZ)))
    target_link_options(${name} PRIVATE LINKER:-z,defs)
  endif()
  hostfw_expose_headers(${name} PRIVATE)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${HOSTFW_BUILD_PACKAGE_DIR}
    INSTALL_RPATH "$ORIGIN")
endfunction()
