/* Included first into every source of liblzma as the release programs
   build it (scripts/build-compression-libs.sh). Every copy of an LZMA
   match is a call of memcpy, and most are a few bytes long; musl's memcpy
   starts each with `rep movs`, slow for so few, and took 17% of the
   static program's time on an xz archive of source files (glibc's 7.5%).
   Copies of up to 32 bytes are done here, in line, with two overlapping
   moves of the widest size that fits (source and destination never
   overlap, as for memcpy); longer ones go to the C library. */
#ifndef KEVRA2_LIBLZMA_SMALL_COPIES_H
#define KEVRA2_LIBLZMA_SMALL_COPIES_H
#include <stddef.h>
#include <stdint.h>
#include <string.h>

static inline void *kevra2_small_copy(void *to, const void *from, size_t n)
{
    unsigned char *d = (unsigned char *)to;
    const unsigned char *s = (const unsigned char *)from;
    if (n >= 17 && n <= 32) {
        unsigned char head[16], tail[16];
        __builtin_memcpy(head, s, 16);
        __builtin_memcpy(tail, s + n - 16, 16);
        __builtin_memcpy(d, head, 16);
        __builtin_memcpy(d + n - 16, tail, 16);
    } else if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        __builtin_memcpy(&head, s, 8);
        __builtin_memcpy(&tail, s + n - 8, 8);
        __builtin_memcpy(d, &head, 8);
        __builtin_memcpy(d + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        __builtin_memcpy(&head, s, 4);
        __builtin_memcpy(&tail, s + n - 4, 4);
        __builtin_memcpy(d, &head, 4);
        __builtin_memcpy(d + n - 4, &tail, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; i++) {
            d[i] = s[i];
        }
    } else {
        return memcpy(to, from, n);
    }
    return to;
}

/* An object-like name, so that a declaration of memcpy that a header
   repeats later declares this function again, which C allows. */
#define memcpy kevra2_small_copy
#endif
