# One INTERFACE target carries warnings and sanitizer flags; every target links it.
add_library(hostfw_options INTERFACE)
add_library(Hostfw::options ALIAS hostfw_options)
target_compile_options(hostfw_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wdouble-promotion -Wformat=2
  -Wimplicit-fallthrough)
if(HOSTFW_SANITIZE)
  # "address,undefined" or the CMake list "address;undefined".
  string(REPLACE ";" "," hostfw_sanitizers "${HOSTFW_SANITIZE}")
  target_compile_options(hostfw_options INTERFACE -fsanitize=${hostfw_sanitizers}
    -fno-omit-frame-pointer)
  target_link_options(hostfw_options INTERFACE -fsanitize=${hostfw_sanitizers})
endif()
if(HOSTFW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HOSTFW_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Libraries get the coverage hooks only; the fuzz programs link libFuzzer's main.
  set(fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_compile_options(hostfw_options INTERFACE -fsanitize=fuzzer-no-link ${fuzz_sanitizers}
    -fno-omit-frame-pointer)
  target_link_options(hostfw_options INTERFACE ${fuzz_sanitizers})
endif()
