// The hand-over between producer and consumer, in both schedules: on the
// helper thread and in line (threads refused, as when none can start).
// Each stretch reaches the consumer once, in order, with the bytes the
// producer put in its buffer (a buffer handed out again too early would be
// overwritten under the consumer, which ThreadSanitizer also reports); the
// first nonzero result stops the calls and is returned from then on; a
// drain lets the producer see what the consumer did.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "driver/handoff.h"
#include "platform.h"
#include "inflate/window.h"

namespace {

struct seen_stretch {
    uint32_t sequence;
    uint32_t count;
    bool intact;
};

std::vector<seen_stretch> seen;
std::atomic<uint32_t> consumed{0};   // stretches used so far, for the producer's thread to read
uint32_t stop_at = UINT32_MAX;   // the stretch whose result is nonzero
pthread_t consumer_thread;

uint8_t pattern_byte(uint32_t sequence, uint32_t i) { return static_cast<uint8_t>(sequence * 31 + i * 7 + (i >> 8)); }

// The stretch's first four bytes carry its sequence number; the rest must
// be the pattern of that number, at the start and at the end of the use.
bool matches_pattern(const uint8_t* bytes, uint32_t count, uint32_t sequence)
{
    for (uint32_t i = 4; i < count; i++) {
        if (bytes[i] != pattern_byte(sequence, i)) {
            return false;
        }
    }
    return true;
}

int consume(const uint8_t* bytes, uint32_t count)
{
    consumer_thread = pthread_self();
    uint32_t sequence = 0;
    memcpy(&sequence, bytes, 4);
    bool intact = matches_pattern(bytes, count, sequence);
    intact = matches_pattern(bytes, count, sequence) && intact;
    seen.push_back({sequence, count, intact});
    consumed++;
    return sequence == stop_at ? 7 : 0;
}

// Stretch `sequence`: a size that differs from one to the next, filled
// into the buffer the hand-over gives, starting where a window's new bytes
// start.
int pass_stretch(uint32_t sequence)
{
    uint8_t* const buffer = handoff_buffer();
    const uint32_t count = 4 + (sequence * 7919) % (WINDOW_BUFFER_SIZE - WINDOW_START - 4);
    uint8_t* const bytes = buffer + WINDOW_START;
    memcpy(bytes, &sequence, 4);
    for (uint32_t i = 4; i < count; i++) {
        bytes[i] = pattern_byte(sequence, i);
    }
    return handoff_pass(bytes, count);
}

class Handoff : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        seen.clear();
        consumed = 0;
        stop_at = UINT32_MAX;
        handoff_allow_threads(GetParam() ? 1 : 0);
        handoff_begin(consume);
    }

    void TearDown() override
    {
        handoff_end();
        handoff_allow_threads(1);
    }
};

TEST_P(Handoff, RunsWhereItIsAllowedTo)
{
    EXPECT_EQ(handoff_threaded(), GetParam() ? 1 : 0);
    pass_stretch(0);
    handoff_drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(pthread_equal(consumer_thread, pthread_self()) != 0, !GetParam());
}

TEST_P(Handoff, EveryStretchOnceInOrderWithItsBytes)
{
    constexpr uint32_t STRETCHES = 40;
    for (uint32_t n = 0; n < STRETCHES; n++) {
        EXPECT_EQ(pass_stretch(n), 0);
    }
    handoff_end();
    ASSERT_EQ(seen.size(), STRETCHES);
    for (uint32_t n = 0; n < STRETCHES; n++) {
        EXPECT_EQ(seen[n].sequence, n);
        EXPECT_EQ(seen[n].count, 4 + (n * 7919) % (WINDOW_BUFFER_SIZE - WINDOW_START - 4));
        EXPECT_TRUE(seen[n].intact) << "stretch " << n << " changed under the consumer";
    }
}

// After a drain, everything passed has been used.
TEST_P(Handoff, DrainShowsWhatTheConsumerDid)
{
    for (uint32_t n = 0; n < 10; n++) {
        pass_stretch(n);
        if (n % 3 == 0) {
            EXPECT_EQ(handoff_drain(), 0);
            EXPECT_EQ(seen.size(), n + 1);
        }
    }
    EXPECT_EQ(handoff_drain(), 0);
    EXPECT_EQ(seen.size(), 10u);
}

// A consumer that has run dry is woken for two stretches at a time; one
// stretch alone still reaches it when the producer waits for it (a drain)
// or ends the run, and a full ring always wakes it.
TEST_P(Handoff, ALoneStretchReachesAConsumerThatRanDry)
{
    pass_stretch(0);
    EXPECT_EQ(handoff_drain(), 0);
    pass_stretch(1);   // the consumer is asleep, or going to sleep
    EXPECT_EQ(handoff_drain(), 0);
    ASSERT_EQ(seen.size(), 2u);
    pass_stretch(2);
    handoff_end();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back().sequence, 2u);
}

// A consumer that has run dry looks for the next stretch for a while and
// then sleeps; asleep, it is woken once two stretches are queued, with no
// drain or end to hurry it (a lost wake-up would leave them unused).
TEST_P(Handoff, ASleepingConsumerIsWokenForTwoStretches)
{
    pass_stretch(0);
    EXPECT_EQ(handoff_drain(), 0);
    const timespec nap = {0, 20 * 1000 * 1000};   // far longer than the consumer's look
    nanosleep(&nap, nullptr);
    pass_stretch(1);
    pass_stretch(2);
    for (int waited = 0; consumed < 3 && waited < 2000; waited++) {
        const timespec tick = {0, 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    EXPECT_EQ(consumed, 3u);
}

TEST_P(Handoff, AFullRingWakesTheConsumer)
{
    // More stretches than buffers, without a drain between them: the
    // producer waits for a buffer only with the whole ring queued.
    for (uint32_t n = 0; n < 3 * HANDOFF_BUFFERS + 1; n++) {
        EXPECT_EQ(pass_stretch(n), 0);
    }
    EXPECT_EQ(handoff_drain(), 0);
    EXPECT_EQ(seen.size(), 3 * HANDOFF_BUFFERS + 1);
}

TEST_P(Handoff, TheFirstNonzeroResultStopsTheCalls)
{
    stop_at = 3;
    int last = 0;
    for (uint32_t n = 0; n < 12; n++) {
        last = pass_stretch(n);
    }
    EXPECT_EQ(handoff_drain(), 7);
    EXPECT_EQ(pass_stretch(12), 7);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().sequence, 3u);
    if (!GetParam()) {
        EXPECT_EQ(last, 7);   // in line, the pass that got it returns it
    }
}

// A new run starts afresh: nothing kept from the last one.
TEST_P(Handoff, EachRunStartsAfresh)
{
    stop_at = 0;
    pass_stretch(0);
    EXPECT_EQ(handoff_drain(), 7);
    handoff_end();
    stop_at = UINT32_MAX;
    seen.clear();
    handoff_begin(consume);
    EXPECT_EQ(pass_stretch(1), 0);
    EXPECT_EQ(handoff_drain(), 0);
    ASSERT_EQ(seen.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Schedules, Handoff, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnTheHelperThread" : "InLine";
                         });

}  // namespace

namespace {

// A wait on a lock that nobody announces still returns, so that a wake-up
// the system loses (glibc's condition variables have been seen to) holds
// a thread up for a moment rather than for good: every waiter looks again
// at what it waits for.
TEST(Locks, AWaitNobodyAnnouncesReturns)
{
    thread_lock lock;
    lock_create(&lock);
    lock_take(&lock);
    lock_wait(&lock);
    lock_release(&lock);
    SUCCEED();
}

}  // namespace
