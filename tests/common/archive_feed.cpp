// Test input for the archive reader; see archive_feed.h.
#include "common/archive_feed.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/archive_input.h"

namespace {

// Aborts the whole test process rather than failing one test, so callers need no error path.
[[noreturn]] void fail(const char* what)
{
    perror(what);
    abort();
}

}  // namespace

void feed_archive(const void* data, size_t size)
{
    const int handle = memfd_create("archive", MFD_CLOEXEC);
    if (handle < 0) {
        fail("memfd_create");
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        // A write may take fewer bytes than asked; the next round goes on from `done`.
        const ssize_t wrote = write(handle, bytes + done, size - done);
        if (wrote <= 0) {
            fail("write");
        }
        done += static_cast<size_t>(wrote);
    }
    // Writing left the offset at `size`; without the rewind, reads through this handle would start
    // at the end.
    if (lseek(handle, 0, SEEK_SET) != 0) {
        fail("lseek");
    }
    attach_archive(handle);
}

void feed_archive_through_pipe(const std::string& data)
{
    int ends[2];
    if (pipe(ends) != 0) {
        fail("pipe");
    }
    // Nothing reads the pipe yet, so data beyond its capacity would block here forever.
    if (write(ends[1], data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        fail("write");
    }
    // The reader sees the end only once no write end is open.
    close(ends[1]);
    attach_archive(ends[0]);
}

std::vector<uint8_t> rest_of_archive()
{
    std::vector<uint8_t> rest;
    for (int byte = archive_byte(); byte != ARCHIVE_END; byte = archive_byte()) {
        rest.push_back(static_cast<uint8_t>(byte));
    }
    return rest;
}
