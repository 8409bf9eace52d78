// The DOS program's side of src/filters/filters.h: no format read through
// a library. Its one 64 KiB data segment holds the deflate window, the
// buffers and the heap the gzip path needs, with no room for a decoder of
// xz, zstd or bzip2, so no bidder is there: such a file is taken for what
// it is not, a plain tar archive, and refused as not a supported archive
// type. The other names are never reached.
#include "filters/filters.h"

int find_filter() { return FILTER_NONE; }

void set_filter_output(filter_buffer_source, filter_sink, uint32_t) {}

int decode_filter_stream(int) { return FILTER_BAD_DATA; }

int filter_stream_follows(int) { return 0; }

void report_filter_fault(int) {}

void end_filters() {}
