// The hand-over between the producer and the consumer of the archive's
// bytes; see handoff.h.
//
// The two threads meet only under `lock`, which guards the counters and
// the kept result. Stretch n lies in buffer n % RING_BUFFERS and is queued
// in queue[n % RING_BUFFERS]; `passed` stretches have been queued and
// `used` of them have come back from the consumer, so the buffer of the
// next stretch, last used by stretch passed - RING_BUFFERS, is free once
// passed - used < RING_BUFFERS. Each side waits on the lock's condition
// for the other to move its counter, and announces its own moves.
//
// Waking a sleeping thread costs the thread that wakes it several
// microseconds of system time, and a consumer faster than the producer
// (the CRC alone, or a big file's writes) sleeps after every stretch. So a
// consumer that has run out of stretches sleeps until WAKE_BATCH of them
// are queued, and the producer announces a stretch only once that many
// are; it hurries the consumer on with fewer only when it waits for it
// itself (in handoff_drain: a full ring always holds a batch), and at the
// end. A consumer that is awake takes every stretch there is.
#include "driver/handoff.h"

#include "inflate/window.h"
#include "platform.h"

namespace {

// Without threads nothing is queued and no ring is kept: the consumer runs
// at once, and the decoder's own buffer is filled again and again.
constexpr uint32_t RING_BUFFERS = THREADS_AVAILABLE ? HANDOFF_BUFFERS : 1;
constexpr uint32_t RING_BUFFER_SIZE = THREADS_AVAILABLE ? WINDOW_BUFFER_SIZE : 1;
static_assert(RING_BUFFERS >= 2 || !THREADS_AVAILABLE, "the producer fills one while the consumer has another");
constexpr uint32_t WAKE_BATCH = RING_BUFFERS >= 3 ? 2 : 1;
static_assert(WAKE_BATCH <= RING_BUFFERS, "a full ring wakes the consumer");

// The helper's stack: the extractor's deepest calls (copying a hard link's
// file through a buffer on the stack) with room to spare.
constexpr uint32_t HELPER_STACK_SIZE = 256 * 1024;

struct stretch {
    const uint8_t* bytes;
    uint32_t count;
};

uint8_t ring[RING_BUFFERS][RING_BUFFER_SIZE];
stretch queue[RING_BUFFERS];

handoff_consumer consumer = nullptr;
uint8_t threads_allowed = 1;
uint8_t threaded = 0;

thread_lock lock;
thread_handle helper;
uint32_t passed = 0;    // under the lock
uint32_t used = 0;      // under the lock
int kept_result = 0;    // under the lock when threaded
uint8_t ending = 0;     // under the lock
uint8_t hurry = 0;      // under the lock: the producer waits for every stretch

// The helper thread: every stretch in turn, until the run ends with none
// left. A kept result stops the calls, not the counting, so the producer
// never waits for a stretch that will not be used.
void run_consumer()
{
    lock_take(&lock);
    for (;;) {
        if (used == passed) {
            while (!ending && passed - used < (hurry ? 1 : WAKE_BATCH)) {
                lock_wait(&lock);
            }
            if (used == passed) {
                break;   // ending, with nothing left
            }
        }
        const stretch next = queue[used % RING_BUFFERS];
        const bool wanted = kept_result == 0;
        lock_release(&lock);
        const int result = wanted ? consumer(next.bytes, next.count) : 0;
        lock_take(&lock);
        if (kept_result == 0) {
            kept_result = result;
        }
        used++;
        lock_announce(&lock);
    }
    lock_release(&lock);
}

}  // namespace

void handoff_begin(handoff_consumer new_consumer)
{
    consumer = new_consumer;
    passed = 0;
    used = 0;
    kept_result = 0;
    ending = 0;
    hurry = 0;
    threaded = 0;
    if (THREADS_AVAILABLE && threads_allowed) {
        static uint8_t lock_created = 0;
        if (!lock_created) {
            lock_create(&lock);
            lock_created = 1;
        }
        threaded = start_thread(&helper, run_consumer, HELPER_STACK_SIZE) == 0 ? 1 : 0;
    }
}

uint8_t* handoff_buffer()
{
    if (!threaded) {
        return window_storage;
    }
    lock_take(&lock);
    while (passed - used >= RING_BUFFERS) {
        lock_wait(&lock);
    }
    uint8_t* const buffer = ring[passed % RING_BUFFERS];
    lock_release(&lock);
    return buffer;
}

int handoff_pass(const uint8_t* bytes, uint32_t count)
{
    if (!threaded) {
        if (kept_result == 0) {
            kept_result = consumer(bytes, count);
        }
        return kept_result;
    }
    lock_take(&lock);
    queue[passed % RING_BUFFERS] = stretch{bytes, count};
    passed++;
    if (passed - used >= WAKE_BATCH) {
        lock_announce(&lock);
    }
    const int result = kept_result;
    lock_release(&lock);
    return result;
}

int handoff_drain()
{
    if (!threaded) {
        return kept_result;
    }
    lock_take(&lock);
    if (used != passed) {
        hurry = 1;
        lock_announce(&lock);
        while (used != passed) {
            lock_wait(&lock);
        }
        hurry = 0;
    }
    const int result = kept_result;
    lock_release(&lock);
    return result;
}

void handoff_end()
{
    if (!threaded) {
        return;
    }
    lock_take(&lock);
    ending = 1;
    lock_announce(&lock);
    lock_release(&lock);
    join_thread(&helper);   // the helper uses what is left first
    threaded = 0;
}

int handoff_threaded() { return threaded; }

void handoff_allow_threads(int allowed) { threads_allowed = allowed != 0 ? 1 : 0; }
