// DOS run-time: malloc and free over the heap between the static data and
// the stack.
//
// The heap is one run of blocks that covers it end to end. Each block
// starts with a 4-byte header: its size in bytes, header included, a
// multiple of 4, and whether it is in use. malloc walks the blocks from the
// start and takes the first free one that is large enough, splitting off the
// rest; on its way it merges every run of neighbouring free blocks into one,
// and free merges a block with the free blocks after it. So the tables that
// the decoder allocates and frees for every deflate block leave the heap as
// one free block again instead of a growing crowd of small ones.
#include "dos_runtime.h"

#include <errno.h>
#include <stdlib.h>

namespace {

struct block_header {
    uint16_t size;
    uint16_t in_use;
};
static_assert(sizeof(block_header) == 4, "headers keep blocks 4-byte aligned");

constexpr uint32_t ALIGNMENT = 4;
// Smallest remainder worth splitting off: a header and 4 bytes.
constexpr uint32_t MIN_SPLIT = sizeof(block_header) + ALIGNMENT;
// Block sizes are 16-bit; the heap is a part of one 64 KiB segment.
constexpr uint32_t MAX_HEAP = 0xFFFC;

uint8_t* heap_start;
uint8_t* heap_end;

block_header* header_at(uint8_t* p)
{
    return reinterpret_cast<block_header*>(p);
}

// Merges the free blocks that follow `block` into it.
void absorb_free_successors(block_header* block)
{
    uint8_t* next = reinterpret_cast<uint8_t*>(block) + block->size;
    while (next < heap_end && header_at(next)->in_use == 0) {
        block->size = static_cast<uint16_t>(block->size + header_at(next)->size);
        next += header_at(next)->size;
    }
}

}  // namespace

void heap_init(uint8_t* start, uint8_t* end)
{
    uint32_t size = static_cast<uint32_t>(end - start) & ~(ALIGNMENT - 1);
    if (size > MAX_HEAP) {
        size = MAX_HEAP;
    }
    heap_start = start;
    heap_end = start + size;
    header_at(start)->size = static_cast<uint16_t>(size);
    header_at(start)->in_use = 0;
}

extern "C" void* malloc(size_t size)
{
    // Checked before rounding, so that a huge request cannot wrap to a
    // small block.
    if (size > MAX_HEAP) {
        errno = ENOMEM;
        return nullptr;
    }
    const uint32_t needed =
        (static_cast<uint32_t>(size) + sizeof(block_header) + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    for (uint8_t* p = heap_start; p < heap_end; p += header_at(p)->size) {
        block_header* block = header_at(p);
        if (block->in_use != 0) {
            continue;
        }
        absorb_free_successors(block);
        if (block->size < needed) {
            continue;
        }
        if (block->size - needed >= MIN_SPLIT) {
            block_header* rest = header_at(p + needed);
            rest->size = static_cast<uint16_t>(block->size - needed);
            rest->in_use = 0;
            block->size = static_cast<uint16_t>(needed);
        }
        block->in_use = 1;
        return block + 1;
    }
    errno = ENOMEM;
    return nullptr;
}

extern "C" void free(void* pointer)
{
    if (pointer == nullptr) {
        return;
    }
    block_header* block = static_cast<block_header*>(pointer) - 1;
    block->in_use = 0;
    absorb_free_successors(block);
}
