// The hand-over between the producer and the consumer of the archive's
// bytes; see handoff.h.
//
// Stretch n lies in buffer n % RING_BUFFERS and is queued in
// queue[n % RING_BUFFERS]; `passed` stretches have been queued and `used`
// of them have come back from the consumer, so the buffer of the next
// stretch, last used by stretch passed - RING_BUFFERS, is free once
// passed - used < RING_BUFFERS. Each side writes its own counter and reads
// the other's without the lock (shared words, platform.h): the producer
// writes a stretch's queue entry before it counts it passed, the consumer
// is done with a buffer before it counts its stretch used, so what either
// finds counted is there for it.
//
// The lock is taken only to sleep and to wake. Waking a sleeping thread
// costs the thread that wakes it several microseconds of system time (on
// the benchmark's virtual machine), and the sleeper as long again before
// it runs. A consumer faster than the producer (one that only checks the
// bytes, a big file's writes) runs dry after every stretch, and waking it
// cost the decoder 8% to 10% of its time on compressible data. So a
// consumer that has run dry first looks for the next stretch for a while
// (CONSUMER_POLL_ROUNDS, about as long as the decoder takes to fill a
// buffer of text) before it sleeps, and the producer wakes it only when it
// says it sleeps. A poll that comes up empty cost its whole length for
// nothing, so after one the consumer sleeps at once for its next wait,
// after two in a row for its next two, and so on up to MOST_POLL_REST (a
// producer that has slowed down, waiting on a pipe say, is not spun for);
// a poll that finds a stretch starts the count again. Where the process
// has one processor to run on, where the producer could not run while the
// consumer spins, it never polls.
//
// A side about to sleep says so under the lock (`consumer_sleeps`,
// `producer_sleeps`), looks once more and sleeps; the other side wakes it
// only when that word says so. Each side writes its word and then reads
// the other's counter, and the other writes its counter and then reads the
// word, in one order both see: so either the sleeper finds the new count,
// or the waker finds it asleep and, taking the lock first, wakes it once it
// waits. A consumer asleep is woken only when WAKE_BATCH stretches are
// queued; it is hurried on with fewer only when the producer waits for it
// itself (in handoff_drain: a full ring always holds a batch), and at the
// end. Awake, it takes every stretch there is. The producer, asleep, says
// how many stretches it waits for, so that it is woken once, when they
// are used.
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

// How often a consumer that has run dry looks for a stretch before it
// sleeps, with a spin-wait hint between looks (about 70 microseconds on
// the benchmark's processor; twice as long took shared libraries, which
// decode at half the speed of text, 3% faster to decode alone, but cost
// the extractions up to a quarter more CPU time, the one big file the
// most); the most waits it sleeps without a poll after empty ones.
constexpr uint32_t CONSUMER_POLL_ROUNDS = 3000;
constexpr uint32_t MOST_POLL_REST = 64;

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
uint32_t passed = 0;             // shared; written by the producer
uint32_t used = 0;               // shared; written by the consumer
uint32_t kept_result = 0;        // shared when threaded; written by the consumer
uint32_t consumer_sleeps = 0;    // shared; written under the lock
uint32_t producer_sleeps = 0;    // shared; written under the lock: 0, or 1 + what it waits for
uint8_t ending = 0;              // under the lock
uint8_t hurry = 0;               // under the lock: the producer waits for every stretch
uint8_t consumer_polls = 0;      // the consumer's: more than one processor to run on
uint32_t waits_before_poll = 0;  // the consumer's
uint32_t poll_rest = 1;          // the consumer's: waits without a poll after the next empty one

// wake: wakes the other side, which says it sleeps. The lock is taken and
// let go first, so that it is waiting by then; the announcement comes
// after, so that the woken side does not find the lock still taken.
void wake()
{
    lock_take(&lock);
    lock_release(&lock);
    lock_announce(&lock);
}

// wait_for_stretch: the number of stretches passed once one is there that
// `mine` (the consumer's count) has not used; `mine` itself when the run
// ends with none left.
uint32_t wait_for_stretch(uint32_t mine)
{
    uint32_t queued = shared_read(&passed);
    if (consumer_polls && waits_before_poll == 0) {
        for (uint32_t round = 0; queued == mine && round < CONSUMER_POLL_ROUNDS; round++) {
            spin_pause();
            queued = shared_read(&passed);
        }
        if (queued != mine) {
            poll_rest = 1;
            return queued;
        }
        waits_before_poll = poll_rest;
        poll_rest = poll_rest < MOST_POLL_REST ? 2 * poll_rest : MOST_POLL_REST;
    } else if (waits_before_poll != 0) {
        waits_before_poll--;
    }
    lock_take(&lock);
    shared_write(&consumer_sleeps, 1);
    for (;;) {
        queued = shared_read(&passed);
        if (ending || queued - mine >= (hurry ? 1u : WAKE_BATCH)) {
            break;
        }
        lock_wait(&lock);
    }
    shared_write(&consumer_sleeps, 0);
    lock_release(&lock);
    return queued;
}

// The helper thread: every stretch in turn, until the run ends with none
// left. A kept result stops the calls, not the counting, so the producer
// never waits for a stretch that will not be used.
void run_consumer()
{
    uint32_t mine = 0;
    uint32_t queued = 0;
    for (;;) {
        if (queued == mine) {
            queued = wait_for_stretch(mine);
            if (queued == mine) {
                break;   // ending, with nothing left
            }
        }
        const stretch next = queue[mine % RING_BUFFERS];
        if (shared_read(&kept_result) == 0) {
            shared_write(&kept_result, static_cast<uint32_t>(consumer(next.bytes, next.count)));
        }
        mine++;
        shared_write(&used, mine);
        const uint32_t waits_for = shared_read(&producer_sleeps);
        if (waits_for != 0 && shared_read(&passed) - mine < waits_for) {
            wake();
        }
    }
}

// wait_for_used: waits until the consumer has used all but `left` of the
// stretches passed. Asleep, it says how many it waits for (left + 1 in
// producer_sleeps), so that the consumer wakes it only then.
void wait_for_used(uint32_t left)
{
    if (passed - shared_read(&used) <= left) {
        return;
    }
    lock_take(&lock);
    shared_write(&producer_sleeps, left + 1);
    while (passed - shared_read(&used) > left) {
        lock_wait(&lock);
    }
    shared_write(&producer_sleeps, 0);
    lock_release(&lock);
}

}  // namespace

void handoff_begin(handoff_consumer new_consumer)
{
    consumer = new_consumer;
    passed = 0;
    used = 0;
    kept_result = 0;
    consumer_sleeps = 0;
    producer_sleeps = 0;
    waits_before_poll = 0;
    poll_rest = 1;
    consumer_polls = cpu_count() > 1 ? 1 : 0;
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
    wait_for_used(RING_BUFFERS - 1);
    return ring[passed % RING_BUFFERS];
}

int handoff_pass(const uint8_t* bytes, uint32_t count)
{
    if (!threaded) {
        if (kept_result == 0) {
            kept_result = static_cast<uint32_t>(consumer(bytes, count));
        }
        return static_cast<int>(kept_result);
    }
    queue[passed % RING_BUFFERS] = stretch{bytes, count};
    shared_write(&passed, passed + 1);
    if (shared_read(&consumer_sleeps) != 0 && passed - shared_read(&used) >= WAKE_BATCH) {
        wake();
    }
    return static_cast<int>(shared_read(&kept_result));
}

int handoff_drain()
{
    if (!threaded) {
        return static_cast<int>(kept_result);
    }
    if (shared_read(&used) != passed) {
        lock_take(&lock);
        hurry = 1;
        const bool asleep = shared_read(&consumer_sleeps) != 0;
        lock_release(&lock);
        if (asleep) {
            lock_announce(&lock);
        }
        wait_for_used(0);
        lock_take(&lock);
        hurry = 0;
        lock_release(&lock);
    }
    return static_cast<int>(shared_read(&kept_result));
}

void handoff_end()
{
    if (!threaded) {
        return;
    }
    lock_take(&lock);
    ending = 1;
    lock_release(&lock);
    lock_announce(&lock);
    join_thread(&helper);   // the helper uses what is left first
    threaded = 0;
}

int handoff_threaded() { return threaded; }

void handoff_allow_threads(int allowed) { threads_allowed = allowed != 0 ? 1 : 0; }
