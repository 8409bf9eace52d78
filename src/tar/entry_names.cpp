// Entry names: gathering them and the rules they are held to.
#include "tar/entry_names.h"

#include "platform.h"

namespace {

struct name_buffer {
    char text[NAME_LIMIT + 1];
    uint32_t length;
    uint8_t cut;     // longer than NAME_LIMIT
    uint8_t ended;   // a zero byte came: nothing more belongs to it
    char last;       // the whole name's last byte, kept past a cut
};

name_buffer names[2];

// '/' separates components everywhere; '\\' only where the rules of
// Windows and DOS hold: on the host it is an ordinary byte of a name.
bool is_separator(char c) { return c == '/' || (WINDOWS_NAME_RULES && c == '\\'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The device names of DOS and Windows. A name that is one of them, whatever
// follows its first dot, opens the device rather than a file.
constexpr const char* DEVICE_NAMES[] = {
    "CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$",
};

// COM and LPT take a digit, or one of the superscript digits 1, 2 and 3,
// in the ANSI code page (one byte) or in UTF-8 (0xC2 and that byte).
bool is_port_number(const uint8_t* text, uint32_t length)
{
    if (length == 1) {
        return (text[0] >= '0' && text[0] <= '9') || text[0] == 0xB9 || text[0] == 0xB2 || text[0] == 0xB3;
    }
    return length == 2 && text[0] == 0xC2 && (text[1] == 0xB9 || text[1] == 0xB2 || text[1] == 0xB3);
}

// The component's base name, the part before its first dot with trailing
// spaces and dots dropped, compared without case.
bool is_device_name(const char* component, uint32_t length)
{
    uint32_t base = 0;
    while (base < length && component[base] != '.') {
        base++;
    }
    while (base > 0 && (component[base - 1] == ' ' || component[base - 1] == '.')) {
        base--;
    }
    for (const char* device : DEVICE_NAMES) {
        uint32_t i = 0;
        while (i < base && device[i] != '\0' && upper(component[i]) == device[i]) {
            i++;
        }
        if (i == base && device[i] == '\0') {
            return true;
        }
    }
    if (base < 4) {
        return false;
    }
    const bool port = (upper(component[0]) == 'C' && upper(component[1]) == 'O' && upper(component[2]) == 'M') ||
                      (upper(component[0]) == 'L' && upper(component[1]) == 'P' && upper(component[2]) == 'T');
    return port && is_port_number(reinterpret_cast<const uint8_t*>(component) + 3, base - 3);
}

bool only_dots_and_spaces(const char* component, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++) {
        if (component[i] != '.' && component[i] != ' ') {
            return false;
        }
    }
    return !(length == 1 && component[0] == '.');
}

bool is_reserved_character(char c)
{
    return c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == ':' ||
           (c >= 1 && c <= 31);
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char folded(char c)
{
    if (NAMES_IGNORE_CASE && c >= 'A' && c <= 'Z') {
        return static_cast<char>(c - 'A' + 'a');
    }
    return is_separator(c) ? '/' : c;
}

// The next component of a name from `*p` on, skipping empty and "."
// components: its start, and its length in `*length`; null at the end.
// Where the rules of Windows and DOS hold, trailing dots and spaces are
// not part of a name ("notes." is the file "notes"), so they are left out.
const char* next_component(const char** p, uint32_t* length)
{
    for (;;) {
        const char* start = *p;
        while (**p != '\0' && !is_separator(**p)) {
            (*p)++;
        }
        *length = static_cast<uint32_t>(*p - start);
        if (**p != '\0') {
            (*p)++;
        }
        while (WINDOWS_NAME_RULES && *length > 1 && (start[*length - 1] == '.' || start[*length - 1] == ' ')) {
            (*length)--;
        }
        if (*length == 0 && *start == '\0') {
            return nullptr;
        }
        if (*length != 0 && !(*length == 1 && *start == '.')) {
            return start;
        }
    }
}

}  // namespace

char* name_text(int which) { return names[which].text; }

int name_was_cut(int which) { return names[which].cut; }

void clear_name(int which)
{
    names[which].text[0] = '\0';
    names[which].length = 0;
    names[which].cut = 0;
    names[which].ended = 0;
    names[which].last = '\0';
}

int name_ends_in_slash(int which) { return names[which].last == '/' ? 1 : 0; }

void append_name(int which, const uint8_t* bytes, uint32_t count)
{
    name_buffer& name = names[which];
    for (uint32_t i = 0; i < count && !name.ended; i++) {
        if (bytes[i] == 0) {
            name.ended = 1;
            break;
        }
        name.last = static_cast<char>(bytes[i]);
        if (name.length == NAME_LIMIT) {
            name.cut = 1;   // the rest is only looked at for its last byte
        } else {
            name.text[name.length++] = static_cast<char>(bytes[i]);
        }
    }
    name.text[name.length] = '\0';
}

namespace {

// The bytes of a field up to its first zero byte, or all of them.
uint32_t field_length(const uint8_t* field, uint32_t width)
{
    uint32_t length = 0;
    while (length < width && field[length] != 0) {
        length++;
    }
    return length;
}

}  // namespace

void name_from_header(int which, const uint8_t* prefix, uint32_t prefix_width, const uint8_t* field,
                      uint32_t width)
{
    clear_name(which);
    if (prefix != nullptr && prefix[0] != 0) {
        const uint8_t slash = '/';
        append_name(which, prefix, field_length(prefix, prefix_width));
        append_name(which, &slash, 1);
    }
    append_name(which, field, field_length(field, width));
}

// make_name_relative: repeated, so "C:C:x" or "/C:/x" cannot leave a
// drive-relative name behind.
void make_name_relative(char* name)
{
    char* start = name;
    for (;;) {
        while (is_separator(*start)) {
            start++;
        }
        if (is_drive_letter(start[0]) && start[1] == ':') {
            start += 2;
            continue;
        }
        break;
    }
    if (start != name) {
        memmove(name, start, strlen(start) + 1);
    }
}

bool has_parent_component(const char* name)
{
    const char* component = name;
    for (const char* p = name;; p++) {
        if (*p == '\0' || is_separator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') {
                return true;
            }
            if (*p == '\0') {
                return false;
            }
            component = p + 1;
        }
    }
}

bool separates_components(char c) { return is_separator(c); }

bool breaks_windows_name_rules(const char* name)
{
    if (!WINDOWS_NAME_RULES) {
        return false;
    }
    const char* component = name;
    for (const char* p = name;; p++) {
        if (*p == '\0' || is_separator(*p)) {
            const uint32_t length = static_cast<uint32_t>(p - component);
            if (length != 0 && (only_dots_and_spaces(component, length) || is_device_name(component, length))) {
                return true;
            }
            if (*p == '\0') {
                return false;
            }
            component = p + 1;
        } else if (is_reserved_character(*p)) {
            return true;
        }
    }
}

namespace {

bool is_dot_dot(const char* component, uint32_t length)
{
    return length == 2 && component[0] == '.' && component[1] == '.';
}

// The components of the directory that holds `name`: every component but
// the last, "." and empty ones not counted.
int32_t directory_depth(const char* name)
{
    int32_t depth = 0;
    const char* p = name;
    uint32_t length = 0;
    const char* component = next_component(&p, &length);
    while (component != nullptr) {
        const char* next = next_component(&p, &length);
        if (next != nullptr) {
            depth++;
        }
        component = next;
    }
    return depth;
}

}  // namespace

// link_target_escapes: the target must climb first and then only
// descend: "../../x" two levels down, never "a/../b", never "sub/s/..".
//
// Why a rule on the text alone, and why this one: a link so made leads
// inside by its own text, whatever the tree around it becomes. Its
// directory is made of real directories (no name is ever made through a
// link), which nothing of a later entry can turn into links (a directory
// is never replaced), so its leading ".." components climb through real
// directories and, being no more than its depth, stop at the current
// directory at the highest. What follows only descends, and each link it
// meets is one that holds to the same rule (a new link that would pass
// one already in the destination that does not is refused when it is
// made), so it leads inside in turn. A rule that only kept the lexical
// path inside ("sub/s/.." with sub/s a link to "..") could be undone by
// the links it goes through; a ".." after a descending component is the
// only way such a path can turn back up, so it is refused outright. Real archives use no such targets (none in the
// trees of a Debian system: /usr/lib, /usr/share, /usr/include, /etc).
bool link_target_escapes(const char* name, const char* target)
{
    if (target[0] == '\0' || separates_components(target[0]) ||
        (WINDOWS_NAME_RULES && is_drive_letter(target[0]) && target[1] == ':')) {
        return true;
    }
    int32_t climb_left = directory_depth(name);
    bool descending = false;
    const char* component = target;
    for (const char* p = target;; p++) {
        if (*p == '\0' || separates_components(*p)) {
            const uint32_t length = static_cast<uint32_t>(p - component);
            if (is_dot_dot(component, length)) {
                if (descending || --climb_left < 0) {
                    return true;
                }
            } else if (length != 0 && !(length == 1 && component[0] == '.')) {
                descending = true;
            }
            if (*p == '\0') {
                return false;
            }
            component = p + 1;
        }
    }
}

// link_target_path: the link's directory is put before the target (moved
// along first, so `path` may be the buffer the target is in), then the
// joined name is walked once, its components written back over it: "."
// and empty ones dropped, ".." taking back the one written before it.
// Writing never overtakes reading, so one buffer does.
int link_target_path(const char* name, const char* target, char* path)
{
    const char* last_separator = nullptr;
    for (const char* p = name; *p != '\0'; p++) {
        if (separates_components(*p)) {
            last_separator = p;
        }
    }
    const uint32_t prefix = last_separator == nullptr ? 0 : static_cast<uint32_t>(last_separator - name) + 1;
    const uint32_t target_length = static_cast<uint32_t>(strlen(target));
    if (target_length + prefix > NAME_LIMIT) {
        return 1;
    }
    memmove(path + prefix, target, target_length + 1);
    memcpy(path, name, prefix);
    char* out = path;
    const char* component = path;
    for (const char* p = path;; p++) {
        if (*p != '\0' && !separates_components(*p)) {
            continue;
        }
        const uint32_t length = static_cast<uint32_t>(p - component);
        const bool ends = *p == '\0';
        if (is_dot_dot(component, length)) {
            // Back over the last component written and its separator.
            if (out > path) {
                out--;
            }
            while (out > path && out[-1] != '/') {
                out--;
            }
        } else if (length != 0 && !(length == 1 && component[0] == '.')) {
            memmove(out, component, length);
            out += length;
            *out++ = '/';
        }
        if (ends) {
            break;
        }
        component = p + 1;
    }
    if (out > path) {
        out--;   // the separator after the last component
    }
    *out = '\0';
    return 0;
}

int resolve_link_target(const char* name)
{
    name_buffer& link = names[LINK_NAME];
    if (link_target_path(name, link.text, link.text) != 0) {
        return 1;
    }
    link.length = static_cast<uint32_t>(strlen(link.text));
    return 0;
}

namespace {

bool same_component(const char* a, uint32_t a_length, const char* b, uint32_t b_length)
{
    if (a_length != b_length) {
        return false;
    }
    for (uint32_t i = 0; i < a_length; i++) {
        if (folded(a[i]) != folded(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool names_equal(const char* a, const char* b)
{
    for (;;) {
        uint32_t a_length = 0;
        uint32_t b_length = 0;
        const char* a_part = next_component(&a, &a_length);
        const char* b_part = next_component(&b, &b_length);
        if (a_part == nullptr || b_part == nullptr) {
            return a_part == b_part;
        }
        if (!same_component(a_part, a_length, b_part, b_length)) {
            return false;
        }
    }
}

bool name_within(const char* outer, const char* name)
{
    for (;;) {
        uint32_t outer_length = 0;
        uint32_t length = 0;
        const char* outer_part = next_component(&outer, &outer_length);
        if (outer_part == nullptr) {
            return true;
        }
        const char* part = next_component(&name, &length);
        if (part == nullptr || !same_component(outer_part, outer_length, part, length)) {
            return false;
        }
    }
}

// name_keys: FNV-1a over the components as names_equal compares them
// (folded, '/' between them), so that equal names have equal keys.
uint32_t name_keys(const char* name, uint32_t* prefix_keys, uint32_t slots, uint32_t* depth)
{
    constexpr uint32_t FNV_OFFSET = 2166136261u;
    constexpr uint32_t FNV_PRIME = 16777619u;
    uint32_t key = FNV_OFFSET;
    uint32_t components = 0;
    uint32_t length = 0;
    for (const char* part = next_component(&name, &length); part != nullptr; part = next_component(&name, &length)) {
        if (components != 0) {
            key = (key ^ '/') * FNV_PRIME;
        }
        for (uint32_t i = 0; i < length; i++) {
            key = (key ^ static_cast<uint8_t>(folded(part[i]))) * FNV_PRIME;
        }
        if (components < slots) {
            prefix_keys[components] = key;
        }
        components++;
    }
    *depth = components;
    return key;
}
