// Integer widths of the host build.
//
// `uword_t` is the target's plain unsigned integer: it holds window and
// staging positions, bit counts, code lengths and per-length counts, and the
// byte counts of one write or one block read. `sword_t` is its signed twin.
// `table_link_t` holds the address of a decoding sub-table.
#ifndef KEVRA2_PLATFORM_TYPES_H
#define KEVRA2_PLATFORM_TYPES_H

#include <stdint.h>

typedef uint32_t uword_t;
typedef int32_t sword_t;
typedef uintptr_t table_link_t;

// The archive's read buffer: 64 KiB per read call.
constexpr uint32_t ARCHIVE_BUFFER_SIZE = 65536;

// The plain path's pieces of the archive, handed to the tar extractor.
constexpr uint32_t TAR_CHUNK_SIZE = 65536;

// The longest entry name (and link name) kept, in bytes: the system's
// own limit on a path.
constexpr uint32_t NAME_LIMIT = 4096;

// A position or size within one output file.
typedef uint64_t file_offset_t;

// Regions of a sparse file's map held at once.
constexpr uint32_t SPARSE_REGION_LIMIT = 4096;

// Whether names follow the rules of Windows and DOS file systems: a backslash also
// separates components; device names, reserved characters and components
// of only dots and spaces cannot be used. Here a name is bytes, '/' apart.
constexpr bool WINDOWS_NAME_RULES = false;

// Whether an existing file is removed and a new one made in its place
// (its name may be a hard link of a file elsewhere, a FIFO, a device node
// or the archive itself), rather than truncated in place.
constexpr bool REPLACE_EXISTING_FILES = true;

// Whether the file system keeps symbolic links and hard links, which
// link entries then become; where it does not, they become copies.
constexpr bool MAKES_SYMBOLIC_LINKS = true;
constexpr bool MAKES_HARD_LINKS = true;

// Symbolic links are made here, so no link waits to become a copy; the
// table of links that do wait (tar/remembered_links.h) is only as large as
// its tests need.
constexpr uint32_t REMEMBERED_LINKS_BYTES = 16384;

// Symbolic links made whose way may still change wait in a table of
// LINKS_TO_CHECK_BYTES (tar/links_to_check.h) to be checked again at the
// end of the archive: about 4,000 names of 60 bytes at once, far more
// links in all, as those whose way has become fixed make room.
constexpr uint32_t LINKS_TO_CHECK_BYTES = 262144;
constexpr uint32_t LINK_COPY_DEPTH = 8;
constexpr uint32_t LINK_COPY_ENTRIES = 256;
constexpr uint32_t LINK_CHAIN_LIMIT = 8;

// The largest size a file of this target can have.
constexpr uint64_t LARGEST_FILE_SIZE = INT64_MAX;

// Whether printed names escape the C1 controls (bytes 0x80..0x9F that are
// not part of a UTF-8 character, and the UTF-8 forms of U+0080..U+009F),
// which a terminal reading UTF-8 or Latin-1 would act on.
constexpr bool ESCAPE_C1_CONTROLS = true;

// Whether two names that differ only in case name the same file.
constexpr bool NAMES_IGNORE_CASE = false;

// The deflate decoder's shape on this target (src/inflate). A fast loop
// decodes with flat tables in static storage (root tables of the widths
// below) and a 64-bit bit buffer refilled eight bytes at a time. The
// window moves on (inflate/window.h): each buffer holds the 32 KiB of
// history, then WINDOW_OUTPUT_SIZE new bytes, which go to the output sink
// straight from it as one piece (so a big file is written in pieces that
// size), then WINDOW_SLACK bytes, so that a symbol begun before the end
// may run on past it.
typedef uint64_t bit_buffer_t;
constexpr bool INFLATE_FAST_LOOP = true;
// Roots of 11 and 9 bits take the longer codes of binary data (shared
// libraries) without a sub-table: 2% to 3.5% faster there than 10 and 8,
// the same on text.
constexpr uint32_t LITERAL_ROOT_BITS = 11;
constexpr uint32_t DISTANCE_ROOT_BITS = 9;
constexpr bool WINDOW_MOVES = true;
constexpr uint32_t WINDOW_OUTPUT_SIZE = 65536;
constexpr uint32_t WINDOW_SLACK = 320;
constexpr bool WINDOW_DIRECT_OUTPUT = true;

// Decoding (or reading, on the plain path) on the main thread while a
// helper thread runs the tar extractor, the bytes handed over through
// HANDOFF_BUFFERS window buffers (src/driver/handoff.h).
constexpr bool THREADS_AVAILABLE = true;
constexpr uint32_t HANDOFF_BUFFERS = 3;

// The longest one wait on a lock lasts before its caller looks again at
// what it waits for (lock_wait, platform.h): what a lost wake-up costs.
constexpr uint32_t LOCK_WAIT_LIMIT_MS = 20;

// A new file's data is written, its time set and its handle closed on a
// writer thread while the extractor makes the next files
// (src/tar/write_behind.h): the kernel then creates and writes at once.
constexpr bool WRITES_BEHIND = true;

#endif
