// Runs files through a fuzz target's entry point without libFuzzer, so that
// every build replays the seed corpora and the kept findings as a test.
// Arguments: files or folders (each file in a folder, one level deep).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional, as with libFuzzer: targets with costly set-up define it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

static bool runFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A copy of exactly the file's size: a read past it is a finding.
    std::vector<uint8_t> exact(bytes);
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    return true;
}

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int files = 0;
    for (int a = 1; a < argc; ++a) {
        struct stat st {};
        if (stat(argv[a], &st) != 0) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[a]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            files += runFile(argv[a]);
            continue;
        }
        std::vector<std::string> names;
        if (DIR* d = opendir(argv[a])) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(std::string(argv[a]) + "/" + e->d_name);
            closedir(d);
        }
        for (const std::string& n : names) files += runFile(n);
    }
    std::printf("replay: %d inputs ran clean\n", files);
    return files > 0 ? 0 : 1;
}
