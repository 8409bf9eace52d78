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

// The archive is read through its own buffer (common/archive_input), with
// plain read() calls.
inline int open_for_reading(const char* name) { return open(name, O_RDONLY | O_BINARY); }

// Text without a line end on standard output, each "\n" as "\r\n" as puts
// writes it.
inline void print_text(const char* text) { put_text(text); }

// Whether the processor runs AVX2 instructions: never in real mode.
inline bool cpu_has_avx2() { return false; }

// Whether the processor multiplies without carries: never in real mode.
inline bool cpu_has_pclmul() { return false; }

#endif
