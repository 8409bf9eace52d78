// Small generator for tar fixtures: header blocks with a correct checksum,
// entries padded to whole blocks, archives cut into chunks.
//
// Only the fields the extractor reads are filled (name, size, typeflag,
// checksum), plus the mode so that the byte after a 100-byte name is a
// digit, not a zero: a reader that runs past the name field shows up.
#ifndef KEVRA2_TESTS_TAR_BUILDER_H
#define KEVRA2_TESTS_TAR_BUILDER_H

#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tar/tar_header.h"

typedef std::vector<uint8_t> bytes_t;

// The unsigned byte sum of a block with its checksum field counted as eight
// spaces: the value a correct checksum field holds.
inline uint32_t tar_checksum_of(const uint8_t* block)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < TAR_BLOCK_SIZE; i++) {
        const bool in_field = i >= TAR_CHECKSUM_OFFSET && i < TAR_CHECKSUM_OFFSET + TAR_CHECKSUM_SIZE;
        sum += in_field ? static_cast<uint32_t>(' ') : block[i];
    }
    return sum;
}

// The checksum as tar writes it: six octal digits, a zero byte, a space.
inline void tar_write_checksum(uint8_t* block, uint32_t value)
{
    char field[TAR_CHECKSUM_SIZE + 1];
    snprintf(field, sizeof field, "%06o", static_cast<unsigned>(value & 0777777u));
    memcpy(block + TAR_CHECKSUM_OFFSET, field, 6);
    block[TAR_CHECKSUM_OFFSET + 6] = 0;
    block[TAR_CHECKSUM_OFFSET + 7] = ' ';
}

inline void tar_fix_checksum(uint8_t* block) { tar_write_checksum(block, tar_checksum_of(block)); }

// A header block for `name` (at most 100 bytes; exactly 100 leaves no zero
// byte in the field) with `size` bytes of data and the given typeflag.
inline bytes_t tar_header(const std::string& name, uint32_t size, char typeflag = '0')
{
    bytes_t block(TAR_BLOCK_SIZE, 0);
    memcpy(block.data() + TAR_NAME_OFFSET, name.data(), name.size() < TAR_NAME_SIZE ? name.size() : TAR_NAME_SIZE);
    memcpy(block.data() + 100, "0000644", 8);   // mode
    char size_field[13];
    snprintf(size_field, sizeof size_field, "%011o", static_cast<unsigned>(size));
    memcpy(block.data() + TAR_SIZE_OFFSET, size_field, 12);
    block[TAR_TYPEFLAG_OFFSET] = static_cast<uint8_t>(typeflag);
    tar_fix_checksum(block.data());
    return block;
}

// Overwrites bytes of a header at `offset` and fixes its checksum.
inline void tar_set(bytes_t& block, uint32_t offset, const std::string& bytes)
{
    memcpy(block.data() + offset, bytes.data(), bytes.size());
    tar_fix_checksum(block.data());
}

// Marks a header as POSIX ustar, whose prefix field holds a name prefix.
inline void tar_set_ustar(bytes_t& block) { tar_set(block, TAR_MAGIC_OFFSET, std::string("ustar\0" "00", 8)); }

// A size of 64 bits in GNU's base-256 form: 0x80, then big-endian bytes.
inline std::string tar_base256(uint64_t value)
{
    std::string field(12, '\0');
    field[0] = static_cast<char>(0x80);
    for (int i = 11; i >= 4; i--) {
        field[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return field;
}

// One pax record: "LEN key=value\n", LEN counting the whole record.
inline std::string tar_pax_record(const std::string& key, const std::string& value)
{
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) {
        length++;
    }
    return std::to_string(length) + body;
}

inline void tar_append(bytes_t& archive, const bytes_t& bytes)
{
    archive.insert(archive.end(), bytes.begin(), bytes.end());
}

// Pads the archive to the next block boundary with `fill`; a fill other
// than zero shows a reader that looks for a header inside the padding.
inline void tar_pad(bytes_t& archive, uint8_t fill = 0)
{
    while (archive.size() % TAR_BLOCK_SIZE != 0) {
        archive.push_back(fill);
    }
}

// One entry: header, data, padding.
inline void tar_add(bytes_t& archive, const std::string& name, const std::string& data, char typeflag = '0',
                    uint8_t pad_fill = 0)
{
    tar_append(archive, tar_header(name, static_cast<uint32_t>(data.size()), typeflag));
    archive.insert(archive.end(), data.begin(), data.end());
    tar_pad(archive, pad_fill);
}

// An entry with its own header, then data and padding.
inline void tar_add_with_header(bytes_t& archive, const bytes_t& header, const std::string& data)
{
    tar_append(archive, header);
    archive.insert(archive.end(), data.begin(), data.end());
    tar_pad(archive);
}

// A hard link entry: `name` is to be `target`'s copy.
inline bytes_t tar_link_header(const std::string& name, const std::string& target)
{
    bytes_t header = tar_header(name, 0, '1');
    tar_set(header, TAR_LINKNAME_OFFSET, target.substr(0, TAR_LINKNAME_SIZE));
    return header;
}

// The end of an archive: two zero blocks.
inline void tar_end(bytes_t& archive) { archive.insert(archive.end(), 2 * TAR_BLOCK_SIZE, 0); }

// Data whose every byte depends on its position, so that a piece written
// twice, skipped or out of order changes the file.
inline std::string tar_pattern(size_t length, uint32_t seed = 1)
{
    std::string text(length, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < length; i++) {
        x = x * 1103515245u + 12345u;
        text[i] = static_cast<char>(x >> 24);
    }
    return text;
}

typedef std::vector<bytes_t> chunks_t;

// Cuts the archive into chunks of the given sizes, in order; whatever is
// left becomes one last chunk (possibly empty when `last_may_be_empty`).
inline chunks_t tar_cut(const bytes_t& archive, const std::vector<size_t>& sizes, bool last_may_be_empty = false)
{
    chunks_t chunks;
    size_t pos = 0;
    for (size_t size : sizes) {
        chunks.emplace_back(archive.begin() + static_cast<long>(pos), archive.begin() + static_cast<long>(pos + size));
        pos += size;
    }
    if (pos < archive.size() || last_may_be_empty) {
        chunks.emplace_back(archive.begin() + static_cast<long>(pos), archive.end());
    }
    return chunks;
}

// Cuts the archive into chunks of `size` bytes, the last one shorter.
inline chunks_t tar_cut_every(const bytes_t& archive, size_t size)
{
    std::vector<size_t> sizes(archive.size() / size, size);
    return tar_cut(archive, sizes);
}

#endif
