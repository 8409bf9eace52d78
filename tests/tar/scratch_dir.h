// A fresh directory per test, entered with chdir, and helpers to look at
// what was extracted there.
//
// The test works in <temp>/work, so that a name which escapes with ".."
// lands in <temp>, where the test can see it and the cleanup removes it.
#ifndef KEVRA2_TESTS_SCRATCH_DIR_H
#define KEVRA2_TESTS_SCRATCH_DIR_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

struct scratch_dir {
    std::string outer;      // the temporary directory itself
    std::string previous;   // the working directory to return to
};

inline void enter_scratch_dir(scratch_dir& dir)
{
    dir.previous = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "kevra2-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir.outer = pattern;
    std::filesystem::create_directory(dir.outer + "/work");
    ASSERT_EQ(chdir((dir.outer + "/work").c_str()), 0);
}

inline void leave_scratch_dir(scratch_dir& dir)
{
    if (dir.outer.empty()) {
        return;
    }
    EXPECT_EQ(chdir(dir.previous.c_str()), 0);
    std::error_code ignored;
    std::filesystem::permissions(dir.outer, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir.outer, ignored);
    dir.outer.clear();
}

inline bool is_regular_file(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

inline bool is_directory(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

inline bool path_exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

inline std::string file_contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

#endif
