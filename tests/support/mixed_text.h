// Text with the statistics of a log or source file, with some binary runs,
// changing its vocabulary as it goes so that a .Z table gets cleared. The
// compress tests and benchmark share it.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace zt {

inline std::string mixed_text(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"select", "from", "where", "table", "index", "value", "error", "the",
                                  "and", "of", "commit", "row", "column", "driver", "session", "\n"};
    std::string s;
    s.reserve(size + 64);
    while (s.size() < size) {
        uint32_t r = rng();
        switch (r % 11) {
        case 0: s += std::to_string(rng() % 100000); break;
        case 1:
            for (int i = 0; i < 12; ++i) s += (char)(rng() & 0xff);
            break;
        case 2:
            s += 'w';
            s += std::to_string((s.size() / 65536) * 97 + rng() % 300);
            break;
        default: s += words[r % 16]; break;
        }
        s += (r & 0x300) ? ' ' : '\n';
    }
    s.resize(size);
    return s;
}

}  // namespace zt
