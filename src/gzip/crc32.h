// CRC-32 of the gzip trailer (reflected polynomial 0xEDB88320, register
// preset to all ones, result complemented), computed without a table.
#ifndef KEVRA2_CRC32_H
#define KEVRA2_CRC32_H

#include <stdint.h>

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

// With a null buffer: resets the register and returns 0 (length ignored).
// Otherwise folds `length` bytes into the register and returns the CRC-32 of
// everything folded in since the last reset; a length of 0 just fetches it.
uint32_t crc32_update(const uint8_t* buffer, uint32_t length);

// Test seam: 0 keeps crc32_update to the lanes and the bitwise steps even
// where the processor could fold with carry-less multiplication; 1 (the
// start) lets it fold. The value is the same either way.
void crc32_allow_clmul(int allowed);

#endif
