// Rows of an RDS in order: appending and fetching plain, bitmap and packed
// rows, the packed (delta) row format, skipping, and the state bitmap.
#include <cassert>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "platform/mem/mem.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

int32_t col_bytes(const RDS_COL& c) { return static_cast<int32_t>(c.width) * (c.dept > 0 ? c.dept : 1); }
bool variable(int type) { return type == RDS_VSTR || type == RDS_VRAW; }

void put_u32(char* p, uint32_t v) { rds_be_put(p, 4, v); }
void put_u16(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
}
uint32_t get_u32(const char* p) { return rds_be_u32(p); }
uint32_t get_u16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{u[0]} << 8) | u[1];
}

// The largest packed row of the layout.
int32_t packed_bound(const RDS* rds) {
    int32_t n = 4;
    for (int i = 0; i < rds->nr_cols; ++i) n += 3 + col_bytes(rds->cols[i]) + (variable(rds->cols[i].type) ? 2 : 0);
    return n;
}

// The part of scratch behind the packing room: a copy of the caller's row.
char* row_copy(RDS* rds) { return rds->scratch + (rds->size > rds->len ? rds->size : rds->len) + 8; }

int store_at(RDS* rds, uint32_t offset, const char* bytes, int32_t n) {
    return n > 0 ? rds_write_bytes(rds, offset, bytes, n) : 0;
}

// Bitmap code of a state.
int state_code(uint8_t state) {
    switch (state & RDS_STATE_MASK) {
    case RDS_VALUE: return RDS_BM_VALUE;
    case RDS_UNREF: return RDS_BM_UNREF;
    case RDS_CLEAR: return RDS_BM_CLEAR;
    case RDS_NULL: return RDS_BM_NULL;
    default: return -1;
    }
}
const uint8_t code_state[4] = {RDS_VALUE, RDS_UNREF, RDS_CLEAR, RDS_NULL};

}  // namespace

namespace {

// A stored row into the caller's buffer; a bitmap row's states into
// work_buf and the column descriptors.
void take_row(RDS* rds, const char* stored, char* row) {
    rds_copy(row, stored, rds->len);
    if (rds->flags & RDS_BITMAP) {
        memcpy(rds->work_buf, stored + rds->len, static_cast<size_t>(rds_bitmap_bytes(rds)));
        rds_states_from_bitmap(rds->work_buf, rds);
    }
}

}  // namespace

// Checks the layout once and takes the RDS's scratch room: the largest of
// the stored and packed row sizes, and a row copy behind it. 0 or -1.
int rds_ready(RDS* rds) {
    if (rds->scratch) return 0;
    int32_t at = 0;
    for (int i = 0; i < rds->nr_cols; ++i) {
        const RDS_COL& c = rds->cols[i];
        if (c.type < RDS_CHR || c.type > RDS_VRAW || col_bytes(c) <= 0 || c.offset != at) {
            qs_error("Illegal column %d of RDS (type %d, offset %d)", i + 1, c.type, c.offset);
            return -1;
        }
        at += col_bytes(c);
    }
    if (at > rds->len) {
        qs_error("Columns of %d bytes exceed the RDS row length %d", at, rds->len);
        return -1;
    }
    if ((rds->flags & RDS_KIND_MASK) == RDS_PACKED) {
        int32_t bound = packed_bound(rds);
        if (bound > RDS_SIZE_LIMIT) {
            qs_error("Rds size (%d,%d) exceeds internal limit (%d)\n", bound, rds->len, RDS_SIZE_LIMIT);
            return -1;
        }
        // Fetches read up to size bytes: never fewer than a row can take.
        if (rds->size < bound) rds->size = static_cast<int16_t>(bound);
    }
    int32_t room = (rds->size > rds->len ? rds->size : rds->len) + 8 + rds->len + 8;
    rds->scratch = static_cast<char*>(mal_alloc(room, MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    if (!rds->scratch) {
        qs_error("No memory for an RDS row of %d bytes", room);
        return -1;
    }
    return 0;
}

int rds_states_to_bitmap(char* bitmap, RDS* rds) {
    memset(bitmap, 0, static_cast<size_t>(rds_bitmap_bytes(rds)));
    for (int i = 0; i < rds->nr_cols; ++i) {
        int code = state_code(rds->cols[i].state);
        if (code < 0) {
            // Traced; the codes written so far stay, the rest read as values.
            qp_illegal("rds_func", 612);
            break;
        }
        bitmap[i / 4] = static_cast<char>(bitmap[i / 4] | (code << (2 * (i % 4))));
    }
    return 0;
}

int rds_states_from_bitmap(const char* bitmap, RDS* rds) {
    for (int i = 0; i < rds->nr_cols; ++i)
        rds->cols[i].state = code_state[(static_cast<unsigned char>(bitmap[i / 4]) >> (2 * (i % 4))) & 3];
    return 0;
}

namespace {

// Byte equality and copies of column values: short fixed sizes as loads.
bool same_bytes(const char* a, const char* b, int32_t n) {
    if (n == 4) {
        uint32_t x, y;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        return x == y;
    }
    if (n == 8) {
        uint64_t x, y;
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        return x == y;
    }
    return memcmp(a, b, static_cast<size_t>(n)) == 0;
}

void copy_bytes(char* to, const char* from, int32_t n) {
    if (n == 4) memcpy(to, from, 4);
    else if (n == 8) memcpy(to, from, 8);
    else memcpy(to, from, static_cast<size_t>(n));
}

// Packs the row against work_buf without changing it (the states lose
// their end mark): the count of bytes in out.
int32_t pack_only(RDS* rds, const char* row, char* out) {
    const bool delta = rds->cur_entry != 0;
    put_u32(out, static_cast<uint32_t>(rds->cur_entry) + 1);
    int32_t n = 4;
    int32_t last_flag = -1;
    for (int i = 0; i < rds->nr_cols; ++i) {
        RDS_COL& c = rds->cols[i];
        c.state = static_cast<uint8_t>(c.state & ~RDS_END_ROW);
        const int32_t bytes = col_bytes(c);
        const char* value = row + c.offset;
        if (c.state == RDS_VALUE) {
            if (delta && c.last_state == RDS_VALUE && same_bytes(value, rds->work_buf + c.offset, bytes)) continue;
            put_u16(out + n, static_cast<uint32_t>(i + 1));
            out[n + 2] = RDS_VALUE;
            last_flag = n + 2;
            n += 3;
            if (variable(c.type)) {
                const char pad = c.type == RDS_VSTR ? ' ' : 0;
                int32_t l = bytes;
                while (l > 0 && value[l - 1] == pad) --l;
                put_u16(out + n, static_cast<uint32_t>(l));
                memcpy(out + n + 2, value, static_cast<size_t>(l));
                n += 2 + l;
            } else {
                copy_bytes(out + n, value, bytes);
                n += bytes;
            }
        } else {
            if (delta && c.state == c.last_state) continue;
            put_u16(out + n, static_cast<uint32_t>(i + 1));
            out[n + 2] = static_cast<char>(c.state);
            last_flag = n + 2;
            n += 3;
        }
    }
    if (last_flag < 0) {
        put_u16(out + n, 1);
        out[n + 2] = RDS_END_ROW | RDS_EMPTY_ROW;
        n += 3;
    } else {
        out[last_flag] = static_cast<char>(out[last_flag] | RDS_END_ROW);
    }
    return n;
}

// The packed row is stored: it becomes the base of the next delta.
void commit_packed(RDS* rds, const char* row) {
    for (int i = 0; i < rds->nr_cols; ++i) {
        RDS_COL& c = rds->cols[i];
        if (c.state == RDS_VALUE) copy_bytes(rds->work_buf + c.offset, row + c.offset, col_bytes(c));
        c.last_state = c.state;
    }
}

// The base that the first packed row is read against: texts blank, all else
// zero, every column a value. A first row names every column when an RDS
// wrote it; one that names fewer leaves the rest empty, never holding the
// bytes of rows read before.
void empty_base(RDS* rds) {
    memset(rds->work_buf, 0, static_cast<size_t>(rds->len));
    for (int i = 0; i < rds->nr_cols; ++i) {
        RDS_COL& c = rds->cols[i];
        if (c.type == RDS_STR || c.type == RDS_VSTR) memset(rds->work_buf + c.offset, ' ', static_cast<size_t>(col_bytes(c)));
        c.state = RDS_VALUE;
    }
}

}  // namespace

int rds_pack_row(RDS* rds, const char* row, char* out) {
    int32_t n = pack_only(rds, row, out);
    commit_packed(rds, row);
    return n;
}

int rds_unpack_row(RDS* rds, const char* in, int32_t avail) {
    if (avail < 4) return -1;
    if (get_u32(in) == 0) return 0;
    int32_t n = 4;
    int prev = 0;  // columns are named in rising order
    for (;;) {
        if (avail - n < 3) return -1;
        const int nr = static_cast<int>(get_u16(in + n));
        const uint8_t flag = static_cast<uint8_t>(in[n + 2]);
        n += 3;
        if (nr <= prev || nr > rds->nr_cols) {
            qs_error("Column %d of a packed row out of range (nr_cols %d)", nr, rds->nr_cols);
            return -1;
        }
        prev = nr;
        RDS_COL& c = rds->cols[nr - 1];
        if (flag & RDS_STATE_MASK) c.state = flag;
        else c.state = static_cast<uint8_t>((c.state & RDS_STATE_MASK) | flag);
        if (flag & RDS_VALUE) {
            const int32_t bytes = col_bytes(c);
            char* dst = rds->work_buf + c.offset;
            if (variable(c.type)) {
                if (avail - n < 2) return -1;
                const int32_t l = static_cast<int32_t>(get_u16(in + n));
                n += 2;
                if (l > bytes || avail - n < l) {
                    qs_error("Value of %d bytes in a packed row exceeds column %d (%d bytes)", l, nr, bytes);
                    return -1;
                }
                memcpy(dst, in + n, static_cast<size_t>(l));
                memset(dst + l, c.type == RDS_VSTR ? ' ' : 0, static_cast<size_t>(bytes - l));
                n += l;
            } else {
                if (avail - n < bytes) return -1;
                copy_bytes(dst, in + n, bytes);
                n += bytes;
            }
        }
        if (flag & RDS_END_ROW) return n;
    }
}

int rds_append(RDS* rds, const char* row) {
    if (!rds || rds_ready(rds) != 0) return -1;
    const uint32_t kind = rds->flags & RDS_KIND_MASK;
    if (rds->flags & RDS_SORTED) {
        return rds_internal("rds_func", 402);
    }
    if (rds->float_cols) {
        // The caller's buffer stays as given: the conversion works on a copy.
        char* copy = row_copy(rds);
        memcpy(copy, row, static_cast<size_t>(rds->len));
        rds_convert_floats(2, rds, copy, rds_client_float_format());
        row = copy;
    }
    // Row offsets and the packing offset stay inside the 32-bit byte count.
    const int32_t step = kind == RDS_PACKED ? rds->size : rds_stored_size(rds);
    const uint64_t end = kind == RDS_PACKED ? static_cast<uint64_t>(rds->cur_offset) + static_cast<uint64_t>(step)
                                            : (static_cast<uint64_t>(rds->cur_entry) + 1) * static_cast<uint64_t>(step);
    if (end > static_cast<uint64_t>(INT32_MAX) || rds->tot_entry == INT32_MAX) {
        qs_error("RDS holds %d rows and %u bytes: no more rows", rds->tot_entry, rds->tot_bytes);
        return -1;
    }
    if (kind == RDS_PACKED) {
        // work_buf and the last states change only once the row is stored,
        // so after a failed store the next row is coded against the last one.
        char* out = rds->scratch;
        int32_t n = pack_only(rds, row, out);
        if (store_at(rds, static_cast<uint32_t>(rds->cur_offset), out, n) != 0) return -1;
        commit_packed(rds, row);
        rds->cur_offset += n;
    } else if (rds->flags & RDS_BITMAP) {
        char* out = rds->scratch;
        memcpy(out, row, static_cast<size_t>(rds->len));
        if (rds_states_to_bitmap(rds->work_buf, rds) != 0) return -1;
        memcpy(out + rds->len, rds->work_buf, static_cast<size_t>(rds_bitmap_bytes(rds)));
        if (store_at(rds, static_cast<uint32_t>(rds->cur_entry) * static_cast<uint32_t>(rds->size), out, rds->size) != 0)
            return -1;
    } else if (store_at(rds, static_cast<uint32_t>(rds->cur_entry) * static_cast<uint32_t>(rds->len), row, rds->len) != 0) {
        return -1;
    }
    rds->cur_entry++;
    rds->tot_entry++;
    return 0;
}

int rds_get_row(RDS* rds, int32_t row_nr, char* row) {
    if (!rds || rds_ready(rds) != 0) return -1;
    if ((rds->flags & RDS_KIND_MASK) == RDS_PACKED || row_nr < 0) {
        return rds_internal("rds_func", 470);
    }
    const int32_t size = rds_stored_size(rds);
    const uint64_t at = static_cast<uint64_t>(row_nr) * static_cast<uint64_t>(size);
    if (at + static_cast<uint64_t>(size) > rds->tot_bytes) {
        qs_error("R: Part of overflow skipped (tot %d offset %lld)\n", static_cast<int>(rds->tot_bytes),
                 static_cast<long long>(at));
        return -1;
    }
    const char* p = rds_bytes_view(rds, static_cast<uint32_t>(at), size, rds->scratch);
    if (!p) return -1;
    take_row(rds, p, row);
    return 0;
}

int rds_fetch(RDS* rds, char* row) {
    if (!rds) return -1;
    if (rds->cur_entry >= rds->tot_entry) return 1;
    if (!rds->scratch && rds_ready(rds) != 0) return -1;
    if ((rds->flags & RDS_KIND_MASK) == RDS_PACKED) {
        if (static_cast<uint32_t>(rds->cur_offset) >= rds->tot_bytes) return 1;
        int32_t avail = static_cast<int32_t>(rds->tot_bytes - static_cast<uint32_t>(rds->cur_offset));
        if (avail > rds->size) avail = rds->size;
        const char* p = rds_bytes_view(rds, static_cast<uint32_t>(rds->cur_offset), avail, rds->scratch);
        if (!p) return -1;
        if (rds->cur_offset == 0) empty_base(rds);
        int n = rds_unpack_row(rds, p, avail);
        if (n < 0) {
            qs_error("Broken packed row at offset %d", rds->cur_offset);
            return -1;
        }
        if (n == 0) return 1;
        if (row && row != rds->work_buf) rds_copy(row, rds->work_buf, rds->len);
        rds->cur_offset += n;
    } else {
        if (!row) {
            return rds_internal("rds_func", 520);
        }
        if (rds->pending > 0 && rds_settle(rds) != 0) return -1;
        // Sorted rows come through the window: read in stored order.
        const char* p = nullptr;
        const int w = rds_window_row(rds, rds->cur_entry, &p);
        if (w < 0) return -1;
        if (w > 0) {
            take_row(rds, p, row);
        } else {
            int32_t nr = rds->idx ? rds_idx_get(rds->idx, rds->cur_entry) : rds->cur_entry;
            if (rds_get_row(rds, nr, row) != 0) return -1;
        }
    }
    rds->cur_entry++;
    if (rds->float_cols && row) rds_convert_floats(rds_client_float_format(), rds, row, 2);
    return 0;
}

int rds_skip(int32_t count, RDS* rds) {
    if (!rds || count < 0) {
        return rds_internal("rds_func", 560);
    }
    if ((rds->flags & RDS_KIND_MASK) == RDS_PACKED) {
        for (int32_t i = 0; i < count; ++i)
            if (rds_fetch(rds, nullptr) != 0) return -1;
        return 0;
    }
    if (static_cast<int64_t>(rds->cur_entry) + count > rds->tot_entry) {
        qp_trace(0, "Skip to high (skip %d total %d cur %d)\n", count, rds->tot_entry, rds->cur_entry);
        qs_set_errno(DBS_E_STATE);
        return -1;
    }
    rds->cur_entry += count;
    return 0;
}
