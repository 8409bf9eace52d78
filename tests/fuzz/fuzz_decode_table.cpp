// Fuzz target: build_decode_table on arbitrary code-length lists.
//
// Input: [shape] [count high] [count low] [allocation] lengths...
//   shape       simple_count kind (shape % 3: 257 as for literal/length
//               codes, 0 as for distance codes, `count` as for the
//               code-length code) and the lookup bits asked for,
//               1 + (shape / 3) % 15 (the decoder asks 5, 6, 7 or 9)
//   count       1..288 symbols
//   allocation  below 16: table block number (allocation + 1) fails
//   lengths     one byte per symbol, low 4 bits: 0..15; missing ones are 0
// The base and extra-bit lists have 288 entries each, all different, so a
// final entry tells which symbol it stands for.
//
// Checked: the result and the adjusted lookup bits against a count of the
// code space made here; for a built structure, every block of the chain is
// reached by a link and every link points at a block of the same chain,
// with the link's size; every symbol's canonical code, decoded the way the
// decoder reads (whatever bits follow it), lands on that symbol's entry
// after exactly its length in bits, keeping at least one bit at the last
// level; then the structure is freed (a leak is reported by LSan). The same
// lengths then go to build_flat_table (with the lookup bits asked, where
// its storage bound fits an entry's 16-bit value): the same verdict,
// nothing written past the bound, and every code decoded as the decoder's
// flat lookup does lands on its symbol's entry after exactly its length.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "fuzz_support.h"
#include "inflate/decode_table.h"

namespace {

constexpr uword_t LENGTH_LIMIT = 15;   // what deflate code lengths reach
// An incomplete code fills its unused patterns with codes of its longest
// length, which may take thousands of small sub-tables.
constexpr uint32_t MAX_CHAIN = 1u << 16;
constexpr uint8_t FAILING_ALLOCATIONS = 16;

uint16_t base_values[MAX_CODE_COUNT];
uint16_t extra_bits[MAX_CODE_COUNT];

void fill_lists()
{
    for (uword_t i = 0; i < MAX_CODE_COUNT; i++) {
        base_values[i] = static_cast<uint16_t>(0x4000 + i);
        // Extra-bit counts as the decoder's lists hold them: 0..13, and 99
        // for symbols that must read as invalid.
        extra_bits[i] = static_cast<uint16_t>(i % 16 == 15 ? OP_INVALID : i % 14);
    }
}

struct chain_block {
    const decode_entry* table;
    uint32_t size;   // 0 until a link (or the root) says
};

chain_block chain[MAX_CHAIN];
uint32_t chain_length = 0;

// The chain's positions ordered by table address, to find a link's block.
uint32_t by_address[MAX_CHAIN];

int chain_index(const decode_entry* table)
{
    uint32_t low = 0;
    uint32_t high = chain_length;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (chain[by_address[mid]].table < table) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low < chain_length && chain[by_address[low]].table == table ? static_cast<int>(by_address[low]) : -1;
}

// The chain from the root, through the headers one entry before each table.
void collect_chain(const decode_entry* root, uword_t root_bits)
{
    chain_length = 0;
    for (const decode_entry* table = root; table != nullptr; table = entry_link(table[-1])) {
        if (chain_length == MAX_CHAIN) {
            fuzz_fail("the chain of table blocks does not end", nullptr);
        }
        chain[chain_length].table = table;
        chain[chain_length].size = 0;
        chain_length++;
    }
    chain[0].size = static_cast<uint32_t>(1) << root_bits;
    for (uint32_t i = 0; i < chain_length; i++) {
        by_address[i] = i;
    }
    std::sort(by_address, by_address + chain_length,
              [](uint32_t a, uint32_t b) { return chain[a].table < chain[b].table; });
}

// Every entry of every table, in chain order: links go to later blocks of
// the same chain, so each block's size is known before it is walked.
void check_links(uword_t root_bits)
{
    for (uint32_t i = 0; i < chain_length; i++) {
        if (chain[i].size == 0) {
            fuzz_fail("a block of the chain that no link reaches", nullptr);
        }
        for (uint32_t e = 0; e < chain[i].size; e++) {
            const decode_entry& entry = chain[i].table[e];
            if (entry.op <= OP_LITERAL || entry.op == OP_INVALID) {
                continue;
            }
            const uint32_t index_bits = entry.op - OP_LITERAL;
            // A code that reaches two levels deeper at once gets an
            // intermediate table of (length - w) bits, which may be wider
            // than the root; it still decodes right (checked below).
            if (index_bits > LENGTH_LIMIT) {
                fuzz_fail("a link to a sub-table of more than 15 index bits", nullptr);
            }
            if (entry.bits != root_bits) {
                fuzz_fail("a link whose bits are not the adjusted lookup bits", nullptr);
            }
            const int target = chain_index(entry_link(entry));
            if (target <= static_cast<int>(i)) {
                fuzz_fail("a link that points outside the chain, or back along it", nullptr);
            }
            const uint32_t size = static_cast<uint32_t>(1) << index_bits;
            if (chain[target].size != 0 && chain[target].size != size) {
                fuzz_fail("two links give one sub-table different sizes", nullptr);
            }
            chain[target].size = size;
        }
    }
}

// Reads a code the way the decoder does: index each level with its full
// width, drop the entry's bits, follow links. `bits` holds the code's bits
// first-bit-lowest, followed by whatever the stream holds next.
const decode_entry* decode(const decode_entry* root, uword_t root_bits, uint64_t bits, uint32_t* used)
{
    const decode_entry* table = root;
    uint32_t width = root_bits;
    *used = 0;
    for (int level = 0; level < static_cast<int>(MAX_TABLE_LEVELS); level++) {
        const decode_entry* entry = table + ((bits >> *used) & ((static_cast<uint64_t>(1) << width) - 1));
        *used += entry->bits;
        if (entry->op <= OP_LITERAL || entry->op == OP_INVALID) {
            if (entry->bits == 0) {
                fuzz_fail("a final entry that uses no bit at its level", nullptr);
            }
            return entry;
        }
        width = entry->op - OP_LITERAL;
        table = entry_link(*entry);
    }
    fuzz_fail("more than 16 levels of tables", nullptr);
}

// The canonical code of every symbol (RFC 1951, 3.2.2), bits reversed so
// that its first bit is bit 0, as the decoder reads it; 0 for length 0.
void canonical_codes(const uword_t* lengths, uword_t count, uint64_t* codes)
{
    uint32_t length_count[LENGTH_LIMIT + 1] = {};
    for (uword_t s = 0; s < count; s++) {
        length_count[lengths[s]]++;
    }
    length_count[0] = 0;
    uint32_t next_code[LENGTH_LIMIT + 2] = {};
    uint32_t code = 0;
    for (uword_t len = 1; len <= LENGTH_LIMIT; len++) {
        code = (code + length_count[len - 1]) << 1;
        next_code[len] = code;
    }
    for (uword_t s = 0; s < count; s++) {
        const uword_t len = lengths[s];
        codes[s] = 0;
        if (len == 0) {
            continue;
        }
        const uint32_t value = next_code[len]++;
        for (uword_t b = 0; b < len; b++) {
            codes[s] |= static_cast<uint64_t>((value >> (len - 1 - b)) & 1) << b;
        }
    }
}

void check_symbols(const decode_entry* root, uword_t root_bits, const uword_t* lengths, uword_t count,
                   uword_t simple_count)
{
    uint64_t codes[MAX_CODE_COUNT];
    canonical_codes(lengths, count, codes);
    for (uword_t s = 0; s < count; s++) {
        const uword_t len = lengths[s];
        if (len == 0) {
            continue;
        }
        const uint64_t reversed = codes[s];
        // What follows the code must not matter: all zeros, all ones.
        for (int follow = 0; follow < 2; follow++) {
            const uint64_t bits = reversed | (follow != 0 ? ~static_cast<uint64_t>(0) << len : 0);
            uint32_t used = 0;
            const decode_entry* entry = decode(root, root_bits, bits, &used);
            if (used != len) {
                fuzz_fail("a code that decodes with a different number of bits than its length", nullptr);
            }
            bool right;
            if (s < simple_count) {
                right = entry->value == s && entry->op == (s < 256 ? OP_LITERAL : OP_END_OF_BLOCK);
            } else {
                right = entry->value == base_values[s - simple_count] &&
                        entry->op == static_cast<uint8_t>(extra_bits[s - simple_count]);
            }
            if (!right) {
                fuzz_fail("a code that decodes to another symbol's entry", nullptr);
            }
        }
    }
}

flat_entry flat_storage[65536 + 1];

void check_flat(const uword_t* lengths, uword_t count, uword_t simple_count, uword_t root_bits, int expected)
{
    const uint32_t bound = flat_table_entries(root_bits, count);
    if (bound > 65536) {
        return;
    }
    flat_storage[bound] = 0xDEADBEEFu;
    uword_t bits = root_bits;
    const int result = build_flat_table(lengths, count, simple_count, base_values, extra_bits, flat_storage, &bits);
    if (result != expected || bits != root_bits) {
        fuzz_fail("build_flat_table disagrees with the code space", nullptr);
    }
    if (flat_storage[bound] != 0xDEADBEEFu) {
        fuzz_fail("build_flat_table wrote past its storage bound", nullptr);
    }
    if (result == 2) {
        return;
    }
    uint64_t codes[MAX_CODE_COUNT];
    canonical_codes(lengths, count, codes);
    for (uword_t s = 0; s < count; s++) {
        const uword_t len = lengths[s];
        if (len == 0) {
            continue;
        }
        const uint64_t reversed = codes[s];
        for (int follow = 0; follow < 2; follow++) {
            const uint64_t stream = reversed | (follow != 0 ? ~static_cast<uint64_t>(0) << len : 0);
            flat_entry entry = flat_storage[stream & ((static_cast<uint64_t>(1) << root_bits) - 1)];
            uint32_t used = 0;
            if ((entry & FLAT_LINK) != 0) {
                used = root_bits;
                const uint32_t index =
                    static_cast<uint32_t>(stream >> root_bits) & ((static_cast<uint32_t>(1) << flat_code(entry)) - 1);
                if (flat_value(entry) + index >= bound) {
                    fuzz_fail("a flat link that leads past the storage bound", nullptr);
                }
                entry = flat_storage[flat_value(entry) + index];
                if ((entry & FLAT_LINK) != 0) {
                    fuzz_fail("a flat structure of more than two levels", nullptr);
                }
            }
            if (used + flat_code(entry) != len) {
                fuzz_fail("a flat code that decodes with a different number of bits than its length", nullptr);
            }
            bool right;
            if (s < simple_count) {
                right = flat_value(entry) == s && (entry & (FLAT_LITERAL | FLAT_END)) ==
                                                      (s < 256 ? FLAT_LITERAL : FLAT_END);
            } else if (extra_bits[s - simple_count] == OP_INVALID) {
                right = (entry & FLAT_INVALID) != 0;
            } else {
                right = flat_value(entry) == base_values[s - simple_count] &&
                        flat_used(entry) - flat_code(entry) == extra_bits[s - simple_count] &&
                        (entry & (FLAT_LITERAL | FLAT_END | FLAT_INVALID | FLAT_LINK)) == 0;
            }
            if (!right) {
                fuzz_fail("a flat code that decodes to another symbol's entry", nullptr);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    fill_lists();
    const uword_t count = static_cast<uword_t>(1 + ((data[1] << 8 | data[2]) % MAX_CODE_COUNT));
    const uword_t kind = data[0] % 3;
    const uword_t simple_count = kind == 0 ? 257 : kind == 1 ? 0 : count;
    const uword_t asked_bits = static_cast<uword_t>(1 + (data[0] / 3) % LENGTH_LIMIT);
    const bool failing = data[3] < FAILING_ALLOCATIONS;

    uword_t lengths[MAX_CODE_COUNT] = {};
    for (uword_t s = 0; s < count && 4 + s < size; s++) {
        lengths[s] = data[4 + s] & LENGTH_LIMIT;
    }

    // The expected verdict, from the code space.
    uint32_t length_count[LENGTH_LIMIT + 1] = {};
    for (uword_t s = 0; s < count; s++) {
        length_count[lengths[s]]++;
    }
    int expected;
    uword_t expected_bits = asked_bits;
    if (length_count[0] == count) {
        expected = 2;
    } else {
        uword_t min = 1;
        while (length_count[min] == 0) min++;
        uword_t max = LENGTH_LIMIT;
        while (length_count[max] == 0) max--;
        expected_bits = asked_bits < min ? min : asked_bits > max ? max : asked_bits;
        int64_t left = 1;
        bool over = false;
        for (uword_t len = 1; len <= LENGTH_LIMIT; len++) {
            left = left * 2 - length_count[len];
            over = over || left < 0;
        }
        expected = over ? 2 : (left > 0 && count != 1) ? 1 : 0;
    }

    check_flat(lengths, count, simple_count, asked_bits, expected);

    fail_table_allocation_at(failing ? data[3] + 1u : 0u);
    decode_entry* sentinel_table = reinterpret_cast<decode_entry*>(&base_values[0]);
    decode_entry* root = sentinel_table;
    uword_t lookup_bits = asked_bits;
    capture_stdout_begin();
    const int result = build_decode_table(lengths, count, simple_count, base_values, extra_bits, &root,
                                          &lookup_bits);
    size_t printed = 0;
    capture_stdout_end(&printed);
    fail_table_allocation_at(0);

    if (lookup_bits != expected_bits) {
        fuzz_fail("the lookup bits were not adjusted to the code's shortest and longest lengths", nullptr);
    }
    if (result == 3) {
        if (!failing || expected == 2 || printed == 0) {
            fuzz_fail("result 3 without a failed allocation, or without its message", nullptr);
        }
        return 0;   // nothing may be left allocated: LSan checks
    }
    if (result != expected) {
        char detail[64];
        snprintf(detail, sizeof detail, "result %d, expected %d", result, expected);
        fuzz_fail("a verdict that disagrees with the code space", detail);
    }
    if (printed != 0) {
        fuzz_fail("the builder printed without running out of memory", nullptr);
    }
    if (result == 2) {
        if (root != sentinel_table) {
            fuzz_fail("result 2 wrote the table pointer", nullptr);
        }
        return 0;
    }
    collect_chain(root, lookup_bits);
    check_links(lookup_bits);
    check_symbols(root, lookup_bits, lengths, count, simple_count);
    free_decode_table(root);
    return 0;
}
