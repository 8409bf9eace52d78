// The decoder's output window and the staging buffer behind it.
//
// The deflate decoder writes every byte into `window`, which is also its
// history for back-references. Full windows (and the last, partial one) are
// copied into the 2048-byte staging buffer; each time that fills, its bytes
// are folded into the CRC-32 and handed to the tar extractor as one chunk.
// So on the compressed path every chunk but the last is exactly 2048 bytes.
#ifndef KEVRA2_WINDOW_H
#define KEVRA2_WINDOW_H

#include <stdint.h>

#include "platform_types.h"

constexpr uword_t WINDOW_SIZE = 32768;
constexpr uword_t STAGING_SIZE = 2048;
static_assert(WINDOW_SIZE % STAGING_SIZE == 0, "a full window hands on whole chunks");
static_assert(STAGING_SIZE % 512 == 0, "chunks must hold whole tar blocks");

extern uint8_t window[WINDOW_SIZE];
extern uword_t window_pos;           // kept by the decoder
extern uint8_t* staging_buffer;      // allocated by the driver
extern uword_t staging_count;
extern uint8_t* staging_write_ptr;   // always staging_buffer + staging_count

void flush_window(uword_t count);
void flush_staging_buffer();

#endif
