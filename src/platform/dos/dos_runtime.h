// The DOS run-time's internal interface, between its own sources.
//
// Every DOS service is one INT 21h with the function number in AH. On
// failure DOS sets the carry flag and leaves an error code in AX; each
// wrapper passes that code to dos_fail(), the one place where DOS error
// codes become errno values.
#ifndef KEVRA2_DOS_RUNTIME_H
#define KEVRA2_DOS_RUNTIME_H

#include <stdint.h>

// Sets errno from a DOS error code and returns -1, the wrappers' failure.
int dos_fail(uint16_t dos_error);

// Hands the heap its memory: from `start` up to, not including, `end`.
void heap_init(uint8_t* start, uint8_t* end);

// A data address as DOS wants it: the 16-bit offset in the data segment.
inline uint16_t data_offset(const void* p)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

#endif
