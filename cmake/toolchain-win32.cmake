# Cross-compiling kevra2-win32.exe with Debian's MinGW-w64 compiler for
# 32-bit Windows. The win32 thread model is preferred: the program starts no
# threads, and that model needs no winpthread library at all, so a static
# link leaves only DLLs that every Windows ships (KERNEL32, msvcrt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KEVRA2_MINGW_PREFIX i686-w64-mingw32)
find_program(KEVRA2_MINGW_CXX NAMES ${KEVRA2_MINGW_PREFIX}-g++-win32 ${KEVRA2_MINGW_PREFIX}-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${KEVRA2_MINGW_CXX})
find_program(CMAKE_RC_COMPILER NAMES ${KEVRA2_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross sysroot only; programs run on
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KEVRA2_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(KEVRA2_TARGET win32 CACHE STRING "deliverable to build: host, win32 or dos")
