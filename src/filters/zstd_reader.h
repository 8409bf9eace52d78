// The zstd reader: libzstd's streaming decoder behind filter_reader.h.
//
// Each frame is a stream. Its header is checked before anything is
// decoded: a reserved bit, or a dictionary this program does not have, is
// refused, and so is a window over 2^ZSTD_WINDOW_LOG_LIMIT bytes. The
// content checksum is verified when the frame has one. Skippable frames
// (magic 0x184D2A50 to 0x184D2A5F) are streams too, whose bytes are passed
// over unread. The decoding context is kept from frame to frame.
#ifndef KEVRA2_ZSTD_READER_H
#define KEVRA2_ZSTD_READER_H

#include "filters/filter_reader.h"

extern const filter_reader ZSTD_READER;

#endif
