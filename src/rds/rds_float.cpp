// Float formats of an RDS: the list of its flt and dbl columns and their
// conversion between the client's float format and the processor's own (2).
#include <cstring>

#include "dbsbase/desc/dbs_server_desc.h"
#include "platform/data/floatrep.h"
#include "platform/mem/mem.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

// Formats 1 to 4 are taken as they are; any other setting, such as 0 or 7, falls back to 2.
int rds_client_float_format(void) {
    int f = dbs_desc.client_float_format;
    return f >= 1 && f <= 4 ? f : 2;
}

// Counts the columns, then fills a list of their indexes, replacing an earlier list. It returns -1
// when memory runs out; with no float columns the list stays null, which rds_convert_floats takes
// as nothing to do.
int rds_note_float_cols(RDS* rds) {
    int n = 0;
    for (int i = 0; i < rds->nr_cols; ++i) n += rds->cols[i].type == RDS_FLT || rds->cols[i].type == RDS_DBL;
    mal_free(rds->float_cols);
    // Cleared before the early returns, so neither leaves a pointer to freed memory.
    rds->float_cols = nullptr;
    if (n == 0) return 0;
    // Two bytes per index and two for the closing -1, so 3 float columns need 8 bytes.
    auto* list = static_cast<int16_t*>(mal_alloc((n + 1) * 2, MAL_BY_ID | MAL_TRACKED, rds->pool));
    if (!list) return -1;
    int k = 0;
    for (int i = 0; i < rds->nr_cols; ++i)
        if (rds->cols[i].type == RDS_FLT || rds->cols[i].type == RDS_DBL) list[k++] = static_cast<int16_t>(i);
    list[k] = -1;
    rds->float_cols = list;
    return 0;
}

void rds_convert_floats(int from, RDS* rds, char* row, int to) {
    if (!rds->float_cols || from == to) return;
    for (const int16_t* c = rds->float_cols; *c >= 0; ++c) {
        const RDS_COL& col = rds->cols[*c];
        // The descriptor states decide, so they must belong to the row passed in.
        if (!(col.state & RDS_VALUE)) continue;
        const bool dbl = col.type == RDS_DBL;
        // With dept 2 or more, width is the size of one element. Otherwise width may span several
        // values: a dbl column of width 24 is converted as 3 values of 8 bytes.
        const int elem = col.dept >= 2 ? col.width : (dbl ? 8 : 4);
        const int count = col.dept >= 2 ? col.dept : col.width / (dbl ? 8 : 4);
        if ((dbl && elem != 8) || (!dbl && elem != 4)) continue;
        for (int e = 0; e < count; ++e) {
            char* p = row + col.offset + e * elem;
            // The converters take the target format first, the reverse of this function's own
            // order.
            if (dbl) double_format_convert(to, from, p);
            else float_format_convert(to, from, p);
        }
    }
}

// Converts column 0 in place from the current row onward, so the cursor must be set first. It
// returns 1 after the last row and -1 on failure.
int rds_convert_set(RDS* rds, int from) {
    if ((rds->flags & RDS_KIND_MASK) == RDS_PACKED || rds->nr_cols < 1 ||
        (rds->cols[0].type != RDS_FLT && rds->cols[0].type != RDS_DBL))
        qp_illegal("rds_func", 1504);
    if (rds_ready(rds) != 0) return -1;
    rds_hash_drop(rds);
    const RDS_COL& col = rds->cols[0];
    char row[RDS_SIZE_LIMIT + 8];
    for (;;) {
        // By row number (the index may still be unsorted), not through the
        // cursor's own conversion.
        if (rds->cur_entry >= rds->tot_entry) return 1;
        int32_t nr = rds->cur_entry;
        if (rds_get_row(rds, nr, row) != 0) return -1;
        // A failed read leaves the cursor on this row, a failed write one past it.
        rds->cur_entry++;
        if (col.type == RDS_DBL) double_format_convert(2, from, row + col.offset);
        else float_format_convert(2, from, row + col.offset);
        const int32_t size = rds_stored_size(rds);
        // Only the column's bytes go back: row 5 at stored size 40 and column offset 0 is written
        // at byte 200.
        if (rds_write_bytes(rds, static_cast<uint32_t>(nr) * static_cast<uint32_t>(size) + col.offset, row + col.offset,
                            col.width) != 0)
            return -1;
    }
}
