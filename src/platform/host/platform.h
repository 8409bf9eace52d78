// Platform layer for the host build (Linux and other POSIX systems).
//
// Every module reaches the operating system only through the names this
// header provides; the build picks the header of its target from
// src/platform/<target>. The Windows and DOS layers provide the same names
// with their own numbers.
#ifndef KEVRA2_PLATFORM_H
#define KEVRA2_PLATFORM_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_types.h"

// POSIX has no text mode, so binary opens need no flag.
#ifndef O_BINARY
#define O_BINARY 0
#endif

// Permission bits for new output files: readable and writable, not
// read-only. The umask then applies as for any other program.
constexpr int FILE_PERMISSIONS = 0666;

// Directories are made with the name alone; new directories get 0777
// before the umask.
inline int mkdir(const char* name) { return ::mkdir(name, 0777); }

// The archive is read through its own buffer (common/archive_input), with
// plain read() calls.
inline int open_for_reading(const char* name) { return open(name, O_RDONLY | O_BINARY); }

// Text without a line end, on standard output beside puts().
inline void print_text(const char* text) { fputs(text, stdout); }

// Whether the processor runs AVX2 instructions; code compiled for them
// (a function with the target attribute) is called only when it does.
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

// Whether the processor multiplies without carries (PCLMULQDQ) and has
// SSE4.1, which the folded CRC-32 needs; asked at run time like AVX2.
inline bool cpu_has_pclmul()
{
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
}

#endif
