// The usage banner: its exact line structure, as printed by the entry when
// no archive is named.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "version.h"

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line has no newline";
    return lines;
}

TEST(Banner, PrintedWithoutAnArchiveNamed)
{
    char program[] = "kevra2";
    char* argv[] = {program, nullptr};
    testing::internal::CaptureStdout();
    const int status = kevra2_main(1, argv);
    fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 1);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 8u) << text;
    EXPECT_EQ(lines[3], "USAGE: KEVRA2 <filename> to extract from TGZ/TAR archive");
    for (int i : {1, 2}) {
        EXPECT_FALSE(lines[i].empty()) << "attribution line " << i + 1;
    }
    // The attribution line names the program and the version the build set.
    EXPECT_EQ(lines[1].rfind("kevra2 " KEVRA2_VERSION " - ", 0), 0u) << lines[1];
    // Lines 5 and 6 begin with exactly one space.
    for (int i : {4, 5}) {
        ASSERT_GE(lines[i].size(), 2u) << "line " << i + 1;
        EXPECT_EQ(lines[i][0], ' ') << "line " << i + 1;
        EXPECT_NE(lines[i][1], ' ') << "line " << i + 1;
    }
    // Two empty lines end it: the string's two newlines after line 6 and
    // the one that puts adds.
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
    EXPECT_NE(text[text.size() - 4], '\n');
}

}  // namespace
