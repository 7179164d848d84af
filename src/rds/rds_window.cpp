// The read-ahead of a sorted fetch. The index names rows in sorted order,
// which is no order of their stored bytes: fetched one by one they are a
// random read each (past the pages one file block a row). The window takes
// the row numbers of the next index positions, reads the rows in stored
// order (each file block once per window, page rows with prefetching) and
// hands them out in index order. A store, a clear or a change of the index
// makes it stale.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

struct RdsWindow {
    uint32_t rds_changes;  // rds->changes when filled
    uint32_t idx_changes;  // the index's changes when filled
    int32_t first;         // index position of row 0 of the window
    int32_t count;         // rows held
    int32_t cap;           // rows of room
    int32_t* nrs;          // cap row numbers
    int32_t* order;        // cap places of overflow rows, as met
    uint64_t* in_file;     // cap of them in file order: row number << 32 | place
    int32_t* starts;       // counts per file block for the ordering
    int32_t nr_starts;
    char* rows;            // cap stored rows
};

namespace {

enum : int32_t {
    RDS_WINDOW_PAGES = 64 * 1024,     // bytes of a window over pages only
    RDS_WINDOW_MIN = 1024 * 1024,     // bytes of a window past the pages, at least
    RDS_WINDOW_MAX = 32 * 1024 * 1024,
    RDS_PREFETCH = 16,                // rows read ahead in pages
};

void* take(const RDS* rds, int64_t n) {
    void* p = mal_alloc(static_cast<int32_t>(n > 0 ? n : 1), MAL_BY_ID | MAL_TRACKED, rds->pool);
    if (p) rds_huge_pages(p, static_cast<size_t>(n));
    return p;
}

// Rows of room: a window past the pages takes half of the stored bytes (so
// a fetch of every row reads the file at most twice), at least
// RDS_WINDOW_MIN and at most RDS_WINDOW_MAX bytes.
int32_t rows_of_room(const RDS* rds) {
    const int32_t size = rds_stored_size(rds);
    int64_t bytes = RDS_WINDOW_PAGES;
    if (rds->ovf_stream) bytes = std::clamp<int64_t>(rds->tot_bytes / 2, RDS_WINDOW_MIN, RDS_WINDOW_MAX);
    return static_cast<int32_t>(std::max<int64_t>(bytes / size, 1));
}

bool ensure(RDS* rds) {
    const int32_t cap = rows_of_room(rds);
    RdsWindow* w = rds->window;
    if (w && w->cap >= cap) return true;
    rds_window_drop(rds);
    w = static_cast<RdsWindow*>(mal_alloc(sizeof(RdsWindow), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    if (!w) return false;
    rds->window = w;
    w->cap = cap;
    w->nrs = static_cast<int32_t*>(take(rds, int64_t{4} * cap));
    w->order = static_cast<int32_t*>(take(rds, int64_t{4} * cap));
    w->in_file = static_cast<uint64_t*>(take(rds, int64_t{8} * cap));
    w->rows = static_cast<char*>(take(rds, static_cast<int64_t>(cap) * rds_stored_size(rds)));
    if (!w->nrs || !w->order || !w->in_file || !w->rows) {
        rds_window_drop(rds);
        return false;
    }
    return true;
}

// Counts per file block for a counting sort of the overflow rows.
bool ensure_starts(RDS* rds, int32_t n) {
    RdsWindow* w = rds->window;
    if (w->nr_starts >= n) return true;
    mal_free(w->starts);
    w->nr_starts = 0;
    w->starts = static_cast<int32_t*>(take(rds, int64_t{4} * n));
    if (!w->starts) return false;
    w->nr_starts = n;
    return true;
}

// Fills the window from index position pos: 1, 0 when the row at pos is
// not a stored row (the caller's read reports it), -1.
int fill(RDS* rds, int32_t pos) {
    RdsWindow* w = rds->window;
    const int32_t size = rds_stored_size(rds);
    const int32_t rows = static_cast<int32_t>(rds->tot_bytes / static_cast<uint32_t>(size));
    const int32_t n = std::min(w->cap, rds_idx_count(rds->idx) - pos);
    w->count = 0;
    if (n <= 0) return 0;
    rds_idx_copy_range(rds->idx, pos, n, w->nrs);
    int32_t count = 0;
    while (count < n && w->nrs[count] >= 0 && w->nrs[count] < rows) ++count;
    if (count == 0) return 0;
    // Rows that lie in pages are copied in index order, the ones ahead
    // prefetched; the others are read in file order below.
    const uint64_t in_pages = static_cast<uint64_t>(rds->nr_pages) * RDS_PAGE_SIZE;
    int32_t nr_ovf = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i + RDS_PREFETCH < count) {
            const uint64_t ahead = static_cast<uint64_t>(w->nrs[i + RDS_PREFETCH]) * static_cast<uint64_t>(size);
            if (ahead < in_pages) __builtin_prefetch(rds->pages[ahead / RDS_PAGE_SIZE] + ahead % RDS_PAGE_SIZE);
        }
        const uint64_t at = static_cast<uint64_t>(w->nrs[i]) * static_cast<uint64_t>(size);
        char* to = w->rows + static_cast<size_t>(i) * static_cast<size_t>(size);
        if (at + static_cast<uint64_t>(size) <= in_pages && at / RDS_PAGE_SIZE == (at + size - 1) / RDS_PAGE_SIZE) {
            rds_copy(to, rds->pages[at / RDS_PAGE_SIZE] + at % RDS_PAGE_SIZE, size);
        } else {
            w->order[nr_ovf++] = i;
        }
    }
    if (nr_ovf > 0) {
        // A counting sort of the places by the file block of their row
        // (rows in pages and blocks share the 8 KB grid).
        const int32_t blocks = static_cast<int32_t>(rds->tot_bytes / RDS_OVF_BLOCK) + 1;
        if (!ensure_starts(rds, blocks)) {
            qs_error("No memory for the order of %d rows", nr_ovf);
            return -1;
        }
        int32_t* start = w->starts;
        memset(start, 0, sizeof(int32_t) * static_cast<size_t>(blocks));
        auto block_of = [&](int32_t i) {
            return static_cast<int32_t>(static_cast<uint64_t>(w->nrs[i]) * static_cast<uint64_t>(size) / RDS_OVF_BLOCK);
        };
        const int32_t* in = w->order;
        uint64_t* out = w->in_file;
        for (int32_t k = 0; k < nr_ovf; ++k) start[block_of(in[k])]++;
        for (int32_t b = 0, sum = 0; b < blocks; ++b) {
            const int32_t t = start[b];
            start[b] = sum;
            sum += t;
        }
        // The row number goes with its place: the reads below look up no
        // row number at a place out of order.
        for (int32_t k = 0; k < nr_ovf; ++k)
            out[start[block_of(in[k])]++] = static_cast<uint64_t>(static_cast<uint32_t>(w->nrs[in[k]])) << 32 |
                                            static_cast<uint32_t>(in[k]);
        RdsRun run;  // rows of one block one after another
        for (int32_t k = 0; k < nr_ovf; ++k) {
            const auto i = static_cast<uint32_t>(out[k]);
            const auto nr = static_cast<uint32_t>(out[k] >> 32);
            char* to = w->rows + static_cast<size_t>(i) * static_cast<size_t>(size);
            const char* p = rds_run_view(rds, run, nr * static_cast<uint32_t>(size), size, to);
            if (!p) return -1;
            if (p != to) rds_copy(to, p, size);
        }
    }
    w->first = pos;
    w->count = count;
    w->rds_changes = rds->changes;
    w->idx_changes = rds_idx_changes(rds->idx);
    return 1;
}

// The row at pos from the window filled anew from there.
[[gnu::noinline]] int refill(RDS* rds, int32_t pos, const char** row) {
    if (!ensure(rds)) {
        qs_error("No memory for a window of %d rows", rows_of_room(rds));
        return -1;
    }
    const int r = fill(rds, pos);
    if (r <= 0) return r;
    *row = rds->window->rows + static_cast<size_t>(pos - rds->window->first) * static_cast<size_t>(rds_stored_size(rds));
    return 1;
}

}  // namespace

int rds_window_row(RDS* rds, int32_t pos, const char** row) {
    if (!rds->idx) return 0;
    // Most rows come from the window as it is.
    const RdsWindow* w = rds->window;
    if (w && static_cast<uint32_t>(pos - w->first) < static_cast<uint32_t>(w->count) && w->rds_changes == rds->changes &&
        w->idx_changes == rds_idx_changes(rds->idx)) [[likely]] {
        *row = w->rows + static_cast<size_t>(pos - w->first) * static_cast<size_t>(rds_stored_size(rds));
        return 1;
    }
    return refill(rds, pos, row);
}

void rds_window_drop(RDS* rds) {
    RdsWindow* w = rds->window;
    if (!w) return;
    mal_free(w->nrs);
    mal_free(w->order);
    mal_free(w->in_file);
    mal_free(w->starts);
    mal_free(w->rows);
    mal_free(w);
    rds->window = nullptr;
}
