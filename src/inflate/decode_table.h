// Huffman decoding tables for deflate's canonical codes, in one of two
// forms: linked tables on the heap (the DOS build, whose heap budget rests
// on their block sizes) and flat tables in storage the caller owns (every
// target with INFLATE_FAST_LOOP). inflate.cpp builds the form its target's
// INFLATE_FAST_LOOP names; both are built here, and tested on the host.
//
// ---- Linked tables ---------------------------------------------------------
// A structure is a root table indexed by the low `lookup_bits` bits of the
// bit buffer, with sub-tables for longer codes. Every table is one heap
// block of 2^k + 1 entries: entry 0 is a header whose `link` chains to the
// structure's next block, entries 1..2^k are the table. A table is always
// addressed by its first real entry, so the header sits just before it, and
// freeing walks the chain without looking at the links.
//
// Results of build_decode_table (and of build_flat_table):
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
// failure off); a flat structure counts as one block. Lets tests reach the
// out-of-memory path and its cleanup.
void fail_table_allocation_at(uint32_t n);

// ---- Flat tables -----------------------------------------------------------
// One array per structure: the root table of `lookup_bits` index bits, then
// the sub-tables of the codes longer than that, each reached from a link
// entry of the root and indexed by the code's next bits. Two levels at most.
// Every entry is 32 bits:
//
//   bits 0..4    used: bits of the bit buffer the entry takes at its level,
//                a length's or distance's extra bits included
//   bits 8..11   code: the Huffman code's own bits at this level; in a link,
//                the index bits of the sub-table
//   bit 12       FLAT_LINK     value is the sub-table's first entry (an
//                              index into the same array)
//   bit 13       FLAT_END      end of block (value 256)
//   bit 14       FLAT_INVALID  no symbol has this code, or its symbol is
//                              not a valid one (286, 287)
//   bit 15       FLAT_LITERAL  a simple symbol below 256: a literal byte,
//                              or a code-length symbol (value)
//   bits 16..31  value: the symbol, a length's or distance's base, or the
//                sub-table's start
// An entry with none of the flags is a base followed by used - code extra
// bits. Bits 5..7 are 0.
//
// An invalid entry's `code` is the length of the codes that reach it, so
// that when the input ends first, the input ended rather than the data
// being bad. A root pattern that only unused (filler) codes begin has no
// sub-table: its invalid root entry's code is the fillers' full length,
// which exceeds the root's index bits.
typedef uint32_t flat_entry;
constexpr flat_entry FLAT_LINK = 0x1000;
constexpr flat_entry FLAT_END = 0x2000;
constexpr flat_entry FLAT_INVALID = 0x4000;
constexpr flat_entry FLAT_LITERAL = 0x8000;
constexpr flat_entry FLAT_EXCEPTIONAL = FLAT_LINK | FLAT_END | FLAT_INVALID;

// Bit 5 being 0, `used` is also the entry's low 6 bits: what a 64-bit
// shift takes of its count on x86, so the decoder's shift by it needs no
// masking of its own.
inline uword_t flat_used(flat_entry entry) { return static_cast<uword_t>(entry & 0x3F); }
inline uword_t flat_code(flat_entry entry) { return static_cast<uword_t>((entry >> 8) & 0x0F); }
inline uword_t flat_value(flat_entry entry) { return static_cast<uword_t>(entry >> 16); }

// The longest code a flat table takes (deflate's lengths reach 15).
constexpr uword_t FLAT_MAX_CODE_LENGTH = 15;

// Entries a flat structure of `symbols` symbols may need with a root of
// `root_bits`: the root, and one sub-table of at most 15 - root_bits index
// bits for each symbol whose code is longer than the root.
constexpr uint32_t flat_table_entries(uint32_t root_bits, uint32_t symbols)
{
    return (static_cast<uint32_t>(1) << root_bits) + symbols * (static_cast<uint32_t>(1) << (15 - root_bits));
}

// Builds a flat structure into `table`, which holds at least
// flat_table_entries(*lookup_bits, count) entries (at most 65536). The
// root's index bits are *lookup_bits, whatever the code's lengths, so the
// caller may index it with a constant mask. Symbols below `simple_count` stand for themselves; the others
// take base_values[symbol - simple_count] and that many extra bits
// (OP_INVALID: an invalid symbol). Results as build_decode_table's; 3 only
// when the allocation seam below refuses it.
int build_flat_table(const uword_t* lengths, uword_t count, uword_t simple_count,
                     const uint16_t* base_values, const uint16_t* extra_bits,
                     flat_entry* table, uword_t* lookup_bits);


#endif
