// Stand-in tar extractor for the decoder alone: records the chunks the
// staging buffer hands on and checks the chunk contract on each.
#ifndef KEVRA2_TESTS_FUZZ_CHUNK_RECORDER_H
#define KEVRA2_TESTS_FUZZ_CHUNK_RECORDER_H

#include <stdint.h>

// Everything handed on since the last reset, in order.
extern uint8_t* recorded_bytes;
extern uint32_t recorded_length;
extern uint32_t recorded_chunks;
extern uint32_t short_chunks;

void reset_chunk_recorder();
int extract_tar_chunk(const uint8_t* chunk, uint32_t length);

#endif
