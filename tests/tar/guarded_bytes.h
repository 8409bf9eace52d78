// Bytes that end right before an inaccessible page: reading one byte past
// their end faults at once, in every build, not only under a sanitizer.
#ifndef KEVRA2_TESTS_GUARDED_BYTES_H
#define KEVRA2_TESTS_GUARDED_BYTES_H

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

struct guarded_bytes {
    uint8_t* data;   // the copy; its last byte is the last readable one
    void* mapping;
    size_t mapping_size;
};

inline guarded_bytes guard_bytes(const uint8_t* bytes, size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t readable = (size + page - 1) / page * page;
    guarded_bytes copy = {nullptr, nullptr, readable + page};
    copy.mapping = mmap(nullptr, copy.mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy.mapping == MAP_FAILED) {
        copy.mapping = nullptr;
        return copy;
    }
    uint8_t* guard = static_cast<uint8_t*>(copy.mapping) + readable;
    mprotect(guard, page, PROT_NONE);
    copy.data = guard - size;
    if (size != 0) {
        memcpy(copy.data, bytes, size);
    }
    return copy;
}

inline void release_bytes(guarded_bytes& copy)
{
    if (copy.mapping != nullptr) {
        munmap(copy.mapping, copy.mapping_size);
        copy.mapping = nullptr;
    }
}

#endif
