// The xz reader; see xz_reader.h.
#include "filters/xz_reader.h"

#include <lzma.h>

#include "filters/filters.h"

namespace {

constexpr uint8_t XZ_MAGIC[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint32_t STREAM_HEADER_SIZE = LZMA_STREAM_HEADER_SIZE;

// One decoder at most for each core, and at most this many.
constexpr uint32_t MOST_THREADS = 8;

lzma_stream stream = LZMA_STREAM_INIT;
uint8_t threads_allowed = 1;

bool bid(const uint8_t* bytes)
{
    for (uint32_t i = 0; i < sizeof XZ_MAGIC; i++) {
        if (bytes[i] != XZ_MAGIC[i]) {
            return false;
        }
    }
    return true;
}

// What liblzma says of a stream, as this program's results.
int result_of(lzma_ret ret)
{
    switch (ret) {
    case LZMA_OK:
        return FILTER_GOING;
    case LZMA_STREAM_END:
        return FILTER_OK;
    case LZMA_BUF_ERROR:
        return FILTER_INPUT_ENDED;   // no progress, the input finished
    case LZMA_OPTIONS_ERROR:
    case LZMA_UNSUPPORTED_CHECK:
        return FILTER_UNSUPPORTED;
    case LZMA_MEMLIMIT_ERROR:
        return FILTER_TOO_LARGE;
    case LZMA_MEM_ERROR:
        return FILTER_NO_MEMORY;
    default:
        return FILTER_BAD_DATA;
    }
}

// The first block's filters: refused when liblzma has no decoder for one
// of them or the LZMA dictionary is over the limit. A header liblzma finds
// damaged is left for the decoder to report as damage.
int check_first_block(const uint8_t* header, uint32_t count, lzma_check check)
{
    if (count == 0 || header[0] == 0) {
        return FILTER_GOING;   // the index: no block, or not there to look at
    }
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block = {};
    block.version = 1;
    block.check = check;
    block.filters = filters;
    block.header_size = lzma_block_header_size_decode(header[0]);
    if (block.header_size > count) {
        return FILTER_GOING;
    }
    const lzma_ret decoded = lzma_block_header_decode(&block, nullptr, header);
    if (decoded == LZMA_OPTIONS_ERROR) {
        return FILTER_UNSUPPORTED;
    }
    if (decoded != LZMA_OK) {
        return decoded == LZMA_MEM_ERROR ? FILTER_NO_MEMORY : FILTER_GOING;
    }
    int result = FILTER_GOING;
    for (uint32_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; i++) {
        if ((filters[i].id == LZMA_FILTER_LZMA1 || filters[i].id == LZMA_FILTER_LZMA2) &&
            static_cast<const lzma_options_lzma*>(filters[i].options)->dict_size > XZ_DICTIONARY_LIMIT) {
            result = FILTER_TOO_LARGE;
        }
    }
    lzma_filters_free(filters, nullptr);
    return result;
}

// What a block with the largest dictionary allowed takes to decode, and
// room for the stream's own state beside it (a dictionary past the limit
// is half as large again).
uint64_t one_block_memory()
{
    lzma_filter dictionary_limit[2] = {};
    lzma_options_lzma largest = {};
    largest.dict_size = static_cast<uint32_t>(XZ_DICTIONARY_LIMIT);
    dictionary_limit[0] = {LZMA_FILTER_LZMA2, &largest};
    dictionary_limit[1] = {LZMA_VLI_UNKNOWN, nullptr};
    return lzma_raw_decoder_memusage(dictionary_limit) + (1u << 20);
}

// The decoder for one stream: threaded where allowed (liblzma decodes on
// the calling thread what it cannot split into blocks), else plain, whose
// memory limit then holds the dictionary to the limit in every block. The
// threaded decoder holds each block to its stop limit, and all its
// threads together to the threading limit, which it never lets pass the
// stop limit when it starts: so it starts with both at XZ_THREADS_MEMORY,
// and the stop limit is lowered to one block's after (which liblzma
// allows, as long as the decoder holds less).
lzma_ret start_decoder()
{
    constexpr uint32_t flags = LZMA_TELL_UNSUPPORTED_CHECK;
    if (threads_allowed) {
        uint32_t threads = lzma_cputhreads();
        if (threads > MOST_THREADS) {
            threads = MOST_THREADS;
        }
        if (threads > 1) {
            lzma_mt options = {};
            options.flags = flags;
            options.threads = threads;
            options.memlimit_threading = XZ_THREADS_MEMORY;
            options.memlimit_stop = XZ_THREADS_MEMORY;
            const lzma_ret started = lzma_stream_decoder_mt(&stream, &options);
            return started == LZMA_OK ? lzma_memlimit_set(&stream, one_block_memory()) : started;
        }
    }
    return lzma_stream_decoder(&stream, one_block_memory(), flags);
}

int open_stream(const uint8_t* head, uint32_t count)
{
    if (count >= STREAM_HEADER_SIZE) {
        lzma_stream_flags flags;
        const lzma_ret header = lzma_stream_header_decode(&flags, head);
        if (header == LZMA_OPTIONS_ERROR || (header == LZMA_OK && !lzma_check_is_supported(flags.check))) {
            return FILTER_UNSUPPORTED;
        }
        if (header == LZMA_OK) {
            const int block = check_first_block(head + STREAM_HEADER_SIZE, count - STREAM_HEADER_SIZE, flags.check);
            if (block != FILTER_GOING) {
                return block;
            }
        }
    }
    return result_of(start_decoder());
}

int decode(filter_io* io)
{
    stream.next_in = io->in;
    stream.avail_in = io->in_count;
    stream.next_out = io->out;
    stream.avail_out = io->out_room;
    const lzma_ret ret = lzma_code(&stream, io->input_ended ? LZMA_FINISH : LZMA_RUN);
    io->in = stream.next_in;
    io->in_count = static_cast<uint32_t>(stream.avail_in);
    io->out = stream.next_out;
    io->out_room = static_cast<uint32_t>(stream.avail_out);
    return result_of(ret);
}

// The decoder's memory stays for the next stream, which reuses it.
void close_stream() {}

void release() { lzma_end(&stream); }

}  // namespace

const filter_reader XZ_READER = {sizeof XZ_MAGIC, bid, XZ_MAGIC, sizeof XZ_MAGIC, true,
                                 open_stream, decode, close_stream, release};

void xz_allow_threads(int allowed) { threads_allowed = allowed != 0 ? 1 : 0; }
