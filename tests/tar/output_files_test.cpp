// Making the directories for an entry name, and what they do to the name.
#include <string>
#include <vector>

#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "platform.h"
#include "tar/output_files.h"
#include "tar/tar_extract.h"
#include "tar/scratch_dir.h"

namespace {

const std::string CANT_MAKE_DIRECTORY = "derave: error - unable to create directory\n";
const std::string UNDER_A_LINK = "derave: error - name goes through a link, skipping file:\n";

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
    EXPECT_EQ(captured_stdout_of(create_directory, name), CANT_MAKE_DIRECTORY + "plainfile\n");

    name = writable("twice//");
    captured_stdout_of(create_directory, name);
    EXPECT_STREQ(name.data(), "twice/");

    name = writable("");
    EXPECT_EQ(captured_stdout_of(create_directory, name), CANT_MAKE_DIRECTORY + "\n");
}

}  // namespace

namespace {

const file_attributes PLAIN_FILE = {0644, 0, 0, 0};

// What the directory holds already: a link named by an entry is replaced by
// the new file, its target untouched; a name whose parent is a link is not
// created, nor is a directory made through one. The same with openat2()
// and with the checks used where the kernel has none.
TEST_F(OutputFiles, NeverWritesThroughExistingLinks)
{
    for (const bool without_openat2 : {false, true}) {
        SCOPED_TRACE(without_openat2 ? "lstat and O_NOFOLLOW" : "openat2");
        openat2_missing() = without_openat2;
        const std::string run = without_openat2 ? "fallback" : "openat2";
        ASSERT_EQ(mkdir(run.c_str(), 0777), 0);
        ASSERT_EQ(chdir(run.c_str()), 0);
        ASSERT_EQ(mkdir("outside", 0777), 0);
        FILE* target = fopen("outside/target.txt", "w");
        ASSERT_NE(target, nullptr);
        fputs("target\n", target);
        fclose(target);
        ASSERT_EQ(symlink("outside/target.txt", "file-link"), 0);
        ASSERT_EQ(symlink("outside", "dir-link"), 0);

        std::vector<char> name = writable("file-link");
        testing::internal::CaptureStdout();
        EXPECT_EQ(create_output_file(name.data(), PLAIN_FILE), 0);
        close(output_handle);
        name = writable("dir-link/planted.txt");
        EXPECT_EQ(create_output_file(name.data(), PLAIN_FILE), 1);
        name = writable("dir-link/newdir");
        create_directory(name.data());
        name = writable("dir-link/sub/deep.txt");
        EXPECT_EQ(create_output_file(name.data(), PLAIN_FILE), 1);
        const std::string printed = testing::internal::GetCapturedStdout();

        EXPECT_TRUE(is_regular_file("file-link")) << "the link was replaced by a file";
        EXPECT_EQ(file_contents("outside/target.txt"), "target\n");
        EXPECT_FALSE(path_exists("outside/planted.txt"));
        EXPECT_FALSE(path_exists("outside/newdir"));
        EXPECT_FALSE(path_exists("outside/sub"));
        EXPECT_EQ(printed, UNDER_A_LINK + "dir-link/planted.txt\n" + UNDER_A_LINK + "dir-link/newdir\n" +
                               UNDER_A_LINK + "dir-link/sub/deep.txt\n");
        ASSERT_EQ(chdir(".."), 0);
    }
    openat2_missing() = false;
}

}  // namespace

namespace {

void write_file(const char* name, const std::string& text)
{
    FILE* file = fopen(name, "w");
    ASSERT_NE(file, nullptr);
    fputs(text.c_str(), file);
    fclose(file);
}

// Whatever is under an entry's name is removed and a new file made, never
// opened: a hard link of a file elsewhere leaves that file as it was, a
// FIFO is not waited on, a read-only file is replaced; a directory stays
// and the entry is refused. The archive being read is never replaced.
TEST_F(OutputFiles, ReplacesWhatIsThereWithoutOpeningIt)
{
    ASSERT_EQ(mkdir("outside", 0777), 0);
    write_file("outside/kept.txt", "outside\n");
    ASSERT_EQ(link("outside/kept.txt", "hardlinked"), 0);
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    write_file("readonly", "old\n");
    ASSERT_EQ(chmod("readonly", 0444), 0);
    ASSERT_EQ(mkdir("adir", 0777), 0);
    write_file("archive.tar", "the archive\n");
    const int archive = open("archive.tar", O_RDONLY);
    ASSERT_GE(archive, 0);
    remember_archive(archive, "archive.tar");

    testing::internal::CaptureStdout();
    for (const char* name : {"hardlinked", "fifo", "readonly"}) {
        std::vector<char> writable_name = writable(name);
        EXPECT_EQ(create_output_file(writable_name.data(), PLAIN_FILE), 0) << name;
        EXPECT_EQ(write(output_handle, "new\n", 4), 4);
        close(output_handle);
        EXPECT_TRUE(is_regular_file(name)) << name;
        EXPECT_EQ(file_contents(name), "new\n") << name;
    }
    for (const char* name : {"adir", "archive.tar"}) {
        std::vector<char> writable_name = writable(name);
        EXPECT_EQ(create_output_file(writable_name.data(), PLAIN_FILE), 1) << name;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_contents("outside/kept.txt"), "outside\n");
    EXPECT_TRUE(is_directory("adir"));
    EXPECT_EQ(file_contents("archive.tar"), "the archive\n");
    EXPECT_EQ(printed, "derave: error - can't create file, skipping file:\nadir\n"
                       "derave: error - name is the archive being read, skipping file:\narchive.tar\n");
    close(archive);
    remember_archive(-1, nullptr);
}

struct resolve_case {
    const char* path;
    int beneath;   // resolves_beneath's answer
};

// Where a name leads with every link followed, by openat2 and by hand, in
// a tree that holds links leading inside, out, and round in a loop. The
// run's directory is "work" inside the scratch directory, so ".." from
// the top is outside.
TEST_F(OutputFiles, NamesAreResolvedBeneathTheCurrentDirectory)
{
    ASSERT_EQ(mkdir("sub", 0777), 0);
    ASSERT_EQ(symlink("..", "sub/s"), 0);         // the top: inside
    ASSERT_EQ(symlink("..", "up"), 0);            // above the top
    ASSERT_EQ(symlink("/etc", "abs"), 0);
    ASSERT_EQ(symlink("loop2", "loop1"), 0);
    ASSERT_EQ(symlink("loop1", "loop2"), 0);
    ASSERT_EQ(mkdir("d", 0777), 0);
    ASSERT_EQ(symlink("../sub", "d/back"), 0);
    ASSERT_EQ(symlink("d/back", "chain"), 0);
    ASSERT_EQ(symlink("../../x", "d/out"), 0);
    write_file("f", "file\n");
    const resolve_case cases[] = {
        {"sub/s", 1},          {"sub/s/x", 1},      {"chain/s/f", 1},   {"not/there/yet", 1},
        {"f/below-a-file", 1}, {"sub/s/sub/s/f", 1}, {"up", 0},         {"up/x", 0},
        {"sub/s/up/x", 0},     {"abs/passwd", 0},    {"chain/s/up", 0}, {"d/out", 0},
        {"d/back/../d/out", 0}, {"loop1/x", -1},
    };
    for (const resolve_case& c : cases) {
        EXPECT_EQ(resolves_beneath(c.path), c.beneath) << c.path << ", openat2";
        EXPECT_EQ(resolves_beneath_by_hand(c.path), c.beneath) << c.path << ", by hand";
    }
}

// The rules a new symbolic link is held to, at its own name: its text,
// and what the destination holds on its way. A hard link of a symbolic
// link is the same text at another place, held to the same rules there;
// one of a FIFO would be a new name for it, and is refused.
TEST_F(OutputFiles, LinksAreCheckedWhereTheyAreMade)
{
    ASSERT_EQ(symlink("..", "p"), 0);   // planted: leads out
    ASSERT_EQ(mkdir("sub", 0777), 0);
    ASSERT_EQ(symlink("..", "sub/s"), 0);
    // Planted links that lead nowhere or inside now, but break the rule
    // themselves: a later "nosuch/", or "sub/deep" made a link to "../y",
    // would turn them outward, and every link made through them.
    ASSERT_EQ(symlink("nosuch/../../OUT", "m"), 0);
    ASSERT_EQ(symlink("sub/deep/../../..", "climbs"), 0);
    ASSERT_EQ(symlink("sub/s", "inward"), 0);   // keeps to the rule
    for (const bool without_openat2 : {false, true}) {
        SCOPED_TRACE(without_openat2 ? "by hand" : "openat2");
        openat2_missing() = without_openat2;
        EXPECT_STREQ(symbolic_link_refusal("q", "p/SECRET"), MSG_LINK_LEADS_OUT);
        EXPECT_STREQ(symbolic_link_refusal("t", "sub/s/.."), MSG_LINK_LEADS_OUT);
        EXPECT_STREQ(symbolic_link_refusal("sub/t", "s/x"), nullptr);
        EXPECT_STREQ(symbolic_link_refusal("d/x", "../a"), nullptr);
        EXPECT_STREQ(symbolic_link_refusal("q", "m/inner.txt"), MSG_LINK_LEADS_OUT);
        EXPECT_STREQ(symbolic_link_refusal("sub/q", "../climbs/x"), MSG_LINK_LEADS_OUT);
        EXPECT_STREQ(symbolic_link_refusal("q", "inward/sub/s/later/x"), nullptr);
        EXPECT_STREQ(symbolic_link_refusal("q", "not-yet/m"), nullptr);
        EXPECT_STREQ(symbolic_link_refusal("q", "sub/plain/x"), nullptr);
    }
    openat2_missing() = false;

    testing::internal::CaptureStdout();
    std::vector<char> name = writable("d/x");
    ASSERT_EQ(create_symbolic_link(name.data(), "../a", PLAIN_FILE), 0);
    name = writable("up");
    EXPECT_EQ(link_to_file(name.data(), "d/x", PLAIN_FILE), 1);
    name = writable("d/y");
    EXPECT_EQ(link_to_file(name.data(), "d/x", PLAIN_FILE), 0);
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    name = writable("fifo-link");
    EXPECT_EQ(link_to_file(name.data(), "fifo", PLAIN_FILE), 1);
    name = writable("nowhere");
    EXPECT_EQ(link_to_file(name.data(), "not-there", PLAIN_FILE), 1);
    // A device node, where this process may make one.
    const bool device = mknod("device", S_IFCHR | 0666, makedev(1, 3)) == 0;
    name = writable("device-link");
    if (device) {
        EXPECT_EQ(link_to_file(name.data(), "device", PLAIN_FILE), 1);
    }
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(path_exists("up"));
    EXPECT_FALSE(path_exists("fifo-link"));
    struct stat x;
    struct stat y;
    ASSERT_EQ(lstat("d/x", &x), 0);
    ASSERT_EQ(lstat("d/y", &y), 0);
    EXPECT_EQ(x.st_ino, y.st_ino) << "a hard link of the symbolic link itself";
    EXPECT_FALSE(path_exists("device-link"));
    EXPECT_EQ(printed, std::string(MSG_LINK_LEADS_OUT) + "\nup\n" + MSG_NOT_A_FILE_SOURCE + "\nfifo-link\n" +
                           MSG_LINK_TO_NOTHING + "\nnowhere\n" +
                           (device ? std::string(MSG_NOT_A_FILE_SOURCE) + "\ndevice-link\n" : ""));
}

// Links whose way later entries turn: checked again once the archive is
// done. "s -> a/pl" passes while "a" is missing; "a -> realdir" passes on
// its own; together they lead through "realdir/pl", planted, out. So do
// "t -> b/pl" made through a good link "b -> empty", then "b" replaced by
// a link to realdir. Links whose way stays inside, loops among them, are
// left as they are.
TEST_F(OutputFiles, LinksWhoseWayChangesAreCheckedAtTheEnd)
{
    ASSERT_EQ(mkdir("realdir", 0777), 0);
    ASSERT_EQ(mkdir("empty", 0777), 0);
    ASSERT_EQ(symlink("../..", "realdir/pl"), 0);   // planted: leads out
    testing::internal::CaptureStdout();
    const char* const made[][2] = {{"s", "a/pl"},   {"a", "realdir"},  {"b", "empty"}, {"t", "b/pl"},
                                   {"later", "f"}, {"loop1", "loop2"}, {"loop2", "loop1"}};
    for (const auto& link : made) {
        ASSERT_STREQ(symbolic_link_refusal(link[0], link[1]), nullptr) << link[0];
        std::vector<char> name = writable(link[0]);
        ASSERT_EQ(create_symbolic_link(name.data(), link[1], PLAIN_FILE), 0) << link[0];
    }
    ASSERT_EQ(unlink("b"), 0);
    ASSERT_EQ(symlink("realdir", "b"), 0);
    write_file("f", "f\n");
    check_links_made();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, std::string(MSG_LINK_LEADS_OUT) + "\ns\n" + MSG_LINK_LEADS_OUT + "\nt\n");
    EXPECT_FALSE(path_exists("s"));
    EXPECT_FALSE(path_exists("t"));
    for (const char* kept : {"a", "b", "later", "loop1", "loop2", "realdir/pl"}) {
        struct stat info;
        EXPECT_TRUE(lstat(kept, &info) == 0 && S_ISLNK(info.st_mode)) << kept;
    }
}

// A directory the system will not make is reported with its name, a
// refused permission too (which is also how DOS says one exists, so a
// directory that is there passes silently). Run as a user the permission
// bits hold for: root is let through them.
TEST_F(OutputFiles, DirectoriesThatCannotBeMadeAreReported)
{
    ASSERT_EQ(mkdir("locked", 0755), 0);
    ASSERT_EQ(mkdir("locked/there", 0755), 0);
    ASSERT_EQ(chmod("locked", 0555), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(".", 0777), 0);
        ASSERT_EQ(chown("locked", 65534, 65534), 0);
    }
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        std::vector<char> name = writable("locked/new");
        const std::string printed = captured_stdout_of(create_directory, name);
        name = writable("locked/there");
        const std::string silent = captured_stdout_of(create_directory, name);
        name = writable("locked/a/b/c.txt");
        const std::string parents = captured_stdout_of(create_parent_directories, name);
        _exit(printed == CANT_MAKE_DIRECTORY + "locked/new\n" && silent.empty() &&
                      parents == CANT_MAKE_DIRECTORY + "locked/a\n" && !path_exists("locked/new")
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become another user";
    chmod("locked", 0755);
}

// A hard link's copy reads only a regular file (a FIFO would block the
// read, a device stream without end), and keeps the holes of a sparse one.
TEST_F(OutputFiles, CopiesReadRegularFilesAndKeepTheirHoles)
{
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    std::vector<char> name = writable("from-fifo");
    EXPECT_EQ(copy_to_new_file(name.data(), "fifo", PLAIN_FILE), 1);
    EXPECT_FALSE(path_exists("from-fifo"));

    constexpr off_t SIZE = off_t{1} << 36;   // 64 GiB, a few bytes of data
    const int sparse = open("sparse.img", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(sparse, 0);
    ASSERT_EQ(pwrite(sparse, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(sparse, "middle", 6, SIZE / 2), 6);
    ASSERT_EQ(ftruncate(sparse, SIZE), 0);
    close(sparse);
    name = writable("copy.img");
    EXPECT_EQ(copy_to_new_file(name.data(), "sparse.img", PLAIN_FILE), 0);
    struct stat info;
    ASSERT_EQ(stat("copy.img", &info), 0);
    EXPECT_EQ(info.st_size, SIZE);
    EXPECT_LT(info.st_blocks * 512, 16 << 20) << "the holes were written out";
    char bytes[6] = {};
    const int copy = open("copy.img", O_RDONLY);
    EXPECT_EQ(pread(copy, bytes, 4, 0), 4);
    EXPECT_EQ(std::string(bytes, 4), "head");
    EXPECT_EQ(pread(copy, bytes, 6, SIZE / 2), 6);
    EXPECT_EQ(std::string(bytes, 6), "middle");
    close(copy);
}

}  // namespace
