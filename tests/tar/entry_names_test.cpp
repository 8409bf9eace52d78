// Where a symbolic link's target leads: the rule that keeps links inside
// the current directory, and the name a target resolves to where links
// are made as copies.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tar/entry_names.h"

namespace {

struct target_case {
    const char* link;
    const char* target;
    bool escapes;
};

const target_case TARGET_CASES[] = {
    {"l", "file", false},
    {"l", "./file", false},
    {"l", ".", false},
    {"a/b/l", "../../x", false},          // back to the top, not past it
    {"a/b/l", "../x/./y", false},
    {"a/./b//l", "../../x", false},       // "." and empty components are no directories
    {"a/l", "does/not/exist/yet", false},
    {"a/l", "./../x", false},             // "." is no step down
    {"l", "", true},
    {"l", "/etc/passwd", true},
    {"l", "..", true},
    {"l", "../x", true},
    {"a/b/l", "../../../x", true},
    {"l", "a/../../x", true},
    {"a/l", "../a/../../a/x", true},
    {"l", "sub/../file", true},           // a ".." after a step down: refused wherever it leads
    {"l", "x/..", true},
    {"a/l", "sub/s/../x", true},
    {"a/b/l", "../x/../y", true},
    {"l", "..\\x", false},                // on the host a backslash is part of a name
    {"a\\l", "../x", true},               // ... of the link's name too: it is at the top
};
TEST(LinkTargets, EscapeWhenTheyLeadAboveTheCurrentDirectory)
{
    for (const target_case& c : TARGET_CASES) {
        EXPECT_EQ(link_target_escapes(c.link, c.target), c.escapes) << c.link << " -> " << c.target;
    }
}

struct resolve_case {
    const char* link;
    const char* target;
    const char* resolved;
};

const resolve_case RESOLVE_CASES[] = {
    {"l", "file", "file"},
    {"d/l", "file", "d/file"},
    {"d/e/l", "../file", "d/file"},
    {"d/e/l", "../../file", "file"},
    {"d/l", "./x/./y", "d/x/y"},
    {"d/l", "x//y/", "d/x/y"},
    {"d/l", ".", "d"},
    {"d\\e/l", "x", "d\\e/x"},
};

TEST(LinkTargets, ResolveFromTheLinksDirectory)
{
    for (const resolve_case& c : RESOLVE_CASES) {
        clear_name(LINK_NAME);
        append_name(LINK_NAME, reinterpret_cast<const uint8_t*>(c.target), static_cast<uint32_t>(strlen(c.target)));
        ASSERT_EQ(resolve_link_target(c.link), 0);
        EXPECT_STREQ(name_text(LINK_NAME), c.resolved) << c.link << " -> " << c.target;
    }
    // The link's directory and the target together must fit a name.
    clear_name(LINK_NAME);
    const std::string target(NAME_LIMIT - 2, 'x');
    append_name(LINK_NAME, reinterpret_cast<const uint8_t*>(target.data()), static_cast<uint32_t>(target.size()));
    EXPECT_EQ(resolve_link_target("dir/l"), 1);
}

}  // namespace

namespace {

// A backslash is an ordinary byte of a name on the host: it neither parts
// components nor spells '/'.
TEST(EntryNames, BackslashIsPartOfANameHere)
{
    EXPECT_FALSE(names_equal("a/b", "a\\b"));
    EXPECT_TRUE(names_equal("a//./b", "a/b"));
    EXPECT_FALSE(has_parent_component("..\\x"));
    EXPECT_TRUE(has_parent_component("a/../x"));
    char name[] = "\\x";
    make_name_relative(name);
    EXPECT_STREQ(name, "\\x");
}

// A name over the limit is kept cut, and what its whole text ended in is
// still known: a cut that happens to end just after a '/' makes no
// directory of a file.
TEST(EntryNames, ACutNameKeepsWhatItsWholeTextEndedIn)
{
    const std::string directory = std::string(NAME_LIMIT + 10, 'd') + "/";
    const std::string file = std::string(NAME_LIMIT - 1, 'f') + "/and-more";
    for (const std::string& text : {directory, file}) {
        clear_name(ENTRY_NAME);
        append_name(ENTRY_NAME, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
        EXPECT_EQ(name_was_cut(ENTRY_NAME), 1);
        EXPECT_EQ(strlen(name_text(ENTRY_NAME)), NAME_LIMIT);
        EXPECT_EQ(name_ends_in_slash(ENTRY_NAME), text.back() == '/' ? 1 : 0);
    }
    EXPECT_EQ(name_text(ENTRY_NAME)[NAME_LIMIT - 1], '/') << "the kept part of the file's name ends in '/'";
}

}  // namespace
