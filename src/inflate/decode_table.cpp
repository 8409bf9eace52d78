// Building and freeing Huffman decoding tables.
//
// The builder walks the canonical codes in order (by length, then symbol)
// and fills a root table of `lookup_bits` index bits; a code longer than
// that continues in a sub-table reached through a link entry. Sub-tables are
// sized to the codes that share their prefix: a table grows by one index
// bit only while the codes of the next length cannot fill the patterns left
// over, and never beyond the lookup bits.
//
// Codes are held with their bits reversed (the first bit in bit 0), because
// deflate sends Huffman codes first bit first into a buffer read from its
// low end: the low bits of the bit buffer index the table directly.
#include "inflate/decode_table.h"

#include "common/messages.h"
#include "platform.h"

namespace {

uint32_t allocation_failure_countdown = 0;

// Every table block goes through here, so tests can make the n-th fail. The
// size is computed in 32 bits: on a target with a 16-bit heap a request for
// 2^14 or more entries fails instead of wrapping into a small block.
// allocation_refused: the test seam's verdict for the next table block.
bool allocation_refused()
{
    return allocation_failure_countdown != 0 && --allocation_failure_countdown == 0;
}

decode_entry* allocate_table_block(uword_t index_bits)
{
    if (allocation_refused()) {
        return nullptr;
    }
    const uint32_t entries = (static_cast<uint32_t>(1) << index_bits) + 1;
    return static_cast<decode_entry*>(malloc(entries * static_cast<uint32_t>(sizeof(decode_entry))));
}

// Counts the symbols of each code length into `length_count` (longest + 1
// counters, zeroed; counter 0: symbols not used) and finds the shortest and
// longest length in use. 2 when a length is over `longest` or no symbol
// occurs at all; else 0.
int count_code_lengths(const uword_t* lengths, uword_t count, uword_t longest, uword_t* length_count, uword_t* min,
                       uword_t* max)
{
    for (uword_t i = 0; i < count; i++) {
        if (lengths[i] > longest) {
            return 2;   // no such code length
        }
        length_count[lengths[i]]++;
    }
    if (length_count[0] == count) {
        return 2;
    }
    *min = 1;
    while (length_count[*min] == 0) {
        (*min)++;
    }
    *max = longest;
    while (length_count[*max] == 0) {
        (*max)--;
    }
    return 0;
}

table_link_t as_link(decode_entry* table)
{
    return static_cast<table_link_t>(reinterpret_cast<uintptr_t>(table));
}

// flat_symbol: a symbol's entry without its code's bits, which are added
// when its code is known: `code` * FLAT_CODE_BITS puts a code of that
// many bits both into `code` and into `used`.
constexpr flat_entry FLAT_CODE_BITS = 0x101;

flat_entry flat_symbol(uword_t symbol, uword_t simple_count, const uint16_t* base_values, const uint16_t* extra_bits)
{
    if (symbol < simple_count) {
        return (symbol < 256 ? FLAT_LITERAL : FLAT_END) | static_cast<flat_entry>(symbol) << 16;
    }
    const uword_t extra = extra_bits[symbol - simple_count];
    if (extra == OP_INVALID) {
        return FLAT_INVALID;
    }
    return static_cast<flat_entry>(base_values[symbol - simple_count]) << 16 | static_cast<flat_entry>(extra);
}

// flat_symbol_entry: the entry of the `index`-th code in canonical order
// (`sorted` holds the real codes' flat_symbol, fillers come after them),
// `code_bits` of it at this level.
inline flat_entry flat_symbol_entry(const flat_entry* sorted, uword_t index, uword_t real_codes, uword_t code_bits)
{
    const flat_entry symbol = index < real_codes ? sorted[index] : FLAT_INVALID;
    return symbol + static_cast<flat_entry>(code_bits) * FLAT_CODE_BITS;
}

// next_reversed_code: the canonical code after `code` (held bits reversed,
// `length` bits long): an increment that carries from the code's last bit,
// bit length - 1, downwards.
inline uint32_t next_reversed_code(uint32_t code, uword_t length)
{
    uint32_t bit = static_cast<uint32_t>(1) << (length - 1);
    while ((code & bit) != 0) {
        code ^= bit;
        bit >>= 1;
    }
    return code ^ bit;
}

}  // namespace

void fail_table_allocation_at(uint32_t n) { allocation_failure_countdown = n; }

int build_decode_table(const uword_t* lengths, uword_t count, uword_t simple_count,
                       const uint16_t* base_values, const uint16_t* extra_bits,
                       decode_entry** table_out, uword_t* lookup_bits)
{
    // 1. How many symbols have each length (counter 0: symbols not used);
    // 2. none at all is no code; 3. the shortest and longest lengths bound
    // the root table's index bits.
    uword_t length_count[MAX_CODE_LENGTH + 1] = {};
    uword_t min = 0;
    uword_t max = 0;
    if (count_code_lengths(lengths, count, MAX_CODE_LENGTH, length_count, &min, &max) != 0) {
        return 2;
    }
    uword_t l = *lookup_bits;
    if (l < min) {
        l = min;
    }
    if (l > max) {
        l = max;
    }
    *lookup_bits = l;

    // 4. Code space: `spare` patterns of the current length are unused. What
    // is left at the longest length is added to its counter as filler codes,
    // which the walk below makes invalid entries.
    sword_t spare = static_cast<sword_t>(static_cast<uint32_t>(1) << min);
    for (uword_t len = min; len < max; len++) {
        spare = static_cast<sword_t>(spare - static_cast<sword_t>(length_count[len]));
        if (spare < 0) {
            return 2;   // over-subscribed
        }
        spare = static_cast<sword_t>(static_cast<uint32_t>(spare) << 1);
    }
    spare = static_cast<sword_t>(spare - static_cast<sword_t>(length_count[max]));
    if (spare < 0) {
        return 2;       // over-subscribed
    }
    length_count[max] = static_cast<uword_t>(length_count[max] + static_cast<uword_t>(spare));

    // 5. Symbols sorted by code length, and by symbol within a length: the
    // order in which canonical codes are assigned.
    uword_t offset[MAX_CODE_LENGTH + 1];
    offset[1] = 0;
    for (uword_t len = 2; len <= max; len++) {
        offset[len] = static_cast<uword_t>(offset[len - 1] + length_count[len - 1]);
    }
    uint16_t sorted[MAX_CODE_COUNT];
    for (uword_t symbol = 0; symbol < count; symbol++) {
        if (lengths[symbol] != 0) {
            sorted[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
        }
    }
    const uword_t real_codes = static_cast<uword_t>(count - length_count[0]);

    // 6. Walk the codes in canonical order and fill the tables.
    uint32_t code = 0;                 // current code, bits reversed
    sword_t level = -1;                // depth of the current table
    sword_t w = static_cast<sword_t>(-static_cast<sword_t>(l));   // code bits indexed above it
    uint32_t prefix[MAX_TABLE_LEVELS]; // code bits that led to each level's table
    decode_entry* level_table[MAX_TABLE_LEVELS];
    uint32_t level_size[MAX_TABLE_LEVELS];
    decode_entry* table = nullptr;     // the current table
    uint32_t table_size = 0;
    decode_entry* last_header = nullptr;
    uword_t next_symbol = 0;
    prefix[0] = 0;

    for (uword_t len = min; len <= max; len++) {
        for (uword_t remaining = length_count[len]; remaining > 0; remaining--) {
            // 6.1 The code reaches beyond the current table: open a deeper one.
            while (static_cast<sword_t>(len) > w + static_cast<sword_t>(l)) {
                level++;
                w = static_cast<sword_t>(w + l);
                uword_t limit = static_cast<uword_t>(max - static_cast<uword_t>(w));
                if (l < limit) {
                    limit = l;
                }
                uword_t k = static_cast<uword_t>(len - static_cast<uword_t>(w));
                // The next level starts l bits further on, so this table may
                // not index more than that. Only a code with no lengths at all
                // between this table's start and the code's own length, more
                // than l bits further, reaches the cap; deflate's own tables
                // never do.
                if (k > limit) {
                    k = limit;
                }
                int32_t left = (static_cast<int32_t>(1) << k) - static_cast<int32_t>(remaining);
                if (left > 0 && k < limit) {
                    for (;;) {
                        k++;
                        if (k == limit) {
                            break;
                        }
                        left <<= 1;
                        const uword_t next_count = length_count[static_cast<uword_t>(w) + k];
                        if (left <= static_cast<int32_t>(next_count)) {
                            break;
                        }
                        left -= static_cast<int32_t>(next_count);
                    }
                }

                decode_entry* block = allocate_table_block(k);
                if (block == nullptr) {
                    if (level > 0) {
                        free_decode_table(*table_out);
                    }
                    report(MSG_INFLATE_NO_MEMORY);
                    return 3;
                }
                table = block + 1;
                table_size = static_cast<uint32_t>(1) << k;
                block[0].link = 0;
                if (last_header == nullptr) {
                    *table_out = table;
                } else {
                    last_header->link = as_link(table);
                }
                last_header = block;
                level_table[level] = table;
                level_size[level] = table_size;

                if (level > 0) {
                    prefix[level] = code;
                    const uint32_t index = code >> (static_cast<uword_t>(w) - l);
                    if (index < level_size[level - 1]) {
                        decode_entry& up = level_table[level - 1][index];
                        up.op = static_cast<uint8_t>(OP_LITERAL + k);
                        up.bits = static_cast<uint8_t>(l);
                        up.link = as_link(table);
                    }
                }
            }

            // 6.2 The entry for this code.
            decode_entry entry{};
            entry.bits = static_cast<uint8_t>(len - static_cast<uword_t>(w));
            if (next_symbol >= real_codes) {
                entry.op = OP_INVALID;   // a filler: no symbol has this code
                entry.value = 0;
            } else {
                const uword_t symbol = sorted[next_symbol++];
                if (symbol < simple_count) {
                    entry.op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    entry.value = static_cast<uint16_t>(symbol);
                } else {
                    entry.op = static_cast<uint8_t>(extra_bits[symbol - simple_count]);
                    entry.value = base_values[symbol - simple_count];
                }
            }

            // 6.3 Every index whose low bits are this code's remaining bits.
            const uint32_t step = static_cast<uint32_t>(1) << (len - static_cast<uword_t>(w));
            // Field by field: a whole-entry copy of the packed struct makes
            // GCC rebuild it on the stack for every index.
            for (uint32_t i = code >> static_cast<uword_t>(w); i < table_size; i += step) {
                table[i].op = entry.op;
                table[i].bits = entry.bits;
                table[i].value = entry.value;
            }

            // 6.4 The next code of this length, counting from its first bit.
            uint32_t bit = static_cast<uint32_t>(1) << (len - 1);
            while ((code & bit) != 0) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // 6.5 Back up past the tables this code no longer belongs to.
            while ((code & ((static_cast<uint32_t>(1) << static_cast<uword_t>(w)) - 1)) != prefix[level]) {
                level--;
                w = static_cast<sword_t>(w - static_cast<sword_t>(l));
            }
        }
    }

    // 7. Unused patterns make the code incomplete, except for a single code.
    return (spare != 0 && count != 1) ? 1 : 0;
}

// free_decode_table: frees every block of a structure by following the
// chain headers, one entry before each table.
int free_decode_table(decode_entry* table)
{
    while (table != nullptr) {
        decode_entry* header = table - 1;
        decode_entry* next = entry_link(*header);
        free(header);
        table = next;
    }
    return 0;
}

// build_flat_table: counts the lengths, checks the code space as
// build_decode_table does, sorts the symbols by length with a counting
// sort, then fills the root and the sub-tables in canonical order.
//
// The root is filled by doubling: codes of length n go into a table of 2^n
// entries, one entry each at their reversed code; before the codes of
// length n + 1, the table is copied after itself, which repeats every
// shorter code at all the indices whose low bits are its code. Codes longer
// than the root go into sub-tables, one per root pattern they begin, each
// as wide as the longest code that shares the pattern (the codes after the
// first in canonical order fill the pattern's code space, so its width is
// found by walking the counts until that space is used up).
int build_flat_table(const uword_t* lengths, uword_t count, uword_t simple_count,
                     const uint16_t* base_values, const uint16_t* extra_bits,
                     flat_entry* table, uword_t* lookup_bits)
{
    if (!INFLATE_FAST_LOOP) {
        return 2;   // a target without the fast loop has no flat tables (and no code for them)
    }
    // The symbols that have a code, in order, without a branch for each
    // (whether a symbol has one is as good as random); and whether every
    // length is one a flat table takes (the lengths ORed together exceed
    // 15 exactly when one of them does).
    uint16_t coded[MAX_CODE_COUNT];
    uword_t coded_count = 0;
    uword_t all_lengths = 0;
    for (uword_t symbol = 0; symbol < count; symbol++) {
        coded[coded_count] = static_cast<uint16_t>(symbol);
        coded_count = static_cast<uword_t>(coded_count + (lengths[symbol] != 0 ? 1 : 0));
        all_lengths |= lengths[symbol];
    }
    if (coded_count == 0 || all_lengths > FLAT_MAX_CODE_LENGTH) {
        return 2;
    }

    // How many codes of each length, counted in two halves of the coded
    // symbols side by side: each count waits for the one before it of the
    // same length, so two chains of counts run in the time of one.
    const uword_t half = static_cast<uword_t>(coded_count / 2);
    uword_t first_half_count[FLAT_MAX_CODE_LENGTH + 1] = {};
    uword_t length_count[FLAT_MAX_CODE_LENGTH + 1] = {};
    for (uword_t k = 0; k < half; k++) {
        first_half_count[lengths[coded[k]]]++;
        length_count[lengths[coded[half + k]]]++;
    }
    if (coded_count % 2 != 0) {
        length_count[lengths[coded[coded_count - 1]]]++;
    }
    uword_t min = 1;
    uword_t max = 0;
    for (uword_t len = 1; len <= FLAT_MAX_CODE_LENGTH; len++) {
        length_count[len] = static_cast<uword_t>(length_count[len] + first_half_count[len]);
        if (length_count[len] != 0) {
            max = len;
        }
    }
    while (length_count[min] == 0) {
        min++;
    }
    const uword_t l = *lookup_bits;

    // Code space, as in build_decode_table: the patterns left over at the
    // longest length become filler codes there.
    int32_t spare = 1;
    for (uword_t len = 1; len <= max; len++) {
        spare = spare * 2 - static_cast<int32_t>(length_count[len]);
        if (spare < 0) {
            return 2;   // over-subscribed
        }
    }

    // The coded symbols sorted by length, and by symbol within a length:
    // the order of the canonical codes. Again in two halves side by side,
    // the second half's symbols of each length after the first half's.
    uword_t first_half_at[FLAT_MAX_CODE_LENGTH + 1];
    uword_t second_half_at[FLAT_MAX_CODE_LENGTH + 1];
    uword_t start = 0;
    for (uword_t len = 1; len <= max; len++) {
        first_half_at[len] = start;
        second_half_at[len] = static_cast<uword_t>(start + first_half_count[len]);
        start = static_cast<uword_t>(start + length_count[len]);
    }
    // What is sorted is each symbol's entry, made here in the symbols'
    // order, where its tests go the same way for long runs.
    flat_entry sorted[MAX_CODE_COUNT];
    for (uword_t k = 0; k < half; k++) {
        const uint16_t first = coded[k];
        const uint16_t second = coded[half + k];
        sorted[first_half_at[lengths[first]]++] = flat_symbol(first, simple_count, base_values, extra_bits);
        sorted[second_half_at[lengths[second]]++] = flat_symbol(second, simple_count, base_values, extra_bits);
    }
    if (coded_count % 2 != 0) {
        const uint16_t last = coded[coded_count - 1];
        sorted[second_half_at[lengths[last]]++] = flat_symbol(last, simple_count, base_values, extra_bits);
    }
    const uword_t real_codes = coded_count;
    length_count[max] = static_cast<uword_t>(length_count[max] + static_cast<uword_t>(spare));

    if (allocation_refused()) {
        report(MSG_INFLATE_NO_MEMORY);
        return 3;
    }

    uint32_t code = 0;          // the next code, bits reversed
    uword_t next = 0;           // its place in canonical order
    uword_t len = min;
    uint32_t filled = static_cast<uint32_t>(1) << (min < l ? min : l);
    for (; len <= l; len++) {
        while (filled < (static_cast<uint32_t>(1) << len)) {
            memcpy(table + filled, table, filled * sizeof(flat_entry));
            filled *= 2;
        }
        for (uword_t remaining = length_count[len]; remaining > 0; remaining--) {
            table[code] = flat_symbol_entry(sorted, next++, real_codes, len);
            code = next_reversed_code(code, len);
        }
    }
    while (filled < (static_cast<uint32_t>(1) << l)) {
        memcpy(table + filled, table, filled * sizeof(flat_entry));
        filled *= 2;
    }

    const uint32_t root_mask = (static_cast<uint32_t>(1) << l) - 1;
    uint32_t sub_start = filled;   // where the next sub-table goes
    uint32_t prefix = ~static_cast<uint32_t>(0);
    flat_entry* sub = nullptr;     // the current pattern's sub-table; null for fillers only
    uword_t sub_bits = 0;
    for (; len <= max; len++) {
        for (uword_t remaining = length_count[len]; remaining > 0; remaining--) {
            if ((code & root_mask) != prefix) {
                prefix = code & root_mask;
                if (next >= real_codes) {
                    // Fillers only from here: one invalid root entry per
                    // pattern, as long as the fillers.
                    const flat_entry filler = static_cast<flat_entry>(max);
                    table[prefix] = FLAT_INVALID | filler << 8 | filler;
                    sub = nullptr;
                } else {
                    sub_bits = static_cast<uword_t>(len - l);
                    int32_t left = (static_cast<int32_t>(1) << sub_bits) - static_cast<int32_t>(remaining);
                    while (left > 0 && l + sub_bits < max) {
                        sub_bits++;
                        left = left * 2 - static_cast<int32_t>(length_count[l + sub_bits]);
                    }
                    sub = table + sub_start;
                    table[prefix] = FLAT_LINK | sub_start << 16 | static_cast<flat_entry>(sub_bits) << 8 | l;
                    sub_start += static_cast<uint32_t>(1) << sub_bits;
                }
            }
            if (sub != nullptr) {
                const uword_t code_bits = static_cast<uword_t>(len - l);
                const flat_entry entry =
                    flat_symbol_entry(sorted, next, real_codes, code_bits);
                const uint32_t step = static_cast<uint32_t>(1) << code_bits;
                for (uint32_t i = code >> l; i < (static_cast<uint32_t>(1) << sub_bits); i += step) {
                    sub[i] = entry;
                }
            }
            next++;
            code = next_reversed_code(code, len);
        }
    }

    return (spare != 0 && count != 1) ? 1 : 0;
}
