// Distinct primary keys of a table whose view delivers rows once per key
// (several search operators on one table): a chain of key collections on
// the table, each a sorted RDS of keys led by the company number.
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/err/detail_error.h"
#include "qp/qp_func.h"
#include "qp/qs_state.h"
#include "rds/rds.h"

namespace {

// One collection: its company number (-1 released), the key parts of the
// primary index, where each part's bytes are (the row buffer, or on the
// database road, which fills no row buffer, the holders of the parts'
// column references), the keys delivered and the buffer of the current key.
struct QpKeySet {
    QpKeySet* next;
    int16_t compnr;
    dbs_index* primary;
    QpColRef** refs;           // database road: the parts' references
    RDS* rds;
    char* key;
};

int16_t compnr_of(const QPS_TABLE* t) { return t->dd ? t->dd->compnr : 0; }

// The collection of the table's company number (a table read under several
// company numbers keeps one per number, any other table at most one); with
// take, a released one or a new one when there is none. NULL: none (or no
// memory).
QpKeySet* find_set(QPS_TABLE* t, bool take) {
    const int16_t nr = compnr_of(t);
    const bool per_compnr = (t->tflags & QT_MULTI_COMPNR) != 0;
    QpKeySet* released = nullptr;
    for (auto* s = static_cast<QpKeySet*>(t->key_sets); s; s = s->next) {
        if (s->compnr == nr || (!per_compnr && s->compnr != -1)) return s;
        if (s->compnr == -1 && !released) released = s;
    }
    if (!take) return nullptr;
    if (released) {
        released->compnr = nr;
        return released;
    }
    dbs_index* primary = t->dd ? dbs_dd_find_index(t->dd, 1) : nullptr;
    if (!primary || !primary->n_parts) return nullptr;
    auto* s = static_cast<QpKeySet*>(qp_alloc(sizeof(QpKeySet)));
    if (!s) return nullptr;
    s->rds = rds_open_for_dd_columns(primary->parts, primary->n_parts, 1);
    if (!s->rds) return nullptr;
    // The database's key tells texts apart by their characters, where the
    // padded collation may find two keys equal: the set compares the bytes.
    for (int i = 0; i < s->rds->nr_cols; ++i) {
        RDS_COL& c = s->rds->cols[i];
        if (c.type == RDS_STR) c.type = RDS_RAW;
        else if (c.type == RDS_VSTR) c.type = RDS_VRAW;
    }
    if (qps_current) {
        s->rds->next = qps_current->rds_list;
        qps_current->rds_list = s->rds;
    }
    s->key = static_cast<char*>(qp_alloc(s->rds->len + 1));
    if (!s->key) return nullptr;
    if (!t->row_buf) {  // the database road reads no row buffer
        s->refs = static_cast<QpColRef**>(qp_alloc(primary->n_parts * static_cast<int32_t>(sizeof(QpColRef*))));
        if (!s->refs) return nullptr;
        for (int i = 0; i < primary->n_parts; ++i)
            if (!(s->refs[i] = qp_find_colref(t, primary->parts[i]->name, QP_KIND_PLAIN, primary->parts[i]))) return nullptr;
    }
    s->compnr = nr;
    s->primary = primary;
    s->next = static_cast<QpKeySet*>(t->key_sets);
    t->key_sets = s;
    return s;
}

// The current row's key: the company number with 0x4000, then the parts.
char* make_key(const QpKeySet* s, const QPS_TABLE* t) {
    char* key = s->key;
    if (!s->refs && !t->row_buf) return nullptr;
    dbs_row_put_short(key, static_cast<int16_t>(s->compnr | 0x4000));
    int at = 2;
    for (int i = 0; i < s->primary->n_parts; ++i) {
        const dbs_column* c = s->primary->parts[i];
        const int n = dbs_column_total_size(c);
        if (at + n > s->rds->len) break;
        const char* from = t->row_buf ? t->row_buf + c->offset : nullptr;
        if (!from && s->refs) {
            const auto* b = static_cast<const QpBinding*>(s->refs[i]->eval[0]);
            if (!b || !b->value) return nullptr;  // the part is not fetched
            from = b->value;
        }
        if (!from) return nullptr;
        memcpy(key + at, from, static_cast<size_t>(n));
        at += n;
    }
    for (int i = 0; i < s->rds->nr_cols; ++i) s->rds->cols[i].state = RDS_VALUE;
    return key;
}

int no_set(QPS_TABLE* t, int line) {
    char name[9];
    snprintf(name, sizeof name, "%.8s", t->name);
    return dbs_internal_error("qs_func", line, DBS_ILLEGAL, 2, DBS_ARG_TEXT, name, DBS_ARG_INT, int(compnr_of(t)));
}

}  // namespace

int qs_key_seen(QPS_TABLE* table) {
    if (!(table->tflags & QT_ONCE_PER_KEY)) return 0;
    QpKeySet* s = find_set(table, true);
    if (!s) return 0;  // no primary key: every row is new
    char* key = make_key(s, table);
    if (!key) return -1;
    int32_t pos = 0;
    return rds_search(s->rds, key, &pos, nullptr, nullptr, s->rds->sort_index);
}

int qs_key_add(QPS_TABLE* table) {
    if (!(table->tflags & QT_ONCE_PER_KEY)) return 0;
    QpKeySet* s = find_set(table, false);
    if (!s) {
        if (table->dd && !dbs_dd_find_index(table->dd, 1)) return 0;
        no_set(table, 627);
        return -1;
    }
    char* key = make_key(s, table);
    if (!key) return -1;
    if (rds_add_distinct(s->rds, key) < 0) {
        no_set(table, 674);
        return -1;
    }
    return 0;
}

void qs_keys_release(QPS_TABLE* table) {
    for (auto* s = static_cast<QpKeySet*>(table->key_sets); s; s = s->next) {
        if (s->rds && s->rds->tot_entry > 0) rds_clear(s->rds, 1);
        s->compnr = -1;
    }
}
