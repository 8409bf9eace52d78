// Symbolic links where the file system keeps none (MAKES_SYMBOLIC_LINKS
// false: Windows, DOS): each becomes a copy of what it leads to, made once
// the whole archive is extracted.
//
// A link may come before what it leads to (`git archive` and GNU tar store
// names in order, so "README -> README.md" comes first), lead to a
// directory still being filled, or lead to another link. So every link is
// remembered when its entry is read and made at the end of the archive, in
// archive order: a copy of the file it leads to, or of the directory's
// whole tree as extracted. Each copy then shows the final tree, as GNU
// tar's tree does with every link followed (`cp -rL`). What a link leads
// to through other links is made first: a chain ends where its last link
// leads, and the links inside a linked directory are in its copy.
//
// Leading nowhere, and so reported with MSG_LINK_TO_NOTHING and the
// link's name, nothing made in its place: a target not there at the end,
// one that is no file or directory that can be read, a loop (a link that
// leads back to itself, at once or through others), a directory that
// holds the link itself (its copy would hold itself: "d/up -> .."), and a
// directory whose copy would hold a link that leads back into the link
// being made.
//
// Memory: one table of REMEMBERED_LINKS_BYTES (platform_types.h), each
// link taking its name, its target and a 20-byte record. When it is full,
// the links whose targets are files there already are made at once and
// their room given back; should that free too little, a new link is made
// at once where its target is a file there, and otherwise refused with
// MSG_TOO_MANY_LINKS. Copying a file is one step; a copy of a directory is
// bounded: LINK_COPY_DEPTH levels and LINK_COPY_ENTRIES files and
// directories for all of them together, counted before anything is made,
// so that a link past them is refused whole (MSG_TOO_MANY_LINKS) and a
// chain of directories that copy one another cannot grow without end. At
// the end of the archive a link waits while the links it leads to are
// made, in an explicit stack of LINK_CHAIN_LIMIT: a longer chain is taken
// for a loop.
//
// What a later entry does: one under a remembered link's name replaces the
// link, which is forgotten (as a later entry replaces an earlier one); one
// below a remembered link ("doc/x" after "doc -> docs") is refused with
// MSG_UNDER_A_LINK, as where links are made nothing is made through one.
// A copy gets the mode and time of the link's entry, as a regular file
// gets its entry's; a time to the second (where links are copies, the
// systems keep no finer one).
#ifndef KEVRA2_REMEMBERED_LINKS_H
#define KEVRA2_REMEMBERED_LINKS_H

#include <stdint.h>

#include "tar/output_files.h"

// The symbolic link `name` (as the file system will see it), whose target
// has been resolved to `target` (from the link's directory, made ready as
// an entry name is: relative to the current directory, in 8.3 form on
// DOS), is remembered, to be made at the end of the archive. Its missing
// parent directories are made now. Refused (MSG_CANT_CREATE_FILE) when
// `name` is the current directory. A directory there under its name stays:
// a copy of a directory merges into it, as a directory entry's files do,
// and a copy of a file is refused, as a file entry is.
void remember_link(char* name, const char* target, const file_attributes& attributes);

// A hard link `name` of `source`: when `source` is a remembered link not
// made yet, `name` is remembered as a link to where that link leads (its
// target, written over `source`, a buffer of NAME_LIMIT + 1 bytes), and so
// becomes a copy of what it leads to, whatever a later entry makes of the
// link's own name: 0. 1 when `source` is no such link.
int remember_hard_link(char* name, char* source, const file_attributes& attributes);

// A new entry `name` is about to be made: a remembered link of that name
// is forgotten, replaced by the entry. 1 when `name` lies below a
// remembered link (the entry must be refused), else 0.
int entry_meets_remembered_links(const char* name);

// The end of the archive: every remembered link is made, in archive order,
// or reported. Afterwards the table is empty.
void make_remembered_links();

// Forgets every remembered link and the copies' count; for tests, which
// run several archives in one process.
void forget_remembered_links();

#endif
