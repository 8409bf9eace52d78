// The tar header block: octal fields, the checksum, recognising an archive.
#include "tar/tar_header.h"

#include "common/archive_input.h"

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

// is_tar_archive: 0 when the archive's next block is a header with a
// correct checksum; 1 otherwise. The block is looked at in the reader's
// buffer and not used, so extraction starts with it. Nothing else of the
// block is tested.
int is_tar_archive()
{
    const uint8_t* block = nullptr;
    if (archive_peek(&block, TAR_BLOCK_SIZE) < TAR_BLOCK_SIZE) {
        return 1;
    }
    const uint32_t stored = parse_octal(block + TAR_CHECKSUM_OFFSET, block + TAR_BLOCK_SIZE);
    return header_checksum_matches(block, stored) != 0 ? 0 : 1;
}
