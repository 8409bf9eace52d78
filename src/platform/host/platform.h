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

// The archive's buffered byte read. The program is single-threaded, so the
// unlocked form saves a lock per byte.
inline int read_stream_byte(FILE* stream) { return getc_unlocked(stream); }

// Whether the processor runs AVX2 instructions; code compiled for them
// (a function with the target attribute) is called only when it does.
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

// The archive's stream reads 64 KiB at a time instead of the file system's
// block size: a sixteenth of the read calls, for 64 KiB of fixed memory.
inline void size_input_stream(FILE* stream) { setvbuf(stream, nullptr, _IOFBF, 65536); }

#endif
