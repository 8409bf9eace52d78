// Fuzz target: the deflate decoder alone, in memory.
//
// Input: one control byte, then a raw deflate stream. A control byte below
// 8 makes table block number (control + 1) fail to allocate, to reach the
// out-of-memory path and its cleanup; anything else allocates normally.
// The stream is fed to the archive reader; the pieces the staging buffer
// hands on go to a recording sink.
//
// Checked besides memory safety and leaks: the result is one of the
// decoder's (out of memory only when an allocation was made to fail, and
// then with its message), the pieces hold whole windows but the last, the
// CRC-32 covers exactly the bytes handed on, and zlib, as the oracle, agrees with every stream: the same bytes where the decoder
// accepts it, stopping exactly where zlib's deflate data ends; and where
// the input ends first, the bytes decoded before are zlib's too. The
// decoder deliberately accepts a few streams zlib refuses (distances
// before the first byte, a lone distance code longer than one bit, a
// length repeat before any length, a literal/length code without the end
// of block, which decodes until the input ends), so zlib refusing with
// those reasons is not a disagreement.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <vector>

#include "chunk_recorder.h"
#include "common/archive_feed.h"
#include "common/archive_input.h"
#include "common/messages.h"
#include "fuzz_support.h"
#include "gzip/crc32.h"
#include "inflate/decode_table.h"
#include "inflate/inflate.h"
#include "inflate/window.h"

#include <zlib.h>

namespace {

constexpr uint8_t FAILING_ALLOCATIONS = 8;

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
           strcmp(reason, "invalid bit length repeat") == 0 ||
           strcmp(reason, "invalid code -- missing end-of-block") == 0;
}

void compare_with_zlib(const uint8_t* in, size_t in_size, int result, const std::vector<uint8_t>& output,
                       size_t decoder_used)
{
    // A deflate stream expands at most 1032 times.
    const size_t room = in_size * 1032 + 1024;
    std::vector<uint8_t> out(room);
    size_t out_length = 0;
    size_t zlib_used = 0;
    const char* reason = "";
    const int verdict = zlib_inflate(in, in_size, out.data(), room, &out_length, &zlib_used, &reason);
    if (verdict == -1 && is_known_difference(reason)) {
        return;
    }
    const bool same_output = out_length == output.size() && std::equal(output.begin(), output.end(), out.begin());
    // What the decoder hands on before a fault is sound: zlib decodes it too.
    const bool prefix = out_length >= output.size() && std::equal(output.begin(), output.end(), out.begin());

    switch (result) {
    case INFLATE_OK:
        if (verdict == -1) {
            fuzz_fail("the decoder accepted a stream that zlib refuses", reason);
        }
        if (verdict == 0) {
            fuzz_fail("the decoder ended a stream that zlib wants more input for", nullptr);
        }
        if (!same_output) {
            fuzz_fail("the decoder's output differs from zlib's", nullptr);
        }
        if (decoder_used != zlib_used) {
            fuzz_fail("the decoder did not stop exactly at the deflate data's end", nullptr);
        }
        break;
    case INFLATE_INPUT_ENDED:
        if (verdict == 1) {
            fuzz_fail("zlib decodes a stream on which the decoder ran out of input", nullptr);
        }
        if (verdict == 0 && !same_output) {
            fuzz_fail("the bytes decoded before the end of the input differ from zlib's", nullptr);
        }
        if (verdict == -1 && !prefix) {
            fuzz_fail("the bytes decoded before the end of the input are not zlib's", nullptr);
        }
        break;
    default:
        if (!prefix) {
            fuzz_fail("the bytes decoded before bad data are not zlib's", nullptr);
        }
        break;
    }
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

    recorder_reset();
    const bool failing = control < FAILING_ALLOCATIONS;
    fail_table_allocation_at(failing ? control + 1u : 0u);

    feed_archive(stream, stream_size);
    capture_stdout_begin();
    int result = 0;
    const int exited = run_guarded(run_decoder, nullptr, &result);
    if (exited) {
        fuzz_fail("the decoder called exit()", nullptr);
    }
    flush_staging_buffer();   // as the driver does, success or not
    size_t length = 0;
    const char* text = capture_stdout_end(&length);
    const size_t decoder_used = static_cast<size_t>(archive_offset());
    close_archive();
    fail_table_allocation_at(0);

    check_program_output(text, length, result, exited, 0);
    if (result < INFLATE_OK || result > INFLATE_INPUT_ENDED) {
        fuzz_fail("decompress_stream returned a result the decoder does not have", nullptr);
    }
    if (result == INFLATE_NO_MEMORY) {
        const bool reported =
            length == strlen(MSG_INFLATE_NO_MEMORY) + 1 && memcmp(text, MSG_INFLATE_NO_MEMORY, length - 1) == 0;
        if (!failing || !reported) {
            fuzz_fail("out of memory without a failed allocation or without its one message", nullptr);
        }
    } else if (length != 0) {
        fuzz_fail("the decoder printed something without running out of memory", text);
    }
    const std::vector<uint32_t> sizes = recorded_chunk_sizes();
    // Whole windows, handed on straight from the window with what the fast
    // loop wrote past the end (or whole staging buffers on a target that
    // stages), then the rest.
    const uint32_t piece = WINDOW_DIRECT_OUTPUT ? WINDOW_OUTPUT_SIZE : STAGING_SIZE;
    const uint32_t longest = WINDOW_DIRECT_OUTPUT ? WINDOW_OUTPUT_SIZE + WINDOW_SLACK : STAGING_SIZE;
    for (size_t i = 0; i < sizes.size(); i++) {
        if (sizes[i] > longest || (i + 1 < sizes.size() && sizes[i] < piece)) {
            fuzz_fail("a piece short of a whole window before the last, or longer than a window", nullptr);
        }
    }
    const std::vector<uint8_t> output = recorded_output();
    uint8_t any = 0;
    if (crc32_update(&any, 0) != static_cast<uint32_t>(crc32(0L, output.data(), static_cast<uInt>(output.size())))) {
        fuzz_fail("the CRC-32 does not cover exactly the bytes handed on", nullptr);
    }
    if (!failing) {
        compare_with_zlib(stream, stream_size, result, output, decoder_used);
    }
    return 0;
}
