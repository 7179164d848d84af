// The rows of a query reply's image, decoded in the client's out-column
// layout through the processor's own RDS: columns joined by a separator,
// integers as numbers, texts without their padding (the slots of a
// multi-element column joined by '/'), NULL for a value that is not set.
#pragma once

#include <string>
#include <vector>

#include "dbs/dd/dbs_row.h"
#include "dbsclient/dbsquery.h"
#include "platform/stream/stream.h"
#include "rds/rds.h"

namespace zt {

inline std::vector<std::string> query_rows(const QueryReply& r, const std::vector<OutCol>& out, const char* sep) {
    std::vector<RDS_COL> cols;
    int32_t at = 0;
    for (const OutCol& c : out) {
        cols.push_back(RDS_COL{c.type, RDS_VALUE, 0, static_cast<uint16_t>(c.width), static_cast<uint16_t>(at),
                               static_cast<int16_t>(c.depth)});
        at += c.width * c.depth;
    }
    RDS* rds = rds_open_packed(RDS_PACKED, 0, at + 5 * static_cast<int32_t>(cols.size()) + 8, at,
                               static_cast<int32_t>(cols.size()), cols.data());
    auto be32 = [](int32_t v) {
        std::string b(4, '\0');
        dbs_row_put_long(&b[0], v);
        return b;
    };
    std::string image = be32(r.image_bytes);
    if (r.image_bytes) image += be32(r.rows) + r.image;
    al_stream* in = smemopen(image.data(), static_cast<int32_t>(image.size()), "r");
    std::vector<std::string> rows;
    if (rds && rds_read_stream(in, rds) == 0) {
        std::string buf(static_cast<size_t>(at) + 1, '\0');
        rds_rewind(rds);
        while (rds_fetch(rds, buf.data()) == 0) {
            std::string line;
            for (size_t i = 0; i < cols.size(); ++i) {
                const RDS_COL& c = rds->cols[i];
                if (i) line += sep;
                if (!(c.state & RDS_VALUE)) {
                    line += "NULL";
                } else if (c.type == RDS_LNG) {
                    line += std::to_string(dbs_row_get_long(&buf[c.offset]));
                } else if (c.type == RDS_SHT) {
                    line += std::to_string(dbs_row_get_short(&buf[c.offset]));
                } else if (c.type == RDS_DBL || c.type == RDS_FLT) {
                    line += std::to_string(rds_get_double(&c, buf.data()));
                } else {
                    for (int d = 0; d < c.dept; ++d) {
                        std::string s(&buf[c.offset + d * c.width], c.width);
                        s.erase(s.find_last_not_of(std::string(" \0", 2)) + 1);
                        line += (d ? "/" : "") + s;
                    }
                }
            }
            rows.push_back(line);
        }
    }
    sclose(in);
    if (rds) rds_close(rds);
    return rows;
}

}  // namespace zt
