// Push-style tar stream extractor.
//
// extract_tar_chunk() is handed the archive's bytes in order, one chunk per
// call, and keeps its place between calls. Every chunk but the archive's
// last is a whole number of 512-byte blocks, so headers never span chunks;
// entry data may span any number. Each stretch of entry data goes to its
// file in one unbuffered write straight from the chunk.
#ifndef KEVRA2_TAR_EXTRACT_H
#define KEVRA2_TAR_EXTRACT_H

#include <stdint.h>

constexpr uint32_t TAR_CHUNK_SIZE = 8192;

extern int output_handle;   // the current entry's file while it is written

int extract_tar_chunk(const uint8_t* chunk, uint32_t length);
int extract_plain_tar();

// Back to "awaiting a header" with no entry open; for tests, which run
// several archives in one process.
void reset_tar_extractor();

#endif
