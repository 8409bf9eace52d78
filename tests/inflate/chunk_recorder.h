// A recording output sink and in-memory input, for tests that run the
// deflate decoder without the driver and the tar extractor.
//
// - The decoder's input is the archive reader, fed from memory
//   (common/archive_feed.h).
// - The output sink records every piece the staging buffer hands on, and
//   folds it into the CRC-32 as the driver's sink does.
// - The driver's duty of allocating `staging_buffer`, pointing
//   `staging_write_ptr` at it and setting the sink is done by
//   recorder_reset().
//
// Fuzzing and benchmark programs may reuse this file as it is.
#ifndef KEVRA2_TESTS_INFLATE_CHUNK_RECORDER_H
#define KEVRA2_TESTS_INFLATE_CHUNK_RECORDER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Every piece handed to the sink since the last recorder_reset().
const std::vector<std::vector<uint8_t>>& recorded_chunks();
std::vector<uint32_t> recorded_chunk_sizes();
std::vector<uint8_t> recorded_output();   // all pieces, in order

// Forgets the pieces, allocates the staging buffer on first use, empties it
// (staging_count 0, staging_write_ptr at its start), makes the recorder
// the output sink, the decoder's own buffer the only window buffer, and
// resets the CRC. With `stop_after` above 0, the sink asks the decoder to
// stop when it is handed that many pieces (the last one still recorded).
void recorder_reset(uint32_t stop_after = 0);

// Feeds the bytes to the archive reader (an empty input is allowed).
void recorder_open_input(const std::vector<uint8_t>& data);
// How many input bytes the decoder has used (and not given back) so far.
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
