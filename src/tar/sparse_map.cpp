// Sparse maps: holding, checking and writing through them.
#include "tar/sparse_map.h"

#include "platform.h"
#include "tar/tar_header.h"

namespace {

// Held as file positions of this target: a region beyond the largest file
// the target can make damages the map, and so does a real size beyond it.
struct sparse_region {
    file_offset_t offset;
    file_offset_t size;
};
static_assert(LARGEST_FILE_SIZE <= static_cast<file_offset_t>(~file_offset_t{0}), "file positions hold every size");

sparse_region regions[SPARSE_REGION_LIMIT];
uint32_t region_count = 0;
uint64_t real_size = 0;
uint8_t active = 0;
uint8_t has_real_size = 0;
uint8_t damaged = 0;

// Reading the 1.0 map's decimal lines.
uint64_t text_number = 0;
uint8_t text_digits = 0;      // digits of the number so far
uint64_t text_regions = 0;    // the count the map announces
uint64_t text_offset = 0;     // of the region whose size comes next
uint32_t text_numbers = 0;    // numbers read so far, the count included
uint8_t text_done = 0;

// Writing.
uint32_t next_region = 0;
uint64_t region_left = 0;
uint64_t file_position = 0;

// A number of a 1.0 map line is complete: the count first, then offset
// and size in turn.
void text_number_done()
{
    if (text_numbers == 0) {
        text_regions = text_number;
        if (text_regions > SPARSE_REGION_LIMIT) {
            damaged = 1;
        }
    } else if (text_numbers % 2 == 1) {
        text_offset = text_number;
    } else {
        sparse_add_region(text_offset, text_number);
    }
    text_numbers++;
    if (damaged || text_numbers == 1 + 2 * text_regions) {
        text_done = 1;
    }
}

}  // namespace

void sparse_reset()
{
    region_count = 0;
    real_size = 0;
    active = 0;
    has_real_size = 0;
    damaged = 0;
}

void sparse_begin() { active = 1; }

int sparse_is_active() { return active; }

void sparse_add_region(uint64_t offset, uint64_t size)
{
    active = 1;
    if (region_count == SPARSE_REGION_LIMIT || offset > LARGEST_FILE_SIZE || size > LARGEST_FILE_SIZE - offset) {
        damaged = 1;   // does not fit the table, or no file of this target
        return;
    }
    if (region_count != 0) {
        const sparse_region& last = regions[region_count - 1];
        if (offset < last.offset || offset - last.offset < last.size) {
            damaged = 1;   // out of order, or overlapping the region before
            return;
        }
    }
    regions[region_count].offset = static_cast<file_offset_t>(offset);
    regions[region_count].size = static_cast<file_offset_t>(size);
    region_count++;
}

void sparse_set_real_size(uint64_t size)
{
    active = 1;
    real_size = size;
    has_real_size = 1;
}

void sparse_mark_damaged()
{
    active = 1;
    damaged = 1;
}

void sparse_read_gnu_entries(const uint8_t* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* entry = entries + i * TAR_SPARSE_ENTRY_SIZE;
        if (entry[0] == 0) {
            return;
        }
        uint64_t offset = 0;
        uint64_t size = 0;
        if (parse_number_field(entry, TAR_SPARSE_NUMBER_SIZE, &offset) != 0 ||
            parse_number_field(entry + TAR_SPARSE_NUMBER_SIZE, TAR_SPARSE_NUMBER_SIZE, &size) != 0) {
            sparse_mark_damaged();
            return;
        }
        sparse_add_region(offset, size);
    }
}

void sparse_text_begin()
{
    text_number = 0;
    text_digits = 0;
    text_regions = 0;
    text_numbers = 0;
    text_done = 0;
}

uint32_t sparse_text_feed(const uint8_t* bytes, uint32_t count, int* done)
{
    uint32_t used = 0;
    while (used < count && !text_done) {
        const uint8_t c = bytes[used++];
        if (c >= '0' && c <= '9' && text_digits < 19) {
            text_number = text_number * 10 + static_cast<uint64_t>(c - '0');
            text_digits++;
        } else if (c == '\n' && text_digits != 0) {
            text_number_done();
            text_number = 0;
            text_digits = 0;
        } else {
            damaged = 1;   // not a decimal line, or a number too long
            text_done = 1;
        }
    }
    *done = text_done;
    return used;
}

int sparse_check(uint64_t stored_size)
{
    if (damaged || !has_real_size || real_size > LARGEST_FILE_SIZE) {
        return 1;   // no file of this target could be that large
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < region_count; i++) {
        const sparse_region& region = regions[i];
        if (region.offset > real_size || region.size > real_size - region.offset) {
            return 1;   // past the real size
        }
        total += region.size;
    }
    return total == stored_size ? 0 : 1;
}

void sparse_write_begin()
{
    next_region = 0;
    region_left = 0;
    file_position = 0;
}

int sparse_write(int handle, const uint8_t* data, uint32_t count)
{
    while (count != 0) {
        while (region_left == 0) {
            if (next_region == region_count) {
                return 0;   // sparse_check keeps the data within the map
            }
            const sparse_region& region = regions[next_region++];
            if (region.offset > file_position && extend_with_zeros(handle, region.offset - file_position) != 0) {
                return -1;
            }
            file_position = region.offset;
            region_left = region.size;
        }
        const uint32_t piece = region_left < count ? static_cast<uint32_t>(region_left) : count;
        if (write(handle, data, static_cast<uword_t>(piece)) != static_cast<int>(piece)) {
            return -1;
        }
        file_position += piece;
        region_left -= piece;
        data += piece;
        count -= piece;
    }
    return 0;
}

int sparse_write_end(int handle)
{
    if (file_position < real_size && extend_with_zeros(handle, real_size - file_position) != 0) {
        return -1;
    }
    file_position = real_size;
    return 0;
}
