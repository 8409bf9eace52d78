// The deflate block decoder on crafted streams: stored, fixed and dynamic
// blocks, their header checks, long and far copies, the end of the input,
// out of memory inside a block, and where the decoder leaves the input.
#include <gtest/gtest.h>
#include <algorithm>

#include <string>
#include <vector>

#include "bit_writer.h"
#include "chunk_recorder.h"
#include "inflate/decode_table.h"
#include "inflate/inflate.h"

namespace {

struct crafted {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> output;   // what a correct decoder produces (result 0)
};

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Bytes that are all different within any 32768 in a row (mostly), so a
// copy from the wrong distance shows.
std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// Appends the bytes a (length, distance) copy produces.
void copy_expected(std::vector<uint8_t>& out, uint32_t length, uint32_t distance)
{
    for (uint32_t i = 0; i < length; i++) {
        out.push_back(out[out.size() - distance]);
    }
}

// A dynamic literal/length code with literal 'A' and the end of block, and
// one with 'A', the end of block and length symbol 257 (length 3).
std::vector<uint32_t> a_and_end() { return sparse_lengths(257, {{'A', 1}, {256, 1}}); }
std::vector<uint32_t> a_end_and_length3() { return sparse_lengths(258, {{'A', 1}, {256, 2}, {257, 2}}); }

// A final dynamic block with the given lengths, holding 'A', a copy of
// length 3 at distance 1 (when the codes have one), and the end of block.
crafted dynamic_a_block(const std::vector<uint32_t>& literal_lengths, const std::vector<uint32_t>& distance_lengths,
                        const dynamic_header& header)
{
    bit_writer w;
    put_dynamic_header(w, 1, header);
    const huffman_code literals = make_code(literal_lengths);
    const huffman_code distances = make_code(distance_lengths);
    put_symbol(w, literals, 'A');
    crafted c;
    c.output = text("A");
    if (literal_lengths.size() > 257 && literal_lengths[257] != 0) {
        put_match(w, literals, distances, 3, 1);
        c.output = text("AAAA");
    } else {
        put_symbol(w, literals, 'A');
        c.output = text("AA");
    }
    put_symbol(w, literals, 256);
    c.stream = finish_stream(w);
    return c;
}

crafted dynamic_a_block(const std::vector<uint32_t>& literal_lengths, const std::vector<uint32_t>& distance_lengths)
{
    return dynamic_a_block(literal_lengths, distance_lengths, plain_dynamic_header(literal_lengths, distance_lengths));
}

// Only the first 14 bits of a dynamic header, then bytes to spare.
crafted dynamic_counts(uint32_t hlit_field, uint32_t hdist_field)
{
    bit_writer w;
    put_block_header(w, 1, BLOCK_DYNAMIC);
    put_bits(w, hlit_field, 5);
    put_bits(w, hdist_field, 5);
    put_bits(w, 15, 4);
    for (int i = 0; i < 16; i++) {
        put_bits(w, 0, 8);
    }
    return {finish_stream(w), {}};
}

// A fixed block: 'x', then the given literal/length symbol (and, for a
// length symbol, distance symbol `distance_symbol`), then end of block.
crafted fixed_with_symbols(uint32_t literal_symbol, uint32_t distance_symbol)
{
    bit_writer w;
    put_block_header(w, 1, BLOCK_FIXED);
    put_symbol(w, fixed_literal_code(), 'x');
    put_symbol(w, fixed_literal_code(), literal_symbol);
    put_symbol(w, fixed_distance_code(), distance_symbol);
    put_symbol(w, fixed_literal_code(), 256);
    return {finish_stream(w), {}};
}

// `prefix` as stored blocks (not final), then a final fixed block with one
// copy and the end of block.
crafted stored_then_copy(const std::vector<uint8_t>& prefix, uint32_t length, uint32_t distance)
{
    bit_writer w;
    for (size_t at = 0; at < prefix.size(); at += 65535) {
        const size_t span = std::min<size_t>(65535, prefix.size() - at);
        put_stored_block(w, 0, std::vector<uint8_t>(prefix.begin() + static_cast<long>(at),
                                                     prefix.begin() + static_cast<long>(at + span)));
    }
    put_block_header(w, 1, BLOCK_FIXED);
    put_match(w, fixed_literal_code(), fixed_distance_code(), length, distance);
    put_symbol(w, fixed_literal_code(), 256);
    crafted c{finish_stream(w), prefix};
    copy_expected(c.output, length, distance);
    return c;
}

struct block_case {
    const char* name;
    crafted (*make)();
    int result;
    const char* before_fault = "";   // what a failing stream decodes before its fault
};

const block_case block_cases[] = {
    {"StoredLen0", [] {
         bit_writer w;
         put_stored_block(w, 1, {});
         return crafted{finish_stream(w), {}};
     }, 0},
    {"StoredBlocksInARow", [] {
         bit_writer w;
         put_stored_block(w, 0, text("ab"));
         put_stored_block(w, 0, {});
         put_stored_block(w, 1, text("c"));
         return crafted{finish_stream(w), text("abc")};
     }, 0},
    {"StoredAfterFixedStartsAtAByteBoundary", [] {
         bit_writer w;
         put_block_header(w, 0, BLOCK_FIXED);
         put_symbol(w, fixed_literal_code(), 'q');
         put_symbol(w, fixed_literal_code(), 256);
         put_stored_block(w, 1, text("rs"));
         return crafted{finish_stream(w), text("qrs")};
     }, 0},
    {"StoredLenNlenMismatch", [] {
         bit_writer w;
         put_stored_block_fields(w, 1, 3, (3 ^ 0xFFFFu) ^ 0x0100u, text("abc"));
         return crafted{finish_stream(w), {}};
     }, 1},
    {"BlockType3", [] {
         bit_writer w;
         put_block_header(w, 1, BLOCK_RESERVED);
         put_bits(w, 0, 16);
         return crafted{finish_stream(w), {}};
     }, 2},
    {"Hlit287", [] { return dynamic_counts(30, 0); }, 1},
    {"Hlit288", [] { return dynamic_counts(31, 0); }, 1},
    {"Hdist31", [] { return dynamic_counts(0, 30); }, 1},
    {"Hdist32", [] { return dynamic_counts(0, 31); }, 1},
    {"FirstRepeat16RepeatsZero", [] {
         // 16 first: three lengths of 0 for symbols 0..2, then the rest one
         // by one. A decoder that repeated anything else would get an
         // over-subscribed code.
         const std::vector<uint32_t> lit = a_and_end();
         const std::vector<uint32_t> dist = {1};
         dynamic_header h = plain_dynamic_header(lit, dist);
         h.items.erase(h.items.begin(), h.items.begin() + 3);
         h.items.insert(h.items.begin(), {16, 0});
         return dynamic_a_block(lit, dist, h);
     }, 0},
    {"RepeatPastTheLastLength", [] {
         // HLIT 257 + HDIST 1 = 258 lengths; 138 + 138 zeros run past them.
         const std::vector<uint32_t> lit = a_and_end();
         dynamic_header h = plain_dynamic_header(lit, {1});
         h.items = {{18, 127}, {18, 127}};
         return dynamic_a_block(lit, {1}, h);
     }, 1},
    {"RepeatCrossesIntoDistanceLengths", [] {
         // 260 literal/length and 4 distance lengths; one run of five zeros
         // covers symbols 257..259 and distance symbols 0 and 1.
         const std::vector<uint32_t> lit = sparse_lengths(260, {{'A', 1}, {256, 1}});
         const std::vector<uint32_t> dist = {0, 0, 1, 1};
         dynamic_header h = plain_dynamic_header(lit, dist);
         h.items = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 52 - 11}, {1, 0}, {17, 5 - 3}, {1, 0}, {1, 0}};
         return dynamic_a_block(lit, dist, h);
     }, 0},
    {"Repeat16AfterZerosRepeatsZeroAndEndsAtTheLastLength", [] {
         // After a run of zeros (18) the previous length is 0, so the 16 for
         // symbols 253..255 repeats 0 (repeating the 1 of symbol 65 would
         // over-subscribe the code); the last 16 ends exactly at HLIT + HDIST.
         const std::vector<uint32_t> lit = a_and_end();
         const std::vector<uint32_t> dist = {2, 2, 2, 2};
         dynamic_header h = plain_dynamic_header(lit, dist);
         h.items = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 49 - 11}, {16, 0}, {1, 0}, {2, 0}, {16, 0}};
         return dynamic_a_block(lit, dist, h);
     }, 0},
    {"LiteralCodeOverSubscribed", [] {
         return dynamic_a_block(sparse_lengths(257, {{'A', 1}, {'B', 1}, {256, 1}}), {1});
     }, 2},
    {"LiteralCodeIncomplete", [] { return dynamic_a_block(sparse_lengths(257, {{'A', 1}, {256, 2}}), {1}); }, 1},
    {"CodeLengthCodeOverSubscribed", [] {
         dynamic_header h = plain_dynamic_header(a_and_end(), {1});
         h.code_length_lengths = sparse_lengths(19, {{0, 1}, {1, 1}, {2, 1}});
         h.items.clear();
         crafted c = dynamic_a_block(a_and_end(), {1}, h);
         c.stream.resize(c.stream.size() + 8, 0);
         return c;
     }, 2},
    {"CodeLengthCodeIncomplete", [] {
         dynamic_header h = plain_dynamic_header(a_and_end(), {1});
         h.code_length_lengths = sparse_lengths(19, {{0, 2}, {1, 2}, {18, 2}});
         h.items.clear();
         crafted c = dynamic_a_block(a_and_end(), {1}, h);
         c.stream.resize(c.stream.size() + 8, 0);
         return c;
     }, 1},
    // A distance code with no codes at all is a block of literals only
    // (RFC 1951 3.2.7); a distance in such a block is bad data.
    {"NoDistanceCodesWithOnlyLiterals", [] { return dynamic_a_block(a_and_end(), {0}); }, 0},
    {"NoDistanceCodesInThirtyLengths", [] { return dynamic_a_block(a_and_end(), std::vector<uint32_t>(30, 0)); }, 0},
    {"NoDistanceCodesButACopy", [] {
         const std::vector<uint32_t> lit = a_end_and_length3();
         bit_writer w;
         put_dynamic_header(w, 1, plain_dynamic_header(lit, {0}));
         put_symbol(w, make_code(lit), 'A');
         put_symbol(w, make_code(lit), 257);
         return crafted{finish_stream(w), {}};
     }, 1, "A"},
    {"SingleDistanceLengthOf1", [] { return dynamic_a_block(a_end_and_length3(), {1}); }, 0},
    {"SingleDistanceLengthOf15", [] { return dynamic_a_block(a_end_and_length3(), {15}); }, 0},
    // One code of one bit among more distance lengths, the others 0: as
    // legal as a single length of 1.
    {"OneOneBitDistanceCodeOfTwo", [] { return dynamic_a_block(a_end_and_length3(), {1, 0}); }, 0},
    {"OneOneBitDistanceCodeOfTwoOtherSymbol", [] { return dynamic_a_block(a_and_end(), {0, 1}); }, 0},
    {"TwoDistanceLengthsOfTwoBits", [] { return dynamic_a_block(a_end_and_length3(), {2, 2}); }, 1},
    {"FixedLiteralSymbol286", [] { return fixed_with_symbols(286, 0); }, 1, "x"},
    {"FixedLiteralSymbol287", [] { return fixed_with_symbols(287, 0); }, 1, "x"},
    {"FixedDistanceSymbol30", [] { return fixed_with_symbols(257, 30); }, 1, "x"},
    {"FixedDistanceSymbol31", [] { return fixed_with_symbols(257, 31); }, 1, "x"},
    {"Length258AtDistance1", [] { return stored_then_copy(text("x"), 258, 1); }, 0},
    {"Distance32768", [] { return stored_then_copy(pattern(32768, 1), 258, 32768); }, 0},
    {"Distance32768AfterTheWindowWrapped", [] { return stored_then_copy(pattern(40000, 2), 258, 32768); }, 0},
    {"CopyAcrossTheWindowEnd", [] { return stored_then_copy(pattern(32700, 3), 258, 1000); }, 0},
    // Overlapping copies: the source runs into the bytes being written, so
    // the copy repeats a period of `distance` bytes. Near 8 is where a copy
    // a word at a time would start to see bytes it has not written yet.
    {"OverlapDistance2", [] { return stored_then_copy(pattern(20, 5), 258, 2); }, 0},
    {"OverlapDistance3", [] { return stored_then_copy(pattern(20, 6), 258, 3); }, 0},
    {"OverlapDistance7", [] { return stored_then_copy(pattern(20, 7), 258, 7); }, 0},
    {"OverlapDistance8", [] { return stored_then_copy(pattern(20, 8), 258, 8); }, 0},
    {"OverlapDistance9", [] { return stored_then_copy(pattern(20, 9), 258, 9); }, 0},
    {"OverlapDistance8AcrossTheWindowEnd", [] { return stored_then_copy(pattern(32765, 10), 100, 8); }, 0},
    {"Distance1AcrossTheWindowEnd", [] { return stored_then_copy(pattern(32760, 11), 258, 1); }, 0},
    {"SourceWrapsPastTheWindowEnd", [] { return stored_then_copy(pattern(32768 + 10, 12), 258, 20); }, 0},
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const block_case& c, std::ostream* os) { *os << c.name; }

class Blocks : public ::testing::TestWithParam<block_case> {};

TEST_P(Blocks, ResultAndOutput)
{
    const crafted c = GetParam().make();
    ::testing::internal::CaptureStdout();
    const int result = inflate_memory(c.stream);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(printed, "") << "the decoder prints nothing for bad data; the driver does";
    if (result == 0) {
        EXPECT_EQ(recorded_output(), c.output);
        EXPECT_EQ(recorder_input_position(), static_cast<long>(c.stream.size()) )
            << "every byte of the stream is used, and none past it (the padding is in the last byte)";
    } else {
        EXPECT_EQ(recorded_output(), text(GetParam().before_fault)) << "what came before the fault is handed on";
    }
}

// With plenty of input behind the stream, a dynamic block's code lengths
// are read by the fast reader and its symbols by the fast loop instead of
// the exact reader: the same result, the same output, and the input left
// at the same byte, for the faulty streams too.
TEST_P(Blocks, TheSameWithMoreInputBehind)
{
    const crafted c = GetParam().make();
    ::testing::internal::CaptureStdout();
    const int alone = inflate_memory(c.stream);
    const std::vector<uint8_t> output = recorded_output();
    const long position = recorder_input_position();
    std::vector<uint8_t> padded = c.stream;
    for (uint32_t i = 0; i < 4096; i++) {
        padded.push_back(static_cast<uint8_t>(0xA5 ^ (i * 7)));
    }
    const int behind = inflate_memory(padded);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(behind, alone);
    EXPECT_EQ(recorded_output(), output);
    EXPECT_EQ(recorder_input_position(), position);
}

INSTANTIATE_TEST_SUITE_P(Crafted, Blocks, ::testing::ValuesIn(block_cases),
                         [](const ::testing::TestParamInfo<block_case>& info) { return std::string(info.param.name); });

// ---- End of the input ---------------------------------------------------

struct truncated_case {
    const char* name;
    crafted (*make)();   // the output: what comes before the end
};

crafted cut(crafted c, size_t size)
{
    c.stream.resize(size);
    return c;
}

const truncated_case truncated_cases[] = {
    {"EmptyInput", [] { return crafted{}; }},
    {"InsideStoredData", [] {
         bit_writer w;
         put_stored_block(w, 1, text("abcdef"));
         crafted c{finish_stream(w), text("abcd")};
         return cut(c, c.stream.size() - 2);
     }},
    {"InsideStoredLength", [] {
         bit_writer w;
         put_stored_block(w, 1, text("abcdef"));
         return cut(crafted{finish_stream(w), {}}, 2);
     }},
    {"FixedBlockWithoutEnd", [] {
         bit_writer w;
         put_block_header(w, 1, BLOCK_FIXED);
         for (char ch : std::string("literals only")) {
             put_symbol(w, fixed_literal_code(), static_cast<uint8_t>(ch));
         }
         return crafted{finish_stream(w), text("literals only")};
     }},
    {"InsideDynamicHeader", [] { return cut(crafted{dynamic_a_block(a_and_end(), {1}).stream, {}}, 6); }},
    {"NoFinalBlock", [] {
         bit_writer w;
         put_stored_block(w, 0, text("not final"));
         return crafted{finish_stream(w), text("not final")};
     }},
    {"DynamicCodeWithoutEndOfBlock", [] {
         // 'A' and 'B' fill the code space, so symbol 256 has no code and
         // the block cannot end before the input does.
         const std::vector<uint32_t> lit = sparse_lengths(257, {{'A', 1}, {'B', 1}});
         bit_writer w;
         put_dynamic_header(w, 1, plain_dynamic_header(lit, {1}));
         const huffman_code literals = make_code(lit);
         crafted c;
         for (int i = 0; i < 100; i++) {
             c.output.push_back(i % 3 == 0 ? 'A' : 'B');
             put_symbol(w, literals, c.output.back());
         }
         c.stream = finish_stream(w);
         return c;
     }},
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const truncated_case& c, std::ostream* os) { *os << c.name; }

class EndOfInput : public ::testing::TestWithParam<truncated_case> {};

// The end of the input is a result like any other, and every code that was
// complete before it is decoded and handed on. The padding bits of the
// last byte are input too: where they form codes (a code space filled by
// one-bit codes), those symbols come out after the ones written.
TEST_P(EndOfInput, HandsOnWhatCameBefore)
{
    const crafted c = GetParam().make();
    ::testing::internal::CaptureStdout();
    const int result = inflate_memory(c.stream);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, INFLATE_INPUT_ENDED);
    const std::vector<uint8_t> output = recorded_output();
    ASSERT_GE(output.size(), c.output.size());
    EXPECT_TRUE(std::equal(c.output.begin(), c.output.end(), output.begin()));
    EXPECT_LE(output.size(), c.output.size() + 7) << "only padding bits can add symbols";
}

// A lookup near the end asks for more bits than there are; a code that the
// bits present complete is still decoded. Here the last code, 'i' of 8
// bits, ends exactly at the end of the input, and the literal table is
// 9 bits wide.
TEST(EndOfInput, ShortCodeAtTheEndIsDecoded)
{
    const std::vector<uint32_t> lit = sparse_lengths(257, {{'c', 1}, {256, 2}, {'d', 3}, {'e', 4}, {'f', 5},
                                                         {'g', 6}, {'h', 7}, {'i', 8}, {'j', 9}, {'k', 9}});
    const huffman_code literals = make_code(lit);
    bit_writer w;
    put_dynamic_header(w, 1, plain_dynamic_header(lit, {1}));
    std::vector<uint8_t> expected = text("j");
    put_symbol(w, literals, 'j');
    while (w.pending_count != 0) {   // one-bit codes up to a byte boundary
        put_symbol(w, literals, 'c');
        expected.push_back('c');
    }
    put_symbol(w, literals, 'i');
    expected.push_back('i');
    ASSERT_EQ(w.pending_count, 0u);
    EXPECT_EQ(inflate_memory(finish_stream(w)), INFLATE_INPUT_ENDED);
    EXPECT_EQ(recorded_output(), expected);
}

INSTANTIATE_TEST_SUITE_P(Truncated, EndOfInput, ::testing::ValuesIn(truncated_cases),
                         [](const ::testing::TestParamInfo<truncated_case>& info) {
                             return std::string(info.param.name);
                         });

// ---- Out of memory inside a block -----------------------------------------

struct memory_case {
    const char* name;
    crafted (*make)();
    uint32_t failing_block;
};

crafted fixed_hello()
{
    bit_writer w;
    put_block_header(w, 1, BLOCK_FIXED);
    for (char ch : std::string("hello")) {
        put_symbol(w, fixed_literal_code(), static_cast<uint8_t>(ch));
    }
    put_symbol(w, fixed_literal_code(), 256);
    return {finish_stream(w), text("hello")};
}

crafted dynamic_aaaa() { return dynamic_a_block(a_end_and_length3(), {1}); }

// Tables are made in this order, a flat structure being one allocation:
// fixed block, the literal/length table then the distance table; dynamic
// block, the code-length table, then the literal/length and distance
// tables.
const memory_case memory_cases[] = {
    {"FixedLiteralTable", fixed_hello, 1},
    {"FixedDistanceTable", fixed_hello, 2},
    {"DynamicCodeLengthTable", dynamic_aaaa, 1},
    {"DynamicLiteralTable", dynamic_aaaa, 2},
    {"DynamicDistanceTable", dynamic_aaaa, 3},
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }

class OutOfMemoryInBlock : public ::testing::TestWithParam<memory_case> {};

TEST_P(OutOfMemoryInBlock, ResultIs3AndNothingIsLeft)
{
    const crafted c = GetParam().make();
    fail_table_allocation_at(GetParam().failing_block);
    ::testing::internal::CaptureStdout();
    const int result = inflate_memory(c.stream);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    fail_table_allocation_at(0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(printed, "derave: error - inflate out of memory\n");
    EXPECT_EQ(recorded_output(), std::vector<uint8_t>());
    // Leaks are LeakSanitizer's to find (asan preset). One block later the
    // same stream decodes: the counting was exact.
    EXPECT_EQ(inflate_memory(c.stream), 0);
    EXPECT_EQ(recorded_output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Blocks, OutOfMemoryInBlock, ::testing::ValuesIn(memory_cases),
                         [](const ::testing::TestParamInfo<memory_case>& info) {
                             return std::string(info.param.name);
                         });

// ---- How far the decoder reads -------------------------------------------

// After the deflate data comes the gzip trailer. A lookup as wide as the
// table may read past a short final code; the decoder gives back every
// whole byte it did not use, so the input stands exactly after the data.
struct read_ahead_case {
    const char* name;
    crafted (*make)();
};

crafted dynamic_end_only_wide_table()
{
    // End of block has a 1-bit code but the longest code is 9 bits, so the
    // lookup asks for 9 bits.
    const std::vector<uint32_t> lit = sparse_lengths(
        257, {{256, 1}, {'A', 2}, {'B', 3}, {'C', 4}, {'D', 5}, {'E', 6}, {'F', 7}, {'G', 8}, {'H', 9}, {'I', 9}});
    bit_writer w;
    put_dynamic_header(w, 1, plain_dynamic_header(lit, {1}));
    put_symbol(w, make_code(lit), 256);
    return {finish_stream(w), {}};
}

crafted dynamic_then_final_fixed()
{
    const std::vector<uint32_t> lit = sparse_lengths(
        257, {{256, 1}, {'A', 2}, {'B', 3}, {'C', 4}, {'D', 5}, {'E', 6}, {'F', 7}, {'G', 8}, {'H', 9}, {'I', 9}});
    bit_writer w;
    put_dynamic_header(w, 0, plain_dynamic_header(lit, {1}));
    put_symbol(w, make_code(lit), 'H');
    put_symbol(w, make_code(lit), 256);
    put_block_header(w, 1, BLOCK_FIXED);
    put_symbol(w, fixed_literal_code(), 'z');
    put_symbol(w, fixed_literal_code(), 256);
    return {finish_stream(w), text("Hz")};
}

crafted stored_abc()
{
    bit_writer w;
    put_stored_block(w, 1, text("abc"));
    return {finish_stream(w), text("abc")};
}

const read_ahead_case read_ahead_cases[] = {
    {"FinalStored", stored_abc},
    {"FinalFixed", fixed_hello},
    {"FinalFixedAfterDynamic", dynamic_then_final_fixed},
    {"FinalDynamic", dynamic_aaaa},
    {"FinalDynamicWideLookup", dynamic_end_only_wide_table},
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const read_ahead_case& c, std::ostream* os) { *os << c.name; }

class ReadAhead : public ::testing::TestWithParam<read_ahead_case> {};

TEST_P(ReadAhead, StopsExactlyAfterTheData)
{
    const crafted c = GetParam().make();
    // Padding the data by shifting it across every bit offset is not
    // possible in a byte stream, so the trailer is what follows instead.
    std::vector<uint8_t> with_trailer = c.stream;
    for (uint8_t byte : text("TRAILER!")) {
        with_trailer.push_back(byte);
    }
    ASSERT_EQ(inflate_memory(with_trailer), 0);
    EXPECT_EQ(recorded_output(), c.output);
    EXPECT_EQ(recorder_input_position(), static_cast<long>(c.stream.size()));
}

INSTANTIATE_TEST_SUITE_P(Streams, ReadAhead, ::testing::ValuesIn(read_ahead_cases),
                         [](const ::testing::TestParamInfo<read_ahead_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// ---- The fast loop ---------------------------------------------------------

namespace {

// What follows the deflate data in these streams: more than the fast
// loop's look-ahead, so that it decodes the whole block.
const std::vector<uint8_t> trailer_bytes = text("TRAILER!trailer!TRAILER!");

struct fast_case {
    const char* name;
    uint32_t prefix_size;                               // stored bytes before the fixed block
    std::vector<std::pair<uint32_t, uint32_t>> copies;  // (length, distance), each after one literal
};

// Distances 1..9 (below, at and above the word size) with every length
// from 3 to 20 and the longest; copies that start just before the
// window's end and run on into its slack; sources that wrap to the
// window's top, run over its end, or lie just ahead of the destination.
std::vector<fast_case> fast_cases()
{
    std::vector<fast_case> cases;
    for (uint32_t distance = 1; distance <= 9; distance++) {
        fast_case c{"", 40, {}};
        for (uint32_t length = 3; length <= 20; length++) {
            c.copies.push_back({length, distance});
        }
        c.copies.push_back({258, distance});
        cases.push_back(c);
    }
    static const char* const distance_names[] = {"Distance1", "Distance2", "Distance3", "Distance4", "Distance5",
                                                 "Distance6", "Distance7", "Distance8", "Distance9"};
    for (uint32_t i = 0; i < 9; i++) {
        cases[i].name = distance_names[i];
    }
    cases.push_back({"IntoTheSlackAtDistances1To9", 32768 - 262, {}});
    for (uint32_t distance = 1; distance <= 9; distance++) {
        cases.back().copies.push_back({distance % 2 == 0 ? 258u : 27u, distance});
    }
    cases.push_back({"IntoTheSlackFar", 32768 - 100, {{258, 1000}, {258, 32768}, {200, 300}}});
    cases.push_back({"LastByteBeforeTheEnd", 32767 - 1, {{258, 5}, {258, 20000}}});
    cases.push_back({"SourceWrapsToTheTop", 40000, {{258, 32000}, {100, 7300}, {258, 7300 + 400}}});
    cases.push_back({"SourceRunsOverTheEnd", 32768 + 50, {{258, 100}, {258, 32768 - 100}}});
    cases.push_back({"SourceJustAhead", 40000, {{258, 32768}, {30, 32767}, {30, 32761}, {30, 32760}, {9, 32763}}});
    cases.push_back({"FarBeforeAnyByte", 10, {{258, 32768}, {20, 30000}}});
    return cases;
}

// A stored prefix, then a final fixed block of one literal before each
// copy, then the trailer bytes.
crafted fast_stream(const fast_case& c)
{
    std::vector<uint8_t> prefix = pattern(c.prefix_size, c.prefix_size + 1);
    bit_writer w;
    for (size_t at = 0; at < prefix.size(); at += 65535) {
        const size_t span = std::min<size_t>(65535, prefix.size() - at);
        put_stored_block(w, 0, std::vector<uint8_t>(prefix.begin() + static_cast<long>(at),
                                                     prefix.begin() + static_cast<long>(at + span)));
    }
    crafted out{{}, prefix};
    // A copy from before the first byte reads the window's zeros.
    std::vector<uint8_t> history(32768, 0);
    history.insert(history.end(), prefix.begin(), prefix.end());
    put_block_header(w, 1, BLOCK_FIXED);
    uint8_t literal = 'a';
    for (const auto& copy : c.copies) {
        put_symbol(w, fixed_literal_code(), literal);
        history.push_back(literal);
        out.output.push_back(literal);
        literal = static_cast<uint8_t>(literal == 'z' ? 'a' : literal + 1);
        put_match(w, fixed_literal_code(), fixed_distance_code(), copy.first, copy.second);
        for (uint32_t i = 0; i < copy.first; i++) {
            history.push_back(history[history.size() - copy.second]);
            out.output.push_back(history.back());
        }
    }
    put_symbol(w, fixed_literal_code(), 256);
    out.stream = finish_stream(w);
    return out;
}

class FastLoop : public ::testing::TestWithParam<fast_case> {};

void PrintTo(const fast_case& c, std::ostream* os) { *os << c.name; }

TEST_P(FastLoop, CopiesAsTheRuleSays)
{
    const crafted c = fast_stream(GetParam());
    std::vector<uint8_t> input = c.stream;
    input.insert(input.end(), trailer_bytes.begin(), trailer_bytes.end());
    ASSERT_EQ(inflate_memory(input), 0);
    EXPECT_TRUE(recorded_output() == c.output) << "output differs";
    EXPECT_EQ(recorder_input_position(), static_cast<long>(c.stream.size()));
}

INSTANTIATE_TEST_SUITE_P(Copies, FastLoop, ::testing::ValuesIn(fast_cases()),
                         [](const ::testing::TestParamInfo<fast_case>& info) { return std::string(info.param.name); });

// A stream cut after every byte count: the fast loop decodes until fewer
// than its look-ahead of bytes are left, the exact path from there; what
// comes out is exactly the symbols whose bits all arrived.
TEST(FastLoop, CutAnywhereHandsOnEveryCompleteSymbol)
{
    const huffman_code& literals = fixed_literal_code();
    const huffman_code& distances = fixed_distance_code();
    bit_writer w;
    put_block_header(w, 1, BLOCK_FIXED);
    std::vector<uint8_t> output;
    std::vector<std::pair<size_t, size_t>> ends;   // (bits written, bytes decoded) after each symbol
    const auto bits_written = [&w] { return w.bytes.size() * 8 + w.pending_count; };
    ends.push_back({bits_written(), 0});
    for (int i = 0; i < 600; i++) {
        const uint8_t literal = static_cast<uint8_t>(i * 37 + (i >> 3));
        put_symbol(w, literals, literal);
        output.push_back(literal);
        ends.push_back({bits_written(), output.size()});
        if (i % 3 == 2) {
            const uint32_t distance = 1 + static_cast<uint32_t>(i * 7) % std::min<uint32_t>(40, static_cast<uint32_t>(output.size()));
            const uint32_t length = 3 + static_cast<uint32_t>(i) % 40;
            put_match(w, literals, distances, length, distance);
            copy_expected(output, length, distance);
            ends.push_back({bits_written(), output.size()});
        }
    }
    const std::vector<uint8_t> stream = finish_stream(w);
    for (size_t cut = 1; cut < stream.size(); cut++) {
        const std::vector<uint8_t> input(stream.begin(), stream.begin() + static_cast<long>(cut));
        size_t expected = 0;
        for (const auto& end : ends) {
            if (end.first <= cut * 8) {
                expected = end.second;
            }
        }
        ASSERT_EQ(inflate_memory(input), INFLATE_INPUT_ENDED) << "cut at " << cut;
        const std::vector<uint8_t> got = recorded_output();
        ASSERT_EQ(got.size(), expected) << "cut at " << cut;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), output.begin())) << "cut at " << cut;
    }
}

}  // namespace
