// Making the directories for an entry name, and what they do to the name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tar/output_files.h"
#include "tar/scratch_dir.h"

namespace {

const std::string CANT_MAKE_DIRECTORY = "derave: error - unable to create directory\n";

class OutputFiles : public testing::Test {
protected:
    void SetUp() override { enter_scratch_dir(dir); }
    void TearDown() override { leave_scratch_dir(dir); }
    scratch_dir dir;
};

std::string captured_stdout_of(void (*make)(char*), std::vector<char>& name)
{
    testing::internal::CaptureStdout();
    make(name.data());
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<char> writable(const std::string& text)
{
    std::vector<char> name(text.begin(), text.end());
    name.push_back('\0');
    return name;
}

struct parents_case {
    const char* name;
    std::vector<std::string> dirs;
    std::string output;
};

// Every prefix before a '/' is made, shortest first, and the name is as it
// was afterwards. The prefix before the second of two '/' in a row names
// the directory just made, which exists: no failure.
TEST_F(OutputFiles, ParentDirectoriesLeaveTheNameAsItWas)
{
    const parents_case cases[] = {
        {"a/b/c", {"a", "a/b"}, ""},
        {"p/q/", {"p", "p/q"}, ""},
        {"d//e", {"d"}, ""},
        {"plain", {}, ""},
    };
    for (const parents_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> name = writable(c.name);
        EXPECT_EQ(captured_stdout_of(create_parent_directories, name), c.output);
        EXPECT_STREQ(name.data(), c.name);
        for (const std::string& path : c.dirs) {
            EXPECT_TRUE(is_directory(path)) << path;
        }
    }
    EXPECT_FALSE(path_exists("plain"));
    EXPECT_FALSE(path_exists("a/b/c"));
}

// One trailing '/' is removed in place before the directory is made.
TEST_F(OutputFiles, DirectoryLosesOneTrailingSlash)
{
    std::vector<char> name = writable("made/");
    EXPECT_EQ(captured_stdout_of(create_directory, name), "");
    EXPECT_STREQ(name.data(), "made");
    EXPECT_TRUE(is_directory("made"));

    // It exists now, as a directory: no failure. A file in its place is one.
    name = writable("made");
    EXPECT_EQ(captured_stdout_of(create_directory, name), "");
    FILE* file = fopen("plainfile", "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    name = writable("plainfile/");
    EXPECT_EQ(captured_stdout_of(create_directory, name), CANT_MAKE_DIRECTORY);

    name = writable("twice//");
    captured_stdout_of(create_directory, name);
    EXPECT_STREQ(name.data(), "twice/");

    name = writable("");
    EXPECT_EQ(captured_stdout_of(create_directory, name), CANT_MAKE_DIRECTORY);
}

}  // namespace
