// The gzip member header and trailer around the deflate data.
//
// Supported: method 8 (deflate), with every optional field the format
// defines, each read past unexamined: the extra field (FEXTRA: a 2-byte
// length and that many bytes, as BGZF, dictzip and signed releases carry),
// the stored file name and comment, and the header CRC (FHCRC). Reserved
// bit 5 (encryption, to some tools) is rejected; modification time, extra
// flags, OS byte and ISIZE are ignored.
// A file may hold several members one after another; each has a header and
// a trailer of its own.
// Results: 0 accepted, 1 not gzip (nothing printed, nothing used), -1
// rejected after the reason was reported.
#ifndef KEVRA2_GZIP_HEADER_H
#define KEVRA2_GZIP_HEADER_H

#include <stdint.h>

constexpr uint16_t GZIP_MAGIC = 0x8B1F;   // bytes 0x1F 0x8B, read little-endian
constexpr uint8_t GZIP_METHOD_DEFLATE = 8;
constexpr uint8_t GZIP_FLAG_HEADER_CRC = 0x02;
constexpr uint8_t GZIP_FLAG_EXTRA = 0x04;
constexpr uint8_t GZIP_FLAG_NAME = 0x08;
constexpr uint8_t GZIP_FLAG_COMMENT = 0x10;
constexpr uint8_t GZIP_REJECTED_FLAGS = 0x20;  // reserved
constexpr int GZIP_HEADER_CRC_SIZE = 2;
constexpr int GZIP_HEADER_SIZE = 10;
constexpr int GZIP_TRAILER_SIZE = 8;

// Reads a member header from the archive's current position. 0: accepted,
// the archive at the deflate data and the CRC reset; 1: the next two bytes
// are not the gzip magic (or the archive ends first), none of them used;
// -1: rejected, reported.
int read_gzip_header();

// Reads up to and including a zero byte. 0: found; 1: the archive ended.
int skip_zero_terminated_field();

// Reads the 8-byte trailer from the archive's current position, which the
// decoder leaves exactly after the deflate data, and compares its CRC-32
// with the computed one. 0: equal; -1: different or not there, reported.
int check_gzip_trailer();

#endif
