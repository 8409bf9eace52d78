// The push-style tar extractor, driven with hand-made chunk sequences that
// keep the chunk contract: every chunk but the last is a whole number of
// 512-byte blocks. Each chunk is handed over right before an inaccessible
// page, so a read past a chunk's end crashes the test.
#include <stdint.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/archive_feed.h"
#include "common/archive_input.h"
#include "common/messages.h"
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
const std::string DAMAGED_HEADER = "derave: error - damaged header, skipping to the next header\n";
const std::string LEADS_OUT = std::string(MSG_LINK_LEADS_OUT) + "\n";
const std::string TO_NOTHING = std::string(MSG_LINK_TO_NOTHING) + "\n";
const std::string NOT_A_FILE = std::string(MSG_NOT_A_FILE_SOURCE) + "\n";
const std::string TOO_LONG = std::string(MSG_NAME_TOO_LONG) + "\n";
const std::string OTHER_VOLUME = std::string(MSG_OTHER_VOLUME) + "\n";
const std::string BAD_SPARSE_MAP = std::string(MSG_BAD_SPARSE_MAP) + "\n";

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

// A header whose size field says `size`, whatever data follows it.
bytes_t with_size(bytes_t header, uint32_t size)
{
    char field[13];
    snprintf(field, sizeof field, "%011o", size);
    tar_set(header, TAR_SIZE_OFFSET, std::string(field, 12));
    return header;
}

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
    {   // The first zero block where a header is due ends the archive:
        // what follows (stale blocks of an earlier record, or a second
        // archive joined on) is never looked at, wherever the chunks end.
        bytes_t first;
        tar_add(first, "a", "aaa");
        first.insert(first.end(), TAR_BLOCK_SIZE, 0);
        tar_add(first, "c", "ccc");
        bytes_t second;
        tar_end(second);
        tar_add(second, "d", "ddd");
        tar_end(second);
        cases.push_back({"a_zero_block_ends_the_archive", {first, second}, {}, {}, {{"a", "aaa"}}, {}, {"c", "d"},
                         ""});
        // A zero block gathered across chunks, and the stale header of an
        // earlier record after the end blocks: an old tar's last record.
        bytes_t stale;
        tar_add(stale, "kept", "new contents");
        tar_end(stale);
        tar_add(stale, "kept", "stale");
        tar_add(stale, "old", "old");
        cases.push_back({"stale_headers_after_the_end_are_ignored", tar_cut(stale, {1024 + 100, 1024 + 600}), {}, {},
                         {{"kept", "new contents"}}, {}, {"old"}, ""});
    }
    {   // A damaged header loses its entry; its data blocks are then read
        // as possible headers one by one, and a real header among them is
        // extracted. The run of blocks that are no headers is reported once.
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
                         {{"first", "1st"}, {"inner", "in"}, {"next", "nx"}}, {}, {"lost"}, DAMAGED_HEADER});
        // Two runs, two reports; a header with a negative base-256 size is
        // no header either.
        bytes_t negative = tar_header("negative", 0);
        memset(negative.data() + TAR_SIZE_OFFSET, 0xFF, TAR_SIZE_SIZE);
        tar_fix_checksum(negative.data());
        bytes_t two;
        tar_add(two, "one", "1");
        two.insert(two.end(), 2 * TAR_BLOCK_SIZE, 'x');
        tar_add(two, "two", "2");
        tar_append(two, negative);
        tar_add(two, "three", "3");
        tar_end(two);
        cases.push_back({"each_run_of_damaged_blocks_is_reported_once", {two}, {}, {},
                         {{"one", "1"}, {"two", "2"}, {"three", "3"}}, {}, {"negative"},
                         DAMAGED_HEADER + DAMAGED_HEADER});
    }
    {   // A directory carries no data, whatever its size field says: the
        // block after its header is the next header (old tools stored a
        // size there). A GNU dumpdir's data, its listing, is passed over.
        bytes_t ar;
        bytes_t dir5 = tar_header("dir5", 512, '5');
        tar_append(ar, dir5);
        tar_add(ar, "inside-next-block", "in");
        tar_add(ar, "two/", "", '5');
        tar_add(ar, "slash/", "", '0');
        tar_add(ar, "slash/inner", "in");
        tar_add(ar, "dump", TRAP, 'D');
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"directories_by_typeflag_or_a_trailing_slash_carry_no_data", {ar}, {}, {},
                         {{"inside-next-block", "in"}, {"slash/inner", "in"}, {"after", "af"}},
                         {"dir5", "two", "slash", "dump"}, {"trap"}, ""});
    }
    {   // Devices and FIFOs are not made: each becomes a regular file holding
        // the entry's data (none, as tools write them). A symbolic link
        // with no target leads nowhere: refused.
        bytes_t ar;
        tar_add(ar, "sym", "", '2');
        tar_add(ar, "chr", "", '3');
        tar_add(ar, "blk", "", '4');
        tar_add(ar, "fifo", "", '6');
        tar_add(ar, "contiguous", "c7", '7');
        tar_end(ar);
        cases.push_back({"devices_become_regular_files", tar_cut_every(ar, 2048), {}, {},
                         {{"chr", ""}, {"blk", ""}, {"fifo", ""}, {"contiguous", "c7"}}, {}, {"sym"},
                         LEADS_OUT + "sym\n"});
    }
    {   // Links, devices and FIFOs store no data either, whatever their
        // size field says: an old tar left the size of the file a hard link
        // names in its header, with no data after it. So do directories of
        // the old form, a file type (NUL, '7') whose name ends in '/'. Any
        // other type, unknown ones too, has the data its size says, also
        // when its name ends in '/': it is made under the name without it.
        // A Solaris 'A' entry (an access-control list for the entry after
        // it) makes nothing, its data passed over.
        bytes_t link = tar_link_header("hard", "target");
        bytes_t sym = tar_header("sym", 0, '2');
        tar_set(sym, TAR_LINKNAME_OFFSET, "target");
        bytes_t ar;
        tar_add(ar, "target", "tt");
        tar_append(ar, with_size(link, 5));
        tar_add(ar, "after-hard", "1");
        tar_append(ar, with_size(sym, 512));
        tar_add(ar, "after-sym", "2");
        tar_append(ar, tar_header("chr", 512, '3'));
        tar_add(ar, "after-chr", "3");
        tar_append(ar, tar_header("blk", 1024, '4'));
        tar_add(ar, "after-blk", "4");
        tar_append(ar, tar_header("fifo", 512, '6'));
        tar_add(ar, "after-fifo", "6");
        tar_append(ar, tar_header("v7dir/", 512, '\0'));
        tar_add(ar, "after-v7dir", "0");
        tar_append(ar, tar_header("contdir/", 512, '7'));
        tar_add(ar, "after-contdir", "7");
        tar_add(ar, "unknown/", "unknown type's data", 'Z');
        tar_add(ar, "acl-dir/", TRAP, 'A');
        tar_add(ar, "acl-dir/", "", '5');
        tar_add(ar, "acl-file", TRAP, 'A');
        tar_add(ar, "acl-file", "af");
        tar_end(ar);
        cases.push_back({"links_devices_and_fifos_store_no_data", tar_cut_every(ar, 1024), {}, {},
                         {{"target", "tt"}, {"hard", "tt"}, {"after-hard", "1"}, {"after-sym", "2"}, {"chr", ""},
                          {"after-chr", "3"}, {"blk", ""}, {"after-blk", "4"}, {"fifo", ""}, {"after-fifo", "6"},
                          {"after-v7dir", "0"}, {"after-contdir", "7"}, {"unknown", "unknown type's data"},
                          {"acl-file", "af"}},
                         {"v7dir", "contdir", "acl-dir"}, {"trap"}, ""});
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
    {   // A parent that exists already is no failure: nothing printed.
        bytes_t ar;
        tar_add(ar, "d1/d2/f", "ff");
        tar_end(ar);
        cases.push_back({"existing_parent_passes_silently", {ar}, {"d1"}, {}, {{"d1/d2/f", "ff"}}, {"d1/d2"}, {},
                         ""});
    }
    {   // A parent that exists as a file cannot be made.
        bytes_t ar;
        tar_add(ar, "f1/inner", "in");
        tar_add(ar, "ok", "k");
        tar_end(ar);
        cases.push_back({"parent_that_is_a_file_is_reported", {ar}, {}, {{"f1", "file"}}, {{"f1", "file"}, {"ok", "k"}},
                         {}, {}, CANT_CREATE + "f1/inner\n"});
    }
    {   // A directory entry whose parents have no entries makes them, as a
        // file entry does, silently; an empty one is kept so.
        bytes_t ar;
        tar_add(ar, "p1/p2/", "", '5');
        tar_add(ar, "x/y/empty/", "", '5');
        tar_add(ar, "ok", "k");
        tar_end(ar);
        cases.push_back({"directory_with_a_missing_parent_makes_it", {ar}, {}, {}, {{"ok", "k"}},
                         {"p1", "p1/p2", "x/y/empty"}, {}, ""});
        // A parent that is a file: the directory cannot be made.
        bytes_t blocked;
        tar_add(blocked, "f/sub/", "", '5');
        tar_end(blocked);
        cases.push_back({"directory_under_a_file_is_reported", {blocked}, {}, {{"f", "file"}}, {{"f", "file"}}, {}, {},
                         CANT_MAKE_DIRECTORY + "f/sub\n"});
    }
    {   // A directory entry naming a directory that exists passes silently
        // (an archive made with `tar -C dir .` begins with "./"); one naming
        // a file is reported.
        bytes_t ar;
        tar_add(ar, "./", "", '5');
        tar_add(ar, "there/", "", '5');
        tar_add(ar, "there/f", "f");
        tar_add(ar, "afile/", "", '5');
        tar_end(ar);
        cases.push_back({"existing_directory_entry_passes_silently", {ar}, {"there"}, {{"afile", "x"}},
                         {{"there/f", "f"}, {"afile", "x"}}, {}, {}, CANT_MAKE_DIRECTORY + "afile\n"});
    }
    {   // The prefixes before the two '/' are "a" and "a/", and the second,
        // without its '/', is the directory just made, which exists: no
        // message. The open then uses the whole name.
        bytes_t ar;
        tar_add(ar, "a//b", "ab");
        tar_end(ar);
        cases.push_back({"double_slash_in_a_name", {ar}, {}, {}, {{"a/b", "ab"}}, {"a"}, {}, ""});
    }
    {   // Names are made relative to the working directory. A backslash is
        // no separator here: "\\" is a directory of that name.
        bytes_t ar;
        tar_add(ar, "/etc/x", "ex");
        tar_add(ar, "C:/cx", "cx");
        tar_add(ar, "d:dx", "dx");
        tar_add(ar, "//bs", "bs");
        tar_add(ar, "\\/bs2", "bs2");
        tar_end(ar);
        cases.push_back({"leading_separators_and_drive_prefixes_are_removed", {ar}, {}, {},
                         {{"etc/x", "ex"}, {"cx", "cx"}, {"dx", "dx"}, {"bs", "bs"}, {"\\/bs2", "bs2"}}, {"etc", "\\"},
                         {"C:", "d:dx", "../etc", "../cx", "bs2"}, ""});
    }
    {   // Refused; each entry's data is passed over, not read as headers.
        bytes_t ar;
        tar_add(ar, "../x1", TRAP);
        tar_add(ar, "a/../../x2", TRAP);
        tar_add(ar, "a/..", TRAP);
        tar_add(ar, "/../x3", TRAP);
        tar_add(ar, "next", "nx");
        tar_end(ar);
        cases.push_back({"file_names_with_a_parent_component_are_refused", tar_cut_every(ar, 2048), {}, {},
                         {{"next", "nx"}}, {}, {"../x1", "../x2", "a", "../x3", "trap"},
                         CANT_CREATE + "../x1\n" + CANT_CREATE + "a/../../x2\n" + CANT_CREATE + "a/..\n" +
                             CANT_CREATE + "../x3\n"});
    }
    {
        bytes_t ar;
        tar_add(ar, "../d/", "", '5');
        tar_add(ar, "e/../f", "", '5');
        tar_add(ar, "next", "nx");
        tar_end(ar);
        cases.push_back({"directory_names_with_a_parent_component_are_refused", {ar}, {}, {}, {{"next", "nx"}}, {},
                         {"../d", "e", "f", "trap"}, CANT_MAKE_DIRECTORY + "../d/\n" + CANT_MAKE_DIRECTORY + "e/../f\n"});
    }
    {   // ".." only counts as a whole component, and a backslash is no
        // separator here: "..\\x" is one name.
        bytes_t ar;
        tar_add(ar, "a..b", "1");
        tar_add(ar, "..x", "2");
        tar_add(ar, "x..", "3");
        tar_add(ar, ".../y", "4");
        tar_add(ar, "b\\..\\x4", "5");
        tar_end(ar);
        cases.push_back({"dots_inside_a_component_are_used_unchanged", {ar}, {}, {},
                         {{"a..b", "1"}, {"..x", "2"}, {"x..", "3"}, {".../y", "4"}, {"b\\..\\x4", "5"}}, {},
                         {"../x4", "x4"}, ""});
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
    {   // A tail shorter than a block, here most of a valid header, makes
        // nothing (the end of the stream calls it a cut).
        bytes_t ar;
        tar_add(ar, "a", "aaa");
        const size_t whole = ar.size();
        const bytes_t ghost = tar_header("ghost", 0);
        ar.insert(ar.end(), ghost.begin(), ghost.begin() + 300);
        cases.push_back({"last_chunk_under_512_bytes_makes_nothing", tar_cut(ar, {whole}), {}, {}, {{"a", "aaa"}}, {},
                         {"ghost"}, ""});
    }
    {   // The archive's last chunk may end right after the data, with no
        // padding: the skip to the block boundary passes the chunk's end,
        // and the file is whole (the end of the stream calls it a cut).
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
        // fails its checksum (reported), and no field is read past the block.
        bytes_t block(TAR_BLOCK_SIZE, '7');
        block[0] = 'q';
        bytes_t ar;
        tar_add(ar, "before", "bf");
        tar_append(ar, block);
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"digits_running_to_the_end_of_a_block", {ar}, {}, {}, {{"before", "bf"}, {"after", "af"}},
                         {}, {}, DAMAGED_HEADER});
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

// ---- Today's header forms --------------------------------------------------

// A pax extended header holding the given records.
void tar_add_pax(bytes_t& ar, const std::string& records, char typeflag = 'x')
{
    tar_add(ar, "./PaxHeaders/entry", records, typeflag);
}

std::vector<extract_case> format_cases()
{
    std::vector<extract_case> cases;
    {   // ustar: prefix + '/' + name, the prefix zero-terminated or a full
        // 155 bytes; GNU's magic puts other fields there, which are not a
        // prefix.
        const std::string full_prefix = std::string(150, 'p') + "/qqqq";
        bytes_t ar;
        bytes_t h = tar_header("file", 2);
        tar_set_ustar(h);
        tar_set(h, TAR_PREFIX_OFFSET, "deep/dir");
        tar_add_with_header(ar, h, "f1");
        h = tar_header("leaf", 2);
        tar_set_ustar(h);
        tar_set(h, TAR_PREFIX_OFFSET, full_prefix);
        tar_add_with_header(ar, h, "f2");
        h = tar_header("gnu", 2);
        tar_set(h, TAR_MAGIC_OFFSET, std::string("ustar  \0", 8));
        tar_set(h, TAR_PREFIX_OFFSET, "notaprefix");
        tar_add_with_header(ar, h, "f3");
        tar_end(ar);
        cases.push_back({"ustar_prefix", {ar}, {}, {},
                         {{"deep/dir/file", "f1"}, {full_prefix + "/leaf", "f2"}, {"gnu", "f3"}}, {}, {}, ""});
    }
    {   // GNU long names: an 'L' entry's data (to its first zero byte, or
        // all of it) names the next entry; neither is a file of its own.
        const std::string long_name = std::string(120, 'a') + "/" + std::string(130, 'b');
        bytes_t ar;
        tar_add(ar, "././@LongLink", long_name + std::string("\0junk", 5), 'L');
        tar_add(ar, long_name.substr(0, 100), "long");
        tar_add(ar, "././@LongLink", "nozero", 'L');
        tar_add(ar, "short", "nz");
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"gnu_long_names", tar_cut_every(ar, 512), {}, {},
                         {{long_name, "long"}, {"nozero", "nz"}, {"after", "af"}}, {},
                         {"@LongLink", "././@LongLink", long_name.substr(0, 100), "short"}, ""});
    }
    {   // pax: path, linkpath and size records for the next entry, the
        // header's data arriving in pieces of 7 bytes; a global header is
        // consumed; unknown keywords are passed over.
        bytes_t ar;
        tar_add_pax(ar, tar_pax_record("comment", "git commit id"), 'g');
        tar_add_pax(ar, tar_pax_record("path", "pax/" + std::string(200, 'n')) + tar_pax_record("SCHILY.x", "y") +
                            tar_pax_record("size", "5"));
        tar_add(ar, "cut-short-name", "fived");   // the header says 5 too
        tar_add_pax(ar, tar_pax_record("linkpath", "pax/" + std::string(200, 'n')));
        tar_append(ar, tar_link_header("copy", "ignored"));
        tar_add(ar, "after", "af");
        tar_end(ar);
        std::vector<size_t> sevens(ar.size() / 7, 7);
        cases.push_back({"pax_records_in_pieces", tar_cut(ar, sevens), {}, {},
                         {{"pax/" + std::string(200, 'n'), "fived"}, {"copy", "fived"}, {"after", "af"}}, {},
                         {"PaxHeaders", "cut-short-name", "ignored"}, ""});
    }
    {   // A pax size record overrides the header's; a malformed record ends
        // the reading of its header, and the records before it apply.
        struct malformed {
            const char* name;
            std::string record;
        };
        const malformed bad[] = {
            {"length-not-digits", "x5 size=1\n"},
            {"length-too-short", "3 a=\n"},
            {"no-equals", "12 sizenine\n"},
            {"junk-size", "13 size=12x4\n"},
            {"no-newline", "11 size=99!"},
            {"length-past-the-data", "99 size=1\n"},
        };
        bytes_t ar;
        std::vector<expected_file> files;
        for (const malformed& m : bad) {
            tar_add_pax(ar, tar_pax_record("path", std::string("m-") + m.name) + m.record +
                                tar_pax_record("path", "never"));
            tar_add(ar, "header-name", "ok");
            files.push_back({std::string("m-") + m.name, "ok"});
        }
        tar_add_pax(ar, tar_pax_record("size", "3"));
        tar_add(ar, "sized", "abcdef");   // the header's 6 bytes: only 3 are data
        tar_end(ar);
        // After "sized" and its 3 bytes, "def" and the padding are the rest
        // of its block; the end blocks follow.
        files.push_back({"sized", "abc"});
        cases.push_back({"pax_malformed_records", tar_cut_every(ar, 1024), {}, {}, files, {},
                         {"never", "header-name"}, ""});
    }
    {   // Hard links become copies of the earlier entry's bytes; one to a
        // missing or refused name is reported; one to itself (however
        // spelt) leaves the file as it is.
        bytes_t ar;
        tar_add(ar, "dir/target", "target bytes");
        tar_append(ar, tar_link_header("copy1", "dir/target"));
        tar_append(ar, tar_link_header("dir/copy2", "/dir//./target"));
        tar_append(ar, tar_link_header("missing", "no/such"));
        tar_append(ar, tar_link_header("up", "../outside"));
        tar_append(ar, tar_link_header("dir/target", "./dir/target"));
        tar_append(ar, tar_link_header("todir", "dir"));
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"hard_links_are_copies", tar_cut_every(ar, 1024), {}, {{"../outside", "secret"}},
                         {{"dir/target", "target bytes"}, {"copy1", "target bytes"}, {"dir/copy2", "target bytes"},
                          {"../outside", "secret"}, {"after", "af"}},
                         {}, {"missing", "up", "todir"},
                         TO_NOTHING + "missing\n" + LEADS_OUT + "up\n" + NOT_A_FILE + "todir\n"});
    }
    {   // A volume label creates nothing; a multi-volume continuation is
        // refused; their data is passed over.
        bytes_t ar;
        tar_add(ar, "volume-label", "", 'V');
        tar_add(ar, "../volume-label-names-no-file", "", 'V');
        tar_add(ar, "continued", TRAP, 'M');
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"volume_labels_and_continuations", {ar}, {}, {}, {{"after", "af"}}, {},
                         {"volume-label", "continued", "trap"}, OTHER_VOLUME + "continued\n"});
    }
    {   // A name longer than the platform keeps is refused, not used cut;
        // its data is passed over.
        const std::string too_long(NAME_LIMIT + 1, 'z');
        bytes_t ar;
        tar_add(ar, "././@LongLink", too_long, 'L');
        tar_add(ar, "zzz", TRAP);
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"name_longer_than_the_limit", {ar}, {}, {}, {{"after", "af"}}, {}, {"zzz", "trap"},
                         TOO_LONG + too_long.substr(0, NAME_LIMIT) + "\n"});
    }
    {   // A '..' that comes with a prefix or a path record is refused too.
        bytes_t ar;
        bytes_t h = tar_header("x", 0);
        tar_set_ustar(h);
        tar_set(h, TAR_PREFIX_OFFSET, "a/../..");
        tar_append(ar, h);
        tar_add_pax(ar, tar_pax_record("path", "../paxup"));
        tar_add(ar, "innocent", "");
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"parent_components_from_extensions", {ar}, {}, {}, {{"after", "af"}}, {},
                         {"x", "../x", "../paxup", "innocent"},
                         CANT_CREATE + "a/../../x\n" + CANT_CREATE + "../paxup\n"});
    }
    return cases;
}

// ---- Sparse files ----------------------------------------------------------

struct region {
    uint64_t offset;
    uint64_t size;
};

// The stored data of a sparse file (its regions, one after another), and
// the file itself.
std::string sparse_data(const std::vector<region>& map, uint32_t seed)
{
    std::string data;
    for (const region& r : map) {
        data += tar_pattern(static_cast<size_t>(r.size), seed++);
    }
    return data;
}

std::string sparse_file(const std::vector<region>& map, uint64_t real_size, uint32_t seed)
{
    std::string file(static_cast<size_t>(real_size), '\0');
    for (const region& r : map) {
        file.replace(static_cast<size_t>(r.offset), static_cast<size_t>(r.size),
                     tar_pattern(static_cast<size_t>(r.size), seed++));
    }
    return file;
}

std::string octal_field(uint64_t value)
{
    char field[13];
    snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(value));
    return std::string(field, 12);
}

// Old GNU: four map entries in the header, 21 in each extension block.
void tar_add_old_gnu_sparse(bytes_t& ar, const std::string& name, const std::vector<region>& map,
                            uint64_t real_size, const std::string& data)
{
    bytes_t h = tar_header(name, static_cast<uint32_t>(data.size()), 'S');
    std::string entries;
    size_t i = 0;
    for (; i < map.size() && i < TAR_SPARSE_ENTRIES; i++) {
        entries += octal_field(map[i].offset) + octal_field(map[i].size);
    }
    tar_set(h, TAR_SPARSE_OFFSET, entries);
    tar_set(h, TAR_REAL_SIZE_OFFSET, octal_field(real_size));
    tar_set(h, TAR_IS_EXTENDED_OFFSET, std::string(1, i < map.size() ? 1 : 0));
    tar_append(ar, h);
    while (i < map.size()) {
        bytes_t block(TAR_BLOCK_SIZE, 0);
        for (uint32_t slot = 0; slot < TAR_EXTENSION_ENTRIES && i < map.size(); slot++, i++) {
            const std::string entry = octal_field(map[i].offset) + octal_field(map[i].size);
            memcpy(block.data() + slot * TAR_SPARSE_ENTRY_SIZE, entry.data(), entry.size());
        }
        block[TAR_EXTENSION_IS_EXTENDED_OFFSET] = i < map.size() ? 1 : 0;
        tar_append(ar, block);
    }
    ar.insert(ar.end(), data.begin(), data.end());
    tar_pad(ar);
}

std::string map_as_list(const std::vector<region>& map)
{
    std::string list;
    for (const region& r : map) {
        list += (list.empty() ? "" : ",") + std::to_string(r.offset) + "," + std::to_string(r.size);
    }
    return list;
}

// pax 0.0: offset and numbytes records in pairs.
void tar_add_pax00_sparse(bytes_t& ar, const std::string& name, const std::vector<region>& map, uint64_t real_size,
                          const std::string& data)
{
    std::string records = tar_pax_record("GNU.sparse.size", std::to_string(real_size)) +
                          tar_pax_record("GNU.sparse.numblocks", std::to_string(map.size()));
    for (const region& r : map) {
        records += tar_pax_record("GNU.sparse.offset", std::to_string(r.offset)) +
                   tar_pax_record("GNU.sparse.numbytes", std::to_string(r.size));
    }
    tar_add_pax(ar, records);
    tar_add(ar, name, data);
}

// pax 0.1: the map as one list, the real name in GNU.sparse.name.
void tar_add_pax01_sparse(bytes_t& ar, const std::string& name, const std::vector<region>& map, uint64_t real_size,
                          const std::string& data)
{
    tar_add_pax(ar, tar_pax_record("GNU.sparse.size", std::to_string(real_size)) +
                        tar_pax_record("GNU.sparse.name", name) + tar_pax_record("GNU.sparse.map", map_as_list(map)));
    tar_add(ar, "./GNUSparseFile.1/" + name, data);
}

// pax 1.0: the map as decimal lines at the start of the data, in whole blocks.
void tar_add_pax10_sparse(bytes_t& ar, const std::string& name, const std::vector<region>& map, uint64_t real_size,
                          const std::string& data, const std::string& map_text_override = "")
{
    tar_add_pax(ar, tar_pax_record("GNU.sparse.major", "1") + tar_pax_record("GNU.sparse.minor", "0") +
                        tar_pax_record("GNU.sparse.name", name) +
                        tar_pax_record("GNU.sparse.realsize", std::to_string(real_size)));
    std::string text = std::to_string(map.size()) + "\n";
    for (const region& r : map) {
        text += std::to_string(r.offset) + "\n" + std::to_string(r.size) + "\n";
    }
    if (!map_text_override.empty()) {
        text = map_text_override;
    }
    text.resize((text.size() + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE, '\0');
    tar_add(ar, "./GNUSparseFile.1/" + name, text + data);
}

std::vector<extract_case> sparse_cases()
{
    std::vector<extract_case> cases;
    // Thirty regions: the old GNU header's four and two extension blocks.
    std::vector<region> many;
    for (uint64_t i = 0; i < 30; i++) {
        many.push_back({i * 3000 + 700, 100 + i * 7});
    }
    const uint64_t many_size = 30 * 3000 + 5000;
    const std::vector<region> three = {{0, 10}, {5000, 600}, {9000, 0}};
    const std::vector<region> ends_in_data = {{100, 50}, {2000, 48}};
    {
        bytes_t ar;
        tar_add_old_gnu_sparse(ar, "gnu-many", many, many_size, sparse_data(many, 1));
        tar_add_old_gnu_sparse(ar, "gnu-three", three, 9000, sparse_data(three, 2));
        tar_add_pax00_sparse(ar, "pax00", many, many_size, sparse_data(many, 3));
        tar_add_pax01_sparse(ar, "pax01", three, 9000, sparse_data(three, 4));
        tar_add_pax10_sparse(ar, "pax10", many, many_size, sparse_data(many, 5));
        tar_add_pax10_sparse(ar, "pax10-end", ends_in_data, 2048, sparse_data(ends_in_data, 6));
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"sparse_files_in_every_form", tar_cut_every(ar, 1536), {}, {},
                         {{"gnu-many", sparse_file(many, many_size, 1)}, {"gnu-three", sparse_file(three, 9000, 2)},
                          {"pax00", sparse_file(many, many_size, 3)}, {"pax01", sparse_file(three, 9000, 4)},
                          {"pax10", sparse_file(many, many_size, 5)},
                          {"pax10-end", sparse_file(ends_in_data, 2048, 6)}, {"after", "af"}},
                         {}, {"GNUSparseFile.1", "PaxHeaders"}, ""});
    }
    {   // Damaged maps: refused, their data passed over.
        const std::vector<region> past_end = {{0, 10}, {95, 10}};
        const std::vector<region> out_of_order = {{500, 10}, {100, 10}};
        const std::vector<region> overlapping = {{100, 50}, {120, 10}};
        bytes_t ar;
        tar_add_old_gnu_sparse(ar, "past-end", past_end, 100, sparse_data(past_end, 1));
        tar_add_pax00_sparse(ar, "out-of-order", out_of_order, 1000, sparse_data(out_of_order, 2));
        tar_add_pax01_sparse(ar, "overlapping", overlapping, 1000, sparse_data(overlapping, 3));
        tar_add_pax10_sparse(ar, "short-data", three, 9000, sparse_data(three, 4).substr(0, 300));
        tar_add_pax10_sparse(ar, "not-decimal", three, 9000, sparse_data(three, 5), "3\n0\nten\n");
        tar_add_pax10_sparse(ar, "too-many", three, 9000, sparse_data(three, 6),
                             std::to_string(SPARSE_REGION_LIMIT + 1) + "\n");
        tar_add_pax(ar, tar_pax_record("GNU.sparse.major", "2") + tar_pax_record("GNU.sparse.realsize", "10"));
        tar_add(ar, "unknown-format", "0123456789");
        tar_add(ar, "after", "af");
        tar_end(ar);
        cases.push_back({"damaged_sparse_maps_are_refused", tar_cut_every(ar, 1024), {}, {}, {{"after", "af"}}, {},
                         {"past-end", "out-of-order", "overlapping", "short-data", "not-decimal", "too-many",
                          "unknown-format"},
                         BAD_SPARSE_MAP + "past-end\n" + BAD_SPARSE_MAP + "out-of-order\n" + BAD_SPARSE_MAP +
                             "overlapping\n" + BAD_SPARSE_MAP + "short-data\n" + BAD_SPARSE_MAP + "not-decimal\n" +
                             BAD_SPARSE_MAP + "too-many\n" + BAD_SPARSE_MAP + "unknown-format\n"});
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
        const std::string contents = file_contents(file.path);
        // Large contents are not printed whole.
        if (file.contents.size() > 200) {
            EXPECT_TRUE(contents == file.contents)
                << file.path << ": " << contents.size() << " bytes, expected " << file.contents.size();
        } else {
            EXPECT_EQ(contents, file.contents) << file.path;
        }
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
INSTANTIATE_TEST_SUITE_P(Formats, ExtractChunks, testing::ValuesIn(format_cases()),
                         [](const testing::TestParamInfo<extract_case>& info) { return info.param.title; });
INSTANTIATE_TEST_SUITE_P(Sparse, ExtractChunks, testing::ValuesIn(sparse_cases()),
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
// before it is complete. The child's files may not grow past 1000 bytes,
// so the write of the second entry comes up short, as on a full disk.
TEST_F(Extract, FailedWriteEndsTheProcessWithStatus2)
{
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
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 1000;
            setrlimit(RLIMIT_FSIZE, &limit);
            for (const bytes_t& chunk : chunks) {
                extract_tar_chunk(chunk.data(), static_cast<uint32_t>(chunk.size()));
            }
            exit(0);
        },
        testing::ExitedWithCode(2), "^derave: error - can't write file, disk full\\?\n");
    EXPECT_EQ(file_contents("first"), "complete");
}

}  // namespace

namespace {

// Sizes of 4 GiB and more, in each form a header may give them, are
// counted in 64 bits: the entry after each is found where it is. The huge
// entries are passed over (a global header, refused names), so nothing
// large is written.
TEST_F(Extract, SizesOf4GiBAndMoreAreCountedWhole)
{
    const uint64_t octal_size = (uint64_t{1} << 32) + 3;
    const uint64_t base256_size = (uint64_t{8} << 30) + 5;
    const uint64_t pax_size = (uint64_t{8} << 30) + 7;
    std::vector<uint8_t> zeros(1 << 20, 0);
    testing::internal::CaptureStdout();
    auto feed_zeros = [&](uint64_t count) {
        count = (count + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
        while (count != 0) {
            const uint32_t piece = count < zeros.size() ? static_cast<uint32_t>(count) : static_cast<uint32_t>(zeros.size());
            extract_tar_chunk(zeros.data(), piece);
            count -= piece;
        }
    };
    auto feed_bytes = [](const bytes_t& bytes) { extract_tar_chunk(bytes.data(), static_cast<uint32_t>(bytes.size())); };

    bytes_t first;
    tar_add(first, "first", "1");
    bytes_t g = tar_header("global", 0, 'g');
    tar_set(g, TAR_SIZE_OFFSET, "40000000003");
    tar_append(first, g);
    feed_bytes(first);
    feed_zeros(octal_size);

    bytes_t big = tar_header("../big", 0);
    tar_set(big, TAR_SIZE_OFFSET, tar_base256(base256_size));
    feed_bytes(big);
    feed_zeros(base256_size);

    bytes_t pax;
    tar_add(pax, "./PaxHeaders/paxbig", tar_pax_record("size", std::to_string(pax_size)), 'x');
    tar_append(pax, tar_header("../paxbig", 0));
    feed_bytes(pax);
    feed_zeros(pax_size);

    bytes_t after;
    tar_add(after, "after", "af");
    tar_end(after);
    feed_bytes(after);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), CANT_CREATE + "../big\n" + CANT_CREATE + "../paxbig\n");
    EXPECT_EQ(finish_tar_stream(), TAR_COMPLETE);
    EXPECT_EQ(file_contents("first"), "1");
    EXPECT_EQ(file_contents("after"), "af");
}

// What the end of the bytes says. On the block boundary where a header
// is due the stream is complete (it lacks only its end blocks), and after
// the first end block; anywhere else it is a cut: inside an entry's data
// (whose name is then the entry in progress), its padding, a header block,
// an old GNU sparse file's map blocks, or between an extension header and
// the entry it names. A first block that is neither a header nor zeros is
// no tar archive, and nothing of it is extracted; nor is less than a block.
TEST_F(Extract, FinishTellsWhatTheStreamLacked)
{
    bytes_t archive;
    tar_add(archive, "a", tar_pattern(700, 3));
    tar_add(archive, "b", "bee");
    const size_t a_data_end = TAR_BLOCK_SIZE + 700;
    const size_t b_header = 3 * TAR_BLOCK_SIZE;
    bytes_t ended = archive;
    tar_end(ended);
    bytes_t sparse;
    tar_add_old_gnu_sparse(sparse, "s", std::vector<region>(10, region{0, 0}), 0, "");
    bytes_t long_name;
    tar_add(long_name, "././@LongLink", std::string(150, 'n'), 'L');
    bytes_t pax;
    tar_add(pax, "./PaxHeaders/p", tar_pax_record("path", "p"), 'x');
    bytes_t global;
    tar_add(global, "a", "aaa");
    tar_add(global, "./PaxHeaders/g", tar_pax_record("comment", "c"), 'g');
    bytes_t not_tar(3 * TAR_BLOCK_SIZE, 'x');
    tar_append(not_tar, tar_header("hidden", 0));
    auto first = [](const bytes_t& bytes, size_t count) { return bytes_t(bytes.begin(), bytes.begin() + count); };

    const struct {
        const char* title;
        bytes_t bytes;
        int result;
        const char* in_progress;
    } cases[] = {
        {"inside a's data", first(archive, a_data_end - 1), TAR_TRUNCATED, "a"},
        {"inside a's padding", first(archive, a_data_end + 1), TAR_TRUNCATED, nullptr},
        {"on b's header boundary", first(archive, b_header), TAR_COMPLETE, nullptr},
        {"inside b's header", first(archive, b_header + 100), TAR_TRUNCATED, nullptr},
        {"whole, without end blocks", archive, TAR_COMPLETE, nullptr},
        {"inside the first end block", first(ended, archive.size() + 100), TAR_TRUNCATED, nullptr},
        {"inside the second end block", first(ended, archive.size() + 600), TAR_COMPLETE, nullptr},
        {"inside a sparse file's map blocks", first(sparse, TAR_BLOCK_SIZE), TAR_TRUNCATED, nullptr},
        {"after a long name, before its entry", long_name, TAR_TRUNCATED, nullptr},
        {"after pax records, before their entry", pax, TAR_TRUNCATED, nullptr},
        {"after a pax global header", global, TAR_COMPLETE, nullptr},
        {"nothing at all", {}, TAR_COMPLETE, nullptr},
        {"only zeros", bytes_t(3000, 0), TAR_COMPLETE, nullptr},
        {"a short stream of zeros", bytes_t(100, 0), TAR_NOT_AN_ARCHIVE, nullptr},
        {"a short stream that is not zeros", bytes_t(100, 'q'), TAR_NOT_AN_ARCHIVE, nullptr},
        {"a first block that is no header", not_tar, TAR_NOT_AN_ARCHIVE, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reset_tar_extractor();
        testing::internal::CaptureStdout();
        for (const bytes_t& chunk : tar_cut_every(c.bytes, 512)) {
            extract_tar_chunk(chunk.data(), static_cast<uint32_t>(chunk.size()));
        }
        const int result = finish_tar_stream();
        const char* in_progress = entry_in_progress();
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(in_progress != nullptr ? in_progress : "(none)"),
                  std::string(c.in_progress != nullptr ? c.in_progress : "(none)"));
    }
    EXPECT_FALSE(path_exists("hidden"));
}

}  // namespace
