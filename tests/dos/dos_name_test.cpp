// Rewriting entry names into DOS 8.3 form, in place.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos_name.h"

namespace {

// The conversion works on a copy in an exactly sized heap block (the name
// and its zero byte), so under AddressSanitizer a read or write past the
// name's end fails the test.
std::string converted(const std::string& name)
{
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    buffer.shrink_to_fit();
    convert_name_for_dos(buffer.data());
    return std::string(buffer.data());
}

struct name_case {
    const char* stored;
    const char* expected;
};

const name_case NAME_CASES[] = {
    {"readme.txt", "readme.txt"},
    {"averylongfilename.txt", "averylon.txt"},
    {"abcdefghi.jk", "abcdefgh.jk"},
    {"abcdefgh.ijkl", "abcdefgh.ijk"},
    {"file.html", "file.htm"},
    {"archive.tar.gz", "archive.tar"},
    {"libfoo.so.1.2", "libfoo.so"},
    {"a.bc.d", "a.bc"},
    {"a..b", "a.b"},
    {"a.", "a."},
    {"a..", "a."},
    {".profile", "profile"},
    {".a.b", "a.b"},
    {"./src/main.c", "./src/main.c"},
    {"src/.hidden/x.c", "src/hidden/x.c"},
    {"verylongdirectoryname/verylongfilename.extension", "verylong/verylong.ext"},
    {"longdirectoryname/", "longdire/"},
    {"a/b.c/d.e.f/g", "a/b.c/d.e/g"},
    {"x./y", "x./y"},
    {"..", "."},
    {"../x", "./x"},
    {".", ""},
    {"a/.", "a/"},
    {"a,b+c=d.e,f", "a_b_c_d.e_f"},
    {"a b.txt", "a b.txt"},
    {"/abcdefghijk", "/abcdefg"},
    {"/.profile", "/.pro"},
    {"a\\b\\cdefghijk.txt", "a\\b\\cdefghij.txt"},
    {"averylongdir\\file.txt", "averylon\\file.txt"},
    {"a\\b.c\\d.txt", "a\\b.c\\d.txt"},
    {"a\\.hidden", "a\\hidden"},
    {"", ""},
    // The conversion alone does not remove every ".." component: a dot
    // right after a dropped leading dot is copied without being tested, and
    // a leading "/" counts as the first character of its component. The
    // extractor tests for ".." after the conversion, so these are refused.
    {"...", ".."},
    {".../x", "../x"},
    {"/../x", "/../x"},
};

TEST(ConvertNameForDos, Examples)
{
    for (const name_case& c : NAME_CASES) {
        EXPECT_EQ(converted(c.stored), c.expected) << "stored name: " << c.stored;
    }
}

std::vector<std::string> components_of(const std::string& name)
{
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/' || c == '\\') {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

// What holds for every name: never longer, no "," "+" "=" left, and each
// component between separators keeps at most eight characters before its
// first dot and three after it. A dot at a component's very start is left
// out of that count: what remains of "./", ".." or "/.x" may begin a
// component, and the characters after it are still limited to eight.
TEST(ConvertNameForDos, InvariantsOnRandomNames)
{
    const char alphabet[] = "ab.../,+=\\ xyz";
    std::mt19937 random(4242);
    for (int round = 0; round < 20000; round++) {
        std::string name;
        const size_t length = random() % 101;
        for (size_t i = 0; i < length; i++) {
            name.push_back(alphabet[random() % (sizeof alphabet - 1)]);
        }
        const std::string result = converted(name);
        SCOPED_TRACE("stored name: " + name + "  converted: " + result);

        ASSERT_LE(result.size(), name.size());
        ASSERT_EQ(result.find_first_of(",+="), std::string::npos);
        for (const std::string& part : components_of(result)) {
            const size_t dot = part.find('.', 1);
            ASSERT_LE(dot == std::string::npos ? part.size() : dot, 8u);
            if (dot != std::string::npos) {
                ASSERT_LE(part.size() - dot - 1, 3u);
            }
        }
    }
}

// A name already in 8.3 form comes back unchanged, with or without a '/'
// at its end.
TEST(ConvertNameForDos, NamesAlreadyIn83FormAreUnchanged)
{
    const char letters[] = "abcXYZ019_-~!";
    std::mt19937 random(77);
    auto word = [&](size_t low, size_t high) {
        std::string text;
        const size_t length = low + random() % (high - low + 1);
        for (size_t i = 0; i < length; i++) {
            text.push_back(letters[random() % (sizeof letters - 1)]);
        }
        return text;
    };
    for (int round = 0; round < 5000; round++) {
        std::string name;
        const size_t components = 1 + random() % 4;
        for (size_t i = 0; i < components; i++) {
            if (i > 0) {
                name += '/';
            }
            name += word(1, 8);
            if (random() % 2 != 0) {
                name += '.' + word(0, 3);
            }
        }
        if (random() % 3 == 0) {
            name += '/';
        }
        EXPECT_EQ(converted(name), name);
    }
}

}  // namespace
