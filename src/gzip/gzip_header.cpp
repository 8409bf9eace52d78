// The gzip member header and trailer.
#include "gzip/gzip_header.h"

#include "common/archive_input.h"
#include "common/messages.h"
#include "gzip/crc32.h"
#include "platform.h"

namespace {

// The fixed 10 bytes of a member header, in file order. A header cut short
// by the end of the archive leaves the missing bytes 0.
uint8_t gzip_header[GZIP_HEADER_SIZE];

constexpr int HEADER_METHOD = 2;
constexpr int HEADER_FLAGS = 3;

// Reads past `count` bytes. 0, or 1 when the archive ends first.
int skip_bytes(uint32_t count)
{
    for (; count != 0; count--) {
        if (archive_byte() == ARCHIVE_END) {
            return 1;
        }
    }
    return 0;
}

// The extra field: its length (XLEN, 2 bytes little-endian), then that many
// bytes of subfields, whatever they hold. 0, or 1 when the archive ends.
int skip_extra_field()
{
    const int low = archive_byte();
    const int high = archive_byte();
    if (low == ARCHIVE_END || high == ARCHIVE_END) {
        return 1;
    }
    return skip_bytes(static_cast<uint32_t>(low | high << 8));
}

uint32_t little_endian_32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// read_gzip_header: the magic is looked at before anything is used, so a
// file that is not gzip reaches the tar test whole.
int read_gzip_header()
{
    const uint8_t* next = nullptr;
    if (archive_peek(&next, 2) < 2 || static_cast<uint16_t>(next[0] | next[1] << 8) != GZIP_MAGIC) {
        return 1;
    }
    memset(gzip_header, 0, sizeof(gzip_header));
    archive_read(gzip_header, GZIP_HEADER_SIZE);

    const uint8_t flags = gzip_header[HEADER_FLAGS];
    if ((flags & GZIP_REJECTED_FLAGS) != 0 || gzip_header[HEADER_METHOD] != GZIP_METHOD_DEFLATE) {
        report(MSG_BAD_GZIP_TYPE);
        return -1;
    }
    // The optional fields come in this order: extra, name, comment, header CRC.
    if (((flags & GZIP_FLAG_EXTRA) != 0 && skip_extra_field() != 0) ||
        ((flags & GZIP_FLAG_NAME) != 0 && skip_zero_terminated_field() != 0) ||
        ((flags & GZIP_FLAG_COMMENT) != 0 && skip_zero_terminated_field() != 0) ||
        ((flags & GZIP_FLAG_HEADER_CRC) != 0 && skip_bytes(GZIP_HEADER_CRC_SIZE) != 0)) {
        report(MSG_UNEXPECTED_EOF);
        return -1;
    }
    crc32_update(nullptr, 0);
    return 0;
}

int skip_zero_terminated_field()
{
    for (;;) {
        const int byte = archive_byte();
        if (byte == ARCHIVE_END) {
            return 1;
        }
        if (byte == 0) {
            return 0;
        }
    }
}

// check_gzip_trailer: the decoder has given back the whole bytes it read
// ahead, so the trailer starts at the archive's current position whatever
// follows the member.
int check_gzip_trailer()
{
    uint8_t trailer[GZIP_TRAILER_SIZE] = {};
    // Any non-null buffer with a length of 0 fetches the value unchanged.
    const uint32_t computed = crc32_update(trailer, 0);
    if (archive_read(trailer, GZIP_TRAILER_SIZE) < GZIP_TRAILER_SIZE) {
        report(MSG_CANT_READ_CRC);
        return -1;
    }
    if (little_endian_32(trailer) != computed) {
        report(MSG_CRC_MISMATCH);
        return -1;
    }
    return 0;
}
