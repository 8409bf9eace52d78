// The tar header block: the fields read, numbers and the checksum.
//
// The fields of the traditional header, of ustar (the name prefix) and of
// the old GNU format (the sparse map and the real size) that extraction
// uses are laid out here. A header is recognised by its checksum alone,
// so traditional, ustar, pax and GNU archives are read alike; the ustar
// magic only says whether the prefix field holds a prefix.
#ifndef KEVRA2_TAR_HEADER_H
#define KEVRA2_TAR_HEADER_H

#include <stdint.h>

constexpr uint32_t TAR_BLOCK_SIZE = 512;

// Traditional fields.
constexpr uint32_t TAR_NAME_OFFSET = 0;
constexpr uint32_t TAR_NAME_SIZE = 100;
constexpr uint32_t TAR_MODE_OFFSET = 100;
constexpr uint32_t TAR_MODE_SIZE = 8;
constexpr uint32_t TAR_SIZE_OFFSET = 124;
constexpr uint32_t TAR_SIZE_SIZE = 12;
constexpr uint32_t TAR_MTIME_OFFSET = 136;
constexpr uint32_t TAR_MTIME_SIZE = 12;
constexpr uint32_t TAR_CHECKSUM_OFFSET = 148;
constexpr uint32_t TAR_CHECKSUM_SIZE = 8;
constexpr uint32_t TAR_TYPEFLAG_OFFSET = 156;
constexpr uint32_t TAR_LINKNAME_OFFSET = 157;
constexpr uint32_t TAR_LINKNAME_SIZE = 100;

// ustar: "ustar\0" at 257 (GNU writes "ustar  \0", whose bytes from 345
// hold other fields), then the name prefix.
constexpr uint32_t TAR_MAGIC_OFFSET = 257;
constexpr uint32_t TAR_PREFIX_OFFSET = 345;
constexpr uint32_t TAR_PREFIX_SIZE = 155;

// Old GNU sparse files (typeflag 'S'): four map entries in the header, a
// flag saying that extension blocks of 21 entries each follow, and the
// file's real size. Each entry is an offset and a byte count, 12 bytes each.
constexpr uint32_t TAR_SPARSE_OFFSET = 386;
constexpr uint32_t TAR_SPARSE_ENTRIES = 4;
constexpr uint32_t TAR_SPARSE_ENTRY_SIZE = 24;
constexpr uint32_t TAR_SPARSE_NUMBER_SIZE = 12;
constexpr uint32_t TAR_IS_EXTENDED_OFFSET = 482;
constexpr uint32_t TAR_REAL_SIZE_OFFSET = 483;
constexpr uint32_t TAR_EXTENSION_ENTRIES = 21;
constexpr uint32_t TAR_EXTENSION_IS_EXTENDED_OFFSET = 504;

// Typeflags told apart. '1' to '6' store no data blocks, whatever their
// size field says.
constexpr uint8_t TAR_TYPE_OLD_REGULAR = '\0';   // version 7's regular file
constexpr uint8_t TAR_TYPE_REGULAR = '0';
constexpr uint8_t TAR_TYPE_HARD_LINK = '1';
constexpr uint8_t TAR_TYPE_SYMBOLIC_LINK = '2';
constexpr uint8_t TAR_TYPE_CHARACTER_DEVICE = '3';
constexpr uint8_t TAR_TYPE_BLOCK_DEVICE = '4';
constexpr uint8_t TAR_TYPE_DIRECTORY = '5';
constexpr uint8_t TAR_TYPE_FIFO = '6';
constexpr uint8_t TAR_TYPE_CONTIGUOUS = '7';
constexpr uint8_t TAR_TYPE_SOLARIS_ACL = 'A';   // an access-control list for the entry after it
constexpr uint8_t TAR_TYPE_GNU_DUMPDIR = 'D';
constexpr uint8_t TAR_TYPE_GNU_LONG_LINK = 'K';
constexpr uint8_t TAR_TYPE_GNU_LONG_NAME = 'L';
constexpr uint8_t TAR_TYPE_GNU_MULTIVOLUME = 'M';
constexpr uint8_t TAR_TYPE_GNU_SPARSE = 'S';
constexpr uint8_t TAR_TYPE_GNU_VOLUME = 'V';
constexpr uint8_t TAR_TYPE_PAX_GLOBAL = 'g';
constexpr uint8_t TAR_TYPE_PAX = 'x';
constexpr uint8_t TAR_TYPE_SOLARIS_EXTENDED = 'X';

// A number field of `width` bytes written in octal, as every tar writer
// has written one: leading spaces (old tars pad with them where newer
// ones write zeros) and one leading zero byte are passed over, then the
// digits are read up to the first other byte (a space or a zero byte in a
// sound header) or the field's end. The scan never leaves its field, even
// when the digits fill it. A field of only spaces or zero bytes reads as 0.
uint64_t parse_octal(const uint8_t* field, uint32_t width);

// A number field of `width` bytes in either form tar writes: octal as
// above, or, when its first byte has bit 7 set, GNU's base-256 (a
// big-endian two's complement number in the field's bytes, the flag bit
// aside). 0 and the value; 1 for a base-256 number that is negative or
// does not fit 63 bits, which no sound header holds.
int parse_number_field(const uint8_t* field, uint32_t width, uint64_t* value);

// A time field, as parse_number_field reads a number, but where base-256
// may also be negative (GNU tar writes a time before 1970 so). 0 and the
// seconds; 1 for a number past 64 bits either way.
int parse_time_field(const uint8_t* field, uint32_t width, int64_t* value);

// 1 when `stored` equals the block's byte sum with the checksum field
// counted as eight spaces, the bytes taken either as unsigned values (as
// the formats define it) or as signed ones (as some old tars summed
// them); else 0.
int header_checksum_matches(const uint8_t* block, uint64_t stored);

// The stored checksum of a header block, read from its field.
uint64_t stored_checksum(const uint8_t* block);

// 1 when the header's magic is POSIX ustar's, so that its prefix field
// holds a name prefix.
int has_ustar_prefix(const uint8_t* block);

// 1 when every byte of the block is zero: where a header is due, the
// archive's end.
int is_zero_block(const uint8_t* block);

// 0 when the archive's next block is a header with a correct checksum or
// a block of zeros (an empty archive), 1 when not; the block is not used
// up either way.
int is_tar_archive();

#endif
