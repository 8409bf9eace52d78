// The gzip member header and trailer.
#include "gzip/gzip_header.h"

#include "driver/driver.h"
#include "driver/messages.h"
#include "gzip/crc32.h"

namespace {

// The fixed 10 bytes of the member header, in file order. Zero at start, so
// a short file leaves the missing bytes 0.
uint8_t gzip_header[GZIP_HEADER_SIZE];

constexpr int HEADER_METHOD = 2;
constexpr int HEADER_FLAGS = 3;

uint32_t little_endian_32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// read_gzip_header: reads the member header and skips a stored name and
// comment. 0: accepted, stream at the deflate data, CRC reset; 1: not gzip;
// -1: rejected, message printed.
int read_gzip_header()
{
    // The count is not examined: missing bytes keep their zero.
    fread(gzip_header, 1, GZIP_HEADER_SIZE, input_file);

    const uint16_t magic = static_cast<uint16_t>(gzip_header[0] | gzip_header[1] << 8);
    if (magic != GZIP_MAGIC) {
        return 1;
    }
    const uint8_t flags = gzip_header[HEADER_FLAGS];
    if ((flags & GZIP_REJECTED_FLAGS) != 0 || gzip_header[HEADER_METHOD] != GZIP_METHOD_DEFLATE) {
        puts(MSG_BAD_GZIP_TYPE);
        return -1;
    }
    // The name comes before the comment when both are present.
    if ((flags & GZIP_FLAG_NAME) != 0 && skip_zero_terminated_field() != 0) {
        puts(MSG_UNEXPECTED_EOF);
        return -1;
    }
    if ((flags & GZIP_FLAG_COMMENT) != 0 && skip_zero_terminated_field() != 0) {
        puts(MSG_UNEXPECTED_EOF);
        return -1;
    }
    crc32_update(nullptr, 0);
    return 0;
}

// skip_zero_terminated_field: reads up to and including a zero byte.
// 0: found; 1: end of file (or a read error) first.
int skip_zero_terminated_field()
{
    for (;;) {
        const int byte = read_stream_byte(input_file);
        if (byte == EOF) {
            return 1;
        }
        if (byte == 0) {
            return 0;
        }
    }
}

// check_gzip_trailer: compares the stored CRC-32 with the computed one.
// 0: equal; -1: different or unreadable, message printed.
//
// The decoder may have taken the trailer's first byte into its bit buffer.
// When a full read of 8 bytes fails, the stream is at the end of the file,
// so stepping back 8 bytes and reading again takes the file's last 8 bytes,
// which is the trailer whenever the archive ends with it.
int check_gzip_trailer()
{
    uint8_t trailer[GZIP_TRAILER_SIZE] = {};
    // Any non-null buffer with a length of 0 fetches the value unchanged.
    const uint32_t computed = crc32_update(trailer, 0);
    if (fread(trailer, 1, GZIP_TRAILER_SIZE, input_file) < GZIP_TRAILER_SIZE) {
        fseek(input_file, -GZIP_TRAILER_SIZE, SEEK_CUR);
        if (fread(trailer, 1, GZIP_TRAILER_SIZE, input_file) < GZIP_TRAILER_SIZE) {
            puts(MSG_CANT_READ_CRC);
            return -1;
        }
    }
    if (little_endian_32(trailer) != computed) {
        puts(MSG_CRC_MISMATCH);
        return -1;
    }
    return 0;
}
