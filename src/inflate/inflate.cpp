// Deflate block decoder.
//
// ---- Input bitstream ----------------------------------------------------
// `bit_buffer` holds the bits read but not yet used, the next stream bit in
// bit 0; `bit_count` says how many are valid, the bits above them are 0.
// The exact reader takes bytes one at a time from the archive reader, only
// when an operation needs more bits than the buffer holds, so a refill for
// at most 16 bits leaves at most 23. A lookup may thus take bytes beyond
// the deflate data; when the stream ends, the whole bytes left in the
// buffer are given back to the reader, which is where the gzip trailer
// starts.
//
// The end of the input inside the data is a result (INFLATE_INPUT_ENDED)
// like any other, so that the bytes decoded up to it are still handed on.
//
// ---- Two ways through a block's literals and copies -----------------------
// Targets with INFLATE_FAST_LOOP (platform_types.h) decode with flat tables
// (decode_table.h) in storage of their own, and mostly in the fast loop:
// while at least FAST_INPUT_MARGIN bytes are buffered and the window has
// not reached its end, the 64-bit buffer is topped up from the reader's
// buffer eight bytes at a time, and symbols are decoded without asking
// whether their bits, or room for their bytes, are there. Near the end of
// the input the exact path decodes one symbol at a time with the exact
// reader, as above; both read the same bits the same way, so where the
// stream ends, is bad, or stops, they agree to the bit. The DOS build has
// only the exact path, over linked heap tables, which is what pays there.
//
// The loops keep working copies of the buffer, its count and the window
// position in locals, so the compiler can hold them in registers; they are
// stored back before another operation that uses them is called.
#include "inflate/inflate.h"

#include "common/archive_input.h"
#include "inflate/decode_table.h"
#include "inflate/window.h"
#include "platform.h"

namespace {

bit_buffer_t bit_buffer = 0;
uword_t bit_count = 0;

// ---- Constant tables (RFC 1951, 3.2.5 and 3.2.7) --------------------------

// Literal/length symbols 257..287. 286 and 287 are not valid; their extra
// bit count 99 makes the table builder mark them invalid.
constexpr uint16_t length_base[31] = {
    3, 4, 5, 6, 7, 8, 9, 10,          // 257..264
    11, 13, 15, 17,                   // 265..268
    19, 23, 27, 31,                   // 269..272
    35, 43, 51, 59,                   // 273..276
    67, 83, 99, 115,                  // 277..280
    131, 163, 195, 227,               // 281..284
    258,                              // 285
    0, 0,                             // 286, 287
};
constexpr uint16_t length_extra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0,           // 257..264
    1, 1, 1, 1,                       // 265..268
    2, 2, 2, 2,                       // 269..272
    3, 3, 3, 3,                       // 273..276
    4, 4, 4, 4,                       // 277..280
    5, 5, 5, 5,                       // 281..284
    0,                                // 285
    OP_INVALID, OP_INVALID,           // 286, 287
};

// Distance symbols 0..29; 30 and 31 have no entries, so they read invalid.
constexpr uint16_t distance_base[30] = {
    1, 2, 3, 4,                       // 0..3
    5, 7, 9, 13,                      // 4..7
    17, 25, 33, 49,                   // 8..11
    65, 97, 129, 193,                 // 12..15
    257, 385, 513, 769,               // 16..19
    1025, 1537, 2049, 3073,           // 20..23
    4097, 6145, 8193, 12289,          // 24..27
    16385, 24577,                     // 28, 29
};
constexpr uint16_t distance_extra[30] = {
    0, 0, 0, 0,                       // 0..3
    1, 1, 2, 2,                       // 4..7
    3, 3, 4, 4,                       // 8..11
    5, 5, 6, 6,                       // 12..15
    7, 7, 8, 8,                       // 16..19
    9, 9, 10, 10,                     // 20..23
    11, 11, 12, 12,                   // 24..27
    13, 13,                           // 28, 29
};

// The order in which a dynamic block sends its code-length code lengths.
constexpr uword_t code_length_order[19] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15,
};

constexpr uint16_t bit_mask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF,
};

constexpr uword_t FIXED_LITERAL_BITS = 7;
constexpr uword_t FIXED_DISTANCE_BITS = 5;
constexpr uword_t CODE_LENGTH_BITS = 7;
constexpr uword_t LITERAL_CODES = 288;
constexpr uword_t DISTANCE_CODES = 30;
constexpr uword_t CODE_LENGTH_CODES = 19;
constexpr uword_t MAX_LITERAL_LENGTHS = 286;
constexpr uword_t MAX_DISTANCE_LENGTHS = 30;
constexpr uword_t END_OF_BLOCK = 256;
constexpr uword_t LITERAL_SIMPLE_COUNT = END_OF_BLOCK + 1;

static_assert(WINDOW_SIZE == 32768, "distances of deflate reach 32768 bytes back");
static_assert((WINDOW_SIZE & (WINDOW_SIZE - 1)) == 0, "positions in the ring wrap with a mask");

// Storage of the flat tables, reused from block to block: each as large
// as a structure with a root of its target's width may be. The code-length
// code has no sub-tables (its codes are at most 7 bits long, its root 7).
// Targets without the fast loop keep one entry each, which nothing uses.
constexpr uint32_t LITERAL_STORAGE = INFLATE_FAST_LOOP ? flat_table_entries(LITERAL_ROOT_BITS, LITERAL_CODES) : 1;
constexpr uint32_t DISTANCE_STORAGE = INFLATE_FAST_LOOP ? flat_table_entries(DISTANCE_ROOT_BITS, DISTANCE_CODES) : 1;
constexpr uint32_t CODE_LENGTH_STORAGE = INFLATE_FAST_LOOP ? static_cast<uint32_t>(1) << CODE_LENGTH_BITS : 1;
static_assert(LITERAL_STORAGE <= 65536 && DISTANCE_STORAGE <= 65536, "sub-table starts fit an entry's value");
flat_entry literal_storage[LITERAL_STORAGE];
flat_entry distance_storage[DISTANCE_STORAGE];
flat_entry code_length_storage[CODE_LENGTH_STORAGE];

// The fixed codes' tables, built for the first fixed block. Their codes
// are at most 9 bits long, so they are roots alone.
constexpr uint32_t FIXED_LITERAL_STORAGE = INFLATE_FAST_LOOP ? static_cast<uint32_t>(1) << LITERAL_ROOT_BITS : 1;
constexpr uint32_t FIXED_DISTANCE_STORAGE = INFLATE_FAST_LOOP ? static_cast<uint32_t>(1) << DISTANCE_ROOT_BITS : 1;
static_assert(!INFLATE_FAST_LOOP || (LITERAL_ROOT_BITS >= 9 && DISTANCE_ROOT_BITS >= 5),
              "the fixed codes fit their roots");
flat_entry fixed_literal_storage[FIXED_LITERAL_STORAGE];
flat_entry fixed_distance_storage[FIXED_DISTANCE_STORAGE];
bool fixed_tables_built = false;

// ---- Bit-buffer helpers, on working copies -------------------------------

// need_bits: takes bytes until at least n bits are held (n <= 16). False
// when the archive ends first; the buffer then holds what there was, with
// zeros above it, so a lookup can still tell whether a code was complete.
inline bool need_bits(bit_buffer_t& buffer, uword_t& count, uword_t n)
{
    while (count < n) {
        const int byte = archive_byte();
        if (byte == ARCHIVE_END) {
            return false;
        }
        buffer |= static_cast<bit_buffer_t>(byte) << count;
        count = static_cast<uword_t>(count + 8);
    }
    return true;
}

// keep_reading_state: stores a block's working copies of the bit buffer
// and its count back, then gives `result`. Every way out of a block that
// has used bits takes it, so the stream stands exactly after the bits used
// whatever the reader read ahead: after bad data, the gzip trailer is
// looked for from the byte after it.
inline int keep_reading_state(bit_buffer_t buffer, uword_t count, int result)
{
    bit_buffer = buffer;
    bit_count = count;
    return result;
}

// peek_bits: the next n bits, without using them.
inline uword_t peek_bits(bit_buffer_t buffer, uword_t n) { return static_cast<uword_t>(buffer & bit_mask[n]); }

// drop_bits: uses n bits.
inline void drop_bits(bit_buffer_t& buffer, uword_t& count, uword_t n)
{
    buffer >>= n;
    count = static_cast<uword_t>(count - n);
}

// read_bits: a field of n bits, first bit lowest, into `value`. False when
// the archive ends inside it.
inline bool read_bits(bit_buffer_t& buffer, uword_t& count, uword_t n, uword_t& value)
{
    if (!need_bits(buffer, count, n)) {
        return false;
    }
    value = peek_bits(buffer, n);
    drop_bits(buffer, count, n);
    return true;
}

// decode_symbol: looks a Huffman code up through the root table and any
// sub-tables and returns the final entry (possibly OP_INVALID), its bits
// already used; null when the archive ends before the code does. A lookup
// asks for the table's full width, but near the end of the input fewer
// bits may be there: an entry that needs no more than those is still the
// right one, since every pattern of the bits above it leads to it.
// `lookup_mask` is bit_mask[lookup_bits], fetched once per block.
inline const decode_entry* decode_symbol(bit_buffer_t& buffer, uword_t& count, const decode_entry* table,
                                         uword_t lookup_bits, uword_t lookup_mask)
{
    need_bits(buffer, count, lookup_bits);
    const decode_entry* entry = table + (buffer & lookup_mask);
    while (entry->op > OP_LITERAL && entry->op != OP_INVALID) {
        if (entry->bits > count) {
            return nullptr;
        }
        drop_bits(buffer, count, entry->bits);
        const uword_t index_bits = static_cast<uword_t>(entry->op - OP_LITERAL);
        need_bits(buffer, count, index_bits);
        entry = entry_link(*entry) + peek_bits(buffer, index_bits);
    }
    if (entry->bits > count) {
        return nullptr;
    }
    drop_bits(buffer, count, entry->bits);
    return entry;
}

// Stores a byte in the window, handing the window on when it is full.
// False when the sink asked to stop.
inline bool put_byte(uword_t& position, uint8_t byte)
{
    window_base()[position] = byte;
    position = static_cast<uword_t>(position + 1);
    if (position == WINDOW_END) {
        position = WINDOW_START;
        return flush_window(WINDOW_END) == 0;
    }
    return true;
}

// copy_match_exact: the bytes of a (length, distance) copy at `position`,
// which it advances, handing the window on each time it fills. False when
// the sink asked to stop; the rest of the copy is then not made.
//
// A distance reaching back further than the bytes produced reads whatever
// the window holds there (zeros where it was never written); the CRC check
// reports such damage. Copies run in spans that end at the window's end on
// both sides, so the byte loop needs no wrap or full-window test. In a
// moving window the source is always behind the position (which never
// falls below WINDOW_START, the longest distance), and it moves with the
// history when the window is handed on; in the ring it wraps.
inline bool copy_match_exact(uword_t& position, uint32_t distance, uword_t length)
{
    // Word copies pay where registers are 32 bits or wider; the 16-bit DOS
    // build keeps the shorter byte loop.
    constexpr bool WORD_COPIES = sizeof(uword_t) >= 4;
    static_assert(!WINDOW_MOVES || WINDOW_START >= WINDOW_SIZE, "a copy never reaches before the buffer");
    uword_t from = static_cast<uword_t>(position - distance);
    do {
        if (!WINDOW_MOVES) {
            from = static_cast<uword_t>(from & (WINDOW_SIZE - 1));
        }
        uword_t run = static_cast<uword_t>(WINDOW_END - (from > position ? from : position));
        if (run > length) {
            run = length;
        }
        length = static_cast<uword_t>(length - run);
        uint8_t* const base = window_base();
        uint8_t* out = base + position;
        const uint8_t* in = base + from;
        position = static_cast<uword_t>(position + run);
        from = static_cast<uword_t>(from + run);
        // The rule is a byte-by-byte copy from the front: a source that
        // overlaps the bytes being written repeats them. Two shortcuts
        // give the same bytes. At distance 1 that is one byte repeated.
        // When source and destination are 8 or more bytes apart, an
        // 8-byte word read from the source never takes a byte this copy
        // has yet to write (behind the destination, every byte it
        // covers is already written; ahead of it, every byte is still
        // history), so the run moves a word at a time; the last bytes
        // go one at a time, so nothing past the run's end is written.
        const uword_t gap = static_cast<uword_t>(in < out ? out - in : in - out);
        if (in + 1 == out) {
            memset(out, *in, run);
            run = 0;
        } else if (WORD_COPIES && gap >= 8) {
            while (run >= 8) {
                memcpy(out, in, 8);
                out += 8;
                in += 8;
                run = static_cast<uword_t>(run - 8);
            }
        }
        while (run != 0) {
            *out++ = *in++;
            run = static_cast<uword_t>(run - 1);
        }
        if (position == WINDOW_END) {
            position = WINDOW_START;
            if (WINDOW_MOVES) {
                from = static_cast<uword_t>(from - WINDOW_OUTPUT_SIZE);
            }
            if (flush_window(WINDOW_END) != 0) {
                return false;
            }
        }
    } while (length != 0);
    return true;
}

// ---- The flat tables' exact path -------------------------------------------

// low_bits_mask: n (at most 63) one bits.
constexpr bit_buffer_t low_bits_mask(uword_t n) { return (static_cast<bit_buffer_t>(1) << n) - 1; }

// lookup_exact: decode_symbol for a flat table: the entry a code leads to,
// through the root and at most one sub-table, its code bits used and its
// extra bits not; false when the archive ends before the code does (as
// with decode_symbol, an entry whose code the bits present complete is
// the right one).
inline bool lookup_exact(bit_buffer_t& buffer, uword_t& count, const flat_entry* table, uword_t lookup_bits,
                         flat_entry& found)
{
    need_bits(buffer, count, lookup_bits);
    flat_entry entry = table[peek_bits(buffer, lookup_bits)];
    if ((entry & FLAT_LINK) != 0) {
        if (lookup_bits > count) {
            return false;
        }
        drop_bits(buffer, count, lookup_bits);
        const uword_t index_bits = flat_code(entry);
        need_bits(buffer, count, index_bits);
        entry = table[flat_value(entry) + peek_bits(buffer, index_bits)];
    }
    if (flat_code(entry) > count) {
        return false;
    }
    drop_bits(buffer, count, flat_code(entry));
    found = entry;
    return true;
}

// ---- The fast loop ---------------------------------------------------------

// Bytes the fast loop wants buffered before a pass: a pass tops the bit
// buffer up twice at most, and each top-up reads eight bytes (and takes at
// most seven).
constexpr uint32_t FAST_INPUT_MARGIN = 16;

// Words are read and written as bytes in memory order; the shifts below
// take the first byte as the lowest.
static_assert(!INFLATE_FAST_LOOP || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the fast loop's words are little-endian");
static_assert(!INFLATE_FAST_LOOP || sizeof(bit_buffer_t) == 8, "the fast loop tops up a 64-bit buffer");
static_assert(!INFLATE_FAST_LOOP || WINDOW_MOVES, "the fast loop's copies never wrap");

inline uint64_t load_word(const uint8_t* p)
{
    uint64_t word;
    memcpy(&word, p, 8);
    return word;
}

inline void store_word(uint8_t* p, uint64_t word) { memcpy(p, &word, 8); }

// The fast loop's bit count is exact in its low byte only: each symbol
// takes its whole entry off it, whose low byte is the bits it uses (bits
// 5..7 are 0), so the low byte drops by exactly that and never borrows
// from above; what the rest of the entry takes off the upper bytes is
// never looked at. That spares masking the entry first.
inline uword_t counted_bits(uword_t count) { return static_cast<uword_t>(count & 0xFF); }

// use_entry: takes the bits an entry uses off the buffer.
[[gnu::always_inline]] inline void use_entry(bit_buffer_t& buffer, uword_t& count, flat_entry entry)
{
    buffer >>= (entry & 63);
    count = static_cast<uword_t>(count - entry);
}

// top_up: fills the whole bit buffer from `in` (eight bytes there): the
// count says 56..63 bits, the whole bytes that fit, and `in` moves on by
// those; the bits above the count are the start of the next byte, which
// the next top-up puts there again. So after a top-up every one of the 64
// bits is the stream's, and a lookup may read past the count: after using
// n bits, 64 - n are there, one at least more than the count says.
[[gnu::always_inline]] inline void top_up(bit_buffer_t& buffer, uword_t& count, const uint8_t*& in)
{
    buffer |= static_cast<bit_buffer_t>(load_word(in)) << (count & 63);
    in += 7 - ((count >> 3) & 7);
    count |= 56;
}

// low_bits: the low `n` bits of `x` (n, in the low byte, at most 31).
// With BMI2 that is bzhi, one instruction, which GCC does not make of the
// mask below. It is written in inline assembly: the builtin cannot be
// inlined into the templates below, which carry no target of their own.
[[gnu::always_inline]] inline uint32_t bzhi(uint32_t x, uint32_t n)
{
    uint32_t low;
    asm("bzhi %2, %1, %0" : "=r"(low) : "rm"(x), "r"(n));
    return low;
}

template <bool BMI2>
[[gnu::always_inline]] inline uint32_t low_bits(uint32_t x, uint32_t n)
{
    if constexpr (BMI2) {
        return bzhi(x, n);
    } else {
        return x & ((static_cast<uint32_t>(1) << (n & 31)) - 1);
    }
}

// extra_value: the extra bits of a length or distance entry, from the bit
// buffer as it was before the entry was used: its `used` low bits (the
// entry's low byte) above its `code` bits, 28 bits at most.
template <bool BMI2>
[[gnu::always_inline]] inline uword_t extra_value(bit_buffer_t before, flat_entry entry)
{
    return static_cast<uword_t>(low_bits<BMI2>(static_cast<uint32_t>(before), entry) >> flat_code(entry));
}

// sub_entry: the entry a link leads to, indexed by the link's code bits of
// the buffer (the link's own bits already used).
template <bool BMI2>
[[gnu::always_inline]] inline flat_entry sub_entry(const flat_entry* table, flat_entry link, bit_buffer_t buffer)
{
    return table[flat_value(link) + low_bits<BMI2>(static_cast<uint32_t>(buffer), flat_code(link))];
}

// Bits the fast loop may use between two top-ups (a top-up leaves at
// least 56 counted, and all 64 there). Its longest paths: two root
// literals, then a root length with its extra bits or a sub-table's
// symbol after its link, then the look-up of a distance's root entry or of
// the next symbol's; and after the top-up that comes before every
// distance, a distance through a sub-table with its extra bits, then the
// next symbol's look-up.
constexpr uint32_t TOP_UP_COUNTED = 56;
constexpr uint32_t LONGEST_LENGTH_BITS = 15 + 5;
constexpr uint32_t LONGEST_DISTANCE_BITS = 15 + 13;
constexpr uint32_t ROOT_LENGTH_BITS = LITERAL_ROOT_BITS + 5;
constexpr uint32_t LONGEST_SYMBOL_BITS =
    ROOT_LENGTH_BITS > LONGEST_LENGTH_BITS ? ROOT_LENGTH_BITS : LONGEST_LENGTH_BITS;
constexpr uint32_t WIDEST_ROOT = LITERAL_ROOT_BITS > DISTANCE_ROOT_BITS ? LITERAL_ROOT_BITS : DISTANCE_ROOT_BITS;
static_assert(!INFLATE_FAST_LOOP || 2 * LITERAL_ROOT_BITS + LONGEST_SYMBOL_BITS <= TOP_UP_COUNTED,
              "two literals and a length, or a literal from a sub-table, fit in one top-up");
static_assert(!INFLATE_FAST_LOOP || 2 * LITERAL_ROOT_BITS + LONGEST_SYMBOL_BITS + WIDEST_ROOT <= 64,
              "and the look-up after them reads bits that are there");
static_assert(!INFLATE_FAST_LOOP || LONGEST_DISTANCE_BITS + LITERAL_ROOT_BITS <= 64,
              "a distance and the look-up after it fit in one top-up");

// A match copy writes whole words from its start: COPY_FIRST_WORDS of them
// whatever its length (most copies are short, and a fixed run of stores
// needs no test), then COPY_STEP_WORDS at a time until it has covered its
// length. What lands past its end is where nothing was decoded yet.
constexpr uint32_t COPY_FIRST_WORDS = 5;
constexpr uint32_t COPY_STEP_WORDS = 5;
constexpr uint32_t LONGEST_COPY = 258;

constexpr uint32_t most_copy_writes()
{
    uint32_t written = 8 * COPY_FIRST_WORDS;
    while (written < LONGEST_COPY) {
        written += 8 * COPY_STEP_WORDS;
    }
    return written;
}

// A pass begun before the window's end writes at most two literals and a
// copy past it (three literals are less).
constexpr uint32_t FAST_PASS_OVERRUN = 2 + most_copy_writes();
static_assert(!INFLATE_FAST_LOOP || WINDOW_SLACK >= FAST_PASS_OVERRUN,
              "the window's slack takes what a pass begun before its end writes past it");

// opaque: `p` as the compiler cannot follow it. In a copy's loop of steps
// that keeps GCC from turning the loop into vector code, whose set-up
// (counting the steps, testing for overlap) costs more than most copies
// and takes registers the fast loop needs.
template <typename T>
[[gnu::always_inline]] inline T* opaque(T* p)
{
    asm("" : "+r"(p));
    return p;
}

// copy_words: COPY_FIRST_WORDS words from `in` to `out`, then steps of
// COPY_STEP_WORDS until `end`. `in` is 8 or more bytes behind `out`, so
// every byte a word reads was written before it, by the copy or earlier.
[[gnu::always_inline]] inline void copy_words(uint8_t* out, const uint8_t* in, const uint8_t* end)
{
    for (uint32_t i = 0; i < COPY_FIRST_WORDS; i++) {
        store_word(out + 8 * i, load_word(in + 8 * i));
    }
    out += 8 * COPY_FIRST_WORDS;
    in += 8 * COPY_FIRST_WORDS;
    while (out < end) {
        for (uint32_t i = 0; i < COPY_STEP_WORDS; i++) {
            store_word(out + 8 * i, load_word(in + 8 * i));
        }
        out = opaque(out + 8 * COPY_STEP_WORDS);
        in += 8 * COPY_STEP_WORDS;
    }
}

// fill_words: the same with one byte repeated (distance 1): the byte
// times 0x0101..01 is the word of it.
[[gnu::always_inline]] inline void fill_words(uint8_t* out, uint8_t byte, const uint8_t* end)
{
    const uint64_t word = byte * static_cast<uint64_t>(0x0101010101010101);
    for (uint32_t i = 0; i < COPY_FIRST_WORDS; i++) {
        store_word(out + 8 * i, word);
    }
    out += 8 * COPY_FIRST_WORDS;
    while (out < end) {
        for (uint32_t i = 0; i < COPY_STEP_WORDS; i++) {
            store_word(out + 8 * i, word);
        }
        out = opaque(out + 8 * COPY_STEP_WORDS);
    }
}

// copy_overlapping: a copy at distance 2..7. A word read `distance` bytes
// back holds that many right bytes at its front (the rest is what the
// word before left, not yet right), so each word moves on by the
// distance; two a round. Writes at most 7 + 2 * distance bytes past `end`.
[[gnu::always_inline]] inline void copy_overlapping(uint8_t* out, uword_t distance, const uint8_t* end)
{
    do {
        store_word(out, load_word(out - distance));
        out += distance;
        store_word(out, load_word(out - distance));
        out += distance;
    } while (out < end);
}

// copy_match_fast: a copy to `out`, its bytes written contiguously from
// there, on into the slack if need be. The window moves, so the source is
// always behind `out` in the same buffer.
[[gnu::always_inline]] inline void copy_match_fast(uint8_t* out, uword_t distance, uword_t length)
{
    const uint8_t* const end = out + length;
    if (__builtin_expect(distance >= 8, 1)) {
        copy_words(out, out - distance, end);
    } else if (distance == 1) {
        fill_words(out, out[-1], end);
    } else {
        copy_overlapping(out, distance, end);
    }
}

constexpr int FAST_PAUSED = 0;         // input or window room ran short
constexpr int FAST_END_OF_BLOCK = 1;
constexpr int FAST_BAD_DATA = 2;

// fast_loop: literals and copies while `in` has not passed `in_last` (so
// FAST_INPUT_MARGIN bytes are there) and `out` is below `out_end`, the
// window's end. Each pass begins with a full buffer and the root entry of
// its next code already looked up, and looks the next entry up as soon as
// its bits are known, before the top-up (which leaves them where they
// are) and before the copy's stores, so that neither waits for the other.
// A pass takes up to three literals, or up to two and a copy, whose
// distance comes after a second top-up (always: testing whether it is
// needed cost 0.5% to 2.7%). The bits of an end of block or an invalid
// code are used before returning, as the exact path uses them, so both
// leave the stream at the same bit. Needs a distance table (a block
// without distance codes takes the exact path).
template <bool BMI2>
[[gnu::always_inline]] inline int fast_loop(bit_buffer_t& buffer, uword_t& count, uint8_t*& out,
                                            uint8_t* const out_end, const uint8_t*& in, const uint8_t* in_last,
                                            const flat_entry* literal_table, const flat_entry* distance_table)
{
    constexpr bit_buffer_t literal_mask = low_bits_mask(LITERAL_ROOT_BITS);
    constexpr bit_buffer_t distance_mask = low_bits_mask(DISTANCE_ROOT_BITS);
    if (in > in_last || out >= out_end) {
        return FAST_PAUSED;
    }
    top_up(buffer, count, in);
    flat_entry entry = literal_table[buffer & literal_mask];
    do {
        bit_buffer_t before = buffer;
        use_entry(buffer, count, entry);
        if ((entry & FLAT_LITERAL) != 0) {
            uint8_t byte = static_cast<uint8_t>(entry >> 16);
            entry = literal_table[buffer & literal_mask];
            before = buffer;
            use_entry(buffer, count, entry);
            *out++ = byte;
            if ((entry & FLAT_LITERAL) != 0) {
                byte = static_cast<uint8_t>(entry >> 16);
                entry = literal_table[buffer & literal_mask];
                before = buffer;
                use_entry(buffer, count, entry);
                *out++ = byte;
                if ((entry & FLAT_LITERAL) != 0) {
                    byte = static_cast<uint8_t>(entry >> 16);
                    entry = literal_table[buffer & literal_mask];
                    top_up(buffer, count, in);
                    *out++ = byte;
                    continue;
                }
            }
        }
        // A length, or a link, an end of block or an invalid code; its
        // bits are used.
        if (__builtin_expect((entry & FLAT_EXCEPTIONAL) != 0, 0)) {
            if ((entry & FLAT_LINK) != 0) {
                entry = sub_entry<BMI2>(literal_table, entry, buffer);
                before = buffer;
                use_entry(buffer, count, entry);
                if ((entry & FLAT_LITERAL) != 0) {
                    const uint8_t byte = static_cast<uint8_t>(entry >> 16);
                    entry = literal_table[buffer & literal_mask];
                    top_up(buffer, count, in);
                    *out++ = byte;
                    continue;
                }
            }
            if ((entry & (FLAT_END | FLAT_INVALID)) != 0) {
                return (entry & FLAT_END) != 0 ? FAST_END_OF_BLOCK : FAST_BAD_DATA;
            }
        }
        const uword_t length = static_cast<uword_t>(flat_value(entry) + extra_value<BMI2>(before, entry));
        entry = distance_table[buffer & distance_mask];
        top_up(buffer, count, in);
        if (__builtin_expect((entry & FLAT_EXCEPTIONAL) != 0, 0)) {
            if ((entry & FLAT_LINK) != 0) {
                use_entry(buffer, count, entry);
                entry = sub_entry<BMI2>(distance_table, entry, buffer);
            }
            if ((entry & FLAT_INVALID) != 0) {
                use_entry(buffer, count, entry);
                return FAST_BAD_DATA;
            }
        }
        before = buffer;
        use_entry(buffer, count, entry);
        const uword_t distance = static_cast<uword_t>(flat_value(entry) + extra_value<BMI2>(before, entry));
        entry = literal_table[buffer & literal_mask];
        top_up(buffer, count, in);
        copy_match_fast(out, distance, length);
        out += length;
    } while (__builtin_expect(in <= in_last && out < out_end, 1));
    return FAST_PAUSED;
}

// What the fast loop works on and leaves: the bit buffer and its count,
// the window position and the input position.
struct fast_state {
    bit_buffer_t buffer;
    uword_t count;
    uint8_t* out;
    const uint8_t* in;
};

template <bool BMI2>
[[gnu::always_inline]] inline int run_fast_loop(fast_state* state, uint8_t* out_end, const uint8_t* in_last,
                                                const flat_entry* literal_table, const flat_entry* distance_table)
{
    bit_buffer_t buffer = state->buffer;
    uword_t count = state->count;
    uint8_t* out = state->out;
    const uint8_t* in = state->in;
    const int result = fast_loop<BMI2>(buffer, count, out, out_end, in, in_last, literal_table, distance_table);
    state->buffer = buffer;
    state->count = counted_bits(count);
    state->out = out;
    state->in = in;
    return result;
}

// The fast loop built twice, each out of line so that its working values
// and both tables' addresses stay in registers: for any processor, and for
// those with BMI2, whose shifts by a register's count (shrx, shlx) and
// low-bits extraction (bzhi) shorten its chains.
[[gnu::noinline]] int fast_loop_plain(fast_state* state, uint8_t* out_end, const uint8_t* in_last,
                                      const flat_entry* literal_table, const flat_entry* distance_table)
{
    return run_fast_loop<false>(state, out_end, in_last, literal_table, distance_table);
}

[[gnu::noinline, gnu::target("bmi2")]] int fast_loop_bmi2(fast_state* state, uint8_t* out_end,
                                                          const uint8_t* in_last, const flat_entry* literal_table,
                                                          const flat_entry* distance_table)
{
    return run_fast_loop<true>(state, out_end, in_last, literal_table, distance_table);
}

// A distance code without any codes: a block of literals only.
bool all_zero(const uword_t* lengths, uword_t count)
{
    for (uword_t i = 0; i < count; i++) {
        if (lengths[i] != 0) {
            return false;
        }
    }
    return true;
}

// A distance code of one code of one bit, the other lengths 0: incomplete,
// but its one code is as legal as a single length of 1.
bool single_one_bit_code(const uword_t* lengths, uword_t count)
{
    uword_t used = 0;
    for (uword_t i = 0; i < count; i++) {
        if (lengths[i] > 1) {
            return false;
        }
        used = static_cast<uword_t>(used + lengths[i]);
    }
    return used == 1;
}


// decode_with_flat_tables: literals and copies up to the end-of-block code
// with flat tables: the fast loop while the input and the window allow it,
// the exact path for one symbol at a time otherwise. A null distance table
// is a code without distances. The fast loop may run past the window's
// end into its slack; the window is then handed on with those bytes.
int decode_with_flat_tables(const flat_entry* literal_table, const flat_entry* distance_table,
                            uword_t literal_bits, uword_t distance_bits)
{
    const bool bmi2 = cpu_has_bmi2();
    bit_buffer_t buffer = bit_buffer;
    uword_t count = bit_count;
    uword_t position = window_pos;
    int result = INFLATE_OK;

    for (;;) {
        if (distance_table != nullptr) {
            // The fast loop reads what the reader lent through its own
            // copy of the address, in a register.
            const uint8_t* lent = nullptr;
            const uint32_t buffered = archive_peek(&lent, FAST_INPUT_MARGIN);
            if (buffered >= FAST_INPUT_MARGIN) {
                uint8_t* const base = window_base();
                fast_state state = {buffer, count, base + position, lent};
                const uint8_t* const in_last = lent + (buffered - FAST_INPUT_MARGIN);
                const int fast =
                    bmi2 ? fast_loop_bmi2(&state, base + WINDOW_END, in_last, literal_table, distance_table)
                         : fast_loop_plain(&state, base + WINDOW_END, in_last, literal_table, distance_table);
                archive_consume(static_cast<uint32_t>(state.in - lent));
                count = state.count;
                buffer = state.buffer & low_bits_mask(count);
                position = static_cast<uword_t>(state.out - base);
                if (position >= WINDOW_END) {
                    // The window is handed on with what ran past its end.
                    const int flushed = flush_window(position);
                    position = WINDOW_START;
                    if (flushed != 0) {
                        result = INFLATE_OUTPUT_STOPPED;
                        break;
                    }
                }
                if (fast == FAST_END_OF_BLOCK) {
                    break;
                }
                if (fast == FAST_BAD_DATA) {
                    result = INFLATE_BAD_DATA;
                    break;
                }
                if (archive_peek(&lent, FAST_INPUT_MARGIN) >= FAST_INPUT_MARGIN) {
                    continue;   // the window was full, or the reader had to refill
                }
            }
        }

        // The exact path: one literal, copy or end of block.
        flat_entry entry = 0;
        if (!lookup_exact(buffer, count, literal_table, literal_bits, entry)) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        if ((entry & FLAT_LITERAL) != 0) {
            if (!put_byte(position, static_cast<uint8_t>(flat_value(entry)))) {
                result = INFLATE_OUTPUT_STOPPED;
                break;
            }
            continue;
        }
        if ((entry & FLAT_END) != 0) {
            break;
        }
        if ((entry & FLAT_INVALID) != 0 || distance_table == nullptr) {
            result = INFLATE_BAD_DATA;
            break;
        }
        uword_t extra = 0;
        if (!read_bits(buffer, count, static_cast<uword_t>(flat_used(entry) - flat_code(entry)), extra)) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        const uword_t length = static_cast<uword_t>(flat_value(entry) + extra);

        if (!lookup_exact(buffer, count, distance_table, distance_bits, entry)) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        if ((entry & FLAT_INVALID) != 0) {
            result = INFLATE_BAD_DATA;
            break;
        }
        if (!read_bits(buffer, count, static_cast<uword_t>(flat_used(entry) - flat_code(entry)), extra)) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        const uint32_t distance = static_cast<uint32_t>(flat_value(entry)) + extra;
        if (!copy_match_exact(position, distance, length)) {
            result = INFLATE_OUTPUT_STOPPED;
            break;
        }
    }

    bit_buffer = buffer;
    bit_count = count;
    window_pos = position;
    return result;
}

// ---- A dynamic block's code lengths, read fast --------------------------------

// A repeat of a length is stored whole whatever its count (6 of the last
// length, 10 or 138 zeros), so that the stores need no loop; the list has
// room past its end for what the longest one stores beyond its count
// (138 zeros for a repeat of 11).
constexpr uword_t LENGTHS_SLACK = INFLATE_FAST_LOOP ? 138 - 11 : 0;

// The bytes a dynamic block's code lengths may take at most (every one of
// them a code of 7 bits and 7 bits of repeat), and the eight the last
// top-up reads.
constexpr uint32_t LENGTHS_INPUT_MARGIN = ((MAX_LITERAL_LENGTHS + MAX_DISTANCE_LENGTHS) * 14 + 7) / 8 + 8;

// read_lengths_fast: the `total` code lengths of a dynamic block, through
// the code-length table, with the buffer topped up from `in` (which holds
// LENGTHS_INPUT_MARGIN bytes) once for each code: a code and its repeat
// bits take 14 at most. The bits are read and used as the exact loop in
// decode_dynamic_block reads them, so that a repeat past the last length
// leaves the stream where that leaves it. INFLATE_OK or INFLATE_BAD_DATA.
int read_lengths_fast(bit_buffer_t& buffer, uword_t& count, const uint8_t*& in, uword_t* lengths, uword_t total)
{
    constexpr bit_buffer_t code_mask = low_bits_mask(CODE_LENGTH_BITS);
    uword_t previous = 0;
    for (uword_t i = 0; i < total;) {
        top_up(buffer, count, in);
        const flat_entry entry = code_length_storage[buffer & code_mask];
        drop_bits(buffer, count, flat_code(entry));
        const uword_t symbol = flat_value(entry);
        if (symbol < 16) {
            lengths[i++] = symbol;
            previous = symbol;
            continue;
        }
        uword_t repeat;
        uword_t length = 0;
        if (symbol == 16) {
            repeat = static_cast<uword_t>(3 + (buffer & 3));
            drop_bits(buffer, count, 2);
            length = previous;
        } else if (symbol == 17) {
            repeat = static_cast<uword_t>(3 + (buffer & 7));
            drop_bits(buffer, count, 3);
        } else {
            repeat = static_cast<uword_t>(11 + (buffer & 0x7F));
            drop_bits(buffer, count, 7);
        }
        if (i + repeat > total) {
            return INFLATE_BAD_DATA;   // a repeat past the last length
        }
        uword_t* const run = lengths + i;
        if (symbol == 16) {
            for (uword_t k = 0; k < 6; k++) {
                run[k] = length;
            }
        } else if (symbol == 17) {
            memset(run, 0, 10 * sizeof *run);
        } else {
            memset(run, 0, 138 * sizeof *run);
        }
        i = static_cast<uword_t>(i + repeat);
        previous = length;
    }
    return INFLATE_OK;
}

// decode_dynamic_codes: the rest of a dynamic block once its lengths are
// read, with flat tables: builds them (the two incomplete distance codes
// that are legal included, as decode_dynamic_block does for linked ones)
// and decodes. `buffer` and `count` are the block's working copies.
int decode_dynamic_codes(const uword_t* lengths, uword_t literal_count, uword_t distance_count,
                         bit_buffer_t buffer, uword_t count)
{
    uword_t literal_bits = LITERAL_ROOT_BITS;
    int result = build_flat_table(lengths, literal_count, LITERAL_SIMPLE_COUNT, length_base, length_extra,
                                  literal_storage, &literal_bits);
    if (result != 0) {
        return keep_reading_state(buffer, count, result);
    }
    const uword_t* distance_lengths = lengths + literal_count;
    const flat_entry* distance_table = nullptr;
    uword_t distance_bits = DISTANCE_ROOT_BITS;
    if (!all_zero(distance_lengths, distance_count)) {
        result = build_flat_table(distance_lengths, distance_count, 0, distance_base, distance_extra,
                                  distance_storage, &distance_bits);
        if (result == 1 && single_one_bit_code(distance_lengths, distance_count)) {
            result = 0;
        }
        if (result != 0) {
            return keep_reading_state(buffer, count, result);
        }
        distance_table = distance_storage;
    }
    bit_buffer = buffer;
    bit_count = count;
    return decode_with_flat_tables(literal_storage, distance_table, literal_bits, distance_bits);
}

}  // namespace

// ---- Main decompression routine ------------------------------------------

// decompress_stream: decodes blocks up to the one marked final. The window
// starts empty for every stream (a member may not reach back into the one
// before it), and is handed on also after a failure: what was decoded
// before the fault is sound.
int decompress_stream()
{
    memset(window_base(), 0, WINDOW_MOVES ? WINDOW_START : WINDOW_BUFFER_SIZE);
    window_pos = WINDOW_START;
    bit_buffer = 0;
    bit_count = 0;
    uword_t is_final = 0;
    int result = INFLATE_OK;
    do {
        result = decode_one_block(&is_final);
    } while (result == INFLATE_OK && is_final == 0);

    if (result != INFLATE_OUTPUT_STOPPED && flush_window(window_pos) != 0) {
        result = INFLATE_OUTPUT_STOPPED;
    }
    window_pos = WINDOW_START;
    // The whole bytes still in the bit buffer were read ahead: they belong
    // to what follows the deflate data.
    archive_unread(bit_count / 8);
    bit_buffer = 0;
    bit_count = 0;
    return result;
}

// decode_one_block: BFINAL, then the 2-bit block type.
int decode_one_block(uword_t* is_final)
{
    uword_t type = 0;
    if (!read_bits(bit_buffer, bit_count, 1, *is_final) || !read_bits(bit_buffer, bit_count, 2, type)) {
        return INFLATE_INPUT_ENDED;
    }
    switch (type) {
    case 0:
        return copy_stored_block();
    case 1:
        return decode_fixed_block();
    case 2:
        return decode_dynamic_block();
    default:
        return INFLATE_BAD_LENGTHS;   // block type 3 is reserved
    }
}

// copy_stored_block: LEN and its complement NLEN at a byte boundary, then
// LEN bytes as they are.
int copy_stored_block()
{
    bit_buffer_t buffer = bit_buffer;
    uword_t count = bit_count;
    drop_bits(buffer, count, count % 8);
    uword_t length = 0;
    uword_t complement = 0;
    if (!read_bits(buffer, count, 16, length) || !read_bits(buffer, count, 16, complement)) {
        return keep_reading_state(buffer, count, INFLATE_INPUT_ENDED);
    }
    if (complement != (length ^ 0xFFFFu)) {
        return keep_reading_state(buffer, count, INFLATE_BAD_DATA);   // NLEN is not the complement of LEN
    }

    // Whole bytes still in the buffer come first (the exact reader leaves
    // none after LEN and NLEN; the fast loop's top-ups may leave up to
    // seven). From then on need_bits(8), peek_bits(8), drop_bits(8) is just the next
    // input byte, so the bytes go from the archive straight into the
    // window, one block read per run that ends at the window's end. Bytes
    // that arrive before the archive ends are output like any other.
    uword_t position = window_pos;
    uword_t left = length;
    int result = INFLATE_OK;
    for (; left != 0 && count != 0; left--) {
        const uint8_t byte = static_cast<uint8_t>(peek_bits(buffer, 8));
        drop_bits(buffer, count, 8);
        if (!put_byte(position, byte)) {
            result = INFLATE_OUTPUT_STOPPED;
            left = 0;
            break;
        }
    }
    while (left != 0) {
        uword_t run = static_cast<uword_t>(WINDOW_END - position);
        if (run > left) {
            run = left;
        }
        const uword_t got = static_cast<uword_t>(archive_read(window_base() + position, run));
        position = static_cast<uword_t>(position + got);
        left = static_cast<uword_t>(left - got);
        if (position == WINDOW_END) {
            position = WINDOW_START;
            if (flush_window(WINDOW_END) != 0) {
                result = INFLATE_OUTPUT_STOPPED;
                break;
            }
        }
        if (got != run) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
    }
    window_pos = position;
    bit_buffer = buffer;
    bit_count = count;
    return result;
}

// decode_fixed_block: the codes of RFC 1951 3.2.6: with flat tables built
// once, for the first fixed block; linked ones (DOS) anew each block.
int decode_fixed_block()
{
    uword_t lengths[LITERAL_CODES];
    uword_t symbol = 0;
    for (; symbol < 144; symbol++) lengths[symbol] = 8;
    for (; symbol < 256; symbol++) lengths[symbol] = 9;
    for (; symbol < 280; symbol++) lengths[symbol] = 7;
    for (; symbol < LITERAL_CODES; symbol++) lengths[symbol] = 8;

    if (INFLATE_FAST_LOOP) {
        // The tables are the same for every fixed block: built for the
        // first, kept for all.
        if (!fixed_tables_built) {
            uword_t literal_bits = LITERAL_ROOT_BITS;
            int result = build_flat_table(lengths, LITERAL_CODES, LITERAL_SIMPLE_COUNT, length_base, length_extra,
                                          fixed_literal_storage, &literal_bits);
            if (result != 0) {
                return result;
            }
            for (symbol = 0; symbol < DISTANCE_CODES; symbol++) lengths[symbol] = 5;
            uword_t distance_bits = DISTANCE_ROOT_BITS;
            result = build_flat_table(lengths, DISTANCE_CODES, 0, distance_base, distance_extra,
                                      fixed_distance_storage, &distance_bits);
            if (result > 1) {   // 1 is expected: two of the 32 patterns are unused
                return result;
            }
            fixed_tables_built = true;
        }
        return decode_with_flat_tables(fixed_literal_storage, fixed_distance_storage, LITERAL_ROOT_BITS,
                                       DISTANCE_ROOT_BITS);
    }

    decode_entry* literal_table = nullptr;
    uword_t literal_bits = FIXED_LITERAL_BITS;
    int result = build_decode_table(lengths, LITERAL_CODES, LITERAL_SIMPLE_COUNT, length_base, length_extra,
                                    &literal_table, &literal_bits);
    if (result != 0) {
        return result;
    }

    for (symbol = 0; symbol < DISTANCE_CODES; symbol++) lengths[symbol] = 5;
    decode_entry* distance_table = nullptr;
    uword_t distance_bits = FIXED_DISTANCE_BITS;
    result = build_decode_table(lengths, DISTANCE_CODES, 0, distance_base, distance_extra, &distance_table,
                                &distance_bits);
    if (result > 1) {   // 1 is expected: two of the 32 patterns are unused
        free_decode_table(literal_table);
        return result;
    }

    result = decode_literals_and_copies(literal_table, distance_table, literal_bits, distance_bits);
    free_decode_table(literal_table);
    free_decode_table(distance_table);
    return result;
}

// decode_dynamic_block: the code lengths are themselves Huffman coded, with
// a code-length code whose own lengths come first (RFC 1951 3.2.7).
int decode_dynamic_block()
{
    bit_buffer_t buffer = bit_buffer;
    uword_t count = bit_count;
    uword_t literal_count = 0;
    uword_t distance_count = 0;
    uword_t code_length_count = 0;
    if (!read_bits(buffer, count, 5, literal_count) || !read_bits(buffer, count, 5, distance_count) ||
        !read_bits(buffer, count, 4, code_length_count)) {
        return keep_reading_state(buffer, count, INFLATE_INPUT_ENDED);
    }
    literal_count = static_cast<uword_t>(literal_count + 257);
    distance_count = static_cast<uword_t>(distance_count + 1);
    code_length_count = static_cast<uword_t>(code_length_count + 4);
    if (literal_count > MAX_LITERAL_LENGTHS || distance_count > MAX_DISTANCE_LENGTHS) {
        return keep_reading_state(buffer, count, INFLATE_BAD_DATA);   // more lengths than deflate has codes
    }

    uword_t lengths[MAX_LITERAL_LENGTHS + MAX_DISTANCE_LENGTHS + LENGTHS_SLACK];
    uword_t j = 0;
    for (; j < code_length_count; j++) {
        if (!read_bits(buffer, count, 3, lengths[code_length_order[j]])) {
            return keep_reading_state(buffer, count, INFLATE_INPUT_ENDED);
        }
    }
    for (; j < CODE_LENGTH_CODES; j++) {
        lengths[code_length_order[j]] = 0;
    }

    decode_entry* table = nullptr;
    uword_t table_bits = CODE_LENGTH_BITS;
    int result = INFLATE_FAST_LOOP ? build_flat_table(lengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr,
                                                      nullptr, code_length_storage, &table_bits)
                                   : build_decode_table(lengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr,
                                                        nullptr, &table, &table_bits);
    if (result != 0) {
        if (result == 1) {
            free_decode_table(table);   // an incomplete code-length code is rejected
        }
        return keep_reading_state(buffer, count, result);
    }

    // The literal/length and distance lengths form one list, so a repeat
    // may run from one into the other. The code-length table has no
    // sub-tables: its lookup bits were lowered to its longest code.
    const uword_t total = static_cast<uword_t>(literal_count + distance_count);
    uword_t previous = 0;
    uword_t i = 0;
    if (INFLATE_FAST_LOOP) {
        const uint8_t* lent = nullptr;
        if (archive_peek(&lent, LENGTHS_INPUT_MARGIN) >= LENGTHS_INPUT_MARGIN) {
            const uint8_t* in = lent;
            result = read_lengths_fast(buffer, count, in, lengths, total);
            archive_consume(static_cast<uint32_t>(in - lent));
            buffer &= low_bits_mask(count);
            if (result != INFLATE_OK) {
                return keep_reading_state(buffer, count, result);
            }
            i = total;
        }
    }
    for (; i < total;) {
        need_bits(buffer, count, table_bits);
        uword_t code_bits;
        uword_t symbol;
        if (INFLATE_FAST_LOOP) {
            const flat_entry entry = code_length_storage[peek_bits(buffer, table_bits)];
            code_bits = flat_code(entry);
            symbol = flat_value(entry);
        } else {
            const decode_entry& entry = table[peek_bits(buffer, table_bits)];
            code_bits = entry.bits;
            symbol = entry.value;
        }
        if (code_bits > count) {
            free_decode_table(table);
            return keep_reading_state(buffer, count, INFLATE_INPUT_ENDED);
        }
        drop_bits(buffer, count, code_bits);
        if (symbol < 16) {
            lengths[i++] = symbol;
            previous = symbol;
            continue;
        }
        uword_t repeat = 0;
        uword_t length = 0;
        bool complete;
        if (symbol == 16) {
            complete = read_bits(buffer, count, 2, repeat);
            repeat = static_cast<uword_t>(repeat + 3);
            length = previous;
        } else if (symbol == 17) {
            complete = read_bits(buffer, count, 3, repeat);
            repeat = static_cast<uword_t>(repeat + 3);
        } else {
            complete = read_bits(buffer, count, 7, repeat);
            repeat = static_cast<uword_t>(repeat + 11);
        }
        if (!complete) {
            free_decode_table(table);
            return keep_reading_state(buffer, count, INFLATE_INPUT_ENDED);
        }
        if (i + repeat > total) {
            free_decode_table(table);
            return keep_reading_state(buffer, count, INFLATE_BAD_DATA);   // a repeat past the last length
        }
        while (repeat-- != 0) {
            lengths[i++] = length;
        }
        previous = length;
    }
    free_decode_table(table);

    if (INFLATE_FAST_LOOP) {
        return decode_dynamic_codes(lengths, literal_count, distance_count, buffer, count);
    }

    decode_entry* literal_table = nullptr;
    uword_t literal_bits = LITERAL_ROOT_BITS;
    result = build_decode_table(lengths, literal_count, LITERAL_SIMPLE_COUNT, length_base, length_extra,
                                &literal_table, &literal_bits);
    if (result != 0) {
        if (result == 1) {
            free_decode_table(literal_table);
        }
        return keep_reading_state(buffer, count, result);
    }

    // Two distance codes that RFC 1951 allows although they are not
    // complete: no codes at all (a block of literals only; a distance is
    // then bad data), and a single code of one bit.
    const uword_t* distance_lengths = lengths + literal_count;
    decode_entry* distance_table = nullptr;
    uword_t distance_bits = DISTANCE_ROOT_BITS;
    if (!all_zero(distance_lengths, distance_count)) {
        result = build_decode_table(distance_lengths, distance_count, 0, distance_base, distance_extra,
                                    &distance_table, &distance_bits);
        if (result == 1 && single_one_bit_code(distance_lengths, distance_count)) {
            result = 0;
        }
        if (result != 0) {
            if (result == 1) {
                free_decode_table(distance_table);
            }
            free_decode_table(literal_table);
            return keep_reading_state(buffer, count, result);
        }
    }

    bit_buffer = buffer;
    bit_count = count;
    result = decode_literals_and_copies(literal_table, distance_table, literal_bits, distance_bits);
    free_decode_table(literal_table);
    free_decode_table(distance_table);
    return result;
}

// decode_literals_and_copies: literals and (length, distance) copies up to
// the end-of-block code, with linked tables and the exact reader. A null
// distance table is a code without distances.
int decode_literals_and_copies(const decode_entry* literal_table, const decode_entry* distance_table,
                               uword_t literal_bits, uword_t distance_bits)
{
    bit_buffer_t buffer = bit_buffer;
    uword_t count = bit_count;
    uword_t position = window_pos;
    const uword_t literal_mask = bit_mask[literal_bits];
    const uword_t distance_mask = bit_mask[distance_bits];
    int result = INFLATE_OK;

    for (;;) {
        const decode_entry* entry = decode_symbol(buffer, count, literal_table, literal_bits, literal_mask);
        if (entry == nullptr) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        const uint8_t op = entry->op;
        if (op == OP_LITERAL) {
            if (!put_byte(position, static_cast<uint8_t>(entry->value))) {
                result = INFLATE_OUTPUT_STOPPED;
                break;
            }
            continue;
        }
        if (op == OP_END_OF_BLOCK) {
            break;
        }
        if (op == OP_INVALID || distance_table == nullptr) {
            result = INFLATE_BAD_DATA;
            break;
        }
        uword_t extra = 0;
        if (!read_bits(buffer, count, op, extra)) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        uword_t length = static_cast<uword_t>(entry->value + extra);

        entry = decode_symbol(buffer, count, distance_table, distance_bits, distance_mask);
        if (entry == nullptr) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        if (entry->op == OP_INVALID) {
            result = INFLATE_BAD_DATA;
            break;
        }
        if (!read_bits(buffer, count, entry->op, extra)) {
            result = INFLATE_INPUT_ENDED;
            break;
        }
        const uint32_t distance = static_cast<uint32_t>(entry->value) + extra;
        if (!copy_match_exact(position, distance, length)) {
            result = INFLATE_OUTPUT_STOPPED;
            break;
        }
    }

    bit_buffer = buffer;
    bit_count = count;
    window_pos = position;
    return result;
}

