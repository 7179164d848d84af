// Column references of a query's tables, the existence column, binds made
// of operands, and the allowed company numbers of a table.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"

// Gives zeroed memory under the current query's mem_id, so a record made here starts with null
// links and clear flags. With no current query it returns null, which callers must treat like a
// failed allocation.
void* qp_alloc(int32_t size) {
    return qps_current ? mal_alloc(size, MAL_BY_ID | MAL_ZERO, qps_current->mem_id) : nullptr;
}

char* qp_strdup(const char* text) {
    size_t n = strlen(text);
    auto* copy = static_cast<char*>(qp_alloc(static_cast<int32_t>(n + 1)));
    if (copy) memcpy(copy, text, n + 1);
    return copy;
}

// Maps a kind to its usage bits. The table holds even values, so adding 1 for a named reference
// sets bit 0 and nothing else: kind 1 gives 0x4a, or 0x4b when named. Row numbers return before
// that step, because qp_colref_is_rownr compares with exactly 0x10. A kind outside 0 to 10 gets
// 0x8.
uint32_t qp_colref_usage(int kind, int named) {
    static const uint32_t usage[] = {0x8, 0x4a, 0x8a, 0xd2, 0xda, 0x112, 0x11a, 0x152, 0x28, 0x10, 0x192};
    if (kind == QP_KIND_ROWNR) return 0x10;
    uint32_t u = kind >= 0 && kind <= 10 ? usage[kind] : 0x8;
    return u + (named ? 1 : 0);
}

int qp_colref_is_rownr(const QpColRef* ref) { return ref->usage == 0x10; }

int qp_colref_index(QpColRef* const* refs, int n, const QpColRef* ref) {
    // Usage 0x152 (kind 7) masked with 0x1c0 gives 0x140, which is 5 * 64. Two such references
    // match whatever their columns are; other references match by pointer.
    const bool count = (ref->usage & 0x1c0) == 5 * 64;
    for (int i = 0; i < n; ++i)
        if (refs[i] == ref || (count && (refs[i]->usage & 0x1c0) == 5 * 64)) return i;
    return -1;
}

const char* qp_colref_name(const QpColRef* ref) {
    if (ref->column) return ref->column->name;
    return ref->name ? ref->name : "";
}

namespace {

// The length 8 takes in the terminating zero, so the whole name must match: "_compnr2" does not.
bool is_compnr_name(const char* name) { return strncmp(name, "_compnr", 8) == 0; }

QpColRef* add_colref(QPS_TABLE* table, dbs_column* column, const char* name, uint32_t usage) {
    auto* ref = static_cast<QpColRef*>(qp_alloc(sizeof(QpColRef)));
    if (!ref) return nullptr;
    ref->table = table;
    ref->column = column;
    ref->name = qp_strdup(name ? name : "");
    ref->usage = usage;
    // New references go to the head of the table's list, so the latest one is found first.
    ref->next = table->colrefs;
    table->colrefs = ref;
    return ref;
}

bool same_db_name(const dbs_column* a, const dbs_column* b) {
    return a && b && a->db_name && b->db_name && strcmp(a->db_name, b->db_name) == 0;
}

}  // namespace

QpColRef* qp_find_colref(QPS_TABLE* table, const char* name, int kind, dbs_column* column) {
    if (!name) name = "";
    // A row number reference is made anew on each call and not looked up among the existing ones.
    if (kind == QP_KIND_ROWNR) return add_colref(table, nullptr, table->dd ? name : "", 0x10);
    const bool named = column != nullptr || name[0] != 0;
    const uint32_t usage = qp_colref_usage(kind, named);
    if (table->dd) {
        // The usage was computed from the caller's arguments above, so the result of this lookup
        // does not alter bit 0. "_compnr" is not looked up and is matched by name below.
        if (!column && name[0] && !is_compnr_name(name)) column = dbs_dd_find_column(table->dd, name);
        for (QpColRef* r = table->colrefs; r; r = r->next) {
            if (r->usage != usage) continue;
            // Equal non-null columns are enough; when both are null the names decide.
            if (r->column == column && (column || strcmp(r->name ? r->name : "", name) == 0)) return r;
            // Distinct column records with the same db_name share one reference.
            if (same_db_name(r->column, column)) return r;
        }
    } else {
        for (QpColRef* r = table->colrefs; r; r = r->next)
            if (r->usage == usage && strcmp(r->name ? r->name : "", name) == 0) return r;
    }
    return add_colref(table, column, name, usage);
}

QpColRef* qp_find_having_col(QPS_TABLE* table, int kind, const char* name) {
    QpColRef* ref = qp_find_colref(table, name, kind, nullptr);
    // A table not yet placed in a block belongs to the top block.
    QPS_QUERY* block = table->query ? table->query : qps_current ? qps_current->query : nullptr;
    if (!ref || !block) return ref;
    // A reference stands once in the block's list, however often HAVING uses it.
    for (QpHavingCol* h = block->having_cols; h; h = h->next)
        if (h->ref == ref) return ref;
    auto* h = static_cast<QpHavingCol*>(qp_alloc(sizeof(QpHavingCol)));
    if (!h) return nullptr;
    h->ref = ref;
    h->next = block->having_cols;
    block->having_cols = h;
    return ref;
}

QpColRef* qp_exists_colref(int kind, QPS_TABLE* table) {
    if (table->dd) {
        // A table with a dictionary is represented by the first part of index 1; without that
        // index, or with no parts in it, there is no reference.
        dbs_index* primary = dbs_dd_find_index(table->dd, 1);
        if (!primary || primary->n_parts == 0) return nullptr;
        return qp_find_colref(table, primary->parts[0]->name, kind, primary->parts[0]);
    }
    return qp_find_colref(table, "Refcntu", kind, nullptr);
}

void qp_make_bindvar(QPoperand* operand) {
    auto* bind = static_cast<QpBind*>(qp_alloc(sizeof(QpBind)));
    auto* value = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (!bind || !value) return;
    *value = *operand;
    bind->value = value;
    // Must run before the kind and value are overwritten below, since both are read here. The bind
    // keeps its own copy of the old operand as its value.
    if (operand->kind == QP_COLREF) bind->column = operand->value.colref;
    bind->bind_flags = QB_COLUMN;
    operand->kind = QP_BINDVAR;
    operand->value.bind = bind;
}

int qp_compnr_allowed(const QPS_TABLE* table, int compnr) {
    // No list means that all companies are allowed, while a list with zero entries allows none.
    if (!table->allowed_compnrs) return 1;
    int allowed = 0;
    for (int i = 0; i < table->nr_allowed_compnrs && !allowed; ++i) allowed = table->allowed_compnrs[i] == compnr;
    if (qp_tracing(QPT_ERRORS))
        qp_trace(0, allowed ? "AllowedCompnr %d for %.8s\n" : "NonAllowedCompnr %d for %.8s\n", compnr, table->name);
    return allowed;
}
