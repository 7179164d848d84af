// The corpus replay: without libFuzzer, feeds every file named on the
// command line (a directory: every file in it) to the harness once, so that
// each input that once crashed stays fixed. Exit 0 when all ran. With
// --flat first, all inputs are then fed twice more, and the heap in use
// after the third round must not exceed that after the second: a harness
// that keeps nothing from input to input (exit 1 when it grew).
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/mem/mem_diag.h"

#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_ASAN 1
#endif
#endif
#ifdef REPLAY_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);  // the ASan runtime's
#endif

namespace {

// The C heap and the platform allocator's blocks.
size_t heap_in_use() {
#ifdef REPLAY_ASAN
    const size_t heap = __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    const size_t heap = m.uordblks + m.hblkhd;  // the heap and the chunks mapped on their own
#endif
    return heap + mal_bytes_in_use();
}

using Inputs = std::vector<std::vector<uint8_t>>;

void feed(const Inputs& inputs) {
    for (const std::vector<uint8_t>& exact : inputs)
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

void collect(const std::string& path, std::vector<std::string>* files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) collect(path + "/" + n, files);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool flat = argc > 1 && std::string(argv[1]) == "--flat";
    if (flat) ++first;
    std::vector<std::string> files;
    for (int i = first; i < argc; ++i) collect(argv[i], &files);
    if (files.empty()) {
        fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    Inputs inputs;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fprintf(stderr, "replay: %s (%zu bytes)\n", f.c_str(), bytes.size());
        // A copy of exactly the input's size, so that a read past its end is seen.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
        if (flat) inputs.push_back(std::move(exact));
    }
    printf("replay: %zu inputs\n", files.size());
    if (flat) {
        feed(inputs);
        const size_t second = heap_in_use();
        feed(inputs);
        const size_t third = heap_in_use();
        printf("replay: heap in use %zu after the second round, %zu after the third\n", second, third);
        if (third > second) {
            fprintf(stderr, "replay: the heap grew by %zu bytes in a round of the same inputs\n", third - second);
            return 1;
        }
    }
    return 0;
}
