// The zstd reader; see zstd_reader.h.
#include "filters/zstd_reader.h"

// ZSTD_getFrameHeader, to check a frame's header before decoding it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include "filters/filters.h"

namespace {

constexpr uint32_t FRAME_MAGIC = 0xFD2FB528;
constexpr uint8_t FRAME_LEAD[] = {0x28, 0xB5, 0x2F, 0xFD};   // the frame magic as stored
constexpr uint32_t SKIPPABLE_MAGIC = 0x184D2A50;     // and the 15 after it
constexpr uint32_t SKIPPABLE_MAGIC_MASK = 0xFFFFFFF0;
constexpr uint32_t SKIPPABLE_HEADER_SIZE = 8;        // the magic, then the size of what follows
constexpr uint32_t BLOCK_HEADER_SIZE = 3;

ZSTD_DCtx* context = nullptr;
uint64_t skip_left = 0;   // of a skippable frame, its header included
uint8_t skipping = 0;
// The input the decoder asks for next: what completes the block it is in
// and the next block's header. It is given no more, so that each call
// decodes one block at most. A call that fails reports none of the output
// it gave (libzstd returns before it counts it), and the content checksum
// is compared in the call that reads it: given in a call of its own, a
// checksum that differs loses nothing that was decoded.
size_t input_wanted = 0;

uint32_t little_endian_32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool is_skippable(const uint8_t* bytes) { return (little_endian_32(bytes) & SKIPPABLE_MAGIC_MASK) == SKIPPABLE_MAGIC; }

bool bid(const uint8_t* bytes) { return little_endian_32(bytes) == FRAME_MAGIC || is_skippable(bytes); }

int result_of_error(size_t code)
{
    switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_checksum_wrong:
        return FILTER_CHECK_FAILED;
    case ZSTD_error_memory_allocation:
        return FILTER_NO_MEMORY;
    case ZSTD_error_frameParameter_windowTooLarge:
        return FILTER_TOO_LARGE;
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_dictionary_wrong:
        return FILTER_UNSUPPORTED;
    default:
        return FILTER_BAD_DATA;
    }
}

// A frame's header, looked at whole before the decoder sees it.
int check_frame_header(const uint8_t* head, uint32_t count)
{
    ZSTD_frameHeader header;
    const size_t looked = ZSTD_getFrameHeader(&header, head, count);
    if (ZSTD_isError(looked)) {
        return FILTER_UNSUPPORTED;   // a reserved bit set
    }
    if (looked != 0) {
        return FILTER_INPUT_ENDED;   // the archive ends inside the header
    }
    if (header.dictID != 0) {
        return FILTER_UNSUPPORTED;   // made with a dictionary, which is not here
    }
    if (header.windowSize > (1ull << ZSTD_WINDOW_LOG_LIMIT)) {
        return FILTER_TOO_LARGE;
    }
    return FILTER_GOING;
}

int open_stream(const uint8_t* head, uint32_t count)
{
    skipping = is_skippable(head) ? 1 : 0;
    if (skipping) {
        if (count < SKIPPABLE_HEADER_SIZE) {
            return FILTER_INPUT_ENDED;
        }
        skip_left = SKIPPABLE_HEADER_SIZE + static_cast<uint64_t>(little_endian_32(head + 4));
        return FILTER_GOING;
    }
    const int header = check_frame_header(head, count);
    if (header != FILTER_GOING) {
        return header;
    }
    if (context == nullptr) {
        context = ZSTD_createDCtx();
        if (context == nullptr) {
            return FILTER_NO_MEMORY;
        }
        ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_LIMIT);
    }
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    input_wanted = ZSTD_frameHeaderSize(head, count) + BLOCK_HEADER_SIZE;
    return FILTER_GOING;
}

int decode(filter_io* io)
{
    if (skipping) {
        const uint32_t step = skip_left < io->in_count ? static_cast<uint32_t>(skip_left) : io->in_count;
        io->in += step;
        io->in_count -= step;
        skip_left -= step;
        return skip_left == 0 ? FILTER_OK : FILTER_GOING;
    }
    ZSTD_inBuffer in = {io->in, io->in_count < input_wanted ? io->in_count : input_wanted, 0};
    ZSTD_outBuffer out = {io->out, io->out_room, 0};
    const size_t left = ZSTD_decompressStream(context, &out, &in);
    io->in += in.pos;
    io->in_count -= static_cast<uint32_t>(in.pos);
    io->out += out.pos;
    io->out_room -= static_cast<uint32_t>(out.pos);
    if (ZSTD_isError(left)) {
        return result_of_error(left);
    }
    input_wanted = left;
    return left == 0 ? FILTER_OK : FILTER_GOING;   // 0: the frame decoded and all of it given
}

void close_stream() {}

void release()
{
    ZSTD_freeDCtx(context);
    context = nullptr;
}

}  // namespace

const filter_reader ZSTD_READER = {4, bid, FRAME_LEAD, sizeof FRAME_LEAD, false,
                                   open_stream, decode, close_stream, release};
