// Fuzz target: the tar extractor fed arbitrary chunk sequences.
//
// Input: two bytes that seed the chunking, then the archive bytes. The
// archive is cut into chunks of 0 to 16 whole 512-byte blocks, or, for a
// quarter of them, of any length up to that (the extractor takes chunks
// of any length; the decoder's member ends make such chunks). Each chunk
// is copied into a block of exactly its length, so a read past the
// chunk's end is caught. The extractor runs in the sandbox directory.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "tar/tar_extract.h"
#include "tar/tar_header.h"

namespace {

constexpr uint32_t MAX_BLOCKS_PER_CHUNK = 16;

struct chunk_plan {
    const uint8_t* archive;
    size_t size;
    uint32_t seed;
};

// xorshift32: a fixed, cheap sequence of chunk lengths from the seed.
uint32_t next_random(uint32_t* state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

int feed_chunks(void* arg)
{
    const chunk_plan* plan = static_cast<const chunk_plan*>(arg);
    uint32_t state = plan->seed * 2654435761u + 1u;
    size_t pos = 0;
    for (;;) {
        const size_t left = plan->size - pos;
        const uint32_t random = next_random(&state);
        size_t length = (random & 3) == 0 ? random % (MAX_BLOCKS_PER_CHUNK * TAR_BLOCK_SIZE + 1)
                                          : (random % (MAX_BLOCKS_PER_CHUNK + 1)) * TAR_BLOCK_SIZE;
        const bool last = length >= left;
        if (last) {
            length = left;
        }
        // An empty chunk still gets a valid pointer (malloc(0) may be null).
        uint8_t* chunk = static_cast<uint8_t*>(malloc(length == 0 ? 1 : length));
        if (length != 0) {
            memcpy(chunk, plan->archive + pos, length);
        }
        extract_tar_chunk(chunk, static_cast<uint32_t>(length));
        free(chunk);
        pos += length;
        if (last) {
            return finish_tar_stream();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    sandbox_setup();
    reset_tar_extractor();
    chunk_plan plan = {data + 2, size - 2, static_cast<uint32_t>(data[0] | data[1] << 8)};

    sandbox_enter();
    capture_stdout_begin();
    int status = 0;
    const int exited = run_guarded(feed_chunks, &plan, &status);
    size_t length = 0;
    const char* text = capture_stdout_end(&length);
    reset_tar_extractor();   // closes a file whose entry the archive cut short
    sandbox_leave();
    check_program_output(text, length, status, exited, 0);
    return 0;
}
