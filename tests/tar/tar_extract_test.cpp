// The push-style tar extractor, driven with hand-made chunk sequences that
// keep the chunk contract: every chunk but the last is a whole number of
// 512-byte blocks. Each chunk is handed over right before an inaccessible
// page, so a read past a chunk's end crashes the test.
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/archive_feed.h"
#include "common/archive_input.h"
#include "tar/guarded_bytes.h"
#include "tar/scratch_dir.h"
#include "tar/tar_builder.h"
#include "tar/tar_extract.h"

// The plain path's read buffer lives until the process ends, by design;
// LeakSanitizer, when the tests run under it, is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:extract_plain_tar\n"; }

namespace {

const std::string CANT_CREATE = "derave: error - can't create file, skipping file:\n";
const std::string CANT_MAKE_DIRECTORY = "derave: error - unable to create directory\n";

class Extract : public testing::Test {
protected:
    void SetUp() override
    {
        enter_scratch_dir(dir);
        reset_tar_extractor();
    }
    void TearDown() override
    {
        reset_tar_extractor();
        leave_scratch_dir(dir);
    }
    scratch_dir dir;
};

// Hands the chunks over in order; returns what was printed.
std::string feed(const chunks_t& chunks)
{
    testing::internal::CaptureStdout();
    for (const bytes_t& chunk : chunks) {
        guarded_bytes copy = guard_bytes(chunk.data(), chunk.size());
        EXPECT_NE(copy.data, nullptr);
        if (copy.data != nullptr) {
            extract_tar_chunk(copy.data, static_cast<uint32_t>(chunk.size()));
        }
        release_bytes(copy);
    }
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct expected_file {
    std::string path;
    std::string contents;
};

// Paths are relative to the test's working directory; "../" reaches the
// temporary directory around it.
struct extract_case {
    std::string title;
    chunks_t chunks;
    std::vector<std::string> dirs_before;
    std::vector<expected_file> files_before;
    std::vector<expected_file> files;   // regular files afterwards, with contents
    std::vector<std::string> dirs;      // directories afterwards
    std::vector<std::string> absent;    // nothing at these paths afterwards
    std::string output;                 // everything printed
};

void PrintTo(const extract_case& c, std::ostream* out) { *out << c.title; }

// A header block that would create "trap" if read as one: put where entry
// data belongs, it shows an extractor that does not pass the data over.
const std::string TRAP = [] {
    const bytes_t block = tar_header("trap", 0);
    return std::string(block.begin(), block.end());
}();

std::vector<extract_case> extract_cases()
{
    std::vector<extract_case> cases;

    {   // Data at 512..1511, padding 1512..1535 (not zero here, so that a
        // header search inside it would fail), next header at 1536.
        const std::string a = tar_pattern(1000);
        bytes_t ar;
        tar_add(ar, "a", a, '0', 0xA5);
        tar_add(ar, "b", "bee");
        tar_end(ar);
        cases.push_back({"entry_of_1000_bytes_skips_24_bytes_of_padding", {ar}, {}, {}, {{"a", a}, {"b", "bee"}}, {}, {}, ""});
    }
    {   // Nothing to pass over: the next header follows the data directly.
        const std::string a = tar_pattern(1024);
        bytes_t ar;
        tar_add(ar, "a", a);
        tar_add(ar, "b", "bee");
        tar_end(ar);
        cases.push_back({"size_multiple_of_512_has_no_padding", {ar}, {}, {}, {{"a", a}, {"b", "bee"}}, {}, {}, ""});
    }
    {   // "empty" is the last block of the first 2048-byte chunk.
        const std::string a = tar_pattern(1000);
        bytes_t ar;
        tar_add(ar, "a", a);
        tar_add(ar, "empty", "");
        tar_add(ar, "b", "bee");
        tar_add(ar, "empty2", "");
        tar_end(ar);
        cases.push_back({"size_zero_entries_even_at_the_end_of_a_chunk", tar_cut_every(ar, 2048), {}, {},
                         {{"a", a}, {"empty", ""}, {"b", "bee"}, {"empty2", ""}}, {}, {}, ""});
    }
    {   // 5000 bytes over three 2048-byte chunks; "b" starts in the third.
        const std::string a = tar_pattern(5000, 2);
        const std::string b = tar_pattern(700, 3);
        bytes_t ar;
        tar_add(ar, "a", a, '0', 0x5A);
        tar_add(ar, "b", b);
        tar_end(ar);
        cases.push_back({"data_spanning_2048_byte_chunks", tar_cut_every(ar, 2048), {}, {}, {{"a", a}, {"b", b}}, {}, {}, ""});
    }
    {   // "b"'s header is the last block of the first chunk; its data is
        // all in the second.
        const std::string a = tar_pattern(1000, 4);
        const std::string b = tar_pattern(700, 5);
        bytes_t ar;
        tar_add(ar, "a", a);
        tar_add(ar, "b", b);
        tar_end(ar);
        cases.push_back({"header_as_the_last_block_of_a_chunk", tar_cut_every(ar, 2048), {}, {}, {{"a", a}, {"b", b}}, {}, {}, ""});
    }
    {   // A zero block is passed over like any block that is not a
        // header, so entries after it come out wherever the chunks end
        // (two archives joined, or padding in the middle).
        bytes_t first;
        tar_add(first, "a", "aaa");
        first.insert(first.end(), TAR_BLOCK_SIZE, 0);
        tar_add(first, "c", "ccc");
        bytes_t second;
        tar_end(second);
        tar_add(second, "d", "ddd");
        tar_end(second);
        cases.push_back({"zero_blocks_are_passed_over", {first, second}, {}, {},
                         {{"a", "aaa"}, {"c", "ccc"}, {"d", "ddd"}}, {}, {}, ""});
    }
    {   // A damaged header loses its entry; its data blocks are then read
        // as possible headers one by one, and a real header among them is
        // extracted.
        bytes_t damaged = tar_header("lost", 3 * TAR_BLOCK_SIZE);
        damaged[TAR_CHECKSUM_OFFSET + 2] ^= 1;
        bytes_t ar;
        tar_add(ar, "first", "1st");
        tar_append(ar, damaged);
        ar.insert(ar.end(), TAR_BLOCK_SIZE, 'j');
        tar_add(ar, "inner", "in");
        tar_add(ar, "next", "nx");
        tar_end(ar);
        cases.push_back({"bad_checksum_drops_the_block_and_tries_the_next", tar_cut_every(ar, 2048), {}, {},
                         {{"first", "1st"}, {"inner", "in"}, {"next", "nx"}}, {}, {"lost"}, ""});
    }
    {   // A directory's data, if it has any, is passed over.
        bytes_t ar;
        tar_add(ar, "dir5", TRAP + std::string(88, 'z'), '5');
        tar_add(ar, "two/", "", '5');
        tar_add(ar, "slash/", "", '0');
        tar_add(ar, "slash/inner", "in");
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"directories_by_typeflag_5_or_by_a_trailing_slash", {ar}, {}, {},
                         {{"slash/inner", "in"}, {"after", "af"}}, {"dir5", "two", "slash"}, {"trap"}, ""});
    }
    {   // Whatever the typeflag, anything but a directory is a regular file
        // holding the entry's data.
        bytes_t ar;
        tar_add(ar, "hard", "", '1');
        tar_add(ar, "sym", "", '2');
        tar_add(ar, "chr", "", '3');
        tar_add(ar, "blk", "", '4');
        tar_add(ar, "fifo", "", '6');
        tar_add(ar, "././@LongLink", std::string("a-long-name\0", 12), 'L');
        tar_add(ar, "pax", "16 path=x/y/zz\n", 'x');
        tar_end(ar);
        cases.push_back({"links_devices_and_extension_headers_become_regular_files", tar_cut_every(ar, 2048), {}, {},
                         {{"hard", ""}, {"sym", ""}, {"chr", ""}, {"blk", ""}, {"fifo", ""},
                          {"@LongLink", std::string("a-long-name\0", 12)}, {"pax", "16 path=x/y/zz\n"}},
                         {}, {}, ""});
    }
    {
        bytes_t ar;
        tar_add(ar, "old", "xyz");
        tar_end(ar);
        cases.push_back({"existing_file_is_truncated_silently", {ar}, {}, {{"old", "0123456789abcdef"}},
                         {{"old", "xyz"}}, {}, {}, ""});
    }
    {   // Neither exists: both parents made, nothing printed.
        bytes_t ar;
        tar_add(ar, "d1/d2/f", "ff");
        tar_end(ar);
        cases.push_back({"missing_parents_are_made", {ar}, {}, {}, {{"d1/d2/f", "ff"}}, {"d1", "d1/d2"}, {}, ""});
    }
    {   // The host's mkdir reports an existing d1 as such, as Windows does:
        // one message, for d1; d1/d2 and the file are made.
        bytes_t ar;
        tar_add(ar, "d1/d2/f", "ff");
        tar_end(ar);
        cases.push_back({"existing_parent_is_reported_once", {ar}, {"d1"}, {}, {{"d1/d2/f", "ff"}}, {"d1/d2"}, {},
                         CANT_MAKE_DIRECTORY});
    }
    {   // A directory entry makes no parents.
        bytes_t ar;
        tar_add(ar, "p1/p2/", "", '5');
        tar_add(ar, "ok", "k");
        tar_end(ar);
        cases.push_back({"directory_with_a_missing_parent_is_not_made", {ar}, {}, {}, {{"ok", "k"}}, {}, {"p1"},
                         CANT_MAKE_DIRECTORY});
    }
    {   // An existing directory entry is reported on the host, and the
        // entries after it are still extracted.
        bytes_t ar;
        tar_add(ar, "there/", "", '5');
        tar_add(ar, "there/f", "f");
        tar_end(ar);
        cases.push_back({"existing_directory_entry_is_reported", {ar}, {"there"}, {}, {{"there/f", "f"}}, {}, {},
                         CANT_MAKE_DIRECTORY});
    }
    {   // The prefixes before the two '/' are "a" and "a/", and the second,
        // without its '/', is the directory just made: on the host, as on
        // Windows, that is reported. The open then uses the whole name.
        bytes_t ar;
        tar_add(ar, "a//b", "ab");
        tar_end(ar);
        cases.push_back({"double_slash_in_a_name", {ar}, {}, {}, {{"a/b", "ab"}}, {"a"}, {}, CANT_MAKE_DIRECTORY});
    }
    {   // Names are made relative to the working directory.
        bytes_t ar;
        tar_add(ar, "/etc/x", "ex");
        tar_add(ar, "C:/cx", "cx");
        tar_add(ar, "d:dx", "dx");
        tar_add(ar, "\\\\/bs", "bs");
        tar_end(ar);
        cases.push_back({"leading_separators_and_drive_prefixes_are_removed", {ar}, {}, {},
                         {{"etc/x", "ex"}, {"cx", "cx"}, {"dx", "dx"}, {"bs", "bs"}}, {"etc"},
                         {"C:", "d:dx", "../etc", "../cx"}, ""});
    }
    {   // Refused; each entry's data is passed over, not read as headers.
        bytes_t ar;
        tar_add(ar, "../x1", TRAP);
        tar_add(ar, "a/../../x2", TRAP);
        tar_add(ar, "a/..", TRAP);
        tar_add(ar, "/../x3", TRAP);
        tar_add(ar, "b\\..\\x4", TRAP);
        tar_add(ar, "next", "nx");
        tar_end(ar);
        cases.push_back({"file_names_with_a_parent_component_are_refused", tar_cut_every(ar, 2048), {}, {},
                         {{"next", "nx"}}, {}, {"../x1", "../x2", "a", "../x3", "b", "b\\..\\x4", "../x4", "trap"},
                         CANT_CREATE + "../x1\n" + CANT_CREATE + "a/../../x2\n" + CANT_CREATE + "a/..\n" +
                             CANT_CREATE + "../x3\n" + CANT_CREATE + "b\\\\..\\\\x4\n"});
    }
    {
        bytes_t ar;
        tar_add(ar, "../d/", TRAP, '5');
        tar_add(ar, "e/../f", "", '5');
        tar_add(ar, "next", "nx");
        tar_end(ar);
        cases.push_back({"directory_names_with_a_parent_component_are_refused", {ar}, {}, {}, {{"next", "nx"}}, {},
                         {"../d", "e", "f", "trap"}, CANT_MAKE_DIRECTORY + CANT_MAKE_DIRECTORY});
    }
    {   // ".." only counts as a whole component.
        bytes_t ar;
        tar_add(ar, "a..b", "1");
        tar_add(ar, "..x", "2");
        tar_add(ar, "x..", "3");
        tar_add(ar, ".../y", "4");
        tar_end(ar);
        cases.push_back({"dots_inside_a_component_are_used_unchanged", {ar}, {}, {},
                         {{"a..b", "1"}, {"..x", "2"}, {"x..", "3"}, {".../y", "4"}}, {}, {}, ""});
    }
    {   // Empty chunks while a header is awaited and inside an entry.
        const std::string a = tar_pattern(3000, 6);
        bytes_t ar;
        tar_add(ar, "a", a);
        tar_add(ar, "b", "bee");
        tar_end(ar);
        cases.push_back({"empty_chunks_change_nothing", tar_cut(ar, {0, 2048, 0, 2048, 0, 0}), {}, {},
                         {{"a", a}, {"b", "bee"}}, {}, {}, ""});
    }
    {   // A tail shorter than a block, here most of a valid header, is
        // ignored while a header is awaited.
        bytes_t ar;
        tar_add(ar, "a", "aaa");
        const size_t whole = ar.size();
        const bytes_t ghost = tar_header("ghost", 0);
        ar.insert(ar.end(), ghost.begin(), ghost.begin() + 300);
        cases.push_back({"last_chunk_under_512_bytes_is_ignored", tar_cut(ar, {whole}), {}, {}, {{"a", "aaa"}}, {},
                         {"ghost"}, ""});
    }
    {   // The archive's last chunk may end right after the data, with no
        // padding: the skip to the block boundary passes the chunk's end.
        bytes_t ar;
        tar_add(ar, "a", "aaa");
        tar_append(ar, tar_header("tail", 100));
        const std::string tail = tar_pattern(100, 7);
        ar.insert(ar.end(), tail.begin(), tail.end());
        cases.push_back({"last_chunk_ends_inside_the_padding", tar_cut(ar, {1024}), {}, {},
                         {{"a", "aaa"}, {"tail", tail}}, {}, {}, ""});
    }
    {   // The input ends inside an entry: what arrived is in the file.
        const std::string cut = tar_pattern(700, 8);
        bytes_t ar;
        tar_append(ar, tar_header("cut", 1000));
        ar.insert(ar.end(), cut.begin(), cut.end());
        cases.push_back({"archive_ending_inside_an_entry_keeps_the_data", tar_cut(ar, {}), {}, {}, {{"cut", cut}}, {},
                         {}, ""});
    }
    {   // A name that fills all 100 bytes has no zero byte; the mode field
        // follows it directly and must not become part of the name.
        const std::string name(100, 'n');
        bytes_t ar;
        tar_add(ar, name, "long");
        tar_end(ar);
        cases.push_back({"name_of_100_bytes_without_a_zero_byte", {ar}, {}, {}, {{name, "long"}}, {},
                         {name + "0000644"}, ""});
    }
    {   // Digits from the size field to the end of the block: the block
        // fails its checksum, and no field is read past the block.
        bytes_t block(TAR_BLOCK_SIZE, '7');
        block[0] = 'q';
        bytes_t ar;
        tar_add(ar, "before", "bf");
        tar_append(ar, block);
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"digits_running_to_the_end_of_a_block", {ar}, {}, {}, {{"before", "bf"}, {"after", "af"}},
                         {}, {}, ""});
    }
    {   // Files that cannot be created are reported with their name, their
        // data is passed over, and extraction goes on.
        bytes_t ar;
        tar_add(ar, "isdir", TRAP);
        tar_add(ar, "plain/x", TRAP);
        tar_add(ar, "next", "nx");
        tar_end(ar);
        cases.push_back({"file_that_cannot_be_created_is_skipped", {ar}, {"isdir"}, {{"plain", "p"}},
                         {{"plain", "p"}, {"next", "nx"}}, {"isdir"}, {"trap"},
                         CANT_CREATE + "isdir\n" + CANT_CREATE + "plain/x\n"});
    }
    return cases;
}

class ExtractChunks : public Extract, public testing::WithParamInterface<extract_case> {};

TEST_P(ExtractChunks, CreatesWhatTheArchiveHolds)
{
    const extract_case& c = GetParam();
    for (const std::string& path : c.dirs_before) {
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path;
    }
    for (const expected_file& file : c.files_before) {
        write_file(file.path, file.contents);
    }

    EXPECT_EQ(feed(c.chunks), c.output);
    // Closes a file left open by an archive that ends inside an entry.
    reset_tar_extractor();

    for (const expected_file& file : c.files) {
        EXPECT_TRUE(is_regular_file(file.path)) << file.path;
        EXPECT_EQ(file_contents(file.path), file.contents) << file.path;
    }
    for (const std::string& path : c.dirs) {
        EXPECT_TRUE(is_directory(path)) << path;
    }
    for (const std::string& path : c.absent) {
        EXPECT_FALSE(path_exists(path)) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractChunks, testing::ValuesIn(extract_cases()),
                         [](const testing::TestParamInfo<extract_case>& info) { return info.param.title; });

// An entry whose header is the last block of a chunk is started in that
// call: its file exists before the next chunk arrives, and one of size 0
// is complete then.
TEST_F(Extract, HeaderAtTheEndOfAChunkStartsItsEntryInThatCall)
{
    for (uint32_t size : {0u, 700u}) {
        SCOPED_TRACE(size);
        const std::string name = "late" + std::to_string(size);
        const std::string data = tar_pattern(size, size);
        bytes_t ar;
        tar_add(ar, "a", tar_pattern(1000));
        tar_add(ar, name, data);
        tar_end(ar);
        const chunks_t chunks = tar_cut_every(ar, 2048);

        EXPECT_EQ(feed({chunks[0]}), "");
        EXPECT_TRUE(is_regular_file(name));
        EXPECT_EQ(file_contents(name), "");
        EXPECT_EQ(feed(chunks_t(chunks.begin() + 1, chunks.end())), "");
        EXPECT_EQ(file_contents(name), data);
        reset_tar_extractor();
    }
}

// The plain path reads 8192 bytes at a time; an archive of exactly 2 x 8192
// bytes ends with an empty read, which must change nothing.
TEST_F(Extract, PlainArchiveOfWholeReadBuffers)
{
    const std::string a = tar_pattern(9000, 9);
    bytes_t ar;
    tar_add(ar, "a", a);
    const std::string b = tar_pattern(2 * TAR_CHUNK_SIZE - ar.size() - TAR_BLOCK_SIZE, 10);
    tar_add(ar, "b", b);
    ASSERT_EQ(ar.size(), 2 * TAR_CHUNK_SIZE);
    write_file("../archive.tar", std::string(ar.begin(), ar.end()));

    ASSERT_EQ(open_archive("../archive.tar"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(extract_plain_tar(), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(archive_byte(), ARCHIVE_END);
    close_archive();

    EXPECT_EQ(file_contents("a"), a);
    EXPECT_EQ(file_contents("b"), b);
}

// A failed write ends the process with status 2 and its message; the entry
// before it is complete. "full" is a link to a device that refuses every
// write: the exclusive create finds the name taken and the reopen opens the
// device.
TEST_F(Extract, FailedWriteEndsTheProcessWithStatus2)
{
    ASSERT_EQ(symlink("/dev/full", "full"), 0);
    bytes_t ar;
    tar_add(ar, "first", "complete");
    tar_add(ar, "full", tar_pattern(3000));
    tar_end(ar);
    const chunks_t chunks = tar_cut_every(ar, 2048);

    // A forked child works in this test's directory, where the parent then
    // finds the first entry's file.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            // The message goes to standard output; send it where the death
            // test looks.
            fflush(stdout);
            dup2(2, 1);
            for (const bytes_t& chunk : chunks) {
                extract_tar_chunk(chunk.data(), static_cast<uint32_t>(chunk.size()));
            }
            exit(0);
        },
        testing::ExitedWithCode(2), "^derave: error - can't write file, disk full\\?\n");
    EXPECT_EQ(file_contents("first"), "complete");
}

}  // namespace
