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

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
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
    const int handle = open(name, flags | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (handle < 0 && errno == ENOTDIR) {
        // O_NOFOLLOW with O_DIRECTORY says this of a link; openat2 says
        // ELOOP, and so does this, so that callers see one answer.
        struct stat info;
        if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) {
            errno = ELOOP;
        }
    }
    return handle;
}

// The parent directory of `name` (everything before its last '/'), opened
// beneath the current directory without following a link, and the last
// component in `*last`. AT_FDCWD when the name has no '/'; -1 on failure.
inline int open_parent_beneath(const char* name, const char** last)
{
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        *last = name;
        return AT_FDCWD;
    }
    *last = slash + 1;
    char parent[4097];
    const size_t length = static_cast<size_t>(slash - name);
    if (length >= sizeof parent) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (length == 0) {
        return AT_FDCWD;
    }
    memcpy(parent, name, length);
    parent[length] = '\0';
    return open_beneath(parent, O_PATH | O_DIRECTORY, 0);
}

// Closes what open_parent_beneath opened, keeping errno.
inline void close_parent(int directory)
{
    if (directory != AT_FDCWD && directory >= 0) {
        const int saved = errno;
        close(directory);
        errno = saved;
    }
}

// Makes a directory (0777 before the umask) in a parent reached without
// following any symbolic link.
inline int make_directory(const char* name)
{
    const char* last = nullptr;
    const int directory = open_parent_beneath(name, &last);
    if (directory == -1) {
        return -1;
    }
    const int made = mkdirat(directory, last, 0777);
    close_parent(directory);
    return made;
}

// unlinkat(`flags`) of `name` in its parent, reached beneath the current
// directory without links. 0, or -1.
inline int unlink_beneath(const char* name, int flags)
{
    const char* last = nullptr;
    const int directory = open_parent_beneath(name, &last);
    if (directory == -1) {
        return -1;
    }
    const int removed = unlinkat(directory, last, flags);
    close_parent(directory);
    return removed;
}

// Removes the empty directory `name`. 0, or -1.
inline int remove_empty_directory(const char* name) { return unlink_beneath(name, AT_REMOVEDIR); }

// What `name` itself is (a link is not followed), in its parent reached
// without links. 0, or -1 when it cannot be looked at.
inline int look_at_name(const char* name, struct stat* info)
{
    const char* last = nullptr;
    const int directory = open_parent_beneath(name, &last);
    if (directory == -1) {
        return -1;
    }
    const int looked = fstatat(directory, last, info, AT_SYMLINK_NOFOLLOW);
    close_parent(directory);
    return looked;
}

// Removes `name`, whatever it is but a directory (a file, a hard link of
// a file elsewhere, a symbolic link, a FIFO, a socket, a device node),
// without opening it or following it: unlinkat in its parent, reached
// beneath the current directory without links. 0, or -1.
inline int remove_existing_file(const char* name) { return unlink_beneath(name, 0); }

// When `name` itself, not one of its parents, is a symbolic link, removes
// the link (not what it points to): 0. Otherwise -1.
inline int remove_symbolic_link(const char* name)
{
    struct stat info;
    if (look_at_name(name, &info) != 0 || !S_ISLNK(info.st_mode)) {
        return -1;
    }
    return remove_existing_file(name);
}

// What a name is, as kind_of_name tells it.
enum : int { NAME_ABSENT, NAME_FILE, NAME_DIRECTORY, NAME_SYMBOLIC_LINK, NAME_OTHER };

// What `name` itself is (a link there is not followed): NAME_ABSENT (or
// not to be looked at), NAME_FILE, NAME_DIRECTORY, NAME_SYMBOLIC_LINK, or
// NAME_OTHER (a FIFO, a socket, a device node).
inline int kind_of_name(const char* name)
{
    struct stat info;
    if (look_at_name(name, &info) != 0) {
        return NAME_ABSENT;
    }
    if (S_ISREG(info.st_mode)) {
        return NAME_FILE;
    }
    if (S_ISDIR(info.st_mode)) {
        return NAME_DIRECTORY;
    }
    return S_ISLNK(info.st_mode) ? NAME_SYMBOLIC_LINK : NAME_OTHER;
}

// The text of the symbolic link `name`, zero-terminated, into `text`
// (`size` bytes). 0, or -1 when it cannot be read or does not fit.
inline int read_symbolic_link(const char* name, char* text, uint32_t size)
{
    const char* last = nullptr;
    const int directory = open_parent_beneath(name, &last);
    if (directory == -1) {
        return -1;
    }
    const ssize_t length = readlinkat(directory, last, text, size);
    close_parent(directory);
    if (length < 0 || static_cast<uint32_t>(length) >= size) {
        return -1;
    }
    text[length] = '\0';
    return 0;
}

// ---- Where a name leads, links followed -------------------------------------
// A symbolic link about to be made is resolved against what the
// destination holds: were a link on its way already there (one the
// archive did not make) to lead out, so would the new one.

// Resolves `path` (relative to the current directory) by hand, as the
// kernel would, following every symbolic link on the way and at its end:
// the components resolved so far are kept in `resolved`, what is left to
// resolve in `pending`, where a link's text takes the place of its name.
// LINK_FOLLOW_LIMIT links at most, as the kernel's own limit.
constexpr uint32_t LINK_FOLLOW_LIMIT = 40;

inline int resolves_beneath_by_hand(const char* path)
{
    char resolved[NAME_LIMIT + 1] = "";
    char pending[2 * NAME_LIMIT + 2];
    char text[NAME_LIMIT + 1];
    size_t resolved_length = 0;
    size_t pending_length = strlen(path);
    if (pending_length >= sizeof pending) {
        return -1;
    }
    memcpy(pending, path, pending_length + 1);
    uint32_t links = 0;
    size_t at = 0;   // where the next component of `pending` begins
    for (;;) {
        while (pending[at] == '/') {
            at++;
        }
        if (pending[at] == '\0') {
            return 1;
        }
        const size_t start = at;
        while (pending[at] != '\0' && pending[at] != '/') {
            at++;
        }
        const size_t length = at - start;
        if (length == 1 && pending[start] == '.') {
            continue;
        }
        if (length == 2 && pending[start] == '.' && pending[start + 1] == '.') {
            if (resolved_length == 0) {
                return 0;   // above the current directory
            }
            while (resolved_length > 0 && resolved[resolved_length - 1] != '/') {
                resolved_length--;
            }
            if (resolved_length > 0) {
                resolved_length--;
            }
            resolved[resolved_length] = '\0';
            continue;
        }
        const size_t grown = resolved_length + (resolved_length != 0 ? 1 : 0) + length;
        if (grown > NAME_LIMIT) {
            return -1;
        }
        const size_t before = resolved_length;
        if (resolved_length != 0) {
            resolved[resolved_length++] = '/';
        }
        memcpy(resolved + resolved_length, pending + start, length);
        resolved_length = grown;
        resolved[resolved_length] = '\0';
        struct stat info;
        if (lstat(resolved, &info) != 0) {
            return errno == ENOENT || errno == ENOTDIR ? 1 : -1;   // nothing there yet
        }
        if (!S_ISLNK(info.st_mode)) {
            continue;
        }
        if (++links > LINK_FOLLOW_LIMIT) {
            return -1;
        }
        const ssize_t text_length = readlink(resolved, text, sizeof text - 1);
        if (text_length <= 0) {
            return -1;
        }
        if (text[0] == '/') {
            return 0;
        }
        // The link's text, then the rest of the path, from the link's
        // directory.
        const size_t rest = pending_length - at;
        if (static_cast<size_t>(text_length) + 1 + rest >= sizeof pending) {
            return -1;
        }
        memmove(pending + text_length + 1, pending + at, rest + 1);
        memcpy(pending, text, static_cast<size_t>(text_length));
        pending[text_length] = '/';
        pending_length = static_cast<size_t>(text_length) + 1 + rest;
        at = 0;
        resolved_length = before;
        resolved[resolved_length] = '\0';
    }
}

// 1 when `path` (relative to the current directory), every symbolic link
// on its way and at its end followed, stays beneath the current
// directory, or reaches a name not there yet before leaving it; 0 when it
// leads out; -1 when that cannot be told (a loop, too many links). One
// openat2(RESOLVE_BENEATH) where the kernel has it, which fails with
// EXDEV where the resolution would leave; by hand where it has not.
inline int resolves_beneath(const char* path)
{
    if (!openat2_missing()) {
        struct open_how how = {};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        const int handle = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
        if (handle >= 0) {
            close(handle);
            return 1;
        }
        if (errno == ENOENT || errno == ENOTDIR) {
            return 1;
        }
        if (errno == EXDEV) {
            return 0;
        }
        if (errno != ENOSYS) {
            return -1;
        }
        openat2_missing() = true;
    }
    return resolves_beneath_by_hand(path);
}

// 1 when `path` (relative to the current directory) resolves whole, to
// something there, through real directories alone: no symbolic link on
// its way or at its end, no name missing; 0 when it meets a link or a
// name not there; -1 when that cannot be told here (a kernel without
// openat2). One openat2(RESOLVE_NO_SYMLINKS), which fails with ELOOP at
// the first link.
inline int resolves_without_links(const char* path)
{
    if (openat2_missing()) {
        return -1;
    }
    struct open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const int handle = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
    if (handle >= 0) {
        close(handle);
        return 1;
    }
    return errno == ELOOP || errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

// 1 when the two names are one file (one inode; links not followed), else 0.
inline int names_one_file(const char* a, const char* b)
{
    struct stat first;
    struct stat second;
    return look_at_name(a, &first) == 0 && look_at_name(b, &second) == 0 && first.st_dev == second.st_dev &&
                   first.st_ino == second.st_ino
               ? 1
               : 0;
}

// ---- Links ---------------------------------------------------------------
// Both names in parents reached beneath the current directory without
// links. 0, or -1 and errno.

// `name` becomes a hard link of `source`; a symbolic link as the source
// is linked itself, not what it points to.
inline int make_hard_link(const char* source, const char* name)
{
    const char* source_last = nullptr;
    const char* last = nullptr;
    const int source_directory = open_parent_beneath(source, &source_last);
    if (source_directory == -1) {
        return -1;
    }
    const int directory = open_parent_beneath(name, &last);
    const int linked = directory == -1 ? -1 : linkat(source_directory, source_last, directory, last, 0);
    close_parent(directory);
    close_parent(source_directory);
    return linked;
}

// `name` becomes a symbolic link holding `target`, exactly as given.
inline int make_symbolic_link(const char* target, const char* name)
{
    const char* last = nullptr;
    const int directory = open_parent_beneath(name, &last);
    if (directory == -1) {
        return -1;
    }
    const int made = symlinkat(target, directory, last);
    close_parent(directory);
    return made;
}

// The link's own modification time (what it points to is left alone); a
// failure is no error.
inline void set_link_time(const char* name, int64_t seconds, uint32_t nanoseconds)
{
    const char* last = nullptr;
    const int directory = open_parent_beneath(name, &last);
    if (directory == -1) {
        return;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    utimensat(directory, last, times, AT_SYMLINK_NOFOLLOW);
    close_parent(directory);
}

// ---- The archive itself ----------------------------------------------------
// An entry named like the archive must not replace it: the archive's device
// and inode are kept when it is opened, and compared with a name's.

struct file_identity {
    dev_t device;
    ino_t inode;
    bool known;
};

inline file_identity& archive_identity()
{
    static file_identity identity = {};
    return identity;
}

inline void remember_archive(int handle, const char*)
{
    struct stat info = {};
    archive_identity().known = fstat(handle, &info) == 0;
    archive_identity().device = info.st_dev;
    archive_identity().inode = info.st_ino;
}

// 1 when `name` is the archive being read (the same file, under any name),
// else 0.
inline int is_the_archive(const char* name)
{
    struct stat info;
    const file_identity& archive = archive_identity();
    return archive.known && look_at_name(name, &info) == 0 && info.st_dev == archive.device &&
                   info.st_ino == archive.inode
               ? 1
               : 0;
}

// Whether the open file is a device rather than a file: only a concern
// where names can be devices (Windows, DOS).
inline int is_character_device(int) { return 0; }

// The archive is read through its own buffer (common/archive_input), with
// plain read() calls. Whatever read() takes from front to back is an
// archive: a file, a pipe, a FIFO, a device, a socket given as standard
// input (/dev/stdin). A directory opens but cannot be read, so it is
// refused here, as Windows and DOS refuse to open one.
inline int open_for_reading(const char* name)
{
    const int handle = open(name, O_RDONLY | O_BINARY);
    struct stat info;
    if (handle >= 0 && fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(handle);
        errno = EISDIR;
        return -1;
    }
    return handle;
}

// Text without a line end, on standard output beside puts().
inline void print_text(const char* text) { fputs(text, stdout); }

// 1 when `name` is a directory (a symbolic link is not), else 0.
inline int is_directory(const char* name)
{
    struct stat info;
    return look_at_name(name, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

// Opens the file a hard link names, to read its bytes: a regular file
// only, so that a FIFO or a device there can neither block the run nor
// stream without end (O_NONBLOCK keeps the open itself from waiting on a
// FIFO). The handle, or -1.
inline int open_link_source(const char* name)
{
    const int handle = open_beneath(name, O_RDONLY | O_NONBLOCK, 0);
    if (handle < 0) {
        return -1;
    }
    struct stat info;
    if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(handle);
        errno = EINVAL;
        return -1;
    }
    return handle;
}

// 1 when `name` (itself: a link there is not followed) is the file open as
// `handle`, which was opened as `source`; else 0.
inline int is_same_file(int handle, const char*, const char* name)
{
    struct stat open_file;
    struct stat named;
    return fstat(handle, &open_file) == 0 && look_at_name(name, &named) == 0 &&
                   open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino
               ? 1
               : 0;
}

// Copies [from_position, end) of `from` to the same place in `to` by
// reading and writing. 0; 1: a read failed; 2: a write failed.
inline int copy_range(int from, int to, off_t position, off_t end)
{
    uint8_t buffer[65536];
    if (lseek(from, position, SEEK_SET) != position || lseek(to, position, SEEK_SET) != position) {
        return 1;
    }
    while (position < end) {
        const size_t want = end - position < static_cast<off_t>(sizeof buffer) ? static_cast<size_t>(end - position)
                                                                               : sizeof buffer;
        const ssize_t got = read(from, buffer, want);
        if (got <= 0) {
            return got == 0 ? 0 : 1;   // a file that shrank: what there is
        }
        if (write(to, buffer, static_cast<size_t>(got)) != got) {
            return 2;
        }
        position += got;
    }
    return 0;
}

// Copies the file open as `from` (from its start) to the new, empty file
// `to`, keeping its holes: only the stretches SEEK_DATA finds are copied,
// and the file is then made as long as the source, so a sparse file's
// copy is sparse too and costs what its data costs. Where the file
// system cannot tell data from holes, the whole file is copied. 0: done;
// 1: the source could not be read; 2: a write failed.
inline int copy_file_data(int from, int to)
{
    const off_t end = lseek(from, 0, SEEK_END);
    if (end < 0) {
        return 1;
    }
    off_t position = 0;
    while (position < end) {
        const off_t data = lseek(from, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break;   // only a hole is left
            }
            return copy_range(from, to, position, end);
        }
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0) {
            hole = end;
        }
        const int copied = copy_range(from, to, data, hole);
        if (copied != 0) {
            return copied;
        }
        position = hole;
    }
    return ftruncate(to, end) == 0 ? 0 : 2;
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

// ---- Directory listings ----------------------------------------------------
// What a directory holds, one name at a time ("." and ".." left out): the
// copies of linked directories are made from them (tar/remembered_links.h),
// which this program does only where it makes no links, and its tests.

struct directory_listing {
    DIR* directory;
};

// Starts listing the directory `name` ("" is the current directory),
// reached beneath the current directory without links. 0, or -1 and errno.
inline int list_directory(directory_listing* listing, const char* name)
{
    const int handle = open_beneath(name[0] == '\0' ? "." : name, O_RDONLY | O_DIRECTORY, 0);
    if (handle < 0) {
        return -1;
    }
    listing->directory = fdopendir(handle);
    if (listing->directory == nullptr) {
        close(handle);
        return -1;
    }
    return 0;
}

// The next name the directory holds, and in `*directory` whether it is
// a directory (a symbolic link is not); null after the last. The name is
// valid until the next call.
inline const char* next_listed_name(directory_listing* listing, int* directory)
{
    for (;;) {
        const struct dirent* entry = readdir(listing->directory);
        if (entry == nullptr) {
            return nullptr;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        struct stat info;
        *directory = entry->d_type == DT_DIR ||
                                (entry->d_type == DT_UNKNOWN &&
                                 fstatat(dirfd(listing->directory), name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(info.st_mode))
                            ? 1
                            : 0;
        return name;
    }
}

inline void end_listing(directory_listing* listing) { closedir(listing->directory); }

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

// Whether the processor multiplies without carries in 256-bit registers
// (VPCLMULQDQ with AVX2), and in 512-bit ones (with AVX-512, the system
// saving those registers); asked at run time like AVX2.
inline bool cpu_has_vpclmul_avx2()
{
    return cpu_has_pclmul() && __builtin_cpu_supports("vpclmulqdq") != 0 && __builtin_cpu_supports("avx2") != 0;
}

inline bool cpu_has_vpclmul_avx512()
{
    return cpu_has_pclmul() && __builtin_cpu_supports("vpclmulqdq") != 0 && __builtin_cpu_supports("avx512f") != 0;
}

// How many processors the process may run on (its affinity mask); 1 when
// that cannot be told. Asked with the system call itself (syscall() is
// called already), so that no more of the C library is mapped in: its
// pages are most of the program's resident memory.
inline uint32_t cpu_count()
{
    uint64_t mask[16] = {};
    if (syscall(SYS_sched_getaffinity, 0, sizeof mask, mask) <= 0) {
        return 1;
    }
    uint32_t count = 0;
    for (uint64_t word : mask) {
        for (; word != 0; word &= word - 1) {
            count++;
        }
    }
    return count > 1 ? count : 1;
}

// ---- Threads --------------------------------------------------------------
// Threads, locks with one condition each, and words shared without a lock
// (the hand-over, src/driver/handoff.cpp, and the writer thread,
// src/tar/write_behind.cpp, use them), on POSIX threads.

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
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&lock->changed, &attributes);
    pthread_condattr_destroy(&attributes);
}

inline void lock_take(thread_lock* lock) { pthread_mutex_lock(&lock->mutex); }
inline void lock_release(thread_lock* lock) { pthread_mutex_unlock(&lock->mutex); }

// Held on entry and on return: lets the lock go while it waits for
// lock_announce(), for nothing (a spurious wake-up), or LOCK_WAIT_LIMIT_MS
// at most; callers test what they wait for again. The limit is what a
// wake-up the system loses costs: glibc's condition variables (Debian 12's
// 2.36) were seen to leave the writer thread asleep after a broadcast that
// came after it had begun to wait, about once in 10,000 runs of a small
// archive on a loaded machine, and the run then hung for good.
inline void lock_wait(thread_lock* lock)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += static_cast<long>(LOCK_WAIT_LIMIT_MS) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&lock->changed, &lock->mutex, &deadline);
}

// Wakes whoever waits on the lock: what they wait for was changed under it.
// Called with the lock held or after letting it go; after, the woken thread
// does not find the lock still taken. A thread that changes what another
// waits for without the lock takes and lets go of the lock before it
// announces, so that the other is either waiting already or has yet to
// look.
inline void lock_announce(thread_lock* lock) { pthread_cond_broadcast(&lock->changed); }

// A word both threads use without the lock: each read and write is whole
// and they happen in one order that both threads see (sequentially
// consistent), so that a thread that writes one word and then reads
// another cannot miss the other thread's writes in the same pattern. What
// a thread wrote to memory before it writes such a word is there for the
// thread that reads the new value.
inline uint32_t shared_read(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }
inline void shared_write(uint32_t* word, uint32_t value) { __atomic_store_n(word, value, __ATOMIC_SEQ_CST); }

// Tells the processor that the thread spins on a shared word until the
// other thread writes it (x86 `pause`: the spin takes less from the other
// threads of its core and leaves the loop sooner once the word changes).
inline void spin_pause() { __builtin_ia32_pause(); }

#endif
