# Toolchain file of the Windows cross build (64-bit, MinGW-w64 from Debian):
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DDURORI_GUI=OFF
#
# The POSIX-threads variant of the compiler gives std::thread and std::mutex;
# the C++ runtime, libgcc and winpthreads are linked statically, so the
# programs run without any DLL beside them. Test programs run under Wine
# (scripts/wine-run, in a private network namespace).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DURORI_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DURORI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DURORI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DURORI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DURORI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API (WSASendMsg, WSAPoll, virtual-terminal consoles); lean
# windows.h (no Winsock 1 inside it) and no min/max macros.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and gtest's discovery, were it used) start through Wine.
get_filename_component(_durori_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_durori_root}/scripts/wine-run")
