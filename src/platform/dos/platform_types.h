// Integer widths of the DOS build (16-bit real mode, small model).
//
// `uword_t` is the target's plain unsigned integer: it holds window and
// staging positions, bit counts, code lengths and per-length counts, and the
// byte counts of one write or one block read. `sword_t` is its signed twin.
// `table_link_t` holds the address of a decoding sub-table: every data
// address is an offset below 64 KiB in the one data segment, so 16 bits
// hold it and a decoding table entry takes 4 bytes.
//
// The compiler (g++ -m16) still treats `int` and pointers as 32 bits wide;
// the values that the format needs narrow are declared with these types.
#ifndef KEVRA2_PLATFORM_TYPES_H
#define KEVRA2_PLATFORM_TYPES_H

#include <stdint.h>

typedef uint16_t uword_t;
typedef int16_t sword_t;
typedef uint16_t table_link_t;

static_assert(sizeof(table_link_t) == 2 && sizeof(uword_t) == 2, "16-bit words on DOS");

// The archive's read buffer shares the data segment with the window: a
// sector's worth, and the few bytes the reader keeps to give back.
constexpr uint32_t ARCHIVE_BUFFER_SIZE = 512 + 16;

// The plain path's pieces of the archive, handed to the tar extractor:
// its read buffer comes from the heap.
constexpr uint32_t TAR_CHUNK_SIZE = 8192;

// The longest entry name (and link name) kept, in bytes: every ustar name
// (a 155-byte prefix, '/', a 100-byte name) fits, and the 8.3 rewrite then
// makes it far shorter.
constexpr uint32_t NAME_LIMIT = 256;

// A position or size within one output file: DOS keeps them in 32 bits,
// so a file cannot be larger.
typedef uint32_t file_offset_t;

// Regions of a sparse file's map held at once: 8 bytes each, as many as
// the data segment's budget leaves room for (GNU tar's own sparse test
// archives hold up to 99).
constexpr uint32_t SPARSE_REGION_LIMIT = 112;

// Whether names follow the rules of Windows and DOS file systems: a backslash also
// separates components; device names, reserved characters and components
// of only dots and spaces cannot be used.
constexpr bool WINDOWS_NAME_RULES = true;

// Whether an existing file is removed and a new one made in its place
// (its name may be a hard link of a file elsewhere, a FIFO, a device node
// or the archive itself), rather than truncated in place.
constexpr bool REPLACE_EXISTING_FILES = false;

// Whether the file system keeps symbolic links and hard links, which
// link entries then become; where it does not, they become copies.
constexpr bool MAKES_SYMBOLIC_LINKS = false;
constexpr bool MAKES_HARD_LINKS = false;

// Where symbolic links become copies, each waits for the end of the
// archive in a table of REMEMBERED_LINKS_BYTES (tar/remembered_links.h),
// which takes its name, its target and 20 bytes; the table is part of the
// data segment's static data. A copy of a directory goes at most
// LINK_COPY_DEPTH levels deep (a DOS path holds few more), and the copies
// of directories make at most LINK_COPY_ENTRIES files and directories in
// all; a link that leads to a link is followed at most LINK_CHAIN_LIMIT
// links far. The depths bound the stack the end of the archive takes.
constexpr uint32_t REMEMBERED_LINKS_BYTES = 3072;

// No symbolic link is made here, so none waits to be checked again
// (tar/links_to_check.h).
constexpr uint32_t LINKS_TO_CHECK_BYTES = 1;
constexpr uint32_t LINK_COPY_DEPTH = 8;
constexpr uint32_t LINK_COPY_ENTRIES = 2048;
constexpr uint32_t LINK_CHAIN_LIMIT = 8;

// The largest size a file of this target can have.
constexpr uint64_t LARGEST_FILE_SIZE = UINT32_MAX;

// Whether printed names escape the C1 controls (bytes 0x80..0x9F that are
// not part of a UTF-8 character, and the UTF-8 forms of U+0080..U+009F),
// which a terminal reading UTF-8 or Latin-1 would act on.
constexpr bool ESCAPE_C1_CONTROLS = false;

// Whether two names that differ only in case name the same file.
constexpr bool NAMES_IGNORE_CASE = true;

// The deflate decoder's shape on this target (src/inflate): a 32-bit bit
// buffer filled a byte at a time, linked decoding tables allocated from the
// heap per block (root tables of 9 and 6 bits, which the heap budget rests
// on), no fast loop, a window that is a ring of exactly 32 KiB, and output
// through the 2048-byte staging buffer.
typedef uint32_t bit_buffer_t;
constexpr bool INFLATE_FAST_LOOP = false;
constexpr uint32_t LITERAL_ROOT_BITS = 9;
constexpr uint32_t DISTANCE_ROOT_BITS = 6;
constexpr bool WINDOW_MOVES = false;
constexpr uint32_t WINDOW_OUTPUT_SIZE = 32768;
constexpr uint32_t WINDOW_SLACK = 0;
constexpr bool WINDOW_DIRECT_OUTPUT = false;

// One thread: the tar extractor runs in line, called by the decoder or
// the plain path's reader (src/driver/handoff.h).
constexpr bool THREADS_AVAILABLE = false;
constexpr uint32_t HANDOFF_BUFFERS = 1;
constexpr bool WRITES_BEHIND = false;

#endif
