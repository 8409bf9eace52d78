// The bzip2 reader; see bzip2_reader.h.
#include "filters/bzip2_reader.h"

#include <bzlib.h>

#include "filters/filters.h"

namespace {

// "BZh", the block size digit, then the 48-bit magic of a block (the
// digits of pi) or of the stream's end (those of the square root of pi):
// ten bytes, so that a tar archive whose first name begins "BZh9" is not
// taken for bzip2.
constexpr uint8_t BLOCK_MAGIC[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr uint8_t END_MAGIC[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
constexpr uint32_t MAGIC_SIZE = 4 + sizeof BLOCK_MAGIC;
constexpr uint8_t LEAD[] = {'B', 'Z', 'h'};

bz_stream stream = {};
uint8_t stream_open = 0;

bool starts_with(const uint8_t* bytes, const uint8_t* magic)
{
    for (uint32_t i = 0; i < sizeof BLOCK_MAGIC; i++) {
        if (bytes[i] != magic[i]) {
            return false;
        }
    }
    return true;
}

bool bid(const uint8_t* bytes)
{
    return bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' && bytes[3] <= '9' &&
           (starts_with(bytes + 4, BLOCK_MAGIC) || starts_with(bytes + 4, END_MAGIC));
}

int open_stream(const uint8_t*, uint32_t)
{
    stream = bz_stream{};
    const int started = BZ2_bzDecompressInit(&stream, 0, 0);
    if (started != BZ_OK) {
        return started == BZ_MEM_ERROR ? FILTER_NO_MEMORY : FILTER_BAD_DATA;
    }
    stream_open = 1;
    return FILTER_GOING;
}

int decode(filter_io* io)
{
    // libbz2 does not write through its input pointer.
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(io->in));
    stream.avail_in = io->in_count;
    stream.next_out = reinterpret_cast<char*>(io->out);
    stream.avail_out = io->out_room;
    const int ret = BZ2_bzDecompress(&stream);
    io->in = reinterpret_cast<const uint8_t*>(stream.next_in);
    io->in_count = stream.avail_in;
    io->out = reinterpret_cast<uint8_t*>(stream.next_out);
    io->out_room = stream.avail_out;
    switch (ret) {
    case BZ_OK:
        return FILTER_GOING;
    case BZ_STREAM_END:
        return FILTER_OK;
    case BZ_MEM_ERROR:
        return FILTER_NO_MEMORY;
    default:
        return FILTER_BAD_DATA;   // BZ_DATA_ERROR: damage, or a CRC that differs
    }
}

// Each stream's memory goes with it: libbz2 has no way to start a stream
// again in what it has.
void close_stream()
{
    if (stream_open) {
        BZ2_bzDecompressEnd(&stream);
        stream_open = 0;
    }
}

void release() {}

}  // namespace

const filter_reader BZIP2_READER = {MAGIC_SIZE, bid, LEAD, sizeof LEAD, false,
                                    open_stream, decode, close_stream, release};
