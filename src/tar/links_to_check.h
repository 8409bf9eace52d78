// Symbolic links made whose way may still change: their names, kept until
// the end of the archive, when each is checked again against the tree as
// it is left.
//
// A new link is checked against what the destination holds when it is
// made. Where its target then resolves through real directories alone to
// something there, nothing the archive can do later turns it elsewhere (a
// directory is never replaced; what replaces its last name is a new link,
// checked in turn). Where its way goes through another link, or reaches a
// name not there yet, later entries may change where it leads: "s ->
// a/pl" while "a" is missing, then "a -> realdir", with a link
// "realdir/pl" already in the destination that leads out. Such links are
// remembered here, and checked again once the archive is done.
//
// Memory: one table of LINKS_TO_CHECK_BYTES (platform_types.h), each name
// with its zero. When it is full, the names that need no more checking are
// dropped (the caller says which); a link that still finds no room is
// refused.
#ifndef KEVRA2_LINKS_TO_CHECK_H
#define KEVRA2_LINKS_TO_CHECK_H

// Remembers `name`. 0, or 1 when the table has no room for it, after
// dropping every name `still_to_check` gives 0 for.
int remember_link_to_check(const char* name, int (*still_to_check)(const char* name));

// Gives each remembered name, in the order remembered, to `check`, and
// forgets them all.
void check_remembered_links(void (*check)(const char* name));

#endif
