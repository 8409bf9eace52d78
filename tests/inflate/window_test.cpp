// flush_window, stage_window and flush_staging_buffer: chunk sizes and
// contents, the bytes left staged, and a sink that asks to stop. The host
// build hands windows on directly (WINDOW_DIRECT_OUTPUT); the staging path,
// which the DOS build takes, is tested through stage_window.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "bit_writer.h"
#include "chunk_recorder.h"
#include "inflate/window.h"

namespace {

void fill_window(uint32_t seed)
{
    for (uint32_t i = 0; i < WINDOW_SIZE; i++) {
        window[i] = static_cast<uint8_t>((i * 131u + seed * 7u + (i >> 9)) & 0xFF);
    }
}

std::vector<uint8_t> window_bytes(uint32_t from, uint32_t to) { return std::vector<uint8_t>(window + from, window + to); }

std::vector<uint8_t> staged() { return std::vector<uint8_t>(staging_buffer, staging_buffer + staging_count); }

// Chunk contents as seen by the sink, and the invariant between
// staging_write_ptr and staging_count.
void check_chunks(const std::vector<uint8_t>& expected_output)
{
    EXPECT_EQ(recorded_output(), expected_output);
    EXPECT_EQ(staging_write_ptr, staging_buffer + staging_count);
}

TEST(StageWindow, ZeroDoesNothing)
{
    recorder_reset();
    fill_window(1);
    stage_window(10);
    stage_window(0);
    EXPECT_EQ(staging_count, 10u);
    EXPECT_EQ(staged(), window_bytes(0, 10));
    check_chunks({});
}

TEST(StageWindow, FullWindowWithNothingStagedMakes16Chunks)
{
    recorder_reset();
    fill_window(2);
    stage_window(WINDOW_SIZE);
    EXPECT_EQ(recorded_chunk_sizes(), std::vector<uint32_t>(16, 2048));
    EXPECT_EQ(staging_count, 0u);
    check_chunks(window_bytes(0, WINDOW_SIZE));
}

TEST(StageWindow, FullWindowWith100StagedLeavesTheLast100Staged)
{
    recorder_reset();
    fill_window(3);
    stage_window(100);
    std::vector<uint8_t> expected = window_bytes(0, 100);
    fill_window(4);
    stage_window(WINDOW_SIZE);
    EXPECT_EQ(recorded_chunk_sizes(), std::vector<uint32_t>(16, 2048));
    const std::vector<uint8_t> handed_on = window_bytes(0, WINDOW_SIZE - 100);
    expected.insert(expected.end(), handed_on.begin(), handed_on.end());
    check_chunks(expected);
    EXPECT_EQ(staged(), window_bytes(WINDOW_SIZE - 100, WINDOW_SIZE));
}

TEST(StageWindow, BelowTheRoomLeftOnlyCopies)
{
    recorder_reset();
    fill_window(5);
    stage_window(1000);
    stage_window(1047);   // 2047 staged: one short of a chunk
    EXPECT_EQ(staging_count, 2047u);
    check_chunks({});
    stage_window(1);      // the 2048th byte hands the chunk on
    EXPECT_EQ(recorded_chunk_sizes(), std::vector<uint32_t>{2048});
    EXPECT_EQ(staging_count, 0u);
    std::vector<uint8_t> expected = window_bytes(0, 1000);
    const std::vector<uint8_t> second = window_bytes(0, 1047);
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back(window[0]);
    check_chunks(expected);
}

TEST(FlushStagingBuffer, EmptyBufferHandsNothingOn)
{
    recorder_reset();
    EXPECT_EQ(flush_staging_buffer(), 0);
    EXPECT_TRUE(recorded_chunks().empty());
}

// A sink's refusal comes back from the flush at once: the rest of the
// window is not handed on.
TEST(StageWindow, StopsWhenTheSinkAsksTo)
{
    recorder_reset(2);
    fill_window(6);
    EXPECT_NE(stage_window(WINDOW_SIZE), 0);
    EXPECT_EQ(recorded_chunk_sizes(), std::vector<uint32_t>(2, 2048));
}

// Straight from the window: one piece per call, none for 0 bytes, nothing
// staged.
TEST(FlushWindow, HandsTheWindowOnAsOnePiece)
{
    ASSERT_TRUE(WINDOW_DIRECT_OUTPUT) << "the host build hands windows on directly";
    recorder_reset();
    fill_window(7);
    EXPECT_EQ(flush_window(0), 0);
    EXPECT_EQ(flush_window(100), 0);
    EXPECT_EQ(flush_window(WINDOW_SIZE), 0);
    EXPECT_EQ(recorded_chunk_sizes(), (std::vector<uint32_t>{100, WINDOW_SIZE}));
    std::vector<uint8_t> expected = window_bytes(0, 100);
    const std::vector<uint8_t> whole = window_bytes(0, WINDOW_SIZE);
    expected.insert(expected.end(), whole.begin(), whole.end());
    check_chunks(expected);
    EXPECT_EQ(staging_count, 0u);
}

TEST(FlushWindow, GivesTheSinksAnswer)
{
    recorder_reset(1);
    fill_window(8);
    EXPECT_NE(flush_window(WINDOW_SIZE), 0);
    EXPECT_EQ(recorded_chunk_sizes(), std::vector<uint32_t>{WINDOW_SIZE});
}

// Whole streams of stored blocks through the decoder and the driver's final
// flush: the chunk sizes the tar extractor sees, a whole window at a time.
struct size_case {
    uint32_t decoded_size;
    std::vector<uint32_t> chunk_sizes;
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const size_case& c, std::ostream* os) { *os << c.decoded_size << " bytes"; }

class DecodedSize : public ::testing::TestWithParam<size_case> {};

TEST_P(DecodedSize, WholeWindowsThenTheRest)
{
    std::vector<uint8_t> data(GetParam().decoded_size);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    }
    bit_writer w;
    put_stored_data(w, data);
    ASSERT_EQ(inflate_memory(finish_stream(w)), 0);
    EXPECT_EQ(recorded_chunk_sizes(), GetParam().chunk_sizes);
    check_chunks(data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DecodedSize,
                         ::testing::Values(size_case{0, {}}, size_case{5000, {5000}}, size_case{2048, {2048}},
                                           size_case{32767, {32767}}, size_case{32768, {32768}},
                                           size_case{32769, {32768, 1}}, size_case{65536, {32768, 32768}},
                                           size_case{100000, {32768, 32768, 32768, 1696}}),
                         [](const ::testing::TestParamInfo<size_case>& info) {
                             return "Bytes" + std::to_string(info.param.decoded_size);
                         });

}  // namespace
