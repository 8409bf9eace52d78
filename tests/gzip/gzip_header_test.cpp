// The gzip member header and trailer, read from `input_file`.
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "gzip/crc32.h"
#include "gzip/gzip_header.h"

namespace {

const std::string BAD_TYPE = "derave: error - can't handle this type of .gz file\n";
const std::string UNEXPECTED_EOF = "derave: error - unexpected end of file\n";
const std::string CANT_READ_CRC = "derave: error - can't read stored crc\n";
const std::string CRC_MISMATCH = "derave: error - broken file(s), crc32 error!\n";

// A seekable stream holding `contents`, positioned at `position`.
FILE* file_stream(const std::string& contents, long position = 0)
{
    FILE* stream = tmpfile();
    if (stream != nullptr) {
        fwrite(contents.data(), 1, contents.size(), stream);
        fseek(stream, position, SEEK_SET);
    }
    return stream;
}

// A stream that cannot seek, holding `contents` and then its end.
FILE* pipe_stream(const std::string& contents)
{
    int ends[2];
    if (pipe(ends) != 0) {
        return nullptr;
    }
    const bool written = write(ends[1], contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    close(ends[1]);
    if (!written) {
        close(ends[0]);
        return nullptr;
    }
    return fdopen(ends[0], "rb");
}

class GzipStream : public testing::Test {
protected:
    void TearDown() override
    {
        if (input_file != nullptr) {
            fclose(input_file);
            input_file = nullptr;
        }
    }
    // Runs `call` with standard output captured; returns what was printed.
    template <typename Call>
    std::string printed(int& result, Call call)
    {
        testing::internal::CaptureStdout();
        result = call();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// The fixed 10 bytes with the given method and flags.
std::string header(uint8_t flags, uint8_t method = 8)
{
    return std::string("\x1f\x8b", 2) + static_cast<char>(method) + static_cast<char>(flags) +
           std::string("\x00\x00\x00\x00\x00\x03", 6);
}

// Stands in for the deflate data, so that an accepted header is not at the
// end of the file.
const std::string DEFLATE = std::string("\x03\x00", 2);

const std::string Z(1, '\0');

struct header_case {
    const char* title;
    std::string contents;
    int expected;
    std::string output;
    long position;   // where the stream stands afterwards
};

const header_case HEADER_CASES[] = {
    {"empty file", "", 1, "", 0},
    {"one byte", "\x1f", 1, "", 1},
    {"only the magic: method reads as 0", "\x1f\x8b", -1, BAD_TYPE, 2},
    {"magic and method: flags read as 0", "\x1f\x8b\x08", 0, "", 3},
    {"magic bytes swapped", "\x8b\x1f\x08" + std::string(7, '\0') + DEFLATE, 1, "", 10},
    {"plain text", "hello, world\n", 1, "", 10},
    {"method 7", header(0, 7) + DEFLATE, -1, BAD_TYPE, 10},
    {"method 0", header(0, 0) + DEFLATE, -1, BAD_TYPE, 10},
    {"FHCRC", header(0x02) + DEFLATE, -1, BAD_TYPE, 10},
    {"FEXTRA", header(0x04) + DEFLATE, -1, BAD_TYPE, 10},
    {"reserved 0x20", header(0x20) + DEFLATE, -1, BAD_TYPE, 10},
    {"FHCRC with FNAME", header(0x0A) + "n" + Z + DEFLATE, -1, BAD_TYPE, 10},
    {"FEXTRA with FTEXT", header(0x05) + DEFLATE, -1, BAD_TYPE, 10},
    {"reserved 0x20 with FCOMMENT and 0x80", header(0xB0) + "c" + Z + DEFLATE, -1, BAD_TYPE, 10},
    {"all rejected bits", header(0x26) + DEFLATE, -1, BAD_TYPE, 10},
    {"every bit", header(0xFF) + "n" + Z + "c" + Z + DEFLATE, -1, BAD_TYPE, 10},
    {"FTEXT is not examined", header(0x01) + DEFLATE, 0, "", 10},
    {"reserved 0x40 is not examined", header(0x40) + DEFLATE, 0, "", 10},
    {"reserved 0x80 is not examined", header(0x80) + DEFLATE, 0, "", 10},
    {"0x01, 0x40 and 0x80 together", header(0xC1) + DEFLATE, 0, "", 10},
    {"FNAME", header(0x08) + "archive.tar" + Z + DEFLATE, 0, "", 22},
    {"FNAME with 0x40", header(0x48) + "x" + Z + DEFLATE, 0, "", 12},
    {"empty name", header(0x08) + Z + DEFLATE, 0, "", 11},
    {"name with bytes 0xFF", header(0x08) + "\xff\xff" + Z + DEFLATE, 0, "", 13},
    {"FCOMMENT", header(0x10) + "hi there" + Z + DEFLATE, 0, "", 19},
    {"FNAME then FCOMMENT", header(0x18) + "n" + Z + "c1" + Z + DEFLATE, 0, "", 15},
    {"name not terminated", header(0x08) + "abc", -1, UNEXPECTED_EOF, 13},
    {"name missing", header(0x08), -1, UNEXPECTED_EOF, 10},
    {"comment not terminated", header(0x10) + "abc", -1, UNEXPECTED_EOF, 13},
    {"name and an unterminated comment", header(0x18) + "n" + Z + "c", -1, UNEXPECTED_EOF, 13},
    {"name running into the comment", header(0x18) + "n" + Z, -1, UNEXPECTED_EOF, 12},
};

TEST_F(GzipStream, ReadGzipHeader)
{
    for (const header_case& c : HEADER_CASES) {
        SCOPED_TRACE(c.title);
        input_file = file_stream(c.contents);
        ASSERT_NE(input_file, nullptr);
        crc32_update(reinterpret_cast<const uint8_t*>("stale"), 5);

        int result = 99;
        EXPECT_EQ(printed(result, read_gzip_header), c.output);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(ftell(input_file), c.position);
        if (c.expected == 0) {
            // An accepted header resets the CRC for the data that follows.
            EXPECT_EQ(crc32_update(reinterpret_cast<const uint8_t*>(""), 0), 0u);
        }
        fclose(input_file);
        input_file = nullptr;
    }
}

struct field_case {
    std::string contents;
    int expected;
    long position;
};

TEST_F(GzipStream, SkipZeroTerminatedField)
{
    const field_case cases[] = {
        {"abc" + Z + "rest", 0, 4},
        {Z, 0, 1},
        {"\xff" + Z, 0, 2},
        {"", 1, 0},
        {"abc", 1, 3},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.contents);
        input_file = file_stream(c.contents);
        ASSERT_NE(input_file, nullptr);
        int result = 99;
        EXPECT_EQ(printed(result, skip_zero_terminated_field), "");
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(ftell(input_file), c.position);
        fclose(input_file);
        input_file = nullptr;
    }
}

// The computed CRC in these cases is that of "123456789", 0xCBF43926.
const std::string CRC = "\x26\x39\xf4\xcb";
const std::string ISIZE = std::string("\x09\x00\x00\x00", 4);

struct trailer_case {
    const char* title;
    std::string contents;
    long position;   // where the decoder left the stream
    bool seekable;
    int expected;
    std::string output;
};

const trailer_case TRAILER_CASES[] = {
    {"trailer at the read position", CRC + ISIZE, 0, true, 0, ""},
    {"wrong ISIZE is not looked at", CRC + "\xff\xff\xff\x7f", 0, true, 0, ""},
    {"data after the trailer is ignored", CRC + ISIZE + "\x1f\x8b\x08" + std::string(20, '\0'), 0, true, 0, ""},
    // The decoder took the trailer's first byte: the short read is
    // followed by a re-read of the file's last 8 bytes.
    {"one trailer byte taken, file ends with the trailer", "D" + CRC + ISIZE, 2, true, 0, ""},
    {"whole trailer taken, re-read finds it", "D" + CRC + ISIZE, 9, true, 0, ""},
    {"one trailer byte taken, zero bytes follow", CRC + ISIZE + std::string(8, '\0'), 1, true, -1, CRC_MISMATCH},
    {"top byte differs", "\x26\x39\xf4\x4b" + ISIZE, 0, true, -1, CRC_MISMATCH},
    {"low byte differs", "\x27\x39\xf4\xcb" + ISIZE, 0, true, -1, CRC_MISMATCH},
    {"stored in big-endian order", "\xcb\xf4\x39\x26" + ISIZE, 0, true, -1, CRC_MISMATCH},
    {"file shorter than a trailer", "\x26\x39\xf4\xcb\x09", 0, true, -1, CANT_READ_CRC},
    {"empty file", "", 0, true, -1, CANT_READ_CRC},
    {"stream that cannot seek, whole trailer", CRC + ISIZE, 0, false, 0, ""},
    {"stream that cannot seek, short trailer", "\x39\xf4\xcb" + ISIZE, 0, false, -1, CANT_READ_CRC},
};

TEST_F(GzipStream, CheckGzipTrailer)
{
    for (const trailer_case& c : TRAILER_CASES) {
        SCOPED_TRACE(c.title);
        input_file = c.seekable ? file_stream(c.contents, c.position) : pipe_stream(c.contents);
        ASSERT_NE(input_file, nullptr);
        crc32_update(nullptr, 0);
        crc32_update(reinterpret_cast<const uint8_t*>("123456789"), 9);

        int result = 99;
        EXPECT_EQ(printed(result, check_gzip_trailer), c.output);
        EXPECT_EQ(result, c.expected);
        // The check fetches the CRC without changing it.
        EXPECT_EQ(crc32_update(reinterpret_cast<const uint8_t*>(""), 0), 0xCBF43926u);
        fclose(input_file);
        input_file = nullptr;
    }
}

}  // namespace
