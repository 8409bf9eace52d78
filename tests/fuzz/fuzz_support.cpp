// Shared pieces of the fuzz targets; see fuzz_support.h.
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "platform_types.h"

// The read buffer of the plain path is allocated once per process and, by
// design, released only by the process exit. A fuzz binary runs the plain
// path once per input, so leak checking would report that buffer every
// time; nothing else is allocated below extract_plain_tar (the extractor
// allocates nothing), so the suppression hides no other leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:extract_plain_tar\n"; }

[[noreturn]] void fuzz_fail(const char* what, const char* detail)
{
    fprintf(stderr, "kevra2 fuzz check failed: %s%s%s\n", what, detail != nullptr ? ": " : "",
            detail != nullptr ? detail : "");
    abort();
}

// ---- Guarded runs --------------------------------------------------------

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* block);

namespace {

jmp_buf exit_jump;
volatile int exit_armed = 0;
volatile int exit_status = 0;

// The blocks allocated during a guarded run and not yet freed. A run that
// ends through exit() leaves its decoding tables allocated, as the process
// exit would release them; the guard frees them instead. A run that
// returns forgets them, so that LeakSanitizer still reports what a normal
// return leaves behind. An incomplete code whose shortest length is 14 or
// 15 gets a root of 2^14 or 2^15 entries and a two-entry sub-table for
// nearly every pattern of it (the unused patterns become filler codes), and
// a dynamic block holds two such structures at once: 2^16 places cover that.
constexpr int MAX_LIVE_BLOCKS = 1 << 16;
void* live_blocks[MAX_LIVE_BLOCKS];
int live_count = 0;

void forget_block(void* block)
{
    for (int i = live_count - 1; i >= 0; i--) {
        if (live_blocks[i] == block) {
            live_blocks[i] = live_blocks[--live_count];
            return;
        }
    }
}

}  // namespace

// Every malloc() and free() of the fuzz binaries' own objects lands here
// (--wrap=malloc, --wrap=free); the C and C++ libraries are not affected.
extern "C" void* __wrap_malloc(size_t size)
{
    void* block = __real_malloc(size);
    if (exit_armed != 0 && block != nullptr) {
        if (live_count == MAX_LIVE_BLOCKS) {
            fuzz_fail("too many live blocks in one run", nullptr);
        }
        live_blocks[live_count++] = block;
    }
    return block;
}

extern "C" void __wrap_free(void* block)
{
    if (live_count != 0 && block != nullptr) {
        forget_block(block);
    }
    __real_free(block);
}

// Every call of exit() in the fuzz binaries lands here (--wrap=exit).
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (exit_armed != 0) {
        exit_armed = 0;
        exit_status = status;
        longjmp(exit_jump, 1);
    }
    __real_exit(status);
}

int run_guarded(int (*body)(void*), void* arg, int* status)
{
    live_count = 0;
    if (setjmp(exit_jump) != 0) {
        // What the process exit would release.
        while (live_count != 0) {
            __real_free(live_blocks[--live_count]);
        }
        *status = exit_status;
        return 1;
    }
    exit_armed = 1;
    const int result = body(arg);
    exit_armed = 0;
    live_count = 0;
    *status = result;
    return 0;
}

// ---- Captured standard output --------------------------------------------

namespace {

FILE* saved_stdout = nullptr;
char* captured_text = nullptr;
size_t captured_length = 0;

}  // namespace

void capture_stdout_begin()
{
    fflush(stdout);
    free(captured_text);
    captured_text = nullptr;
    captured_length = 0;
    FILE* stream = open_memstream(&captured_text, &captured_length);
    if (stream == nullptr) {
        fuzz_fail("open_memstream", nullptr);
    }
    saved_stdout = stdout;
    stdout = stream;   // glibc lets the stream behind puts() be replaced
}

const char* capture_stdout_end(size_t* length)
{
    fclose(stdout);
    stdout = saved_stdout;
    *length = captured_length;
    return captured_text;
}

// ---- Sandbox ---------------------------------------------------------------

namespace {

constexpr char SENTINEL_TEXT[] = "sentinel\n";

char base_path[4096];
char archive_path[4200];
char sentinel_path[4200];
char out_path[4200];
int start_directory = -1;

// An open descriptor of a file in the sandbox, other than the harness's
// own, is an output file or archive stream the run left open.
void check_no_sandbox_descriptor()
{
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return;   // no descriptor table to look at
    }
    const size_t base_length = strlen(base_path);
    for (struct dirent* entry = readdir(fds); entry != nullptr; entry = readdir(fds)) {
        char link[64];
        char target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) {
            continue;
        }
        target[n] = '\0';
        if (strncmp(target, base_path, base_length) == 0 && atoi(entry->d_name) != start_directory) {
            closedir(fds);
            fuzz_fail("a file descriptor was left open after the run", target);
        }
    }
    closedir(fds);
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    if (strcmp(path, out_path) == 0) {
        return 0;
    }
    if (remove(path) != 0) {
        fuzz_fail("cannot remove an extracted entry", path);
    }
    return 0;
}

int remove_any(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

void clear_out()
{
    nftw(out_path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void remove_sandbox()
{
    if (base_path[0] != '\0') {
        if (start_directory >= 0) {
            fchdir(start_directory);
        }
        nftw(base_path, remove_any, 16, FTW_DEPTH | FTW_PHYS);
    }
}

}  // namespace

void sandbox_setup()
{
    if (base_path[0] != '\0') {
        return;
    }
    const char* tmp = getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] == '\0') {
        tmp = P_tmpdir;
    }
    snprintf(base_path, sizeof base_path, "%s/kevra2-fuzz-XXXXXX", tmp);
    if (mkdtemp(base_path) == nullptr) {
        fuzz_fail("mkdtemp", base_path);
    }
    snprintf(archive_path, sizeof archive_path, "%s/archive", base_path);
    snprintf(sentinel_path, sizeof sentinel_path, "%s/sentinel", base_path);
    snprintf(out_path, sizeof out_path, "%s/out", base_path);
    if (mkdir(out_path, 0777) != 0) {
        fuzz_fail("mkdir", out_path);
    }
    FILE* sentinel = fopen(sentinel_path, "wb");
    if (sentinel == nullptr) {
        fuzz_fail("sentinel", sentinel_path);
    }
    fputs(SENTINEL_TEXT, sentinel);
    fclose(sentinel);
    sandbox_write_archive(nullptr, 0);
    start_directory = open(".", O_RDONLY | O_DIRECTORY);
    if (start_directory < 0) {
        fuzz_fail("open of the current directory", nullptr);
    }
    atexit(remove_sandbox);
}

const char* sandbox_archive_path() { return archive_path; }

void sandbox_write_archive(const uint8_t* data, size_t size)
{
    FILE* file = fopen(archive_path, "wb");
    if (file == nullptr) {
        fuzz_fail("cannot write the archive", archive_path);
    }
    if (size != 0 && fwrite(data, 1, size, file) != size) {
        fuzz_fail("short write of the archive", archive_path);
    }
    fclose(file);
}

void sandbox_enter()
{
    clear_out();
    if (chdir(out_path) != 0) {
        fuzz_fail("chdir", out_path);
    }
}

void sandbox_leave()
{
    if (fchdir(start_directory) != 0) {
        fuzz_fail("fchdir back", nullptr);
    }
    // Beside out/ only the archive and the sentinel may exist.
    DIR* dir = opendir(base_path);
    if (dir == nullptr) {
        fuzz_fail("opendir", base_path);
    }
    for (struct dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && strcmp(name, "archive") != 0 &&
            strcmp(name, "sentinel") != 0 && strcmp(name, "out") != 0) {
            fuzz_fail("an entry was created outside the extraction directory", name);
        }
    }
    closedir(dir);
    struct stat info;
    if (lstat(out_path, &info) != 0 || !S_ISDIR(info.st_mode)) {
        fuzz_fail("the extraction directory was replaced", out_path);
    }
    char text[sizeof SENTINEL_TEXT + 8] = {};
    FILE* sentinel = fopen(sentinel_path, "rb");
    if (sentinel == nullptr) {
        fuzz_fail("the sentinel beside the extraction directory is gone", sentinel_path);
    }
    const size_t got = fread(text, 1, sizeof text - 1, sentinel);
    fclose(sentinel);
    if (got != strlen(SENTINEL_TEXT) || strcmp(text, SENTINEL_TEXT) != 0) {
        fuzz_fail("the sentinel beside the extraction directory changed", sentinel_path);
    }
    check_no_sandbox_descriptor();
}

// ---- Output check --------------------------------------------------------

namespace {

// Every message a run may print, besides the entry name that follows the
// messages of NAMED_MESSAGES, and may follow the "unexpected end of file"
// one.
const char* const KNOWN_MESSAGES[] = {
    MSG_CANT_OPEN_INPUT,   MSG_BAD_GZIP_TYPE,       MSG_UNEXPECTED_EOF,      MSG_NO_WRITE_BUFFER,
    MSG_INFLATE_NO_MEMORY, MSG_BAD_COMPRESSED_DATA, MSG_CANT_READ_CRC,       MSG_CRC_MISMATCH,
    MSG_NOT_SUPPORTED,     MSG_NO_READ_BUFFER,      MSG_CANT_MAKE_DIRECTORY, MSG_CANT_CREATE_FILE,
    MSG_DISK_FULL,         MSG_DAMAGED_HEADER,      MSG_LINK_LEADS_OUT,      MSG_UNDER_A_LINK,
    MSG_IS_THE_ARCHIVE,    MSG_NAME_TOO_LONG,       MSG_NAME_RESERVED,       MSG_LINK_TO_NOTHING,
    MSG_NOT_A_FILE_SOURCE, MSG_OTHER_VOLUME,        MSG_BAD_SPARSE_MAP,      MSG_UNSUPPORTED_COMPRESSION,
    MSG_WINDOW_TOO_LARGE,  MSG_CHECK_MISMATCH,      MSG_TOO_MANY_LINKS_TO_CHECK,
};
constexpr int MESSAGE_COUNT = sizeof KNOWN_MESSAGES / sizeof KNOWN_MESSAGES[0];

// The messages that name what they are about on the next line.
const char* const NAMED_MESSAGES[] = {
    MSG_CANT_MAKE_DIRECTORY, MSG_CANT_CREATE_FILE, MSG_DISK_FULL,        MSG_LINK_LEADS_OUT,
    MSG_UNDER_A_LINK,        MSG_IS_THE_ARCHIVE,   MSG_NAME_TOO_LONG,    MSG_NAME_RESERVED,
    MSG_LINK_TO_NOTHING,     MSG_NOT_A_FILE_SOURCE, MSG_OTHER_VOLUME,    MSG_BAD_SPARSE_MAP,
    MSG_TOO_MANY_LINKS_TO_CHECK,
};

int message_index(const char* line, size_t length)
{
    for (int i = 0; i < MESSAGE_COUNT; i++) {
        if (strlen(KNOWN_MESSAGES[i]) == length && memcmp(KNOWN_MESSAGES[i], line, length) == 0) {
            return i;
        }
    }
    return -1;
}

bool is_message(int index, const char* message) { return index >= 0 && KNOWN_MESSAGES[index] == message; }

bool names_what_follows(int index)
{
    for (const char* message : NAMED_MESSAGES) {
        if (is_message(index, message)) {
            return true;
        }
    }
    return false;
}

// C1 controls in a printed name: U+0080..U+009F in UTF-8, or a byte of
// that range outside any UTF-8 character. (Overlong forms count as
// characters here; the program escapes their bytes anyway.)
void check_no_c1_control(const char* line, size_t length)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(line);
    for (size_t i = 0; i < length;) {
        const uint8_t c = p[i];
        const size_t size = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        bool character = size > 1 && i + size <= length;
        for (size_t k = 1; character && k < size; k++) {
            character = (p[i + k] & 0xC0) == 0x80;
        }
        if (character ? c == 0xC2 && p[i + 1] <= 0x9F : c >= 0x80 && c <= 0x9F) {
            fuzz_fail("an entry name printed with a C1 control", line);
        }
        i += character ? size : 1;
    }
}

}  // namespace

void check_program_output(const char* text, size_t length, int status, int exited, int status_is_main)
{
    if (length != 0 && text[length - 1] != '\n') {
        fuzz_fail("output does not end with a newline", nullptr);
    }
    int lines = 0;
    int last = -1;
    bool name_next = false;
    bool name_may_follow = false;
    for (size_t start = 0; start < length;) {
        const char* newline = static_cast<const char*>(memchr(text + start, '\n', length - start));
        const size_t end = static_cast<size_t>(newline - text);
        if (name_may_follow && message_index(text + start, end - start) < 0) {
            name_next = true;
        }
        name_may_follow = false;
        if (name_next) {
            // An entry name is one line, with no byte that could act on a
            // terminal: those are printed as escapes.
            for (size_t i = start; i < end; i++) {
                const uint8_t c = static_cast<uint8_t>(text[i]);
                if (c < 32 || c == 127) {
                    fuzz_fail("an entry name printed with a control character", text + start);
                }
            }
            if (ESCAPE_C1_CONTROLS) {
                check_no_c1_control(text + start, end - start);
            }
            name_next = false;
        } else {
            const int index = message_index(text + start, end - start);
            if (index < 0) {
                fuzz_fail("a line that is none of the program's messages", text + start);
            }
            lines++;
            last = index;
            name_next = names_what_follows(index);
            name_may_follow = is_message(index, MSG_UNEXPECTED_EOF);
        }
        start = end + 1;
    }
    if (name_next) {
        fuzz_fail("a message that names its entry without the name after it", nullptr);
    }

    if (exited) {
        // Only a failed write ends the run from inside the pipeline.
        if (status != 2 || !is_message(last, MSG_DISK_FULL)) {
            fuzz_fail("exit() other than status 2 after the write failure message", nullptr);
        }
        return;
    }
    if (!status_is_main) {
        return;
    }
    // The status is 0 exactly when nothing was printed; the others say
    // why by their last line.
    switch (status) {
    case 0:
        if (lines != 0) {
            fuzz_fail("status 0 after a message", nullptr);
        }
        return;
    case 1:
        // Nothing was extracted, and nothing was found damaged either: that
        // would have been said, with status 2.
        if (lines != 1 || (!is_message(last, MSG_CANT_OPEN_INPUT) && !is_message(last, MSG_NOT_SUPPORTED))) {
            fuzz_fail("status 1 other than with the open or archive-type message alone", nullptr);
        }
        return;
    case -1:
        if (!is_message(last, MSG_BAD_GZIP_TYPE) && !is_message(last, MSG_UNEXPECTED_EOF) &&
            !is_message(last, MSG_NO_WRITE_BUFFER) && !is_message(last, MSG_NO_READ_BUFFER) &&
            !is_message(last, MSG_UNSUPPORTED_COMPRESSION) && !is_message(last, MSG_WINDOW_TOO_LARGE)) {
            fuzz_fail("status -1 without a header or buffer message last", nullptr);
        }
        return;
    case 2:
        if (lines == 0) {
            fuzz_fail("status 2 with nothing printed", nullptr);
        }
        return;
    default:
        fuzz_fail("the entry returned a status other than 0, 1, 2 and -1", nullptr);
    }
}
