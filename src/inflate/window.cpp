// The output window and the staging buffer.
#include "inflate/window.h"

#include "platform.h"

uint8_t window_storage[WINDOW_BUFFER_SIZE];
uint8_t* window = window_storage;
uword_t window_pos = 0;
uint8_t* staging_buffer = nullptr;
uword_t staging_count = 0;
uint8_t* staging_write_ptr = nullptr;

namespace {

int discard(const uint8_t*, uint32_t) { return 0; }

uint8_t* same_buffer() { return window_storage; }

output_sink sink = discard;
buffer_source next_buffer = same_buffer;

}  // namespace

void set_output_sink(output_sink new_sink) { sink = new_sink; }

void set_buffer_source(buffer_source source)
{
    next_buffer = source != nullptr ? source : same_buffer;
    if (WINDOW_MOVES) {
        window = next_buffer();
    }
}

int flush_window(uword_t count)
{
    int result = 0;
    if (!WINDOW_DIRECT_OUTPUT) {
        result = stage_window(count);
    } else if (count > WINDOW_START) {
        result = sink(window + WINDOW_START, static_cast<uint32_t>(count - WINDOW_START));
    }
    if (WINDOW_MOVES) {
        // The piece may still be read where it is (by the sink's other
        // thread): the history is only read from it. With the same buffer
        // again, a short piece overlaps its own history.
        const uint8_t* const history = window + (count - WINDOW_START);
        window = next_buffer();
        memmove(window, history, WINDOW_START);
    }
    return result;
}

// stage_window: a full window with `s` bytes already staged takes 17
// spans: 2048 - s, fifteen of 2048, and the last s bytes, which stay staged.
int stage_window(uword_t count)
{
    const uint8_t* source = window_base();
    uword_t remaining = count;
    while (remaining != 0) {
        uword_t span = static_cast<uword_t>(STAGING_SIZE - staging_count);
        if (span > remaining) {
            span = remaining;
        }
        memcpy(staging_write_ptr, source, span);
        staging_write_ptr += span;
        staging_count = static_cast<uword_t>(staging_count + span);
        if (staging_count == STAGING_SIZE) {
            const int result = flush_staging_buffer();
            if (result != 0) {
                return result;
            }
        }
        source += span;
        remaining = static_cast<uword_t>(remaining - span);
    }
    return 0;
}

int flush_staging_buffer()
{
    if (staging_count == 0) {
        return 0;
    }
    const int result = sink(staging_buffer, staging_count);
    staging_write_ptr = staging_buffer;
    staging_count = 0;
    return result;
}
