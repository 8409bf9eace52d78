// Huffman decoding tables for deflate's canonical codes.
//
// A structure is a root table indexed by the low `lookup_bits` bits of the
// bit buffer, with sub-tables for longer codes. Every table is one heap
// block of 2^k + 1 entries: entry 0 is a header whose `link` chains to the
// structure's next block, entries 1..2^k are the table. A table is always
// addressed by its first real entry, so the header sits just before it, and
// freeing walks the chain without looking at the links.
//
// Results of build_decode_table:
//   0  complete code (or a single code length, count 1)
//   1  incomplete code; the structure is built, unused patterns are invalid
//   2  all lengths zero, or over-subscribed; nothing allocated
//   3  out of memory; message printed, nothing left allocated
#ifndef KEVRA2_DECODE_TABLE_H
#define KEVRA2_DECODE_TABLE_H

#include <stdint.h>

#include "platform_types.h"

// decode_entry.op:
//    0..14  base value followed by `op` extra bits
//       15  simple symbol 256 or above (end of block in a literal/length code)
//       16  simple symbol below 256 (literal byte, code-length symbol)
//   17..32  link to a sub-table of `op` - 16 index bits
//       99  no code ends here
constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_INVALID = 99;

// `bits` is how many bits of the bit buffer the entry accounts for at its
// level. `value` is a symbol or base; `link` the address of a sub-table's
// first entry, held as an integer as wide as the target's data pointers.
// Packed to 2-byte alignment, so an entry is the two bytes plus a pointer:
// 6 bytes on Win32, 4 on DOS; x86 reads the unaligned link at no cost.
#pragma pack(push, 2)
struct decode_entry {
    uint8_t op;
    uint8_t bits;
    union {
        uint16_t value;
        table_link_t link;
    };
};
#pragma pack(pop)
// So 4 bytes on DOS, whose table block sizes (the heap budget) rest on it.
static_assert(sizeof(decode_entry) == 2 + sizeof(table_link_t), "op, bits and a pointer-wide value/link");

constexpr uword_t MAX_CODE_LENGTH = 16;   // lengths 0..16 are counted
constexpr uword_t MAX_CODE_COUNT = 288;   // symbols in one build
constexpr uword_t MAX_TABLE_LEVELS = 16;

inline decode_entry* entry_link(const decode_entry& entry)
{
    return reinterpret_cast<decode_entry*>(static_cast<uintptr_t>(entry.link));
}

int build_decode_table(const uword_t* lengths, uword_t count, uword_t simple_count,
                       const uint16_t* base_values, const uint16_t* extra_bits,
                       decode_entry** table_out, uword_t* lookup_bits);

int free_decode_table(decode_entry* table);

// Test seam: the `n`-th table block allocated from now on fails (0 turns the
// failure off). Lets tests reach the out-of-memory path and its cleanup.
void fail_table_allocation_at(uint32_t n);

#endif
