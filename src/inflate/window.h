// The decoder's output window and the staging buffer behind it.
//
// The deflate decoder writes every byte into `window`, which is also its
// history for back-references. Full windows (and the last, partial one of
// a member) are handed to the output sink. Where WINDOW_DIRECT_OUTPUT is
// set (platform_types.h) they go to it straight from the window, one piece
// each; elsewhere (DOS) they are copied into the 2048-byte staging buffer,
// and each time that fills, its bytes are handed on as one piece. The sink
// is set by whoever runs the decoder (the driver: CRC-32, then the tar
// extractor), so this module knows nothing of what the bytes become.
//
// After its 32 KiB the window has WINDOW_SLACK bytes more, into which the
// decoder's fast loop may write a symbol it began before the end; they are
// never handed on from there.
#ifndef KEVRA2_WINDOW_H
#define KEVRA2_WINDOW_H

#include <stdint.h>

#include "platform_types.h"

constexpr uword_t WINDOW_SIZE = 32768;
constexpr uword_t STAGING_SIZE = 2048;
static_assert(WINDOW_SIZE % STAGING_SIZE == 0, "a full window hands on whole pieces");

// Takes `count` decoded bytes, in order. 0 to go on; anything else tells
// the decoder to stop, and is what the staging functions return.
typedef int (*output_sink)(const uint8_t* bytes, uint32_t count);

extern uint8_t window[WINDOW_SIZE + WINDOW_SLACK];
extern uword_t window_pos;           // kept by the decoder
extern uint8_t* staging_buffer;      // allocated by the driver
extern uword_t staging_count;
extern uint8_t* staging_write_ptr;   // always staging_buffer + staging_count

void set_output_sink(output_sink sink);

// Passes the first `count` bytes of the window on: to the sink as one piece
// with WINDOW_DIRECT_OUTPUT (nothing for a count of 0), otherwise through
// stage_window. 0, or the sink's result.
int flush_window(uword_t count);

// Passes the first `count` bytes of the window on through the staging
// buffer. 0, or the sink's first nonzero result (the rest is then dropped).
int stage_window(uword_t count);

// Hands what the staging buffer holds to the sink. 0, or the sink's result.
int flush_staging_buffer();

#endif
