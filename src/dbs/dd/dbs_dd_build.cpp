// The build of a dictionary from a table description, in one sequence:
// columns, hidden columns and the shadow table, indexes, combined columns,
// relations, float candidates, reference counters and references.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/container/hash.h"
#include "platform/log/log.h"

namespace {

// Turns a client's table description into a dictionary record that lives in the server pool.
// dbs_handle_ddinfo checks the description, enters a new record in the dictionary table and lets
// build fill it; on failure the record is taken out again and an older one stays in use. The steps
// of build depend on their order: key parts mark the key columns that the float lists are split
// by, and incoming references need the indexes and combined columns. Steps report failure as a
// negative value with dbs_errno set, and build stops at the first one.
bool client_kind_2() { return dbs_desc.client_value == 2; }

// Makes room for at least one element, so a count of 0 still gives a pointer and null means that
// memory ran out. The memory is zero-filled, which the counters and flags of the new records rely
// on.
template <typename T>
T* pool_array(int n) {
    return static_cast<T*>(dbs_dd_alloc(int32_t(sizeof(T)) * (n > 0 ? n : 1)));
}

// fmt must take a string, an int and a string in that order; callers with less to say pass an
// empty string. The line recorded is the one in this helper, the same for each caller, so context
// has to name the failing step.
int bad_dd(const char* context, const char* fmt, const char* a, int b, const char* c) {
    dbs_errno = DBS_E_BAD_DD;
    detail_error_set(context, __LINE__, __FILE__);
    dbs_mesg_printf(fmt, a, b, c);
    return detail_error_flush(__FILE__, __LINE__);
}

// Resolves an index entry's client columns to database columns by name, and expands each into all
// its records. The numbers in e->cols are used unchecked, so dbs_ddinfo_check must have passed the
// description.
int get_keyparts(const dbs_index_entry* e, dbs_dd* dd, const dbs_client_column* cols, dbs_index* x) {
    dbs_log_debug("\nGetting keyparts index %d : ", x->idx_no);
    dbs_column* parts[DBS_DD_MAX_KEYPARTS];
    int n = 0;
    for (int i = 0; i < e->n; ++i) {
        const char* name = cols[e->cols[i]].name;
        dbs_column* c = dbs_dd_find_column(dd, name);
        if (!c) return bad_dd("get_keyparts", "\nColumn '%s' [%d] in table '%s' not found.", name, e->cols[i], dd->dd_key);
        // DBS_COL_CONT says that the next record belongs to the same client column. A column of
        // three records, the first two flagged, gives three key parts; an unflagged one gives a
        // single part.
        for (dbs_column* p = c;; ++p) {
            // Tested before the write, as parts holds 64 entries. An entry names at most 32 client
            // columns, but their expansion can exceed the array.
            if (n == DBS_DD_MAX_KEYPARTS)
                return bad_dd("get_keyparts", "\nIndex of '%s' with more than %d key parts in table '%s'.", name,
                              DBS_DD_MAX_KEYPARTS, dd->dd_key);
            parts[n++] = p;
            dbs_log_debug("%s ", p->name);
            if (p->flags & DBS_COL_MLF) {
                // Status bit 8 marks an index with a multi-language part. index_depends_on_mlf and
                // get_shadow_index_info pick their indexes by it.
                x->status |= 8;
                if (x->idx_no == 1) {
                    log_mesg(__FILE__, __LINE__, "illegal index", 0,
                             "%san MLF (%s.%s) is keypart of the primary index, which is not allowed", "", dd->tname,
                             p->name);
                    dbs_log_debug("\nan MLF (%s.%s) is keypart of the primary index, which is not allowed", dd->tname,
                                  p->name);
                    return dbs_errno = DBS_E_BAD_DD, -1;
                }
            }
            // dbs_build_float_lists later splits the float columns by this flag, so the indexes
            // have to be read before it runs.
            if (x->idx_no == 1) p->flags |= DBS_COL_KEY;
            if (!(p->flags & DBS_COL_CONT)) break;
        }
    }
    // The parts are collected on the stack first, so the pool, whose memory stays for the process,
    // gets just n entries. n is at most 64 and fits the uint8_t count.
    x->parts = pool_array<dbs_column*>(n);
    if (!x->parts) return -1;
    std::memcpy(x->parts, parts, sizeof(dbs_column*) * size_t(n));
    x->n_parts = static_cast<uint8_t>(n);
    dbs_log_debug("\nget_keyparts index %d done.", x->idx_no);
    return 0;
}

// Appends an index of one column that the client did not describe. The caller must have left room
// in dd->indexes; get_index_info allocates two entries more for this.
int add_server_index(dbs_dd* dd, dbs_column* col, const char* custdef, int dupl, int32_t opt) {
    int top = 0;
    // Takes the number after the highest in use, not after the count: with indexes 1, 2 and 5 the
    // new one becomes 6.
    for (int i = 0; i < dd->n_indexes; ++i) top = std::max(top, int(dd->indexes[i].idx_no));
    dbs_index* x = &dd->indexes[dd->n_indexes];
    x->idx_no = static_cast<uint8_t>(top + 1);
    x->dupl = static_cast<uint8_t>(dupl);
    x->opt = opt;
    x->status = 5;
    if (!(x->custdef_name = dbs_dd_strdup(custdef))) return -1;
    if (!(x->parts = pool_array<dbs_column*>(1))) return -1;
    x->parts[0] = col;
    x->n_parts = 1;
    // Counted last, so a failed allocation leaves the half-filled entry outside the list.
    dd->n_indexes++;
    return 0;
}

}  // namespace

int dbs_sql_name_ok(const char* name, int limit) {
    // Null and the empty string end here, since the terminator is neither a letter nor '_'. The
    // casts matter because isalpha is undefined for negative char values.
    if (!name || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return 0;
    int n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        unsigned char ch = static_cast<unsigned char>(*p);
        // n counts the characters already accepted: with limit 128 a name of 128 characters passes
        // and the 129th is refused.
        if (n >= limit || !(isalnum(ch) || ch == '_' || ch == '$' || ch == '#')) return 0;
    }
    return 1;
}

// Tells whether an index needs its multi-language parts to be unique. It does not when another
// unique index without such parts has all its columns among this index's ordinary parts. With
// index 1 on (a), an index on (a, text) gives 0; with index 1 on (a, b) it gives 1, as b is
// missing.
int index_depends_on_mlf(const dbs_dd* dd, const dbs_index* e) {
    if (!(e->status & 8)) return 0;
    for (int i = 0; i < dd->n_indexes; ++i) {
        const dbs_index* o = &dd->indexes[i];
        if (o == e || (o->status & 8) || o->dupl) continue;
        bool all = true;
        for (int p = 0; p < o->n_parts && all; ++p) {
            bool found = false;
            for (int q = 0; q < e->n_parts && !found; ++q)
                found = !(e->parts[q]->flags & DBS_COL_MLF) && e->parts[q] == o->parts[p];
            all = found;
        }
        if (all) return 0;
    }
    return 1;
}

int get_index_info(dbs_dd* dd, dbs_ddinfo* info, const int32_t* work) {
    bool norefs = dbs_no_references_mode();
    // Without references just the first index is taken over, and idxopt is left alone.
    int entries = norefs ? std::min<int>(1, info->n_indexes) : info->n_indexes;
    if (!norefs) {
        dd->idxopt = work[0];
        if (dd->shadow) dd->shadow->idxopt = work[0];
    }
    dbs_log_debug("\nGetting index info (%d indexes).", entries);
    // The two spare entries are for the rcd_utc and uuid indexes added below.
    dd->indexes = pool_array<dbs_index>(entries + 2);
    if (!dd->indexes) return -1;
    dd->n_indexes = 0;
    for (int i = 0; i < entries; ++i) {
        const dbs_index_entry* e = &info->indexes[i];
        dbs_index* x = &dd->indexes[i];
        x->idx_no = e->idx_no;
        x->dupl = e->dupl;
        // work[0] belongs to the table and work[i + 1] to entry i. The array has 65 elements, so
        // entry 63 reads the last one and entries beyond it get 0.
        x->opt = i + 1 <= DBS_DD_MAX_INDEXES ? work[i + 1] : 0;
        // Counted before the parts are read: an entry without defined key parts stays in the list
        // with status 0 and no parts.
        dd->n_indexes++;
        if (e->defined) {
            x->status = 1;
            if (get_keyparts(e, dd, info->columns, x) < 0) return -1;
        }
    }
    // Numbers follow the order of adding: with 4 the highest client index, rcd_utc gets 5 and uuid
    // 6. The first allows duplicates, the second does not.
    if (dd->rcd_utc_col) {
        if (add_server_index(dd, dd->rcd_utc_col, dd->rcd_utc_col->name, 1, 0) < 0) return -1;
        dbs_log_debug("\nAdded index '%s' on column '%s'", dd->rcd_utc_col->name, dd->rcd_utc_col->name);
    }
    if (dd->uuid_col) {
        if (add_server_index(dd, dd->uuid_col, "uuid", 0, work[1]) < 0) return -1;
        dbs_log_debug("\nAdded index '%s' as index %d", "uuid", dd->indexes[dd->n_indexes - 1].idx_no);
    }
    // A pass of its own after all indexes are in, because index_depends_on_mlf compares with the
    // whole list and the covering index may come later than the one tested.
    for (int i = 0; i < dd->n_indexes; ++i) {
        const dbs_index* x = &dd->indexes[i];
        if (x->dupl || !(x->status & 8) || !index_depends_on_mlf(dd, x)) continue;
        log_mesg(__FILE__, __LINE__, "illegal index", 0,
                 "%sthe uniqueness of records in index %d of table %s depends on MLF(s), which is not allowed", "",
                 x->idx_no, dd->tname);
        dbs_log_debug("\nthe uniqueness of records in index %d of table %s depends on MLF(s), which is not allowed",
                      x->idx_no, dd->tname);
        return dbs_errno = DBS_E_BAD_DD, -1;
    }
    dbs_log_debug("\nget_index_info done.");
    return 0;
}

// Derives the shadow table's indexes from those of the main table: one for each index with
// multi-language parts, less the redundant ones, and one on uuid and language. Needs
// get_index_info to have run; without a shadow table there is nothing to do.
int get_shadow_index_info(dbs_dd* dd, int lang_position) {
    dbs_dd* sh = dd->shadow;
    if (!sh) return 0;
    dbs_log_debug("\nGetting index info for shadow table");
    struct candidate {
        const dbs_index* index;
        std::string text;
        bool uuid;
        bool dropped;
    };
    std::vector<candidate> cands;
    for (int i = 0; i < dd->n_indexes; ++i) {
        const dbs_index* x = &dd->indexes[i];
        if (x->status & 8) {
            dbs_log_debug("\nGetting keyparts index %d (on shadow table) :", x->idx_no);
            // Each name is followed by '-', so the prefix test below compares whole names: "ab-"
            // is no prefix of "abc-", though "ab" is one of "abc".
            std::string text;
            for (int p = 0; p < x->n_parts; ++p)
                if ((x->parts[p]->flags & DBS_COL_MLF) && (x->parts[p]->flags & DBS_COL_BASE)) {
                    dbs_log_debug(" %s", x->parts[p]->name);
                    text += std::string(x->parts[p]->name) + "-";
                }
            cands.push_back({x, text, false, false});
        } else if (x->n_parts == 1 && x->parts[0] == dd->uuid_col) {
            dbs_log_debug("\nDefining UUID,LANG index (on shadow table)");
            cands.push_back({x, "UUID", true, false});
        }
    }
    // Of two candidates with equal text the one at a stays; where one text begins the other, the
    // longer stays. "descr-" is dropped beside "descr-name-", since the longer index serves
    // searches on descr as well.
    for (size_t a = 0; a < cands.size(); ++a) {
        for (size_t b = 0; b < cands.size() && !cands[a].dropped; ++b) {
            if (a == b || cands[b].dropped) continue;
            const std::string& ta = cands[a].text;
            const std::string& tb = cands[b].text;
            size_t drop, keep;
            if (ta == tb) drop = b, keep = a;
            else if (ta.size() < tb.size() && tb.compare(0, ta.size(), ta) == 0) drop = a, keep = b;
            else if (tb.size() < ta.size() && ta.compare(0, tb.size(), tb) == 0) drop = b, keep = a;
            else continue;
            cands[drop].dropped = true;
            dbs_log_debug("\nIndex %d (on shadow table) removed because it is redundant (see index %d)",
                          cands[drop].index->idx_no, cands[keep].index->idx_no);
        }
    }
    // Sized for all candidates; n_indexes counts those kept, so dropped ones leave unused room at
    // the end.
    sh->indexes = pool_array<dbs_index>(int(cands.size()));
    if (!sh->indexes) return -1;
    sh->n_indexes = 0;
    for (const candidate& c : cands) {
        if (c.dropped) continue;
        dbs_index* x = &sh->indexes[sh->n_indexes++];
        if (c.uuid) {
            // Number 1 is free here: get_keyparts refuses a primary index with multi-language
            // parts, so no other candidate brings it along.
            x->idx_no = 1;
            x->dupl = 0;
            x->status = 1;
            x->opt = c.index->opt;
            if (!(x->parts = pool_array<dbs_column*>(2))) return -1;
            x->parts[0] = sh->uuid_col;
            x->parts[1] = &sh->columns[lang_position];
            x->n_parts = 2;
            continue;
        }
        x->idx_no = c.index->idx_no;
        x->opt = c.index->opt;
        x->custdef_name = c.index->custdef_name;
        // The bit is cleared because the parts are now columns of the shadow table. Duplicates are
        // allowed whatever the source index said, since its other key parts are missing here.
        x->status = static_cast<uint8_t>(c.index->status & ~8);
        x->dupl = 1;
        if (!(x->parts = pool_array<dbs_column*>(c.index->n_parts))) return -1;
        // Parts without the multi-language flag are left out: (a, descr) becomes an index on
        // descr's shadow column. n_parts counts up from the pool's zero, and the source's count is
        // the upper limit.
        for (int p = 0; p < c.index->n_parts; ++p)
            if (c.index->parts[p]->flags & DBS_COL_MLF) x->parts[x->n_parts++] = c.index->parts[p]->mlf_shadow;
    }
    dbs_log_debug("\nget_shadow_index_info done.");
    return 0;
}

// Fills *parts, allocating the array when the caller passes none. Unlike get_keyparts it takes
// just the record found by name and does not follow DBS_COL_CONT, so count numbers give count
// parts.
int search_column(dbs_column*** parts, const int16_t* numbers, dbs_dd* dd, const dbs_ddinfo* info, int count) {
    if (!*parts && !(*parts = pool_array<dbs_column*>(count))) return -1;
    for (int i = 0; i < count; ++i) {
        const char* name = info->columns[numbers[i]].name;
        dbs_column* c = dbs_dd_find_column(dd, name);
        if (!c) return bad_dd("search_column", "\nColumn '%s' [%d] in table '%s' not found.", name, numbers[i], dd->dd_key);
        (*parts)[i] = c;
    }
    return 0;
}

int get_combined_info(dbs_ddinfo* info, dbs_dd* dd) {
    dd->n_combined = info->n_combined;
    if (!(dd->combined = pool_array<dbs_combined_column>(info->n_combined))) return -1;
    for (int i = 0; i < info->n_combined; ++i) {
        const dbs_combined_entry* e = &info->combined[i];
        dbs_combined_column* cc = &dd->combined[i];
        std::snprintf(cc->name, sizeof cc->name, "%s", e->name);
        cc->n_parts = e->n;
        if (search_column(&cc->parts, e->cols, dd, info, e->n) < 0) {
            // The bracket holds the total, the number still to do with this one included, and the
            // part count: a failure at i = 2 of 5 shows 5, 3 and the parts.
            dbs_mesg_printf("\nError %d in combined info : [%d, %d, %d] ", dbs_errno, info->n_combined,
                            info->n_combined - i, e->n);
            return detail_error_flush(__FILE__, __LINE__);
        }
    }
    return 0;
}

// The words hold a count, then for each relation its number of parts and that many column numbers.
// The words 2, 1, 4, 2, 0, 3 give two relations, one on column 4 and one on columns 0 and 3.
int get_relation_info(dbs_ddinfo* info, dbs_dd* dd) {
    dd->n_relations = 0;
    if (dbs_no_references_mode()) return 0;
    if (info->n_relation_words == 0) {
        dbs_log_debug("\nNo relations specified.");
        return 0;
    }
    const int16_t* w = info->relations;
    int n = w[0];
    dbs_log_debug("\nGetting column relation info (%d relations).", n);
    dbs_log_debug("\nRelations : %d ", n);
    if (!(dd->relations = pool_array<dbs_relation>(n))) return -1;
    int at = 1;
    for (int i = 0; i < n; ++i) {
        int m = w[at++];
        dbs_log_debug("{%d}", m);
        dbs_relation* r = &dd->relations[i];
        r->n_parts = m;
        if (search_column(&r->parts, w + at, dd, info, m) < 0) {
            dbs_mesg_printf("\nError %d in relation info : [%d, %d, %d] ", dbs_errno, n, n - i, m);
            return detail_error_flush(__FILE__, __LINE__);
        }
        at += m;
        dd->n_relations++;
    }
    return 0;
}

// Lists the float and double columns in sorted order. It counts first, so the pool array has the
// exact size. The test is on the column's own type, whereas dbs_build_float_lists looks at the
// element type of arrays.
int get_float_conversions(dbs_session*, dbs_dd* dd) {
    dbs_log_debug("\nGetting float conversion candidates : ");
    dd->n_conversions = 0;
    if (dbs_no_references_mode() || client_kind_2()) return 0;
    int n = 0;
    for (int i = 0; i < dd->n_base_columns; ++i)
        if (dd->sorted_columns[i]->type == DBS_T_FLOAT || dd->sorted_columns[i]->type == DBS_T_DOUBLE) ++n;
    if (n == 0) return 0;
    if (!(dd->float_columns = pool_array<dbs_column*>(n))) return -1;
    for (int i = 0; i < dd->n_base_columns; ++i) {
        dbs_column* c = dd->sorted_columns[i];
        if (c->type != DBS_T_FLOAT && c->type != DBS_T_DOUBLE) continue;
        dbs_log_debug("%s ", c->name);
        dd->float_columns[dd->n_conversions++] = c;
    }
    return 0;
}

// Both counter columns are required in every mode, as there is no exit for running without
// references. If both are missing, the message names Refcntu.
int get_refcount_info(dbs_dd* dd, const dbs_ddinfo* info) {
    dbs_log_debug("\nGetting reference info.");
    dd->ref_mode = static_cast<uint8_t>(info->ref_mode & 0xff);
    dd->refcntu_col = dbs_dd_find_column(dd, "Refcntu");
    dd->refcntd_col = dbs_dd_find_column(dd, "Refcntd");
    const char* missing = !dd->refcntu_col ? "Refcntu" : (!dd->refcntd_col ? "Refcntd" : nullptr);
    if (missing) {
        log_mesg(__FILE__, __LINE__, "Reference", 0, "\nReference column %s not found table '%s', mode %d.", missing,
                 dd->tname, dd->ref_mode);
        return dbs_errno = DBS_E_BAD_DD, -1;
    }
    dbs_log_debug("\nget_refcount_info done.");
    return 0;
}

int get_reference_nodes(const dbs_ddinfo* info, dbs_dd* dd) {
    dbs_log_debug("\nGetting reference nodes.");
    dd->n_refs_in = dd->n_refs_out = 0;
    if (dbs_no_references_mode()) return 0;
    if (info->n_refs_in > 0) {
        // Incoming references point at the primary key, so index 1 must exist with parts. The
        // combined columns must be in place too, since a key of several columns is found as
        // _index1.
        dbs_index* primary = dbs_dd_find_index(dd, 1);
        if (!primary || primary->n_parts == 0)
            return bad_dd("get_reference_nodes", "\nTable '%s' has incoming references but no index %d%s.", dd->tname,
                          1, "");
        // Counts base records alone, so further records of one key column do not turn it into a
        // combined key.
        int key_columns = 0;
        for (int p = 0; p < primary->n_parts; ++p)
            if (primary->parts[p]->flags & DBS_COL_BASE) ++key_columns;
        // ref_to can hold a column, a combined column or text; to_kind says which, and has to be
        // read before the pointer is used.
        void* key = primary->parts[0];
        uint8_t kind = DBS_REF_SIDE_COLUMN;
        int degree = 1;
        if (key_columns > 1) {
            key = dbs_dd_find_combined(dd, "_index1");
            kind = DBS_REF_SIDE_COMBINED;
            degree = 2;
            if (!key)
                return bad_dd("get_reference_nodes", "\nTable '%s' has a primary key of %d columns but no %s.",
                              dd->tname, key_columns, "combined column _index1");
        }
        if (!(dd->refs_in = pool_array<dbs_reference>(info->n_refs_in))) return -1;
        for (int i = 0; i < info->n_refs_in; ++i) {
            dbs_reference* r = &dd->refs_in[i];
            if (!(r->ref_from = dbs_dd_strdup(info->refs_in[i].from))) return -1;
            r->from_kind = DBS_REF_SIDE_TEXT;
            r->ref_kind = info->refs_in[i].rule;
            r->ref_to = key;
            r->to_kind = kind;
            r->ref_degree = degree;
            // Raised once the reference is complete, so the count does not include a half-filled
            // one after a failure.
            dd->n_refs_in++;
        }
    }
    if (info->n_refs_out > 0) {
        if (!(dd->refs_out = pool_array<dbs_reference>(info->n_refs_out))) return -1;
        for (int i = 0; i < info->n_refs_out; ++i) {
            dbs_reference* r = &dd->refs_out[i];
            // Both sides start as pool copies of the text, because info and its arrays are the
            // caller's to free.
            if (!(r->ref_from = dbs_dd_strdup(info->refs_out[i].from)) || !(r->ref_to = dbs_dd_strdup(info->refs_out[i].to)))
                return -1;
            r->from_kind = r->to_kind = DBS_REF_SIDE_TEXT;
            r->ref_degree = 3;
            if (resolve_reference_from(r, dd) < 0) return -1;
            r->ref_kind = info->refs_out[i].rule;
            dd->n_refs_out++;
        }
    }
    return 0;
}

// Stores positions in sorted_columns, key and other columns apart, each list ended by -1. Key
// float at 0 and others at 3 and 5 give {0, -1} and {3, 5, -1}. A list without entries is a null
// pointer, not a lone -1, so readers must test for it.
int dbs_build_float_lists(dbs_dd* dd) {
    std::vector<int16_t> key, nonkey;
    for (int i = 0; i < dd->n_base_columns; ++i) {
        const dbs_column* c = dd->sorted_columns[i];
        int t = (c->flags & DBS_COL_ARRAY) ? c->el_type : c->type;
        if (t != DBS_T_FLOAT && t != DBS_T_DOUBLE) continue;
        ((c->flags & DBS_COL_KEY) ? key : nonkey).push_back(static_cast<int16_t>(i));
    }
    auto store = [](std::vector<int16_t>& v, int16_t** out) {
        *out = nullptr;
        if (v.empty()) return 0;
        v.push_back(-1);
        if (!(*out = pool_array<int16_t>(int(v.size())))) return -1;
        std::memcpy(*out, v.data(), v.size() * sizeof(int16_t));
        return 0;
    };
    if (store(key, &dd->float_key_list) < 0 || store(nonkey, &dd->float_nonkey_list) < 0) return -1;
    return 0;
}

namespace {

// Every name that reaches generated SQL: the table's and every database
// column's of the table and its shadow table.
int check_sql_names(const dbs_dd* dd) {
    // Visits the table, then its shadow if there is one, and stops: the step from anything but dd
    // is null.
    for (const dbs_dd* d = dd; d; d = d == dd ? dd->shadow : nullptr)
        for (int i = 0; i < d->n_columns; ++i) {
            const char* name = d->columns[i].db_name ? d->columns[i].db_name : d->columns[i].name;
            if (!dbs_sql_name_ok(name, 128))
                return bad_dd("Dictionary names", "\nColumn name '%s' [%d] of table '%s' is not a valid SQL name.",
                              name, i, dd->tname);
        }
    return 0;
}

// Builds into dd; 0 or -1.
int build(dbs_session* session, dbs_ddinfo* info, dbs_dd* dd) {
    char lookup[9];
    std::memcpy(lookup, dd->tname, sizeof lookup);
    // An upper-case first letter marks a new definition for an alter; the mapping is asked under
    // the ordinary name, so "Tab01" is looked up as "tab01".
    lookup[0] = static_cast<char>(tolower(static_cast<unsigned char>(lookup[0])));
    dd->compnr = info->compnr;
    dd->phys_compnr = dbs_dd_svc.compnr_physical(lookup, info->compnr);
    // The logical numbers are fetched just for a company that maps onto itself. The record keeps
    // the service's pointer, not a copy, so the list must not be written or freed through it.
    if (dd->phys_compnr == dd->compnr) {
        const int16_t* list = nullptr;
        dd->n_logical = dbs_dd_svc.compnr_logicals(lookup, dd->compnr, &list);
        dd->logical_list = const_cast<int16_t*>(list);
    }
    int32_t work[DBS_DD_MAX_INDEXES + 1] = {};
    if (dbms_dd_prepare(session, info, work) < 0) return -1;
    int count = dbs_count_columns(info);
    if (count < 0) return -1;
    dbs_log_debug("\nNumber of columns : %d ", count);
    // n_columns is an int16_t, so a larger count would wrap in the next assignment.
    if (count > 32767)
        return bad_dd("dbs_handle_ddinfo", "\nTable '%s' needs %d database columns%s.", dd->tname, count, "");
    dd->n_columns = static_cast<int16_t>(count);
    // Done when the database cannot hold that many columns, and before get_real_column_info, which
    // makes the column records from the description in info.
    if (count > dbs_desc.caps.max_columns && dbs_array_compression(info, dd) < 0) return -1;
    if (get_real_column_info(dd, info) < 0) return -1;
    bool norefs = dbs_no_references_mode();
    if (!norefs) {
        // The place behind the client's columns, before the multi-language ones and the last
        // record: 12 columns with 2 multi-language ones give 9. The loop looks at 0 to 8, and the
        // hidden column goes in at 9.
        int client_end = dd->n_columns - dd->n_mlf_columns - 1;
        for (int i = 0; i < client_end; ++i)
            if (dd->columns[i].type == DBS_T_BLOB) {
                char name[10];
                std::snprintf(name, sizeof name, "%cuuid", dbs_desc.caps.hidden_prefix);
                if (dbs_add_hidden_column("(required for BLOB column)", dd, client_end, 22, DBS_T_RAW, name, 0) < 0)
                    return -1;
                dd->uuid_col = &dd->columns[client_end];
                // One uuid column serves the whole row, however many BLOB columns it has.
                break;
            }
    }
    // Has to precede the index steps: get_index_info sets the shadow's idxopt, and
    // get_shadow_index_info fills its index list.
    if (dd->n_mlf_columns > 0 && !norefs) {
        if (dbs_build_shadow(dd) < 0 || get_sorted_column_list(dd->shadow) < 0 || set_row_lengths(dd->shadow, 1) < 0)
            return -1;
    }
    if (get_sorted_column_list(dd) < 0) return -1;
    // Null when the table has no such column. Set before get_index_info, which adds an index on
    // it.
    dd->rcd_utc_col = dbs_dd_find_column(dd, "rcd_utc");
    if (get_index_info(dd, info, work) < 0 || get_shadow_index_info(dd, 1) < 0 || set_row_lengths(dd, 0) < 0 ||
        get_combined_info(info, dd) < 0 || get_relation_info(info, dd) < 0 || get_float_conversions(session, dd) < 0 ||
        get_refcount_info(dd, info) < 0 || get_reference_nodes(info, dd) < 0)
        return -1;
    if (!client_kind_2() && dbs_build_float_lists(dd) < 0) return -1;
    // Comes after the hidden and shadow columns have been added, so their names are tested too,
    // and before dbms_dd_defined gets the dictionary.
    if (check_sql_names(dd) < 0) return -1;
    if (dbms_dd_defined(session, dd, work) < 0) return -1;
    dbs_log_dd(dd, "table");
    if (dd->shadow) dbs_log_dd(dd->shadow, "shadow table");
    dbs_log_debug("\ndbs_handle_ddinfo done.");
    return 0;
}

// Takes out the dictionaries a replaced one leaves: the record itself and
// the copies for other company numbers that share its columns. Their
// memory stays, so whoever holds one keeps a sound record.
void drop_replaced(dbs_dd* old, dbs_dd* fresh) {
    // Collected first and removed afterwards, because hash_next continues from the entry it is
    // given and would otherwise step on from a removed one.
    std::vector<dbs_dd*> out;
    int32_t bucket = 0;
    for (void* e = hash_next(dbs_desc.dictionaries, nullptr, &bucket); e; e = hash_next(dbs_desc.dictionaries, e, &bucket)) {
        auto* d = static_cast<dbs_dd*>(e);
        // Copies are recognised by the same columns pointer, not by name. The new record has its
        // own columns and is excluded explicitly as well.
        if (d != fresh && (d == old || d->columns == old->columns)) out.push_back(d);
    }
    for (dbs_dd* d : out) hash_remove(dbs_desc.dictionaries, d);
}

}  // namespace

// Returns the new dictionary, or null with dbs_errno set. The caller keeps info; the record itself
// stays in the pool even when the build fails.
dbs_dd* dbs_handle_ddinfo(dbs_session* session, dbs_ddinfo* info) {
    dbs_log_debug("\nHandle DD of '%s' compnr %03d.", info->tname, info->compnr);
    if (dbs_ddinfo_check(info) < 0 || dbs_check_capabilities() < 0 || dbs_dd_table_init() < 0) return nullptr;
    auto* dd = static_cast<dbs_dd*>(dbs_dd_alloc(sizeof(dbs_dd)));
    if (!dd) return nullptr;
    dd->dd_pool = dbs_desc.mem_id;
    // Up to 8 characters of the name and three digits: company 7 of "tabname1" gives
    // "tabname1007". The modulo holds the number to three digits, so the key cannot outgrow that
    // form.
    std::snprintf(dd->dd_key, sizeof dd->dd_key, "%.8s%03u", info->tname, unsigned(info->compnr) % 1000u);
    std::snprintf(dd->tname, sizeof dd->tname, "%s", info->tname);
    // Looked up before the insert, since both records can have the same key and a later lookup
    // could return the new one.
    dbs_dd* old = static_cast<dbs_dd*>(hash_lookup(dbs_desc.dictionaries, dd->dd_key));
    // The record is in the table while it is being built, so a lookup during the build can meet it
    // unfinished.
    hash_insert(dbs_desc.dictionaries, dd);
    if (build(session, info, dd) < 0) {
        hash_remove(dbs_desc.dictionaries, dd);
        // Gives the caller a reason even when the failing step left no error number.
        if (dbs_errno == 0) dbs_errno = DBS_E_BAD_DD;
        return nullptr;
    }
    // Waits for a successful build, so that a refused description does not cost the table its
    // working dictionary.
    if (old) drop_replaced(old, dd);
    dbs_dd_spread_compnr(dd);
    return dd;
}
