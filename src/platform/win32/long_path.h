// Entry names in the form Windows' wide file calls take them whole: the
// long form "\\?\C:\current\directory\a\b".
//
// The program names every file and directory by a relative UTF-8 name
// that the name rules have passed already (src/tar/entry_names: no "..",
// no device names, no reserved characters, no component of only dots and
// spaces but "."). Windows' usual name processing, with its limit of 260
// characters, is skipped for a name in the long form, which may be 32,767
// UTF-16 units long; long_path_of makes that form from a name:
//
//   - the current directory as GetCurrentDirectoryW gives it, read once:
//     "C:\x" becomes "\\?\C:\x", a share "\\server\share\x" becomes
//     "\\?\UNC\server\share\x", one in the long form already stays;
//   - then a '\' and each component of the name in turn ('/' and '\' both
//     separate). Empty and "." components are left out (a name of only
//     those is the current directory itself, with a '\' at its end); the
//     trailing dots and spaces of a component are dropped, as Windows
//     drops them from a name given in the usual form: "notes." is the file
//     "notes", the name every other Windows program finds it under;
//   - a component that is valid UTF-8 is converted with
//     MultiByteToWideChar. One that is not (a name from an archive made
//     before UTF-8, in Latin-1 or a Windows code page) is read as
//     Windows-1252, byte by byte, so that it still names a file of its
//     own and never a character below 0x80 that it did not hold.
//
// Refused, with -1 and errno: a component of more than 255 UTF-16 units
// (the most NTFS and FAT32 keep) or a whole path of more than 32,767
// (ENAMETOOLONG); a name that is empty (ENOENT, as a file call gives
// for it); a ".." component or one of only dots and spaces, which the name
// rules keep away already (EINVAL); a current directory that cannot be read
// (EINVAL).
//
// The paths are built in fixed static buffers, one per slot; a path stays
// valid until long_path_of is called again for its slot. A call that names
// one file uses LONG_PATH_FIRST; a call that names two (a link and the
// file it points to, the old and the new name of a rename) puts the other
// one in LONG_PATH_SECOND.
#ifndef KEVRA2_LONG_PATH_H
#define KEVRA2_LONG_PATH_H

#include <stdint.h>
#include <wchar.h>

constexpr int LONG_PATH_FIRST = 0;
constexpr int LONG_PATH_SECOND = 1;
constexpr int LONG_PATH_SLOTS = 2;

// The longest path the wide calls take, in UTF-16 units without the
// terminating zero, and the longest component.
constexpr uint32_t LONG_PATH_LIMIT = 32767;
constexpr uint32_t COMPONENT_LIMIT = 255;

// Sets `*path` to the long form of `name` in buffer `slot`: 0, or -1 with
// errno set (see above).
int long_path_of(const char* name, int slot, const wchar_t** path);

#endif
