// DOS run-time: files, directories and exit, one wrapper per DOS function.
//
// Each wrapper loads the registers of one INT 21h function, reads the carry
// flag straight into a variable (the "=@ccc" output) and on failure hands
// AX, the DOS error code, to dos_fail(). Names are passed as DS:DX; DS is
// always the program's one data segment, so the offset is the pointer.
#include "dos_runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int errno = 0;   // declared extern "C" in errno.h
const char* dos_archive_path = nullptr;   // declared in unistd.h

namespace {

// The DOS error codes the program can meet, and the errno each becomes;
// everything else is EINVAL.
struct dos_error_row {
    uint16_t dos_error;
    int error_number;
};
constexpr dos_error_row DOS_ERRORS[] = {
    {0x02, ENOENT},   // file not found
    {0x03, ENOENT},   // path not found: a directory of the name is missing
    {0x04, EMFILE},   // too many open files
    {0x05, EACCES},   // access denied, also an existing directory for mkdir
    {0x06, EBADF},    // invalid handle
    {0x08, ENOMEM},   // insufficient memory
    {0x0C, EINVAL},   // invalid access mode
    {0x10, EACCES},   // attempt to remove the current directory
    {0x12, ENOENT},   // no more files (find first, find next)
    {0x50, EEXIST},   // file exists (create-new)
};

// The classic run-times' numbers, which the program's flags are built on.
static_assert(ENOENT == 2 && EEXIST == 35 && EACCES == 5, "errno numbers of the DOS run-time");
static_assert((O_WRONLY | O_CREAT | O_EXCL | O_BINARY) == 0x8502, "create-new flags");
static_assert((O_WRONLY | O_TRUNC | O_BINARY) == 0x8202, "create-or-truncate flags");
static_assert((S_IREAD | S_IWRITE) == 0x180, "permission bits");

constexpr uint16_t DOS_OPEN = 0x3D00;          // AH=3Dh, AL = access mode
constexpr uint16_t DOS_CREATE = 0x3C00;        // AH=3Ch: create or truncate
constexpr uint16_t DOS_CREATE_NEW = 0x5B00;    // AH=5Bh: fails if the file exists
constexpr uint16_t DOS_CLOSE = 0x3E00;
constexpr uint16_t DOS_READ = 0x3F00;
constexpr uint16_t DOS_WRITE = 0x4000;
constexpr uint16_t DOS_MKDIR = 0x3900;
constexpr uint16_t DOS_RMDIR = 0x3A00;
constexpr uint16_t DOS_GET_ATTRIBUTES = 0x4300;   // AH=43h, AL=0: attributes into CX
constexpr uint16_t DOS_UNLINK = 0x4100;
constexpr uint16_t DOS_DEVICE_INFO = 0x4400;      // AH=44h, AL=0: device information into DX
constexpr uint16_t DEVICE_INFO_IS_DEVICE = 0x80;
constexpr uint16_t DOS_SET_FILE_TIME = 0x5701;    // AX=5701h: CX time, DX date
constexpr uint16_t DOS_TRUENAME = 0x6000;         // AH=60h: DS:SI name, ES:DI the canonical name
constexpr uint16_t DOS_SET_TRANSFER_AREA = 0x1A00;   // AH=1Ah: DS:DX the disk transfer area
constexpr uint16_t DOS_FIND_FIRST = 0x4E00;       // AH=4Eh: CX attributes, DS:DX the pattern
constexpr uint16_t DOS_FIND_NEXT = 0x4F00;
constexpr uint16_t FIND_HIDDEN_SYSTEM_DIRECTORIES = 0x16;

// DOS file times: years 1980 to 2107 (7 bits from 1980), seconds halved.
constexpr int64_t SECONDS_1970_TO_1980 = 315532800;
constexpr uint32_t SECONDS_PER_DAY = 86400;
constexpr uint32_t LAST_DOS_YEAR = 2107;
constexpr uint16_t DOS_EXIT = 0x4C00;          // AH=4Ch, AL = return code

constexpr uint16_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr unsigned DOS_MAX_COUNT = 0xFFFF;

// Access modes of AH=3Dh: 0 read, 1 write, 2 read and write.
uint16_t access_mode(int flags)
{
    if ((flags & O_RDWR) != 0) {
        return 2;
    }
    return (flags & O_WRONLY) != 0 ? 1 : 0;
}

// One call with AX, CX and DX in, AX out. The other registers DOS returns
// unchanged for every function used here.
int dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx)
{
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(bx), "c"(cx), "d"(dx) : "memory");
    return carry ? dos_fail(ax) : ax;
}

}  // namespace

int dos_fail(uint16_t dos_error)
{
    errno = EINVAL;
    for (const dos_error_row& row : DOS_ERRORS) {
        if (row.dos_error == dos_error) {
            errno = row.error_number;
        }
    }
    return -1;
}

// open: create-new (5Bh) for O_CREAT|O_EXCL, create-or-truncate (3Ch) for
// O_TRUNC, else open (3Dh) and, with O_CREAT, create when the file is missing.
// The files DOS creates are open for reading and writing whatever was asked.
extern "C" int open(const char* name, int flags, unsigned permissions)
{
    const uint16_t attributes = (permissions & S_IWRITE) != 0 ? 0 : ATTRIBUTE_READ_ONLY;
    const uint16_t dx = data_offset(name);
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
        return dos_call(DOS_CREATE_NEW, 0, attributes, dx);
    }
    if ((flags & O_TRUNC) != 0) {
        return dos_call(DOS_CREATE, 0, attributes, dx);
    }
    const int handle = dos_call(DOS_OPEN | access_mode(flags), 0, 0, dx);
    if (handle < 0 && (flags & O_CREAT) != 0 && errno == ENOENT) {
        return dos_call(DOS_CREATE, 0, attributes, dx);
    }
    return handle;
}

extern "C" int read(int handle, void* buffer, unsigned count)
{
    if (count > DOS_MAX_COUNT) {
        errno = EINVAL;
        return -1;
    }
    return dos_call(DOS_READ, handle, count, data_offset(buffer));
}

// A DOS write of 0 bytes truncates the file at its position, which a
// POSIX-style write of nothing must not do.
extern "C" int write(int handle, const void* buffer, unsigned count)
{
    if (count == 0) {
        return 0;
    }
    if (count > DOS_MAX_COUNT) {
        errno = EINVAL;
        return -1;
    }
    return dos_call(DOS_WRITE, handle, count, data_offset(buffer));
}

extern "C" int close(int handle)
{
    return dos_call(DOS_CLOSE, handle, 0, 0) < 0 ? -1 : 0;
}

extern "C" int mkdir(const char* name)
{
    return dos_call(DOS_MKDIR, 0, 0, data_offset(name)) < 0 ? -1 : 0;
}

extern "C" int rmdir(const char* name)
{
    return dos_call(DOS_RMDIR, 0, 0, data_offset(name)) < 0 ? -1 : 0;
}

extern "C" int unlink(const char* name)
{
    return dos_call(DOS_UNLINK, 0, 0, data_offset(name)) < 0 ? -1 : 0;
}

extern "C" int dos_is_device(int handle)
{
    uint16_t ax = DOS_DEVICE_INFO;
    uint16_t dx = 0;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx), "=@ccc"(carry) : "b"(static_cast<uint16_t>(handle)) : "memory");
    if (carry) {
        dos_fail(ax);
        return 0;
    }
    return (dx & DEVICE_INFO_IS_DEVICE) != 0 ? 1 : 0;
}

// Seconds since 1970 into DOS's date and time words: the date (years from
// 1980 in bits 9..15, month 5..8, day 0..4) by the Gregorian calendar
// (1980 to 2107 has a leap year every fourth year but 2100), the time
// (hours 11..15, minutes 5..10, seconds halved 0..4). All in 32 bits: the
// 80386 divides them in one instruction.
extern "C" int dos_file_time_of(int64_t seconds, uint16_t* date, uint16_t* time)
{
    if (seconds < SECONDS_1970_TO_1980) {
        return -1;
    }
    const int64_t since_1980 = seconds - SECONDS_1970_TO_1980;
    if (since_1980 > int64_t{0xFFFFFFFF}) {
        return -1;
    }
    const uint32_t total = static_cast<uint32_t>(since_1980);
    uint32_t days = total / SECONDS_PER_DAY;
    const uint32_t in_day = total % SECONDS_PER_DAY;
    uint32_t year = 1980;
    for (;;) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const uint32_t length = leap ? 366 : 365;
        if (days < length) {
            break;
        }
        days -= length;
        year++;
    }
    if (year > LAST_DOS_YEAR) {
        return -1;
    }
    static const uint8_t MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    uint32_t month = 0;
    while (days >= MONTH_DAYS[month] + (month == 1 && leap ? 1u : 0u)) {
        days -= MONTH_DAYS[month] + (month == 1 && leap ? 1u : 0u);
        month++;
    }
    *date = static_cast<uint16_t>((year - 1980) << 9 | (month + 1) << 5 | (days + 1));
    *time = static_cast<uint16_t>((in_day / 3600) << 11 | (in_day / 60 % 60) << 5 | (in_day % 60) / 2);
    return 0;
}

extern "C" int dos_set_file_time(int handle, int64_t seconds)
{
    uint16_t date = 0;
    uint16_t time = 0;
    if (dos_file_time_of(seconds, &date, &time) != 0) {
        return -1;
    }
    return dos_call(DOS_SET_FILE_TIME, static_cast<uint16_t>(handle), time, date) < 0 ? -1 : 0;
}

extern "C" int dos_file_attributes(const char* name)
{
    uint16_t ax = DOS_GET_ATTRIBUTES;
    uint16_t cx = 0;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(carry) : "d"(data_offset(name)) : "memory");
    return carry ? dos_fail(ax) : cx;
}

// Function 1Ah returns nothing and cannot fail. The pattern is built here,
// so that its buffer is on the stack only for the call, not in each of
// the nested listings' frames.
extern "C" int dos_find_first(const char* directory, uint8_t* area)
{
    char pattern[DOS_TRUENAME_SIZE + 5];
    const size_t length = strlen(directory);
    if (length >= DOS_TRUENAME_SIZE) {
        errno = ENOENT;   // longer than any path DOS holds
        return -1;
    }
    memcpy(pattern, directory, length);
    strcpy(pattern + length, length == 0 ? "*.*" : "/*.*");
    dos_call(DOS_SET_TRANSFER_AREA, 0, 0, data_offset(area));
    return dos_call(DOS_FIND_FIRST, 0, FIND_HIDDEN_SYSTEM_DIRECTORIES, data_offset(pattern)) < 0 ? -1 : 0;
}

extern "C" int dos_find_next(uint8_t* area)
{
    dos_call(DOS_SET_TRANSFER_AREA, 0, 0, data_offset(area));
    return dos_call(DOS_FIND_NEXT, 0, 0, 0) < 0 ? -1 : 0;
}

// ES is the data segment too (crt0), so ES:DI addresses `out`.
extern "C" int dos_truename(const char* name, char* out)
{
    uint16_t ax = DOS_TRUENAME;
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(carry)
                 : "S"(data_offset(name)), "D"(data_offset(out))
                 : "memory");
    return carry ? dos_fail(ax) : 0;
}

// DOS closes every handle the program still holds.
extern "C" void exit(int status)
{
    const uint16_t ax = DOS_EXIT | static_cast<uint8_t>(status);
    asm volatile("int $0x21" : : "a"(ax));
    __builtin_unreachable();
}
