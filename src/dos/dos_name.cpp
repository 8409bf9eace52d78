// DOS 8.3 names: one pass over the name, in place.
//
// Per path component (text between separators: DOS takes '\\' and '/'
// alike): the base name keeps its first eight characters; the first dot
// not at the component's start begins the extension, which keeps three; a
// second dot ends the component (it and the rest up to the next separator
// are dropped); a dot at a component's start, or right after the
// extension's dot, is dropped unless a separator follows it.
// ',', '+' and '=' become '_'; every other byte is kept as it is.
//
// The write index never passes the read index, so each byte is read before
// anything is written over it and the name never grows.
#include "dos/dos_name.h"

#include <stdint.h>

namespace {

constexpr int16_t BASE_NAME_LIMIT = 8;
constexpr int16_t EXTENSION_LIMIT = 3;

// Past the extension's limit: everything up to the next separator is
// dropped.
constexpr int16_t PAST_EXTENSION = EXTENSION_LIMIT + 1;

bool separates(char c) { return c == '/' || c == '\\'; }

char dos_character(char c) { return (c == ',' || c == '+' || c == '=') ? '_' : c; }

}  // namespace

void convert_name_for_dos(char* name)
{
    uint16_t read = 0;
    uint16_t write = 0;
    // Place of the character in the current base name or extension, from 1;
    // 0 for a separator and for the dot that begins an extension.
    int16_t position = 1;
    int16_t limit = BASE_NAME_LIMIT;

    while (name[read] != '\0') {
        if (name[read] == '.') {
            if (position == 1) {
                if (name[read + 1] == '\0') {
                    break;             // a trailing dot at a component's start
                }
                if (!separates(name[read + 1])) {
                    read++;            // dropped; the next byte takes its place
                }
            } else if (limit == EXTENSION_LIMIT) {
                position = PAST_EXTENSION;
            } else {
                limit = EXTENSION_LIMIT;
                position = 0;
            }
        }
        if (position <= limit) {
            name[write++] = dos_character(name[read]);
        }
        read++;
        position++;
        if (separates(name[read])) {
            limit = BASE_NAME_LIMIT;
            position = 0;
        }
    }
    name[write] = '\0';
}
