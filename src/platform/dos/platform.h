// Platform layer for the DOS build (16-bit real mode, 80386, small model).
//
// Every module reaches the operating system only through the names this
// header provides, the same names as the host and Windows layers, with the
// numbers of this target's own run-time (the headers under include/, the
// sources beside this file). All data, static, heap and stack, share one
// 64 KiB segment, so every pointer the program handles is an offset below
// 64 KiB even though the compiler keeps it in a 32-bit register.
#ifndef KEVRA2_PLATFORM_H
#define KEVRA2_PLATFORM_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_types.h"

// Permission bits for new output files: not read-only.
constexpr int FILE_PERMISSIONS = S_IREAD | S_IWRITE;

// What an entry's header says of its file: DOS keeps no permission bits,
// so files are never made read-only; the modification time is set through
// the open handle (dos_io.cpp), to two seconds, as local time, for the
// years DOS can hold (a failure to set it is no error).
inline int permissions_for(uint32_t) { return FILE_PERMISSIONS; }
inline void set_file_mode(int, uint32_t) {}
inline void set_file_time(int handle, int64_t seconds, uint32_t) { dos_set_file_time(handle, seconds); }

// The archive is read through its own buffer (common/archive_input), with
// plain read() calls.
inline int open_for_reading(const char* name) { return open(name, O_RDONLY | O_BINARY); }

// Text without a line end on standard output, each "\n" as "\r\n" as puts
// writes it.
inline void print_text(const char* text) { put_text(text); }

// DOS has no symbolic links: opens and directories are the run-time's own.
inline int make_directory(const char* name) { return mkdir(name); }
inline int remove_empty_directory(const char* name) { return rmdir(name); }
inline int open_beneath(const char* name, int flags, int permissions) { return open(name, flags, permissions); }
inline int remove_symbolic_link(const char*) { return -1; }
inline int remove_existing_file(const char* name) { return unlink(name); }

// ---- Names DOS spells several ways -------------------------------------------
// DOS drops what it cannot hold from a name (trailing dots, spaces, case;
// DOSBox more), so two different names may be one file. Its "truename"
// call (function 60h) gives a name's canonical form, the full path as DOS
// resolves it: two names are one file when those agree.

// 1 when `a` and `b` resolve to the same canonical name, else 0.
inline int names_one_file(const char* a, const char* b)
{
    char canonical_a[DOS_TRUENAME_SIZE];
    char canonical_b[DOS_TRUENAME_SIZE];
    return dos_truename(a, canonical_a) == 0 && dos_truename(b, canonical_b) == 0 &&
                   strcmp(canonical_a, canonical_b) == 0
               ? 1
               : 0;
}

// The archive is kept by the path it was opened with (the current
// directory does not change), and compared by canonical name. (State of
// the run-time's own, in dos_io.cpp: this program's linking keeps one copy
// of a variable defined there, where a static inside an inline function
// here would get one per source file.)
inline void remember_archive(int, const char* path) { dos_archive_path = path; }
inline int is_the_archive(const char* name)
{
    return dos_archive_path != nullptr && names_one_file(name, dos_archive_path);
}

// 1 when the open file is a device (CON, NUL, AUX, COM1...), which DOS
// opens under its name in any directory, whatever the extension.
inline int is_character_device(int handle) { return dos_is_device(handle); }

// No links are made here (see MAKES_SYMBOLIC_LINKS, MAKES_HARD_LINKS).
inline int make_hard_link(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}
inline int make_symbolic_link(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}
inline void set_link_time(const char*, int64_t, uint32_t) {}
inline int read_symbolic_link(const char*, char*, uint32_t) { return -1; }

// Where a link about to be made would lead: no link is made here, and
// FAT directories hold none to lead anywhere.
inline int resolves_beneath(const char*) { return 1; }
inline int resolves_without_links(const char*) { return 1; }

// What a name is, as kind_of_name tells it.
enum : int { NAME_ABSENT, NAME_FILE, NAME_DIRECTORY, NAME_SYMBOLIC_LINK, NAME_OTHER };

// What `name` is: NAME_ABSENT, NAME_DIRECTORY or NAME_FILE (a device name
// too: the caller refuses a device once it is open).
inline int kind_of_name(const char* name)
{
    const int attributes = dos_file_attributes(name);
    if (attributes < 0) {
        return NAME_ABSENT;
    }
    return (attributes & DOS_ATTRIBUTE_DIRECTORY) != 0 ? NAME_DIRECTORY : NAME_FILE;
}

// 1 when `name` is a directory, else 0.
inline int is_directory(const char* name)
{
    const int attributes = dos_file_attributes(name);
    return attributes >= 0 && (attributes & DOS_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}

// Opens the file a hard link names, to read its bytes; the caller refuses
// a device (a name such as "c o n" that DOS reads as CON).
inline int open_link_source(const char* name) { return open(name, O_RDONLY | O_BINARY); }

// Whether `name` is the file `source`, open as a handle: DOS answers by
// name, through the canonical forms.
inline int is_same_file(int, const char* source, const char* name) { return names_one_file(source, name); }

// What a directory holds, one name at a time ("." and ".." left out), for
// the copies of linked directories (tar/remembered_links.h): DOS's find
// first and find next (functions 4Eh and 4Fh) over "<name>/*.*", hidden
// and system files and directories included, each listing with its own
// disk transfer area so that listings may nest.
struct directory_listing {
    uint8_t area[DOS_FIND_AREA_SIZE];
    uint8_t state;   // 0: no more names; 1: `area` holds one not given out yet; 2: given out
};

// Starts listing the directory `name` ("" is the current directory). 0, or
// -1 and errno.
inline int list_directory(directory_listing* listing, const char* name)
{
    if (dos_find_first(name, listing->area) == 0) {
        listing->state = 1;
        return 0;
    }
    listing->state = 0;
    // Nothing found: a missing directory, or one that holds nothing, not
    // even "." and ".." (the root of an empty disk). DOS tells them apart
    // by number, not by errno, so the directory itself is asked about.
    return errno == ENOENT && is_directory(name) ? 0 : -1;
}

// The next name the directory holds (in 8.3 form, as DOS spells it), and
// in `*directory` whether it is a directory; null after the last.
// Valid until the next call, which finds the next into the same area.
inline const char* next_listed_name(directory_listing* listing, int* directory)
{
    for (;;) {
        if (listing->state == 2) {
            listing->state = dos_find_next(listing->area) == 0 ? 1 : 0;
        }
        if (listing->state == 0) {
            return nullptr;
        }
        listing->state = 2;
        const char* name = reinterpret_cast<const char*>(listing->area + DOS_FIND_NAME_OFFSET);
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        *directory = (listing->area[DOS_FIND_ATTRIBUTE_OFFSET] & DOS_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
        return name;
    }
}

inline void end_listing(directory_listing*) {}

// Copies what is left of the file open as `from` to `to`, a sector at a
// time through the stack. 0: done; 1: the source could not be read; 2: a
// write failed.
inline int copy_file_data(int from, int to)
{
    uint8_t buffer[512];
    for (;;) {
        const int got = read(from, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            return 1;
        }
        if (write(to, buffer, static_cast<unsigned>(got)) != got) {
            return 2;
        }
    }
}

// Makes the file open as `handle` `count` bytes longer at its position,
// with zeros written out, and moves the position to the new end. 0, or -1
// when a write fails.
inline int extend_with_zeros(int handle, uint64_t count)
{
    uint8_t zeros[256];
    memset(zeros, 0, sizeof zeros);
    while (count != 0) {
        const unsigned piece = count < sizeof zeros ? static_cast<unsigned>(count) : sizeof zeros;
        if (write(handle, zeros, piece) != static_cast<int>(piece)) {
            return -1;
        }
        count -= piece;
    }
    return 0;
}

// Whether the processor runs AVX2 instructions: never in real mode.
inline bool cpu_has_avx2() { return false; }

// Whether the processor has BMI2: never in real mode.
inline bool cpu_has_bmi2() { return false; }

// Whether the processor multiplies without carries: never in real mode.
inline bool cpu_has_pclmul() { return false; }

// Whether the processor multiplies without carries in wider registers:
// never in real mode.
inline bool cpu_has_vpclmul_avx2() { return false; }
inline bool cpu_has_vpclmul_avx512() { return false; }

// How many processors the program runs on: one.
inline uint32_t cpu_count() { return 1; }


// ---- Threads --------------------------------------------------------------
// DOS runs one program on one thread: THREADS_AVAILABLE (platform_types.h)
// is false, no thread ever starts, and the lock calls do nothing, so the
// code that would hand work to a helper thread does it in line.

struct thread_handle {};
struct thread_lock {};

inline int start_thread(thread_handle*, void (*)(), uint32_t) { return -1; }
inline void join_thread(thread_handle*) {}
inline void lock_create(thread_lock*) {}
inline void lock_take(thread_lock*) {}
inline void lock_release(thread_lock*) {}
inline void lock_wait(thread_lock*) {}
inline void lock_announce(thread_lock*) {}
inline uint32_t shared_read(const uint32_t* word) { return *word; }
inline void shared_write(uint32_t* word, uint32_t value) { *word = value; }
inline void spin_pause() {}

#endif
