// Opening, emptying and releasing an RDS, its cursor, and the full rule.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "dbsbase/res/dbs_resources.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

// Zeroed memory matters: rds_open sets only some fields and relies on the counts, cursor and
// remaining pointers starting at zero.
void* pool_alloc(int32_t pool, int32_t n) { return mal_alloc(n, MAL_BY_ID | MAL_TRACKED | MAL_ZERO, pool); }

// Frees what the RDS holds in a pool it shares with others.
void free_members(RDS* rds) {
    // The RDS itself goes last, because the other pointers are read from it.
    rds_idx_free(rds->idx);
    mal_free(rds->cols);
    mal_free(rds->work_buf);
    mal_free(rds->scratch);
    mal_free(rds->pages);
    mal_free(rds->float_cols);
    mal_free(rds->value_buf);
    mal_free(rds);
}

// Full count of the process: settled on first use.
int32_t full_count = 0;

}  // namespace

// A pool of 0 makes the RDS create and own one; otherwise its blocks live in the caller's pool.
// Returns null on a bad size or failed allocation, with everything taken so far released.
RDS* rds_open(uint32_t flags, int32_t pool, int32_t size, int32_t len, int32_t nr_cols, const RDS_COL* cols) {
    const uint32_t kind = flags & RDS_KIND_MASK;
    // An unknown kind is only traced; opening goes on with the flags as given.
    if (kind != RDS_PACKED && kind != RDS_PLAIN && kind != (RDS_PLAIN | RDS_SORTED))
        qp_trace(0, "Illegal flag for RDS: %o (%o)\n", kind, flags);
    if (size > RDS_SIZE_LIMIT || len > RDS_SIZE_LIMIT) {
        log_mesg(__FILE__, __LINE__, "rds", 0, "Rds size (%d,%d) exceeds internal limit (%d)\n", size, len,
                 RDS_SIZE_LIMIT);
        return nullptr;
    }
    if (size < 0 || len < 0 || nr_cols < 0 || nr_cols > INT16_MAX) return nullptr;
    // Ownership is decided here alone. A flag passed in by the caller would make rds_close delete
    // a pool that others share.
    flags &= ~static_cast<uint32_t>(RDS_OWN_POOL);
    if (pool == 0) {
        pool = mal_new_id(0, 1024, nullptr, "rds_open");
        if (pool <= 0) return nullptr;
        flags |= RDS_OWN_POOL;
    }
    auto* rds = static_cast<RDS*>(pool_alloc(pool, sizeof(RDS)));
    if (!rds) {
        if (flags & RDS_OWN_POOL) mal_del_id(pool);
        return nullptr;
    }
    rds->pool = pool;
    rds->flags = flags;
    rds->size = static_cast<int16_t>(size);
    rds->len = static_cast<int16_t>(len);
    rds->nr_pages = RDS_PAGES_AT_OPEN;
    rds->pages = static_cast<char**>(pool_alloc(pool, RDS_PAGES_AT_OPEN * static_cast<int32_t>(sizeof(char*))));
    bool ok = rds->pages != nullptr;
    rds->nr_cols = static_cast<int16_t>(nr_cols);
    if (ok && nr_cols > 0) {
        rds->cols = static_cast<RDS_COL*>(pool_alloc(pool, nr_cols * static_cast<int32_t>(sizeof(RDS_COL))));
        ok = rds->cols != nullptr;
        if (ok && cols) memcpy(rds->cols, cols, sizeof(RDS_COL) * static_cast<size_t>(nr_cols));
        // States start as values whatever the caller's descriptors hold, and also when cols is
        // null.
        for (int32_t i = 0; ok && i < nr_cols; ++i) rds->cols[i].state = RDS_VALUE;
    }
    // work_buf has two uses: in a packed RDS it is the row that the next delta is coded against,
    // in a bitmap RDS the column states. For the latter the stored size grows to len plus the
    // bitmap, which needs nr_cols set before.
    if (ok && kind == RDS_PACKED) {
        rds->work_buf = static_cast<char*>(pool_alloc(pool, len > 0 ? len : 1));
        ok = rds->work_buf != nullptr;
    } else if (ok && (flags & RDS_BITMAP)) {
        int32_t bm = rds_bitmap_bytes(rds);
        rds->work_buf = static_cast<char*>(pool_alloc(pool, bm > 0 ? bm : 1));
        rds->size = static_cast<int16_t>(len + bm);
        ok = rds->work_buf != nullptr;
    }
    if (ok && (flags & RDS_SORTED)) {
        rds->idx = rds_idx_new(pool);
        rds->tot_idx = RDS_IDX_STEP;
        ok = rds->idx != nullptr;
    }
    if (!ok) {
        if (flags & RDS_OWN_POOL) mal_del_id(pool);
        else free_members(rds);
        return nullptr;
    }
    return rds;
}

// When the client's float format is not 2, the float columns are noted so that rds_append and
// rds_fetch convert them. Failure to note them closes the new RDS.
RDS* rds_open_packed(uint32_t flags, int32_t pool, int32_t size, int32_t len, int32_t nr_cols, const RDS_COL* cols) {
    RDS* rds = rds_open(flags | RDS_PACKED, pool, size, len, nr_cols, cols);
    if (rds && nr_cols > 0 && rds_client_float_format() != 2 && rds_note_float_cols(rds) != 0) {
        rds_close(rds);
        return nullptr;
    }
    return rds;
}

// Packed rows are found by byte offset and others by entry number, so both go back. At offset 0
// the next packed fetch also resets the delta base. rds_append writes at this same cursor.
int rds_rewind(RDS* rds) {
    if (!rds) return -1;
    rds->cur_entry = 0;
    rds->cur_offset = 0;
    return 0;
}

// Only the row counts change; stored bytes, cur_offset and the index stay, unlike with rds_clear.
int rds_reset_counts(RDS* rds) {
    if (!rds) return -1;
    rds->tot_entry = 0;
    rds->cur_entry = 0;
    return 0;
}

int rds_at_end(const RDS* rds) { return rds->cur_entry >= rds->tot_entry; }

int rds_row_len(const RDS* rds) { return rds->len; }

// Gives the row last appended or fetched, as both leave it in work_buf; with no rows or another
// kind, row is filled with zeros.
void rds_last_row(const RDS* rds, char* row) {
    // work_buf holds a row only in a packed RDS (elsewhere it is the bitmap).
    if (rds->tot_entry > 0 && rds->work_buf && (rds->flags & RDS_KIND_MASK) == RDS_PACKED)
        memcpy(row, rds->work_buf, static_cast<size_t>(rds->len));
    else memset(row, 0, static_cast<size_t>(rds->len));
}

// The limit is settled once per process, so later changes to the environment or dbs_res have no
// effect. With a limit of 500, 499 rows are not full and 500 are.
int rds_is_full(const RDS* rds) {
    if (full_count == 0) {
        const char* env = getenv("RDS_FULL");
        // A positive RDS_FULL wins; unset, empty, non-numeric or negative text falls through to
        // the resource and then to the default.
        int32_t n = env && *env ? atoi(env) : 0;
        if (n <= 0) n = dbs_res.rds_full > 0 ? dbs_res.rds_full : RDS_FULL_DEFAULT;
        full_count = n;
        qp_trace(0, "RDS_FULL: %d\n", full_count);
    }
    return rds->tot_entry >= full_count;
}

void rds_clear(RDS* rds, int force) {
    // Both totals are tested because rds_reset_counts can leave no rows while bytes are still
    // held.
    if (!rds || ((rds->flags & RDS_KEPT) && !force) || (rds->tot_entry == 0 && rds->tot_bytes == 0)) return;
    rds_drop_contents(rds);
    if (rds->idx) rds_idx_clear(rds->idx);
    // Otherwise the next fetch would try to settle rows that are gone.
    rds->pending = 0;
}

void rds_clear_list(RDS* first) {
    for (RDS* r = first; r; r = r->next) rds_clear(r, 0);
}

// Closes even an RDS marked RDS_KEPT. Contents are dropped first, while the RDS still exists;
// deleting an owned pool frees the RDS along with it.
void rds_close(RDS* rds) {
    if (!rds) return;
    rds_drop_contents(rds);
    if (rds->flags & RDS_OWN_POOL) mal_del_id(rds->pool);
    else free_members(rds);
}

void rds_close_list(RDS* first) {
    while (first) {
        // Read before the close, which frees the node.
        RDS* next = first->next;
        rds_close(first);
        first = next;
    }
}

void rds_close_list_unkept(RDS* first) {
    while (first) {
        RDS* next = first->next;
        if (!(first->flags & RDS_KEPT)) rds_close(first);
        first = next;
    }
}

void rds_close_by_pool(RDS** head, int32_t pool) {
    // link points at the pointer that leads to the current RDS, so the head needs no special case.
    // Pools 5, 7, 5 closed by pool 5 leave *head at the second RDS with a null next. Each match is
    // unlinked before it is freed.
    for (RDS** link = head; *link;) {
        RDS* r = *link;
        if (r->pool == pool) {
            *link = r->next;
            rds_close(r);
        } else {
            link = &r->next;
        }
    }
}
