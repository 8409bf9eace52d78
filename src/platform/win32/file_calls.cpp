// The Windows program's file calls that name an entry.
//
// Each names its file in the long form (long_path.h), so that a path may
// run past 260 characters and Windows applies no name processing of its
// own (the name rules have been applied before): the run-time's wide
// calls _wopen, _wmkdir, _wchmod and _wunlink, which give errno the same
// numbers as their narrow forms, and KERNEL32's GetFileAttributesW, since the
// run-time's _wstat refuses any name holding a '?', as it takes it for a
// wildcard, and every long form begins "\\?\".
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "long_path.h"
#include "platform.h"

int open_beneath(const char* name, int flags, int permissions)
{
    const wchar_t* path = nullptr;
    if (long_path_of(name, LONG_PATH_FIRST, &path) != 0) {
        return -1;
    }
    return _wopen(path, flags, permissions);
}

int make_directory(const char* name)
{
    const wchar_t* path = nullptr;
    if (long_path_of(name, LONG_PATH_FIRST, &path) != 0) {
        return -1;
    }
    return _wmkdir(path);
}

int remove_existing_file(const char* name)
{
    const wchar_t* path = nullptr;
    if (long_path_of(name, LONG_PATH_FIRST, &path) != 0) {
        return -1;
    }
    _wchmod(path, _S_IREAD | _S_IWRITE);
    return _wunlink(path);
}

int open_link_source(const char* name)
{
    const wchar_t* path = nullptr;
    if (long_path_of(name, LONG_PATH_FIRST, &path) != 0) {
        return -1;
    }
    return _wopen(path, O_RDONLY | O_BINARY);
}

namespace {

// The attributes of what `name` is, or INVALID_FILE_ATTRIBUTES when it is
// not there (or cannot be named).
DWORD attributes_of(const char* name)
{
    const wchar_t* path = nullptr;
    if (long_path_of(name, LONG_PATH_FIRST, &path) != 0) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(path);
}

}  // namespace

int is_directory(const char* name)
{
    const DWORD attributes = attributes_of(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}

int names_a_non_directory(const char* name)
{
    const DWORD attributes = attributes_of(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? 1 : 0;
}
