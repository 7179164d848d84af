// RDS stream images as the query protocol and the buffered updates carry
// them: the first byte chooses a layout (packed rows of lng, vstr and vraw;
// plain lng and dbl rows; plain rows with a state bitmap; a sorted lng or
// str set), the rest is the image. It is read into a fresh RDS of that
// layout and every row fetched; a packed layout also goes the way of the
// packed image in memory (read, then loaded).
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/mem/mem.h"
#include "platform/stream/stream.h"
#include "qp/qs_rds.h"
#include "rds/rds.h"

namespace {

enum { MAX_ROWS = 100000 };

struct Layout {
    std::vector<RDS_COL> cols;
    int32_t len = 0;
    Layout& col(int type, int width) {
        RDS_COL c{};
        c.type = type;
        c.width = static_cast<uint16_t>(width);
        c.dept = 1;
        c.offset = static_cast<uint16_t>(len);
        cols.push_back(c);
        len += width;
        return *this;
    }
    int32_t packed_size() const {
        int32_t s = len + 4 + 3 * static_cast<int32_t>(cols.size());
        for (const RDS_COL& c : cols) s += (c.type == RDS_VSTR || c.type == RDS_VRAW) ? 2 : 0;
        return s;
    }
    RDS* open(uint32_t flags) const {
        int32_t size = (flags & RDS_PACKED) ? packed_size() : len;
        return rds_open(flags, 0, size, len, static_cast<int32_t>(cols.size()), cols.data());
    }
};

RDS* make(int choice, bool* packed) {
    *packed = false;
    switch (choice) {
    case 0: *packed = true; return Layout().col(RDS_LNG, 4).col(RDS_VSTR, 8).col(RDS_VRAW, 8).open(RDS_PACKED);
    case 1: return Layout().col(RDS_LNG, 4).col(RDS_DBL, 8).open(RDS_PLAIN);
    case 2: return Layout().col(RDS_SHT, 2).col(RDS_STR, 6).open(RDS_PLAIN | RDS_BITMAP);
    case 3: return rds_open_set(5, 4, RDS_LNG);
    default: return rds_open_set(5, 10, RDS_STR);
    }
}

void fetch_all(RDS* rds) {
    std::vector<char> row(static_cast<size_t>(rds->len > 0 ? rds->len : 1));
    rds_rewind(rds);
    for (int n = 0; n < MAX_ROWS && rds_fetch(rds, row.data()) == 0; ++n) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    zf::Input in{data, size};
    int choice = (in.byte() + 256 - '0') % 5;  // the seeds write '0' to '4'
    std::string image = in.rest();
    bool packed = false;
    RDS* rds = make(choice, &packed);
    if (!rds) abort();
    al_stream* s = smemopen(image.data(), static_cast<int32_t>(image.size()), "r");
    if (rds_read_stream(s, rds) == 0) fetch_all(rds);
    sclose(s);
    rds_close(rds);
    if (packed) {
        s = smemopen(image.data(), static_cast<int32_t>(image.size()), "r");
        char* bytes = rds_read_packed(0, s, 0);
        sclose(s);
        if (bytes) {
            RDS* into = make(0, &packed);
            if (rds_load_packed(bytes, into) == 0) fetch_all(into);
            rds_close(into);
            mal_free(bytes);
        }
    }
    return 0;
}
