// Trace dumps of an RDS: its record, columns, sort and group descriptions,
// every row decoded and, for a packed RDS, every packed row as stored. The
// cursor, the packing offset, work_buf and the column states are kept.
#include <cstring>
#include <vector>

#include "platform/data/hex.h"
#include "rds/report/qp_trace.h"
#include "rds/rds_internal.h"

namespace {

// Width is per element and a dept of 0 or less counts as one element, so width 4 gives 12 bytes
// with dept 3 and 4 bytes with dept 0.
int32_t col_bytes(const RDS_COL& c) { return static_cast<int32_t>(c.width) * (c.dept > 0 ? c.dept : 1); }

// fmt must take an int and then a string, the byte count and the hex text. Two digits per byte and
// a terminator make 7 characters for n = 3.
void print_hex(const char* p, int n, const char* fmt) {
    std::vector<char> text(static_cast<size_t>(2 * n + 1));
    bytes_to_hex(text.data(), n, p);
    text[static_cast<size_t>(2 * n)] = 0;
    qp_trace(0, fmt, n, text.data());
}

// Each element of an array column is printed on its own, through a copy of the descriptor moved to
// that element. With offset 8, width 4 and dept 3 the accessors read at 8, 12 and 16.
void print_value(const RDS_COL& c, const char* row) {
    const int dept = c.dept > 0 ? c.dept : 1;
    for (int e = 0; e < dept; ++e) {
        RDS_COL one = c;
        one.offset = static_cast<uint16_t>(c.offset + e * c.width);
        switch (c.type) {
        case RDS_CHR: qp_trace(0, "[chr]%d ", static_cast<int>(rds_get_long(&one, row))); break;
        case RDS_SHT: qp_trace(0, "[sht]%d ", static_cast<int>(rds_get_long(&one, row))); break;
        case RDS_LNG: qp_trace(0, "[lng]%lld ", static_cast<long long>(rds_get_long(&one, row))); break;
        case RDS_FLT: qp_trace(0, "[flt]%f ", rds_get_double(&one, row)); break;
        case RDS_DBL: qp_trace(0, "[dbl]%f ", rds_get_double(&one, row)); break;
        // The precision stops the output at the column width, so the stored string needs no
        // terminator.
        case RDS_STR: case RDS_VSTR: qp_trace(0, "[str(%d)]%.*s ", c.width, c.width, row + one.offset); break;
        default: print_hex(row + one.offset, c.width, "[raw(%d)]%s "); break;
        }
    }
}

// A column that holds a value prints nothing here, since its callers print the value itself.
void print_state(uint8_t state) {
    switch (state & RDS_STATE_MASK) {
    case RDS_CLEAR: qp_trace(0, "<clear> "); break;
    case RDS_NULL: qp_trace(0, "<null> "); break;
    case RDS_UNREF: qp_trace(0, "<unref> "); break;
    default: break;
    }
}

// Compares the packed bytes with the same rows at the reduced size and at full length: 600 bytes
// for 10 rows of size 80 and len 100 give 0.75 and 0.60. An empty set leaves early, as both
// divisors would be 0.
void packing_ratio(const RDS* rds) {
    if ((rds->flags & RDS_KIND_MASK) != RDS_PACKED || rds->tot_entry == 0) return;
    qp_trace(0, "Reduction at entry %d, total used %d (row size %d, reduce size %d)\n", rds->tot_entry,
             static_cast<int>(rds->tot_bytes), rds->len, rds->size);
    qp_trace(0, "Total unreduced: %2.2f\n", static_cast<double>(rds->tot_bytes) / (static_cast<double>(rds->size) * rds->tot_entry));
    qp_trace(0, "Without reduction: %2.2f\n", static_cast<double>(rds->tot_bytes) / (static_cast<double>(rds->len) * rds->tot_entry));
}

// Every row through the cursor, then the cursor as it was.
void decoded_rows(RDS* rds) {
    if (rds_ready(rds) != 0) return;
    const int32_t cur = rds->cur_entry, off = rds->cur_offset;
    // The copy takes the larger of the row length and the bitmap size, and stays empty when there
    // is no work_buf.
    std::vector<char> work(rds->work_buf ? static_cast<size_t>(rds->len > rds_bitmap_bytes(rds) ? rds->len : rds_bitmap_bytes(rds)) : 0);
    if (rds->work_buf) memcpy(work.data(), rds->work_buf, work.size());
    std::vector<uint8_t> states, last;
    // Fetching sets the states that the loop below reads, so both state fields of each column are
    // saved first.
    for (int i = 0; i < rds->nr_cols; ++i) states.push_back(rds->cols[i].state), last.push_back(rds->cols[i].last_state);
    std::vector<char> row(static_cast<size_t>(rds->len) + 1);
    rds->cur_entry = 0;
    rds->cur_offset = 0;
    // Any nonzero return ends the loop, whether the rows ran out or the fetch failed, and the
    // restore below runs either way.
    while (rds_fetch(rds, row.data()) == 0) {
        for (int i = 0; i < rds->nr_cols; ++i) {
            if ((rds->cols[i].state & RDS_STATE_MASK) == RDS_VALUE) print_value(rds->cols[i], row.data());
            else print_state(rds->cols[i].state);
        }
        qp_trace(0, "\n");
    }
    rds->cur_entry = cur;
    rds->cur_offset = off;
    if (rds->work_buf) memcpy(rds->work_buf, work.data(), work.size());
    for (int i = 0; i < rds->nr_cols; ++i) rds->cols[i].state = states[static_cast<size_t>(i)], rds->cols[i].last_state = last[static_cast<size_t>(i)];
}

// The packed rows as stored.
void raw_rows(RDS* rds) {
    // The whole packed area is copied from offset 0 and walked in memory, so this pass does not
    // use the cursor.
    std::vector<char> bytes(rds->tot_bytes);
    if (rds->tot_bytes == 0 || rds_read_bytes(static_cast<int32_t>(rds->tot_bytes), 0, rds, bytes.data()) != 0) return;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // A packed row is a 4-byte row number followed by entries of a 2-byte column number, a flag
    // byte and, for a set value, its bytes.
    while (end - p >= 4) {
        const uint32_t nr = rds_be_u32(p);
        // Row number 0 marks the end of the rows. This exit and running out of bytes both reach
        // the closing trace line, while the returns below skip it.
        if (nr == 0) break;
        qp_trace(0, "[%u]", nr);
        p += 4;
        int next = 1;
        for (;;) {
            if (end - p < 3) return;
            // The mask drops any sign extension, so the bytes ff fe give 65534 and not -2.
            const int col = static_cast<int>(rds_be_get(p, 2)) & 0xffff;
            const uint8_t flag = static_cast<uint8_t>(p[2]);
            p += 3;
            // Stored column numbers count from 1, and the range is checked before one is used as
            // an index into cols.
            if (col < 1 || col > rds->nr_cols) return;
            // Columns without an entry show as "-": after column 1, an entry for column 4 first
            // prints 2 and 3 this way.
            for (; next < col; ++next) qp_trace(0, " %d:-", next);
            next = col + 1;
            qp_trace(0, " %d:", col);
            const RDS_COL& c = rds->cols[col - 1];
            if (flag & RDS_VALUE) {
                int32_t n = col_bytes(c);
                // Variable-length types store a 2-byte length ahead of their bytes, which replaces
                // the fixed column size.
                if (c.type == RDS_VSTR || c.type == RDS_VRAW) {
                    if (end - p < 2) return;
                    n = static_cast<int32_t>(rds_be_get(p, 2)) & 0xffff;
                    p += 2;
                }
                if (end - p < n) return;
                // print_value adds the column offset to its row pointer, so it is given p less
                // that offset. With p at byte 40 and offset 16 it gets 24 and reads at 40 again.
                if (c.type == RDS_VSTR) qp_trace(0, "[vstr(%d)]%.*s", n, n, p);
                else if (c.type == RDS_VRAW) print_hex(p, n, "[vraw(%d)]%s");
                else print_value(c, p - c.offset);
                p += n;
            } else {
                // Without the value bit no data follows, so p already stands at the next entry.
                qp_trace(0, "%s", (flag & RDS_CLEAR) ? "CLEAR" : (flag & RDS_NULL) ? "NULL" : (flag & RDS_UNREF) ? "UNREF" : "-");
            }
            // The flag of a row's last entry carries the end mark, and the next 4 bytes are then a
            // new row number.
            if (flag & RDS_END_ROW) break;
        }
        qp_trace(0, "\n");
    }
    qp_trace(0, "End of RDS\n");
}

}  // namespace

void rds_dump(RDS* rds) {
    if (!rds) return qp_trace(0, "NIL\n");
    qp_trace(0, "Dump Info on RDS:\n");
    qp_trace(0, "MalId %u - Size %d %d - Flag %d\n", static_cast<unsigned>(rds->pool), rds->len, rds->size,
             static_cast<int>(rds->flags));
    packing_ratio(rds);
    for (int i = 0; i < rds->nr_cols; ++i) {
        // Columns are numbered from 0 here but from 1 in the packed rows, so [0] is the column
        // shown there as 1.
        const RDS_COL& c = rds->cols[i];
        qp_trace(0, "[%2d] type %3d dept %3d size %3d offset %3d\n", i, c.type, c.dept, c.width, c.offset);
    }
    if (rds->sort_index) {
        qp_trace(0, "Index:");
        // The sort list ends at its first 0 entry.
        for (const int16_t* s = rds->sort_index; *s; ++s) qp_trace(0, " %d", *s);
        qp_trace(0, "\n");
    }
    if (rds->group) {
        qp_trace(0, "Group Index:");
        // The group list also ends at 0, and the pointer itself may be null when there are
        // functions but no group columns.
        for (const int16_t* s = rds->group->group_index; s && *s; ++s) qp_trace(0, " %d", *s);
        qp_trace(0, "\nGroup Func: ");
        for (int32_t i = 0; i < rds->group->nr_funcs; ++i)
            qp_trace(0, " %d (%s)", rds->group->funcs[i].col, rds_func_name(rds->group->funcs[i].func));
        qp_trace(0, "\n");
    }
    decoded_rows(rds);
    if ((rds->flags & RDS_KIND_MASK) == RDS_PACKED) raw_rows(rds);
}

void rds_info(RDS* rds) {
    if (!rds) return qp_trace(0, "NIL\n");
    qp_trace(0, "Info on RDS:\n");
    packing_ratio(rds);
    decoded_rows(rds);
}
