// Decode-only benchmark program: the product's deflate decoder, window,
// staging buffer and CRC-32, with a tar extractor that throws every chunk
// away, so a timing of it is the cost of decompression alone.
//
//   kevra2_bench decode ARCHIVE.tar.gz   decode, check the trailer; prints
//                                        the decoded size and the CRC result
//   kevra2_bench crc FILE [ROUNDS]       CRC-32 of FILE in 2048-byte calls
//                                        (as the staging buffer makes them),
//                                        timed inside; prints MB/s
#include <stdint.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gzip/crc32.h"
#include "gzip/gzip_header.h"
#include "inflate/inflate.h"
#include "inflate/window.h"

// Stand-ins for the driver's archive stream and for the tar extractor.
FILE* input_file = nullptr;

namespace {

uint64_t bytes_discarded = 0;

int decode(const char* path)
{
    input_file = fopen(path, "rb");
    if (input_file == nullptr) {
        perror(path);
        return 1;
    }
    if (read_gzip_header() != 0) {
        fprintf(stderr, "%s: not a gzip member this program handles\n", path);
        return 1;
    }
    staging_buffer = static_cast<uint8_t*>(malloc(STAGING_SIZE));
    staging_write_ptr = staging_buffer;
    const int result = decompress_stream();
    flush_staging_buffer();
    const int trailer = check_gzip_trailer();
    printf("decoded %llu bytes, decoder result %d, trailer %s\n", static_cast<unsigned long long>(bytes_discarded),
           result, trailer == 0 ? "ok" : "bad");
    return result != 0 || trailer != 0;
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
    const auto start = std::chrono::steady_clock::now();
    for (long round = 0; round < rounds; round++) {
        crc32_update(nullptr, 0);
        for (long at = 0; at < size; at += STAGING_SIZE) {
            const long left = size - at;
            value = crc32_update(data + at, static_cast<uint32_t>(left < STAGING_SIZE ? left : STAGING_SIZE));
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    printf("crc32 %08x MB/s %.1f\n", static_cast<unsigned>(value),
           static_cast<double>(size) * static_cast<double>(rounds) / seconds.count() / 1e6);
    return 0;
}

}  // namespace

int extract_tar_chunk(const uint8_t* chunk, uint32_t length)
{
    // Touch the chunk so that the copy into it cannot be optimised away.
    static volatile uint8_t sink;
    sink = length != 0 ? chunk[length - 1] : 0;
    bytes_discarded += length;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "decode") == 0) {
        return decode(argv[2]);
    }
    if (argc >= 3 && strcmp(argv[1], "crc") == 0) {
        return crc(argv[2], argc >= 4 ? atol(argv[3]) : 1);
    }
    fprintf(stderr, "usage: kevra2_bench decode ARCHIVE.tar.gz | crc FILE [ROUNDS]\n");
    return 2;
}
