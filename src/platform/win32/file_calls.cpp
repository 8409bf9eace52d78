// The Windows program's file calls that name an entry.
//
// Each names its file in the long form (long_path.h), so that a path may
// run past 260 characters and Windows applies no name processing of its
// own (the name rules have been applied before): the run-time's wide
// calls _wopen, _wmkdir, _wchmod and _wunlink, which give errno the same
// numbers as their narrow forms, and KERNEL32's wide calls, since the
// run-time's _wstat refuses any name holding a '?', as it takes it for a
// wildcard, and every long form begins "\\?\".
//
// The extraction directory may hold symbolic links and junctions already,
// which Windows follows wherever they stand in a path. Nothing is made or
// removed through one, wherever it leads: before a name is made or
// removed, no directory on its way may be a link of any kind (a reparse
// point whose tag is a name surrogate: a symbolic link, a junction, a
// mount point; one whose tag cannot be read counts as one). A file system
// placeholder that leads nowhere else (a cloud file's, a deduplicated
// file's) is no link. Such a name fails with ELOOP. A file opened to be
// read, such as a hard link's source, may be reached through a link, but
// must itself lie below the current directory (its final path, the path
// Windows resolves it to, GetFinalPathNameByHandleW); one elsewhere fails
// with EXDEV.
//
// Files are told apart by their volume's serial number and their file
// index (GetFileInformationByHandle), not by name: two spellings of one
// file, or the archive under an entry's name, are recognised that way.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winioctl.h>

#include "long_path.h"
#include "platform.h"

namespace {

// ---- Below the current directory -------------------------------------------

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The final path of an open file or directory, and the current
// directory's, in the same form ("\\?\C:\..." or "\\?\UNC\...").
wchar_t final_path[LONG_PATH_LIMIT + 1];
wchar_t directory_final_path[LONG_PATH_LIMIT + 1];
uint32_t directory_final_length = 0;
int8_t directory_state = 0;   // 0: not read yet; 1: read; -1: cannot be read

// The longest directory found with no link on its way. The program makes
// no links, and removes a directory only as the run ends, so one found
// that way stays that way.
char checked_directory[NAME_LIMIT + 1];
size_t checked_length = 0;

// Opens a name (long form) to ask about it, without access to its data:
// a directory too. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE open_to_ask(const wchar_t* path)
{
    return CreateFileW(path, 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool read_directory_final_path()
{
    if (directory_state == 0) {
        directory_state = -1;
        const wchar_t* path = nullptr;
        // A name of only "." components is the current directory.
        if (long_path_of(".", LONG_PATH_SECOND, &path) == 0) {
            const HANDLE directory = open_to_ask(path);
            if (directory != INVALID_HANDLE_VALUE) {
                DWORD length = GetFinalPathNameByHandleW(directory, directory_final_path, LONG_PATH_LIMIT + 1, 0);
                CloseHandle(directory);
                if (length != 0 && length <= LONG_PATH_LIMIT) {
                    while (length > 0 && directory_final_path[length - 1] == L'\\') {
                        directory_final_path[--length] = 0;
                    }
                    directory_final_length = length;
                    directory_state = 1;
                }
            }
        }
    }
    return directory_state == 1;
}

// 1 when the open `handle` lies below the current directory (or is it), 0
// when it lies elsewhere, -1 when its final path cannot be had. Both final
// paths spell each name as the volume holds it, so they are compared
// exactly: a sibling whose name differs only in case ("DEST" beside
// "dest", where a directory tells case apart) is elsewhere.
int final_path_inside(HANDLE handle)
{
    if (!read_directory_final_path()) {
        return -1;
    }
    const DWORD length = GetFinalPathNameByHandleW(handle, final_path, LONG_PATH_LIMIT + 1, 0);
    if (length == 0 || length > LONG_PATH_LIMIT) {
        return -1;
    }
    return length >= directory_final_length &&
                   wcsncmp(final_path, directory_final_path, directory_final_length) == 0 &&
                   (final_path[directory_final_length] == 0 || final_path[directory_final_length] == L'\\')
               ? 1
               : 0;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether the reparse point `path` is a link: anything but a reparse
// point whose tag is read and is no name surrogate. (Wine shows a Linux
// link to a directory as a reparse point whose tag it cannot give.)
bool reparse_point_is_link(const wchar_t* path)
{
    const HANDLE handle = CreateFileW(path, 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return true;
    }
    FILE_ATTRIBUTE_TAG_INFO information;
    const bool known = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information, sizeof information) &&
                       (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    CloseHandle(handle);
    return !known || IsReparseTagNameSurrogate(information.ReparseTag);
}

// How much of the first `length` bytes of `name` the directory checked
// last vouches for: the longest stretch the two share that ends at a
// component boundary in both (the prefix "a/x" shares "a/x" with the
// checked "a/xy", but only "a" ends a component there).
size_t known_part(const char* name, size_t length)
{
    size_t same = 0;
    while (same < length && same < checked_length && name[same] == checked_directory[same]) {
        same++;
    }
    const bool name_ends_there = same == length || is_separator(name[same]);
    const bool checked_ends_there = same == checked_length || is_separator(checked_directory[same]);
    if (name_ends_there && checked_ends_there) {
        return same;
    }
    while (same > 0 && !is_separator(name[same - 1])) {
        same--;
    }
    return same > 0 ? same - 1 : 0;   // before that separator
}

// Whether the first `length` bytes of `name`, and every directory on their
// way, are no links (see above). A prefix not there yet leads nowhere.
// Uses LONG_PATH_SECOND.
bool prefix_passes_no_link(const char* name, size_t length)
{
    if (length > NAME_LIMIT) {
        return false;
    }
    const size_t known = known_part(name, length);
    if (known == length) {
        return true;
    }
    char prefix[NAME_LIMIT + 1];
    memcpy(prefix, name, length);
    prefix[length] = 0;
    for (size_t end = known + 1; end <= length; end++) {
        if (end != length && !is_separator(prefix[end])) {
            continue;
        }
        const char kept = prefix[end];
        prefix[end] = 0;
        const wchar_t* path = nullptr;
        const bool named = long_path_of(prefix, LONG_PATH_SECOND, &path) == 0;
        prefix[end] = kept;
        if (!named) {
            return false;
        }
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return true;   // not there: nothing is reached through it
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && reparse_point_is_link(path)) {
            return false;
        }
    }
    memcpy(checked_directory, prefix, length + 1);
    checked_length = length;
    return true;
}

// Whether the directory that holds `name` is reached through no link.
bool parent_passes_no_link(const char* name)
{
    size_t parent = 0;
    for (size_t i = 0; name[i] != 0; i++) {
        if (is_separator(name[i])) {
            parent = i;
        }
    }
    return parent == 0 || prefix_passes_no_link(name, parent);
}

// Whether the open file `handle`, named `name`, lies below the current
// directory: by its final path, or, where that cannot be had (wine gives
// none past 260 characters), by there being no link on its way.
bool opened_file_lies_inside(HANDLE handle, const char* name)
{
    const int inside = final_path_inside(handle);
    return inside == 1 || (inside == -1 && prefix_passes_no_link(name, strlen(name)));
}

// The long form of `name` in LONG_PATH_FIRST, after its parent was found
// to be reached through no link. 0, or -1 and errno (ELOOP for a link on
// the way).
int inside_path_of(const char* name, const wchar_t** path)
{
    if (!parent_passes_no_link(name)) {
        errno = ELOOP;
        return -1;
    }
    return long_path_of(name, LONG_PATH_FIRST, path);
}

// Which file a handle is: its volume and its index there.
struct file_identity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
};

bool identity_of_handle(HANDLE handle, file_identity* identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    identity->volume = information.dwVolumeSerialNumber;
    identity->index_high = information.nFileIndexHigh;
    identity->index_low = information.nFileIndexLow;
    return true;
}

bool identity_of_name(const char* name, int slot, file_identity* identity)
{
    const wchar_t* path = nullptr;
    if (long_path_of(name, slot, &path) != 0) {
        return false;
    }
    const HANDLE handle = open_to_ask(path);
    const bool known = identity_of_handle(handle, identity);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return known;
}

bool same_identity(const file_identity& a, const file_identity& b)
{
    return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

file_identity archive_identity = {};
bool archive_known = false;

}  // namespace

int open_beneath(const char* name, int flags, int permissions)
{
    const wchar_t* path = nullptr;
    if (inside_path_of(name, &path) != 0) {
        return -1;
    }
    return _wopen(path, flags, permissions);
}

int make_directory(const char* name)
{
    const wchar_t* path = nullptr;
    if (inside_path_of(name, &path) != 0) {
        return -1;
    }
    return _wmkdir(path);
}

int remove_empty_directory(const char* name)
{
    const wchar_t* path = nullptr;
    if (inside_path_of(name, &path) != 0) {
        return -1;
    }
    return _wrmdir(path);
}

// The name itself is removed. Windows removes a link there, never what it
// leads to; wine, whose links are Linux ones, removes what it leads to, so
// a name that leads outside the current directory is left alone and the
// entry refused (ELOOP: it is a link).
int remove_existing_file(const char* name)
{
    const wchar_t* path = nullptr;
    if (inside_path_of(name, &path) != 0) {
        return -1;
    }
    const HANDLE existing = open_to_ask(path);
    if (existing != INVALID_HANDLE_VALUE) {
        const bool inside = opened_file_lies_inside(existing, name);
        CloseHandle(existing);
        if (!inside) {
            errno = ELOOP;
            return -1;
        }
        if (long_path_of(name, LONG_PATH_FIRST, &path) != 0) {
            return -1;
        }
    }
    _wchmod(path, _S_IREAD | _S_IWRITE);
    return _wunlink(path);
}

// A hard link's source is read only where it lies: below the current
// directory, whatever link the name goes through (EXDEV where it does not).
int open_link_source(const char* name)
{
    const wchar_t* path = nullptr;
    if (long_path_of(name, LONG_PATH_FIRST, &path) != 0) {
        return -1;
    }
    const int handle = _wopen(path, O_RDONLY | O_BINARY);
    if (handle >= 0 && !opened_file_lies_inside(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), name)) {
        _close(handle);
        errno = EXDEV;
        return -1;
    }
    return handle;
}

void remember_archive(int handle, const char*)
{
    archive_known = identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), &archive_identity);
}

int is_the_archive(const char* name)
{
    file_identity named;
    return archive_known && identity_of_name(name, LONG_PATH_FIRST, &named) &&
                   same_identity(named, archive_identity)
               ? 1
               : 0;
}

int names_one_file(const char* a, const char* b)
{
    file_identity first;
    file_identity second;
    return identity_of_name(a, LONG_PATH_FIRST, &first) && identity_of_name(b, LONG_PATH_SECOND, &second) &&
                   same_identity(first, second)
               ? 1
               : 0;
}

int is_same_file(int handle, const char*, const char* name)
{
    file_identity open_file;
    file_identity named;
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), &open_file) &&
                   identity_of_name(name, LONG_PATH_FIRST, &named) && same_identity(open_file, named)
               ? 1
               : 0;
}

// CreateHardLinkW: the source must lie below the current directory, and
// the new name's parent too. Where the volume keeps no hard links (FAT),
// or the source is on another volume or has too many, the caller copies.
int make_hard_link(const char* source, const char* name)
{
    const wchar_t* source_path = nullptr;
    if (long_path_of(source, LONG_PATH_SECOND, &source_path) != 0) {
        return -1;
    }
    const HANDLE source_handle = open_to_ask(source_path);
    const bool source_inside = source_handle != INVALID_HANDLE_VALUE && opened_file_lies_inside(source_handle, source);
    if (source_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(source_handle);
    }
    if (!source_inside) {
        errno = EXDEV;   // not linked; a copy of it is refused in turn
        return -1;
    }
    const wchar_t* path = nullptr;
    if (inside_path_of(name, &path) != 0) {
        return -1;
    }
    // The parent check used the second slot: the source's long form again.
    if (long_path_of(source, LONG_PATH_SECOND, &source_path) != 0) {
        return -1;
    }
    if (CreateHardLinkW(path, source_path, nullptr)) {
        return 0;
    }
    switch (GetLastError()) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    default:
        errno = EXDEV;   // no link here: a copy does
        break;
    }
    return -1;
}

// Holes: where the volume keeps sparse files (NTFS, ReFS), the file is
// marked sparse and made longer without writing, so a hole costs nothing
// however large; elsewhere (FAT) zeros are written.
int extend_with_zeros(int handle, uint64_t count)
{
    if (count > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    DWORD returned = 0;
    if (DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr)) {
        const int64_t end = _lseeki64(handle, static_cast<int64_t>(count), SEEK_CUR);
        return end >= 0 && SetEndOfFile(file) ? 0 : -1;
    }
    static const uint8_t zeros[65536] = {};
    while (count != 0) {
        const unsigned piece = count < sizeof zeros ? static_cast<unsigned>(count) : sizeof zeros;
        if (_write(handle, zeros, piece) != static_cast<int>(piece)) {
            return -1;
        }
        count -= piece;
    }
    return 0;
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

int kind_of_name(const char* name)
{
    const DWORD attributes = attributes_of(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return NAME_ABSENT;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NAME_DIRECTORY : NAME_FILE;
}

// ---- Directory listings -------------------------------------------------------
// A directory is listed only where it lies: its final path below the
// current directory (or, where that cannot be had, no link on its way),
// so that nothing outside is read into a copy.

static_assert(sizeof(WIN32_FIND_DATAW) <= sizeof(directory_listing::found), "room for what FindFirstFileW finds");
static_assert(sizeof(directory_listing::name) >= 3 * COMPONENT_LIMIT + 1,
              "a component's UTF-8 form, 3 bytes a unit at most");

int list_directory(directory_listing* listing, const char* name)
{
    const size_t length = strlen(name);
    if (length > NAME_LIMIT) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const wchar_t* path = nullptr;
    if (long_path_of(name[0] == '\0' ? "." : name, LONG_PATH_FIRST, &path) != 0) {
        return -1;
    }
    const HANDLE directory = open_to_ask(path);
    const bool inside = directory != INVALID_HANDLE_VALUE && opened_file_lies_inside(directory, name);
    if (directory != INVALID_HANDLE_VALUE) {
        CloseHandle(directory);
    }
    if (!inside) {
        errno = directory == INVALID_HANDLE_VALUE ? ENOENT : EXDEV;
        return -1;
    }
    // "<name>/*": long_path_of makes the '*' a last component of its own.
    char pattern[NAME_LIMIT + 3];
    memcpy(pattern, name, length);
    memcpy(pattern + length, length == 0 ? "*" : "/*", length == 0 ? 2 : 3);
    if (long_path_of(pattern, LONG_PATH_FIRST, &path) != 0) {
        return -1;
    }
    WIN32_FIND_DATAW* found = reinterpret_cast<WIN32_FIND_DATAW*>(listing->found);
    listing->handle = FindFirstFileW(path, found);
    if (listing->handle == INVALID_HANDLE_VALUE) {
        listing->state = 0;
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return 0;   // not even "." and "..": the root of an empty volume
        }
        errno = ENOENT;
        return -1;
    }
    listing->state = 1;
    return 0;
}

const char* next_listed_name(directory_listing* listing, int* directory)
{
    WIN32_FIND_DATAW* found = reinterpret_cast<WIN32_FIND_DATAW*>(listing->found);
    for (;;) {
        if (listing->state == 2) {
            listing->state = FindNextFileW(listing->handle, found) ? 1 : 0;
        }
        if (listing->state == 0) {
            return nullptr;
        }
        listing->state = 2;
        const wchar_t* name = found->cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) {
            continue;
        }
        // Without flags, what has no UTF-8 form (a lone surrogate) becomes
        // U+FFFD, and the buffer holds the longest component: this cannot
        // fail.
        WideCharToMultiByte(CP_UTF8, 0, name, -1, listing->name, sizeof listing->name, nullptr, nullptr);
        *directory = (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
        return listing->name;
    }
}

void end_listing(directory_listing* listing)
{
    if (listing->handle != INVALID_HANDLE_VALUE) {
        FindClose(listing->handle);
    }
}
