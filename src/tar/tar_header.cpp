// The tar header block: octal fields, the checksum, recognising an archive.
#include "tar/tar_header.h"

#include "driver/driver.h"

namespace {

// The checksum field counts as eight spaces, whatever it holds.
constexpr uint32_t CHECKSUM_FIELD_AS_SPACES = TAR_CHECKSUM_SIZE * ' ';

}  // namespace

// parse_octal: ASCII octal digits from `text` until the first other byte.
// A header written to the format ends every number with a space or a zero
// byte inside its field; the scan itself has no width limit, but never goes
// past `end`, the end of the block that holds the field. The arithmetic is
// unsigned 32-bit, so larger values keep their low 32 bits.
uint32_t parse_octal(const uint8_t* text, const uint8_t* end)
{
    uint32_t value = 0;
    while (text < end && *text >= '0' && *text <= '7') {
        value = value * 8 + static_cast<uint32_t>(*text - '0');
        text++;
    }
    return value;
}

// header_checksum_matches: 1 when the unsigned sum of the block's bytes,
// with the checksum field counted as spaces, equals `stored`.
int header_checksum_matches(const uint8_t* block, uint32_t stored)
{
    uint32_t sum = CHECKSUM_FIELD_AS_SPACES;
    for (uint32_t i = 0; i < TAR_CHECKSUM_OFFSET; i++) {
        sum += block[i];
    }
    for (uint32_t i = TAR_CHECKSUM_OFFSET + TAR_CHECKSUM_SIZE; i < TAR_BLOCK_SIZE; i++) {
        sum += block[i];
    }
    return sum == stored ? 1 : 0;
}

// is_tar_archive: 0 when the first block of `input_file` is a header with a
// correct checksum (stream back at offset 0); 1 otherwise. Nothing else of
// the block is tested.
int is_tar_archive()
{
    uint8_t block[TAR_BLOCK_SIZE];
    if (fread(block, TAR_BLOCK_SIZE, 1, input_file) != 1) {
        return 1;
    }
    const uint32_t stored = parse_octal(block + TAR_CHECKSUM_OFFSET, block + TAR_BLOCK_SIZE);
    if (header_checksum_matches(block, stored) == 0) {
        return 1;
    }
    fseek(input_file, 0, SEEK_SET);
    return 0;
}
