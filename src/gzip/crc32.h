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

// Test seam: the widest carry-less folding crc32_update may use where the
// processor has it: 0 none (the lanes and the bitwise steps alone), 1 in
// 128-bit registers, 2 in 256-bit ones, 3 (the start) in 512-bit ones. The
// value is the same every way.
void crc32_allow_clmul(int widest);

#endif
