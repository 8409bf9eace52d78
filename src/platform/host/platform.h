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
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform_types.h"

// POSIX has no text mode, so binary opens need no flag.
#ifndef O_BINARY
#define O_BINARY 0
#endif

// Permission bits for new output files that an archive gives none for:
// readable and writable. The umask then applies as for any other program.
constexpr int FILE_PERMISSIONS = 0666;

// ---- What an entry's header says of its file ----------------------------
// A regular file gets the read, write and execute bits of its entry, never
// set-user-ID, set-group-ID or sticky, less the umask, as GNU tar gives
// them to a user who is not root; and the entry's modification time. Both
// are set through the open handle; a failure to set them is no error.

// The permission bits to create an entry's file with (the kernel takes the
// umask off).
inline int permissions_for(uint32_t mode) { return static_cast<int>(mode & 0777); }

// The process's umask, read once.
inline mode_t process_umask()
{
    static mode_t mask = static_cast<mode_t>(-1);
    if (mask == static_cast<mode_t>(-1)) {
        mask = umask(0);
        umask(mask);
    }
    return mask;
}

// The same bits on a file that existed and was opened to be overwritten.
inline void set_file_mode(int handle, uint32_t mode)
{
    fchmod(handle, static_cast<mode_t>(mode & 0777) & ~process_umask());
}

// The modification time, to the nanosecond; the access time is left alone.
inline void set_file_time(int handle, int64_t seconds, uint32_t nanoseconds)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    futimens(handle, times);
}

// ---- Names below the current directory, never through a link ----------
// An archive's names are made relative before they get here. What the
// extraction directory already holds may include symbolic links; a file or
// directory is never made through one. openat2() resolves a name with no
// symbolic link on the way (RESOLVE_NO_SYMLINKS) and nothing outside the
// directory (RESOLVE_BENEATH) in the one call that opens it; where the
// kernel has no openat2 (before Linux 5.6), each parent is looked at with
// lstat() first and the last component opened with O_NOFOLLOW.

// Whether the kernel has openat2(); learnt from the first call.
inline bool& openat2_missing()
{
    static bool missing = false;
    return missing;
}

inline int openat2_beneath(int directory, const char* name, int flags, int permissions)
{
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags) | O_CLOEXEC;
    how.mode = (flags & O_CREAT) != 0 ? static_cast<uint64_t>(permissions) : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, directory, name, &how, sizeof how));
}

// Fails with ELOOP when a parent of `name` (a prefix before a '/') is a
// symbolic link. Shortest first, so each lstat() sees real directories only.
inline int check_parents_are_not_links(const char* name)
{
    char prefix[4097];
    for (size_t i = 0; name[i] != '\0'; i++) {
        if (i == sizeof prefix - 1) {
            errno = ENAMETOOLONG;
            return -1;
        }
        if (name[i] == '/' && i != 0) {
            memcpy(prefix, name, i);
            prefix[i] = '\0';
            struct stat info;
            if (lstat(prefix, &info) == 0 && S_ISLNK(info.st_mode)) {
                errno = ELOOP;
                return -1;
            }
        }
    }
    return 0;
}

// Opens `name` without following any symbolic link on the way: ELOOP when
// one is there, as a parent or as the name itself.
inline int open_beneath(const char* name, int flags, int permissions)
{
    if (!openat2_missing()) {
        const int handle = openat2_beneath(AT_FDCWD, name, flags, permissions);
        if (handle >= 0 || errno != ENOSYS) {
            return handle;
        }
        openat2_missing() = true;
    }
    if (check_parents_are_not_links(name) != 0) {
        return -1;
    }
    return open(name, flags | O_NOFOLLOW | O_CLOEXEC, permissions);
}

// Makes a directory (0777 before the umask) in a parent reached without
// following any symbolic link.
inline int make_directory(const char* name)
{
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        return ::mkdir(name, 0777);
    }
    char parent[4097];
    const size_t length = static_cast<size_t>(slash - name);
    if (length >= sizeof parent) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(parent, name, length);
    parent[length] = '\0';
    const int directory = length == 0 ? AT_FDCWD : open_beneath(parent, O_PATH | O_DIRECTORY, 0);
    if (directory < 0 && length != 0) {
        return -1;
    }
    const int made = mkdirat(directory, slash + 1, 0777);
    if (directory != AT_FDCWD) {
        const int saved = errno;
        close(directory);
        errno = saved;
    }
    return made;
}

// When `name` itself, not one of its parents, is a symbolic link, removes
// the link (not what it points to): 0. Otherwise -1.
inline int remove_symbolic_link(const char* name)
{
    struct stat info;
    if (check_parents_are_not_links(name) != 0 || lstat(name, &info) != 0 || !S_ISLNK(info.st_mode)) {
        return -1;
    }
    return unlink(name);
}

inline int remove_file(const char* name) { return unlink(name); }

// Whether the open file is a device rather than a file: only a concern
// where names can be devices (Windows, DOS).
inline int is_character_device(int) { return 0; }

// The archive is read through its own buffer (common/archive_input), with
// plain read() calls.
inline int open_for_reading(const char* name) { return open(name, O_RDONLY | O_BINARY); }

// Text without a line end, on standard output beside puts().
inline void print_text(const char* text) { fputs(text, stdout); }

// 1 when `name` is a directory (a symbolic link is not), else 0.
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

// Whether the processor has BMI2 (shifts by any register's count, low-bits
// extraction without flags); asked at run time like AVX2.
inline bool cpu_has_bmi2() { return __builtin_cpu_supports("bmi2") != 0; }

// Whether the processor multiplies without carries (PCLMULQDQ) and has
// SSE4.1, which the folded CRC-32 needs; asked at run time like AVX2.
inline bool cpu_has_pclmul()
{
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
}

// ---- Threads --------------------------------------------------------------
// One helper thread, one lock with one condition (src/driver/handoff.cpp is
// their only user), on POSIX threads.

struct thread_handle {
    pthread_t thread;
};

// A mutex and the one condition its holders wait on.
struct thread_lock {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
};

// Runs body() on a new thread with a stack of `stack_size` bytes. 0, or -1
// when no thread can be started.
inline int start_thread(thread_handle* handle, void (*body)(), uint32_t stack_size)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return -1;
    }
    pthread_attr_setstacksize(&attributes, stack_size);
    void* (*entry)(void*) = [](void* argument) -> void* {
        reinterpret_cast<void (*)()>(argument)();
        return nullptr;
    };
    const int started = pthread_create(&handle->thread, &attributes, entry, reinterpret_cast<void*>(body));
    pthread_attr_destroy(&attributes);
    return started == 0 ? 0 : -1;
}

// Waits until the thread's body has returned.
inline void join_thread(thread_handle* handle) { pthread_join(handle->thread, nullptr); }

inline void lock_create(thread_lock* lock)
{
    pthread_mutex_init(&lock->mutex, nullptr);
    pthread_cond_init(&lock->changed, nullptr);
}

inline void lock_take(thread_lock* lock) { pthread_mutex_lock(&lock->mutex); }
inline void lock_release(thread_lock* lock) { pthread_mutex_unlock(&lock->mutex); }

// Held on entry and on return: lets the lock go while it waits for
// lock_announce(), or for nothing (a spurious wake-up); callers test what
// they wait for again.
inline void lock_wait(thread_lock* lock) { pthread_cond_wait(&lock->changed, &lock->mutex); }

// Wakes whoever waits on the lock: its holder has changed what they wait for.
inline void lock_announce(thread_lock* lock) { pthread_cond_broadcast(&lock->changed); }

#endif
