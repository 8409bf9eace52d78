// The archive's buffered, exact reader.
//
// The buffer holds, from its start: up to ARCHIVE_PUSHBACK bytes already
// used (kept so that they can be given back), then the bytes not yet used
// (archive_next .. archive_limit), then free space. A refill moves the kept
// and unused bytes to the front and reads once into the space after them.
#include "common/archive_input.h"

#include "platform.h"

const uint8_t* archive_next = nullptr;
const uint8_t* archive_limit = nullptr;

namespace {

uint8_t archive_buffer[ARCHIVE_BUFFER_SIZE];
int handle = -1;
uint8_t at_end = 1;
uint8_t read_failed = 0;
uint64_t bytes_read = 0;   // taken from the handle, buffered or not

void start_reading(int new_handle)
{
    handle = new_handle;
    archive_next = archive_buffer;
    archive_limit = archive_buffer;
    at_end = new_handle < 0 ? 1 : 0;
    read_failed = 0;
    bytes_read = 0;
}

uint32_t unused_count() { return static_cast<uint32_t>(archive_limit - archive_next); }

// Keeps the last ARCHIVE_PUSHBACK used bytes and the unused ones at the
// front, then reads once into the rest. Returns the bytes read; 0 at the
// end of the archive or on a read error, after which no read is tried again.
uint32_t refill()
{
    const uint8_t* keep = archive_next - archive_buffer > static_cast<intptr_t>(ARCHIVE_PUSHBACK)
                              ? archive_next - ARCHIVE_PUSHBACK
                              : archive_buffer;
    if (keep != archive_buffer) {
        const uint32_t kept = static_cast<uint32_t>(archive_limit - keep);
        memmove(archive_buffer, keep, kept);
        archive_next -= keep - archive_buffer;
        archive_limit = archive_buffer + kept;
    }
    if (at_end) {
        return 0;
    }
    uint8_t* space = archive_buffer + (archive_limit - archive_buffer);
    const uint32_t room = static_cast<uint32_t>(archive_buffer + ARCHIVE_BUFFER_SIZE - space);
    const int got = read(handle, space, static_cast<uword_t>(room));
    if (got <= 0) {
        at_end = 1;
        read_failed = got < 0 ? 1 : 0;
        return 0;
    }
    archive_limit += got;
    bytes_read += static_cast<uint32_t>(got);
    return static_cast<uint32_t>(got);
}

}  // namespace

int open_archive(const char* path)
{
    const int opened = open_for_reading(path);
    if (opened < 0) {
        return 1;
    }
    // So that no entry named like the archive replaces it while it is read.
    remember_archive(opened, path);
    attach_archive(opened);
    return 0;
}

void attach_archive(int new_handle)
{
    close_archive();
    start_reading(new_handle);
}

void close_archive()
{
    if (handle >= 0) {
        close(handle);
    }
    start_reading(-1);
}

int archive_refill_byte()
{
    while (archive_next == archive_limit) {
        if (refill() == 0) {
            return ARCHIVE_END;
        }
    }
    return *archive_next++;
}

uint32_t archive_read(uint8_t* out, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t piece = unused_count();
        if (piece == 0) {
            // A large remainder goes straight into the caller's memory; the
            // last bytes of it are then copied back as the used bytes that
            // archive_unread may give back.
            const uint32_t rest = count - done;
            if (rest >= ARCHIVE_PEEK_MAX && !at_end) {
                const int got = read(handle, out + done, static_cast<uword_t>(rest));
                if (got <= 0) {
                    at_end = 1;
                    read_failed = got < 0 ? 1 : 0;
                    break;
                }
                const uint32_t taken = static_cast<uint32_t>(got);
                bytes_read += taken;
                const uint32_t new_kept = taken < ARCHIVE_PUSHBACK ? taken : ARCHIVE_PUSHBACK;
                uint32_t old_kept = static_cast<uint32_t>(archive_next - archive_buffer);
                if (old_kept > ARCHIVE_PUSHBACK - new_kept) {
                    old_kept = ARCHIVE_PUSHBACK - new_kept;
                }
                memmove(archive_buffer, archive_next - old_kept, old_kept);
                memcpy(archive_buffer + old_kept, out + done + taken - new_kept, new_kept);
                archive_next = archive_buffer + old_kept + new_kept;
                archive_limit = archive_next;
                done += taken;
                continue;
            }
            if (refill() == 0) {
                break;
            }
            piece = unused_count();
        }
        if (piece > count - done) {
            piece = count - done;
        }
        memcpy(out + done, archive_next, piece);
        archive_next += piece;
        done += piece;
    }
    return done;
}

uint32_t archive_peek(const uint8_t** bytes, uint32_t wanted)
{
    if (wanted > ARCHIVE_PEEK_MAX) {
        wanted = ARCHIVE_PEEK_MAX;
    }
    while (unused_count() < wanted) {
        // A refill moves the bytes first; it has room for `wanted` because
        // at most ARCHIVE_PUSHBACK used bytes are kept in front of them.
        if (refill() == 0) {
            break;
        }
    }
    *bytes = archive_next;
    return unused_count();
}

void archive_consume(uint32_t count) { archive_next += count; }

void archive_unread(uint32_t count) { archive_next -= count; }

int archive_read_failed() { return read_failed; }

uint64_t archive_offset() { return bytes_read - unused_count(); }
