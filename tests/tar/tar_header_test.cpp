// The tar header block: number fields (octal and GNU base-256), the
// checksum rule, the ustar magic, recognising a plain tar archive by its
// first block.
#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/archive_feed.h"
#include "common/archive_input.h"
#include "tar/guarded_bytes.h"
#include "tar/tar_builder.h"
#include "tar/tar_header.h"

namespace {

// --- parse_octal -----------------------------------------------------------

struct octal_case {
    const char* title;
    std::string field;   // exactly the field's bytes
    uint64_t expected;
};

const octal_case OCTAL_CASES[] = {
    {"eleven digits and a zero byte", std::string("00000001750\0", 12), 1000},
    {"digits ended by a letter", "0000000017a", 15},
    {"six digits, zero byte, space", std::string("001750\0 ", 8), 1000},
    // Old tars pad with spaces in front, as a printf of "%6o" does.
    {"size padded with spaces", "      6166 ", 06166},
    {"checksum padded with a space", std::string(" 13672\0 ", 8), 013672},
    {"mode padded with spaces, ended by a space and a zero byte", std::string("  644 \0", 8), 0644},
    {"one leading zero byte, then digits", std::string("\0" "0000001750\0", 12), 1000},
    {"one leading zero byte, then spaces and digits", std::string("\0   1750\0", 10), 01750},
    {"two leading zero bytes end the number", std::string("\0\0" "1750", 6), 0},
    {"only spaces", "            ", 0},
    {"only zero bytes", std::string(12, '\0'), 0},
    {"a space inside the digits ends them", "17 50", 017},
    {"digit 8 stops the scan", "178", 15},
    {"digit 9 stops the scan", "19", 1},
    {"a lone 8 is zero", "8", 0},
    {"a byte of 0x80 or more stops the scan", "7\x80" "7", 7},
    // Sizes of 4 GiB and more keep every bit.
    {"largest 32-bit value", "37777777777", 0xFFFFFFFFu},
    {"2^32", "40000000000", 0x100000000ull},
    {"2^32 + 1", "40000000001", 0x100000001ull},
    {"largest eleven digits: 8 GiB - 1", "77777777777", 0x1FFFFFFFFull},
    // Digits to the field's last byte, without a terminator, as some
    // writers store large values: the next field's bytes are not read.
    {"twelve digits fill the field", "100000000010", 0x200000008ull},
    {"spaces, then digits to the end", "    00000017", 15},
};

TEST(ParseOctal, ReadsPaddedDigitsWithinTheField)
{
    for (const octal_case& c : OCTAL_CASES) {
        SCOPED_TRACE(c.title);
        // Digits follow the field, as the next field's would: a scan that
        // left the field would take them.
        const std::string block = c.field + "777";
        const uint8_t* text = reinterpret_cast<const uint8_t*>(block.data());
        EXPECT_EQ(parse_octal(text, static_cast<uint32_t>(c.field.size())), c.expected);
    }
}

// A field that ends the block, digits to its last byte: the block ends
// right before an inaccessible page, so a read one byte past the field
// crashes the test.
TEST(ParseOctal, NeverReadsPastTheField)
{
    const bytes_t sevens(TAR_BLOCK_SIZE, '7');
    guarded_bytes copy = guard_bytes(sevens.data(), sevens.size());
    ASSERT_NE(copy.data, nullptr);
    const uint8_t* end = copy.data + TAR_BLOCK_SIZE;
    EXPECT_EQ(parse_octal(end - 12, 12), 0777777777777u);
    EXPECT_EQ(parse_octal(end - 1, 1), 7u);
    EXPECT_EQ(parse_octal(end, 0), 0u);
    release_bytes(copy);
}

// --- parse_number_field: octal or GNU base-256 --------------------------------

struct number_case {
    const char* title;
    std::string field;   // 12 bytes
    int result;
    uint64_t expected;
};

const number_case NUMBER_CASES[] = {
    {"octal as before", std::string("00000001750\0", 12), 0, 1000},
    {"octal padded with spaces", "        1750", 0, 1000},
    {"base-256 of 8 GiB + 5", std::string("\x80\0\0\0\0\0\0\x02\0\0\0\x05", 12), 0, 0x200000005ull},
    {"base-256 of 0", std::string("\x80\0\0\0\0\0\0\0\0\0\0\0", 12), 0, 0},
    {"base-256 of 2^63 - 1", std::string("\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", 12), 0, INT64_MAX},
    {"base-256 of 2^63: too large", std::string("\x80\0\0\0\x80\0\0\0\0\0\0\0", 12), 1, 0},
    {"base-256 with bits in the first byte: too large", std::string("\x81\0\0\0\0\0\0\0\0\0\0\0", 12), 1, 0},
    {"base-256 negative", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), 1, 0},
};

// Times: base-256 may also be negative, as GNU tar writes a time before
// 1970; one past 64 bits is refused.
const number_case TIME_CASES[] = {
    {"octal", std::string("00000001750\0", 12), 0, 1000},
    {"positive base-256", std::string("\x80\0\0\0\0\0\0\x02\0\0\0\x05", 12), 0, 0x200000005ull},
    {"one second before 1970", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), 0,
     static_cast<uint64_t>(INT64_C(-1))},
    {"1965", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xf6\x98\xad\x00", 12), 0,
     static_cast<uint64_t>(INT64_C(-157766400))},
    {"-2^63", std::string("\xff\xff\xff\xff\x80\0\0\0\0\0\0\0", 12), 0, static_cast<uint64_t>(INT64_MIN)},
    {"past -2^63", std::string("\xff\xff\xff\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 12), 1, 0},
    {"the sign alone in the first byte", std::string("\xc0\0\0\0\0\0\0\0\0\0\0\0", 12), 1, 0},
};

TEST(ParseTimeField, NegativeBase256)
{
    for (const number_case& c : TIME_CASES) {
        SCOPED_TRACE(c.title);
        const uint8_t* field = reinterpret_cast<const uint8_t*>(c.field.data());
        int64_t value = 0;
        EXPECT_EQ(parse_time_field(field, 12, &value), c.result);
        if (c.result == 0) {
            EXPECT_EQ(static_cast<uint64_t>(value), c.expected);
        }
    }
}

TEST(ParseNumberField, OctalOrBase256)
{
    for (const number_case& c : NUMBER_CASES) {
        SCOPED_TRACE(c.title);
        const uint8_t* field = reinterpret_cast<const uint8_t*>(c.field.data());
        uint64_t value = 0;
        EXPECT_EQ(parse_number_field(field, 12, &value), c.result);
        if (c.result == 0) {
            EXPECT_EQ(value, c.expected);
        }
    }
}

// Only POSIX ustar's magic makes the prefix field a prefix: GNU's
// "ustar  \0" puts other fields there.
TEST(UstarMagic, PosixOnly)
{
    bytes_t block = tar_header("x", 0);
    memcpy(block.data() + TAR_MAGIC_OFFSET, "ustar\0" "00", 8);
    EXPECT_EQ(has_ustar_prefix(block.data()), 1);
    memcpy(block.data() + TAR_MAGIC_OFFSET, "ustar  \0", 8);
    EXPECT_EQ(has_ustar_prefix(block.data()), 0);
    memset(block.data() + TAR_MAGIC_OFFSET, 0, 8);
    EXPECT_EQ(has_ustar_prefix(block.data()), 0);
}

// --- header_checksum_matches ------------------------------------------------

uint32_t signed_sum(const uint8_t* block)
{
    int32_t sum = 0;
    for (uint32_t i = 0; i < TAR_BLOCK_SIZE; i++) {
        const bool in_field = i >= TAR_CHECKSUM_OFFSET && i < TAR_CHECKSUM_OFFSET + TAR_CHECKSUM_SIZE;
        sum += in_field ? ' ' : static_cast<int8_t>(block[i]);
    }
    return static_cast<uint32_t>(sum);
}

TEST(HeaderChecksum, UnsignedOrSignedSumWithTheFieldAsSpaces)
{
    // Bytes of 0x80 and more in the name, where signed and unsigned sums
    // differ, and in the bytes after the typeflag, which count too.
    bytes_t block = tar_header("caf\xc3\xa9-\xff", 3);
    block[300] = 0x90;
    block[511] = 0xFE;
    tar_fix_checksum(block.data());
    const uint32_t unsigned_sum = tar_checksum_of(block.data());
    const uint32_t signed_sum_of_block = signed_sum(block.data());
    ASSERT_NE(signed_sum_of_block, unsigned_sum);

    // Old tars summed the bytes as signed values: both sums are accepted,
    // nothing near either.
    for (uint32_t sum : {unsigned_sum, signed_sum_of_block}) {
        SCOPED_TRACE(sum);
        EXPECT_EQ(header_checksum_matches(block.data(), sum), 1);
        EXPECT_EQ(header_checksum_matches(block.data(), sum + 1), 0);
        EXPECT_EQ(header_checksum_matches(block.data(), sum - 1), 0);
    }

    // Whatever the checksum field holds, it counts as eight spaces.
    for (uint8_t fill : {0x00, 0x20, 0x37, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        memset(block.data() + TAR_CHECKSUM_OFFSET, fill, TAR_CHECKSUM_SIZE);
        EXPECT_EQ(header_checksum_matches(block.data(), unsigned_sum), 1);
        EXPECT_EQ(header_checksum_matches(block.data(), signed_sum_of_block), 1);
    }
}

// A block of high bytes has a negative signed sum, which no stored
// checksum can equal; its unsigned sum still counts.
TEST(HeaderChecksum, NegativeSignedSumMatchesNothing)
{
    bytes_t block(TAR_BLOCK_SIZE, 0x80);
    const uint32_t unsigned_sum = tar_checksum_of(block.data());
    const int32_t negative = static_cast<int32_t>(signed_sum(block.data()));
    ASSERT_LT(negative, 0);
    EXPECT_EQ(header_checksum_matches(block.data(), unsigned_sum), 1);
    EXPECT_EQ(header_checksum_matches(block.data(), static_cast<uint32_t>(negative)), 0);
    EXPECT_EQ(header_checksum_matches(block.data(), static_cast<uint64_t>(static_cast<int64_t>(negative))), 0);
}

// Every byte outside the checksum field counts, and none inside it.
TEST(HeaderChecksum, EveryByteButTheFieldCounts)
{
    const bytes_t header = tar_header("counted", 1);
    const uint32_t stored = tar_checksum_of(header.data());
    for (uint32_t offset = 0; offset < TAR_BLOCK_SIZE; offset++) {
        SCOPED_TRACE(offset);
        bytes_t block = header;
        block[offset] = static_cast<uint8_t>(block[offset] + 1);
        const bool in_field = offset >= TAR_CHECKSUM_OFFSET && offset < TAR_CHECKSUM_OFFSET + TAR_CHECKSUM_SIZE;
        EXPECT_EQ(header_checksum_matches(block.data(), stored), in_field ? 1 : 0);
    }
}

TEST(HeaderChecksum, SignedSumAgreesWhenNoByteIsHigh)
{
    const bytes_t block = tar_header("plain-ascii.txt", 100);
    EXPECT_EQ(signed_sum(block.data()), tar_checksum_of(block.data()));
    EXPECT_EQ(header_checksum_matches(block.data(), signed_sum(block.data())), 1);
}

TEST(HeaderChecksum, ZeroBlockFails)
{
    const bytes_t block(TAR_BLOCK_SIZE, 0);
    const uint64_t stored = stored_checksum(block.data());
    EXPECT_EQ(stored, 0u);
    EXPECT_EQ(header_checksum_matches(block.data(), stored), 0);
    // Its sum is the eight spaces alone.
    EXPECT_EQ(header_checksum_matches(block.data(), 256), 1);
}

// --- is_tar_archive ----------------------------------------------------------

struct archive_case {
    const char* title;
    bytes_t contents;
    int expected;
};

bytes_t valid_archive()
{
    bytes_t archive;
    tar_add(archive, "hello.txt", "hello\n");
    tar_end(archive);
    return archive;
}

bytes_t with_byte(bytes_t archive, size_t offset, uint8_t value)
{
    archive[offset] = value;
    return archive;
}

bytes_t leading_space_checksum()
{
    bytes_t archive = valid_archive();
    // "  " then the digits: the same number written with spaces in front.
    char field[9];
    snprintf(field, sizeof field, "  %04o", static_cast<unsigned>(tar_checksum_of(archive.data())));
    memcpy(archive.data() + TAR_CHECKSUM_OFFSET, field, TAR_CHECKSUM_SIZE);
    return archive;
}

bytes_t signed_checksum_archive()
{
    bytes_t archive;
    tar_add(archive, "na\xefve-\xe9t\xe9.txt", "Latin-1\n");
    tar_end(archive);
    char field[8];
    snprintf(field, sizeof field, "%06o", static_cast<unsigned>(signed_sum(archive.data())));
    memcpy(archive.data() + TAR_CHECKSUM_OFFSET, field, 7);
    return archive;
}

std::vector<archive_case> archive_cases()
{
    const bytes_t valid = valid_archive();
    return {
        {"valid archive", valid, 0},
        {"one header block and nothing else", bytes_t(valid.begin(), valid.begin() + TAR_BLOCK_SIZE), 0},
        {"empty file", {}, 1},
        {"511 bytes of a valid header", bytes_t(valid.begin(), valid.begin() + TAR_BLOCK_SIZE - 1), 1},
        {"wrong checksum", with_byte(valid, 50, 'x'), 1},
        {"checksum written with leading spaces", leading_space_checksum(), 0},
        {"checksum summed over signed bytes", signed_checksum_archive(), 0},
        // An empty archive: its end blocks and nothing else.
        {"begins with its end-of-archive blocks", bytes_t(2 * TAR_BLOCK_SIZE, 0), 0},
        {"one zero block", bytes_t(TAR_BLOCK_SIZE, 0), 0},
        {"511 zero bytes", bytes_t(TAR_BLOCK_SIZE - 1, 0), 1},
        {"a zero block with one byte set", with_byte(bytes_t(TAR_BLOCK_SIZE, 0), 300, 1), 1},
        // Nothing but the checksum is tested: no name, no magic.
        {"header with an empty name", [] { bytes_t b = tar_header("", 0); b.resize(1024, 0); return b; }(), 0},
    };
}

TEST(IsTarArchive, AcceptsOnlyAFullFirstBlockWithTheRightChecksumOrZeros)
{
    for (const archive_case& c : archive_cases()) {
        SCOPED_TRACE(c.title);
        feed_archive(c.contents);
        EXPECT_EQ(is_tar_archive(), c.expected);
        // Nothing is used, so extraction begins with the first header.
        EXPECT_EQ(archive_offset(), 0u);
        close_archive();
    }
}

}  // namespace
