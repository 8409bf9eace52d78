// Writing new files' data on a writer thread, behind the extraction.
//
// Creating a file costs the kernel more than anything else the extractor
// asks of it, and writing its data comes second; the two overlap when the
// data of the files made so far is written, their times set and their
// handles closed on a writer thread while the extractor makes the next
// ones. Only a file made anew (an exclusive create that found nothing
// there) goes behind, and only its handle is used behind. A directory
// made anew is made at once, whatever is behind; every other operation on
// names (a replacement, a link, a copy, a sparse file) first waits until
// everything behind is done, so that the file system sees names made and
// removed in the archive's order.
//
// A write that fails behind (a full disk) must end the run as it would
// in line: with the message as the last thing printed, status 2, and no
// file made after the one it failed in. So every message waits for what
// is behind first (report() calls write_behind_drain through its
// barrier), and when a write has failed, the files and directories made
// since are removed (they were made anew: nothing was there before), then
// the message is printed and the process ends. A failed write is thus seen, at the
// latest, where the extraction next hands a file over, waits, prints, or
// ends.
//
// Nothing goes behind unless write_behind_begin started the writer thread
// (WRITES_BEHIND, platform_types.h, where a thread starts); otherwise the
// caller writes in line, as it always does on DOS.
#ifndef KEVRA2_WRITE_BEHIND_H
#define KEVRA2_WRITE_BEHIND_H

#include <stdint.h>

#include "tar/output_files.h"

// Starts the writer thread, where allowed and possible.
void write_behind_begin();

// Waits until everything handed over is written and closed; stops the
// writer thread. Ends the process as described above when a write failed.
void write_behind_end();

// 1 when files may go behind now.
int write_behind_running();

// Files of at most this many bytes go behind. A bigger file costs more to
// write than to make: it is written in line, after what is behind, so
// that the queue holds many small files rather than a few pieces of one.
constexpr uint64_t WRITE_BEHIND_LARGEST = 64 * 1024;

// Hands over the file `handle`, just made anew as `name`: its data and its
// close go behind from now on. 0: taken; 1: not (the caller keeps it).
int write_behind_take(int handle, const char* name);

// The directory `name` has just been made anew, while files may be behind:
// kept, to be removed should a write behind fail.
void write_behind_made_directory(const char* name);

// The next `count` bytes of the file taken last, copied to go behind.
void write_behind_data(int handle, const uint8_t* bytes, uint32_t count);

// The file taken last is complete: its time is set and it is closed behind.
void write_behind_close(int handle, const file_attributes& attributes);

// Waits until everything handed over is done. Ends the process as
// described above when a write failed.
void write_behind_drain();

// Whether later runs may start the writer thread (1, the start) or must
// write in line (0). For tests.
void write_behind_allow_threads(int allowed);

#endif
