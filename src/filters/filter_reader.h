// The one interface behind which each compressed format is read through
// its library (xz, zstd, bzip2), as the dispatch (filters.h) drives it.
//
// A reader is a bidder and a decoder. The bidder looks at the first
// `magic_size` bytes of the archive, or of what follows a stream, and says
// whether they start a stream of its format. The decoder then reads one
// stream: `open` checks its header from the bytes buffered at its start
// (nothing used yet), before anything is decoded; `decode` is called again
// and again with whatever input is buffered and room for output, takes
// what it can and gives what it has, until the stream's end or a fault;
// `close` ends the stream, whatever its result; `release` frees what is
// kept from stream to stream, once the archive is done. A reader knows
// nothing of tar, of the hand-over or of messages: the results below say
// what happened, and the dispatch and the driver say it.
#ifndef KEVRA2_FILTER_READER_H
#define KEVRA2_FILTER_READER_H

#include <stdint.h>

// Results of a stream, and of each step of one. The refusals are
// negative: the stream was not decoded at all (as far as its headers
// go). The faults of the data are positive.
constexpr int FILTER_OK = 0;              // the stream decoded whole, its checks matched
constexpr int FILTER_INPUT_ENDED = 1;     // the archive ended inside the stream
constexpr int FILTER_BAD_DATA = 2;        // damaged data (liblzma and libbz2 say this of a failed check too)
constexpr int FILTER_CHECK_FAILED = 3;    // decoded, but the stream's own check differs
constexpr int FILTER_GOING = 4;           // a step that leaves the stream unfinished
constexpr int FILTER_UNSUPPORTED = -1;    // a header the library cannot handle (filter, check, reserved bit)
constexpr int FILTER_TOO_LARGE = -2;      // a window or dictionary over this program's limit
constexpr int FILTER_NO_MEMORY = -3;      // the decoder's memory could not be had

// One step's input and output; the decoder moves both on by what it
// took and gave. `input_ended`: nothing follows `in` in the archive.
struct filter_io {
    const uint8_t* in;
    uint32_t in_count;
    uint8_t* out;
    uint32_t out_room;
    bool input_ended;
};

struct filter_reader {
    uint32_t magic_size;
    bool (*bid)(const uint8_t* bytes);
    // What every stream of the format begins with (at most magic_size
    // bytes): an archive that ends in fewer bytes than a magic, and with
    // these, was cut just as another stream began.
    const uint8_t* lead;
    uint32_t lead_size;
    // Zero bytes may lie between two streams (xz's stream padding).
    bool zero_padding;
    int (*open)(const uint8_t* head, uint32_t count);   // FILTER_GOING, or a refusal
    int (*decode)(filter_io* io);                       // FILTER_GOING, FILTER_OK, or a fault
    void (*close)();
    void (*release)();
};

// The most bytes a reader's `open` is shown: an xz stream header and the
// largest block header after it.
constexpr uint32_t FILTER_HEAD_SIZE = 12 + 1024;

#endif
