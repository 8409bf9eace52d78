// Push-style tar stream extractor.
//
// extract_tar_chunk() is handed the archive's bytes in order, one chunk per
// call, and keeps its place between calls; chunks may have any length, and
// a header or an entry's data may span any number of them. Each stretch of
// entry data goes to its file in one unbuffered write straight from the
// chunk.
//
// Read: every header form today's tools write (v7, ustar with its name
// prefix, GNU with long names, long link names and sparse files, pax with
// extended and global headers), sizes of 64 bits, hard and symbolic links.
// Made: regular files, directories, and links where the file system keeps
// them (hard links elsewhere become copies, and symbolic links copies of
// what they lead to, made at the end of the archive: tar/remembered_links.h);
// devices and FIFOs become empty files.
//
// Memory: the 512-byte header copy, the two name buffers and the sparse
// map's table, all fixed; nothing is allocated per entry.
#ifndef KEVRA2_TAR_EXTRACT_H
#define KEVRA2_TAR_EXTRACT_H

#include <stdint.h>

#include "platform_types.h"

extern int output_handle;   // the current entry's file while it is written

// Results of the extractor:
constexpr int TAR_COMPLETE = 0;
constexpr int TAR_NOT_AN_ARCHIVE = 1;   // the first block is neither a header nor zeros, or cut
constexpr int TAR_TRUNCATED = 2;        // the bytes ended inside an entry or a header block
constexpr int TAR_ENDED = 3;            // the archive's end (a zero block) has been met

// 0; TAR_ENDED once the archive's end has been read: every later byte is
// ignored; or TAR_NOT_AN_ARCHIVE: the stream was refused, nothing was
// created, and every later chunk is ignored too.
int extract_tar_chunk(const uint8_t* chunk, uint32_t length);

// The end of the archive's bytes: TAR_COMPLETE (after the archive's end,
// or on the block boundary where a header is due; an empty stream is
// complete too), TAR_NOT_AN_ARCHIVE (the bytes ended inside the first
// block), or TAR_TRUNCATED (inside an entry's data, its padding, an old
// GNU sparse file's map blocks, or a header block, or after an extension
// header, before the entry it names).
int finish_tar_stream();

// The name of the entry whose data is running (as the file system was
// given it), or null between entries and inside an extension header's
// data: what a cut leaves incomplete.
const char* entry_in_progress();

// The plain path: the archive's bytes from its current position, read
// TAR_CHUNK_SIZE at a time. 0, or -1 when the buffer cannot be allocated
// (reported).
int extract_plain_tar();

// Back to the start of a stream with no entry open; for tests, which run
// several archives in one process.
void reset_tar_extractor();

#endif
