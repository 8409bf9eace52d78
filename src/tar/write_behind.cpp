// Writing new files' data behind the extraction; see write_behind.h.
//
// The extraction queues operations in `queue` (`pushed` so far, `done` of
// them finished by the writer thread) and the bytes they carry in `ring`: a
// new file's or directory's name, or a piece of a file's data. Each
// operation's bytes lie in one stretch of the ring; positions count from
// the run's start, and position p is ring[p % RING_SIZE]. A stretch that
// would run past the ring's end begins at its start instead, the bytes
// passed over counted as used with it. Once the writer is done with an
// operation the ring is free up to that operation's end (`freed`).
//
// The two sides meet only under `lock`. The writer stops at the first write
// that fails and sets `failed`, leaving that operation and every one after
// it undone; the extraction's side finds it the next time it waits or
// queues, and gives up (give_up).
#include "tar/write_behind.h"

#include "common/messages.h"
#include "platform.h"

namespace {

constexpr bool BEHIND = WRITES_BEHIND && THREADS_AVAILABLE;

// Enough files ahead for the creating and the writing to overlap; a few
// files already hide most of the writing, and the ring stays small.
constexpr uint32_t QUEUE_SLOTS = BEHIND ? 64 : 1;
constexpr uint32_t RING_SIZE = BEHIND ? 128 * 1024 : 1;
constexpr uint32_t PIECE_LIMIT = RING_SIZE / 2;
static_assert(!BEHIND || PIECE_LIMIT > NAME_LIMIT, "a name goes behind in one piece");

// The writer is woken once this many operations wait (or when the
// extraction waits for it).
constexpr uint32_t WAKE_BATCH = 16;

// The writer only writes, sets times and closes.
constexpr uint32_t WRITER_STACK_SIZE = 64 * 1024;

enum : uint8_t {
    OPEN_FILE,        // the bytes: the new file's name, kept for give_up
    MADE_DIRECTORY,   // the bytes: a new directory's name, kept for give_up
    WRITE_DATA,       // the bytes: the next piece of the file's data
    CLOSE_FILE,       // no bytes: the time is set and the handle closed
};

struct operation {
    uint8_t kind;
    int handle;
    uint32_t at;      // the bytes' offset in the ring
    uint32_t count;
    uint64_t end;     // the ring position after the bytes
    file_attributes attributes;
};

uint8_t ring[RING_SIZE];
operation queue[QUEUE_SLOTS];

uint8_t threads_allowed = 1;
uint8_t running = 0;
uint8_t lock_created = 0;

thread_lock lock;
thread_handle writer;
uint32_t pushed = 0;    // under the lock
uint32_t done = 0;      // under the lock
uint64_t produced = 0;  // the ring position after the last stretch queued
uint64_t freed = 0;     // under the lock
uint8_t failed = 0;     // under the lock
uint8_t ending = 0;     // under the lock

int perform(const operation& op)
{
    if (op.kind == WRITE_DATA) {
        return write(op.handle, ring + op.at, static_cast<uword_t>(op.count)) == static_cast<int>(op.count) ? 0 : 1;
    }
    if (op.kind == CLOSE_FILE) {
        if (op.attributes.has_mtime) {
            set_file_time(op.handle, op.attributes.mtime, op.attributes.mtime_nanoseconds);
        }
        close(op.handle);
    }
    return 0;
}

// The writer thread: every operation in turn until the run ends with none
// left, or a write fails.
void run_writer()
{
    lock_take(&lock);
    for (;;) {
        while (done == pushed && !ending) {
            lock_wait(&lock);
        }
        if (done == pushed) {
            break;
        }
        const operation op = queue[done % QUEUE_SLOTS];
        lock_release(&lock);
        const int result = perform(op);
        lock_take(&lock);
        if (result != 0) {
            failed = 1;
            lock_announce(&lock);
            break;
        }
        done++;
        freed = op.end;
        lock_announce(&lock);
    }
    lock_release(&lock);
}

// Undoes what an operation made: a file, or a directory.
void remove_made(uint8_t kind, int handle, const char* name)
{
    if (kind == OPEN_FILE) {
        close(handle);
        remove_existing_file(name);
    } else if (kind == MADE_DIRECTORY) {
        remove_empty_directory(name);
    }
}

// A write failed behind (the lock held): the files and directories made
// after the file it failed in are removed, the latest first (the one being
// handed over, `kind` with `handle` and `name`, before the queued ones), so
// that the run ends where it would have in line, and the write's message
// ends it.
[[noreturn]] void give_up(uint8_t kind, int handle, const char* name)
{
    remove_made(kind, handle, name);
    for (uint32_t i = pushed; i-- != done + 1;) {
        const operation& op = queue[i % QUEUE_SLOTS];
        remove_made(op.kind, op.handle, reinterpret_cast<const char*>(ring + op.at));
    }
    running = 0;   // so that the message does not wait for the writer
    lock_release(&lock);
    join_thread(&writer);   // it stopped at the failure
    report(MSG_DISK_FULL);
    exit(2);
}

// Queues one operation, with `count` bytes from `bytes` copied into the
// ring; waits while the queue or the ring is full.
void queue_operation(uint8_t kind, int handle, const uint8_t* bytes, uint32_t count,
                     const file_attributes* attributes)
{
    uint64_t start = produced;
    const uint32_t offset = static_cast<uint32_t>(start % RING_SIZE);
    if (offset + count > RING_SIZE) {
        start += RING_SIZE - offset;
    }
    const uint64_t end = start + count;
    lock_take(&lock);
    if (pushed - done >= QUEUE_SLOTS || end - freed > RING_SIZE) {
        lock_announce(&lock);   // whatever was queued without a wake-up
        while (!failed && (pushed - done >= QUEUE_SLOTS || end - freed > RING_SIZE)) {
            lock_wait(&lock);
        }
    }
    if (failed) {
        give_up(kind, handle, reinterpret_cast<const char*>(bytes));
    }
    lock_release(&lock);

    // The stretch is free: the writer reads no further than the queue says.
    operation op = {};
    op.kind = kind;
    op.handle = handle;
    op.at = static_cast<uint32_t>(start % RING_SIZE);
    op.count = count;
    op.end = end;
    if (attributes != nullptr) {
        op.attributes = *attributes;
    }
    if (count != 0) {
        memcpy(ring + op.at, bytes, count);
    }
    produced = end;

    lock_take(&lock);
    queue[pushed % QUEUE_SLOTS] = op;
    pushed++;
    // A wake-up costs the kernel as much as a small write: the writer is
    // woken for a batch of operations.
    if (pushed - done >= WAKE_BATCH) {
        lock_announce(&lock);
    }
    lock_release(&lock);
}

}  // namespace

void write_behind_begin()
{
    if (!BEHIND || !threads_allowed || running) {
        return;
    }
    if (!lock_created) {
        lock_create(&lock);
        lock_created = 1;
        set_report_barrier(write_behind_drain);
    }
    pushed = 0;
    done = 0;
    produced = 0;
    freed = 0;
    failed = 0;
    ending = 0;
    running = start_thread(&writer, run_writer, WRITER_STACK_SIZE) == 0 ? 1 : 0;
}

void write_behind_end()
{
    if (!running) {
        return;
    }
    write_behind_drain();
    lock_take(&lock);
    ending = 1;
    lock_announce(&lock);
    lock_release(&lock);
    join_thread(&writer);
    running = 0;
}

int write_behind_running() { return running; }

int write_behind_take(int handle, const char* name)
{
    if (!running) {
        return 1;
    }
    queue_operation(OPEN_FILE, handle, reinterpret_cast<const uint8_t*>(name),
                    static_cast<uint32_t>(strlen(name) + 1), nullptr);
    return 0;
}

void write_behind_made_directory(const char* name)
{
    if (running) {
        queue_operation(MADE_DIRECTORY, -1, reinterpret_cast<const uint8_t*>(name),
                        static_cast<uint32_t>(strlen(name) + 1), nullptr);
    }
}

void write_behind_data(int handle, const uint8_t* bytes, uint32_t count)
{
    while (count != 0) {
        const uint32_t piece = count < PIECE_LIMIT ? count : PIECE_LIMIT;
        queue_operation(WRITE_DATA, handle, bytes, piece, nullptr);
        bytes += piece;
        count -= piece;
    }
}

void write_behind_close(int handle, const file_attributes& attributes)
{
    queue_operation(CLOSE_FILE, handle, nullptr, 0, &attributes);
}

void write_behind_drain()
{
    if (!running) {
        return;
    }
    lock_take(&lock);
    if (done != pushed) {
        lock_announce(&lock);
        while (!failed && done != pushed) {
            lock_wait(&lock);
        }
    }
    if (failed) {
        give_up(CLOSE_FILE, -1, nullptr);
    }
    lock_release(&lock);
}

void write_behind_allow_threads(int allowed) { threads_allowed = allowed != 0 ? 1 : 0; }
