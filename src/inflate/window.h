// The decoder's output window and the staging buffer behind it.
//
// The deflate decoder writes every byte into `window`, which is also its
// history for back-references, reaching at most WINDOW_SIZE bytes back.
// The window has one of two shapes (WINDOW_MOVES, platform_types.h):
//
// - A buffer that moves on (the host and Windows). Its first WINDOW_START
//   (32 KiB) bytes hold the history: the bytes decoded just before the
//   buffer's new ones, which follow up to WINDOW_END, WINDOW_OUTPUT_SIZE of
//   them. When it is full, the new bytes are handed on as one piece, the
//   next buffer is taken from the buffer source (the hand-over to the tar
//   extractor cycles through a few; by default it is the same one again),
//   and the last WINDOW_START bytes are copied to its front. A copy never
//   reaches before the buffer's start, so positions never wrap; and what
//   lies after the position has not been written yet, so a copy may write
//   whole words past its end.
// - A ring of exactly 32 KiB (DOS): WINDOW_START is 0 and WINDOW_END the
//   ring's size; nothing moves, the position goes back to 0 after each
//   flush, and a copy from further back than the position reaches round to
//   the ring's end.
//
// After WINDOW_END the buffer has WINDOW_SLACK bytes more, into which the
// decoder's fast loop may write a symbol it began before the end; with the
// moving buffer they are handed on as part of its piece.
//
// Where WINDOW_DIRECT_OUTPUT is set (platform_types.h) each piece goes to
// the output sink straight from the window; elsewhere (DOS) it is copied
// into the 2048-byte staging buffer, and each time that fills, its bytes
// are handed on as one piece. The sink and the buffer source are set by
// whoever runs the decoder (the driver: CRC-32, then the tar extractor),
// so this module knows nothing of what the bytes become.
#ifndef KEVRA2_WINDOW_H
#define KEVRA2_WINDOW_H

#include <stdint.h>

#include "platform_types.h"

constexpr uword_t WINDOW_SIZE = 32768;
constexpr uword_t STAGING_SIZE = 2048;
static_assert(WINDOW_SIZE % STAGING_SIZE == 0, "a full window hands on whole pieces");

// Where a buffer's new bytes start and where it is full.
constexpr uword_t WINDOW_START = WINDOW_MOVES ? WINDOW_SIZE : 0;
constexpr uword_t WINDOW_END = WINDOW_START + WINDOW_OUTPUT_SIZE;
static_assert(WINDOW_MOVES || WINDOW_OUTPUT_SIZE == WINDOW_SIZE, "a ring holds exactly the history");
static_assert(!WINDOW_MOVES || WINDOW_OUTPUT_SIZE >= WINDOW_SIZE, "the history moves from the new bytes");

// The size of one buffer, the slack included.
constexpr uint32_t WINDOW_BUFFER_SIZE = static_cast<uint32_t>(WINDOW_END) + WINDOW_SLACK;

// Takes `count` decoded bytes, in order. 0 to go on; anything else tells
// the decoder to stop, and is what the staging functions return.
typedef int (*output_sink)(const uint8_t* bytes, uint32_t count);

// Gives the buffer (WINDOW_BUFFER_SIZE bytes) to decode into next, once
// the last one's piece has gone to the sink; it may be the same one.
typedef uint8_t* (*buffer_source)();

extern uint8_t* window;              // the buffer being decoded into
extern uword_t window_pos;           // kept by the decoder
extern uint8_t* staging_buffer;      // allocated by the driver
extern uword_t staging_count;
extern uint8_t* staging_write_ptr;   // always staging_buffer + staging_count

// The decoder's buffer: `window` as it is at the start, and the ring on
// DOS. window_base() is the buffer being decoded into, which on a target
// whose window does not move is known where the code is compiled.
extern uint8_t window_storage[WINDOW_BUFFER_SIZE];
inline uint8_t* window_base() { return WINDOW_MOVES ? window : window_storage; }

void set_output_sink(output_sink sink);

// Sets where the buffers come from and takes the first one now; null
// goes back to window_storage alone. Only a moving window takes buffers.
void set_buffer_source(buffer_source source);

// Passes the window's new bytes, from WINDOW_START up to `count`, on: to
// the sink as one piece with WINDOW_DIRECT_OUTPUT (nothing for no bytes),
// otherwise through stage_window; a moving window then takes the next
// buffer and puts the WINDOW_START bytes before `count` at its front (the
// decoder goes on at WINDOW_START). 0, or the sink's result.
int flush_window(uword_t count);

// Passes the first `count` bytes of the window on through the staging
// buffer. 0, or the sink's first nonzero result (the rest is then dropped).
int stage_window(uword_t count);

// Hands what the staging buffer holds to the sink. 0, or the sink's result.
int flush_staging_buffer();

#endif
