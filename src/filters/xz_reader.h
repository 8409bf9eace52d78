// The xz reader: liblzma's stream decoder behind filter_reader.h.
//
// A stream's header is checked before anything is decoded: its flags and
// check (CRC32, CRC64, SHA-256 or none; another is refused) and the filters
// of its first block (those liblzma decodes; an LZMA dictionary over
// XZ_DICTIONARY_LIMIT is refused). Where threads are allowed and there is
// more than one core, liblzma's threaded decoder decodes the blocks that
// give their sizes (what `xz -T` writes) on threads of its own, all of
// them within XZ_THREADS_MEMORY, and the others on the calling thread.
// Otherwise the plain decoder. Either way every block's dictionary is held
// to the limit, by its memory. liblzma reports a failed check as damaged
// data.
#ifndef KEVRA2_XZ_READER_H
#define KEVRA2_XZ_READER_H

#include "filters/filter_reader.h"

extern const filter_reader XZ_READER;

// 1 (the start): multi-block streams may be decoded on threads; 0: always
// on the calling thread. For tests and fuzzing.
void xz_allow_threads(int allowed);

#endif
