// A recording output sink and in-memory input; see chunk_recorder.h.
#include "chunk_recorder.h"

#include <stdlib.h>

#include "common/archive_feed.h"
#include "common/archive_input.h"
#include "gzip/crc32.h"
#include "inflate/inflate.h"
#include "inflate/window.h"

namespace {

// One element per sink call, so the places where the output was split are kept along with its
// bytes.
std::vector<std::vector<uint8_t>> chunks;
// 0 means no limit.
uint32_t stop_after_chunks = 0;

// Folds the bytes into the CRC-32 first, as the driver's sink does, so that
// a member's trailer can be checked after a decode.
int record_chunk(const uint8_t* bytes, uint32_t length)
{
    crc32_update(bytes, length);
    chunks.emplace_back(bytes, bytes + length);
    // The piece is stored before this test, so with a limit of 2 the second call records its bytes
    // and then returns 1, as does any call after it.
    return stop_after_chunks != 0 && chunks.size() >= stop_after_chunks ? 1 : 0;
}

}  // namespace

// Refers to the live list, so the next reset empties what the caller sees; copy it to compare two
// runs.
const std::vector<std::vector<uint8_t>>& recorded_chunks() { return chunks; }

std::vector<uint32_t> recorded_chunk_sizes()
{
    std::vector<uint32_t> sizes;
    for (const std::vector<uint8_t>& chunk : chunks) {
        sizes.push_back(static_cast<uint32_t>(chunk.size()));
    }
    return sizes;
}

std::vector<uint8_t> recorded_output()
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& chunk : chunks) {
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

void recorder_reset(uint32_t stop_after)
{
    chunks.clear();
    stop_after_chunks = stop_after;
    if (staging_buffer == nullptr) {
        // Like the driver's, released only by the process exit.
        staging_buffer = static_cast<uint8_t*>(malloc(STAGING_SIZE));
    }
    staging_count = 0;
    staging_write_ptr = staging_buffer;
    set_output_sink(record_chunk);
    set_buffer_source(nullptr);
    crc32_update(nullptr, 0);
}

void recorder_open_input(const std::vector<uint8_t>& data) { feed_archive(data); }

long recorder_input_position() { return static_cast<long>(archive_offset()); }

int inflate_memory(const std::vector<uint8_t>& deflate_data)
{
    // Also puts the stop limit back to 0, so a limit set by an earlier recorder_reset() has no
    // effect here.
    recorder_reset();
    recorder_open_input(deflate_data);
    const int result = decompress_stream();
    // Bytes still in the staging buffer reach record_chunk() only through this flush; without it
    // the recorded output could lack its tail.
    flush_staging_buffer();
    return result;
}

uint32_t reference_crc32(const uint8_t* data, size_t size)
{
    static uint32_t table[256];
    static bool table_made = false;
    if (!table_made) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                // For n = 128, seven plain shifts leave 1 and the eighth yields 0xEDB88320, which
                // becomes table[128].
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            table[n] = c;
        }
        table_made = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    // With no input the register is still all ones, so the result is 0.
    return c ^ 0xFFFFFFFFu;
}

uint32_t reference_crc32(const std::vector<uint8_t>& data) { return reference_crc32(data.data(), data.size()); }
