// The long form of entry names: the current directory, once, then each
// component converted to UTF-16.
#include "long_path.h"

#include <errno.h>
#include <string.h>
#include <windows.h>

namespace {

// One buffer per slot. Both begin with the current directory's long form,
// written once; a call writes only the components after it.
wchar_t paths[LONG_PATH_SLOTS][LONG_PATH_LIMIT + 1];
uint32_t prefix_length = 0;
int8_t prefix_state = 0;   // 0: not read yet; 1: in the buffers; -1: cannot be read
static_assert(LONG_PATH_SLOTS >= 2, "the directory is read into one slot and written into another");

// Windows-1252 from 0x80 to 0x9F; every other byte is the code point of
// the same value. The five bytes the code page leaves unassigned stand
// for themselves, as MultiByteToWideChar reads them.
constexpr wchar_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

wchar_t cp1252(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? CP1252_HIGH[byte - 0x80] : byte; }

bool starts_with(const wchar_t* text, const wchar_t* head)
{
    return wcsncmp(text, head, wcslen(head)) == 0;
}

// Reads the current directory into every slot as "\\?\..." without a
// trailing '\'. The process never changes its directory, so once is enough.
int read_prefix()
{
    wchar_t* directory = paths[LONG_PATH_SLOTS - 1];
    const DWORD length = GetCurrentDirectoryW(LONG_PATH_LIMIT + 1, directory);
    if (length == 0 || length > LONG_PATH_LIMIT) {
        return -1;
    }
    wchar_t* out = paths[0];
    const wchar_t* rest = directory;
    const wchar_t* head = L"\\\\?\\";
    if (starts_with(directory, L"\\\\?\\") || starts_with(directory, L"\\\\.\\")) {
        rest = directory + 4;
    } else if (starts_with(directory, L"\\\\")) {
        head = L"\\\\?\\UNC\\";
        rest = directory + 2;
    }
    uint32_t rest_length = static_cast<uint32_t>(wcslen(rest));
    while (rest_length > 0 && rest[rest_length - 1] == L'\\') {
        rest_length--;
    }
    const uint32_t head_length = static_cast<uint32_t>(wcslen(head));
    if (head_length + rest_length > LONG_PATH_LIMIT) {
        return -1;
    }
    // Read into the last slot, written into the first behind the head,
    // then copied into the others.
    memcpy(out + head_length, rest, rest_length * sizeof(wchar_t));
    memcpy(out, head, head_length * sizeof(wchar_t));
    prefix_length = head_length + rest_length;
    for (int slot = 1; slot < LONG_PATH_SLOTS; slot++) {
        memcpy(paths[slot], out, prefix_length * sizeof(wchar_t));
    }
    return 0;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// UTF-16 units of a component's `length` bytes, and whether they are
// UTF-8 (else Windows-1252).
uint32_t units_of(const char* component, uint32_t length, bool* utf8)
{
    *utf8 = false;
    for (uint32_t i = 0; i < length; i++) {
        if (static_cast<uint8_t>(component[i]) >= 0x80) {
            const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, component,
                                                  static_cast<int>(length), nullptr, 0);
            *utf8 = units > 0;
            return units > 0 ? static_cast<uint32_t>(units) : length;
        }
    }
    return length;   // ASCII: one unit a byte, whichever way it is read
}

int refuse(int error)
{
    errno = error;
    return -1;
}

}  // namespace

int long_path_of(const char* name, int slot, const wchar_t** path)
{
    if (prefix_state == 0) {
        prefix_state = read_prefix() == 0 ? 1 : -1;
    }
    if (prefix_state < 0) {
        return refuse(EINVAL);
    }
    if (name[0] == '\0') {
        return refuse(ENOENT);
    }
    wchar_t* out = paths[slot];
    uint32_t at = prefix_length;
    const char* p = name;
    while (*p != '\0') {
        const char* component = p;
        while (*p != '\0' && !is_separator(*p)) {
            p++;
        }
        const uint32_t length = static_cast<uint32_t>(p - component);
        if (*p != '\0') {
            p++;
        }
        if (length == 0 || (length == 1 && component[0] == '.')) {
            continue;
        }
        uint32_t kept = length;
        while (kept > 0 && (component[kept - 1] == '.' || component[kept - 1] == ' ')) {
            kept--;
        }
        if (kept == 0) {
            return refuse(EINVAL);   // "..", or a name Windows would read as one
        }
        bool utf8 = false;
        const uint32_t units = units_of(component, kept, &utf8);
        if (units > COMPONENT_LIMIT || at + 1 + units > LONG_PATH_LIMIT) {
            return refuse(ENAMETOOLONG);
        }
        out[at++] = L'\\';
        if (utf8) {
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, component, static_cast<int>(kept), out + at,
                                static_cast<int>(units));
        } else {
            for (uint32_t i = 0; i < kept; i++) {
                out[at + i] = cp1252(static_cast<uint8_t>(component[i]));
            }
        }
        at += units;
    }
    if (at == prefix_length) {
        // The current directory itself, "." say: "\\?\C:" would be the
        // volume, "\\?\C:\" is its root directory.
        if (at + 1 > LONG_PATH_LIMIT) {
            return refuse(ENAMETOOLONG);
        }
        out[at++] = L'\\';
    }
    out[at] = L'\0';
    *path = out;
    return 0;
}
