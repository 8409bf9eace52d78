// The gzip member header and trailer, read through the archive reader.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/archive_feed.h"
#include "common/archive_input.h"
#include "gzip/crc32.h"
#include "gzip/gzip_header.h"

namespace {

// These texts are compared whole with the captured output, newline included, so an extra message
// or a changed word fails a case.
const std::string BAD_TYPE = "derave: error - can't handle this type of .gz file\n";
const std::string UNEXPECTED_EOF = "derave: error - unexpected end of file\n";
const std::string CANT_READ_CRC = "derave: error - can't read stored crc\n";
const std::string CRC_MISMATCH = "derave: error - broken file(s), crc32 error!\n";

// Both kinds of input, file and pipe, go through this fixture. The tests feed a new archive per
// case without closing it themselves, and the one left open at the end is closed in TearDown,
// which runs even when a check has failed.
class GzipStream : public testing::Test {
protected:
    void TearDown() override { close_archive(); }
    // Runs `call` with standard output captured; returns what was printed.
    template <typename Call>
    std::string printed(int& result, Call call)
    {
        // One call yields both things a case checks: the return value through `result` and the
        // text as the function's own result. Capture must begin before the call.
        testing::internal::CaptureStdout();
        result = call();
        // Text still in the stdio buffer has to reach the redirected descriptor before the capture
        // is collected.
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// The fixed 10 bytes with the given method and flags.
std::string header(uint8_t flags, uint8_t method = 8)
{
    // The explicit lengths matter for the tail: built from a plain pointer, a string that starts
    // with a zero byte would be empty. The sum is 2 magic bytes, method, flags and 6 more, hence
    // 10.
    return std::string("\x1f\x8b", 2) + static_cast<char>(method) + static_cast<char>(flags) +
           std::string("\x00\x00\x00\x00\x00\x03", 6);
}

// Stands in for the deflate data, so that an accepted header is not at the
// end of the file.
const std::string DEFLATE = std::string("\x03\x00", 2);

// A zero byte as a string of its own, because a zero inside a literal would end it when appended.
// Z and DEFLATE must stay above the case tables, which use them while being initialized in order
// of definition.
const std::string Z(1, '\0');

// `expected` is 0 for an accepted header, 1 for input that is not gzip (silent, nothing used) and
// -1 for an error, which comes with a message.
struct header_case {
    const char* title;
    std::string contents;
    int expected;
    std::string output;
    // Counts real bytes only, so a read past the end adds nothing: the 3-byte file ends at 3. With
    // every optional field it is 10 fixed + 2 length + 2 extra + 2 name + 2 comment + 2 header CRC
    // = 20.
    long position;   // how many bytes are used afterwards
};

// The refused methods and flag 0x20 stop at 10, before any optional field is read, while a field
// cut short uses up the file. The extra length bytes 05 04 mean 0x0405 = 1029, so that case ends
// at 10 + 2 + 1029 = 1041.
const header_case HEADER_CASES[] = {
    {"empty file", "", 1, "", 0},
    {"one byte", "\x1f", 1, "", 0},
    {"only the magic: method reads as 0", "\x1f\x8b", -1, BAD_TYPE, 2},
    {"magic and method: flags read as 0", "\x1f\x8b\x08", 0, "", 3},
    // Not gzip: nothing is used, so the tar test sees the file whole.
    {"magic bytes swapped", "\x8b\x1f\x08" + std::string(7, '\0') + DEFLATE, 1, "", 0},
    {"plain text", "hello, world\n", 1, "", 0},
    {"method 7", header(0, 7) + DEFLATE, -1, BAD_TYPE, 10},
    {"method 0", header(0, 0) + DEFLATE, -1, BAD_TYPE, 10},
    {"reserved 0x20", header(0x20) + DEFLATE, -1, BAD_TYPE, 10},
    {"reserved 0x20 with FCOMMENT and 0x80", header(0xB0) + "c" + Z + DEFLATE, -1, BAD_TYPE, 10},
    {"reserved 0x20 with FHCRC and FEXTRA", header(0x26) + DEFLATE, -1, BAD_TYPE, 10},
    {"every bit", header(0xFF) + "n" + Z + "c" + Z + DEFLATE, -1, BAD_TYPE, 10},
    // The header CRC is read past, unchecked; the extra field's length comes
    // first, little-endian, then that many bytes of whatever subfields.
    {"FHCRC", header(0x02) + "\x12\x34" + DEFLATE, 0, "", 12},
    {"FEXTRA of 0 bytes", header(0x04) + Z + Z + DEFLATE, 0, "", 12},
    {"FEXTRA of 6 bytes: a BGZF block size", header(0x04) + "\x06" + Z + "BC\x02" + Z + "\x1b\x00" + DEFLATE, 0,
     "", 18},
    {"FEXTRA of 1029 bytes, zero bytes in it", header(0x04) + "\x05\x04" + std::string(1029, '\0') + DEFLATE, 0,
     "", 1041},
    {"FEXTRA with FTEXT", header(0x05) + "\x01" + Z + "x" + DEFLATE, 0, "", 13},
    {"every field in order: extra, name, comment, header CRC",
     header(0x1E) + "\x02" + Z + "ex" + "n" + Z + "c" + Z + "\xab\xcd" + DEFLATE, 0, "", 20},
    {"FEXTRA cut in its length", header(0x04) + "\x05", -1, UNEXPECTED_EOF, 11},
    {"FEXTRA cut in its bytes", header(0x04) + "\x05" + Z + "abc", -1, UNEXPECTED_EOF, 15},
    {"FHCRC cut", header(0x02) + "\x12", -1, UNEXPECTED_EOF, 11},
    {"FHCRC missing after a name", header(0x0A) + "n" + Z, -1, UNEXPECTED_EOF, 12},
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
        feed_archive(c.contents);
        // Leaves the CRC register dirty, so that the zero expected further down can only come from
        // a reset during the header read.
        crc32_update(reinterpret_cast<const uint8_t*>("stale"), 5);

        // No case expects 99.
        int result = 99;
        EXPECT_EQ(printed(result, read_gzip_header), c.output);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(archive_offset(), static_cast<uint64_t>(c.position));
        // The fetch needs a non-null pointer with length 0; a null one would itself reset the
        // register and hide a missing reset. Refused headers make no promise about the CRC.
        if (c.expected == 0) {
            // An accepted header resets the CRC for the data that follows.
            EXPECT_EQ(crc32_update(reinterpret_cast<const uint8_t*>(""), 0), 0u);
        }
    }
}

struct field_case {
    std::string contents;
    int expected;
    // The terminator counts as used: "abc", a zero byte and "rest" give 4, and an empty field
    // gives 1.
    long position;
};

// Running out of input is reported by the result 1 alone, with nothing printed.
TEST_F(GzipStream, SkipZeroTerminatedField)
{
    // The 0xFF case makes sure that such a byte is taken as data and not mistaken for the end of
    // the file.
    const field_case cases[] = {
        {"abc" + Z + "rest", 0, 4},
        {Z, 0, 1},
        {"\xff" + Z, 0, 2},
        {"", 1, 0},
        {"abc", 1, 3},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.contents);
        feed_archive(c.contents);
        int result = 99;
        EXPECT_EQ(printed(result, skip_zero_terminated_field), "");
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(archive_offset(), static_cast<uint64_t>(c.position));
    }
}

// The computed CRC in these cases is that of "123456789", 0xCBF43926.
const std::string CRC = "\x26\x39\xf4\xcb";
// The length 9 of "123456789", low byte first. The size 4 is given because the literal holds zero
// bytes.
const std::string ISIZE = std::string("\x09\x00\x00\x00", 4);

struct trailer_case {
    const char* title;
    std::string contents;
    long position;   // how many bytes the decoder used before the trailer
    // False sends the contents through a pipe, where the reader cannot find the trailer by
    // seeking.
    bool seekable;
    int expected;
    std::string output;
};

// The trailer is read from exactly where the decoder stopped, whatever
// follows it.
const trailer_case TRAILER_CASES[] = {
    {"trailer at the read position", CRC + ISIZE, 0, true, 0, ""},
    {"wrong ISIZE is not looked at", CRC + "\xff\xff\xff\x7f", 0, true, 0, ""},
    {"another member after the trailer", CRC + ISIZE + "\x1f\x8b\x08" + std::string(20, '\0'), 0, true, 0, ""},
    {"zero bytes after the trailer", CRC + ISIZE + std::string(8, '\0'), 0, true, 0, ""},
    {"deflate data before it", "DD" + CRC + ISIZE + "junk", 2, true, 0, ""},
    {"top byte differs", "\x26\x39\xf4\x4b" + ISIZE, 0, true, -1, CRC_MISMATCH},
    {"low byte differs", "\x27\x39\xf4\xcb" + ISIZE, 0, true, -1, CRC_MISMATCH},
    {"stored in big-endian order", "\xcb\xf4\x39\x26" + ISIZE, 0, true, -1, CRC_MISMATCH},
    {"one byte of the trailer missing", "D" + CRC + ISIZE.substr(0, 3), 1, true, -1, CANT_READ_CRC},
    {"file shorter than a trailer", "\x26\x39\xf4\xcb\x09", 0, true, -1, CANT_READ_CRC},
    {"empty file", "", 0, true, -1, CANT_READ_CRC},
    {"stream that cannot seek, whole trailer", CRC + ISIZE, 0, false, 0, ""},
    {"stream that cannot seek, short trailer", "\x39\xf4\xcb" + ISIZE, 0, false, -1, CANT_READ_CRC},
};

// A short trailer and a wrong CRC must give different messages. In "one byte of the trailer
// missing" the file has 8 bytes but only 7 follow the read position, so taking the file's last 8
// bytes would wrongly report a mismatch.
TEST_F(GzipStream, CheckGzipTrailer)
{
    for (const trailer_case& c : TRAILER_CASES) {
        SCOPED_TRACE(c.title);
        if (c.seekable) {
            feed_archive(c.contents);
        } else {
            feed_archive_through_pipe(c.contents);
        }
        // Uses up the bytes before the trailer through the reader itself, leaving it where a
        // decoder would have stopped: after "DD", the trailer starts at offset 2.
        for (long i = 0; i < c.position; i++) {
            archive_byte();
        }
        // The register keeps its value from the previous case, so it must be reset before the nine
        // bytes go in.
        crc32_update(nullptr, 0);
        crc32_update(reinterpret_cast<const uint8_t*>("123456789"), 9);

        int result = 99;
        // The text is checked for successes too, where it must be empty.
        EXPECT_EQ(printed(result, check_gzip_trailer), c.output);
        EXPECT_EQ(result, c.expected);
        // The check fetches the CRC without changing it.
        EXPECT_EQ(crc32_update(reinterpret_cast<const uint8_t*>(""), 0), 0xCBF43926u);
    }
}

}  // namespace
