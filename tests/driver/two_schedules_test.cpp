// The whole program on archives that span several windows, with the tar
// extractor on the helper thread and, threads refused as when none can be
// started, in line: the same files, bytes, messages in the same order and
// status either way, sound, cut in the middle of a window, damaged,
// with a wrong CRC, in several members, refused as no tar, and a failed
// write, which ends the run at once with nothing printed after it.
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
        atexit([] { fs::remove_all(directory); });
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

const variant VARIANTS[] = {
    {"Sound", sound},   {"CutInsideAWindow", cut}, {"Damaged", damaged},
    {"WrongCrc", wrong_crc}, {"TwoMembers", two_members}, {"NoTar", not_tar},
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
    if (GetParam().make == sound || GetParam().make == two_members) {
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
// archive: the stream is damaged further on, and nothing more is printed.
void extract_until_the_write_fails(const std::string& archive, bool threads)
{
    dup2(2, 1);   // the messages go where the death test looks
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {300000, 300000};
    setrlimit(RLIMIT_FSIZE, &limit);
    handoff_allow_threads(threads ? 1 : 0);
    char program[] = "kevra2";
    std::string path = archive;
    char* argv[] = {program, path.data(), nullptr};
    scratch_dir dir;
    enter_scratch_dir(dir);
    kevra2_main(2, argv);
}

TEST(TwoSchedulesWriteFailure, EndsTheRunAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const tree_t source = source_tree();
    const std::string directory = work_directory();
    bytes_t gz = gzipped(directory, tar_of(source));
    gz[gz.size() * 9 / 10] ^= 0x5A;   // damage after big.txt, which fails
    const std::string archive = write_temp(directory, "write.tgz", gz);
    // The message, and nothing after it.
    const std::string last_the_message = "\nderave: error - can't write file, disk full\\?\n$";
    EXPECT_EXIT(extract_until_the_write_fails(archive, true), ::testing::ExitedWithCode(2), last_the_message);
    EXPECT_EXIT(extract_until_the_write_fails(archive, false), ::testing::ExitedWithCode(2), last_the_message);
}

}  // namespace
