// The tar header block: the fields read, octal numbers and the checksum.
//
// Only the traditional header's name, size, checksum and typeflag are read,
// so traditional and ustar archives are handled alike.
#ifndef KEVRA2_TAR_HEADER_H
#define KEVRA2_TAR_HEADER_H

#include <stdint.h>

constexpr uint32_t TAR_BLOCK_SIZE = 512;
constexpr uint32_t TAR_NAME_OFFSET = 0;
constexpr uint32_t TAR_NAME_SIZE = 100;
constexpr uint32_t TAR_SIZE_OFFSET = 124;
constexpr uint32_t TAR_CHECKSUM_OFFSET = 148;
constexpr uint32_t TAR_CHECKSUM_SIZE = 8;
constexpr uint32_t TAR_TYPEFLAG_OFFSET = 156;
constexpr uint8_t TAR_TYPE_DIRECTORY = '5';

// Octal digits from `text` up to the first non-digit, in unsigned 32-bit
// arithmetic. The scan has no width of its own but stops at the end of the
// block that holds the field (`end`).
uint32_t parse_octal(const uint8_t* text, const uint8_t* end);

// 1 when the unsigned byte sum of `block`, with the checksum field counted
// as eight spaces, equals `stored`; else 0.
int header_checksum_matches(const uint8_t* block, uint32_t stored);

// 0 when the archive's next block is a header with a correct checksum, 1
// when not; the block is not used up either way.
int is_tar_archive();

#endif
