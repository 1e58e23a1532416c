# Compiler warnings and sanitizer flags shared by every target of the project.

add_library(durori_options INTERFACE)
target_compile_options(durori_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>)

if(DURORI_SANITIZE STREQUAL "address")
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(DURORI_SANITIZE STREQUAL "thread")
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT DURORI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "DURORI_SANITIZE must be empty, address or thread")
endif()
if(_san)
  # GCC's flow analysis misfires on standard headers under the sanitizers.
  add_compile_options(${_san} $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_link_options(${_san})
endif()

# Fuzz build (clang only): every target of the project is instrumented for
# libFuzzer's coverage feedback and checked by AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz targets themselves link libFuzzer's
# driver with -fsanitize=fuzzer (fuzz/CMakeLists.txt). Undefined behaviour
# halts the run like a crash, so the fuzzer keeps the input that caused it.
if(DURORI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DURORI_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  if(DURORI_SANITIZE STREQUAL "thread")
    message(FATAL_ERROR "DURORI_FUZZ cannot be combined with DURORI_SANITIZE=thread")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
