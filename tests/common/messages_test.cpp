// Entry names after a message are printed so that they can neither forge
// a line nor reach the terminal as control sequences.
#include <string>

#include <gtest/gtest.h>

#include "common/messages.h"

namespace {

std::string printed_name(const std::string& name)
{
    testing::internal::CaptureStdout();
    report_name(name.c_str());
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(ReportName, EscapesWhatCouldActOnATerminal)
{
    const struct {
        std::string name;
        std::string line;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt\n"},
        {"two\nlines", "two\\nlines\n"},
        {"tab\there", "tab\\there\n"},
        {"back\\slash", "back\\\\slash\n"},
        {"\x1b[2Jclear", "\\033[2Jclear\n"},
        {"bell\x07 del\x7f cr\r", "bell\\007 del\\177 cr\\015\n"},
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5\n"},   // UTF-8 stays readable
        {"emoji \xf0\x9f\x98\x80 nbsp \xc2\xa0", "emoji \xf0\x9f\x98\x80 nbsp \xc2\xa0\n"},
        // The C1 controls: CSI and NEL in UTF-8, and as single bytes; bytes
        // that are neither UTF-8 nor C1 (Latin-1 text) are left as they are.
        {"a\xc2\x9b[2Jb", "a\\302\\233[2Jb\n"},
        {"nel\xc2\x85", "nel\\302\\205\n"},
        {"csi\x9b[m \x80 \x9f", "csi\\233[m \\200 \\237\n"},
        {"latin-1 caf\xe9", "latin-1 caf\xe9\n"},
        // A character cut by the end of the name, an overlong form, a
        // surrogate: no UTF-8, so their C1-range bytes are escaped.
        {"cut\xe2\x80", "cut\xe2\\200\n"},
        {"overlong\xc1\x9b", "overlong\xc1\\233\n"},
        {"surrogate\xed\xa0\x80", "surrogate\xed\xa0\\200\n"},
        {"", "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printed_name(c.name), c.line) << c.name;
    }
}

// Long names go out whole, escapes included, however they fall on the
// pieces the line is printed in.
TEST(ReportName, LongNamesWhole)
{
    std::string name;
    std::string line;
    for (int i = 0; i < 700; i++) {
        name += i % 7 == 0 ? '\n' : static_cast<char>('a' + i % 26);
        line += i % 7 == 0 ? "\\n" : std::string(1, static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(printed_name(name), line + "\n");
}

TEST(Report, RemembersThatSomethingWasPrinted)
{
    reset_diagnostics();
    EXPECT_EQ(diagnostics_reported(), 0);
    testing::internal::CaptureStdout();
    report(MSG_CRC_MISMATCH);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(MSG_CRC_MISMATCH) + "\n");
    EXPECT_EQ(diagnostics_reported(), 1);
    reset_diagnostics();
}

}  // namespace
