// Files written behind: every byte in order, in pieces bigger than the ring
// and across its end, times set; nothing taken when threads are refused;
// and a write that fails removes every file and directory made after it
// (the latest first), whether the failure is found while queueing or while
// waiting, with the message last and status 2.
#include "tar/write_behind.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tar/scratch_dir.h"
#include "tar/tar_builder.h"

namespace fs = std::filesystem;

namespace {

int new_file(const std::string& name) { return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644); }

void hand_over(const std::string& name, const std::string& data, int64_t mtime, uint32_t piece)
{
    const int handle = new_file(name);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(write_behind_take(handle, name.c_str()), 0);
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t count = std::min<size_t>(piece, data.size() - at);
        write_behind_data(handle, reinterpret_cast<const uint8_t*>(data.data() + at), static_cast<uint32_t>(count));
    }
    file_attributes attributes = {};
    attributes.mtime = mtime;
    attributes.has_mtime = 1;
    write_behind_close(handle, attributes);
}

TEST(WriteBehind, WritesEveryFileWhole)
{
    scratch_dir dir;
    enter_scratch_dir(dir);
    write_behind_begin();
    ASSERT_EQ(write_behind_running(), 1);
    // Small files by the hundred (the queue goes round), sizes that leave the
    // ring's stretches at odd offsets, and big files in pieces up to 300 KiB.
    const uint32_t pieces[] = {1, 511, 4096, 65536, 300000};
    for (int i = 0; i < 400; i++) {
        const size_t size = i % 50 == 7 ? 700000 + static_cast<size_t>(i) : static_cast<size_t>(i * 37 % 3000);
        hand_over("f" + std::to_string(i), tar_pattern(size, static_cast<uint32_t>(i)), 1000000 + i,
                  pieces[i % 5]);
    }
    write_behind_end();
    EXPECT_EQ(write_behind_running(), 0);
    for (int i = 0; i < 400; i++) {
        const std::string name = "f" + std::to_string(i);
        const size_t size = i % 50 == 7 ? 700000 + static_cast<size_t>(i) : static_cast<size_t>(i * 37 % 3000);
        EXPECT_TRUE(file_contents(name) == tar_pattern(size, static_cast<uint32_t>(i))) << name;
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000 + i) << name;
    }
    leave_scratch_dir(dir);
}

TEST(WriteBehind, TakesNothingWithoutItsThread)
{
    scratch_dir dir;
    enter_scratch_dir(dir);
    write_behind_allow_threads(0);
    write_behind_begin();
    EXPECT_EQ(write_behind_running(), 0);
    const int handle = new_file("in-line");
    EXPECT_EQ(write_behind_take(handle, "in-line"), 1);
    close(handle);
    write_behind_drain();
    write_behind_end();
    write_behind_allow_threads(1);
    leave_scratch_dir(dir);
}

// In the child: a file whose write fails, then `later` files handed over,
// then a drain.
void fail_then_hand_over(const std::string& into, int later)
{
    dup2(2, 1);   // the messages go where the death test looks
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(chdir(into.c_str()), 0);
    write_behind_begin();
    hand_over("fails", tar_pattern(2000, 1), 0, 2000);
    for (int i = 0; i < later; i++) {
        if (i % 4 == 1) {
            const std::string directory = "dir" + std::to_string(i);
            EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
            write_behind_made_directory(directory.c_str());
            hand_over(directory + "/in", "a few bytes", 0, 100);
        }
        hand_over("later" + std::to_string(i), "a few bytes", 0, 100);
    }
    write_behind_drain();
    exit(0);
}

TEST(WriteBehind, AFailedWriteRemovesTheFilesMadeAfterIt)
{
    GTEST_FLAG_SET(death_test_style, "fast");   // the child works where the parent looks
    scratch_dir dir;
    enter_scratch_dir(dir);
    // The writer finds the failure at some point among the later files,
    // which one depends on the schedule: several rounds, so that it is
    // found both while files are queued and while the drain waits.
    for (int round = 0; round < 12; round++) {
        const std::string into = fs::absolute("round" + std::to_string(round)).string();
        fs::create_directory(into);
        const int later = round % 3 == 0 ? 0 : 3 + round * 5;
        EXPECT_EXIT(fail_then_hand_over(into, later), ::testing::ExitedWithCode(2),
                    "^derave: error - can't write file, disk full\\?\nfails\n$");   // and the file it left short
        EXPECT_EQ(fs::file_size(into + "/fails"), 1000u);
        size_t files = 0;
        for (const auto& item : fs::directory_iterator(into)) {
            (void)item;
            files++;
        }
        EXPECT_EQ(files, 1u) << "round " << round;
    }
    leave_scratch_dir(dir);
}

}  // namespace
