// The bzip2 reader: libbz2's decompressor behind filter_reader.h.
//
// A stream is "BZh" and a block size digit, then a block or the end
// marker; its blocks' CRCs and the stream's combined CRC are verified by
// libbz2, which reports a failed one as damaged data. pbzip2 and lbzip2
// write many streams one after another; each is decoded in turn, in about
// 3.7 MB for the largest block size.
#ifndef KEVRA2_BZIP2_READER_H
#define KEVRA2_BZIP2_READER_H

#include "filters/filter_reader.h"

extern const filter_reader BZIP2_READER;

#endif
