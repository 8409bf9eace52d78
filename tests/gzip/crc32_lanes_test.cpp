// The folded CRC-32 must give exactly what the plain byte-at-a-time loop
// gives, whatever the length, the alignment and the way the stream is split
// into calls, every way it folds: stretches of a block stepped side by side
// and joined (the lanes), and with carry-less multiplication in 128-bit,
// 256-bit and 512-bit registers, 64, 128 and 256 bytes at a time (where
// the processor has them; the test seam chooses the widest).
#include <stdint.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip/crc32.h"
#include "platform.h"

namespace {

// The rule itself, one byte after another: eight shift-and-conditional-XOR
// steps per byte, register preset to all ones, result complemented.
uint32_t serial_crc(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int step = 0; step < 8; step++) {
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t folded_crc(const uint8_t* data, size_t length)
{
    crc32_update(nullptr, 0);
    return crc32_update(data, static_cast<uint32_t>(length));
}

// The parameter: the widest carry-less folding crc32_update may use (0:
// the lanes alone).
class Crc32Folding : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        const bool has[] = {true, cpu_has_pclmul(), cpu_has_vpclmul_avx2(), cpu_has_vpclmul_avx512()};
        if (!has[GetParam()]) {
            GTEST_SKIP() << "this processor has no carry-less multiplication that wide";
        }
        crc32_allow_clmul(GetParam());
    }
    void TearDown() override { crc32_allow_clmul(3); }
};

std::vector<uint8_t> random_bytes(size_t length, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> data(length);
    for (uint8_t& byte : data) {
        byte = static_cast<uint8_t>(generator());
    }
    return data;
}

TEST_P(Crc32Folding, KnownVectors)
{
    struct vector_case {
        const char* text;
        uint32_t crc;
    };
    const vector_case cases[] = {
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const vector_case& c : cases) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(c.text);
        EXPECT_EQ(folded_crc(data, strlen(c.text)), c.crc) << c.text;
    }
    // Whole blocks of zeros and of 0xFF: every lane holds the same bytes, so
    // these pin the join factor and the register carried into the block.
    const std::vector<uint8_t> zeros(2048, 0x00);
    const std::vector<uint8_t> ones(2048, 0xFF);
    EXPECT_EQ(folded_crc(zeros.data(), zeros.size()), serial_crc(zeros.data(), zeros.size()));
    EXPECT_EQ(folded_crc(ones.data(), ones.size()), serial_crc(ones.data(), ones.size()));
}

// Every length 0..4096 covers no block, one block with every tail length,
// and two blocks; the data start at an odd address half of the time, so no
// word read may assume alignment.
TEST_P(Crc32Folding, EveryLengthMatchesSerialLoop)
{
    const std::vector<uint8_t> data = random_bytes(4096 + 1, 1);
    for (size_t length = 0; length <= 4096; length++) {
        const uint8_t* start = data.data() + (length & 1);
        ASSERT_EQ(folded_crc(start, length), serial_crc(start, length)) << "length " << length;
    }
}

// One stream split into calls of many sizes, including calls that leave the
// register mid-block before a whole block follows.
TEST_P(Crc32Folding, AnySplitIntoCallsGivesSameValue)
{
    const std::vector<uint8_t> data = random_bytes(3 * 2048 + 777, 2);
    const uint32_t expected = serial_crc(data.data(), data.size());
    const size_t piece_sizes[] = {1, 3, 63, 64, 65, 511, 2047, 2048, 2049, 4096, 5000};
    for (size_t piece : piece_sizes) {
        crc32_update(nullptr, 0);
        uint32_t crc = 0;
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t length = data.size() - at < piece ? data.size() - at : piece;
            crc = crc32_update(data.data() + at, static_cast<uint32_t>(length));
        }
        EXPECT_EQ(crc, expected) << "pieces of " << piece;
    }
}

// A fault in one lane (a flipped bit anywhere in the block) must change the
// result: the join may not drop or cancel any lane.
TEST_P(Crc32Folding, EveryLaneCounts)
{
    std::vector<uint8_t> data = random_bytes(2048, 3);
    const uint32_t clean = folded_crc(data.data(), data.size());
    for (size_t at = 0; at < data.size(); at += 127) {
        data[at] ^= 0x10;
        EXPECT_EQ(folded_crc(data.data(), data.size()), serial_crc(data.data(), data.size())) << "byte " << at;
        EXPECT_NE(folded_crc(data.data(), data.size()), clean) << "byte " << at;
        data[at] ^= 0x10;
    }
}

// Whole windows, as the decoder hands them on, and a stream of them.
TEST_P(Crc32Folding, WindowSizedCalls)
{
    const std::vector<uint8_t> data = random_bytes(5 * 32768 + 1000, 4);
    for (size_t length : {32768u, 65536u + 13u, 5u * 32768u + 1000u}) {
        ASSERT_EQ(folded_crc(data.data() + 1, length - 1), serial_crc(data.data() + 1, length - 1)) << length;
    }
    crc32_update(nullptr, 0);
    uint32_t crc = 0;
    for (size_t at = 0; at < data.size(); at += 32768) {
        const size_t length = data.size() - at < 32768 ? data.size() - at : 32768;
        crc = crc32_update(data.data() + at, static_cast<uint32_t>(length));
    }
    EXPECT_EQ(crc, serial_crc(data.data(), data.size()));
}

std::string way_name(const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = {"Lanes", "CarryLess128", "CarryLess256", "CarryLess512"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Ways, Crc32Folding, ::testing::Values(0, 1, 2, 3), way_name);

}  // namespace
