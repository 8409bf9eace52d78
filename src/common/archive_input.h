// The archive, read once from front to back through this module's buffer.
//
// Every reader of the archive (the gzip header and trailer, the deflate
// decoder, the tar test and the plain tar path) takes its bytes from here,
// so the position of every byte not yet used is known exactly: nothing is
// ever sought, and the archive may be a pipe, a FIFO or a device.
//
// Besides byte and block reads, a reader may look at buffered bytes before
// deciding to use them (archive_peek, archive_consume), and give back the
// last ARCHIVE_PUSHBACK bytes it used (archive_unread): the deflate decoder
// reads ahead into its bit buffer, and hands back the whole bytes it did
// not need when a member ends, so that its trailer is read from exactly
// where it is.
//
// Memory: one static buffer of ARCHIVE_BUFFER_SIZE bytes (the target's own
// size: 64 KiB on the host and Windows, a few hundred bytes on DOS).
#ifndef KEVRA2_ARCHIVE_INPUT_H
#define KEVRA2_ARCHIVE_INPUT_H

#include <stdint.h>

#include "platform_types.h"

constexpr int ARCHIVE_END = -1;

// How many of the bytes used last can always be given back.
constexpr uint32_t ARCHIVE_PUSHBACK = 16;

// The most one archive_peek can show.
constexpr uint32_t ARCHIVE_PEEK_MAX = ARCHIVE_BUFFER_SIZE - ARCHIVE_PUSHBACK;
static_assert(ARCHIVE_PEEK_MAX >= 512, "the tar test looks at a whole block");

// The buffered bytes not yet used: archive_next up to archive_limit. Only
// this module changes them; archive_byte() reads them inline.
extern const uint8_t* archive_next;
extern const uint8_t* archive_limit;

// Opens the archive for reading. 0: open; 1: it cannot be opened.
int open_archive(const char* path);

// Reads from a handle that is already open, from its current position,
// with an empty buffer; the module owns the handle from then on and closes
// the one it had before. For tests and fuzzing.
void attach_archive(int handle);
void close_archive();

// The next byte, 0..255, or ARCHIVE_END at the end of the archive or after
// a read error.
int archive_refill_byte();
inline int archive_byte()
{
    return archive_next != archive_limit ? *archive_next++ : archive_refill_byte();
}

// Up to `count` bytes into `out`; fewer only at the end of the archive (or
// on a read error). Returns how many.
uint32_t archive_read(uint8_t* out, uint32_t count);

// Buffers bytes until at least `wanted` (at most ARCHIVE_PEEK_MAX) are
// there or the archive ends, and points `*bytes` at them without using
// them. Returns how many are buffered, which may be more than `wanted`.
uint32_t archive_peek(const uint8_t** bytes, uint32_t wanted);

// Uses `count` bytes that archive_peek has shown.
void archive_consume(uint32_t count);

// Gives back the last `count` bytes used (at most ARCHIVE_PUSHBACK): they
// are read again next.
void archive_unread(uint32_t count);

// 1 when a read of the archive failed (rather than reaching its end).
int archive_read_failed();

// How many bytes of the archive have been used (and not given back) since
// it was opened.
uint64_t archive_offset();

#endif
