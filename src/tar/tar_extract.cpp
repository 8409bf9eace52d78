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
#include "driver/driver.h"
#include "driver/messages.h"
#include "tar/output_files.h"
#include "tar/tar_header.h"

int output_handle = -1;

namespace {

constexpr int32_t AWAITING_HEADER = -1;

int32_t entry_done = AWAITING_HEADER;
uint32_t entry_size = 0;
uint8_t skip_entry = 0;

// The 512-byte copy of the block examined as a header.
uint8_t header_block[TAR_BLOCK_SIZE];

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
            puts(MSG_CANT_MAKE_DIRECTORY);
        } else {
            puts(MSG_CANT_CREATE_FILE);
            puts(entry_name);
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

// extract_tar_chunk: consumes one chunk. Every chunk but the archive's last
// holds whole blocks, so a header never spans two chunks. Never reads
// outside the chunk's `length` bytes; ends the process when a write fails.
int extract_tar_chunk(const uint8_t* chunk, uint32_t length)
{
    uint32_t chunk_pos = 0;
    for (;;) {
        while (entry_done == AWAITING_HEADER) {
            if (chunk_pos > length || length - chunk_pos < TAR_BLOCK_SIZE) {
                return 0;   // a short tail: ignored, a header is still awaited
            }
            memcpy(header_block, chunk + chunk_pos, TAR_BLOCK_SIZE);
            if (header_block[0] == 0) {
                return 0;   // a zero block: the rest of the chunk is ignored
            }
            chunk_pos += TAR_BLOCK_SIZE;
            const uint8_t* block_end = header_block + TAR_BLOCK_SIZE;
            const uint32_t stored = parse_octal(header_block + TAR_CHECKSUM_OFFSET, block_end);
            entry_size = parse_octal(header_block + TAR_SIZE_OFFSET, block_end);
            if (header_checksum_matches(header_block, stored) == 0) {
                continue;   // dropped silently; the next block may be a header
            }
            entry_done = 0;
            skip_entry = 0;
            start_entry();
        }

        const uint32_t done = static_cast<uint32_t>(entry_done);
        const uint32_t left_in_chunk = length - chunk_pos;
        const uint32_t left_in_entry = entry_size - done;
        const uint32_t n = left_in_chunk < left_in_entry ? left_in_chunk : left_in_entry;

        if (skip_entry == 0 && n != 0) {
            const uword_t count = static_cast<uword_t>(n);
            const sword_t written = static_cast<sword_t>(write(output_handle, chunk + chunk_pos, count));
            if (written < 0 || static_cast<uword_t>(written) != count) {
                puts(MSG_DISK_FULL);
                exit(2);
            }
        }
        entry_done = static_cast<int32_t>(done + n);
        chunk_pos += n;

        if (done + n == entry_size) {
            if (skip_entry == 0) {
                close(output_handle);
            }
            entry_done = AWAITING_HEADER;
            // The rest of the entry's last data block is padding.
            chunk_pos = (chunk_pos + TAR_BLOCK_SIZE - 1) & ~(TAR_BLOCK_SIZE - 1);
        }
        if (chunk_pos >= length) {
            return 0;
        }
    }
}

// extract_plain_tar: feeds the archive to the extractor 8192 bytes at a time
// until end of file, including the empty read that sets the indicator when
// the size is a multiple of 8192. A read error ends the loop as well.
int extract_plain_tar()
{
    uint8_t* buffer = static_cast<uint8_t*>(malloc(TAR_CHUNK_SIZE));
    if (buffer == nullptr) {
        puts(MSG_NO_READ_BUFFER);
        return -1;
    }
    while (!feof(input_file)) {
        const uword_t count = static_cast<uword_t>(fread(buffer, 1, TAR_CHUNK_SIZE, input_file));
        extract_tar_chunk(buffer, count);
        if (ferror(input_file)) {
            break;
        }
    }
    return 0;
}

void reset_tar_extractor()
{
    if (entry_done != AWAITING_HEADER && skip_entry == 0) {
        close(output_handle);
    }
    entry_done = AWAITING_HEADER;
    entry_size = 0;
    skip_entry = 0;
    output_handle = -1;
}
