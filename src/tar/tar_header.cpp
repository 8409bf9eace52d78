// The tar header block: numbers, the checksum, recognising an archive.
#include "tar/tar_header.h"

#include "common/archive_input.h"
#include "platform.h"

namespace {

// The checksum field counts as eight spaces, whatever it holds.
constexpr uint32_t CHECKSUM_FIELD_AS_SPACES = TAR_CHECKSUM_SIZE * ' ';

constexpr uint8_t BASE_256_FLAG = 0x80;
constexpr uint8_t BASE_256_SIGN = 0x40;

constexpr char USTAR_MAGIC[] = "ustar";   // and its terminating zero: 6 bytes

}  // namespace

// parse_octal: a header written to the format ends every number with a
// space or a zero byte inside its field; the scan itself has no width
// limit, but never goes past `end`. Values above 64 bits keep their low
// bits; the largest any field holds (12 digits) is far below that.
uint64_t parse_octal(const uint8_t* text, const uint8_t* end)
{
    uint64_t value = 0;
    while (text < end && *text >= '0' && *text <= '7') {
        value = value << 3 | static_cast<uint64_t>(*text - '0');
        text++;
    }
    return value;
}

// parse_number_field: GNU tar writes a number that octal digits cannot
// hold in its field (a size of 8 GiB or more, a time before 1970) in
// base 256, marking the field with bit 7 of its first byte.
int parse_number_field(const uint8_t* field, uint32_t width, const uint8_t* end, uint64_t* value)
{
    if ((field[0] & BASE_256_FLAG) == 0) {
        *value = parse_octal(field, end);
        return 0;
    }
    if ((field[0] & BASE_256_SIGN) != 0) {
        return 1;   // negative
    }
    uint64_t number = field[0] & (BASE_256_SIGN - 1);
    for (uint32_t i = 1; i < width; i++) {
        if (number >> 55 != 0) {
            return 1;   // more than 63 bits
        }
        number = number << 8 | field[i];
    }
    *value = number;
    return 0;
}

// header_checksum_matches: the unsigned sum of the block's bytes, with the
// checksum field counted as spaces.
int header_checksum_matches(const uint8_t* block, uint64_t stored)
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

int has_ustar_prefix(const uint8_t* block)
{
    return memcmp(block + TAR_MAGIC_OFFSET, USTAR_MAGIC, sizeof USTAR_MAGIC) == 0 ? 1 : 0;
}

// is_tar_archive: the block is looked at in the reader's buffer and not
// used, so extraction starts with it. Nothing else of the block is tested.
int is_tar_archive()
{
    const uint8_t* block = nullptr;
    if (archive_peek(&block, TAR_BLOCK_SIZE) < TAR_BLOCK_SIZE) {
        return 1;
    }
    const uint64_t stored = parse_octal(block + TAR_CHECKSUM_OFFSET, block + TAR_BLOCK_SIZE);
    return header_checksum_matches(block, stored) != 0 ? 0 : 1;
}
