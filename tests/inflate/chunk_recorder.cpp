// Stand-ins for the driver's `input_file` and the tar extractor's
// `extract_tar_chunk`; see chunk_recorder.h.
#include "chunk_recorder.h"

#include <stdlib.h>
#include <string.h>

#include "driver/driver.h"
#include "gzip/crc32.h"
#include "inflate/inflate.h"
#include "inflate/window.h"
#include "tar/tar_extract.h"

FILE* input_file = nullptr;

namespace {

std::vector<recorded_chunk> chunks;
std::vector<uint8_t> input_copy;   // fmemopen reads it in place

}  // namespace

int extract_tar_chunk(const uint8_t* chunk, uint32_t length)
{
    recorded_chunk record;
    record.bytes.assign(chunk, chunk + length);
    record.crc_when_handed_on = crc32_update(chunk, 0);
    chunks.push_back(record);
    return 0;
}

const std::vector<recorded_chunk>& recorded_chunks() { return chunks; }

std::vector<uint32_t> recorded_chunk_sizes()
{
    std::vector<uint32_t> sizes;
    for (const recorded_chunk& chunk : chunks) {
        sizes.push_back(static_cast<uint32_t>(chunk.bytes.size()));
    }
    return sizes;
}

std::vector<uint8_t> recorded_output()
{
    std::vector<uint8_t> all;
    for (const recorded_chunk& chunk : chunks) {
        all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    return all;
}

void recorder_reset()
{
    chunks.clear();
    if (staging_buffer == nullptr) {
        // Like the driver's, released only by the process exit.
        staging_buffer = static_cast<uint8_t*>(malloc(STAGING_SIZE));
    }
    staging_count = 0;
    staging_write_ptr = staging_buffer;
    crc32_update(nullptr, 0);
}

void recorder_close_input()
{
    if (input_file != nullptr) {
        fclose(input_file);
        input_file = nullptr;
    }
}

void recorder_open_input(const uint8_t* data, size_t size)
{
    recorder_close_input();
    // The copy keeps a spare byte so that its data pointer is never null;
    // the stream ends after `size` bytes.
    input_copy.assign(data, data + size);
    input_copy.push_back(0);
    input_file = fmemopen(input_copy.data(), size, "rb");
    if (input_file == nullptr) {
        fprintf(stderr, "fmemopen failed\n");
        abort();
    }
}

void recorder_open_input(const std::vector<uint8_t>& data) { recorder_open_input(data.data(), data.size()); }

long recorder_input_position() { return ftell(input_file); }

int inflate_memory(const std::vector<uint8_t>& deflate_data)
{
    recorder_reset();
    recorder_open_input(deflate_data);
    const int result = decompress_stream();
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
    return c ^ 0xFFFFFFFFu;
}

uint32_t reference_crc32(const std::vector<uint8_t>& data) { return reference_crc32(data.data(), data.size()); }
