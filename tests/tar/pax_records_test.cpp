// pax extended header records, read as a stream: every split of the data
// into pieces reads the same, numbers and times as the records give them,
// and a malformed record stops the reading with what came before applied.
#include <string>

#include <gtest/gtest.h>

#include "tar/entry_names.h"
#include "tar/pax_records.h"
#include "tar/sparse_map.h"
#include "tar/tar_builder.h"

namespace {

void read_records(const std::string& data, size_t piece)
{
    pax_forget();
    sparse_reset();
    clear_name(ENTRY_NAME);
    clear_name(LINK_NAME);
    pax_header_begin();
    for (size_t at = 0; at < data.size(); at += piece) {
        const std::string part = data.substr(at, piece);
        pax_header_feed(reinterpret_cast<const uint8_t*>(part.data()), static_cast<uint32_t>(part.size()));
    }
    pax_header_end();
}

TEST(PaxRecords, EverySplitReadsTheSame)
{
    const std::string data = tar_pax_record("path", "dir/" + std::string(300, 'p')) +
                             tar_pax_record("linkpath", "target") + tar_pax_record("size", "8589934599") +
                             tar_pax_record("mtime", "1700000000.123456789") +
                             tar_pax_record("SCHILY.xattr.user.x", std::string("a\nb=c", 5));
    for (size_t piece = 1; piece <= data.size(); piece++) {
        SCOPED_TRACE(piece);
        read_records(data, piece);
        ASSERT_EQ(pax.has_path, 1);
        EXPECT_EQ(std::string(name_text(ENTRY_NAME)), "dir/" + std::string(300, 'p'));
        EXPECT_EQ(std::string(name_text(LINK_NAME)), "target");
        EXPECT_EQ(pax.has_size, 1);
        EXPECT_EQ(pax.size, 8589934599ull);
        EXPECT_EQ(pax.mtime, 1700000000);
        EXPECT_EQ(pax.mtime_nanoseconds, 123456789u);
    }
}

TEST(PaxRecords, TimesAsTheyAreWritten)
{
    const struct {
        const char* value;
        int64_t seconds;
        uint32_t nanoseconds;
    } cases[] = {
        {"0", 0, 0},
        {"1234567890", 1234567890, 0},
        {"12.5", 12, 500000000},
        {"12.0000000019", 12, 1},   // digits past nanoseconds are dropped
        {"-1.25", -2, 750000000},   // before 1970
        {"-7", -7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        read_records(tar_pax_record("mtime", c.value), 64);
        ASSERT_EQ(pax.has_mtime, 1);
        EXPECT_EQ(pax.mtime, c.seconds);
        EXPECT_EQ(pax.mtime_nanoseconds, c.nanoseconds);
    }
    for (const char* bad : {"", "1.2.3", "--1", "1e9", " 5", "."}) {
        SCOPED_TRACE(bad);
        read_records(tar_pax_record("mtime", bad), 64);
        EXPECT_EQ(pax.has_mtime, 0);
    }
}

// A path record that turns out malformed leaves no name behind, and stops
// the reading: a later size record is not applied.
TEST(PaxRecords, MalformedPathLeavesNoName)
{
    read_records("30 path=dir/never-finished" + std::string("x") + tar_pax_record("size", "4"), 64);
    EXPECT_EQ(pax.has_path, 0);
    EXPECT_EQ(pax.path_lost, 1);
    EXPECT_STREQ(name_text(ENTRY_NAME), "");
    EXPECT_EQ(pax.has_size, 0);
}

}  // namespace
