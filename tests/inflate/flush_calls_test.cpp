// The decoder's calls of flush_window, seen through a stand-in for the
// window module: a full window is handed on with WINDOW_END each time it
// fills (by the exact path; the fast loop may run past the end), and once
// more, partly filled (possibly with nothing new), when the stream ends,
// also when it ends with a failure. The stand-in records the new bytes of
// each call (those from WINDOW_START on) and moves the history as the real
// window does.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "bit_writer.h"
#include "common/archive_feed.h"
#include "inflate/inflate.h"
#include "inflate/window.h"

uint8_t window_storage[WINDOW_BUFFER_SIZE];
uint8_t* window = window_storage;
uword_t window_pos = 0;

namespace {

std::vector<uint32_t> flush_counts;
std::vector<uint8_t> flushed_bytes;

}  // namespace

int flush_window(uword_t count)
{
    flush_counts.push_back(count - WINDOW_START);
    flushed_bytes.insert(flushed_bytes.end(), window + WINDOW_START, window + count);
    memmove(window, window + (count - WINDOW_START), WINDOW_START);
    return 0;
}

namespace {

int decode(const std::vector<uint8_t>& stream)
{
    flush_counts.clear();
    flushed_bytes.clear();
    feed_archive(stream);
    return decompress_stream();
}

std::vector<uint8_t> data_of(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i++) {
        data[i] = static_cast<uint8_t>((i * 40503u) >> 7);
    }
    return data;
}

struct flush_case {
    uint32_t decoded_size;
    std::vector<uint32_t> counts;
};

constexpr uint32_t FULL = WINDOW_OUTPUT_SIZE;

// Test names and failure reports show the case, not its bytes.
void PrintTo(const flush_case& c, std::ostream* os) { *os << c.decoded_size << " bytes"; }

class FlushCalls : public ::testing::TestWithParam<flush_case> {};

TEST_P(FlushCalls, FullWindowsThenTheRest)
{
    const std::vector<uint8_t> data = data_of(GetParam().decoded_size);
    bit_writer w;
    put_stored_data(w, data);
    window_pos = 1234;   // decompress_stream starts the window afresh
    ASSERT_EQ(decode(finish_stream(w)), 0);
    EXPECT_EQ(flush_counts, GetParam().counts);
    EXPECT_EQ(flushed_bytes, data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlushCalls,
                         ::testing::Values(flush_case{0, {0}}, flush_case{5000, {5000}},
                                           flush_case{FULL - 1, {FULL - 1}}, flush_case{FULL, {FULL, 0}},
                                           flush_case{FULL + 1, {FULL, 1}},
                                           flush_case{2 * FULL, {FULL, FULL, 0}}),
                         [](const ::testing::TestParamInfo<flush_case>& info) {
                             return "Bytes" + std::to_string(info.param.decoded_size);
                         });

// A copy that fills the window hands it on too, and the copy goes on at
// the new window's start, from the history moved there.
TEST(FlushCalls, CopyFillingTheWindow)
{
    std::vector<uint8_t> data = data_of(FULL - 100);
    bit_writer w;
    for (size_t at = 0; at < data.size(); at += 65535) {
        const size_t end = data.size() - at < 65535 ? data.size() : at + 65535;
        put_stored_block(w, 0, std::vector<uint8_t>(data.begin() + static_cast<long>(at),
                                                     data.begin() + static_cast<long>(end)));
    }
    put_block_header(w, 1, BLOCK_FIXED);
    put_match(w, fixed_literal_code(), fixed_distance_code(), 100, 5000);
    put_symbol(w, fixed_literal_code(), 256);
    ASSERT_EQ(decode(finish_stream(w)), 0);
    for (int i = 0; i < 100; i++) {
        data.push_back(data[data.size() - 5000]);
    }
    EXPECT_EQ(flush_counts, (std::vector<uint32_t>{FULL, 0}));
    EXPECT_EQ(flushed_bytes, data);
}

// What was decoded before a failed block is sound, and is handed on.
TEST(FlushCalls, WhatCameBeforeAFailedBlock)
{
    bit_writer w;
    put_stored_block(w, 0, data_of(100));
    put_block_header(w, 1, BLOCK_RESERVED);
    EXPECT_EQ(decode(finish_stream(w)), INFLATE_BAD_LENGTHS);
    EXPECT_EQ(flush_counts, (std::vector<uint32_t>{100}));
    EXPECT_EQ(flushed_bytes, data_of(100));
}

}  // namespace
