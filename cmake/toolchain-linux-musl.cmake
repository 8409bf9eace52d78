# The Linux release program: kevra2 linked statically with musl, Debian's
# musl toolchain (package musl-tools) under the system g++.
#
# A static program needs no C library on the machine it runs on, so the
# one binary runs on any x86-64 Linux kernel that has the system calls it
# makes; musl keeps it about as small as the dynamically linked host build
# (glibc's static libraries would make it ten times larger). Threads need
# nothing more: musl's libc.a holds the pthread functions.
#
# Compiling: no header of glibc is seen. The search list is libstdc++'s
# headers (so that the C++ wrappers such as <cstring> and header-only parts
# such as <atomic> work), then musl's headers, the compiler's own, and the
# kernel's uapi headers (<linux/openat2.h>), which Debian installs beside
# glibc's and not with musl.
#
# Linking: musl's specs file gives its start files and library path. No
# default library is linked but musl's libc and libgcc, so a part of
# libstdc++ that needs its compiled library (iostreams, std::thread) fails
# at link time instead of pulling in objects built for glibc.
set(CMAKE_CXX_COMPILER g++)
set(KEVRA2_TARGET host CACHE STRING "deliverable to build: host, win32 or dos")

set(KEVRA2_MUSL_ARCH x86_64-linux-musl)
find_file(KEVRA2_MUSL_SPECS musl-gcc.specs PATHS /usr/lib/${KEVRA2_MUSL_ARCH} NO_DEFAULT_PATH)
find_path(KEVRA2_MUSL_INCLUDE stdio.h PATHS /usr/include/${KEVRA2_MUSL_ARCH} NO_DEFAULT_PATH)
if(NOT KEVRA2_MUSL_SPECS OR NOT KEVRA2_MUSL_INCLUDE)
  message(FATAL_ERROR "musl for ${KEVRA2_MUSL_ARCH} not found: install musl-tools")
endif()

# The compiler's own search list tells where libstdc++'s headers, its
# freestanding headers and the kernel's headers are.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -Wp,-v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE KEVRA2_SEARCH_LIST)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE KEVRA2_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
                OUTPUT_VARIABLE KEVRA2_GLIBC_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCHALL "\n (/[^\n]*/c\\+\\+/[^\n]*)" libstdcxx_dirs "${KEVRA2_SEARCH_LIST}")
set(KEVRA2_MUSL_SEARCH "-nostdinc")
foreach(dir ${libstdcxx_dirs})
  string(STRIP "${dir}" dir)
  string(APPEND KEVRA2_MUSL_SEARCH " -isystem ${dir}")
endforeach()

# The kernel's headers alone, without glibc's beside them: a directory of
# links to linux/, asm/ and asm-generic/.
set(KEVRA2_KERNEL_HEADERS ${CMAKE_BINARY_DIR}/kernel-headers)
file(MAKE_DIRECTORY ${KEVRA2_KERNEL_HEADERS})
foreach(pair linux:/usr/include/linux asm:/usr/include/${KEVRA2_GLIBC_ARCH}/asm
             asm-generic:/usr/include/asm-generic)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "no kernel headers at ${target}: install linux-libc-dev")
  endif()
  if(NOT EXISTS ${KEVRA2_KERNEL_HEADERS}/${name})
    file(CREATE_LINK ${target} ${KEVRA2_KERNEL_HEADERS}/${name} SYMBOLIC)
  endif()
endforeach()

# libstdc++'s headers were configured for glibc and test its version with
# __GLIBC_PREREQ; this header answers for musl.
string(APPEND KEVRA2_MUSL_SEARCH
  " -isystem ${KEVRA2_MUSL_INCLUDE} -isystem ${KEVRA2_GCC_INCLUDE} -isystem ${KEVRA2_KERNEL_HEADERS}"
  " -include ${CMAKE_CURRENT_LIST_DIR}/musl_glibcxx.h")

set(CMAKE_CXX_FLAGS_INIT "${KEVRA2_MUSL_SEARCH}")
# --gc-sections: what the static libraries hold and the program never
# calls (libbz2's compressor) is left out.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-specs=${KEVRA2_MUSL_SPECS} -static -nodefaultlibs -Wl,--gc-sections")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-Wl,--start-group -lc -lgcc -Wl,--end-group")

# What the package rules need to know (cmake/package.cmake).
set(KEVRA2_STATIC_PROGRAM ON)
