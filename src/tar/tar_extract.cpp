// Push-style tar stream extractor.
//
// State between chunks: `entry_done` is -1 while a header is awaited, else
// the count of the current entry's data bytes consumed so far. The count is
// kept in unsigned arithmetic, so entries of 2 GiB up to 4 GiB - 1 (the most
// a 32-bit size holds) count up without overflow; -1 can never be reached
// inside an entry because the entry completes when the count equals its size.
#include "tar/tar_extract.h"

#include "dos/dos_name.h"
#include "dos/dos_target.h"
#include "common/archive_input.h"
#include "common/messages.h"
#include "platform.h"
#include "tar/output_files.h"
#include "tar/tar_header.h"

int output_handle = -1;

namespace {

constexpr int32_t AWAITING_HEADER = -1;

int32_t entry_done = AWAITING_HEADER;
uint32_t entry_size = 0;
uint8_t skip_entry = 0;

// The 512-byte copy of the block examined as a header, gathered across
// chunks: `header_fill` bytes of it are there.
uint8_t header_block[TAR_BLOCK_SIZE];
uint32_t header_fill = 0;

// The stream's first block decides whether it is a tar archive at all: a
// header with a correct checksum, or a block of zeros (an empty archive).
// Anything else refuses the whole stream before anything is created.
uint8_t first_block_seen = 0;
uint8_t stream_refused = 0;

bool all_zero(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// The entry name, taken from the copy. A name that fills all 100 bytes of
// its field has no zero byte of its own, so this holds one more.
char entry_name[TAR_NAME_SIZE + 1];

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Removes leading separators and drive prefixes ("C:") in place, so that
// the name is relative to the current directory. Repeated, so "C:C:x" or
// "/C:/x" cannot leave a drive-relative name behind.
void make_name_relative(char* name)
{
    char* start = name;
    for (;;) {
        while (is_separator(*start)) {
            start++;
        }
        if (is_drive_letter(start[0]) && start[1] == ':') {
            start += 2;
            continue;
        }
        break;
    }
    if (start != name) {
        memmove(name, start, strlen(start) + 1);
    }
}

// True when one of the name's components, between '/' or '\' separators,
// is exactly "..".
bool has_parent_component(const char* name)
{
    const char* component = name;
    for (const char* p = name;; p++) {
        if (*p == '\0' || is_separator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') {
                return true;
            }
            if (*p == '\0') {
                return false;
            }
            component = p + 1;
        }
    }
}

// Takes the accepted header in header_block: makes the directory or opens
// the file, or refuses the entry, and sets skip_entry.
void start_entry()
{
    memcpy(entry_name, header_block + TAR_NAME_OFFSET, TAR_NAME_SIZE);
    entry_name[TAR_NAME_SIZE] = '\0';

    if (CONVERT_NAMES_FOR_DOS) {
        convert_name_for_dos(entry_name);
    }
    make_name_relative(entry_name);

    const size_t length = strlen(entry_name);
    const bool ends_in_slash = length > 0 && entry_name[length - 1] == '/';
    const bool is_directory = header_block[TAR_TYPEFLAG_OFFSET] == TAR_TYPE_DIRECTORY || ends_in_slash;

    if (has_parent_component(entry_name)) {
        if (is_directory) {
            report(MSG_CANT_MAKE_DIRECTORY);
        } else {
            report(MSG_CANT_CREATE_FILE);
            report_name(entry_name);
        }
        skip_entry = 1;
        return;
    }
    if (is_directory) {
        if (ends_in_slash) {
            entry_name[length - 1] = '\0';
        }
        create_directory(entry_name);
        skip_entry = 1;
        return;
    }
    // Anything else is a file, whatever its typeflag: links, devices and
    // extension headers become regular files holding the entry's data.
    skip_entry = static_cast<uint8_t>(create_output_file(entry_name));
}

}  // namespace

// extract_tar_chunk: consumes one chunk, of any length; a header may span
// chunks, and is gathered in header_block. Never reads outside the chunk's
// `length` bytes; ends the process when a write fails.
int extract_tar_chunk(const uint8_t* chunk, uint32_t length)
{
    if (stream_refused) {
        return TAR_NOT_AN_ARCHIVE;
    }
    uint32_t chunk_pos = 0;
    for (;;) {
        if (entry_done == AWAITING_HEADER) {
            if (chunk_pos == length) {
                return 0;
            }
            uint32_t take = TAR_BLOCK_SIZE - header_fill;
            if (take > length - chunk_pos) {
                take = length - chunk_pos;
            }
            memcpy(header_block + header_fill, chunk + chunk_pos, take);
            header_fill += take;
            chunk_pos += take;
            if (header_fill < TAR_BLOCK_SIZE) {
                return 0;
            }
            header_fill = 0;
            const uint8_t* block_end = header_block + TAR_BLOCK_SIZE;
            const uint32_t stored = parse_octal(header_block + TAR_CHECKSUM_OFFSET, block_end);
            const bool checksum_matches = header_checksum_matches(header_block, stored) != 0;
            if (!first_block_seen) {
                first_block_seen = 1;
                if (!checksum_matches && !all_zero(header_block, TAR_BLOCK_SIZE)) {
                    stream_refused = 1;
                    return TAR_NOT_AN_ARCHIVE;
                }
            }
            if (header_block[0] == 0) {
                continue;   // a zero block: passed over, the next may be a header
            }
            if (!checksum_matches) {
                continue;   // dropped silently; the next block may be a header
            }
            entry_size = parse_octal(header_block + TAR_SIZE_OFFSET, block_end);
            entry_done = 0;
            skip_entry = 0;
            start_entry();
        }

        // The entry's data, then the rest of its last block, which is padding.
        const uint64_t done = static_cast<uint32_t>(entry_done);
        const uint64_t padded = (static_cast<uint64_t>(entry_size) + TAR_BLOCK_SIZE - 1) & ~uint64_t{TAR_BLOCK_SIZE - 1};
        const uint32_t left_in_chunk = length - chunk_pos;
        const uint32_t n = padded - done < left_in_chunk ? static_cast<uint32_t>(padded - done) : left_in_chunk;
        uint32_t data = done < entry_size ? static_cast<uint32_t>(entry_size - done) : 0;
        if (data > n) {
            data = n;
        }
        if (skip_entry == 0 && data != 0) {
            const uword_t count = static_cast<uword_t>(data);
            const sword_t written = static_cast<sword_t>(write(output_handle, chunk + chunk_pos, count));
            if (written < 0 || static_cast<uword_t>(written) != count) {
                report(MSG_DISK_FULL);
                exit(2);
            }
        }
        entry_done = static_cast<int32_t>(done + n);
        chunk_pos += n;
        if (done + n >= entry_size && skip_entry == 0) {
            close(output_handle);
            skip_entry = 1;
        }
        if (done + n != padded) {
            return 0;   // the chunk is used up inside the entry
        }
        entry_done = AWAITING_HEADER;
    }
}

int finish_tar_stream()
{
    if (stream_refused || (!first_block_seen && !all_zero(header_block, header_fill))) {
        return TAR_NOT_AN_ARCHIVE;
    }
    const bool data_due = entry_done != AWAITING_HEADER && static_cast<uint32_t>(entry_done) < entry_size;
    return data_due ? TAR_TRUNCATED : TAR_COMPLETE;
}

// extract_plain_tar: feeds the archive to the extractor TAR_CHUNK_SIZE bytes
// at a time until its end (or a read error).
int extract_plain_tar()
{
    uint8_t* buffer = static_cast<uint8_t*>(malloc(TAR_CHUNK_SIZE));
    if (buffer == nullptr) {
        report(MSG_NO_READ_BUFFER);
        return -1;
    }
    for (;;) {
        const uint32_t count = archive_read(buffer, TAR_CHUNK_SIZE);
        extract_tar_chunk(buffer, count);
        if (count < TAR_CHUNK_SIZE) {
            return 0;
        }
    }
}

void reset_tar_extractor()
{
    if (entry_done != AWAITING_HEADER && skip_entry == 0) {
        close(output_handle);
    }
    entry_done = AWAITING_HEADER;
    entry_size = 0;
    skip_entry = 0;
    header_fill = 0;
    first_block_seen = 0;
    stream_refused = 0;
    output_handle = -1;
}
