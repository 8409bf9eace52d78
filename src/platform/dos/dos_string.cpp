// DOS run-time: memory and string functions.
//
// The block moves are single string instructions (DS = ES, direction flag
// clear), which also keeps the compiler from turning a byte loop here back
// into a call of the function itself.
#include <string.h>

extern "C" void* memcpy(void* destination, const void* source, size_t count)
{
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

// Overlapping with the source above the destination, a forward copy is
// safe; otherwise the copy runs backwards from the last byte.
extern "C" void* memmove(void* destination, const void* source, size_t count)
{
    if (destination <= source || count == 0) {
        return memcpy(destination, source, count);
    }
    char* d = static_cast<char*>(destination) + count - 1;
    const char* s = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}

extern "C" void* memset(void* destination, int value, size_t count)
{
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

extern "C" int memcmp(const void* a, const void* b, size_t count)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; i++) {
        if (x[i] != y[i]) {
            return x[i] - y[i];
        }
    }
    return 0;
}

extern "C" size_t strlen(const char* text)
{
    const char* p = text;
    while (*p != '\0') {
        p++;
    }
    return static_cast<size_t>(p - text);
}

extern "C" int strcmp(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

extern "C" int strncmp(const char* a, const char* b, size_t count)
{
    for (; count > 0; count--, a++, b++) {
        if (*a != *b || *a == '\0') {
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        }
    }
    return 0;
}

extern "C" char* strcpy(char* destination, const char* source)
{
    char* d = destination;
    while ((*d++ = *source++) != '\0') {
    }
    return destination;
}

extern "C" char* strchr(const char* text, int c)
{
    for (;; text++) {
        if (*text == static_cast<char>(c)) {
            return const_cast<char*>(text);
        }
        if (*text == '\0') {
            return nullptr;
        }
    }
}

extern "C" char* strrchr(const char* text, int c)
{
    const char* found = nullptr;
    for (;; text++) {
        if (*text == static_cast<char>(c)) {
            found = text;
        }
        if (*text == '\0') {
            return const_cast<char*>(found);
        }
    }
}
