// Replays inputs through a fuzz target without libFuzzer, so that the
// regression fixtures and the seed corpora run on every build, with the
// target's own checks. Arguments: files, or directories whose files are
// replayed in name order; a directory that does not exist holds nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replay_file(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) != 0) {
        data.insert(data.end(), buffer, buffer + got);
    }
    fclose(file);
    fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), data.size());
    // A copy of exactly the input's size, so a read past it is seen.
    uint8_t* exact = static_cast<uint8_t*>(malloc(data.empty() ? 1 : data.size()));
    if (!data.empty()) {
        memcpy(exact, data.data(), data.size());
    }
    LLVMFuzzerTestOneInput(exact, data.size());
    free(exact);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    int replayed = 0;
    for (int i = 1; i < argc; i++) {
        struct stat info;
        if (stat(argv[i], &info) != 0) {
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            failures += replay_file(argv[i]);
            replayed++;
            continue;
        }
        std::vector<std::string> names;
        DIR* dir = opendir(argv[i]);
        for (struct dirent* entry = dir != nullptr ? readdir(dir) : nullptr; entry != nullptr; entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.push_back(entry->d_name);
            }
        }
        if (dir != nullptr) {
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            failures += replay_file(std::string(argv[i]) + "/" + name);
            replayed++;
        }
    }
    fprintf(stderr, "%d inputs replayed\n", replayed);
    return failures == 0 ? 0 : 1;
}
