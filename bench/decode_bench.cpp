// Decode-only benchmark program: the product's archive reader, gzip
// header and trailer, deflate decoder, window, CRC-32 and hand-over, run
// as the driver runs them (the CRC folded as the bytes are decoded, then
// the bytes handed over, to the helper thread where there is one), with a
// consumer that throws the bytes away, so a timing of it is the cost of
// decompression alone.
//
//   kevra2_bench decode ARCHIVE.tar.gz [in-line]
//                                        decode every member, check each
//                                        trailer; prints the decoded size
//                                        and the results. `in-line` runs
//                                        the consumer on the decoder's
//                                        thread (as where no thread can
//                                        start)
//   kevra2_bench crc FILE [ROUNDS]       CRC-32 of FILE in 32768-byte calls
//                                        (as whole windows make them),
//                                        timed inside; prints MB/s
#include <stdint.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/archive_input.h"
#include "driver/handoff.h"
#include "gzip/crc32.h"
#include "gzip/gzip_header.h"
#include "inflate/inflate.h"
#include "inflate/window.h"

namespace {

constexpr uint32_t CRC_CALL_SIZE = 32768;

uint64_t bytes_discarded = 0;

// The decoder's sink, as the driver's: the CRC, then the hand-over.
int fold_and_hand_over(const uint8_t* bytes, uint32_t count)
{
    crc32_update(bytes, count);
    return handoff_pass(bytes, count);
}

// The consumer: the bytes are dropped (the last one read, so that nothing
// can be optimised away).
int discard(const uint8_t* bytes, uint32_t count)
{
    static volatile uint8_t last;
    last = count != 0 ? bytes[count - 1] : 0;
    bytes_discarded += count;
    return 0;
}

int decode(const char* path, bool in_line)
{
    if (open_archive(path) != 0) {
        perror(path);
        return 1;
    }
    staging_buffer = static_cast<uint8_t*>(malloc(STAGING_SIZE));
    staging_write_ptr = staging_buffer;
    handoff_allow_threads(in_line ? 0 : 1);
    handoff_begin(discard);
    set_output_sink(fold_and_hand_over);
    set_buffer_source(handoff_buffer);
    int members = 0;
    int result = 0;
    int trailer = 0;
    while (result == 0 && trailer == 0 && read_gzip_header() == 0) {
        result = decompress_stream();
        flush_staging_buffer();
        handoff_drain();
        trailer = check_gzip_trailer();
        members++;
    }
    handoff_end();
    printf("decoded %llu bytes in %d member(s), decoder result %d, trailer %s\n",
           static_cast<unsigned long long>(bytes_discarded), members, result, trailer == 0 ? "ok" : "bad");
    return members == 0 || result != 0 || trailer != 0;
}

int crc(const char* path, long rounds)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        perror(path);
        return 1;
    }
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    uint8_t* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    if (data == nullptr || fread(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
        fprintf(stderr, "%s: cannot read\n", path);
        return 1;
    }
    fclose(file);

    uint32_t value = 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long round = 0; round < rounds; round++) {
        crc32_update(nullptr, 0);
        for (long at = 0; at < size; at += CRC_CALL_SIZE) {
            const long left = size - at;
            value = crc32_update(data + at, static_cast<uint32_t>(left < CRC_CALL_SIZE ? left : CRC_CALL_SIZE));
        }
    }
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                           1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
    printf("crc32 %08x MB/s %.1f\n", static_cast<unsigned>(value),
           static_cast<double>(size) * static_cast<double>(rounds) / seconds / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "decode") == 0) {
        return decode(argv[2], argc >= 4 && strcmp(argv[3], "in-line") == 0);
    }
    if (argc >= 3 && strcmp(argv[1], "crc") == 0) {
        return crc(argv[2], argc >= 4 ? atol(argv[3]) : 1);
    }
    fprintf(stderr, "usage: kevra2_bench decode ARCHIVE.tar.gz [in-line] | crc FILE [ROUNDS]\n");
    return 2;
}
