// Low-level file calls of the DOS run-time, over DOS handles.
#ifndef KEVRA2_DOS_UNISTD_H
#define KEVRA2_DOS_UNISTD_H

#include <stdint.h>

// DOS moves at most 65535 bytes per call: larger counts fail with EINVAL.
// write() of 0 bytes returns 0 without a DOS call (DOS would truncate the
// file there). Results: bytes moved, or -1 and errno.
extern "C" int read(int handle, void* buffer, unsigned count);
extern "C" int write(int handle, const void* buffer, unsigned count);
extern "C" int close(int handle);

// Removes a file (INT 21h AH=41h). 0, or -1 and errno.
extern "C" int unlink(const char* name);

// Removes an empty directory (INT 21h AH=3Ah). 0, or -1 and errno.
extern "C" int rmdir(const char* name);

// 1 when the handle is a device, 0 when a file (INT 21h AX=4400h, bit 7
// of the device information).
extern "C" int dos_is_device(int handle);

// Sets the modification time of an open file (INT 21h AX=5701h) from
// seconds since 1970, taken as local time, to two seconds; a time before
// 1980 or after 2107, which DOS cannot hold, is left unset. 0, or -1.
extern "C" int dos_set_file_time(int handle, int64_t seconds);
// The date and time words of that call. 0, or -1 outside DOS's years.
extern "C" int dos_file_time_of(int64_t seconds, uint16_t* date, uint16_t* time);

// The attributes of a file or directory (INT 21h AX=4300h), or -1 and errno.
constexpr int DOS_ATTRIBUTE_DIRECTORY = 0x10;
extern "C" int dos_file_attributes(const char* name);

// The names in the directory `directory` ("" the current one): find first
// (INT 21h AH=4Eh, over "<directory>/*.*") and find next (AH=4Fh) keep the
// state of one search and the name found (13 bytes, 8.3 form,
// zero-terminated) with its attributes in a disk transfer area of
// DOS_FIND_AREA_SIZE bytes, the caller's, which each call sets first
// (AH=1Ah), so that searches may nest. Hidden and system files and
// directories are found too. 0, or -1 and errno (ENOENT when there is no
// more name).
constexpr int DOS_FIND_AREA_SIZE = 43;
constexpr int DOS_FIND_ATTRIBUTE_OFFSET = 0x15;
constexpr int DOS_FIND_NAME_OFFSET = 0x1E;
extern "C" int dos_find_first(const char* directory, uint8_t* area);
extern "C" int dos_find_next(uint8_t* area);

// The canonical form of a name (INT 21h AH=60h, "truename"): the full path
// as DOS resolves it, upper case, into `out`, which holds
// DOS_TRUENAME_SIZE bytes. 0, or -1 and errno.
constexpr int DOS_TRUENAME_SIZE = 128;
extern "C" int dos_truename(const char* name, char* out);

// The path the archive being read was opened with, or null.
extern "C" const char* dos_archive_path;

#endif
