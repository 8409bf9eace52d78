// Platform layer for the DOS build (16-bit real mode, 80386, small model).
//
// Every module reaches the operating system only through the names this
// header provides, the same names as the host and Windows layers, with the
// numbers of this target's own run-time (the headers under include/, the
// sources beside this file). All data, static, heap and stack, share one
// 64 KiB segment, so every pointer the program handles is an offset below
// 64 KiB even though the compiler keeps it in a 32-bit register.
#ifndef KEVRA2_PLATFORM_H
#define KEVRA2_PLATFORM_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_types.h"

// Permission bits for new output files: not read-only.
constexpr int FILE_PERMISSIONS = S_IREAD | S_IWRITE;

// The archive's buffered byte read, inline for the bytes already buffered;
// fgetc refills the buffer.
inline int read_stream_byte(FILE* stream)
{
    if (stream->pos < stream->len) {
        return stream->buffer[stream->pos++];
    }
    return fgetc(stream);
}

// Whether the processor runs AVX2 instructions: never in real mode.
inline bool cpu_has_avx2() { return false; }

// The archive's stream keeps the run-time's small buffer: the data segment
// has no room for a larger one.
inline void size_input_stream(FILE*) {}

#endif
