// The comparison of a table's two dictionaries: column and index matching,
// whether the difference is allowed, and the five command lists with the
// default values of new columns.
#include <cstring>
#include <initializer_list>

#include "dbs/alter/dbs_alter.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/container/list.h"
#include "platform/lang/data_lang.h"
#include "platform/mem/mem.h"

namespace {

// A client column can take several records in a row: one base record, then its continuation
// records. Code that works per client column skips every record that is not a base.
bool is_base(const dbs_column* c) { return (c->flags & DBS_COL_BASE) != 0; }

// The number of records of the client column that starts at base.
int parts_of(const dbs_dd* dd, const dbs_column* base) {
    // For records A(base), A(cont), A(cont), B(base) the result for A is 3. The walk also ends at
    // the last column of the dictionary.
    int n = 1;
    const dbs_column* end = dd->columns + dd->n_columns;
    while (base + n < end && (base[n].flags & DBS_COL_CONT) && !(base[n].flags & DBS_COL_BASE)) ++n;
    return n;
}

// The base record of a client column by name (shadow dictionaries keep no
// sorted list, so the walk serves both).
dbs_column* base_named(const dbs_dd* dd, const char* name) {
    // The comparison is limited to the size of the name field, so a name that fills the field
    // needs no terminator.
    for (int i = 0; i < dd->n_columns; ++i)
        if (is_base(&dd->columns[i]) && strncmp(dd->columns[i].name, name, sizeof dd->columns[i].name) == 0)
            return &dd->columns[i];
    return nullptr;
}

// Part j of base's column in the other dictionary, when the other has that
// part under the same database name.
dbs_column* part_match(const dbs_dd* other, const dbs_column* base, int j, const dbs_column* part) {
    // A part whose database name changed counts as unmatched, even at the same position. It
    // therefore ends up as a drop of the old part and a create of the new one, not as a
    // modification.
    dbs_column* b = base_named(other, base->name);
    if (!b || j >= parts_of(other, b)) return nullptr;
    dbs_column* p = b + j;
    if (!p->db_name || !part->db_name || strcmp(p->db_name, part->db_name) != 0) return nullptr;
    return p;
}

// Compares the number of parts, whether duplicates are allowed, and the parts' database names in
// order. Reordering two columns is thus a difference. The driver is asked last, and only if it
// fills the slot; a nonzero answer also means the index differs.
int index_differs(const dbs_index* old_x, const dbs_index* new_x) {
    if (old_x->n_parts != new_x->n_parts || (old_x->dupl != 0) != (new_x->dupl != 0)) return 1;
    for (int i = 0; i < old_x->n_parts; ++i)
        if (dbs_names_differ(old_x->parts[i]->db_name, new_x->parts[i]->db_name)) return 1;
    db_index_change_fn possible = dbs_desc.slots.db_index_change_possible;
    return possible && possible(const_cast<dbs_index*>(old_x), const_cast<dbs_index*>(new_x)) != 0;
}

// x of one dictionary has its unchanged twin in other; x_is_old says which
// side x is.
bool index_unchanged(const dbs_index* x, const dbs_dd* other, bool x_is_old) {
    // Indexes with status bit 4 are paired by custdef_name, the others by idx_no with an entry
    // that has bit 1 set and bit 4 clear. The first pair found decides the result.
    for (int i = 0; i < other->n_indexes; ++i) {
        const dbs_index* y = &other->indexes[i];
        bool same;
        if (x->status & 4)
            same = (y->status & 4) && x->custdef_name && y->custdef_name && strcmp(x->custdef_name, y->custdef_name) == 0;
        else
            same = y->idx_no == x->idx_no && (y->status & 1) && !(y->status & 4);
        // index_differs expects the old index first, so the arguments are swapped when x comes
        // from the new dictionary.
        if (same) return !(x_is_old ? index_differs(x, y) : index_differs(y, x));
    }
    return false;
}

bool defined(const dbs_index* x) { return (x->status & 1) && x->n_parts > 0; }

// The blank buffer: default of the new parts of an existing split column.
char* blanks(int size) {
    static char* buffer = nullptr;
    static int room = 0;
    if (size > room) {
        char* grown = static_cast<char*>(mal_alloc(size, MAL_DEFAULT | MAL_TRACKED));
        if (!grown) return nullptr;
        if (buffer) mal_free(buffer);
        buffer = grown;
        room = size;
        memset(buffer, ' ', size_t(room));
    }
    return buffer;
}

// The list stores the bare pointer. Whether the element must be freed later depends on the list,
// see free_alter_commands.
int add(AlList* list, void* element) {
    if (list_append(list, element) == 0) return 0;
    dbs_errno = DBS_E_MEMORY;
    return -1;
}

// The pair belongs to the list once appended; if the append fails it is freed here. value is kept
// as a pointer and not copied, so the bytes it points to must outlive the command set.
int add_pair(AlList* list, dbs_column* a, dbs_column* b, const char* value) {
    auto* p = static_cast<alter_column_pair*>(mal_alloc(sizeof(alter_column_pair), MAL_DEFAULT | MAL_TRACKED));
    if (!p) return dbs_errno = DBS_E_MEMORY, -1;
    *p = {a, b, value};
    if (add(list, p) == 0) return 0;
    mal_free(p);
    return -1;
}

const char* first_language_code(void) {
    return data_lang_active_count() > 0 ? data_lang_name(0) : "und  ";
}

// The default of a new part: the blank buffer, a language code, or the
// default row's bytes at the column's (or its base column's) offset.
const char* default_of(const dbs_column* c, bool split_exists, int32_t shadow, const char* defaults) {
    // A size of 0 is raised to 1, because blanks(0) could return null when no buffer exists yet,
    // and the caller takes null for lack of memory.
    if (split_exists) return blanks(c->size > 0 ? c->size : 1);
    if (c->flags & DBS_COL_TRIN) return shadow ? "und  " : first_language_code();
    const dbs_column* at = shadow && c->mlf_shadow ? c->mlf_shadow : c;
    return defaults + at->offset;
}

void free_pairs(AlList* list) {
    // build_alter_commands may give up before this list was created, so null is accepted.
    if (!list) return;
    for (int more = list_first(list); more; more = list_next(list)) mal_free(list->cursor->element);
    list_free(list);
}

}  // namespace

// A byte 0x9B starts a four-byte character. With size 5, the bytes a b 9B x y give 1: the
// character starts at 2 and would need a sixth byte. The bytes a 9B x y z give 0, as the character
// is complete. An empty value gives 0.
int ends_in_partial_char(const char* value, int size) {
    auto* v = reinterpret_cast<const unsigned char*>(value);
    int n = int(strnlen(value, size_t(size > 0 ? size : 0)));
    bool lead_near_end = false;
    // Quick test that spares most values the full walk. It can hit a 0x9B that is merely a later
    // byte of a character, so it does not decide alone.
    for (int i = n - 3; i < n; ++i)
        if (i >= 0 && v[i] == 0x9B) lead_near_end = true;
    if (!lead_near_end) return 0;
    int last = 0;
    // Walking from the start finds the true character borders. For a 9B x 9B y the last character
    // starts at 1, which is before n - 3 = 2, so the 9B at 3 is not mistaken for a cut character.
    for (int i = 0; i < n; i += v[i] == 0x9B ? 4 : 1) last = i;
    return last >= n - 3 && v[last] == 0x9B;
}

int alterTablePossible(const dbs_dd* old_dd, const dbs_dd* new_dd, const char* defaults) {
    // A table without a uuid column cannot gain one, and a table that has one can lose it only
    // when it has no mlf columns.
    if (old_dd->uuid_col ? !new_dd->uuid_col && old_dd->n_mlf_columns > 0 : new_dd->uuid_col != nullptr) return 0;
    const uint16_t shape = DBS_COL_SPLIT | DBS_COL_COMPR | DBS_COL_ARRAY;
    // The loop runs over the new columns, so columns found only in the old dictionary are not
    // examined and do not block the change here.
    for (int i = 0; i < new_dd->n_columns; ++i) {
        const dbs_column* n = &new_dd->columns[i];
        if (!is_base(n)) continue;
        const dbs_column* o = base_named(old_dd, n->name);
        if (o) {
            // Split, compressed and array columns keep their stored form: a change in any of these
            // flags is refused. Compressed arrays must also agree in element type, dept and elem.
            if ((o->flags & shape) != (n->flags & shape)) return 0;
            if ((o->flags & DBS_COL_COMPR) && (o->flags & DBS_COL_ARRAY) &&
                (o->el_type != n->el_type || o->dept != n->dept || o->elem != n->elem))
                return 0;
            bool o_text = o->type == DBS_T_STRING || o->type == DBS_T_TSTRING;
            // Refuses a switch between the two string types. A change between a string and some
            // other type passes this test.
            if (o_text && (n->type == DBS_T_STRING || n->type == DBS_T_TSTRING) && o->type != n->type) return 0;
        } else if (n->type == DBS_T_TSTRING) {
            // Each part is checked separately, because a multibyte character may be cut at the
            // border between two parts of the default value.
            for (int p = 0, k = parts_of(new_dd, n); p < k; ++p)
                if (ends_in_partial_char(defaults + n[p].offset, n[p].size)) return 0;
        }
    }
    return 1;
}

// The caller owns the result and releases it with free_alter_commands. The set refers to the
// columns and indexes of both dictionaries and to the defaults, so all of these must stay in place
// while it is in use. Zeroed memory lets a half-built set be freed.
alter_cmds* build_alter_commands(dbs_dd* new_dd, dbs_dd* old_dd, const char* defaults, int32_t shadow) {
    auto* set = static_cast<alter_cmds*>(mal_alloc(sizeof(alter_cmds), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!set) return dbs_errno = DBS_E_MEMORY, nullptr;
    set->old_dd = old_dd;
    set->new_dd = new_dd;
    for (AlList** l : {&set->drop_index, &set->drop_column, &set->modify_column, &set->create_column, &set->create_index})
        if (!(*l = list_create())) {
            free_alter_commands(set);
            return dbs_errno = DBS_E_MEMORY, nullptr;
        }
    int r = 0;
    // Each loop below tests r, so the first failure skips the remaining work and leads to the
    // common cleanup.
    for (int i = 0; r == 0 && i < old_dd->n_indexes; ++i) {
        dbs_index* x = &old_dd->indexes[i];
        if (defined(x) && !index_unchanged(x, new_dd, true)) r = add(set->drop_index, x);
    }
    for (int i = 0; r == 0 && i < old_dd->n_columns; ++i) {
        dbs_column* b = &old_dd->columns[i];
        if (!is_base(b)) continue;
        // If a column had three parts and the new one has two, the third has no match and is
        // dropped. The create loop finds the opposite case the same way.
        for (int j = 0, k = parts_of(old_dd, b); r == 0 && j < k; ++j)
            if (!part_match(new_dd, b, j, b + j)) r = add(set->drop_column, b + j);
    }
    for (int i = 0; r == 0 && i < new_dd->n_columns; ++i) {
        dbs_column* b = &new_dd->columns[i];
        if (!is_base(b)) continue;
        for (int j = 0, k = parts_of(new_dd, b); r == 0 && j < k; ++j) {
            dbs_column* o = part_match(old_dd, b, j, b + j);
            // dbs_column_change_needed takes the new column first, whereas the pair is stored as
            // old, new.
            if (o && dbs_column_change_needed(b + j, o) != 0) r = add_pair(set->modify_column, o, b + j, nullptr);
        }
    }
    for (int i = 0; r == 0 && i < new_dd->n_columns; ++i) {
        dbs_column* b = &new_dd->columns[i];
        if (!is_base(b)) continue;
        const dbs_column* old_base = base_named(old_dd, b->name);
        // True when the column is split in both dictionaries; its additional parts then start out
        // blank instead of taking bytes from the default row.
        bool split_exists = old_base && (b->flags & DBS_COL_SPLIT) && (old_base->flags & DBS_COL_SPLIT);
        for (int j = 0, k = parts_of(new_dd, b); r == 0 && j < k; ++j) {
            if (part_match(old_dd, b, j, b + j)) continue;
            const char* value = default_of(b + j, split_exists, shadow, defaults);
            r = value ? add_pair(set->create_column, b + j, nullptr, value) : (dbs_errno = DBS_E_MEMORY, -1);
        }
    }
    for (int i = 0; r == 0 && i < new_dd->n_indexes; ++i) {
        dbs_index* x = &new_dd->indexes[i];
        // Mirror of the drop test. An index with the same number but other parts fails both tests,
        // so it appears in the drop list and in the create list.
        if (defined(x) && !index_unchanged(x, old_dd, false)) r = add(set->create_index, x);
    }
    if (r != 0) {
        free_alter_commands(set);
        return nullptr;
    }
    return set;
}

int alter_commands_empty(const alter_cmds* set) {
    return set->drop_index->count == 0 && set->drop_column->count == 0 && set->modify_column->count == 0 &&
           set->create_column->count == 0 && set->create_index->count == 0;
}

// The drop lists and create_index point to records owned by the dictionaries, so only the lists
// are freed. The two pair lists own their elements. Members may still be null after a failed
// build.
void free_alter_commands(alter_cmds* set) {
    if (!set) return;
    if (set->drop_index) list_free(set->drop_index);
    if (set->drop_column) list_free(set->drop_column);
    free_pairs(set->modify_column);
    free_pairs(set->create_column);
    if (set->create_index) list_free(set->create_index);
    mal_free(set);
}

void log_alter_commands(const alter_cmds* set, int32_t shadow) {
    if (!dbs_log_on(DBS_LOG_DEBUG)) return;
    dbs_log_printf("\nAlter Table commands%s:", shadow ? " (for shadow table)" : "");
    // Walks by moving the list's own cursor, so fn must not walk or change the same list.
    auto each = [](AlList* list, auto&& fn) {
        for (int more = list_first(list); more; more = list_next(list)) fn(list->cursor->element);
    };
    auto index_line = [](const char* verb, const dbs_index* x) {
        if (x->status & 4) dbs_log_printf("\n  Alter Table %s index '%s'", verb, x->custdef_name ? x->custdef_name : "");
        else dbs_log_printf("\n  Alter Table %s index %d", verb, int(x->idx_no));
    };
    each(set->drop_index, [&](void* e) { index_line("Drop", static_cast<dbs_index*>(e)); });
    each(set->drop_column, [](void* e) { dbs_log_printf("\n  Alter Table Drop column %s", static_cast<dbs_column*>(e)->db_name); });
    each(set->modify_column, [](void* e) {
        // The new column is second in a modify pair but first in a create pair, where second is
        // null. Mixing them up in the create line would dereference null.
        dbs_log_printf("\n  Alter Table Modify column %s", static_cast<alter_column_pair*>(e)->second->db_name);
    });
    each(set->create_column, [](void* e) {
        dbs_log_printf("\n  Alter Table Create column %-20s", static_cast<alter_column_pair*>(e)->first->db_name);
    });
    each(set->create_index, [&](void* e) { index_line("Create", static_cast<dbs_index*>(e)); });
}
