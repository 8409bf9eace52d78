// The archive reader: bytes in order through every kind of read, looking
// ahead without using, giving back across refills, and pipes.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/archive_feed.h"
#include "common/archive_input.h"

namespace {

std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        s[i] = static_cast<char>((i * 131u + (i >> 8)) & 0xFF);
    }
    return s;
}

class ArchiveInput : public testing::Test {
protected:
    void TearDown() override { close_archive(); }
};

// Byte reads, small and large block reads, looks ahead and give-backs in a
// fixed mix across several refills of the buffer: every byte comes out
// once and in order, and the offset counts exactly the bytes used.
TEST_F(ArchiveInput, MixedReadsKeepTheOrder)
{
    const std::string data = pattern(3 * ARCHIVE_BUFFER_SIZE + 777);
    feed_archive(data);
    std::string got;
    uint32_t step = 0;
    while (got.size() < data.size()) {
        EXPECT_EQ(archive_offset(), got.size());
        switch (step++ % 5) {
        case 0: {
            got.push_back(static_cast<char>(archive_byte()));
            break;
        }
        case 1: {
            std::vector<uint8_t> block(step * 97 % 5000 + 1);
            block.resize(archive_read(block.data(), static_cast<uint32_t>(block.size())));
            got.append(block.begin(), block.end());
            break;
        }
        case 2: {
            const uint8_t* bytes = nullptr;
            const uint32_t shown = archive_peek(&bytes, 512);
            ASSERT_GE(shown, std::min<size_t>(512, data.size() - got.size()));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), shown), data.substr(got.size(), shown));
            const uint32_t used = shown < 300 ? shown : 300;
            got.append(reinterpret_cast<const char*>(bytes), used);
            archive_consume(used);
            break;
        }
        case 3: {
            // Give back what was used last, across whatever refill came
            // between, and read it again.
            if (got.size() >= ARCHIVE_PUSHBACK) {
                archive_unread(ARCHIVE_PUSHBACK);
                got.resize(got.size() - ARCHIVE_PUSHBACK);
            }
            break;
        }
        default: {
            // Larger than the buffer: read past it, then give back.
            std::vector<uint8_t> block(ARCHIVE_BUFFER_SIZE + 100);
            block.resize(archive_read(block.data(), static_cast<uint32_t>(block.size())));
            got.append(block.begin(), block.end());
            if (got.size() >= 5) {
                archive_unread(5);
                got.resize(got.size() - 5);
            }
            break;
        }
        }
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(archive_byte(), ARCHIVE_END);
    EXPECT_EQ(archive_byte(), ARCHIVE_END) << "the end stays the end";
    EXPECT_EQ(archive_read_failed(), 0);
}

// A pipe hands its bytes over in pieces; a look ahead still waits for as
// many as it asked for, and nothing is ever sought.
TEST_F(ArchiveInput, PipeServesLookAheadAndReads)
{
    const std::string data = pattern(20000);
    feed_archive_through_pipe(data);
    const uint8_t* bytes = nullptr;
    ASSERT_GE(archive_peek(&bytes, 512), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 512), data.substr(0, 512));
    std::vector<uint8_t> all(data.size() + 10);
    EXPECT_EQ(archive_read(all.data(), static_cast<uint32_t>(all.size())), data.size());
    EXPECT_EQ(std::string(all.begin(), all.begin() + static_cast<long>(data.size())), data);
}

TEST_F(ArchiveInput, ShortArchiveShowsWhatThereIs)
{
    feed_archive(std::string("ab"));
    const uint8_t* bytes = nullptr;
    EXPECT_EQ(archive_peek(&bytes, 10), 2u);
    EXPECT_EQ(bytes[0], 'a');
    uint8_t out[8] = {};
    EXPECT_EQ(archive_read(out, 8), 2u);
    EXPECT_EQ(archive_read(out, 8), 0u);
    archive_unread(1);
    EXPECT_EQ(archive_byte(), 'b');
}

TEST_F(ArchiveInput, MissingFileCannotBeOpened)
{
    EXPECT_EQ(open_archive("no such archive here"), 1);
    EXPECT_EQ(archive_byte(), ARCHIVE_END);
}

}  // namespace
