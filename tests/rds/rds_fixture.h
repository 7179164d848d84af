// Small builders for RDS tests: column layouts, rows from bytes, and the
// stored bytes of an RDS.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rds/rds.h"

// A check inside a child process: prints and ends the child with 1.
#define RDS_REQUIRE(cond)                                             \
    do {                                                              \
        if (!(cond)) {                                                \
            printf("%s:%d: %s\n", __FILE__, __LINE__, #cond);         \
            fflush(stdout);                                           \
            _exit(1);                                                 \
        }                                                             \
    } while (0)

namespace zt {

// Columns of (type, width, depth) laid out in order; the row length.
struct Layout {
    std::vector<RDS_COL> cols;
    int32_t len = 0;
    Layout& col(int type, int width, int dept = 1) {
        RDS_COL c{};
        c.type = type;
        c.width = static_cast<uint16_t>(width);
        c.dept = static_cast<int16_t>(dept);
        c.offset = static_cast<uint16_t>(len);
        cols.push_back(c);
        len += width * dept;
        return *this;
    }
    int n() const { return static_cast<int>(cols.size()); }
    // The largest packed row.
    int32_t packed_size() const {
        int32_t s = len + 4 + 3 * n();
        for (const RDS_COL& c : cols) s += (c.type == RDS_VSTR || c.type == RDS_VRAW) ? 2 : 0;
        return s;
    }
    RDS* open(uint32_t flags, int32_t size = -1) const {
        return rds_open(flags, 0, size >= 0 ? size : ((flags & RDS_PACKED) ? packed_size() : len), len, n(), cols.data());
    }
};

inline std::string bytes_of(RDS* rds) {
    std::string s(rds->tot_bytes, '\0');
    if (rds->tot_bytes) rds_read_bytes(static_cast<int32_t>(rds->tot_bytes), 0, rds, s.data());
    return s;
}

inline std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

}  // namespace zt
