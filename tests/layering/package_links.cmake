# cmake -DPACKAGE=<path of cmp01100.so> -P package_links.cmake
# The package is a plug-in of the framework. At run time it needs the framework's libraries
# and Qt, and nothing those do not load already: never the application (erphost) or the
# server. It exports exactly the names the application looks up. Fails with what differs.
cmake_minimum_required(VERSION 3.25)

find_program(READELF readelf REQUIRED)
find_program(LDD ldd REQUIRED)
find_program(NM nm REQUIRED)
if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "no package at '${PACKAGE}'")
endif()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${rc}\n${text}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The libraries a file names (DT_NEEDED).
function(needed_of file out)
  run(dynamic ${READELF} -d --wide ${file})
  set(names "")
  foreach(line IN LISTS dynamic)
    if(line MATCHES "\\(NEEDED\\).*\\[(.*)\\]")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# What loads with a file (ldd): names, and where each was found.
function(loaded_of file names_out paths_out)
  run(lines ${LDD} ${file})
  set(names "")
  set(paths "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([^ \t]+) => ([^ \t]+)")
      list(APPEND names ${CMAKE_MATCH_1})
      list(APPEND paths ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${names_out} ${names} PARENT_SCOPE)
  set(${paths_out} ${paths} PARENT_SCOPE)
endfunction()

set(failures "")

needed_of(${PACKAGE} needed)
run(loaded ${LDD} ${PACKAGE})
loaded_of(${PACKAGE} loaded_names loaded_paths)

# Nothing of the server or the application loads with it, by any path.
foreach(line IN LISTS loaded)
  if(line MATCHES "libcmpserver_|libhostfw_host|liberphost|not found")
    string(STRIP "${line}" line)
    string(APPEND failures "  loads ${line}\n")
  endif()
endforeach()

# What it names itself: framework and Qt libraries, or what those load anyway (an unoptimised
# build calls some of their headers' inline code out of line), or the run time.
set(allowed "")
foreach(name IN LISTS needed)
  if(name MATCHES "^lib(hostfw_[a-z]+\\.so|Qt6[A-Za-z]+\\.so\\.6)$")
    list(APPEND allowed ${name})
    list(FIND loaded_names ${name} at)
    if(at GREATER_EQUAL 0)
      list(GET loaded_paths ${at} path)
      loaded_of(${path} names paths)
      list(APPEND allowed ${names})
    endif()
  endif()
endforeach()
foreach(name IN LISTS needed)
  if(NOT name IN_LIST allowed
     AND NOT name MATCHES "^lib(stdc\\+\\+|m|gcc_s|c|asan|ubsan|lsan|tsan)\\.so\\.[0-9]+$")
    string(APPEND failures "  needs ${name}, which neither the framework nor Qt brings\n")
  endif()
endforeach()

# Its exports. The C names: exactly the entries and the module variables. C++ names: none of
# the project's own (an unoptimised build also exports the out-of-line copies of Qt's and the
# standard library's inline code, which is theirs).
set(expected
  CriaCaleComp CriaExportCaleComp CriaListCaleComp Finalize GetPackageInfoTable IniProc
  Initialize boConsulta boPassarChange boPrimVez frmCaleComp frmExportCaleComp
  frmListCaleComp inSelectDbc stCDFILIAL stCDPERIENTR stFilialC stIDDIANUTIL stListaFili
  stListaPeri)
run(symbols ${NM} -D --defined-only ${PACKAGE})
set(exported "")
foreach(line IN LISTS symbols)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    set(name ${CMAKE_MATCH_1})
    # Besides C++ names: the linker's (_edata, ...) and the sanitizers' (__odr_asan.*).
    if(NOT name MATCHES "^(_Z|__|_edata$|_end$|_init$|_fini$)")
      list(APPEND exported ${name})
    endif()
  endif()
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  string(APPEND failures "  C names: exports [${extra}] it should not, misses [${missing}]\n")
endif()
run(demangled ${NM} -D --defined-only --demangle ${PACKAGE})
set(own "")
foreach(line IN LISTS demangled)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "(^|for |to )(hostfw::|cmp::|Tfrm)")
      list(APPEND own "${name}")
    endif()
  endif()
endforeach()
list(LENGTH own owns)
if(owns GREATER 0)
  list(SUBLIST own 0 10 own)
  string(APPEND failures "  exports ${owns} C++ names of its own, e.g. ${own}\n")
endif()

if(failures)
  message(FATAL_ERROR "${PACKAGE}:\n${failures}")
endif()
list(LENGTH needed count)
message(STATUS "${PACKAGE}: ${count} libraries needed, framework and Qt; exports as expected")
