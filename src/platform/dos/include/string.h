// Memory and string functions of the DOS run-time (the compiler also emits
// calls to memcpy, memmove and memset on its own).
#ifndef KEVRA2_DOS_STRING_H
#define KEVRA2_DOS_STRING_H

#include <stddef.h>

extern "C" {
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
size_t strlen(const char* text);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t count);
char* strcpy(char* destination, const char* source);
char* strchr(const char* text, int c);
char* strrchr(const char* text, int c);
}

#endif
