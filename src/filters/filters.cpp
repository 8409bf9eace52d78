// The bidders and the stream loop of the library-read formats; see
// filters.h.
#include "filters/filters.h"

#include "common/archive_input.h"
#include "common/messages.h"
#include "filters/bzip2_reader.h"
#include "filters/xz_reader.h"
#include "filters/zstd_reader.h"

namespace {

const filter_reader* const READERS[] = {&XZ_READER, &ZSTD_READER, &BZIP2_READER};
constexpr int READER_COUNT = sizeof READERS / sizeof READERS[0];

filter_buffer_source take_buffer = nullptr;
filter_sink pass_buffer = nullptr;
uint32_t output_size = 0;

// Whether the reader's bidder takes the bytes at the archive's position.
bool bids(const filter_reader& reader)
{
    const uint8_t* bytes = nullptr;
    return archive_peek(&bytes, reader.magic_size) >= reader.magic_size && reader.bid(bytes);
}

// Passes over zero bytes. 0 once the next byte is another, 1 when the
// archive ends first.
int skip_zero_bytes()
{
    for (;;) {
        const uint8_t* bytes = nullptr;
        const uint32_t count = archive_peek(&bytes, 1);
        if (count == 0) {
            return 1;
        }
        uint32_t zeros = 0;
        while (zeros < count && bytes[zeros] == 0) {
            zeros++;
        }
        archive_consume(zeros);
        if (zeros < count) {
            return 0;
        }
    }
}

// A reader's calls until its stream ends: the bytes buffered go in, the
// output buffer's room goes with them, a full buffer goes on. A step that
// took nothing and gave nothing is shown more input next (the reader may
// need a whole field at once); at the archive's end, two such steps in a
// row mean the stream was cut, and a reader that takes nothing of all the
// input the buffer holds is stuck on damaged data (no stream hangs the
// run).
int run_reader(const filter_reader& reader)
{
    uint8_t* buffer = nullptr;
    uint32_t filled = 0;
    uint32_t wanted = 1;
    int idle_at_end = 0;
    for (;;) {
        if (buffer == nullptr) {
            buffer = take_buffer();
            filled = 0;
        }
        filter_io io;
        const uint32_t available = archive_peek(&io.in, wanted);
        io.in_count = available;
        io.input_ended = available < (wanted < ARCHIVE_PEEK_MAX ? wanted : ARCHIVE_PEEK_MAX);
        io.out = buffer + filled;
        io.out_room = output_size - filled;
        int result = reader.decode(&io);
        const uint32_t used = available - io.in_count;
        const uint32_t made = output_size - filled - io.out_room;
        archive_consume(used);
        filled += made;
        const bool idle = used == 0 && made == 0;
        wanted = idle && available < ARCHIVE_PEEK_MAX ? available + 1 : 1;
        idle_at_end = idle && io.input_ended ? idle_at_end + 1 : 0;
        if (result == FILTER_GOING && idle_at_end == 2) {
            result = FILTER_INPUT_ENDED;
        }
        if (result == FILTER_GOING && idle && available >= ARCHIVE_PEEK_MAX) {
            result = FILTER_BAD_DATA;
        }
        if (filled == output_size || (result != FILTER_GOING && filled != 0)) {
            pass_buffer(buffer, filled);
            buffer = nullptr;
        }
        if (result != FILTER_GOING) {
            return result;
        }
    }
}

}  // namespace

int find_filter()
{
    for (int i = 0; i < READER_COUNT; i++) {
        if (bids(*READERS[i])) {
            return i;
        }
    }
    return FILTER_NONE;
}

void set_filter_output(filter_buffer_source take, filter_sink pass, uint32_t buffer_size)
{
    take_buffer = take;
    pass_buffer = pass;
    output_size = buffer_size;
}

int decode_filter_stream(int filter)
{
    const filter_reader& reader = *READERS[filter];
    const uint8_t* head = nullptr;
    const uint32_t buffered = archive_peek(&head, FILTER_HEAD_SIZE);
    int result = reader.open(head, buffered);
    if (result == FILTER_GOING) {
        result = run_reader(reader);
    }
    reader.close();
    return result;
}

int filter_stream_follows(int filter)
{
    const filter_reader& reader = *READERS[filter];
    if (reader.zero_padding && skip_zero_bytes() != 0) {
        return 0;
    }
    const uint8_t* bytes = nullptr;
    const uint32_t count = archive_peek(&bytes, reader.magic_size);
    if (count >= reader.magic_size) {
        return reader.bid(bytes) ? 1 : 0;
    }
    for (uint32_t i = 0; i < count && i < reader.lead_size; i++) {
        if (bytes[i] != reader.lead[i]) {
            return 0;
        }
    }
    return count != 0 ? -1 : 0;
}

void report_filter_fault(int result)
{
    switch (result) {
    case FILTER_BAD_DATA:
        report(MSG_BAD_COMPRESSED_DATA);
        break;
    case FILTER_CHECK_FAILED:
        report(MSG_CHECK_MISMATCH);
        break;
    case FILTER_UNSUPPORTED:
        report(MSG_UNSUPPORTED_COMPRESSION);
        break;
    case FILTER_TOO_LARGE:
        report(MSG_WINDOW_TOO_LARGE);
        break;
    default:
        report(MSG_NO_READ_BUFFER);
        break;
    }
}

void end_filters()
{
    for (const filter_reader* reader : READERS) {
        reader->release();
    }
}
