// Permission bits and mkdir of the DOS run-time.
#ifndef KEVRA2_DOS_SYS_STAT_H
#define KEVRA2_DOS_SYS_STAT_H

// DOS knows only "read-only or not": a file without S_IWRITE is read-only.
#define S_IWRITE 0x0080
#define S_IREAD 0x0100

// DOS directories have no permissions, so mkdir takes the name alone.
// An existing directory fails with EACCES: DOS reports it as access denied.
extern "C" int mkdir(const char* name);

#endif
