// CRC-32 of the gzip trailer, kept in a register across calls.
#include <stdint.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip/crc32.h"

namespace {

const uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

uint32_t crc_of(const std::string& text)
{
    crc32_update(nullptr, 0);
    return crc32_update(bytes_of(text), static_cast<uint32_t>(text.size()));
}

// An independent table-driven CRC-32 to compare with on random data.
uint32_t reference_crc(const std::vector<uint8_t>& data)
{
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[n] = c;
        }
    }
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

struct crc_vector {
    std::string data;
    uint32_t crc;
};

TEST(Crc32, KnownVectors)
{
    std::string all_bytes;
    for (int i = 0; i < 256; i++) {
        all_bytes.push_back(static_cast<char>(i));
    }
    const crc_vector vectors[] = {
        {"123456789", 0xCBF43926u},   // the check value; its top bit is set
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(1, '\0'), 0xD202EF8Du},
        {all_bytes, 0x29058C73u},
    };
    for (const crc_vector& v : vectors) {
        SCOPED_TRACE(v.data.size());
        EXPECT_EQ(crc_of(v.data), v.crc);
    }
}

TEST(Crc32, NullBufferResetsWhateverTheLength)
{
    const std::string check = "123456789";
    for (uint32_t length : {0u, 1u, 9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        crc32_update(bytes_of("some earlier data"), 17);
        EXPECT_EQ(crc32_update(nullptr, length), 0u);
        // Right after a reset, fetching gives the CRC of nothing.
        EXPECT_EQ(crc32_update(bytes_of(check), 0), 0u);
        EXPECT_EQ(crc32_update(bytes_of(check), 9), 0xCBF43926u);
    }
}

TEST(Crc32, LengthZeroFetchesWithoutChangingTheRegister)
{
    crc32_update(nullptr, 0);
    const uint32_t partial = crc32_update(bytes_of("1234"), 4);
    EXPECT_EQ(crc32_update(bytes_of("ignored"), 0), partial);
    EXPECT_EQ(crc32_update(bytes_of("ignored"), 0), partial);
    EXPECT_EQ(crc32_update(bytes_of("56789"), 5), 0xCBF43926u);
    EXPECT_EQ(crc32_update(bytes_of(""), 0), 0xCBF43926u);
}

// The register persists between calls, so every way of cutting a stream
// into calls gives the value of one call over all of it.
TEST(Crc32, EverySplitGivesTheSameValue)
{
    std::mt19937 random(20261222);
    std::vector<uint8_t> data(3000);
    for (uint8_t& byte : data) {
        byte = static_cast<uint8_t>(random());
    }
    const uint32_t expected = reference_crc(data);

    crc32_update(nullptr, 0);
    ASSERT_EQ(crc32_update(data.data(), static_cast<uint32_t>(data.size())), expected);

    // Every cut into two calls.
    for (uint32_t cut = 0; cut <= data.size(); cut++) {
        crc32_update(nullptr, 0);
        crc32_update(data.data(), cut);
        ASSERT_EQ(crc32_update(data.data() + cut, static_cast<uint32_t>(data.size()) - cut), expected) << cut;
    }
    // Random cuts into many calls, empty ones included.
    for (int round = 0; round < 200; round++) {
        crc32_update(nullptr, 0);
        uint32_t pos = 0;
        uint32_t result = 0;
        while (pos < data.size()) {
            uint32_t length = random() % 64;
            if (length > data.size() - pos) {
                length = static_cast<uint32_t>(data.size()) - pos;
            }
            result = crc32_update(data.data() + pos, length);
            pos += length;
        }
        ASSERT_EQ(result, expected) << round;
    }
}

}  // namespace
