# Cross build for 64-bit Windows with Debian's MinGW-w64 packages
# (g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev): the posix flavour of the
# compilers, whose C++ threads run on winpthread.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELMO_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW sysroot (zlib there is
# libz-mingw-w64-dev's), never from the host; programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KELMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
