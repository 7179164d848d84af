// The client's side of buffered updates: DUB rows (sequence number, action,
// flags word, row image) packed into the stream image of the table's DUB
// RDS, and row images built column by column.
//
//   zt::DubLayout cus = {{6, false}, {20, true}};            // the base columns
//   std::string row = zt::RowImage().i32(0).i32(0).str("C1", 6).str("Smith", 20).bytes;
//   zt::UpdateTable t{"ttcus001", 0, zt::dub_image(cus, {zt::dub(1, 1, 0, row)}), 1};
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zt {

// One base column of the DUB RDS: its width and whether it travels with a
// length (strings wider than 8 bytes, blank padded).
struct DubColumn {
    int width = 0;
    bool variable = false;
};
using DubLayout = std::vector<DubColumn>;

struct RowImage {
    std::string bytes;
    RowImage& i32(int32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> s) & 0xff));
        return *this;
    }
    RowImage& str(const std::string& s, int width) {
        std::string v = s.substr(0, static_cast<size_t>(width));
        v.resize(static_cast<size_t>(width), ' ');
        bytes += v;
        return *this;
    }
};

// A DUB row: the head and the row image.
inline std::string dub(int32_t seq, int32_t action, uint32_t flags, const std::string& row) {
    return RowImage().i32(seq).i32(action).i32(static_cast<int32_t>(flags)).bytes + row;
}

// The packed image of the rows (every column written in every row).
inline std::string dub_image(const DubLayout& layout, const std::vector<std::string>& rows) {
    std::string out;
    auto u16 = [&](int v) {
        out.push_back(static_cast<char>((v >> 8) & 0xff));
        out.push_back(static_cast<char>(v & 0xff));
    };
    std::vector<DubColumn> cols = {{4, false}, {4, false}, {4, false}};
    cols.insert(cols.end(), layout.begin(), layout.end());
    for (size_t r = 0; r < rows.size(); ++r) {
        out += RowImage().i32(static_cast<int32_t>(r + 1)).bytes;
        size_t at = 0;
        for (size_t i = 0; i < cols.size(); ++i) {
            u16(static_cast<int>(i + 1));
            out.push_back(static_cast<char>(0x01 | (i + 1 == cols.size() ? 0x10 : 0)));
            std::string v = rows[r].substr(at, static_cast<size_t>(cols[i].width));
            v.resize(static_cast<size_t>(cols[i].width), ' ');
            at += static_cast<size_t>(cols[i].width);
            if (cols[i].variable) {
                size_t l = v.size();
                while (l > 0 && v[l - 1] == ' ') --l;
                u16(static_cast<int>(l));
                out.append(v, 0, l);
            } else {
                out += v;
            }
        }
    }
    return out;
}

}  // namespace zt
