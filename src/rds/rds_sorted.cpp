// Rows of a sorted RDS: insertion at an index position, binary search by a
// sort description, sorted and duplicate-free insertion, grouping into
// group rows, deletion marks and compaction. New rows take the next free
// row number (the stored bytes over the row size), so a row number is
// never given twice, also after deletions.
#include <cassert>
#include <cstring>
#include <vector>

#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

int32_t next_row_nr(const RDS* rds) { return static_cast<int32_t>(rds->tot_bytes / static_cast<uint32_t>(rds_stored_size(rds))); }

int32_t row_at(const RDS* rds, int32_t pos) { return rds->idx ? rds_idx_get(rds->idx, pos) : pos; }

// Stores the row (and work_buf, the bitmap, in a bitmap RDS) at a row number.
int store_row(RDS* rds, int32_t nr, const char* row) {
    const int32_t size = rds_stored_size(rds);
    const uint64_t at = static_cast<uint64_t>(nr) * static_cast<uint64_t>(size);
    if (nr < 0 || nr == RDS_DELETED || at + static_cast<uint64_t>(size) > UINT32_MAX) {
        return rds_internal("rds_sort", 96);
    }
    if (!(rds->flags & RDS_BITMAP)) return rds_write_bytes(rds, static_cast<uint32_t>(at), row, rds->len);
    char* out = rds->scratch;
    memcpy(out, row, static_cast<size_t>(rds->len));
    memcpy(out + rds->len, rds->work_buf, static_cast<size_t>(rds_bitmap_bytes(rds)));
    return rds_write_bytes(rds, static_cast<uint32_t>(at), out, size);
}

// The key of a search and the comparison of a stored row with it.
struct SearchKey {
    RDS* rds;
    const char* row;
    const char* bitmap;
    const int16_t* sort;
    char* buffer;
};

int compare_with(void* ctx, int32_t nr) {
    auto* k = static_cast<SearchKey*>(ctx);
    RDS* rds = k->rds;
    const int32_t size = rds_stored_size(rds);
    if (nr < 0 || nr >= next_row_nr(rds)) {
        rds_internal("rds_sort", 141);
        return INT32_MIN;
    }
    const char* p = rds_bytes_view(rds, static_cast<uint32_t>(nr) * static_cast<uint32_t>(size), size, k->buffer);
    if (!p) return INT32_MIN;
    const char* bm = k->bitmap && (rds->flags & RDS_BITMAP) ? p + rds->len : nullptr;
    return rds_compare_rows(k->sort, k->row, bm ? k->bitmap : nullptr, p, bm, rds);
}

// The bitmap of the states in the column descriptors.
struct OwnBitmap {
    char bytes[(INT16_MAX + 3) / 4 + 1];
};

int set_counts(RDS* rds, char* row, const char* bm) {
    if (!rds->group) return 0;
    for (int32_t i = 0; i < rds->group->nr_funcs; ++i) {
        const RDS_FUNC& f = rds->group->funcs[i];
        if (f.func != RDS_FN_COUNT || f.col < 0 || f.col >= rds->nr_cols) continue;
        const RDS_COL& c = rds->cols[f.col];
        // COUNT of a column counts set values only.
        const int code = bm ? (static_cast<unsigned char>(bm[f.col / 4]) >> (2 * (f.col % 4))) & 3
                            : ((c.state & RDS_STATE_MASK) == RDS_VALUE ? RDS_BM_VALUE : RDS_BM_NULL);
        const int64_t count = code == RDS_BM_VALUE ? 1 : 0;
        if (c.type == RDS_LNG && c.width == 4) rds_be_put(row + c.offset, 4, count);
        else rds_put_long(&c, row, count);
    }
    return 0;
}

// A COUNT accumulator is a value even when its input was not.
void counts_are_values(RDS* rds, char* bm) {
    if (!rds->group || !bm) return;
    for (int32_t i = 0; i < rds->group->nr_funcs; ++i) {
        const RDS_FUNC& f = rds->group->funcs[i];
        if (f.func != RDS_FN_COUNT || f.col < 0 || f.col >= rds->nr_cols) continue;
        bm[f.col / 4] = static_cast<char>(bm[f.col / 4] & ~(3 << (2 * (f.col % 4))));
    }
}

// Stores a new row behind the index, to be sorted in by desc: its row
// number, or -1.
int32_t append_pending(RDS* rds, const char* row, const int16_t* desc) {
    if (rds->pending > 0 && rds->pending_sort != desc && rds_settle(rds) != 0) return -1;
    const int32_t nr = next_row_nr(rds);
    if (store_row(rds, nr, row) != 0 || rds_pend(rds, nr, desc) != 0) return -1;
    return nr;
}

}  // namespace

int32_t rds_idx_at(RDS* rds, int32_t pos) {
    if (rds_settle(rds) != 0) return RDS_DELETED;
    return rds->idx ? rds_idx_get(rds->idx, pos) : pos;
}

int rds_insert_at(RDS* rds, const char* row, int32_t pos, int replace) {
    if (!rds || rds_ready(rds) != 0 || rds_settle(rds) != 0) return -1;
    rds_hash_drop(rds);
    if (pos < 0 || pos > rds->tot_entry || (replace && pos >= rds->tot_entry)) {
        qs_error("InsIdx too large (rds->tot_entry %d ins_idx %d)\n", rds->tot_entry, pos);
        return -1;
    }
    if (replace) return store_row(rds, row_at(rds, pos), row);
    if (!rds->idx && pos != rds->tot_entry) {
        return rds_internal("rds_sort", 180);
    }
    const int32_t nr = next_row_nr(rds);
    if (store_row(rds, nr, row) != 0) return -1;
    if (rds->idx && rds_idx_insert(rds->idx, pos, nr) != 0) {
        qs_error("No memory for %d index slots", rds->tot_idx + RDS_IDX_STEP);
        return -1;
    }
    rds->tot_entry++;
    rds->cur_entry++;
    while (rds->tot_entry > rds->tot_idx) rds->tot_idx += RDS_IDX_STEP;
    return 0;
}

int rds_insert_first(const char* row, RDS* rds) { return rds_insert_at(rds, row, 0, 0); }

int rds_search(RDS* rds, const char* row, int32_t* pos, char* scratch, const char* bitmap, const int16_t* sort) {
    *pos = 0;
    if (!rds || rds_ready(rds) != 0 || rds_settle(rds) != 0) return -1;
    if (rds->tot_entry == 0) return 0;
    SearchKey key{rds, row, bitmap, sort, rds->scratch};
    int found;
    if (rds->idx) {
        found = rds_idx_search(rds->idx, pos, compare_with, &key);
    } else {
        // Rows in row-number order.
        int32_t lo = 0, hi = rds->tot_entry - 1;
        found = 0;
        while (lo <= hi && !found) {
            int32_t mid = (lo + hi) / 2;
            int r = compare_with(&key, mid);
            if (r == INT32_MIN) return -1;
            if (r == 0) {
                *pos = mid;
                found = 1;
            } else if (r > 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (!found) *pos = lo;
    }
    if (found == 1) {
        // The equal row in the caller's buffer, its bitmap in work_buf.
        const int32_t size = rds_stored_size(rds);
        const int32_t nr = row_at(rds, *pos);
        const char* p = rds_bytes_view(rds, static_cast<uint32_t>(nr) * static_cast<uint32_t>(size), size, rds->scratch);
        if (!p) return -1;
        if (scratch) memmove(scratch, p, static_cast<size_t>(rds->len));
        if (rds->flags & RDS_BITMAP) memmove(rds->work_buf, p + rds->len, static_cast<size_t>(rds_bitmap_bytes(rds)));
    }
    return found;
}

int rds_find(const int16_t* sort, int32_t* pos, char* scratch, RDS* rds, const char* row) {
    return rds_search(rds, row, pos, scratch, nullptr, sort);
}

int rds_add_sorted(const char* row, RDS* rds) {
    if (!rds || rds_ready(rds) != 0) return -1;
    OwnBitmap own;
    const bool bitmap = (rds->flags & RDS_BITMAP) != 0;
    if (bitmap && rds_states_to_bitmap(own.bytes, rds) != 0) return -1;
    if (bitmap) memcpy(rds->work_buf, own.bytes, static_cast<size_t>(rds_bitmap_bytes(rds)));
    if (!rds->sort_index || !rds->idx) {
        qp_illegal("rds_sort", 262);
        return rds_insert_at(rds, row, rds->tot_entry, 0);
    }
    // The row goes to the end; the next operation that reads the order sorts it in.
    rds_hash_drop(rds);
    return append_pending(rds, row, rds->sort_index) < 0 ? -1 : 0;
}

int rds_add_distinct(RDS* rds, const char* row) {
    if (!rds || rds_ready(rds) != 0) return -1;
    OwnBitmap own;
    const bool bitmap = (rds->flags & RDS_BITMAP) != 0;
    if (bitmap && rds_states_to_bitmap(own.bytes, rds) != 0) return -1;
    int32_t pos = 0;
    if (!rds->idx) {
        int found = rds_search(rds, row, &pos, nullptr, bitmap ? own.bytes : nullptr, rds->sort_index);
        if (bitmap) rds_states_from_bitmap(own.bytes, rds);
        if (found < 0) return -1;
        if (found) return 0;
        return rds_insert_at(rds, row, pos, 0);
    }
    // Found by key; a new row is sorted in later by the same description.
    uint32_t code = 0;
    int32_t nr = 0;
    int found = rds_hash_find(rds, row, bitmap ? own.bytes : nullptr, rds->sort_index, &code, &nr);
    if (bitmap) rds_states_from_bitmap(own.bytes, rds);
    if (found < 0) return -1;
    if (found) return 0;
    if (bitmap) memcpy(rds->work_buf, own.bytes, static_cast<size_t>(rds_bitmap_bytes(rds)));
    nr = append_pending(rds, row, rds->sort_index);
    return nr < 0 ? -1 : rds_hash_add(rds, code, nr);
}

int rds_add_distinct_value(const char* row, RDS* rds) {
    if ((rds->flags & RDS_BITMAP) || (rds->nr_cols > 0 && (rds->cols[0].state & RDS_STATE_MASK) == RDS_VALUE))
        return rds_add_distinct(rds, row);
    return 0;
}

namespace {

// rds_add_grouped for a new group row, a bitmap RDS, or a key that is not
// one word (its frame holds a row and a bitmap of the largest size).
[[gnu::noinline]] int add_grouped(RDS* rds, const char* row) {
    OwnBitmap own;
    const bool bitmap = (rds->flags & RDS_BITMAP) != 0;
    if (bitmap && rds_states_to_bitmap(own.bytes, rds) != 0) return -1;
    const char* in_bm = bitmap ? own.bytes : nullptr;
    char stored[RDS_SIZE_LIMIT + 8];
    int32_t pos = 0;
    int found;
    const int16_t* by = rds->group ? rds->group->group_index : nullptr;
    if (by && rds->idx) {
        uint32_t code = 0;
        int32_t nr = 0;
        found = rds_hash_find(rds, row, in_bm, by, &code, &nr);
        if (found < 0) return -1;
        if (found) {
            const int32_t size = rds_stored_size(rds);
            const uint32_t at = static_cast<uint32_t>(nr) * static_cast<uint32_t>(size);
            // The accumulators change where the group row lies, in a page or a cached block.
            int failed = 0;
            if (char* g = rds_bytes_edit(rds, at, size, &failed)) {
                if (const RdsGroupOps* ops = rds_hash_group_ops(rds))
                    rds_group_apply(ops, rds, row, in_bm, g, bitmap ? g + rds->len : nullptr);
                else
                    rds_upd_group_states(rds, row, in_bm, g, bitmap ? g + rds->len : nullptr);
                if (bitmap) memcpy(rds->work_buf, g + rds->len, static_cast<size_t>(rds_bitmap_bytes(rds)));
                return 0;
            }
            if (failed) return -1;
            const char* p = rds_bytes_view(rds, at, size, rds->scratch);
            if (!p) return -1;
            memcpy(stored, p, static_cast<size_t>(rds->len));
            if (bitmap) memcpy(rds->work_buf, p + rds->len, static_cast<size_t>(rds_bitmap_bytes(rds)));
            if (rds_upd_group_states(rds, row, in_bm, stored, bitmap ? rds->work_buf : nullptr) == 0) return 0;
            return store_row(rds, nr, stored);
        }
        return rds_group_new_row(rds, row, in_bm, code);
    }
    if (by) {
        found = rds_search(rds, row, &pos, stored, in_bm, by);
        if (found < 0) return -1;
    } else {
        found = rds->tot_entry > 0;
        if (found) {
            const int32_t size = rds_stored_size(rds);
            const char* p = rds_bytes_view(rds, static_cast<uint32_t>(row_at(rds, 0)) * static_cast<uint32_t>(size), size,
                                           rds->scratch);
            if (!p) return -1;
            memcpy(stored, p, static_cast<size_t>(rds->len));
            if (bitmap) memcpy(rds->work_buf, p + rds->len, static_cast<size_t>(rds_bitmap_bytes(rds)));
        }
    }
    if (found) {
        if (rds_upd_group_states(rds, row, in_bm, stored, bitmap ? rds->work_buf : nullptr) == 0) return 0;
        return rds_insert_at(rds, stored, pos, 1);
    }
    // A new group row: COUNT accumulators start at 1 (0 for a row without the counted value).
    memcpy(stored, row, static_cast<size_t>(rds->len));
    set_counts(rds, stored, in_bm);
    if (bitmap) {
        memcpy(rds->work_buf, own.bytes, static_cast<size_t>(rds_bitmap_bytes(rds)));
        counts_are_values(rds, rds->work_buf);
    }
    return rds_insert_at(rds, stored, pos, 0);
}

}  // namespace

int rds_group_new_row(RDS* rds, const char* row, const char* in_bm, uint32_t code) {
    // The row is copied so that its COUNT accumulators can be set.
    char small[512];
    std::vector<char> large;
    char* stored = small;
    if (rds->len > static_cast<int32_t>(sizeof small)) {
        large.resize(static_cast<size_t>(rds->len));
        stored = large.data();
    }
    memcpy(stored, row, static_cast<size_t>(rds->len));
    set_counts(rds, stored, in_bm);
    if (rds->flags & RDS_BITMAP) {
        memcpy(rds->work_buf, in_bm, static_cast<size_t>(rds_bitmap_bytes(rds)));
        counts_are_values(rds, rds->work_buf);
    }
    const int32_t nr = append_pending(rds, stored, rds->group->group_index);
    return nr < 0 ? -1 : rds_hash_add(rds, code, nr);
}

int rds_add_grouped_any(RDS* rds, const char* row) {
    if (!rds || (!rds->scratch && rds_ready(rds) != 0)) return -1;
    // Rows whose key is one word find their group row, or store a new
    // one, by the table alone.
    if (rds->idx) {
        int r = 0;
        if (!(rds->flags & RDS_BITMAP)) r = rds_hash_group_row(rds, row);
        else if (rds_states_legal(rds)) r = rds_hash_group_row_states(rds, row, nullptr);
        if (r != 0) return r > 0 ? 0 : -1;
    }
    return add_grouped(rds, row);
}

int rds_replace_last(RDS* rds, const char* row) {
    if (rds && rds_settle(rds) != 0) return -1;
    if (rds) rds_hash_drop(rds);
    if (!rds || !(rds->flags & RDS_SORTED) || rds->cur_entry < 1) {
        return rds_internal("rds_sort", 366);
    }
    if (rds->flags & RDS_BITMAP && rds_states_to_bitmap(rds->work_buf, rds) != 0) return -1;
    return rds_insert_at(rds, row, rds->cur_entry - 1, 1);
}

int rds_delete_last(RDS* rds) {
    if (rds && rds_settle(rds) != 0) return -1;
    if (rds) rds_hash_drop(rds);
    if (!rds || !rds->idx || rds->cur_entry < 1 || rds->cur_entry > rds->tot_entry) {
        return rds_internal("rds_sort", 380);
    }
    rds_idx_set(rds->idx, rds->cur_entry - 1, RDS_DELETED);
    return 0;
}

int rds_compact_index(RDS* rds) {
    if (rds && rds_settle(rds) != 0) return -1;
    if (rds) rds_hash_drop(rds);
    if (!rds || !rds->idx) return -1;
    rds->tot_entry -= rds_idx_compact(rds->idx);
    if (rds->cur_entry > rds->tot_entry) rds->cur_entry = rds->tot_entry;
    return 0;
}

int rds_delete_at(RDS* rds, int32_t pos) {
    if (rds && rds_settle(rds) != 0) return -1;
    if (rds) rds_hash_drop(rds);
    if (!rds || !rds->idx || pos < 0 || pos >= rds->tot_entry) {
        return rds_internal("rds_sort", 398);
    }
    rds_idx_set(rds->idx, pos, RDS_DELETED);
    return rds_compact_index(rds);
}

int rds_put_row_with_states(const char* row, RDS* rds, int32_t row_nr, const char* bitmap) {
    if (!rds || rds_ready(rds) != 0) return -1;
    rds_hash_drop(rds);
    if ((rds->flags & RDS_BITMAP) && bitmap) memcpy(rds->work_buf, bitmap, static_cast<size_t>(rds_bitmap_bytes(rds)));
    return store_row(rds, row_nr, row);
}
