// Error numbers of the DOS run-time.
//
// The numbers are those of the classic DOS C compilers' run-times, so that a
// program's expectations carry over: a failed DOS call's error code is
// turned into one of these by the run-time's single error helper.
#ifndef KEVRA2_DOS_ERRNO_H
#define KEVRA2_DOS_ERRNO_H

#define ENOENT 2    // DOS 2 (file not found) and 3 (path not found)
#define EMFILE 4    // DOS 4: no handle left
#define EACCES 5    // DOS 5: access denied; also mkdir of an existing directory
#define EBADF 6     // DOS 6: invalid handle
#define ENOMEM 8    // DOS 8, and the run-time's own heap
#define EINVAL 19   // any other DOS error, and arguments the run-time refuses
#define EEXIST 35   // DOS 0x50: file exists (create-new of an existing file)
#define ELOOP 40    // never set: DOS has no symbolic links
#define ENAMETOOLONG 41   // never set: DOS says a path too long is not found
#define ENODEV 42   // never set by the run-time: the program's, for a device opened as a file
#define EXDEV 43    // never set: nothing leads elsewhere on a FAT volume

extern "C" int errno;

#endif
