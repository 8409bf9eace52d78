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

// parse_octal: GNU tar 1.12 and older, SunOS-era tars, Apache Ant and
// Perl's Archive::Tar write numbers right-aligned with leading spaces
// ("      6166 "); a zero byte may stand first where a writer let the
// field before run over. Values above 64 bits keep their low bits; the
// largest any field holds (12 digits) is far below that.
uint64_t parse_octal(const uint8_t* field, uint32_t width)
{
    const uint8_t* text = field;
    const uint8_t* const end = field + width;
    if (text < end && *text == 0) {
        text++;
    }
    while (text < end && *text == ' ') {
        text++;
    }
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
int parse_number_field(const uint8_t* field, uint32_t width, uint64_t* value)
{
    if ((field[0] & BASE_256_FLAG) == 0) {
        *value = parse_octal(field, width);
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

// parse_time_field: the bits after the flag are a two's complement
// number; with its sign set, the first byte's seven bits give its top
// part, and each byte after it is shifted in.
int parse_time_field(const uint8_t* field, uint32_t width, int64_t* value)
{
    if ((field[0] & BASE_256_FLAG) == 0 || (field[0] & BASE_256_SIGN) == 0) {
        uint64_t number = 0;
        const int parsed = parse_number_field(field, width, &number);
        *value = static_cast<int64_t>(number);
        return parsed;
    }
    int64_t number = static_cast<int64_t>(field[0] & (BASE_256_FLAG - 1)) - BASE_256_FLAG;
    for (uint32_t i = 1; i < width; i++) {
        if (number < INT64_MIN / 256) {
            return 1;   // more than 64 bits
        }
        number = number * 256 + field[i];
    }
    *value = number;
    return 0;
}

// header_checksum_matches: the sum of the block's bytes, with the checksum
// field counted as spaces, both ways at once. The formats define the sum
// over unsigned bytes; early tars (and some later ones copying them)
// summed signed chars, which differs once a byte is 0x80 or more, as in a
// name in Latin-1 or UTF-8. Either is accepted, as GNU tar accepts it.
int header_checksum_matches(const uint8_t* block, uint64_t stored)
{
    uint32_t unsigned_sum = CHECKSUM_FIELD_AS_SPACES;
    uint32_t high_bytes = 0;   // bytes of 0x80 and more: each counts 256 less when signed
    for (uint32_t i = 0; i < TAR_BLOCK_SIZE; i++) {
        if (i == TAR_CHECKSUM_OFFSET) {
            i += TAR_CHECKSUM_SIZE - 1;
            continue;
        }
        unsigned_sum += block[i];
        high_bytes += block[i] >> 7;
    }
    // Taken as signed, each high byte counts 256 less. A block of many
    // high bytes makes that sum negative, which no stored checksum equals.
    const int32_t signed_sum = static_cast<int32_t>(unsigned_sum) - static_cast<int32_t>(high_bytes << 8);
    return stored == unsigned_sum || (signed_sum >= 0 && stored == static_cast<uint32_t>(signed_sum)) ? 1 : 0;
}

uint64_t stored_checksum(const uint8_t* block)
{
    return parse_octal(block + TAR_CHECKSUM_OFFSET, TAR_CHECKSUM_SIZE);
}

int has_ustar_prefix(const uint8_t* block)
{
    return memcmp(block + TAR_MAGIC_OFFSET, USTAR_MAGIC, sizeof USTAR_MAGIC) == 0 ? 1 : 0;
}

int is_zero_block(const uint8_t* block)
{
    for (uint32_t i = 0; i < TAR_BLOCK_SIZE; i++) {
        if (block[i] != 0) {
            return 0;
        }
    }
    return 1;
}

// is_tar_archive: the block is looked at in the reader's buffer and not
// used, so extraction starts with it. Nothing else of the block is tested.
// A first block of zeros is an archive's end marker with nothing before
// it: `tar cf x.tar -T /dev/null` writes one, and it is an empty archive.
int is_tar_archive()
{
    const uint8_t* block = nullptr;
    if (archive_peek(&block, TAR_BLOCK_SIZE) < TAR_BLOCK_SIZE) {
        return 1;
    }
    return is_zero_block(block) != 0 || header_checksum_matches(block, stored_checksum(block)) != 0 ? 0 : 1;
}
