// What every fuzz harness shares: a scratch installation root that is the
// only place a harness may write, silent logging, and small readers for the
// parts of an input (a mode byte, a NUL-ended text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct resource_desc;

namespace zf {

// Sets the process up once: a fresh scratch directory (QHV names it, so that
// every file the platform opens by installation path lies below it), no
// crash handlers of our own, log messages dropped. Its path.
const std::string& fuzz_setup();

// A path below the scratch root (name relative to it).
std::string scratch_file(const std::string& name);
// Replaces a file below the scratch root with bytes, creating directories.
void scratch_write(const std::string& name, const void* bytes, size_t size);

// The environment and the values of the registered resources and of the
// tables given as they are at construction; restore() puts back what an
// input changed: the environment's entries as they were, a changed
// resource gets its bytes and flags again (a text resource its old copy,
// which it keeps). The copies of texts that the input's sets made (a text
// resource keeps the old copy when it is set) are freed then: those that
// note() saw after each step of the input, and the last. So memory stays
// flat from input to input. A reserved slot that an input fills stays
// filled.
class SavedSettings {
public:
    explicit SavedSettings(std::initializer_list<resource_desc*> tables = {});
    void note();
    void restore();

private:
    std::vector<char*> environment;
    struct Resource {
        resource_desc* desc;
        int32_t flags;
        std::vector<unsigned char> bytes;
    };
    std::vector<Resource> resources;
    std::vector<char*> copies;  // the input's copies of texts
};

// An input read from the front: a mode byte, then texts and the rest.
struct Input {
    const uint8_t* data;
    size_t size;
    // The next byte, or 0 at the end.
    uint8_t byte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    // The bytes up to the next NUL (or the end), which is taken too.
    std::string text() {
        size_t n = 0;
        while (n < size && data[n]) ++n;
        std::string t(reinterpret_cast<const char*>(data), n);
        n += n < size;
        data += n;
        size -= n;
        return t;
    }
    std::string rest() {
        std::string t(reinterpret_cast<const char*>(data), size);
        data += size;
        size = 0;
        return t;
    }
};

}  // namespace zf

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
