// Deflate block decoder (stored, fixed and dynamic blocks).
//
// Input comes one byte at a time from `input_file` into a 32-bit bit buffer,
// least significant bit first; output goes into `window`.
// Results: 0 success, 1 bad data, 2 bad code lengths or block type 3,
// 3 out of memory. End of file inside the data ends the process (status 2).
#ifndef KEVRA2_INFLATE_H
#define KEVRA2_INFLATE_H

#include <stdint.h>

#include "platform_types.h"

int read_input_byte();
int decompress_stream();
int decode_one_block(uword_t* is_final);
int copy_stored_block();
int decode_fixed_block();
int decode_dynamic_block();

struct decode_entry;
int decode_literals_and_copies(const decode_entry* literal_table, const decode_entry* distance_table,
                               uword_t literal_bits, uword_t distance_bits);

#endif
