// build_decode_table and free_decode_table: the layout of the structures
// (root, sub-tables, the chain of blocks through each header entry), the
// results for complete, incomplete, over-subscribed and empty codes, and the
// out-of-memory path.
#include <gtest/gtest.h>

#include <ctype.h>

#include <algorithm>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "inflate/decode_table.h"

namespace {

// The decoder's base and extra-bit tables, rebuilt here from RFC 1951 so the
// test does not take them from the code under test. Literal/length symbols
// 286 and 287 get base 0 and the extra-bit count 99, which the builder
// turns into invalid entries.
struct symbol_tables {
    uint16_t length_base[31];
    uint16_t length_extra[31];
    uint16_t distance_base[30];
    uint16_t distance_extra[30];
};

const symbol_tables& tables()
{
    static symbol_tables t = [] {
        symbol_tables s{};
        for (int i = 0; i < 29; i++) {
            s.length_base[i] = TEST_LENGTH_BASE[i];
            s.length_extra[i] = TEST_LENGTH_EXTRA[i];
        }
        s.length_base[29] = s.length_base[30] = 0;
        s.length_extra[29] = s.length_extra[30] = OP_INVALID;
        for (int i = 0; i < 30; i++) {
            s.distance_base[i] = TEST_DISTANCE_BASE[i];
            s.distance_extra[i] = TEST_DISTANCE_EXTRA[i];
        }
        return s;
    }();
    return t;
}

uint32_t low_mask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// A canonical code with its first bit in bit 0, as it sits in the bit buffer.
uint32_t reversed(uint32_t code, uint32_t length)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < length; i++) {
        r = (r << 1) | ((code >> i) & 1u);
    }
    return r;
}

// Reads one code from `stream` (first bit lowest) the way the decoder does:
// root lookup, then links into sub-tables. Gives the final entry and how
// many bits all levels used.
struct lookup_result {
    const decode_entry* entry;
    uint32_t bits_used;
    uint32_t levels;
};

lookup_result lookup(const decode_entry* root, uword_t lookup_bits, uint32_t stream)
{
    const decode_entry* entry = root + (stream & low_mask(lookup_bits));
    uint32_t used = 0;
    uint32_t levels = 1;
    while (entry->op > OP_LITERAL && entry->op != OP_INVALID) {
        used += entry->bits;
        stream >>= entry->bits;
        const uint32_t index_bits = entry->op - OP_LITERAL;
        entry = entry_link(*entry) + (stream & low_mask(index_bits));
        levels++;
    }
    return {entry, used + entry->bits, levels};
}

// The blocks of a structure in chain order, from the root through the
// `link` of the header entry one before each table.
std::vector<const decode_entry*> chain_of(const decode_entry* root)
{
    std::vector<const decode_entry*> chain;
    for (const decode_entry* table = root; table != nullptr; table = entry_link(table[-1])) {
        chain.push_back(table);
        if (chain.size() > 100000) {
            ADD_FAILURE() << "chain does not end";
            break;
        }
    }
    return chain;
}

// Every table reachable from the root through links, with its entry count.
void collect_tables(const decode_entry* table, uint32_t size, std::map<const decode_entry*, uint32_t>& found)
{
    found[table] = size;
    for (uint32_t i = 0; i < size; i++) {
        const decode_entry& e = table[i];
        if (e.op > OP_LITERAL && e.op != OP_INVALID && found.count(entry_link(e)) == 0) {
            collect_tables(entry_link(e), 1u << (e.op - OP_LITERAL), found);
        }
    }
}

// The chain and the link graph describe the same blocks, the root first;
// returns the tables with their sizes.
std::map<const decode_entry*, uint32_t> check_structure(const decode_entry* root, uword_t lookup_bits)
{
    std::map<const decode_entry*, uint32_t> linked;
    collect_tables(root, 1u << lookup_bits, linked);
    const std::vector<const decode_entry*> chain = chain_of(root);
    EXPECT_FALSE(chain.empty());
    if (!chain.empty()) {
        EXPECT_EQ(chain.front(), root) << "the chain starts with the root";
    }
    const std::set<const decode_entry*> chained(chain.begin(), chain.end());
    EXPECT_EQ(chained.size(), chain.size()) << "a block appears twice in the chain";
    std::set<const decode_entry*> reached;
    for (const auto& table : linked) {
        reached.insert(table.first);
        EXPECT_LE(table.second, 1u << lookup_bits) << "no table is wider than the root";
    }
    EXPECT_EQ(chained, reached) << "every block is chained exactly when it is linked";
    return linked;
}

// The entry a symbol must get: itself below `simple_count`, else its base
// and extra-bit count.
void expect_symbol_entry(const decode_entry* entry, uint32_t s, uint32_t simple_count, const uint16_t* base,
                         const uint16_t* extra)
{
    if (s < simple_count) {
        EXPECT_EQ(entry->op, s < 256 ? OP_LITERAL : OP_END_OF_BLOCK) << "symbol " << s;
        EXPECT_EQ(entry->value, s) << "symbol " << s;
    } else {
        EXPECT_EQ(entry->op, static_cast<uint8_t>(extra[s - simple_count])) << "symbol " << s;
        if (entry->op != OP_INVALID) {
            EXPECT_EQ(entry->value, base[s - simple_count]) << "symbol " << s;
        }
    }
}

// Every symbol with a code decodes to its own entry using exactly its code
// length, whatever bits follow the code.
void check_every_code(const decode_entry* root, uword_t lookup_bits, const std::vector<uint32_t>& lengths,
                      uint32_t simple_count, const uint16_t* base, const uint16_t* extra)
{
    const std::vector<uint32_t> codes = canonical_codes(lengths);
    for (uint32_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] == 0) {
            continue;
        }
        for (uint32_t following : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
            const uint32_t stream =
                reversed(codes[s], lengths[s]) | (lengths[s] < 32 ? following << lengths[s] : 0);
            const lookup_result r = lookup(root, lookup_bits, stream);
            SCOPED_TRACE("symbol " + std::to_string(s));
            ASSERT_EQ(r.bits_used, lengths[s]);
            expect_symbol_entry(r.entry, s, simple_count, base, extra);
        }
    }
}

// Every pattern of `max_length` bits reads as the symbol whose code it
// starts with, or as invalid when no code is a prefix of it.
void check_every_pattern(const decode_entry* root, uword_t lookup_bits, const std::vector<uint32_t>& lengths,
                         uint32_t simple_count, const uint16_t* base, const uint16_t* extra,
                         uint32_t* invalid_patterns)
{
    const uint32_t max_length = *std::max_element(lengths.begin(), lengths.end());
    const std::vector<uint32_t> codes = canonical_codes(lengths);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> symbol_of;   // (length, reversed code)
    for (uint32_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] != 0) {
            symbol_of[{lengths[s], reversed(codes[s], lengths[s])}] = s;
        }
    }
    *invalid_patterns = 0;
    for (uint32_t pattern = 0; pattern < (1u << max_length); pattern++) {
        const lookup_result r = lookup(root, lookup_bits, pattern);
        ASSERT_GE(r.bits_used, 1u);
        ASSERT_LE(r.bits_used, max_length);
        const auto found = symbol_of.find({r.bits_used, pattern & low_mask(r.bits_used)});
        if (r.entry->op == OP_INVALID && found != symbol_of.end()) {
            // A symbol that the caller's extra-bit table marks invalid.
            expect_symbol_entry(r.entry, found->second, simple_count, base, extra);
        } else if (r.entry->op == OP_INVALID) {
            (*invalid_patterns)++;
            for (uint32_t len = 1; len <= max_length; len++) {
                ASSERT_EQ(symbol_of.count({len, pattern & low_mask(len)}), 0u)
                    << "pattern " << pattern << " has a code but reads invalid";
            }
        } else {
            ASSERT_NE(found, symbol_of.end()) << "pattern " << pattern << " reads a symbol with another code";
            expect_symbol_entry(r.entry, found->second, simple_count, base, extra);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

int build(const std::vector<uint32_t>& lengths, uword_t simple_count, const uint16_t* base, const uint16_t* extra,
          decode_entry** table, uword_t* lookup_bits)
{
    std::vector<uword_t> list(lengths.begin(), lengths.end());
    return build_decode_table(list.data(), static_cast<uword_t>(list.size()), simple_count, base, extra, table,
                              lookup_bits);
}

// ---- The fixed codes -------------------------------------------------------

TEST(FixedLiteralCode, RootOf128AndSubTablesOf2And4In105Blocks)
{
    const std::vector<uint32_t> lengths = fixed_literal_lengths();
    decode_entry* root = nullptr;
    uword_t bits = 7;
    ASSERT_EQ(build(lengths, 257, tables().length_base, tables().length_extra, &root, &bits), 0);
    EXPECT_EQ(bits, 7u);

    const auto found = check_structure(root, bits);
    std::map<uint32_t, uint32_t> tables_of_size;
    uint32_t entries = 0;
    for (const auto& table : found) {
        tables_of_size[table.second]++;
        entries += table.second + 1;   // the header entry counts too
    }
    EXPECT_EQ(found.size(), 105u);
    EXPECT_EQ(entries, 497u);
    EXPECT_EQ(tables_of_size, (std::map<uint32_t, uint32_t>{{2, 76}, {4, 28}, {128, 1}}));

    check_every_code(root, bits, lengths, 257, tables().length_base, tables().length_extra);
    uint32_t invalid = 0;
    check_every_pattern(root, bits, lengths, 257, tables().length_base, tables().length_extra, &invalid);
    EXPECT_EQ(invalid, 0u) << "the fixed code is complete; 286/287 are invalid only through their extra bits";

    // Spot checks against RFC 1951's table, entry by entry.
    struct expectation {
        uint32_t symbol;
        uint8_t op;
        uint16_t value;
    };
    const expectation expected[] = {
        {0, OP_LITERAL, 0},       {143, OP_LITERAL, 143}, {144, OP_LITERAL, 144}, {255, OP_LITERAL, 255},
        {256, OP_END_OF_BLOCK, 256}, {257, 0, 3},         {265, 1, 11},           {284, 5, 227},
        {285, 0, 258},            {286, OP_INVALID, 0},   {287, OP_INVALID, 0},
    };
    const std::vector<uint32_t> codes = canonical_codes(lengths);
    for (const expectation& e : expected) {
        const lookup_result r = lookup(root, bits, reversed(codes[e.symbol], lengths[e.symbol]));
        EXPECT_EQ(r.entry->op, e.op) << "symbol " << e.symbol;
        if (e.op != OP_INVALID) {
            EXPECT_EQ(r.entry->value, e.value) << "symbol " << e.symbol;
        }
    }
    EXPECT_EQ(free_decode_table(root), 0);
}

TEST(FixedDistanceCode, IncompleteWithPatterns15And31Invalid)
{
    const std::vector<uint32_t> lengths(30, 5);
    decode_entry* root = nullptr;
    uword_t bits = 5;
    ASSERT_EQ(build(lengths, 0, tables().distance_base, tables().distance_extra, &root, &bits), 1);
    EXPECT_EQ(bits, 5u);
    EXPECT_EQ(chain_of(root).size(), 1u);
    EXPECT_EQ(root[15].op, OP_INVALID);   // code 11110, first bit lowest
    EXPECT_EQ(root[31].op, OP_INVALID);   // code 11111
    check_every_code(root, bits, lengths, 0, tables().distance_base, tables().distance_extra);
    uint32_t invalid = 0;
    check_every_pattern(root, bits, lengths, 0, tables().distance_base, tables().distance_extra, &invalid);
    EXPECT_EQ(invalid, 2u);
    free_decode_table(root);
}

// ---- Results and the adjusted lookup bits ---------------------------------

TEST(BuildDecodeTable, AllZeroLengthsWriteNothing)
{
    decode_entry sentinel[2] = {};
    decode_entry* table = &sentinel[1];
    uword_t bits = 7;
    EXPECT_EQ(build(std::vector<uint32_t>(19, 0), 19, nullptr, nullptr, &table, &bits), 2);
    EXPECT_EQ(table, &sentinel[1]);
    EXPECT_EQ(bits, 7u);
}

struct result_case {
    const char* name;
    std::vector<uint32_t> lengths;
    uword_t simple_count;
    uword_t lookup_bits_in;
    int result;
    uword_t lookup_bits_out;
    uint32_t root_entries;   // 0: no structure to look at
};

const result_case result_cases[] = {
    {"three codes of 1 bit are over-subscribed", {1, 1, 1}, 19, 7, 2, 1, 0},
    {"over-subscribed at a longer length", {2, 2, 2, 3, 3, 3}, 19, 7, 2, 3, 0},
    {"one symbol of 1 bit is accepted", {1}, 0, 7, 0, 1, 2},
    {"one symbol of 5 bits is accepted", {5}, 0, 6, 0, 5, 32},
    {"one symbol of 15 bits is accepted", {15}, 0, 6, 0, 15, 32768},
    {"one of 30 distance lengths is incomplete", sparse_lengths(30, {{7, 1}}), 0, 6, 1, 1, 2},
    {"lookup bits lowered to the longest code", {1, 2, 3, 3}, 19, 9, 0, 3, 8},
    {"lookup bits raised to the shortest code", {9, 9}, 0, 7, 1, 9, 512},
    {"raised to the shortest code, 288 symbols", std::vector<uint32_t>(288, 9), 288, 7, 1, 9, 512},
    {"raised even when over-subscribed", std::vector<uint32_t>(9, 3), 19, 1, 2, 3, 0},
    {"complete code with one long branch", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, 19, 9, 0, 9, 512},
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const result_case& c, std::ostream* os) { *os << c.name; }

class BuildResult : public ::testing::TestWithParam<result_case> {};

TEST_P(BuildResult, ResultLookupBitsAndPatterns)
{
    const result_case& c = GetParam();
    decode_entry* root = nullptr;
    uword_t bits = c.lookup_bits_in;
    const int result = build(c.lengths, c.simple_count, tables().distance_base, tables().distance_extra, &root, &bits);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(bits, c.lookup_bits_out);
    if (result == 2) {
        EXPECT_EQ(root, nullptr) << "nothing is allocated";
        return;
    }
    ASSERT_NE(root, nullptr);
    const auto found = check_structure(root, bits);
    EXPECT_EQ(found.at(root), c.root_entries);
    // The last root entry exists (ASan checks the block's true size).
    EXPECT_GE(root[c.root_entries - 1].bits, 1);
    check_every_code(root, bits, c.lengths, c.simple_count, tables().distance_base, tables().distance_extra);
    uint32_t invalid = 0;
    check_every_pattern(root, bits, c.lengths, c.simple_count, tables().distance_base, tables().distance_extra,
                        &invalid);
    const uint32_t max_length = *std::max_element(c.lengths.begin(), c.lengths.end());
    uint64_t used = 0;
    for (uint32_t length : c.lengths) {
        used += length == 0 ? 0 : 1ull << (max_length - length);
    }
    EXPECT_EQ(invalid, (1ull << max_length) - used);
    free_decode_table(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildResult, ::testing::ValuesIn(result_cases),
                         [](const ::testing::TestParamInfo<result_case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; p++) {
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(BuildDecodeTable, SingleCodeOfOneBitLeavesIndexOneInvalid)
{
    decode_entry* root = nullptr;
    uword_t bits = 7;
    ASSERT_EQ(build({1}, 0, tables().distance_base, tables().distance_extra, &root, &bits), 0);
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(root[0].op, 0);   // distance symbol 0: base 1, no extra bits
    EXPECT_EQ(root[0].value, 1);
    EXPECT_EQ(root[0].bits, 1);
    EXPECT_EQ(root[1].op, OP_INVALID);
    free_decode_table(root);
}

TEST(BuildDecodeTable, CodesFollowCanonicalOrderNotSymbolOrder)
{
    // Lengths 3, 1, 3, 2: symbol 1 gets 0, symbol 3 gets 10, symbols 0 and
    // 2 get 110 and 111. Streams below hold the first code bit lowest.
    decode_entry* root = nullptr;
    uword_t bits = 7;
    ASSERT_EQ(build({3, 1, 3, 2}, 19, nullptr, nullptr, &root, &bits), 0);
    EXPECT_EQ(bits, 3u);
    struct stream_case {
        uint32_t stream;
        uint16_t symbol;
        uint32_t length;
    };
    const stream_case cases[] = {{0b000, 1, 1}, {0b001, 3, 2}, {0b011, 0, 3}, {0b111, 2, 3}};
    for (const stream_case& c : cases) {
        const lookup_result r = lookup(root, bits, c.stream);
        EXPECT_EQ(r.entry->value, c.symbol) << "stream " << c.stream;
        EXPECT_EQ(r.bits_used, c.length) << "stream " << c.stream;
    }
    free_decode_table(root);
}

TEST(FreeDecodeTable, NullDoesNothing) { EXPECT_EQ(free_decode_table(nullptr), 0); }

// ---- Random codes --------------------------------------------------------

// Huffman code lengths for random weights (some symbols unused), retried
// until the longest code is at most 15 bits.
std::vector<uint32_t> random_huffman_lengths(std::mt19937& random, uint32_t count)
{
    for (;;) {
        std::vector<uint64_t> weight(count);
        std::geometric_distribution<int> skew(0.02);
        for (uint64_t& w : weight) {
            w = random() % 4 == 0 ? 0 : 1 + static_cast<uint64_t>(skew(random)) * (random() % 3 == 0 ? 40 : 1);
        }
        // Huffman's construction over (weight, node); depth is the length.
        std::vector<int> parent;
        std::priority_queue<std::pair<uint64_t, int>, std::vector<std::pair<uint64_t, int>>, std::greater<>> queue;
        std::vector<int> leaf_node(count, -1);
        for (uint32_t s = 0; s < count; s++) {
            if (weight[s] != 0) {
                leaf_node[s] = static_cast<int>(parent.size());
                parent.push_back(-1);
                queue.push({weight[s], leaf_node[s]});
            }
        }
        if (queue.size() < 2) {
            continue;
        }
        while (queue.size() > 1) {
            const auto a = queue.top();
            queue.pop();
            const auto b = queue.top();
            queue.pop();
            const int node = static_cast<int>(parent.size());
            parent.push_back(-1);
            parent[a.second] = node;
            parent[b.second] = node;
            queue.push({a.first + b.first, node});
        }
        std::vector<uint32_t> lengths(count, 0);
        uint32_t longest = 0;
        for (uint32_t s = 0; s < count; s++) {
            for (int n = leaf_node[s]; n >= 0 && parent[n] >= 0; n = parent[n]) {
                lengths[s]++;
            }
            longest = std::max(longest, lengths[s]);
        }
        if (longest <= 15) {
            return lengths;
        }
    }
}

// Random complete codes, and incomplete ones (one symbol removed), read back
// through every pattern.
TEST(BuildDecodeTable, RandomCodesDecodeEveryPattern)
{
    struct shape {
        uint32_t count;
        uword_t lookup_bits;
    };
    // The decoder's (count, lookup bits) pairs, and narrower roots that make
    // deeper sub-tables.
    const shape shapes[] = {{19, 7}, {30, 6}, {257, 9}, {286, 9}, {288, 9}, {30, 5}, {288, 7}, {288, 5}};
    std::mt19937 random(20261222);
    for (int round = 0; round < 32; round++) {
        const shape& sh = shapes[round % 8];
        std::vector<uint32_t> lengths = random_huffman_lengths(random, sh.count);
        const bool drop_one = (round / 8) % 2 == 1;
        if (drop_one) {
            for (uint32_t& length : lengths) {
                if (length != 0) {
                    length = 0;
                    break;
                }
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        decode_entry* root = nullptr;
        uword_t bits = sh.lookup_bits;
        const int result = build(lengths, sh.count, nullptr, nullptr, &root, &bits);
        ASSERT_EQ(result, drop_one ? 1 : 0);
        uint32_t shortest = 99;
        for (uint32_t length : lengths) {
            if (length != 0 && length < shortest) {
                shortest = length;
            }
        }
        const uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
        EXPECT_EQ(bits, std::min<uword_t>(std::max<uword_t>(sh.lookup_bits, shortest), longest));
        check_structure(root, bits);
        check_every_code(root, bits, lengths, sh.count, nullptr, nullptr);
        uint32_t invalid = 0;
        check_every_pattern(root, bits, lengths, sh.count, nullptr, nullptr, &invalid);
        EXPECT_EQ(invalid != 0, drop_one);
        free_decode_table(root);
    }
}

// A code that reaches more than one table width past the current table (the
// 11-bit codes right after the 5-bit one, with lookup bits 5): starting the
// sub-table's size from len - w would give it 6 index bits while the next
// level is linked as if it had 5, leaving entries unwritten. The sub-table
// must stay within the lookup bits.
TEST(BuildDecodeTable, CodeFarBeyondTheRootStaysWithinLookupBits)
{
    std::vector<uint32_t> lengths = {1, 2, 3, 4, 5};
    lengths.resize(69, 11);
    decode_entry* root = nullptr;
    uword_t bits = 5;
    ASSERT_EQ(build(lengths, 69, nullptr, nullptr, &root, &bits), 0);
    ASSERT_EQ(bits, 5u);
    check_structure(root, bits);
    check_every_code(root, bits, lengths, 69, nullptr, nullptr);
    uint32_t invalid = 0;
    check_every_pattern(root, bits, lengths, 69, nullptr, nullptr, &invalid);
    EXPECT_EQ(invalid, 0u);
    free_decode_table(root);
}

// ---- Out of memory --------------------------------------------------------

struct allocation_failure_case {
    const char* what;
    uint32_t failing_block;
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const allocation_failure_case& c, std::ostream* os) { *os << c.what; }

class OutOfMemory : public ::testing::TestWithParam<allocation_failure_case> {};

TEST_P(OutOfMemory, FixedLiteralCodeFreesWhatItMadeAndSays3)
{
    const std::vector<uint32_t> lengths = fixed_literal_lengths();
    decode_entry* root = nullptr;
    uword_t bits = 7;
    fail_table_allocation_at(GetParam().failing_block);
    ::testing::internal::CaptureStdout();
    const int result = build(lengths, 257, tables().length_base, tables().length_extra, &root, &bits);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    fail_table_allocation_at(0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(printed, "derave: error - inflate out of memory\n");
    // LeakSanitizer (asan preset) reports any block that was not freed.

    // The builder keeps no state: the next build works.
    ASSERT_EQ(build(lengths, 257, tables().length_base, tables().length_extra, &root, &bits), 0);
    free_decode_table(root);
}

INSTANTIATE_TEST_SUITE_P(Blocks, OutOfMemory,
                         ::testing::Values(allocation_failure_case{"root", 1}, allocation_failure_case{"first_sub_table", 2},
                                           allocation_failure_case{"middle_sub_table", 60},
                                           allocation_failure_case{"last_sub_table", 105}),
                         [](const ::testing::TestParamInfo<allocation_failure_case>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
