// Low-level file calls of the DOS run-time, over DOS handles.
#ifndef KEVRA2_DOS_UNISTD_H
#define KEVRA2_DOS_UNISTD_H

// DOS moves at most 65535 bytes per call: larger counts fail with EINVAL.
// write() of 0 bytes returns 0 without a DOS call (DOS would truncate the
// file there). Results: bytes moved, or -1 and errno.
extern "C" int read(int handle, void* buffer, unsigned count);
extern "C" int write(int handle, const void* buffer, unsigned count);
extern "C" int close(int handle);

// Removes a file (INT 21h AH=41h). 0, or -1 and errno.
extern "C" int unlink(const char* name);

// 1 when the handle is a device, 0 when a file (INT 21h AX=4400h, bit 7
// of the device information).
extern "C" int dos_is_device(int handle);

// The attributes of a file or directory (INT 21h AX=4300h), or -1 and errno.
constexpr int DOS_ATTRIBUTE_DIRECTORY = 0x10;
extern "C" int dos_file_attributes(const char* name);

#endif
