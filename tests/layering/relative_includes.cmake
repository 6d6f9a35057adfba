# cmake -DSOURCE_DIR=<source tree> -P relative_includes.cmake
# Fails on any #include "../...": such a path reaches a neighbour's header past the include
# path its target declares.
cmake_minimum_required(VERSION 3.25)
set(found "")
foreach(top bench calendar contracts export host listing module platform server shared tests)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.cpp
    ${SOURCE_DIR}/${top}/*.in)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
      string(APPEND found "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their folder:\n${found}")
endif()
