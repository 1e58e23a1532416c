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
