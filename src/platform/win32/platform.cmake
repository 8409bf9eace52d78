# 32-bit Windows build: the console program kevra2-win32.exe.
#
# The run-time's POSIX-style aliases (open, mkdir, ...) are switched off, so
# that platform.h can give those names the program's own signatures on top
# of _open, _mkdir and the rest.
target_compile_definitions(kevra2_options INTERFACE NO_OLDNAMES)

add_executable(kevra2-win32 src/driver/main.cpp src/platform/win32/command_line.cpp)
target_link_libraries(kevra2-win32 PRIVATE kevra2_core)
# Everything but the C run-time is linked in, so the program needs no DLL
# beyond KERNEL32.dll and msvcrt.dll, which every Windows has.
target_link_options(kevra2-win32 PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(kevra2-win32 PROPERTIES OUTPUT_NAME kevra2-win32 SUFFIX .exe)

# What the end-to-end suite runs: a target to depend on and the file itself.
set(KEVRA2_PROGRAM_TARGET kevra2-win32)
set(KEVRA2_PROGRAM_FILE $<TARGET_FILE:kevra2-win32>)
