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

// 1 when `name` is a directory (symbolic links not followed), else 0.
inline int is_directory(const char* name)
{
    struct stat info;
    return lstat(name, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

// 1 when `name` is the file open as `handle`, else 0.
inline int is_same_file(int handle, const char* name)
{
    struct stat open_file;
    struct stat named;
    return fstat(handle, &open_file) == 0 && stat(name, &named) == 0 && open_file.st_dev == named.st_dev &&
                   open_file.st_ino == named.st_ino
               ? 1
               : 0;
}

// Copies what is left of the file open as `from` to `to`. 0: done; 1: the
// source could not be read; 2: a write failed.
inline int copy_file_data(int from, int to)
{
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            return 1;
        }
        if (write(to, buffer, static_cast<size_t>(got)) != got) {
            return 2;
        }
    }
}

// Makes the file open as `handle` `count` bytes longer at its position,
// with zeros, and moves the position to the new end. Here a hole: the
// file system stores no blocks for it. 0, or -1 when that fails.
inline int extend_with_zeros(int handle, uint64_t count)
{
    if (count > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
    const off_t end = lseek(handle, static_cast<off_t>(count), SEEK_CUR);
    return end < 0 || ftruncate(handle, end) != 0 ? -1 : 0;
}

// Whether the processor runs AVX2 instructions; code compiled for them
// (a function with the target attribute) is called only when it does.
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

#endif
