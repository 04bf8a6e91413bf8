# Cross-compiling dunar.exe for 64-bit Windows with Debian's MinGW-w64 (the
# posix-thread g++ of the mingw-w64 package); the tests run under Wine.
#
#   cmake --preset windows && cmake --build --preset windows && ctest --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DUNAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DUNAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUNAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DUNAR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DUNAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable with nothing beside it: the C++ runtime, libgcc and
# winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs every test program through Wine.
find_program(DUNAR_WINE NAMES wine wine64)
if(DUNAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DUNAR_WINE})
endif()
