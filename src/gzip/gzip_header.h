// The gzip member header and trailer around the deflate data.
//
// Supported: one member, method 8 (deflate), with an optional stored file
// name and comment, which are skipped. FHCRC, FEXTRA and reserved bit 5 are
// rejected; modification time, extra flags, OS byte and ISIZE are ignored.
// Results: 0 accepted, 1 not gzip (nothing printed), -1 rejected after the
// reason was printed.
#ifndef KEVRA2_GZIP_HEADER_H
#define KEVRA2_GZIP_HEADER_H

#include <stdint.h>

constexpr uint16_t GZIP_MAGIC = 0x8B1F;   // bytes 0x1F 0x8B, read little-endian
constexpr uint8_t GZIP_METHOD_DEFLATE = 8;
constexpr uint8_t GZIP_FLAG_NAME = 0x08;
constexpr uint8_t GZIP_FLAG_COMMENT = 0x10;
constexpr uint8_t GZIP_REJECTED_FLAGS = 0x26;  // FHCRC | FEXTRA | reserved 0x20
constexpr int GZIP_HEADER_SIZE = 10;
constexpr int GZIP_TRAILER_SIZE = 8;

int read_gzip_header();
int skip_zero_terminated_field();
int check_gzip_trailer();

#endif
