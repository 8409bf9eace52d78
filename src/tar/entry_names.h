// Entry names: the two name buffers (the entry's own name and the name a
// hard link points to), how a name is gathered from a header or from an
// extension that carries it in pieces, and the rules that keep every name
// below the current directory.
//
// Each buffer holds up to NAME_LIMIT bytes and a terminating zero; a name
// that is longer keeps its first NAME_LIMIT bytes and is marked as cut, so
// that it can be refused rather than used cut.
#ifndef KEVRA2_ENTRY_NAMES_H
#define KEVRA2_ENTRY_NAMES_H

#include <stdint.h>

#include "platform_types.h"

constexpr int ENTRY_NAME = 0;
constexpr int LINK_NAME = 1;

// The name in buffer `which`, zero-terminated, editable in place.
char* name_text(int which);

// 1 when the name was longer than NAME_LIMIT and has been cut.
int name_was_cut(int which);

// Empties buffer `which`.
void clear_name(int which);

// Appends bytes to the name in buffer `which`. A zero byte ends the name:
// it and everything after it are ignored. Bytes beyond NAME_LIMIT cut it.
void append_name(int which, const uint8_t* bytes, uint32_t count);

// The name a header holds, into buffer `which`: the field up to its first
// zero byte (or all `width` bytes), after the ustar prefix (likewise, of
// `prefix_width` bytes) and a '/' when `prefix` is not null and not empty.
void name_from_header(int which, const uint8_t* prefix, uint32_t prefix_width, const uint8_t* field,
                      uint32_t width);

// Removes leading separators (separates_components) and drive prefixes
// ("C:") in place, so that the name is relative to the current directory.
void make_name_relative(char* name);

// True when one of the name's components (between separators: '/', and
// '\' where WINDOWS_NAME_RULES hold) is exactly "..".
bool has_parent_component(const char* name);

// True when the name cannot be used on a file system with the rules of
// Windows and DOS (WINDOWS_NAME_RULES): a component made only of dots and
// spaces other than "." (those systems drop trailing dots and spaces, so
// ".. " is ".."), a device name as a component's base name (CON, AUX,
// COM1, LPT1, ...: the data would go to the device), or a character those
// systems reserve (< > " | ? * ':' and control characters). Never true
// where the rules do not apply.
bool breaks_windows_name_rules(const char* name);

// True for '/', and for '\' where WINDOWS_NAME_RULES hold: where the
// components of a name part.
bool separates_components(char c);

// True when a symbolic link named `name` (relative, as the entry will be
// made) and pointing at `target` might lead outside the current directory:
// an empty target, an absolute one, one with a ".." after any other
// component ("a/../b", "sub/s/.."), or one with more leading ".."
// components than the link's directory is deep ("../x" from the top). A
// link that passes leads inside by its own text whatever else the tree
// holds or comes to hold (the reason is given where the rule is); a
// target that names nothing (yet), but stays inside, passes.
bool link_target_escapes(const char* name, const char* target);

// The name that the link `name` pointing at `target` leads to, relative
// to the current directory, with "." and ".." components resolved
// lexically, into `path` (NAME_LIMIT + 1 bytes, which may be the buffer
// `target` is in). The target must not escape (link_target_escapes). 0,
// or 1 when the result is longer than a name buffer holds.
int link_target_path(const char* name, const char* target, char* path);

// The same, in place, for the target in buffer LINK_NAME: the file a copy
// is taken from where links cannot be made.
int resolve_link_target(const char* name);

// 1 when the whole name given to buffer `which` ended in '/', counting
// the bytes past a cut too: what a name over the limit says of its type.
int name_ends_in_slash(int which);

// True when the two names name the same file: equal once empty and "."
// components are dropped, and where the rules of Windows and DOS hold,
// '\' counting as '/', case ignored and each component's trailing dots
// and spaces dropped.
bool names_equal(const char* a, const char* b);

#endif
