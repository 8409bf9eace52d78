// The formats read through their libraries: which bidder takes which first
// bytes, and that a file of several streams decodes exactly, stream by
// stream, into output buffers of any size, leaving the bytes after the
// last stream unread. (Whole archives, damage and refusals: the e2e table.)
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "common/archive_feed.h"
#include "common/archive_input.h"
#include "filters/filters.h"
#include "filters/xz_reader.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes sample(size_t size, uint32_t seed)
{
    bytes out(size);
    uint32_t state = seed;
    for (size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>("tar window xz zstd bzip2\n"[(state >> 16) % 25] ^ (i % 997 == 0 ? state : 0));
    }
    return out;
}

bytes xz(const bytes& data)
{
    bytes out(data.size() + data.size() / 2 + 1024);
    size_t used = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &used,
                                      out.size()),
              LZMA_OK);
    out.resize(used);
    return out;
}

bytes zstd(const bytes& data)
{
    bytes out(ZSTD_compressBound(data.size()));
    const size_t used = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    EXPECT_FALSE(ZSTD_isError(used));
    out.resize(used);
    return out;
}

bytes bzip2(const bytes& data)
{
    bytes out(data.size() + data.size() / 100 + 1024);
    unsigned int used = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &used,
                                       const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                       static_cast<unsigned int>(data.size()), 1, 0, 0),
              BZ_OK);
    out.resize(used);
    return out;
}

bytes joined(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The sink's side: output buffers of a chosen size, every byte kept.
bytes decoded;
std::vector<uint8_t> buffer;

uint8_t* take() { return buffer.data(); }

int keep(const uint8_t* data, uint32_t count)
{
    EXPECT_EQ(data, buffer.data());
    EXPECT_GT(count, 0u);
    decoded.insert(decoded.end(), data, data + count);
    return 0;
}

// Every stream of the archive fed, in buffers of `size` bytes: the results
// of each, and what the bytes after the last one were.
std::vector<int> decode_all(const bytes& archive, uint32_t size)
{
    decoded.clear();
    buffer.assign(size, 0);
    feed_archive(archive.data(), archive.size());
    set_filter_output(take, keep, size);
    std::vector<int> results;
    const int filter = find_filter();
    if (filter == FILTER_NONE) {
        return results;
    }
    do {
        results.push_back(decode_filter_stream(filter));
    } while (results.back() == FILTER_OK && filter_stream_follows(filter) != 0);
    end_filters();
    return results;
}

TEST(FilterBids, FirstBytesChooseTheFormat)
{
    const bytes xz_magic = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    const bytes bzip2_block = {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    const bytes bzip2_end = {'B', 'Z', 'h', '1', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    const struct {
        const char* what;
        bytes first;
        bool taken;
    } cases[] = {
        {"xz", xz_magic, true},
        {"xz magic cut short", bytes(xz_magic.begin(), xz_magic.end() - 1), false},
        {"xz magic, last byte other", {0xFD, '7', 'z', 'X', 'Z', 0x01}, false},
        {"zstd frame", {0x28, 0xB5, 0x2F, 0xFD}, true},
        {"zstd skippable frame, first", {0x50, 0x2A, 0x4D, 0x18}, true},
        {"zstd skippable frame, last", {0x5F, 0x2A, 0x4D, 0x18}, true},
        {"next to a skippable magic", {0x60, 0x2A, 0x4D, 0x18}, false},
        {"bzip2 block", bzip2_block, true},
        {"bzip2 end of stream", bzip2_end, true},
        {"bzip2 block size 0", {'B', 'Z', 'h', '0', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, false},
        {"BZh9 then a name", {'B', 'Z', 'h', '9', '-', 'n', 'a', 'm', 'e', '.'}, false},
        {"bzip2 magic cut short", bytes(bzip2_block.begin(), bzip2_block.end() - 1), false},
        {"gzip", {0x1F, 0x8B, 0x08, 0x00}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        feed_archive(c.first.data(), c.first.size());
        EXPECT_EQ(find_filter() != FILTER_NONE, c.taken) << c.what;
        EXPECT_EQ(rest_of_archive(), c.first) << c.what << ": the bidders use nothing";
    }
}

// Several streams of each format, the second far larger than an output
// buffer, with what may lie after each (xz's zero padding, skippable zstd
// frames), then bytes that start no stream: every byte decoded exactly,
// whatever the buffers' size, and the bytes after left unread.
TEST(FilterStreams, EveryStreamDecodedAndWhatFollowsLeftUnread)
{
    xz_allow_threads(0);
    const bytes first = sample(5000, 1);
    const bytes second = sample(300000, 2);
    const bytes tail = {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'r', 'e', 'a', 'm'};
    const bytes skippable = {0x53, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'a', 'b', 'c'};
    const struct {
        const char* what;
        bytes archive;
        size_t streams;
    } cases[] = {
        {"xz", joined({xz(first), bytes(8), xz(second), bytes(4), tail}), 2},
        {"zstd", joined({skippable, zstd(first), skippable, zstd(second), tail}), 4},
        {"bzip2", joined({bzip2(first), bzip2(second), tail}), 2},
    };
    for (const auto& c : cases) {
        for (const uint32_t size : {777u, 65536u + 32768u + 320u}) {
            const std::vector<int> results = decode_all(c.archive, size);
            EXPECT_EQ(results, std::vector<int>(c.streams, FILTER_OK)) << c.what << ", buffers of " << size;
            EXPECT_EQ(decoded, joined({first, second})) << c.what << ", buffers of " << size;
            EXPECT_EQ(rest_of_archive(), tail) << c.what << ", buffers of " << size;
        }
    }
}

// The threaded decoder on a stream of many blocks that give their sizes.
TEST(FilterStreams, XzBlocksDecodedOnThreads)
{
    const bytes data = sample(2000000, 3);
    lzma_mt options = {};
    options.threads = 4;
    options.block_size = 100000;
    options.preset = 0;
    options.check = LZMA_CHECK_CRC32;
    lzma_stream encoder = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_stream_encoder_mt(&encoder, &options), LZMA_OK);
    bytes archive(data.size() + 100000);
    encoder.next_in = data.data();
    encoder.avail_in = data.size();
    encoder.next_out = archive.data();
    encoder.avail_out = archive.size();
    ASSERT_EQ(lzma_code(&encoder, LZMA_FINISH), LZMA_STREAM_END);
    archive.resize(archive.size() - encoder.avail_out);
    lzma_end(&encoder);

    for (const int threads : {1, 0}) {
        xz_allow_threads(threads);
        EXPECT_EQ(decode_all(archive, 65536 + 32768 + 320), std::vector<int>{FILTER_OK}) << threads;
        EXPECT_EQ(decoded, data) << threads;
    }
    xz_allow_threads(1);
}

}  // namespace
