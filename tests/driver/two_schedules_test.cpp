// The whole program on archives that span several windows, with the tar
// extractor on the helper thread and the files written behind it on
// another, and, threads refused as when none can be started, in line: the
// same files, bytes, messages in the same order and status either way,
// sound, cut in the middle of a window, damaged, with a wrong CRC, in
// several members, refused as no tar, plain, and a failed write, which
// ends the run at once with nothing printed after it and no file made
// after the one it failed in.
//
// The archives are compressed by gzip itself, so that the fast loop and
// dynamic blocks run.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "driver/driver.h"
#include "driver/handoff.h"
#include "tar/scratch_dir.h"
#include "tar/tar_builder.h"
#include "tar/tar_extract.h"
#include "tar/write_behind.h"

namespace fs = std::filesystem;

namespace {

typedef std::map<std::string, std::string> tree_t;

// Many small files (the extractor's slow part), then a big one whose data
// crosses several window ends, then more small ones.
tree_t source_tree()
{
    tree_t tree;
    for (int i = 0; i < 40; i++) {
        tree["small/a" + std::to_string(i) + ".txt"] = std::string(200 + 37 * static_cast<size_t>(i), 'a' + i % 26);
    }
    std::string text;
    for (int line = 0; text.size() < 700000; line++) {
        text += "line " + std::to_string(line * 7 % 1000) + " of the big text, word " +
                std::to_string(line % 37) + "\n";
    }
    tree["big.txt"] = text;
    tree["mixed.bin"] = tar_pattern(150000, 3) + text.substr(0, 100000);
    for (int i = 0; i < 20; i++) {
        tree["tail/z" + std::to_string(i) + ".txt"] = tar_pattern(1000 + 100 * static_cast<size_t>(i), 10 + i);
    }
    return tree;
}

// A directory of this process's own for the archives (tests run in
// parallel), removed at the end.
std::string work_directory()
{
    static std::string directory;
    if (directory.empty()) {
        std::string pattern = (fs::temp_directory_path() / "kevra2-schedules-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        // Removed by the process that made it, not by a death test's child.
        static const pid_t maker = getpid();
        atexit([] {
            if (getpid() == maker) {
                fs::remove_all(directory);
            }
        });
    }
    return directory;
}

bytes_t tar_of(const tree_t& tree)
{
    bytes_t archive;
    for (const auto& [name, data] : tree) {
        tar_add(archive, name, data);
    }
    tar_end(archive);
    return archive;
}

std::string write_temp(const std::string& directory, const std::string& name, const bytes_t& data)
{
    const std::string path = directory + "/" + name;
    write_file(path, std::string(data.begin(), data.end()));
    return path;
}

bytes_t read_bytes(const std::string& path)
{
    const std::string text = file_contents(path);
    return bytes_t(text.begin(), text.end());
}

// gzip -6 of `data`, as gzip writes it.
bytes_t gzipped(const std::string& directory, const bytes_t& data)
{
    const std::string in = write_temp(directory, "in.tar", data);
    const std::string out = directory + "/out.gz";
    EXPECT_EQ(system(("gzip -n -6 -c '" + in + "' > '" + out + "'").c_str()), 0);
    return read_bytes(out);
}

tree_t snapshot(const std::string& root)
{
    tree_t tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(item.path(), root).string();
        tree[name] = item.is_directory() ? std::string("<dir>") : file_contents(item.path().string());
    }
    return tree;
}

struct run_result {
    int status;
    std::string printed;
    tree_t tree;
};

// One run of the program in a fresh directory, the extractor on the
// helper thread or in line.
run_result run_program(const std::string& archive, bool threads)
{
    reset_tar_extractor();
    reset_diagnostics();
    handoff_allow_threads(threads ? 1 : 0);
    write_behind_allow_threads(threads ? 1 : 0);
    scratch_dir dir;
    enter_scratch_dir(dir);
    char program[] = "kevra2";
    std::string path = archive;
    char* argv[] = {program, path.data(), nullptr};
    testing::internal::CaptureStdout();
    run_result result;
    result.status = kevra2_main(2, argv);
    fflush(stdout);
    result.printed = testing::internal::GetCapturedStdout();
    result.tree = snapshot(".");
    leave_scratch_dir(dir);
    handoff_allow_threads(1);
    write_behind_allow_threads(1);
    return result;
}

struct variant {
    const char* name;
    bytes_t (*make)(const bytes_t& tar, const bytes_t& gz);
};

bytes_t sound(const bytes_t&, const bytes_t& gz) { return gz; }

// Cut where about 60% of the deflate data is there: inside a window.
bytes_t cut(const bytes_t&, const bytes_t& gz) { return bytes_t(gz.begin(), gz.begin() + gz.size() * 6 / 10); }

bytes_t damaged(const bytes_t&, const bytes_t& gz)
{
    bytes_t copy = gz;
    copy[copy.size() / 2] ^= 0x5A;
    return copy;
}

bytes_t wrong_crc(const bytes_t&, const bytes_t& gz)
{
    bytes_t copy = gz;
    copy[copy.size() - 8] ^= 1;
    return copy;
}

// The same tar as two members, cut at an odd offset inside a window.
bytes_t two_members(const bytes_t& tar, const bytes_t&)
{
    const std::string directory = work_directory();
    const size_t at = 200001;
    bytes_t first = gzipped(directory, bytes_t(tar.begin(), tar.begin() + at));
    const bytes_t second = gzipped(directory, bytes_t(tar.begin() + at, tar.end()));
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Sound gzip data that is no tar archive: refused at its first block, and
// still decoded to its end and checked.
bytes_t not_tar(const bytes_t& tar, const bytes_t&)
{
    bytes_t text(tar.begin() + 512, tar.end());
    return gzipped(work_directory(), text);
}

bytes_t plain(const bytes_t& tar, const bytes_t&) { return tar; }

// A plain archive cut inside big.txt's data.
bytes_t plain_cut(const bytes_t& tar, const bytes_t&) { return bytes_t(tar.begin(), tar.begin() + 400000); }

const variant VARIANTS[] = {
    {"Sound", sound},   {"CutInsideAWindow", cut}, {"Damaged", damaged},
    {"WrongCrc", wrong_crc}, {"TwoMembers", two_members}, {"NoTar", not_tar},
    {"Plain", plain},   {"PlainCut", plain_cut},
};

// Test names and failure reports show the variant, not its bytes.
void PrintTo(const variant& v, std::ostream* os) { *os << v.name; }

class TwoSchedules : public ::testing::TestWithParam<variant> {};

TEST_P(TwoSchedules, GiveTheSameRun)
{
    const tree_t source = source_tree();
    const bytes_t tar = tar_of(source);
    const std::string directory = work_directory();
    const bytes_t gz = gzipped(directory, tar);
    const std::string archive = write_temp(directory, std::string(GetParam().name) + ".tgz",
                                           GetParam().make(tar, gz));

    const run_result threaded = run_program(archive, true);
    const run_result in_line = run_program(archive, false);

    EXPECT_EQ(threaded.status, in_line.status);
    EXPECT_EQ(threaded.printed, in_line.printed);
    EXPECT_TRUE(threaded.tree == in_line.tree) << "the trees differ";
    if (GetParam().make == sound || GetParam().make == two_members || GetParam().make == plain) {
        EXPECT_EQ(threaded.status, 0);
        EXPECT_EQ(threaded.printed, "");
        for (const auto& [name, data] : source) {
            ASSERT_EQ(threaded.tree.count(name), 1u) << name;
            EXPECT_TRUE(threaded.tree.at(name) == data) << name;
        }
    } else {
        EXPECT_NE(threaded.printed, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, TwoSchedules, ::testing::ValuesIn(VARIANTS),
                         [](const ::testing::TestParamInfo<variant>& info) { return std::string(info.param.name); });

// A write that fails (here: past a file size limit, as on a full disk)
// ends the run with status 2 and its message, whatever comes later in the
// archive (a damaged stretch further on), and nothing more is printed; the
// files after the one it failed in are not there, however far the
// extraction had gone on while the writing was behind it.
void extract_until_the_write_fails(const std::string& archive, const std::string& into, rlim_t file_limit,
                                   bool threads)
{
    dup2(2, 1);   // the messages go where the death test looks
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {file_limit, file_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    handoff_allow_threads(threads ? 1 : 0);
    write_behind_allow_threads(threads ? 1 : 0);
    reset_tar_extractor();
    reset_diagnostics();
    char program[] = "kevra2";
    std::string path = archive;
    char* argv[] = {program, path.data(), nullptr};
    EXPECT_EQ(chdir(into.c_str()), 0);
    kevra2_main(2, argv);
}

// Many small files, one over the limit, many more small ones, some in new
// directories, then a block that is no header.
bytes_t small_files_then_a_big_one()
{
    bytes_t archive;
    for (int i = 0; i < 40; i++) {
        tar_add(archive, "f" + std::to_string(100 + i), tar_pattern(500, i));
    }
    tar_add(archive, "g.bin", tar_pattern(2000, 50));
    for (int i = 0; i < 40; i++) {
        if (i % 10 == 5) {
            tar_add(archive, "d" + std::to_string(i) + "/", "", '5');
            tar_add(archive, "d" + std::to_string(i) + "/e/", "", '5');
            tar_add(archive, "d" + std::to_string(i) + "/e/in", "x");
        }
        tar_add(archive, "h" + std::to_string(100 + i), tar_pattern(500, i));
    }
    archive.insert(archive.end(), 512, 'x');
    tar_end(archive);
    return archive;
}

struct write_failure {
    const char* name;
    bool compressed;
    bool small_files;
    rlim_t file_limit;
    const char* left_short;   // the file the limit cuts
};

void PrintTo(const write_failure& w, std::ostream* os) { *os << w.name; }

class TwoSchedulesWriteFailure : public ::testing::TestWithParam<write_failure> {};

TEST_P(TwoSchedulesWriteFailure, EndsTheRunAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "fast");   // the child works where the parent looks
    const write_failure& w = GetParam();
    const std::string directory = work_directory();
    bytes_t archive = w.small_files ? small_files_then_a_big_one() : tar_of(source_tree());
    if (w.compressed) {
        archive = gzipped(directory, archive);
        archive[archive.size() * 9 / 10] ^= 0x5A;   // damage after the file that fails
    }
    const std::string path = write_temp(directory, std::string(w.name) + ".archive", archive);
    // The message and the file it left short, the only lines: nothing
    // printed after them, and nothing about later entries before them.
    const std::string last_the_message =
        "^derave: error - can't write file, disk full\\?\n" + std::string(w.left_short) + "\n$";
    const std::string behind = directory + "/" + w.name + "-behind";
    const std::string in_line = directory + "/" + w.name + "-in-line";
    fs::create_directories(behind);
    fs::create_directories(in_line);
    EXPECT_EXIT(extract_until_the_write_fails(path, behind, w.file_limit, true), ::testing::ExitedWithCode(2),
                last_the_message);
    EXPECT_EXIT(extract_until_the_write_fails(path, in_line, w.file_limit, false), ::testing::ExitedWithCode(2),
                last_the_message);
    const tree_t tree = snapshot(behind);
    EXPECT_TRUE(tree == snapshot(in_line)) << "the trees differ";
    EXPECT_EQ(tree.count(w.small_files ? "f139" : "big.txt"), 1u);   // the one it failed in, or before
    EXPECT_EQ(tree.count(w.small_files ? "h100" : "mixed.bin"), 0u);
}

const write_failure WRITE_FAILURES[] = {
    {"BigFileCompressed", true, false, 300000, "big.txt"},
    {"BigFilePlain", false, false, 300000, "big.txt"},
    {"AmongSmallFilesCompressed", true, true, 1000, "g.bin"},
    {"AmongSmallFilesPlain", false, true, 1000, "g.bin"},
};

INSTANTIATE_TEST_SUITE_P(Archives, TwoSchedulesWriteFailure, ::testing::ValuesIn(WRITE_FAILURES),
                         [](const ::testing::TestParamInfo<write_failure>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
