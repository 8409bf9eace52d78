// Creating the output files and directories named by tar entries.
#ifndef KEVRA2_OUTPUT_FILES_H
#define KEVRA2_OUTPUT_FILES_H

#include <stdint.h>

// What a regular file gets from its entry besides its data, where the
// platform keeps it: permission bits (as the archive gives them; the
// platform takes what it applies) and the modification time.
struct file_attributes {
    uint32_t mode;
    int64_t mtime;                // seconds since 1970, UTC
    uint32_t mtime_nanoseconds;
    uint8_t has_mtime;
};

// Everything that makes, removes or reads names here first waits for the
// files whose data is still being written behind (tar/write_behind.h), so
// that names are made and removed in the archive's order.

// Opens the file for a file entry into `output_handle`, making missing
// parent directories and replacing an existing file, with the entry's
// permission bits. 0: open; 1: cannot be created or refused (the reason
// and the name reported: a link on the way, the archive itself, a name
// too long or one that opens a device, or the system's refusal).
int create_output_file(char* name, const file_attributes& attributes);

// As create_output_file, for a file entry whose `size` bytes of data
// follow: a small file made anew may have its data written and its close
// done behind the extraction (tar/write_behind.h).
int create_data_file(char* name, const file_attributes& attributes, uint64_t size);

// Writes the next `count` bytes of the open output file. 0, or 1 when the
// write failed (in line; behind, a failure ends the run later).
int write_output_file(const uint8_t* bytes, uint32_t count);

// Gives the open output file its modification time, then closes it.
void close_output_file(const file_attributes& attributes);

// Closes the open output file as it is, without its time.
void discard_output_file();

// Makes one directory, first removing one trailing '/' in place, and its
// missing parents before it. A directory that is there already passes
// silently; a failure is reported with the directory's name.
void create_directory(char* name);

// Makes every directory named by a prefix of `name` that ends before a '/',
// shortest first, up to the first that cannot be made (reported, errno
// ENOENT then); `name` is as it was when this returns.
void create_parent_directories(char* name);

// Gives `name` a copy of the bytes of the file `source` (a hard link of
// the archive, made as a copy), with the link entry's attributes. 0: done,
// or `name` is `source` itself; 1: `source` cannot be read (nothing
// created, nothing reported; errno says why: EXDEV where it lies outside
// the current directory, ENODEV for a device); 2: `name` cannot be
// created (reported). A failed write ends the process.
int copy_to_new_file(char* name, const char* source, const file_attributes& attributes);

// Makes `name` a hard link of `source` (an earlier entry, or what the
// destination holds) where the file system keeps hard links, replacing
// what is there; where it does not, or the kernel will not link (another
// file system, too many links), a copy (copy_to_new_file). The source
// must be a file, or a symbolic link that may be made at `name` as well
// (symbolic_link_refusal). 0: done, or `name` is `source` already; 1:
// refused or failed (reported).
int link_to_file(char* name, const char* source, const file_attributes& attributes);

// Null when a symbolic link `name` pointing at `target` may be made, or
// the message that refuses it: its target breaks the rule that keeps
// every link inside by its own text (link_target_escapes), or, resolved
// against what the destination holds now (links there followed), it
// leads out or passes a link there that breaks that rule itself
// (MSG_LINK_LEADS_OUT), or cannot be resolved at all (a loop:
// MSG_LINK_TO_NOTHING). A link that passes through another link or to a
// name not there yet is remembered, to be checked again once the archive
// is done (check_links_made); one that finds no room to be remembered is
// refused (MSG_TOO_MANY_LINKS_TO_CHECK).
const char* symbolic_link_refusal(const char* name, const char* target);

// The end of the archive: every link remembered by symbolic_link_refusal
// is checked again against the tree as it is left; one that now breaks
// the rules is removed and reported with the reason.
void check_links_made();

// Makes `name` a symbolic link holding `target` as it is, replacing a file
// or link there (never a directory); the caller has checked the target
// (symbolic_link_refusal). 0, or 1 when it cannot be made (reported).
int create_symbolic_link(char* name, const char* target, const file_attributes& attributes);

#endif
