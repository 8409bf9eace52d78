// The hand-over of the archive's bytes from the code that produces them
// (the deflate decoder, or the plain path's reader) to the code that uses
// them (the tar extractor).
//
// The producer fills buffers taken from here and passes each filled
// stretch on; the consumer is called with every stretch, once, in the
// order they were passed. Where a helper thread can be started
// (THREADS_AVAILABLE, platform_types.h) the consumer runs on it, while the
// producer goes on with the next buffer; otherwise it runs in line, inside
// handoff_pass. The calls and their results are the same in both
// schedules, so neither side knows which one runs.
//
// The ring: HANDOFF_BUFFERS buffers of WINDOW_BUFFER_SIZE bytes, taken in
// turn. The producer holds the one it fills; a passed stretch lies in it
// and takes it along, and the buffer comes back once the consumer has
// returned from that stretch. Meanwhile the producer may still read the
// buffer (a decoder copies its history from it), never write it. In line,
// the one buffer is used again and again.
//
// The consumer's results: 0 to go on. The first nonzero one is kept; the
// consumer is not called again, and handoff_pass and handoff_drain return
// it from then on. Nothing the consumer does is seen by the producer's
// thread before handoff_drain returns: after it, the consumer's state (the
// extractor's, the CRC, what was reported) may be read there, and what the
// producer reports comes after everything the consumer reported.
//
// A consumer that ends the process (a failed write) ends it at once,
// whichever thread it runs on: the producer waits, at the latest in
// handoff_drain, and reports nothing after it.
#ifndef KEVRA2_HANDOFF_H
#define KEVRA2_HANDOFF_H

#include <stdint.h>

#include "platform_types.h"

typedef int (*handoff_consumer)(const uint8_t* bytes, uint32_t count);

// Starts a run that hands everything to `consumer`: on a helper thread if
// threads are allowed and one starts, in line otherwise.
void handoff_begin(handoff_consumer consumer);

// The buffer to fill next, which the producer holds until it passes a
// stretch of it; waits while the consumer has every other one.
uint8_t* handoff_buffer();

// Passes `count` bytes at `bytes`, in the buffer taken last, to the
// consumer. 0, or the consumer's first nonzero result so far.
int handoff_pass(const uint8_t* bytes, uint32_t count);

// Waits until the consumer has returned from every stretch passed. 0, or
// its first nonzero result.
int handoff_drain();

// Ends the run: drains, and lets the helper thread end.
void handoff_end();

// 1 when the run uses a helper thread. For tests.
int handoff_threaded();

// Whether later runs may start a helper thread (1, the start) or must run
// in line (0), as when no thread can be started. For tests.
void handoff_allow_threads(int allowed);

#endif
