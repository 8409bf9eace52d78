// Platform layer for the 32-bit Windows build (MinGW-w64, msvcrt.dll).
//
// Provides the same names as the host layer, mapped onto the C run-time that
// Windows ships: the buffered streams of <stdio.h>, and the run-time's own
// low-level file calls. The build defines NO_OLDNAMES, so the run-time's
// POSIX-style aliases are not declared and the functions below are the
// only open/read/write/close the program sees.
//
// Every call that names an entry's file (file_calls.cpp) names it in the
// long form "\\?\C:\..." through the wide calls (long_path.h): paths of
// any length NTFS holds, up to 32,767 UTF-16 units, and none of Windows'
// own processing of names. Only the archive, named on the command line, is
// opened by its name as given.
//
// What the program relies on from this run-time:
//   - _wopen with _O_CREAT | _O_EXCL fails with EEXIST when the file exists
//     and with ENOENT when a directory of its path is missing;
//   - _wmkdir of a directory that exists fails with EEXIST (not EACCES);
//   - _O_BINARY and "rb" move bytes unchanged, while stdout stays in text
//     mode, so every line the program prints ends in "\r\n";
//   - the -1 returned from main reaches Windows as exit code 0xFFFFFFFF.
#ifndef KEVRA2_PLATFORM_H
#define KEVRA2_PLATFORM_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>

#include "platform_types.h"

#ifndef NO_OLDNAMES
#error "the Windows build defines NO_OLDNAMES (see platform.cmake)"
#endif

// The open flags under the names the program uses. The run-time's numbers
// are fixed by its ABI; the asserts below pin the two combinations the
// program passes, so a header that differs fails the build, not the run.
#define O_RDONLY _O_RDONLY
#define O_WRONLY _O_WRONLY
#define O_CREAT _O_CREAT
#define O_EXCL _O_EXCL
#define O_TRUNC _O_TRUNC
#define O_BINARY _O_BINARY

// Permission bits for new output files: readable and writable. The
// run-time only looks at the write bit, to decide whether the file is made
// read-only.
constexpr int FILE_PERMISSIONS = _S_IREAD | _S_IWRITE;

// What an entry's header says of its file: Windows keeps no permission
// bits, so files are never made read-only; the modification time is set
// to the second, through the open handle (a failure to set it is no error).
inline int permissions_for(uint32_t) { return FILE_PERMISSIONS; }
inline void set_file_mode(int, uint32_t) {}
inline void set_file_time(int handle, int64_t seconds, uint32_t)
{
    struct __utimbuf64 times;
    times.actime = seconds;
    times.modtime = seconds;
    _futime64(handle, &times);
}

static_assert((O_WRONLY | O_CREAT | O_EXCL | O_BINARY) == 0x8501, "first open of an output file");
static_assert((O_WRONLY | O_TRUNC | O_BINARY) == 0x8201, "reopen of an existing file");
static_assert(FILE_PERMISSIONS == 0x180, "new files are not read-only");
static_assert(ENOENT == 2, "missing file or directory");
static_assert(EEXIST == 17, "file or directory exists");
static_assert(EACCES == 13, "permission denied");

inline int read(int handle, void* data, uword_t count) { return _read(handle, data, count); }
inline int write(int handle, const void* data, uword_t count) { return _write(handle, data, count); }
inline int close(int handle) { return _close(handle); }

// ---- Calls that name an entry (file_calls.cpp) ---------------------------
// Each fails with ENAMETOOLONG for a component of more than 255 UTF-16
// units or a path of more than 32,767, and creates nothing then.

// Opens the file `name`, in a directory below the current directory (one
// reached through a link or junction, wherever it leads, is refused with
// ELOOP, as for every call here that makes or removes a name).
int open_beneath(const char* name, int flags, int permissions);

// Makes the directory `name`; Windows directories have no permission mode.
int make_directory(const char* name);
int remove_empty_directory(const char* name);

// Removes a file that is in the way of a new one; a read-only file too.
int remove_existing_file(const char* name);

// 1 when `name` is a directory, else 0.
int is_directory(const char* name);

// What a name is, as kind_of_name tells it.
enum : int { NAME_ABSENT, NAME_FILE, NAME_DIRECTORY, NAME_SYMBOLIC_LINK, NAME_OTHER };

// What `name` is: NAME_ABSENT, NAME_DIRECTORY, or NAME_FILE for anything
// else (a link or junction there is read through, where what it leads to
// lies below the current directory; this program makes none, so it never
// says NAME_SYMBOLIC_LINK).
int kind_of_name(const char* name);

// Opens the file a hard link names, to read its bytes, if it lies below
// the current directory; the caller refuses a device.
int open_link_source(const char* name);

inline int remove_symbolic_link(const char*) { return -1; }

// The archive being read, known by its file identity, so that no entry
// under any spelling of its name replaces it.
void remember_archive(int handle, const char* path);
int is_the_archive(const char* name);

// 1 when the two names are one file, else 0; and when `name` is the file
// open as `handle`.
int names_one_file(const char* a, const char* b);
int is_same_file(int handle, const char* source, const char* name);

// `name` becomes a hard link of `source`: 0, or -1 and errno (EEXIST,
// ENOENT for a missing directory, EXDEV where the volume makes no link).
int make_hard_link(const char* source, const char* name);

// What a directory holds, one name at a time ("." and ".." left out), for
// the copies of linked directories (tar/remembered_links.h): FindFirstFileW
// and FindNextFileW on the long form. The directory must lie below the
// current directory (EACCES otherwise, as for a hard link's source); a
// link or junction in it is listed as what it leads to, and a name comes
// out in UTF-8.
struct directory_listing {
    void* handle;
    uint32_t found[148];   // a WIN32_FIND_DATAW: the entry found last
    uint8_t state;         // 0: no more names; 1: `found` not given out yet; 2: given out
    char name[255 * 3 + 1];   // a component of 255 UTF-16 units, in UTF-8
};

// Starts listing the directory `name` ("" is the current directory). 0, or
// -1 and errno.
int list_directory(directory_listing* listing, const char* name);

// The next name the directory holds, and in `*directory` whether it is
// a directory; null after the last. Valid until the next call.
const char* next_listed_name(directory_listing* listing, int* directory);

void end_listing(directory_listing* listing);

// Makes the file open as `handle` `count` bytes longer at its position,
// reading as zeros, and moves the position to the new end: a hole where
// the volume keeps sparse files, zeros written elsewhere. 0, or -1.
int extend_with_zeros(int handle, uint64_t count);

// 1 when the open file is a device (NUL, CON, a serial port...): a name
// can open one whatever its directory.
inline int is_character_device(int handle)
{
    struct _stat info;
    return _fstat(handle, &info) == 0 && (info.st_mode & _S_IFCHR) != 0 ? 1 : 0;
}

// The archive is read through its own buffer (common/archive_input), with
// plain _read() calls, in binary mode.
inline int open_for_reading(const char* name) { return _open(name, O_RDONLY | O_BINARY); }

// Text without a line end, on standard output beside puts().
inline void print_text(const char* text) { fputs(text, stdout); }

// No symbolic links are made here (see MAKES_SYMBOLIC_LINKS).
inline int make_symbolic_link(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}
inline void set_link_time(const char*, int64_t, uint32_t) {}
inline int read_symbolic_link(const char*, char*, uint32_t) { return -1; }

// Where a link about to be made would lead: here no link is made, and
// what a copy reads must itself lie below the current directory
// (open_link_source), so there is nothing to resolve.
inline int resolves_beneath(const char*) { return 1; }
inline int resolves_without_links(const char*) { return 1; }

// Copies what is left of the file open as `from` to `to`. 0: done; 1: the
// source could not be read; 2: a write failed.
inline int copy_file_data(int from, int to)
{
    uint8_t buffer[16384];
    for (;;) {
        const int got = _read(from, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            return 1;
        }
        if (_write(to, buffer, static_cast<unsigned>(got)) != got) {
            return 2;
        }
    }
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
// that cannot be told. In threads.cpp.
uint32_t cpu_count();


// ---- Threads --------------------------------------------------------------
// Threads, locks with one condition each, and words shared without a lock
// (the hand-over, src/driver/handoff.cpp, and the writer thread,
// src/tar/write_behind.cpp, use them), on KERNEL32's own: CreateThread, a
// slim reader/writer lock held exclusively and a condition variable
// (Windows Vista and later, which the manifest names as the oldest).
// threads.cpp holds them, so that <windows.h> and its macros stay out of
// every other file.

struct thread_handle {
    void* handle;
};

// A SRWLOCK and a CONDITION_VARIABLE, each one pointer wide.
struct thread_lock {
    void* lock;
    void* changed;
};

// Runs body() on a new thread with a stack of `stack_size` bytes. 0, or -1
// when no thread can be started.
int start_thread(thread_handle* handle, void (*body)(), uint32_t stack_size);

// Waits until the thread's body has returned.
void join_thread(thread_handle* handle);

void lock_create(thread_lock* lock);
void lock_take(thread_lock* lock);
void lock_release(thread_lock* lock);

// Held on entry and on return: lets the lock go while it waits for
// lock_announce(), for nothing (a spurious wake-up), or LOCK_WAIT_LIMIT_MS
// at most; callers test what they wait for again.
void lock_wait(thread_lock* lock);

// Wakes whoever waits on the lock: what they wait for was changed under it.
// Called with the lock held or after letting it go; after, the woken thread
// does not find the lock still taken. A thread that changes what another
// waits for without the lock takes and lets go of the lock before it
// announces, so that the other is either waiting already or has yet to
// look.
void lock_announce(thread_lock* lock);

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
