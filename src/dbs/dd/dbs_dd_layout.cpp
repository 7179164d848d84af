// Row layout of a dictionary: the hidden uuid and translation-indicator
// columns, the shadow dictionary of multi-language columns, the row lengths
// and the name-sorted column list.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"

// Gives the offset of the first byte after a column. A multi-language column takes dept blocks of
// elem + 1 bytes counted from its BASE record, so a continuation record must first walk back to
// it. Offset 40, dept 3 and elem 30 give 40 + 3 * 31 = 133.
int dbs_column_end(const dbs_dd* dd, int position) {
    const dbs_column* c = &dd->columns[position];
    if (!(c->flags & DBS_COL_MLF)) return c->offset + c->size;
    int base = position;
    while (base > 0 && !(dd->columns[base].flags & DBS_COL_BASE)) --base;
    const dbs_column* b = &dd->columns[base];
    return b->offset + b->dept * (b->elem + 1);
}

// Overwrites the record at the given position and places it right behind its neighbour, so the
// column at position - 1 must have its final offset and size by then. The column counts of the
// dictionary are not changed; that is left to the caller.
int dbs_add_hidden_column(const char* comment, dbs_dd* dd, int position, int size, int type, const char* name,
                          int shadow) {
    dbs_column* r = &dd->columns[position];
    *r = dbs_column{};
    r->size = static_cast<int16_t>(size);
    r->type = static_cast<uint8_t>(type);
    std::snprintf(r->name, sizeof r->name, "%s", name);
    char db[32];
    dbs_db_column_name(db, name);
    // When both names agree, db_name points into the record's own name field and nothing is
    // allocated. A record copied by assignment therefore still points at the name of the record it
    // came from.
    if (strcmp(db, name) == 0) {
        r->db_name = r->name;
    } else {
        if (!(r->db_name = dbs_dd_strdup(db))) return -1;
    }
    if (dbs_log_on(DBS_LOG_DICT)) {
        dbs_log_category(DBS_LOG_DICT, "\nAdd  column %10s to%s table [%s]", name, shadow ? " shadow" : "", dd->tname);
        if (r->db_name != r->name) dbs_log_category(DBS_LOG_DICT, " (db_name = %s)", r->db_name);
        if (comment) dbs_log_category(DBS_LOG_DICT, " %s", comment);
    }
    r->c_type = static_cast<uint8_t>(dbs_client_type(type));
    r->flags = DBS_COL_BASE;
    r->offset = static_cast<int16_t>(position == 0 ? 0 : dbs_column_end(dd, position - 1));
    return dbs_map_column(nullptr, r) < 0 ? -1 : 0;
}

// The client row ends before the uuid column, the server row after the last hidden column. With
// client columns up to byte 100, a 22-byte uuid and one 5-byte indicator, row_len is 100 and
// row_len_server 127. This holds only while the hidden columns stand behind all client columns
// with the uuid first. In a shadow both lengths are the full row.
int set_row_lengths(dbs_dd* dd, int shadow) {
    int last = dd->n_columns > 0 ? dbs_column_end(dd, dd->n_columns - 1) : 0;
    if (shadow) {
        dd->row_len = static_cast<int16_t>(last);
    } else {
        int first_hidden = dd->n_columns;
        if (dd->uuid_col) first_hidden = int(dd->uuid_col - dd->columns);
        dd->row_len = static_cast<int16_t>(first_hidden > 0 ? dbs_column_end(dd, first_hidden - 1) : 0);
    }
    dd->row_len_server = static_cast<int16_t>(last ? last : dd->row_len);
    return 0;
}

// The first pass counts the BASE records to size the list and the second fills it, so both must
// use the same test. Without a BASE record the call fails and sorted_columns is left as it was.
int get_sorted_column_list(dbs_dd* dd) {
    dbs_log_debug("\nGetting sorted column list ");
    int n = 0;
    for (int i = 0; i < dd->n_columns; ++i)
        if (dd->columns[i].flags & DBS_COL_BASE) ++n;
    if (n == 0) return dbs_errno = DBS_E_MEMORY, -1;
    auto** list = static_cast<dbs_column**>(dbs_dd_alloc(n * int32_t(sizeof(dbs_column*))));
    if (!list) return -1;
    n = 0;
    for (int i = 0; i < dd->n_columns; ++i)
        if (dd->columns[i].flags & DBS_COL_BASE) list[n++] = &dd->columns[i];
    // The order is that of strcmp, byte by byte, so a search in this list must compare the same
    // way. Columns with equal names keep their table order.
    std::stable_sort(list, list + n, [](const dbs_column* a, const dbs_column* b) { return strcmp(a->name, b->name) < 0; });
    dd->sorted_columns = list;
    dd->n_base_columns = static_cast<int16_t>(n);
    dbs_log_debug("\nget_sorted_column_list done.");
    return 0;
}

namespace {

// The prefix character and at most 8 characters of rest: 10 bytes.
void hidden_name(char* out, const char* rest) {
    out[0] = dbs_desc.caps.hidden_prefix;
    size_t n = strnlen(rest, 8);
    std::memcpy(out + 1, rest, n);
    out[n + 1] = 0;
}

}  // namespace

// Expects n_columns to count the hidden slots at the end already: one for the uuid and one per
// multi-language column. With 10 records and 2 such columns the uuid goes to position 7 and the
// indicators to 8 and 9. The steps build on each other, as offsets, links and the shadow's records
// all come from what was placed before. A return of -1 can leave the dictionary partly built.
int dbs_build_shadow(dbs_dd* dd) {
    char name[10];
    int mlf_parts = 0;
    // Counts records, continuations included, whereas n_mlf_columns stands for whole columns; the
    // shadow's size needs both numbers.
    for (int i = 0; i < dd->n_columns; ++i)
        if (dd->columns[i].flags & DBS_COL_MLF) ++mlf_parts;
    // 1. The uuid column, unless a blob column brought it already.
    int uuid_pos = dd->n_columns - dd->n_mlf_columns - 1;
    if (!dd->uuid_col) {
        hidden_name(name, "uuid");
        if (dbs_add_hidden_column(nullptr, dd, uuid_pos, 22, DBS_T_RAW, name, 0) < 0) return -1;
        dd->uuid_col = &dd->columns[uuid_pos];
    }
    // Taken again from the pointer, because a uuid column that was already there sets its own
    // position and the indicators must follow it.
    uuid_pos = int(dd->uuid_col - dd->columns);
    // 2. One translation indicator per multi-language column.
    int trin_pos = uuid_pos + 1;
    for (int i = 0; i < uuid_pos; ++i) {
        dbs_column* c = &dd->columns[i];
        // Continuation records are skipped here, so a column split over several records still gets
        // a single indicator.
        if (!(c->flags & DBS_COL_MLF) || !(c->flags & DBS_COL_BASE)) continue;
        hidden_name(name, c->name);
        if (dbs_add_hidden_column("translation indicator", dd, trin_pos, 5, DBS_T_STRING, name, 0) < 0) return -1;
        dbs_column* t = &dd->columns[trin_pos++];
        t->flags |= DBS_COL_TRIN;
        t->mlf_trin = c;
        // Every record of the column points to the indicator, while the indicator points back to
        // the BASE record only. The flag is tested after the link is set, so the last record,
        // which has no continuation, is linked too.
        for (dbs_column* p = c;; ++p) {
            p->mlf_trin = t;
            if (!(p->flags & DBS_COL_CONT)) break;
        }
    }
    // 3. Row lengths of the table.
    set_row_lengths(dd, 0);
    // 4. The shadow dictionary.
    auto* sh = static_cast<dbs_dd*>(dbs_dd_alloc(sizeof(dbs_dd)));
    if (!sh) return -1;
    std::memcpy(sh->dd_key, dd->dd_key, sizeof sh->dd_key);
    std::memcpy(sh->tname, dd->tname, sizeof sh->tname);
    sh->compnr = dd->compnr;
    sh->phys_compnr = dd->phys_compnr;
    sh->n_logical = dd->n_logical;
    // The list of logical numbers is shared with the main dictionary, not copied.
    sh->logical_list = dd->logical_list;
    sh->dd_pool = dd->dd_pool;
    // The two dictionaries point at each other, so in a shadow this field leads back to the main
    // table.
    sh->shadow = dd;
    dd->shadow = sh;
    // Two records for uuid and lang, then the column records, then one indicator per column. Two
    // columns, one of them in two records, need 2 + 3 + 2 = 7.
    int room = 2 + mlf_parts + dd->n_mlf_columns;
    sh->columns = static_cast<dbs_column*>(dbs_dd_alloc(room * int32_t(sizeof(dbs_column))));
    if (!sh->columns) return -1;
    // 5. uuid and lang.
    hidden_name(name, "uuid");
    if (dbs_add_hidden_column(nullptr, sh, 0, 22, DBS_T_RAW, name, 1) < 0) return -1;
    hidden_name(name, "lang");
    if (dbs_add_hidden_column(nullptr, sh, 1, 5, DBS_T_STRING, name, 1) < 0) return -1;
    sh->uuid_col = &sh->columns[0];
    sh->lang_col = &sh->columns[1];
    // Must be set before the loop, which takes n_columns as the next free slot and the column
    // before it as the point to append at.
    sh->n_columns = sh->n_total_columns = 2;
    // 6. The multi-language columns and their indicators.
    for (int i = 0; i < uuid_pos; ++i) {
        dbs_column* c = &dd->columns[i];
        if (!(c->flags & DBS_COL_MLF) || !(c->flags & DBS_COL_BASE)) continue;
        int parts = 1;
        while (c[parts - 1].flags & DBS_COL_CONT) ++parts;
        dbs_column* first = &sh->columns[sh->n_columns];
        for (int p = 0; p < parts; ++p) {
            if (parts > 1) dbs_log_category(DBS_LOG_DICT, "\nCopy column %10s to shadow table [%s] (part %d of %d)", c->name, dd->tname, p + 1, parts);
            else dbs_log_category(DBS_LOG_DICT, "\nCopy column %10s to shadow table [%s]", c->name, dd->tname);
            dbs_column* s = &sh->columns[sh->n_columns];
            *s = c[p];
            // A shadow row holds one language, so the copy becomes a plain column. The flag has to
            // be gone before the next dbs_column_end call, which would otherwise multiply by dept.
            // The first copied record starts at 22 + 5 = 27, behind uuid and lang.
            s->flags &= static_cast<uint16_t>(~DBS_COL_MLF);
            s->dept = 0;
            s->elem = 0;
            s->offset = static_cast<int16_t>(dbs_column_end(sh, sh->n_columns - 1));
            // The links run record by record in both directions, so each part finds its own
            // counterpart and not just the first part.
            s->mlf_shadow = &c[p];
            c[p].mlf_shadow = s;
            sh->n_columns++;
            sh->n_total_columns++;
        }
        hidden_name(name, c->name);
        int pos = sh->n_columns;
        if (dbs_add_hidden_column("translation indicator", sh, pos, 5, DBS_T_STRING, name, 1) < 0) return -1;
        dbs_column* t = &sh->columns[pos];
        sh->n_columns++;
        sh->n_total_columns++;
        t->flags |= DBS_COL_TRIN;
        t->mlf_trin = first;
        // The indicator was appended right behind the parts, so the range from first up to t is
        // exactly this column's records.
        for (dbs_column* s = first; s < t; ++s) s->mlf_trin = t;
        dbs_column* main_trin = c->mlf_trin;
        // The two indicators are linked like the columns they belong to. This needs step 2 to have
        // set mlf_trin in the main dictionary.
        t->mlf_shadow = main_trin;
        main_trin->mlf_shadow = t;
    }
    return 0;
}
