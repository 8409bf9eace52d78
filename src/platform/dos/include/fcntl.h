// Open flags of the DOS run-time (the classic DOS C compilers' numbers).
#ifndef KEVRA2_DOS_FCNTL_H
#define KEVRA2_DOS_FCNTL_H

#define O_RDONLY 0x0001
#define O_WRONLY 0x0002
#define O_RDWR 0x0004
#define O_CREAT 0x0100
#define O_TRUNC 0x0200
#define O_EXCL 0x0400
// Files are always binary: the run-time never translates line ends, so
// O_BINARY only documents the caller's intent.
#define O_BINARY 0x8000

// O_CREAT|O_EXCL creates a new file and fails with EEXIST if one exists;
// O_TRUNC creates the file or empties an existing one; O_CREAT alone opens
// an existing file or creates it. Without S_IWRITE in `permissions` a new
// file gets the read-only attribute. Result: a handle, or -1 and errno.
extern "C" int open(const char* name, int flags, unsigned permissions = 0);

#endif
