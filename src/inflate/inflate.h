// Deflate block decoder (stored, fixed and dynamic blocks).
//
// Input comes from the archive reader into a bit buffer (bit_buffer_t of
// platform_types.h), least significant bit first; output goes into
// `window`, and from there to the output sink (window.h). Every operation
// returns one of the INFLATE_ results below.
#ifndef KEVRA2_INFLATE_H
#define KEVRA2_INFLATE_H

#include <stdint.h>

#include "platform_types.h"

constexpr int INFLATE_OK = 0;
constexpr int INFLATE_BAD_DATA = 1;       // invalid code, bad stored length, bad block header
constexpr int INFLATE_BAD_LENGTHS = 2;    // over-subscribed or all-zero code lengths, block type 3
constexpr int INFLATE_NO_MEMORY = 3;      // a table did not fit; reported by the table builder
constexpr int INFLATE_INPUT_ENDED = 4;    // the archive ended inside the deflate data
constexpr int INFLATE_OUTPUT_STOPPED = 5; // the output sink asked to stop

// Decodes one deflate stream, the data of one gzip member, from the
// archive's current position to its final block. Whatever the result,
// every byte decoded before it reached the sink, and the whole bytes the
// bit buffer read ahead were given back to the archive reader, so the
// member's trailer is next.
int decompress_stream();
int decode_one_block(uword_t* is_final);
int copy_stored_block();
int decode_fixed_block();
int decode_dynamic_block();

struct decode_entry;
int decode_literals_and_copies(const decode_entry* literal_table, const decode_entry* distance_table,
                               uword_t literal_bits, uword_t distance_bits);

#endif
