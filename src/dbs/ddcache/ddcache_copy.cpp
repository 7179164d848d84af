// The stored form of a dictionary: the record and every sub-record copied
// into the segment (columns with their database names, the sorted list,
// combined columns, indexes, relations, float lists, references) and the
// shadow dictionary of multi-language columns. A pointer to a column or
// combined column is found again at the same position in the copy of its
// own table, so the links between the table and its shadow (shadow,
// mlf_shadow, mlf_trin, uuid_col, lang_col) point inside the copy.
// References are stored unresolved: the side naming the other table as
// text "tablname.column", the own side as a column of the copy.
#include <algorithm>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/ddcache/ddcache_internal.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/text/snprintf.h"

namespace {

enum : int16_t { STORED_RULE_BITS = 0x1FF | 0x1000 };

struct copier {
    const dbs_dd* src[2] = {};
    dbs_dd* dst[2] = {};
    bool ok = true;

    static int n_columns(const dbs_dd* d) { return std::max<int>(d->n_total_columns, d->n_columns); }

    template <class T>
    T* alloc(int n) {
        if (n <= 0) return nullptr;
        auto* p = static_cast<T*>(dbs_shm_alloc(sizeof(T) * size_t(n)));
        if (!p) ok = false;
        return p;
    }
    char* text(const char* s) {
        if (!s) return nullptr;
        char* p = dbs_shm_strdup(s);
        if (!p) ok = false;
        return p;
    }
    dbs_column* column(const dbs_column* c) {
        if (!c) return nullptr;
        for (int i = 0; i < 2; ++i)
            if (src[i] && src[i]->columns && c >= src[i]->columns && c < src[i]->columns + n_columns(src[i]))
                return dst[i]->columns + (c - src[i]->columns);
        ok = false;
        return nullptr;
    }
    dbs_combined_column* combined(const dbs_combined_column* c) {
        for (int i = 0; c && i < 2; ++i)
            if (src[i] && src[i]->combined && c >= src[i]->combined && c < src[i]->combined + src[i]->n_combined)
                return dst[i]->combined + (c - src[i]->combined);
        ok = false;
        return nullptr;
    }
    dbs_column** parts(dbs_column* const* from, int n) {
        if (!from || n <= 0) return nullptr;
        dbs_column** to = alloc<dbs_column*>(n);
        for (int i = 0; to && i < n; ++i) to[i] = column(from[i]);
        return to;
    }
    int16_t* list(const int16_t* from) {
        if (!from) return nullptr;
        int n = 0;
        while (from[n] != -1) ++n;
        int16_t* to = alloc<int16_t>(n + 1);
        if (to) memcpy(to, from, sizeof(int16_t) * size_t(n + 1));
        return to;
    }
    // The other table's side as text: kept, or made from the resolved side.
    void* other_side(const dbs_reference& r, const void* side, uint8_t kind) {
        if (kind == DBS_REF_SIDE_TEXT) return text(static_cast<const char*>(side));
        if (!r.ref_dd) return ok = false, nullptr;
        char t[DBS_DD_REF_TEXT + 16];
        al_snprintf(t, sizeof t, "%-8.8s.%s", r.ref_dd->tname, dbs_ref_side_name(side, kind));
        return text(t);
    }
    void* own_side(const void* side, uint8_t kind) {
        if (kind == DBS_REF_SIDE_COLUMN) return column(static_cast<const dbs_column*>(side));
        if (kind == DBS_REF_SIDE_COMBINED) return combined(static_cast<const dbs_combined_column*>(side));
        return text(static_cast<const char*>(side));
    }
    dbs_reference* refs(const dbs_reference* from, int n, bool incoming) {
        if (!from || n <= 0) return nullptr;
        dbs_reference* to = alloc<dbs_reference>(n);
        for (int i = 0; to && i < n; ++i) {
            const dbs_reference& r = from[i];
            dbs_reference& s = to[i];
            s = r;
            s.ref_dd = nullptr;
            s.ref_err = s.visiting = 0;
            s.ref_kind = static_cast<int16_t>(r.ref_kind & STORED_RULE_BITS);
            if (incoming) {
                s.ref_from = other_side(r, r.ref_from, r.from_kind);
                s.from_kind = DBS_REF_SIDE_TEXT;
                s.ref_to = own_side(r.ref_to, r.to_kind);
            } else {
                s.ref_from = own_side(r.ref_from, r.from_kind);
                s.ref_to = other_side(r, r.ref_to, r.to_kind);
                s.to_kind = DBS_REF_SIDE_TEXT;
            }
        }
        return to;
    }

    // The record, its columns and combined columns: what pointers lead to.
    dbs_dd* records(const dbs_dd* s) {
        dbs_dd* d = alloc<dbs_dd>(1);
        if (!d) return nullptr;
        *d = *s;
        d->columns = alloc<dbs_column>(n_columns(s));
        for (int i = 0; d->columns && i < n_columns(s); ++i) {
            d->columns[i] = s->columns[i];
            d->columns[i].db_name = text(s->columns[i].db_name);
        }
        d->combined = alloc<dbs_combined_column>(s->n_combined);
        if (d->combined) memcpy(d->combined, s->combined, sizeof(dbs_combined_column) * size_t(s->n_combined));
        return d;
    }

    // Everything that points into the records.
    void links(const dbs_dd* s, dbs_dd* d) {
        for (int i = 0; d->columns && i < n_columns(s); ++i) {
            d->columns[i].mlf_shadow = column(s->columns[i].mlf_shadow);
            d->columns[i].mlf_trin = column(s->columns[i].mlf_trin);
        }
        d->sorted_columns = parts(s->sorted_columns, s->n_base_columns);
        for (int i = 0; d->combined && i < s->n_combined; ++i)
            d->combined[i].parts = parts(s->combined[i].parts, s->combined[i].n_parts);
        d->refcntd_col = column(s->refcntd_col);
        d->refcntu_col = column(s->refcntu_col);
        d->rcd_utc_col = column(s->rcd_utc_col);
        d->uuid_col = column(s->uuid_col);
        d->lang_col = column(s->lang_col);
        d->indexes = alloc<dbs_index>(s->n_indexes);
        for (int i = 0; d->indexes && i < s->n_indexes; ++i) {
            d->indexes[i] = s->indexes[i];
            d->indexes[i].parts = parts(s->indexes[i].parts, s->indexes[i].n_parts);
            d->indexes[i].custdef_name = text(s->indexes[i].custdef_name);
        }
        d->relations = alloc<dbs_relation>(s->n_relations);
        for (int i = 0; d->relations && i < s->n_relations; ++i) {
            d->relations[i].n_parts = s->relations[i].n_parts;
            d->relations[i].parts = parts(s->relations[i].parts, s->relations[i].n_parts);
        }
        d->float_columns = parts(s->float_columns, s->n_conversions);
        d->float_key_list = list(s->float_key_list);
        d->float_nonkey_list = list(s->float_nonkey_list);
        d->refs_in = refs(s->refs_in, s->n_refs_in, true);
        d->refs_out = refs(s->refs_out, s->n_refs_out, false);
        d->phys_name = text(s->phys_name);
        // What belongs to a process or to the table of one.
        d->dd_link = nullptr;
        memset(d->dd_key, 0, sizeof d->dd_key);
        d->locked_cursors = nullptr;
        d->session_tables = nullptr;
        d->logical_list = nullptr;
        d->n_logical = 0;
        d->dd_pool = 0;
        d->ref_state = 0;
    }
};

}  // namespace

dbs_dd* ddc_copy_dd(const dbs_dd* dd) {
    copier c;
    c.src[0] = dd;
    c.src[1] = dd->shadow;
    for (int i = 0; i < 2 && c.ok; ++i)
        if (c.src[i]) c.dst[i] = c.records(c.src[i]);
    if (!c.ok) return nullptr;
    if (dd->shadow) dbs_log_debug("\nBegin repair dbs_dd");
    for (int i = 0; i < 2 && c.ok; ++i)
        if (c.src[i]) c.links(c.src[i], c.dst[i]);
    if (c.dst[1]) {
        c.dst[0]->shadow = c.dst[1];
        c.dst[1]->shadow = c.dst[0];
        dbs_log_debug("\nEnd repair dbs_dd");
    }
    return c.ok ? c.dst[0] : nullptr;
}
