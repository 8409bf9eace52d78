// The output window and the staging buffer.
#include "inflate/window.h"

#include "gzip/crc32.h"
#include "platform.h"
#include "tar/tar_extract.h"

uint8_t window[WINDOW_SIZE];
uword_t window_pos = 0;
uint8_t* staging_buffer = nullptr;
uword_t staging_count = 0;
uint8_t* staging_write_ptr = nullptr;

// flush_window: passes the first `count` bytes of the window on through the
// staging buffer, handing on a chunk each time the buffer fills. A full
// window with `s` bytes already staged takes 17 spans: 2048 - s, fifteen of
// 2048, and the last s bytes, which stay staged.
void flush_window(uword_t count)
{
    const uint8_t* source = window;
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
            flush_staging_buffer();
        }
        source += span;
        remaining = static_cast<uword_t>(remaining - span);
    }
}

// flush_staging_buffer: folds the staged bytes into the CRC before the tar
// extractor sees them, so the CRC covers exactly the bytes handed on.
void flush_staging_buffer()
{
    if (staging_count == 0) {
        return;
    }
    crc32_update(staging_buffer, staging_count);
    extract_tar_chunk(staging_buffer, staging_count);
    staging_write_ptr = staging_buffer;
    staging_count = 0;
}
