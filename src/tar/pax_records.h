// pax extended headers: the records "LEN key=value\n" of an 'x' entry,
// read as they arrive, in pieces of any size, without holding the header.
//
// What the records say applies to the next entry: `path` and `linkpath`
// go straight into the name buffers (entry_names.h), `size` and `mtime`
// are kept here, and GNU's sparse records build the sparse map
// (sparse_map.h). Other keywords are passed over. A malformed record ends
// the reading of its header; the records before it still apply.
#ifndef KEVRA2_PAX_RECORDS_H
#define KEVRA2_PAX_RECORDS_H

#include <stdint.h>

// What the extended headers since the last entry said, besides names and
// the sparse map. Written only by this module.
struct pax_values {
    uint8_t has_path;       // the entry's name is in the ENTRY_NAME buffer
    uint8_t path_lost;      // a path record was malformed: the buffer holds no name
    uint8_t has_linkpath;   // the link name is in the LINK_NAME buffer
    uint8_t has_size;
    uint8_t has_mtime;
    uint8_t sparse_format_unknown;   // a GNU.sparse.major/minor this program does not read
    uint8_t sparse_in_data;          // format 1.0: the map starts the entry's data
    uint64_t size;
    int64_t mtime;                   // seconds since 1970, UTC
    uint32_t mtime_nanoseconds;
};
extern pax_values pax;

// Forgets what earlier headers said (after the entry they applied to).
void pax_forget();

// One extended header's data: begin, the bytes in order, end.
void pax_header_begin();
void pax_header_feed(const uint8_t* bytes, uint32_t count);
void pax_header_end();

#endif
