// The compressed formats read through their libraries: xz (liblzma), zstd
// (libzstd) and bzip2 (libbz2), each recognised by its content, never by a
// name, and decoded stream after stream as one run of bytes.
//
// Like libarchive's read filters: each format is a bidder on the first
// bytes and a reader behind one interface (filter_reader.h); this module
// asks the bidders, drives the chosen reader over the archive's bytes
// (common/archive_input) and hands the decoded bytes on through the
// buffers and the sink it is given, so that whatever reads them (the tar
// extractor) never learns which format fed it. Every stream of a file is
// decoded in turn (pbzip2, lbzip2 and some xz writers write several): a
// stream's end is where its reader says, and what follows is the next
// stream only when it bids again (after zero padding for xz; zstd's
// skippable frames are streams that decode to nothing).
//
// Memory, asked of the C library as a stream needs it: an xz dictionary
// of at most XZ_DICTIONARY_LIMIT (what `xz -9` writes), and a multi-block
// xz stream decoded on threads within XZ_THREADS_MEMORY; a zstd window of
// at most 2^ZSTD_WINDOW_LOG_LIMIT (`zstd --long=27`); bzip2's blocks about
// 3.7 MB. A stream asking for more is refused before anything of it is
// decoded.
//
// The DOS program links no library (its one data segment has no room): its
// platform layer gives these names with no format behind them.
#ifndef KEVRA2_FILTERS_H
#define KEVRA2_FILTERS_H

#include <stdint.h>

#include "filters/filter_reader.h"

constexpr int FILTER_NONE = -1;

constexpr uint64_t XZ_DICTIONARY_LIMIT = 64ull << 20;
constexpr uint64_t XZ_THREADS_MEMORY = 256ull << 20;
constexpr int ZSTD_WINDOW_LOG_LIMIT = 27;

// Which format's stream starts at the archive's current position (nothing
// is used): its number, or FILTER_NONE.
int find_filter();

// Where the decoded bytes go: each buffer, of `buffer_size` bytes, is
// taken from `take` when output is due and handed to `pass` once full or
// at a stream's end. The sink's result is not looked at.
typedef uint8_t* (*filter_buffer_source)();
typedef int (*filter_sink)(const uint8_t* bytes, uint32_t count);
void set_filter_output(filter_buffer_source take, filter_sink pass, uint32_t buffer_size);

// Decodes the stream of format `filter` that starts at the archive's
// current position, to its end: FILTER_OK, with the archive right after
// it; or a fault or a refusal (filter_reader.h). Every byte decoded before
// a fault has been handed on.
int decode_filter_stream(int filter);

// After a stream: 1 when another stream of the format follows, the archive
// at its start; 0 when what follows (nothing, or bytes of anything else)
// is to be left unread; -1 when the archive ends in the first bytes of
// another stream, too few for its magic: a cut.
int filter_stream_follows(int filter);

// Reports a refusal or a fault other than FILTER_INPUT_ENDED, which the
// driver reports with the entry it cut.
void report_filter_fault(int result);

// Frees what the readers kept; the next archive starts afresh.
void end_filters();

#endif
