// Links remembered to become copies at the end of the archive: the table,
// what later entries do to it, and the copies, on the host's file system
// (the module's logic is the same where it runs for real, on Windows and
// DOS, which the end-to-end suite covers).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "platform.h"
#include "tar/remembered_links.h"
#include "tar/scratch_dir.h"

namespace {

const std::string TO_NOTHING = "derave: error - link leads to nothing extracted, skipping file:\n";
const std::string TOO_MANY = "derave: error - too many links to copy, skipping file:\n";

class RememberedLinks : public testing::Test {
protected:
    void SetUp() override
    {
        enter_scratch_dir(dir);
        forget_remembered_links();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        forget_remembered_links();
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        leave_scratch_dir(dir);
    }

    // What was printed since the last call.
    std::string output()
    {
        fflush(stdout);
        std::string printed = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return printed;
    }

    scratch_dir dir;
};

void remember(const std::string& name, const std::string& target)
{
    std::vector<char> writable(name.begin(), name.end());
    writable.push_back('\0');
    file_attributes attributes = {};
    attributes.mode = 0644;
    remember_link(writable.data(), target.c_str(), attributes);
}

// Each shape of the trees real archives hold, the links remembered before
// what they lead to is there.
TEST_F(RememberedLinks, BecomeCopiesOfWhatTheyLeadTo)
{
    remember("readme", "readme.md");              // before its target
    remember("doc", "docs");                      // a directory, before it is filled
    remember("c3", "c2");                         // a chain, in any order
    remember("c2", "c1");
    remember("c1", "docs/guide.txt");
    remember("docs/ref", "readme.md");            // inside the linked directory: in its copy
    remember("docs/sub/up", "readme.md");         // from a deeper directory
    write_file("readme.md", "read me\n");
    std::filesystem::create_directories("docs/sub");
    write_file("docs/guide.txt", "guide\n");
    make_remembered_links();

    EXPECT_EQ(output(), "");
    for (const char* copy : {"readme", "doc/ref", "docs/ref", "docs/sub/up", "doc/sub/up"}) {
        EXPECT_EQ(file_contents(copy), "read me\n") << copy;
    }
    for (const char* copy : {"c1", "c2", "c3", "doc/guide.txt"}) {
        EXPECT_EQ(file_contents(copy), "guide\n") << copy;
    }
    EXPECT_TRUE(is_directory("doc/sub"));
}

// Loops, a directory that holds the link, a target not there: each link
// reported once, nothing made in its place; the rest of a copy is made.
TEST_F(RememberedLinks, ThatLeadNowhereAreReported)
{
    remember("x", "y");            // x and y lead to each other: y finds x waiting
    remember("y", "x");
    remember("self", "self");
    remember("d/up", "");          // d/up -> ..: the current directory holds it
    remember("d/deeper/top", "d");
    remember("gone", "not-there");
    remember("p", "q");            // q/back leads back into p while p is made
    remember("q/back", "p");
    std::filesystem::create_directories("q");
    write_file("q/file", "q\n");
    make_remembered_links();

    EXPECT_EQ(output(), TO_NOTHING + "y\n" + TO_NOTHING + "x\n" + TO_NOTHING + "self\n" + TO_NOTHING + "d/up\n" +
                            TO_NOTHING + "d/deeper/top\n" + TO_NOTHING + "gone\n" + TO_NOTHING + "q/back\n");
    for (const char* absent : {"x", "y", "self", "d/up", "d/deeper/top", "gone", "q/back", "p/back"}) {
        EXPECT_FALSE(path_exists(absent)) << absent;
    }
    EXPECT_EQ(file_contents("p/file"), "q\n");
}

// A later entry of a link's name replaces it; one below it is refused; a
// hard link of it is a copy of what it leads to, also when the link's name
// is replaced after it.
TEST_F(RememberedLinks, MeetLaterEntries)
{
    remember("replaced", "t.txt");
    remember("doc", "docs");
    remember("kept", "t.txt");
    remember("relinked", "t.txt");
    EXPECT_EQ(entry_meets_remembered_links("REPLACED"), 0);   // another file on the host
    EXPECT_EQ(entry_meets_remembered_links("replaced"), 0);
    EXPECT_EQ(entry_meets_remembered_links("doc/x"), 1);
    EXPECT_EQ(entry_meets_remembered_links("./doc//y/z"), 1);
    EXPECT_EQ(entry_meets_remembered_links("docs/x"), 0);
    EXPECT_EQ(entry_meets_remembered_links("do"), 0);

    std::vector<char> hard = {'h', 'a', 'r', 'd', '\0'};
    std::vector<char> hard_of_relinked = {'h', '2', '\0'};
    std::vector<char> other = {'o', 't', 'h', 'e', 'r', '\0'};
    // Sources in buffers as large as an entry's name: a hard link of a
    // waiting link takes its target there.
    auto source = [](const char* text) {
        std::vector<char> buffer(NAME_LIMIT + 1, '\0');
        strcpy(buffer.data(), text);
        return buffer;
    };
    const file_attributes attributes = {0644, 0, 0, 0};
    EXPECT_EQ(remember_hard_link(hard.data(), source("kept").data(), attributes), 0);
    EXPECT_EQ(remember_hard_link(hard_of_relinked.data(), source("relinked").data(), attributes), 0);
    EXPECT_EQ(remember_hard_link(other.data(), source("replaced").data(), attributes), 1);   // forgotten
    EXPECT_EQ(remember_hard_link(other.data(), source("doc/x").data(), attributes), 1);
    EXPECT_EQ(entry_meets_remembered_links("relinked"), 0);
    write_file("relinked", "replaced after its hard link\n");

    write_file("replaced", "the later entry\n");
    write_file("t.txt", "target\n");
    std::filesystem::create_directory("docs");
    make_remembered_links();
    EXPECT_EQ(output(), "");
    EXPECT_EQ(file_contents("replaced"), "the later entry\n");
    EXPECT_EQ(file_contents("kept"), "target\n");
    EXPECT_EQ(file_contents("hard"), "target\n");
    EXPECT_EQ(file_contents("h2"), "target\n");
    EXPECT_TRUE(is_directory("doc"));
}

// A directory there under a link's name (an earlier extraction's copy)
// takes a copy of a directory into it, and refuses a copy of a file; a
// link's parents are made at once.
TEST_F(RememberedLinks, MeetDirectoriesThere)
{
    std::filesystem::create_directories("copied/before");
    std::filesystem::create_directories("docs");
    write_file("docs/new.txt", "new\n");
    write_file("t.txt", "t\n");
    remember("copied", "docs");
    remember("file-over", "t.txt");
    std::filesystem::create_directory("file-over");
    remember("new/parent/l", "t.txt");
    EXPECT_TRUE(is_directory("new/parent"));
    make_remembered_links();
    EXPECT_EQ(output(), "derave: error - can't create file, skipping file:\nfile-over\n");
    EXPECT_TRUE(is_directory("copied/before"));
    EXPECT_EQ(file_contents("copied/new.txt"), "new\n");
    EXPECT_EQ(file_contents("new/parent/l"), "t\n");
}

// A full table: the links whose targets are files there are made at once
// and their room given back; when that frees too little, a new link is
// copied at once if it can be, else refused.
TEST_F(RememberedLinks, FillTheTableAndCopyWhatTheyCanAtOnce)
{
    const std::string padding(200, 'p');
    write_file("there.txt", "there\n");
    int early = 0;
    for (; early * (200 + 2 + 24 + 12) < static_cast<int>(REMEMBERED_LINKS_BYTES); early++) {
        remember("early-" + std::to_string(early) + padding, "there.txt");
    }
    EXPECT_EQ(output(), "");
    EXPECT_EQ(file_contents("early-0" + padding), "there\n");   // copied to make room
    // Links to what comes later fill it for good: the ones past it are
    // refused, but one whose target is there is still copied.
    std::string refused;
    int waiting = 0;
    for (; refused.empty(); waiting++) {
        remember("w" + std::to_string(waiting) + padding, "later.txt");
        refused = output();
    }
    EXPECT_GT(waiting, static_cast<int>(REMEMBERED_LINKS_BYTES / (200 + 24 + 24)));
    EXPECT_EQ(refused, TOO_MANY + "w" + std::to_string(waiting - 1) + padding + "\n");
    remember("at-once" + padding, "there.txt");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(file_contents("at-once" + padding), "there\n");

    write_file("later.txt", "later\n");
    make_remembered_links();
    EXPECT_EQ(output(), "");
    for (int i = 0; i < early; i++) {
        EXPECT_EQ(file_contents("early-" + std::to_string(i) + padding), "there\n");
    }
    EXPECT_EQ(file_contents("w0" + padding), "later\n");
    EXPECT_EQ(file_contents("w" + std::to_string(waiting - 2) + padding), "later\n");
    EXPECT_FALSE(path_exists("w" + std::to_string(waiting - 1) + padding));
}

// Copies of directories are bounded in depth and in entries, counted
// before anything is made: a tree past them is refused whole, and links
// that copy one another stop at the count.
TEST_F(RememberedLinks, CopyDirectoriesWithinBounds)
{
    std::string deep = "deep";
    for (uint32_t level = 0; level <= LINK_COPY_DEPTH; level++) {
        deep += "/d";
    }
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories("wide");
    for (uint32_t i = 0; i <= LINK_COPY_ENTRIES; i++) {
        write_file("wide/f" + std::to_string(i), "");
    }
    std::filesystem::create_directories("small");
    for (uint32_t i = 0; i < LINK_COPY_ENTRIES / 3; i++) {
        write_file("small/f" + std::to_string(i), "s");
    }
    remember("too-deep", "deep");
    remember("too-wide", "wide");
    remember("s1", "small");   // each copy of it makes a third of what all may
    remember("s2", "small");
    remember("s3", "s1");
    remember("s4", "s2");
    make_remembered_links();
    EXPECT_EQ(output(), TOO_MANY + "too-deep\n" + TOO_MANY + "too-wide\n" + TOO_MANY + "s4\n");
    EXPECT_FALSE(path_exists("too-deep"));
    EXPECT_FALSE(path_exists("too-wide"));
    EXPECT_FALSE(path_exists("s4"));
    EXPECT_EQ(file_contents("s3/f0"), "s");
}

}  // namespace
