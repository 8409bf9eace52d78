// Exercises the DOS run-time alone: run under DOSBox as
//     RTTEST.EXE alpha  beta
// in an empty directory, it prints one line per check, "ok <check>" or
// "FAIL <check>", and returns 3 (see run_runtime_test.py).
#include "platform.h"

namespace {

int failures = 0;

void check(bool passed, const char* name)
{
    char line[80];
    strcpy(line, passed ? "ok " : "FAIL ");
    strcpy(line + strlen(line), name);
    failures += passed ? 0 : 1;
    puts(line);
}

// A switch dense enough for a jump table, and calls through pointers: both
// hold code offsets in the data segment.
int classify(int c)
{
    switch (c) {
    case 0: return 10;
    case 1: return 11;
    case 2: return 12;
    case 3: return 13;
    case 4: return 14;
    case 5: return 15;
    case 6: return 16;
    default: return -1;
    }
}
int twice(int x) { return 2 * x; }
int thrice(int x) { return 3 * x; }
int (*const OPERATIONS[])(int) = {twice, thrice};

uint32_t big_static = 0x12345678u;
char zeroed[300];

void check_files()
{
    const uint8_t data[] = {'a', '\n', 'b', '\r', 0x1A, 0, 0xFF, 'z'};
    int h = open("NEW.BIN", O_WRONLY | O_CREAT | O_EXCL | O_BINARY, FILE_PERMISSIONS);
    check(h >= 0, "create new file");
    check(write(h, data, sizeof data) == static_cast<int>(sizeof data), "write 8 bytes");
    check(write(h, data, 0) == 0, "write of nothing");
    check(close(h) == 0, "close");
    errno = 0;
    check(open("NEW.BIN", O_WRONLY | O_CREAT | O_EXCL | O_BINARY, FILE_PERMISSIONS) < 0 && errno == EEXIST,
          "create-new of an existing file: EEXIST");
    errno = 0;
    check(open("NODIR/X.BIN", O_WRONLY | O_CREAT | O_EXCL | O_BINARY, FILE_PERMISSIONS) < 0 && errno == ENOENT,
          "create in a missing directory: ENOENT");

    h = open_for_reading("NEW.BIN");
    check(h >= 0, "open for reading");
    uint8_t back[12] = {};
    check(read(h, back, sizeof back) == static_cast<int>(sizeof data) && memcmp(back, data, sizeof data) == 0,
          "bytes read back unchanged");
    check(read(h, back, sizeof back) == 0, "a read at the end gives 0 bytes");
    close(h);

    h = open("NEW.BIN", O_WRONLY | O_TRUNC | O_BINARY, FILE_PERMISSIONS);
    check(h >= 0 && write(h, "xy", 2) == 2 && close(h) == 0, "reopen with truncation");
    h = open_for_reading("NEW.BIN");
    check(h >= 0 && read(h, back, 4) == 2 && back[0] == 'x' && close(h) == 0, "truncated to 2 bytes");
    errno = 0;
    check(open_for_reading("MISSING.BIN") < 0 && errno == ENOENT, "open of a missing file: ENOENT");

    // A device name opens the device whatever its extension; a file is
    // no device.
    h = open_for_reading("NEW.BIN");
    check(h >= 0 && dos_is_device(h) == 0 && close(h) == 0, "device or file");
    h = open("NUL.TXT", O_WRONLY | O_TRUNC | O_BINARY, FILE_PERMISSIONS);
    check(h >= 0 && dos_is_device(h) == 1 && close(h) == 0, "a device name opens the device");
    h = open("GONE.BIN", O_WRONLY | O_CREAT | O_EXCL | O_BINARY, FILE_PERMISSIONS);
    close(h);
    check(unlink("GONE.BIN") == 0 && open_for_reading("GONE.BIN") < 0 && errno == ENOENT, "unlink");

    // Two spellings of one file have one canonical name; another file's
    // differs. The result is the full path, from the drive.
    char a[DOS_TRUENAME_SIZE];
    char b[DOS_TRUENAME_SIZE];
    check(dos_truename("NEW.BIN", a) == 0 && a[1] == ':' && a[2] == '\\' && dos_truename("new.bin", b) == 0 &&
              strcmp(a, b) == 0 && dos_truename("./NEW.BIN", b) == 0 && strcmp(a, b) == 0,
          "one canonical name for two spellings");
    check(dos_truename("OTHER.BIN", b) == 0 && strcmp(a, b) != 0, "another name's canonical name differs");
}

// Seconds since 1970 into DOS's date and time words, checked against the
// calendar; and the time set on an open file.
void check_file_times()
{
    struct {
        int64_t seconds;
        int result;
        uint16_t date;
        uint16_t time;
    } const CASES[] = {
        {315532800, 0, 0x0021, 0x0000},          // 1980-01-01 00:00:00
        {1000000000, 0, 0x2B29, 0x0DD4},         // 2001-09-09 01:46:40
        {1709208000, 0, 0x585D, 0x6000},         // 2024-02-29 12:00:00
        {4107542399LL, 0, 0xF05C, 0xBF7D},       // 2100-02-28 23:59:59 (2100 has no 29th)
        {4107542401LL, 0, 0xF061, 0x0000},       // 2100-03-01 00:00:01
        {4354819198LL, 0, 0xFF9F, 0xBF7D},       // 2107-12-31 23:59:58
        {4354819200LL, -1, 0, 0},                // 2108: past DOS's years
        {315532799, -1, 0, 0},                   // 1979
        {-5, -1, 0, 0},
    };
    int right = 1;
    for (const auto& c : CASES) {
        uint16_t date = 0;
        uint16_t time = 0;
        const int result = dos_file_time_of(c.seconds, &date, &time);
        right &= result == c.result && (result != 0 || (date == c.date && time == c.time));
    }
    check(right == 1, "file times in DOS form");
    const int h = open("TIMED.BIN", O_WRONLY | O_CREAT | O_EXCL | O_BINARY, FILE_PERMISSIONS);
    check(h >= 0 && write(h, "t", 1) == 1 && dos_set_file_time(h, 1000000000) == 0 && close(h) == 0,
          "file time set on an open file");
}

void check_big_file()
{
    // 70000 bytes: more than 16 bits of size, written and read back in
    // pieces as the program moves them.
    uint8_t* block = static_cast<uint8_t*>(malloc(7000));
    for (uint32_t i = 0; i < 7000; i++) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    int h = open("BIG.BIN", O_WRONLY | O_CREAT | O_EXCL | O_BINARY, FILE_PERMISSIONS);
    int written = 1;
    for (int i = 0; i < 10; i++) {
        written &= write(h, block, 7000) == 7000;
    }
    close(h);
    check(written == 1, "write 70000 bytes");
    h = open_for_reading("BIG.BIN");
    uint32_t total = 0;
    uint32_t sum = 0;
    for (int got = read(h, block, 7000); got > 0; got = read(h, block, 7000)) {
        for (int i = 0; i < got; i++) {
            sum += block[i];
        }
        total += static_cast<uint32_t>(got);
    }
    close(h);
    // Byte i of the file is (i mod 7000) * 7 mod 256.
    uint32_t expected = 0;
    for (uint32_t i = 0; i < 7000; i++) {
        expected += static_cast<uint8_t>(i * 7);
    }
    check(total == 70000 && sum == expected * 10, "read 70000 bytes back");
    free(block);
}

void check_directories()
{
    check(mkdir("SUB") == 0, "mkdir");
    errno = 0;
    check(mkdir("SUB") < 0 && errno == EACCES, "mkdir of an existing directory: EACCES");
    errno = 0;
    check(mkdir("NODIR/SUB") < 0 && errno == ENOENT, "mkdir in a missing directory: ENOENT");
    int h = open("SUB/IN.TXT", O_WRONLY | O_CREAT | O_EXCL | O_BINARY, FILE_PERMISSIONS);
    check(h >= 0 && close(h) == 0, "file in the new directory, '/' separator");
    check(rmdir("SUB") < 0 && mkdir("EMPTY") == 0 && rmdir("EMPTY") == 0 && mkdir("EMPTY") == 0,
          "rmdir: only an empty directory");
}

// Listings, one inside another: each keeps its own place. The current
// directory holds the files made above and SUB, which holds IN.TXT.
void check_listings()
{
    directory_listing outer;
    int names = 0;
    int sub_seen = 0;
    int inner_right = 1;
    int directory = 0;
    check(list_directory(&outer, "") == 0, "list the current directory");
    for (const char* name = next_listed_name(&outer, &directory); name != nullptr;
         name = next_listed_name(&outer, &directory)) {
        names++;
        if (strcmp(name, "SUB") != 0) {
            inner_right &= directory == 0 || strcmp(name, "EMPTY") == 0;
            continue;
        }
        sub_seen = directory;
        directory_listing inner;
        int inner_directory = 1;
        inner_right &= list_directory(&inner, "SUB") == 0;
        const char* first = next_listed_name(&inner, &inner_directory);
        inner_right &= first != nullptr && strcmp(first, "IN.TXT") == 0 && inner_directory == 0 &&
                       next_listed_name(&inner, &inner_directory) == nullptr;
        end_listing(&inner);
    }
    end_listing(&outer);
    // NEW.BIN, TIMED.BIN, BIG.BIN, SUB, EMPTY; "." and ".." left out.
    check(names == 5 && sub_seen == 1 && inner_right == 1, "nested listings, directories told apart");
    check(list_directory(&outer, "EMPTY") == 0 && next_listed_name(&outer, &directory) == nullptr,
          "an empty directory lists nothing");
    end_listing(&outer);
    errno = 0;
    check(list_directory(&outer, "NODIR") != 0 && errno == ENOENT, "a missing directory: ENOENT");
}

void check_heap()
{
    // The decoder's pattern: a buffer that stays, then tables made and freed
    // per block. The free space must come back whole every time.
    void* staging = malloc(2048);
    uint32_t largest_before = 0;
    for (uint32_t size = 32000; size > 0; size -= 4) {
        void* p = malloc(size);
        if (p != nullptr) {
            free(p);
            largest_before = size;
            break;
        }
    }
    int stable = 1;
    for (int round = 0; round < 200; round++) {
        void* a = malloc(2052 + round);
        void* b = malloc(260);
        void* c = malloc(516 + 4 * round);
        void* d = malloc(16388);
        stable &= a != nullptr && b != nullptr && c != nullptr && d != nullptr;
        free(b);
        free(d);
        free(a);
        free(c);
    }
    void* whole = malloc(largest_before);
    check(stable == 1 && whole != nullptr && largest_before >= 20000, "heap returns to one block");
    free(whole);
    errno = 0;
    check(malloc(196614) == nullptr && errno == ENOMEM, "a request over 64 KiB fails");
    check(malloc(65000) == nullptr, "a request larger than the heap fails");
    free(staging);
    free(nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    puts("run-time test\nsecond line");
    check(argc == 3 && strcmp(argv[0], "KEVRA2") == 0 && strcmp(argv[1], "alpha") == 0 &&
              strcmp(argv[2], "beta") == 0 && argv[3] == nullptr,
          "command line");
    check(big_static == 0x12345678u && zeroed[0] == 0 && zeroed[299] == 0, "static data and bss");
    int local = 5;
    int* through_pointer = &local;
    check(*through_pointer == 5 && classify(4) == 14 && classify(9) == -1, "switch table");
    check(OPERATIONS[0](local) == 10 && OPERATIONS[1](local) == 15, "function pointers");
    char text[16] = "abcdefgh";
    memmove(text + 2, text, 6);
    check(memcmp(text, "ababcdef", 8) == 0, "memmove overlapping");
    memset(text, 'q', 3);
    check(strncmp(text, "qqqb", 4) == 0 && strchr(text, 'f') == text + 7 && strrchr(text, 'q') == text + 2,
          "memset and string search");
    check_files();
    check_file_times();
    check_big_file();
    check_directories();
    check_listings();
    check_heap();
    puts(failures == 0 ? "all passed" : "some failed");
    return 3;
}
