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
    {"l", "sub/../file", false},
    {"a/b/l", "../../x", false},          // back to the top, not past it
    {"a/./b//l", "../../x", false},       // "." and empty components are no directories
    {"a/l", "does/not/exist/yet", false},
    {"l", "", true},
    {"l", "/etc/passwd", true},
    {"l", "..", true},
    {"l", "../x", true},
    {"a/b/l", "../../../x", true},
    {"l", "a/../../x", true},             // climbs out and back: out at one point
    {"a/l", "../a/../../a/x", true},
    {"l", "..\\x", false},                // on the host a backslash is part of a name
    {"l", "x/..", false},
    {"l", "x/../..", true},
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
    {"d/l", "x/../y", "d/y"},
    {"d/l", "x//y/", "d/x/y"},
    {"l", "a/b/../../c", "c"},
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

// A name within another, and keys that agree with names_equal: names that
// are one file have one key, and a name's prefix keys are the keys of its
// parents.
TEST(NameKeys, AgreeWithNamesEqual)
{
    const struct {
        const char* outer;
        const char* name;
        bool within;
    } cases[] = {
        {"doc", "doc", true},
        {"doc", "doc/x", true},
        {"doc", "./doc//x/", true},
        {"a/b", "a/./b/c", true},
        {"", "anything", true},
        {"doc", "docs/x", false},
        {"docs", "doc", false},
        {"doc/x", "doc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_within(c.outer, c.name), c.within) << c.outer << " / " << c.name;
    }

    uint32_t keys[4] = {};
    uint32_t depth = 0;
    const uint32_t whole = name_keys("./a//b/c/", keys, 4, &depth);
    EXPECT_EQ(depth, 3u);
    EXPECT_EQ(whole, keys[2]);
    uint32_t parent_depth = 0;
    EXPECT_EQ(name_keys("a/b", nullptr, 0, &parent_depth), keys[1]);
    EXPECT_EQ(parent_depth, 2u);
    EXPECT_EQ(name_keys("a/b/c", nullptr, 0, &depth), whole);
    EXPECT_NE(name_keys("a/b/cd", nullptr, 0, &depth), whole);
    EXPECT_NE(name_keys("ab/c", nullptr, 0, &depth), name_keys("a/bc", nullptr, 0, &parent_depth));
}

}  // namespace
