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

// The whole buffer, slack included.
void fill_buffer(uint32_t seed)
{
    for (uint32_t i = 0; i < WINDOW_BUFFER_SIZE; i++) {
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

// Straight from the window: the new bytes, from WINDOW_START, as one
// piece per call, none when there are none, nothing staged; each call
// moves the WINDOW_START bytes before its end to the buffer's front.
TEST(FlushWindow, HandsTheNewBytesOnAsOnePieceAndKeepsTheHistory)
{
    ASSERT_TRUE(WINDOW_DIRECT_OUTPUT && WINDOW_MOVES) << "the host build hands moving windows on directly";
    recorder_reset();
    fill_buffer(7);
    EXPECT_EQ(flush_window(WINDOW_START), 0);
    EXPECT_TRUE(recorded_chunks().empty());

    fill_buffer(8);
    std::vector<uint8_t> expected = window_bytes(WINDOW_START, WINDOW_START + 100);
    std::vector<uint8_t> history = window_bytes(100, WINDOW_START + 100);
    EXPECT_EQ(flush_window(WINDOW_START + 100), 0);
    EXPECT_EQ(window_bytes(0, WINDOW_START), history);

    // A full window, with what the fast loop wrote past its end.
    fill_buffer(9);
    const uword_t past_end = WINDOW_END + WINDOW_SLACK / 2;
    const std::vector<uint8_t> whole = window_bytes(WINDOW_START, past_end);
    expected.insert(expected.end(), whole.begin(), whole.end());
    history = window_bytes(past_end - WINDOW_START, past_end);
    EXPECT_EQ(flush_window(past_end), 0);
    EXPECT_EQ(window_bytes(0, WINDOW_START), history);

    EXPECT_EQ(recorded_chunk_sizes(), (std::vector<uint32_t>{100, past_end - WINDOW_START}));
    check_chunks(expected);
    EXPECT_EQ(staging_count, 0u);
}

// The buffer to go on in comes from the buffer source, after the piece has
// gone to the sink, and gets the history; the piece stays where it was.
uint8_t two_buffers[2][WINDOW_BUFFER_SIZE];
int buffers_taken = 0;
size_t pieces_when_taken = 0;

uint8_t* alternate()
{
    pieces_when_taken = recorded_chunks().size();
    return two_buffers[buffers_taken++ % 2];
}

TEST(FlushWindow, GoesOnInTheBufferTheSourceGives)
{
    recorder_reset();
    set_buffer_source(alternate);
    ASSERT_EQ(window, two_buffers[0]);   // the first buffer is taken at once
    fill_buffer(10);
    memset(two_buffers[1], 0, WINDOW_BUFFER_SIZE);
    const std::vector<uint8_t> piece = window_bytes(WINDOW_START, WINDOW_END);
    const std::vector<uint8_t> history = window_bytes(WINDOW_END - WINDOW_START, WINDOW_END);
    EXPECT_EQ(flush_window(WINDOW_END), 0);
    EXPECT_EQ(pieces_when_taken, 1u);
    EXPECT_EQ(window, two_buffers[1]);
    EXPECT_EQ(window_bytes(0, WINDOW_START), history);
    EXPECT_EQ(std::vector<uint8_t>(two_buffers[0] + WINDOW_START, two_buffers[0] + WINDOW_END), piece);
    check_chunks(piece);
    set_buffer_source(nullptr);
    EXPECT_EQ(window, window_storage);
}

TEST(FlushWindow, GivesTheSinksAnswer)
{
    recorder_reset(1);
    fill_buffer(11);
    EXPECT_NE(flush_window(WINDOW_END), 0);
    EXPECT_EQ(recorded_chunk_sizes(), std::vector<uint32_t>{WINDOW_OUTPUT_SIZE});
}

// Whole streams of stored blocks through the decoder and the driver's final
// flush: the chunk sizes the tar extractor sees, a window's new bytes at a
// time.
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

constexpr uint32_t FULL = WINDOW_OUTPUT_SIZE;

INSTANTIATE_TEST_SUITE_P(Sizes, DecodedSize,
                         ::testing::Values(size_case{0, {}}, size_case{5000, {5000}}, size_case{2048, {2048}},
                                           size_case{FULL - 1, {FULL - 1}}, size_case{FULL, {FULL}},
                                           size_case{FULL + 1, {FULL, 1}}, size_case{2 * FULL, {FULL, FULL}},
                                           size_case{3 * FULL + 1696, {FULL, FULL, FULL, 1696}}),
                         [](const ::testing::TestParamInfo<size_case>& info) {
                             return "Bytes" + std::to_string(info.param.decoded_size);
                         });

}  // namespace
