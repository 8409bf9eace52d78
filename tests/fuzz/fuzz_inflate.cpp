// Fuzz target: the deflate decoder alone, in memory.
//
// Input: one control byte, then a raw deflate stream. A control byte below
// 8 makes table block number (control + 1) fail to allocate, to reach the
// out-of-memory path and its cleanup; anything else allocates normally.
// The stream is read through fmemopen() as `input_file`; the chunks the
// staging buffer hands on are recorded by a stand-in tar extractor.
//
// Checked besides memory safety and leaks: the result is 0..3 (3 only when
// an allocation was made to fail, and then with its message), the chunk
// contract holds, the CRC-32 covers exactly the bytes handed on, and zlib,
// as the oracle, agrees with every stream the decoder accepts: the same
// bytes, and the decoder read at most one byte beyond the deflate data.
// The decoder deliberately accepts a few streams zlib refuses (distances
// before the first byte, a lone distance code longer than one bit, a
// length repeat before any length), so zlib refusing with those reasons is
// not a disagreement.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chunk_recorder.h"
#include "driver/driver.h"
#include "driver/messages.h"
#include "fuzz_support.h"
#include "gzip/crc32.h"
#include "inflate/decode_table.h"
#include "inflate/inflate.h"
#include "inflate/window.h"

#include <zlib.h>

namespace {

constexpr uint8_t FAILING_ALLOCATIONS = 8;

uint8_t staging_block[STAGING_SIZE];

int run_decoder(void*) { return decompress_stream(); }

// What zlib makes of the stream: 1 when it reached the end of the deflate
// data (output in `out`, input used in *used), 0 when it needs more input,
// -1 when it refused the data (its reason in *reason).
int zlib_inflate(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, size_t* out_length,
                 size_t* used, const char** reason)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -15) != Z_OK) {
        fuzz_fail("inflateInit2", nullptr);
    }
    stream.next_in = const_cast<uint8_t*>(in);
    stream.avail_in = static_cast<uInt>(in_size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(out_size);
    const int result = inflate(&stream, Z_FINISH);
    *out_length = out_size - stream.avail_out;
    *used = in_size - stream.avail_in;
    *reason = stream.msg != nullptr ? stream.msg : "";
    inflateEnd(&stream);
    if (result == Z_STREAM_END) {
        return 1;
    }
    return result == Z_DATA_ERROR ? -1 : 0;
}

bool is_known_difference(const char* reason)
{
    return strcmp(reason, "invalid distance too far back") == 0 || strcmp(reason, "invalid distances set") == 0 ||
           strcmp(reason, "invalid bit length repeat") == 0;
}

void compare_with_zlib(const uint8_t* in, size_t in_size, int exited, int result, size_t decoder_used)
{
    // A deflate stream expands at most 1032 times; a little more room shows
    // zlib producing more than the decoder did.
    const size_t room = exited ? in_size * 1032 + 1024 : static_cast<size_t>(recorded_length) + 1;
    uint8_t* out = static_cast<uint8_t*>(malloc(room));
    size_t out_length = 0;
    size_t zlib_used = 0;
    const char* reason = "";
    const int verdict = zlib_inflate(in, in_size, out, room, &out_length, &zlib_used, &reason);

    if (exited) {
        // The decoder ran out of input. zlib may finish only when the data
        // ends at the last byte (the decoder may look one byte further).
        if (verdict == 1 && zlib_used < in_size) {
            fuzz_fail("zlib decodes a stream on which the decoder ran out of input", nullptr);
        }
    } else if (result == 0) {
        if (verdict == -1 && !is_known_difference(reason)) {
            fuzz_fail("the decoder accepted a stream that zlib refuses", reason);
        }
        if (verdict == 0) {
            fuzz_fail("the decoder ended a stream that zlib wants more input for", nullptr);
        }
        if (verdict == 1) {
            if (out_length != recorded_length || (out_length != 0 && memcmp(out, recorded_bytes, out_length) != 0)) {
                fuzz_fail("the decoder's output differs from zlib's", nullptr);
            }
            if (decoder_used < zlib_used || decoder_used > zlib_used + 1) {
                fuzz_fail("the decoder did not stop within one byte of the deflate data's end", nullptr);
            }
        }
    }
    free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint8_t control = data[0];
    const uint8_t* stream = data + 1;
    const size_t stream_size = size - 1;

    reset_chunk_recorder();
    memset(window, 0, WINDOW_SIZE);
    staging_buffer = staging_block;
    staging_write_ptr = staging_block;
    staging_count = 0;
    crc32_update(nullptr, 0);
    const bool failing = control < FAILING_ALLOCATIONS;
    fail_table_allocation_at(failing ? control + 1u : 0u);

    input_file = fmemopen(const_cast<uint8_t*>(stream), stream_size, "rb");
    if (input_file == nullptr) {
        fuzz_fail("fmemopen", nullptr);
    }
    capture_stdout_begin();
    int result = 0;
    const int exited = run_guarded(run_decoder, nullptr, &result);
    if (!exited) {
        flush_staging_buffer();   // as the driver does, success or not
    }
    size_t length = 0;
    const char* text = capture_stdout_end(&length);
    const size_t decoder_used = static_cast<size_t>(ftell(input_file));
    fclose(input_file);
    input_file = nullptr;
    fail_table_allocation_at(0);

    check_program_output(text, length, result, exited, 0);
    if (!exited) {
        if (result < 0 || result > 3) {
            fuzz_fail("decompress_stream returned a result outside 0..3", nullptr);
        }
        if (result == 3) {
            const bool reported = length == sizeof MSG_INFLATE_NO_MEMORY &&
                                  memcmp(text, MSG_INFLATE_NO_MEMORY, length - 1) == 0;
            if (!failing || !reported) {
                fuzz_fail("out of memory without a failed allocation or without its one message", nullptr);
            }
        } else if (length != 0) {
            fuzz_fail("the decoder printed something without running out of memory", text);
        }
    }
    uint8_t any = 0;
    if (crc32_update(&any, 0) != static_cast<uint32_t>(crc32(0L, recorded_bytes, recorded_length))) {
        fuzz_fail("the CRC-32 does not cover exactly the bytes handed on", nullptr);
    }
    if (!failing) {
        compare_with_zlib(stream, stream_size, exited, result, decoder_used);
    }
    staging_buffer = nullptr;
    staging_write_ptr = nullptr;
    return 0;
}
