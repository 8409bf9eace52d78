// Writing new files' data behind the extraction; see write_behind.h.
//
// The extraction queues operations in `queue` (`pushed` so far, `done` of
// them finished by the writer thread) and the bytes they carry in `ring`: a
// new file's or directory's name, or a piece of a file's data. Each
// operation's bytes lie in one stretch of the ring; positions count from
// the run's start modulo 2^32, and position p is ring[p % RING_SIZE]. A
// stretch that would run past the ring's end begins at its start instead,
// the bytes passed over counted as used with it. Once the writer is done
// with an operation the ring is free up to that operation's end (`freed`).
//
// The counters are shared words (shared_read, shared_write): the
// extraction writes `pushed` after the operation and its bytes are in
// place, the writer writes `freed` and `done` after it is finished with
// them, so neither side takes the lock to queue or to finish an operation.
// The lock is taken only to sleep and to wake a sleeper:
// - The writer, out of work, marks itself idle and sleeps. The extraction
//   wakes it once WAKE_BATCH operations wait, or when it waits for it.
// - The extraction, out of room or draining, names the count of finished
//   operations it waits for (`wake_at`, never more than are queued), marks
//   itself waiting and sleeps; the writer wakes it once, when `done` gets
//   there or when a write fails.
// Each side writes its own mark before it reads the other's counter, and
// the other writes its counter before it reads the mark, so at least one
// of the two sees the other: a sleeper is always woken.
//
// The writer stops at the first write that fails and sets `failed`,
// leaving that operation and every one after it undone; the extraction's
// side finds it the next time it waits or queues, and gives up (give_up).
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
static_assert((RING_SIZE & (RING_SIZE - 1)) == 0, "ring positions wrap at 2^32 with the ring");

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
    uint32_t end;     // the ring position after the bytes
    file_attributes attributes;
};

uint8_t ring[RING_SIZE];
operation queue[QUEUE_SLOTS];

// The name of the file the writer writes now, copied from its OPEN_FILE
// operation (whose bytes the ring gives back once it is done): what a
// failed write leaves short, named in the message.
char writing_name[BEHIND ? NAME_LIMIT + 1 : 1];

uint8_t threads_allowed = 1;
uint8_t running = 0;
uint8_t lock_created = 0;

thread_lock lock;
thread_handle writer;
uint32_t produced = 0;   // the ring position after the last stretch queued

// Shared words.
uint32_t pushed = 0;
uint32_t done = 0;
uint32_t freed = 0;
uint32_t failed = 0;
uint32_t writer_idle = 0;        // the writer sleeps, or is about to
uint32_t extraction_waits = 0;   // the extraction sleeps, or is about to
uint32_t wake_at = 0;            // ... until `done` gets here

uint8_t ending = 0;      // under the lock

// a has got as far as b, positions and counts wrapping at 2^32.
bool reached(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

int perform(const operation& op)
{
    if (op.kind == OPEN_FILE) {
        memcpy(writing_name, ring + op.at, op.count);   // the name and its zero byte
        return 0;
    }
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

// Wakes the extraction if it waits for no more than `finished` operations,
// or for anything once a write has failed; once for each wait, as the
// wake-up takes the mark. The mark and `wake_at` are looked at under the
// lock, under which the extraction sets both: a wait that began since the
// writer looked at them without the lock is not taken for the one before.
void wake_waiting_extraction(uint32_t finished)
{
    lock_take(&lock);
    const bool waiting = shared_read(&extraction_waits) != 0 &&
                         (shared_read(&failed) != 0 || reached(finished, shared_read(&wake_at)));
    if (waiting) {
        shared_write(&extraction_waits, 0);
    }
    lock_release(&lock);
    if (waiting) {
        lock_announce(&lock);
    }
}

// The writer thread: every operation in turn until the run ends with none
// left, or a write fails.
void run_writer()
{
    uint32_t next = 0;   // == done, which only this thread writes
    for (;;) {
        if (next == shared_read(&pushed)) {
            lock_take(&lock);
            shared_write(&writer_idle, 1);
            while (next == shared_read(&pushed) && !ending) {
                lock_wait(&lock);
            }
            shared_write(&writer_idle, 0);
            const bool over = next == shared_read(&pushed);
            lock_release(&lock);
            if (over) {
                return;   // ending, with nothing left
            }
        }
        const operation op = queue[next % QUEUE_SLOTS];
        if (perform(op) != 0) {
            shared_write(&failed, 1);
            wake_waiting_extraction(next);
            return;
        }
        next++;
        shared_write(&freed, op.end);
        shared_write(&done, next);
        if (shared_read(&extraction_waits) != 0 && reached(next, shared_read(&wake_at))) {
            wake_waiting_extraction(next);
        }
    }
}

// Whether the writer sleeps, and if so marks it woken: the caller, which
// holds the lock, announces once it has let the lock go.
bool take_idle_writer()
{
    if (shared_read(&writer_idle) == 0) {
        return false;
    }
    shared_write(&writer_idle, 0);
    return true;
}

// Waits until the writer has finished `target` operations (at most
// `pushed`), or failed.
void wait_for_writer(uint32_t target)
{
    if (reached(shared_read(&done), target) || shared_read(&failed) != 0) {
        return;
    }
    lock_take(&lock);
    shared_write(&wake_at, target);
    shared_write(&extraction_waits, 1);
    // The writer may be asleep with fewer than a batch queued.
    const bool woken = take_idle_writer();
    lock_release(&lock);
    if (woken) {
        lock_announce(&lock);
    }
    lock_take(&lock);
    while (!reached(shared_read(&done), target) && shared_read(&failed) == 0) {
        lock_wait(&lock);
    }
    shared_write(&extraction_waits, 0);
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

// A write failed behind: the files and directories made after the file it
// failed in are removed, the latest first (the one being handed over,
// `kind` with `handle` and `name`, before the queued ones), so that the run
// ends where it would have in line, and the write's message ends it.
[[noreturn]] void give_up(uint8_t kind, int handle, const char* name)
{
    join_thread(&writer);   // it stopped at the failure
    running = 0;            // so that the message does not wait for the writer
    remove_made(kind, handle, name);
    const uint32_t failed_at = shared_read(&done);
    for (uint32_t i = pushed; i-- != failed_at + 1;) {
        const operation& op = queue[i % QUEUE_SLOTS];
        remove_made(op.kind, op.handle, reinterpret_cast<const char*>(ring + op.at));
    }
    report_skipped(MSG_DISK_FULL, writing_name);
    exit(2);
}

// The count of finished operations after which one more operation may be
// queued, its bytes ending at ring position `end`. A full queue waits
// until half of it is free, so that the two sides do not take turns one
// operation at a time.
uint32_t room_at(uint32_t end)
{
    const uint32_t finished = shared_read(&done);
    uint32_t target = finished;
    if (pushed - finished >= QUEUE_SLOTS) {
        target = pushed - QUEUE_SLOTS / 2;
    }
    const uint32_t needed = end - RING_SIZE;   // where `freed` must be
    if (!reached(shared_read(&freed), needed)) {
        // The first queued operation whose end frees enough; the last one
        // ends at `produced`, which always does.
        uint32_t i = finished;
        while (i != pushed && !reached(queue[i % QUEUE_SLOTS].end, needed)) {
            i++;
        }
        const uint32_t freeing = i == pushed ? pushed : i + 1;
        if (!reached(target, freeing)) {
            target = freeing;
        }
    }
    return target;
}

// Queues one operation, with `count` bytes from `bytes` copied into the
// ring; waits while the queue or the ring is full.
void queue_operation(uint8_t kind, int handle, const uint8_t* bytes, uint32_t count,
                     const file_attributes* attributes)
{
    uint32_t start = produced;
    const uint32_t offset = start % RING_SIZE;
    if (offset + count > RING_SIZE) {
        start += RING_SIZE - offset;
    }
    const uint32_t end = start + count;
    wait_for_writer(room_at(end));
    if (shared_read(&failed) != 0) {
        give_up(kind, handle, reinterpret_cast<const char*>(bytes));
    }

    // The stretch is free: the writer reads no further than the queue says.
    operation& op = queue[pushed % QUEUE_SLOTS];
    op.kind = kind;
    op.handle = handle;
    op.at = start % RING_SIZE;
    op.count = count;
    op.end = end;
    op.attributes = attributes != nullptr ? *attributes : file_attributes{};
    if (count != 0) {
        memcpy(ring + op.at, bytes, count);
    }
    produced = end;
    shared_write(&pushed, pushed + 1);

    // A wake-up costs the kernel as much as a small write: the writer is
    // woken for a batch of operations.
    if (shared_read(&writer_idle) != 0 && pushed - shared_read(&done) >= WAKE_BATCH) {
        lock_take(&lock);
        const bool woken = take_idle_writer();
        lock_release(&lock);
        if (woken) {
            lock_announce(&lock);
        }
    }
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
    produced = 0;
    pushed = 0;
    done = 0;
    freed = 0;
    failed = 0;
    writer_idle = 0;
    extraction_waits = 0;
    wake_at = 0;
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
    lock_release(&lock);
    lock_announce(&lock);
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
    wait_for_writer(pushed);
    if (shared_read(&failed) != 0) {
        give_up(CLOSE_FILE, -1, nullptr);
    }
}

void write_behind_allow_threads(int allowed) { threads_allowed = allowed != 0 ? 1 : 0; }
