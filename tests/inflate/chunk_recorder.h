// Stand-ins for the deflate decoder's two neighbours, for tests that link
// the inflate and gzip modules without the driver and the tar extractor.
//
// - `input_file` (normally the driver's) is defined here; the helpers below
//   point it at bytes in memory.
// - `extract_tar_chunk` (normally the tar extractor's) records every chunk
//   it is handed: its bytes, and the CRC-32 the register held at that moment,
//   which shows whether the CRC was updated before the chunk was handed on.
// - The driver's duty of allocating `staging_buffer` and pointing
//   `staging_write_ptr` at it is done by recorder_reset().
//
// Fuzzing and benchmark programs may reuse this file as it is.
#ifndef KEVRA2_TESTS_INFLATE_CHUNK_RECORDER_H
#define KEVRA2_TESTS_INFLATE_CHUNK_RECORDER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

struct recorded_chunk {
    std::vector<uint8_t> bytes;
    uint32_t crc_when_handed_on;   // crc32_update(chunk, 0) inside the call
};

// Every chunk handed to extract_tar_chunk since the last recorder_reset().
const std::vector<recorded_chunk>& recorded_chunks();
std::vector<uint32_t> recorded_chunk_sizes();
std::vector<uint8_t> recorded_output();   // all chunks, in order

// Forgets the chunks, allocates the staging buffer on first use, empties it
// (staging_count 0, staging_write_ptr at its start) and resets the CRC.
void recorder_reset();

// Makes `input_file` read a private copy of the bytes (an empty input is
// allowed); closes the stream opened before, if any.
void recorder_open_input(const uint8_t* data, size_t size);
void recorder_open_input(const std::vector<uint8_t>& data);
void recorder_close_input();
// How many input bytes the reader has taken so far.
long recorder_input_position();

// What the driver does on the compressed path after the gzip header:
// reset, decompress_stream(), then the final flush of the staging buffer
// (made whatever the result). Returns decompress_stream()'s result.
int inflate_memory(const std::vector<uint8_t>& deflate_data);

// CRC-32 of RFC 1952 computed with a 256-entry table: an implementation
// independent of the program's bit-by-bit one.
uint32_t reference_crc32(const uint8_t* data, size_t size);
uint32_t reference_crc32(const std::vector<uint8_t>& data);

#endif
