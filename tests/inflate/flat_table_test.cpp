// build_flat_table: every code of a built structure leads to its symbol's
// entry using exactly its length in bits, whatever follows it; unused
// patterns read invalid with the length of the codes that reach them; the
// results for complete, incomplete, over-subscribed and empty codes; the
// structure stays within the storage its size bound promises; and the
// allocation seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "inflate/decode_table.h"

namespace {

// Base values and extra-bit counts that tell every symbol apart: symbol s
// (from simple_count on) gets base 0x4000 + s and s % 14 extra bits; every
// 16th is invalid.
struct lists {
    uint16_t base[MAX_CODE_COUNT];
    uint16_t extra[MAX_CODE_COUNT];
};

const lists& symbol_lists()
{
    static lists l = [] {
        lists m{};
        for (uint32_t i = 0; i < MAX_CODE_COUNT; i++) {
            m.base[i] = static_cast<uint16_t>(0x4000 + i);
            m.extra[i] = static_cast<uint16_t>(i % 16 == 15 ? OP_INVALID : i % 14);
        }
        return m;
    }();
    return l;
}

uint32_t reversed(uint32_t code, uint32_t length)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < length; i++) {
        r = (r << 1) | ((code >> i) & 1u);
    }
    return r;
}

// Reads one code the way the decoder does: the root by its full width, a
// link's sub-table by its index bits. Gives the final entry and the code
// bits used.
struct lookup_result {
    flat_entry entry;
    uint32_t code_bits;
};

lookup_result lookup(const std::vector<flat_entry>& table, uint32_t root_bits, uint64_t stream)
{
    flat_entry entry = table[stream & ((1u << root_bits) - 1)];
    uint32_t used = 0;
    if ((entry & FLAT_LINK) != 0) {
        EXPECT_EQ(flat_used(entry), root_bits) << "a link uses the root's bits";
        used = root_bits;
        const uint32_t index = static_cast<uint32_t>(stream >> root_bits) & ((1u << flat_code(entry)) - 1);
        EXPECT_LT(flat_value(entry) + index, table.size());
        entry = table[flat_value(entry) + index];
        EXPECT_EQ(entry & FLAT_LINK, 0u) << "two levels at most";
    }
    return {entry, used + flat_code(entry)};
}

struct built {
    int result;
    std::vector<flat_entry> table;
};

built build(const std::vector<uint32_t>& lengths, uint32_t simple_count, uint32_t root_bits)
{
    const uint32_t count = static_cast<uint32_t>(lengths.size());
    std::vector<uword_t> narrow(lengths.begin(), lengths.end());
    // One entry past the bound, to see that nothing is written there.
    built b{0, std::vector<flat_entry>(flat_table_entries(root_bits, count) + 1, 0xDEADBEEFu)};
    uword_t bits = static_cast<uword_t>(root_bits);
    b.result = build_flat_table(narrow.data(), static_cast<uword_t>(count), static_cast<uword_t>(simple_count),
                                symbol_lists().base, symbol_lists().extra, b.table.data(), &bits);
    EXPECT_EQ(bits, root_bits) << "the root keeps the width asked for";
    EXPECT_EQ(b.table.back(), 0xDEADBEEFu) << "written past the storage bound";
    return b;
}

// Every symbol's code, followed by each of three bit patterns, reaches the
// symbol's own entry after exactly its length.
void check_every_code(const built& b, const std::vector<uint32_t>& lengths, uint32_t simple_count,
                      uint32_t root_bits)
{
    const std::vector<uint32_t> codes = canonical_codes(lengths);
    for (uint32_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] == 0) {
            continue;
        }
        for (uint64_t following : {0ull, ~0ull, 0x5A5A5A5A5A5A5A5Aull}) {
            const uint64_t stream = reversed(codes[s], lengths[s]) | (following << lengths[s]);
            const lookup_result r = lookup(b.table, root_bits, stream);
            SCOPED_TRACE("symbol " + std::to_string(s));
            ASSERT_EQ(r.code_bits, lengths[s]);
            const flat_entry e = r.entry;
            if (s < simple_count) {
                EXPECT_EQ(e & (FLAT_LITERAL | FLAT_END | FLAT_INVALID | FLAT_LINK),
                          s < 256 ? FLAT_LITERAL : FLAT_END);
                EXPECT_EQ(flat_value(e), s);
                EXPECT_EQ(flat_used(e), flat_code(e));
            } else if (symbol_lists().extra[s - simple_count] == OP_INVALID) {
                EXPECT_NE(e & FLAT_INVALID, 0u);
            } else {
                EXPECT_EQ(e & (FLAT_LITERAL | FLAT_END | FLAT_INVALID | FLAT_LINK), 0u);
                EXPECT_EQ(flat_value(e), symbol_lists().base[s - simple_count]);
                EXPECT_EQ(flat_used(e) - flat_code(e), symbol_lists().extra[s - simple_count]);
            }
            EXPECT_EQ(e & 0xE0u, 0u) << "bits 5..7 are 0";
        }
    }
}

// A random complete code: leaves of a tree grown by splitting random
// leaves (never deeper than 15), given to random symbols.
std::vector<uint32_t> random_complete_lengths(std::mt19937& random, uint32_t count, uint32_t used)
{
    std::vector<uint32_t> depths = {1, 1};
    while (depths.size() < used) {
        const size_t at = random() % depths.size();
        if (depths[at] >= 15) {
            continue;
        }
        depths[at]++;
        depths.push_back(depths[at]);
    }
    std::vector<uint32_t> lengths(count, 0);
    std::vector<uint32_t> symbols(count);
    for (uint32_t i = 0; i < count; i++) {
        symbols[i] = i;
    }
    std::shuffle(symbols.begin(), symbols.end(), random);
    for (size_t i = 0; i < depths.size(); i++) {
        lengths[symbols[i]] = depths[i];
    }
    return lengths;
}

TEST(BuildFlatTable, RandomCompleteCodesDecodeEveryCode)
{
    std::mt19937 random(1951);
    for (int round = 0; round < 300; round++) {
        const uint32_t count = round % 3 == 0 ? 30 : round % 3 == 1 ? 288 : 19;
        const uint32_t simple = count == 288 ? 257 : count == 19 ? 19 : 0;
        const uint32_t used = 2 + random() % (count - 1);
        const uint32_t root = 7 + static_cast<uint32_t>(round % 5);   // 7..11
        const std::vector<uint32_t> lengths = random_complete_lengths(random, count, used);
        SCOPED_TRACE("round " + std::to_string(round));
        const built b = build(lengths, simple, root);
        ASSERT_EQ(b.result, 0);
        check_every_code(b, lengths, simple, root);
    }
}

TEST(BuildFlatTable, FixedCodesFitTheRoot)
{
    const std::vector<uint32_t> literal = fixed_literal_lengths();
    const built b = build(literal, 257, 10);
    ASSERT_EQ(b.result, 0);
    check_every_code(b, literal, 257, 10);
    for (uint32_t i = 0; i < 1024; i++) {
        EXPECT_EQ(b.table[i] & FLAT_LINK, 0u) << "no code of the fixed code is longer than 9 bits";
    }
    // 30 distance codes of 5 bits: patterns 30 and 31 (reversed) are
    // unused, invalid with a code of 5 bits.
    const std::vector<uint32_t> distance(30, 5);
    const built d = build(distance, 0, 8);
    EXPECT_EQ(d.result, 1);
    check_every_code(d, distance, 0, 8);
    for (uint32_t unused : {30u, 31u}) {
        const lookup_result r = lookup(d.table, 8, reversed(unused, 5));
        EXPECT_NE(r.entry & FLAT_INVALID, 0u);
        EXPECT_EQ(r.code_bits, 5u);
    }
}

// An incomplete code: every pattern no code starts with is invalid, and
// its code is the longest length (where the filler codes sit), also when
// a root pattern holds only fillers and so has no sub-table.
TEST(BuildFlatTable, UnusedPatternsReadInvalidWithTheLongestLength)
{
    struct shape {
        std::vector<uint32_t> lengths;
        int result;
    };
    const shape shapes[] = {
        {std::vector<uint32_t>{15}, 0},   // a single symbol: complete by convention
        {sparse_lengths(30, {{0, 15}}), 1},
        {sparse_lengths(30, {{0, 1}, {1, 15}}), 1},
        {sparse_lengths(30, {{3, 2}, {4, 3}, {5, 12}, {6, 12}}), 1},
        {sparse_lengths(288, {{'A', 1}, {256, 12}}), 1},
    };
    for (const shape& sh : shapes) {
        const uint32_t count = static_cast<uint32_t>(sh.lengths.size());
        const uint32_t simple = count == 288 ? 257 : 0;
        const uint32_t root = count == 288 ? 10 : 8;
        SCOPED_TRACE(std::to_string(count) + " symbols");
        const built b = build(sh.lengths, simple, root);
        ASSERT_EQ(b.result, sh.result);
        check_every_code(b, sh.lengths, simple, root);
        const uint32_t longest = *std::max_element(sh.lengths.begin(), sh.lengths.end());
        // Every pattern of `longest` bits that no code begins is invalid
        // after exactly `longest` bits.
        const std::vector<uint32_t> codes = canonical_codes(sh.lengths);
        for (uint32_t pattern = 0; pattern < (1u << longest); pattern++) {
            bool taken = false;
            for (uint32_t s = 0; s < count && !taken; s++) {
                if (sh.lengths[s] != 0) {
                    const uint32_t l = sh.lengths[s];
                    taken = (reversed(pattern, longest) & ((1u << l) - 1)) == reversed(codes[s], l);
                }
            }
            if (taken) {
                continue;
            }
            const lookup_result r = lookup(b.table, root, reversed(pattern, longest));
            ASSERT_NE(r.entry & FLAT_INVALID, 0u) << "pattern " << pattern;
            ASSERT_EQ(r.code_bits, longest) << "pattern " << pattern;
        }
    }
}

TEST(BuildFlatTable, EmptyAndOverSubscribedCodesWriteNothing)
{
    const std::vector<std::vector<uint32_t>> refused = {
        std::vector<uint32_t>(30, 0),
        sparse_lengths(30, {{0, 1}, {1, 1}, {2, 1}}),
        sparse_lengths(288, {{'A', 1}, {'B', 1}, {256, 2}}),
    };
    for (const std::vector<uint32_t>& lengths : refused) {
        const uint32_t simple = lengths.size() == 288 ? 257 : 0;
        const built b = build(lengths, simple, 8);
        EXPECT_EQ(b.result, 2);
        EXPECT_TRUE(std::all_of(b.table.begin(), b.table.end(), [](flat_entry e) { return e == 0xDEADBEEFu; }));
    }
}

// Codes of every length 1..15 (two of 15): the longest codes' sub-table
// is as wide as it can be, 15 - 8 bits.
TEST(BuildFlatTable, CodesOfEveryLengthDecode)
{
    std::vector<uint32_t> lengths(30, 0);
    for (uint32_t s = 0; s < 14; s++) {
        lengths[s] = s + 1;
    }
    lengths[14] = 15;
    lengths[15] = 15;
    const built b = build(lengths, 0, 8);
    ASSERT_EQ(b.result, 0);
    check_every_code(b, lengths, 0, 8);
}

TEST(BuildFlatTable, RefusedAllocationReportsAndSays3)
{
    const std::vector<uint32_t> lengths = fixed_literal_lengths();
    fail_table_allocation_at(1);
    ::testing::internal::CaptureStdout();
    const built b = build(lengths, 257, 10);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    fail_table_allocation_at(0);
    EXPECT_EQ(b.result, 3);
    EXPECT_EQ(printed, "derave: error - inflate out of memory\n");
    EXPECT_EQ(build(lengths, 257, 10).result, 0) << "only the one allocation was refused";
}

}  // namespace
