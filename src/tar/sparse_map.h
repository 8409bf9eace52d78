// Sparse files as GNU tar stores them: only the regions of the file that
// hold data, one after another, and a map of where each region lies in
// the real file; everything between them is a hole that reads as zeros.
//
// The map arrives in one of four forms: in the header and its extension
// blocks (old GNU, typeflag 'S'), as pax records (offset/numbytes pairs,
// or one comma-separated list), or as decimal lines at the start of the
// entry's data (pax format 1.0). Whatever the form, it is held here in a
// fixed table of SPARSE_REGION_LIMIT regions, checked, and used to write
// the entry's data at its offsets with the holes between.
#ifndef KEVRA2_SPARSE_MAP_H
#define KEVRA2_SPARSE_MAP_H

#include <stdint.h>

#include "platform_types.h"

// No map: the next entry is not sparse.
void sparse_reset();

// The entry is sparse; its map (empty so far) follows.
void sparse_begin();
int sparse_is_active();

// A region of data at `offset` in the real file, `size` bytes, in file
// order. Regions out of order or overlapping, more than the table holds,
// or ending past the largest file the target can make damage the map.
void sparse_add_region(uint64_t offset, uint64_t size);
void sparse_set_real_size(uint64_t size);
void sparse_mark_damaged();

// The map entries of an old GNU header or extension block: `count`
// entries of an offset and a size, 12 bytes each, octal or base-256; an
// entry whose offset field is empty ends the map.
void sparse_read_gnu_entries(const uint8_t* entries, uint32_t count);

// The map of pax format 1.0, decimal numbers each ending in '\n' (the
// count of regions, then an offset and a size for each), read from the
// start of the entry's data in pieces. Returns how many of the `count`
// bytes belong to the map; *done becomes 1 once the map is complete (or
// found damaged: it stops there).
void sparse_text_begin();
uint32_t sparse_text_feed(const uint8_t* bytes, uint32_t count, int* done);

// 0 when the map can be used for an entry with `stored_size` bytes of
// data: complete, in order, within the real size, its regions adding up
// to the data. 1 otherwise.
int sparse_check(uint64_t stored_size);

// Writing the entry's data through the map to the file open as `handle`:
// each piece at its offset, with the holes before it. 0, or -1 when a
// write (or a hole) fails.
void sparse_write_begin();
int sparse_write(int handle, const uint8_t* data, uint32_t count);
// The hole after the last region, up to the real size.
int sparse_write_end(int handle);

#endif
