// Stand-in for the tar extractor, so that the deflate decoder, the window
// and the CRC-32 link alone: `extract_tar_chunk` records every chunk.
#include "chunk_recorder.h"

#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "inflate/window.h"

uint8_t* recorded_bytes = nullptr;
uint32_t recorded_length = 0;
uint32_t recorded_chunks = 0;
uint32_t short_chunks = 0;

namespace {

uint32_t recorded_capacity = 0;

}  // namespace

void reset_chunk_recorder()
{
    recorded_length = 0;
    recorded_chunks = 0;
    short_chunks = 0;
}

int extract_tar_chunk(const uint8_t* chunk, uint32_t length)
{
    // The chunk contract: every chunk is the staging buffer, and only the
    // last one may hold fewer than STAGING_SIZE bytes.
    if (chunk != staging_buffer) {
        fuzz_fail("a chunk that is not the staging buffer", nullptr);
    }
    if (length == 0 || length > STAGING_SIZE) {
        fuzz_fail("a chunk of 0 or more than STAGING_SIZE bytes", nullptr);
    }
    if (short_chunks != 0) {
        fuzz_fail("a chunk after a short one", nullptr);
    }
    if (length != STAGING_SIZE) {
        short_chunks++;
    }
    if (recorded_length + length > recorded_capacity) {
        recorded_capacity = (recorded_length + length) * 2;
        recorded_bytes = static_cast<uint8_t*>(realloc(recorded_bytes, recorded_capacity));
        if (recorded_bytes == nullptr) {
            fuzz_fail("out of memory recording chunks", nullptr);
        }
    }
    memcpy(recorded_bytes + recorded_length, chunk, length);
    recorded_length += length;
    recorded_chunks++;
    return 0;
}
