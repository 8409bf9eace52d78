# 32-bit Windows build: the console program kevra2-win32.exe.
#
# The run-time's POSIX-style aliases (open, mkdir, ...) are switched off, so
# that platform.h can give those names the program's own signatures on top
# of _open, _mkdir and the rest.
target_compile_definitions(kevra2_options INTERFACE NO_OLDNAMES)

# xz, zstd and bzip2, linked statically. libbz2's header declares its
# functions as imports of a DLL unless BZ_EXPORT is defined (then they are
# WINAPI, as the library was built), and brings in <windows.h>.
include(${PROJECT_SOURCE_DIR}/cmake/compression_libs.cmake)
target_compile_definitions(kevra2_filters PRIVATE BZ_EXPORT WIN32_LEAN_AND_MEAN)

# The resources (kevra2.rc): an application manifest, which among other
# things makes UTF-8 the process's ANSI code page, and the version
# information. windres compiles them; the toolchain file finds it.
enable_language(RC)
set(KEVRA2_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kevra2.manifest.in ${KEVRA2_GENERATED_DIR}/kevra2.manifest @ONLY)
set_source_files_properties(src/platform/win32/kevra2.rc PROPERTIES
  OBJECT_DEPENDS "${KEVRA2_GENERATED_DIR}/kevra2.manifest;${KEVRA2_GENERATED_DIR}/version.h")

add_executable(kevra2-win32 src/driver/main.cpp src/platform/win32/command_line.cpp
               src/platform/win32/file_calls.cpp src/platform/win32/long_path.cpp
               src/platform/win32/threads.cpp src/platform/win32/kevra2.rc)
target_link_libraries(kevra2-win32 PRIVATE kevra2_core)
# Everything but the C run-time is linked in, so the program needs no DLL
# beyond KERNEL32.dll and msvcrt.dll, which every Windows has.
target_link_options(kevra2-win32 PRIVATE -static -static-libgcc -static-libstdc++)
# No link time in the PE header: the same sources give the same bytes.
target_link_options(kevra2-win32 PRIVATE -Wl,--no-insert-timestamp)
# What the static libraries hold and the program never calls (libbz2's
# compressor and its stdio functions) is left out.
target_link_options(kevra2-win32 PRIVATE -Wl,--gc-sections)
set_target_properties(kevra2-win32 PROPERTIES OUTPUT_NAME kevra2-win32 SUFFIX .exe)

# What the end-to-end suite runs: a target to depend on and the file itself.
set(KEVRA2_PROGRAM_TARGET kevra2-win32)
set(KEVRA2_PROGRAM_FILE $<TARGET_FILE:kevra2-win32>)
