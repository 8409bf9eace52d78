// Differential tests: data sets of several kinds, compressed at test time by
// real compressors (gzip, pigz, zopfli, Python's zlib, 7-Zip), decoded by
// the program's gzip header reader and deflate decoder. The decoded bytes
// must equal the data, the chunks must be 2048 bytes but the last, and the
// computed CRC-32 must equal the one in the trailer.
//
// One test per (compressor, settings), each compressing every data set in
// a fresh temporary directory; a compressor that is not installed skips.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chunk_recorder.h"
#include "gzip/crc32.h"
#include "gzip/gzip_header.h"
#include "inflate/inflate.h"
#include "inflate/window.h"

namespace {

namespace fs = std::filesystem;

// ---- Data sets ------------------------------------------------------------

uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t state = seed;
    for (uint8_t& byte : out) {
        byte = static_cast<uint8_t>(next_random(state) >> 24);
    }
    return out;
}

// Words from a small vocabulary in lines, like source text or a README.
std::vector<uint8_t> text_bytes(size_t size, uint32_t seed)
{
    static const char* const words[] = {"the",   "archive", "of",     "deflate", "block",  "window", "tar",
                                        "header", "entry",  "bytes",  "code",    "length", "a",      "to",
                                        "is",     "and",    "return", "int",     "{",      "}",      "0;"};
    std::string s;
    uint32_t state = seed;
    while (s.size() < size) {
        s += words[next_random(state) % (sizeof words / sizeof words[0])];
        s += next_random(state) % 9 == 0 ? '\n' : ' ';
    }
    s.resize(size);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Tar-like records: headers with names, octal numbers and zero padding.
std::vector<uint8_t> binary_bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out;
    uint32_t state = seed;
    while (out.size() < size) {
        std::vector<uint8_t> record(512, 0);
        const std::string name = "dir/file" + std::to_string(next_random(state) % 1000) + ".dat";
        std::copy(name.begin(), name.end(), record.begin());
        const std::string octal = "0000644\0" "00017" + std::to_string(next_random(state) % 777);
        std::copy(octal.begin(), octal.end(), record.begin() + 100);
        for (int i = 0; i < 40; i++) {
            const uint32_t v = next_random(state) % 300;
            record[200 + 4 * i] = static_cast<uint8_t>(v);
            record[201 + 4 * i] = static_cast<uint8_t>(v >> 8);
        }
        out.insert(out.end(), record.begin(), record.end());
    }
    out.resize(size);
    return out;
}

// Runs of one byte, of lengths up to a few thousand: long copies at
// distance 1.
std::vector<uint8_t> run_bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out;
    uint32_t state = seed;
    while (out.size() < size) {
        out.insert(out.end(), 1 + next_random(state) % 5000, static_cast<uint8_t>(next_random(state)));
    }
    out.resize(size);
    return out;
}

// Random blocks that come back almost a whole window later, text and
// binary around them: copies from far back, across the window's end.
std::vector<uint8_t> far_repeat_bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out;
    uint32_t round = 0;
    while (out.size() < size) {
        const std::vector<uint8_t> block = random_bytes(20000, seed + round);
        const std::vector<uint8_t> filler =
            round % 2 == 0 ? text_bytes(12700, seed + round) : binary_bytes(12700, seed + round);
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), filler.begin(), filler.end());
        out.insert(out.end(), block.begin(), block.end());   // 32700 bytes back
        round++;
    }
    out.resize(size);
    return out;
}

struct data_set {
    const char* name;
    std::vector<uint8_t> (*make)(size_t, uint32_t);
    size_t size;
};

const data_set data_sets[] = {
    {"empty", text_bytes, 0},
    {"one_byte", text_bytes, 1},
    {"text", text_bytes, 120000},
    {"binary", binary_bytes, 70000},
    {"random", random_bytes, 40000},
    {"runs", run_bytes, 150000},
    {"far_repeats", far_repeat_bytes, 200000},
    {"text_32768", text_bytes, 32768},
    {"mixed_65536", far_repeat_bytes, 65536},
    {"text_2047", text_bytes, 2047},
    {"random_2048", random_bytes, 2048},
    {"binary_2049", binary_bytes, 2049},
    {"text_6143", text_bytes, 6143},
    {"runs_6145", run_bytes, 6145},
};

// ---- Compressors ----------------------------------------------------------

struct compressor {
    const char* name;
    const char* program;    // what must be installed
    const char* command;    // a shell command with {in} and {out}
    size_t largest_input;   // slow compressors get the smaller data sets only
};

constexpr size_t ALL = 1u << 30;

const compressor compressors[] = {
    {"gzip_1", "gzip", "gzip -1 -c {in} > {out}", ALL},
    {"gzip_2", "gzip", "gzip -2 -c {in} > {out}", ALL},
    {"gzip_3", "gzip", "gzip -3 -c {in} > {out}", ALL},
    {"gzip_4", "gzip", "gzip -4 -c {in} > {out}", ALL},
    {"gzip_5", "gzip", "gzip -5 -c {in} > {out}", ALL},
    {"gzip_6", "gzip", "gzip -6 -c {in} > {out}", ALL},
    {"gzip_7", "gzip", "gzip -7 -c {in} > {out}", ALL},
    {"gzip_8", "gzip", "gzip -8 -c {in} > {out}", ALL},
    {"gzip_9", "gzip", "gzip -9 -c {in} > {out}", ALL},
    {"gzip_9_no_name", "gzip", "gzip -9 -n -c < {in} > {out}", ALL},
    {"pigz_1", "pigz", "pigz -1 -c {in} > {out}", ALL},
    {"pigz_6_small_blocks", "pigz", "pigz -6 -b 32 -c {in} > {out}", ALL},
    {"pigz_9", "pigz", "pigz -9 -c {in} > {out}", ALL},
    {"pigz_11", "pigz", "pigz -11 -I 1 -c {in} > {out}", 33000},
    {"zopfli", "zopfli", "zopfli --i1 -c {in} > {out}", 33000},
    {"sevenzip_1", "7z", "7z a -tgzip -mx=1 -bd -y {out} {in} > /dev/null", ALL},
    {"sevenzip_9", "7z", "7z a -tgzip -mx=9 -bd -y {out} {in} > /dev/null", ALL},
};

// Python's zlib: every level, and the strategies that the tools do not
// offer. One run of the script writes them all.
const char* const zlib_settings[] = {
    "0:default", "1:default", "2:default", "3:default", "4:default",  "5:default",  "6:default", "7:default",
    "8:default", "9:default", "6:filtered", "9:huffman", "9:rle", "9:fixed", "1:fixed", "1:huffman",
};

bool installed(const char* program)
{
    const std::string command = std::string("command -v ") + program + " > /dev/null 2>&1";
    return system(command.c_str()) == 0;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Decodes one gzip file the way the driver does and compares.
void check_member(const fs::path& gz, const std::vector<uint8_t>& data)
{
    const std::vector<uint8_t> member = read_file(gz);
    ASSERT_GE(member.size(), 18u) << "compressor wrote no member";
    recorder_reset();
    recorder_open_input(member);
    ::testing::internal::CaptureStdout();
    const int header = read_gzip_header();
    const int result = header == 0 ? decompress_stream() : -99;
    const long decoder_end = recorder_input_position();
    flush_staging_buffer();
    const int trailer = check_gzip_trailer();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    ASSERT_EQ(header, 0);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(recorded_output() == data) << "decoded bytes differ (" << recorded_output().size() << " decoded, "
                                           << data.size() << " expected)";
    const std::vector<uint32_t> sizes = recorded_chunk_sizes();
    // Whole windows, handed on straight from the window with what the fast
    // loop wrote past the end, then the rest.
    for (size_t i = 0; i + 1 < sizes.size(); i++) {
        ASSERT_GE(sizes[i], WINDOW_OUTPUT_SIZE) << "chunk " << i;
        ASSERT_LE(sizes[i], WINDOW_OUTPUT_SIZE + WINDOW_SLACK) << "chunk " << i;
    }
    if (!sizes.empty()) {
        EXPECT_GE(sizes.back(), 1u);
        EXPECT_LE(sizes.back(), WINDOW_OUTPUT_SIZE + WINDOW_SLACK);
    }
    const size_t t = member.size() - 8;
    const uint32_t stored_crc = static_cast<uint32_t>(member[t]) | static_cast<uint32_t>(member[t + 1]) << 8 |
                                static_cast<uint32_t>(member[t + 2]) << 16 | static_cast<uint32_t>(member[t + 3]) << 24;
    EXPECT_EQ(crc32_update(staging_buffer, 0), stored_crc);
    EXPECT_EQ(stored_crc, reference_crc32(data)) << "the compressor's trailer disagrees with the data";
    EXPECT_EQ(trailer, 0);
    // The decoder gives back what it read ahead: the trailer is next.
    EXPECT_EQ(decoder_end, static_cast<long>(t));
}

// A fresh directory holding every data set as NAME.bin.
struct workspace {
    fs::path dir;
    std::vector<std::vector<uint8_t>> inputs;
};

workspace make_workspace()
{
    workspace w;
    std::string pattern = (fs::temp_directory_path() / "kevra2-inflate-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return w;
    }
    w.dir = pattern;
    uint32_t seed = 1;
    for (const data_set& d : data_sets) {
        w.inputs.push_back(d.make(d.size, seed++));
        write_file(w.dir / (std::string(d.name) + ".bin"), w.inputs.back());
    }
    return w;
}

// Test names and failure reports show the case, not its bytes.
void PrintTo(const compressor& c, std::ostream* os) { *os << c.name; }

class RealCompressor : public ::testing::TestWithParam<compressor> {};

TEST_P(RealCompressor, DecodesEveryDataSet)
{
    const compressor& c = GetParam();
    if (!installed(c.program)) {
        GTEST_SKIP() << c.program << " is not installed";
    }
    const workspace w = make_workspace();
    ASSERT_FALSE(w.dir.empty());
    std::string command;
    for (const data_set& d : data_sets) {
        if (d.size > c.largest_input) {
            continue;
        }
        const fs::path in = w.dir / (std::string(d.name) + ".bin");
        const fs::path out = w.dir / (std::string(d.name) + ".gz");
        command += (command.empty() ? "" : " && ") +
                   replace_all(replace_all(c.command, "{in}", quoted(in)), "{out}", quoted(out));
    }
    ASSERT_EQ(system(command.c_str()), 0) << command;

    for (size_t i = 0; i < w.inputs.size(); i++) {
        if (data_sets[i].size > c.largest_input) {
            continue;
        }
        SCOPED_TRACE(std::string(c.name) + " on " + data_sets[i].name);
        check_member(w.dir / (std::string(data_sets[i].name) + ".gz"), w.inputs[i]);
    }
    fs::remove_all(w.dir);
}

INSTANTIATE_TEST_SUITE_P(Matrix, RealCompressor, ::testing::ValuesIn(compressors),
                         [](const ::testing::TestParamInfo<compressor>& info) {
                             return std::string(info.param.name);
                         });

TEST(PythonZlib, DecodesEveryLevelAndStrategy)
{
    if (!installed("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const workspace w = make_workspace();
    ASSERT_FALSE(w.dir.empty());
    std::string settings;
    for (const char* s : zlib_settings) {
        settings += (settings.empty() ? "" : ",") + std::string(s);
    }
    std::string command = "python3 " + quoted(KEVRA2_ZLIB_COMPRESS_SCRIPT) + " " + settings;
    for (const data_set& d : data_sets) {
        command += " " + quoted(w.dir / (std::string(d.name) + ".bin")) + " " + quoted(w.dir / d.name);
    }
    ASSERT_EQ(system(command.c_str()), 0) << command;

    for (const char* s : zlib_settings) {
        const std::string suffix = replace_all(s, ":", "-") + ".gz";
        for (size_t i = 0; i < w.inputs.size(); i++) {
            SCOPED_TRACE(std::string("zlib ") + s + " on " + data_sets[i].name);
            check_member(w.dir / (std::string(data_sets[i].name) + "." + suffix), w.inputs[i]);
        }
    }
    fs::remove_all(w.dir);
}

}  // namespace
