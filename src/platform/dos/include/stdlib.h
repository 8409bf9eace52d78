// Heap and exit of the DOS run-time.
#ifndef KEVRA2_DOS_STDLIB_H
#define KEVRA2_DOS_STDLIB_H

#include <stddef.h>

// First fit over the heap between the static data and the stack.
extern "C" void* malloc(size_t size);
extern "C" void free(void* block);
// Ends the program; DOS keeps the low 8 bits of the status (-1 is 255).
extern "C" [[noreturn]] void exit(int status);

#endif
