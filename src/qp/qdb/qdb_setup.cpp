// Bind and fetch buffers of a statement: the plan bits, the array-fetch and
// array-insert sizing from the capability values and the hints, and one
// block per kind (values, indicators, lengths) with one pointer array, laid
// out column after column by the driver's alignment rule db_align.
#include <cassert>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/mem/mem.h"
#include "qp/qdb/qdb_cursor.h"
#include "qp/qp_records.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {

// Turns the lists in the generation context into buffers the driver can bind and fetch with.
// qdb_setup_fetch first settles the plan bits, and these decide which lists are set up and for how
// many rows. setup_binds and setup_defines then describe each column in a column_slot, and layout
// allocates the areas and writes their addresses back through the slot's pointers. The lists must
// therefore be complete before they get here and must not move while they are laid out.
enum : int32_t { CAP_ARRAY_FETCH = 0x100, CAP_ARRAY_INSERT = 0x200, CAP_INDICATORS = 0x400, CAP_LENGTHS = 0x8000 };

// A size of 0 becomes 1, so that NULL can only mean failure. Sizes are computed in 64 bits and
// refused above INT32_MAX, because mal_alloc takes a 32-bit size.
void* alloc(int64_t n, int32_t mem_id) {
    if (n <= 0) n = 1;
    if (n > INT32_MAX) {
        dbs_errno = DBS_E_MEMORY;
        return nullptr;
    }
    void* p = mal_alloc(static_cast<int32_t>(n), MAL_BY_ID | MAL_ZERO, mem_id);
    if (!p) dbs_errno = DBS_E_MEMORY;
    return p;
}

// One column of a layout: its type, element size and where its areas go.
struct column_slot {
    int32_t type;
    int32_t size;
    // These point at the fields of the bind or define itself, which lets layout fill both kinds
    // without knowing them.
    void*** row_values;
    char** indicator;
    char** length;
};

// With wide_values at 2, a type 8 column of size 30 takes 60 bytes; other types keep their size.
int widen(int32_t type, int32_t size) {
    return (type == 8 && dbs_desc.caps.wide_values == 2) ? size * 2 : size;
}

// Lays out r rows of the n columns: 0, or -1 with dbs_errno.
int layout(column_slot* cols, int n, int r, int32_t mem_id) {
    const dbs_capability_block& caps = dbs_desc.caps;
    if (n == 0) return 0;
    if (caps.flags1 & CAP_INDICATORS) {
        int64_t size = caps.indicator_size;
        auto* block = static_cast<char*>(alloc(size * n * r, mem_id));
        if (!block) return -1;
        // Each column has its r entries together. With 2-byte indicators and 10 rows, column 3
        // starts at byte 60.
        for (int i = 0; i < n; ++i) *cols[i].indicator = block + static_cast<int64_t>(i) * r * size;
    }
    if (caps.flags1 & CAP_LENGTHS) {
        int64_t size = caps.length_size;
        auto* block = static_cast<char*>(alloc(size * n * r, mem_id));
        if (!block) return -1;
        for (int i = 0; i < n; ++i) *cols[i].length = block + static_cast<int64_t>(i) * r * size;
    }
    // The starts are worked out first, because the block's size is known only once each column's
    // padding is.
    int64_t offset = 0;
    auto* starts = static_cast<int64_t*>(alloc(static_cast<int64_t>(sizeof(int64_t)) * n, mem_id));
    if (!starts) return -1;
    for (int i = 0; i < n; ++i) {
        // db_align takes a 32-bit offset, so a larger one has to stop here and not be cut off by
        // the cast.
        if (offset > INT32_MAX) {
            dbs_errno = DBS_E_MEMORY;
            return -1;
        }
        // The answer is the number of bytes to skip. For 4 rows of sizes 3 and 8, the first column
        // ends at 12; if db_align answers 4, the second starts at 16 and ends at 48. Padding is
        // added before a column, not between its rows.
        int pad = dbs_desc.slots.db_align(cols[i].type, static_cast<int32_t>(offset));
        if (pad < 0) return -1;
        starts[i] = offset + pad;
        offset = starts[i] + static_cast<int64_t>(r) * cols[i].size;
    }
    auto* block = static_cast<char*>(alloc(offset, mem_id));
    auto* ptrs = static_cast<void**>(alloc(static_cast<int64_t>(sizeof(void*)) * n * r, mem_id));
    if (!block || !ptrs) return -1;
    for (int i = 0; i < n; ++i) {
        // Column i owns entries i*r to i*r+r-1 of the shared pointer array. In the example above,
        // row 2 of the second column points to 16 + 2*8 = 32.
        void** mine = ptrs + static_cast<int64_t>(i) * r;
        for (int k = 0; k < r; ++k) mine[k] = block + starts[i] + static_cast<int64_t>(k) * cols[i].size;
        *cols[i].row_values = mine;
    }
    return 0;
}

// Takes the address of the context's list pointer, so that a copy made here replaces the list for
// the caller as well.
int setup_binds(qdb_cursor* st, qdb_bind_list** cell, bool copy) {
    qdb_bind_list* list = *cell;
    // A list that is already set up keeps its buffers and row count.
    if (list->lflags & QDB_L_SET_UP) return 0;
    // The copy must come before the slots are filled, since they point into the descriptor array.
    if (copy) {
        auto* nl = static_cast<qdb_bind_list*>(alloc(sizeof(qdb_bind_list), st->mem_id));
        if (!nl) return -1;
        *nl = *list;
        nl->descs = static_cast<qdb_input_bind*>(
            alloc(static_cast<int64_t>(sizeof(qdb_input_bind)) * list->count, st->mem_id));
        if (!nl->descs) return -1;
        std::memcpy(nl->descs, list->descs, sizeof(qdb_input_bind) * static_cast<size_t>(list->count));
        *cell = list = nl;
    }
    int rows = 1;
    if (st->plan & QDB_P_ARRAY_INSERT) {
        int max = dbs_desc.caps.array_insert_max > 0 ? dbs_desc.caps.array_insert_max : 1;
        // The list's own row count holds if it is within the driver's maximum. With a maximum of
        // 100, 20 stays 20, while 0 and 500 both become 100.
        rows = (list->rows && list->rows <= max) ? list->rows : max;
    }
    list->rows = static_cast<uint16_t>(rows);
    // The hook runs before the types are read below, so a change it makes to the type record
    // counts. Its answer is not looked at here.
    for (int i = 0; i < list->count; ++i)
        if ((list->descs[i].bflags & QDB_BF_CONSTANT) && dbs_desc.slots.db_select_column_hook)
            dbs_desc.slots.db_select_column_hook(list->descs[i].type_ref);
    auto* cols = static_cast<column_slot*>(alloc(static_cast<int64_t>(sizeof(column_slot)) * list->count, st->mem_id));
    if (!cols && list->count) return -1;
    for (int i = 0; i < list->count; ++i) {
        qdb_input_bind& b = list->descs[i];
        cols[i].type = qdb_bind_type(&b, &cols[i].size);
        // The two extra units are added before widening: size 10 of type 8 with wide values gives
        // (10 + 2) * 2 = 24.
        if (b.bflags & QDB_BF_EXTRA2) cols[i].size += 2;
        cols[i].size = widen(cols[i].type, cols[i].size);
        cols[i].row_values = &b.row_values;
        cols[i].indicator = &b.indicator_area;
        cols[i].length = &b.length_area;
    }
    if (layout(cols, list->count, rows, st->mem_id) != 0) return -1;
    // Marked only after the layout succeeded, so a list whose set-up failed does not pass as
    // ready.
    list->lflags |= QDB_L_SET_UP;
    return 0;
}

int setup_defines(qdb_cursor* st, qdb_gen_ctx* ctx) {
    const dbs_capability_block& caps = dbs_desc.caps;
    qdb_define_list* dl = ctx->defines;
    // Taken before the early return below, so that a statement using existing buffers also has its
    // define list.
    st->defines = *dl;
    int rows = 1;
    if (st->plan & QDB_P_ARRAY_FETCH) {
        // The description's array size goes before the driver's. The result is held between 1 and
        // QDB_MAX_ARRAY.
        rows = dl->array_size ? dl->array_size : static_cast<uint16_t>(caps.array_fetch_size);
        if (rows < 1) rows = 1;
        if (rows > QDB_MAX_ARRAY) {
            rows = QDB_MAX_ARRAY;
            if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_category(DBS_LOG_DEBUG, "\nArray size exceeds limit: reduced to %d", rows);
        }
    }
    // Buffers for more rows than the statement may deliver would stay unused: a limit of 5 cuts an
    // array of 200 to 5.
    if (dl->with_rows > 0 && dl->with_rows < rows) {
        rows = dl->with_rows;
        if (dbs_log_on(DBS_LOG_DEBUG))
            dbs_log_category(DBS_LOG_DEBUG, "\nArray size exceeds WITH <n> ROWS: reduced to %d", rows);
    }
    st->rows = rows;
    // The defines already point at the buffers of step 1, and a new layout would part the child
    // from its parent.
    if (ctx->mode & QDB_M_BUFFERS) return 0;
    for (int i = 0; i < dl->count; ++i) {
        qdb_define& d = dl->defines[i];
        // Only defines that are not dictionary columns go to the hook, and a negative answer ends
        // the set-up.
        if ((d.dkind & QDB_D_KIND_MASK) != QDB_D_COLUMN && dbs_desc.slots.db_select_column_hook &&
            dbs_desc.slots.db_select_column_hook(&d) < 0)
            return -1;
    }
    auto* cols = static_cast<column_slot*>(alloc(static_cast<int64_t>(sizeof(column_slot)) * dl->count, st->mem_id));
    if (!cols) return -1;
    for (int i = 0; i < dl->count; ++i) {
        qdb_define& d = dl->defines[i];
        if ((d.dkind & QDB_D_KIND_MASK) == QDB_D_COLUMN && d.column) {
            d.type = d.column->type;
            // The database size wins when the column has one; other defines keep the type and size
            // they hold by now.
            d.size = d.column->db_size ? d.column->db_size : d.column->size;
        }
        cols[i].type = d.type;
        cols[i].size = widen(d.type, d.size);
        cols[i].row_values = &d.row_values;
        cols[i].indicator = &d.indicator_area;
        cols[i].length = &d.length_area;
    }
    if (layout(cols, dl->count, rows, st->mem_id) != 0) return -1;
    st->defines = *dl;
    // Tells qdb_open_select_cursor that the description copy for later steps can share these
    // buffers.
    ctx->mode |= QDB_M_BUFFERS;
    return 0;
}

}  // namespace

// Without a type record both type and size come out as 0. The caller may pass NULL for size.
int qdb_bind_type(const qdb_input_bind* b, int32_t* size) {
    int32_t type = 0, n = 0;
    if (!(b->bflags & QDB_BF_CONSTANT) && b->type_ref) {
        const auto* c = static_cast<const dbs_column*>(b->type_ref);
        type = c->type;
        n = c->size;
    } else if (b->type_ref) {
        const auto* t = static_cast<const qdb_type_field*>(b->type_ref);
        type = t->type;
        n = t->size;
    }
    if (size) *size = n;
    return type;
}

// The row must lie within the rows the buffers were made for; whether the driver filled it is not
// checked.
void* qdb_define_value(const qdb_cursor* st, int i) {
    assert(st && i >= 0 && i < st->defines.count);
    assert(st->cur_row >= 0 && st->cur_row < (st->rows > 0 ? st->rows : 1));
    return qdb_define_row_value(st->defines.defines[i], st->cur_row);
}

char* qdb_define_indicator(const qdb_cursor* st, int i) {
    assert(st && i >= 0 && i < st->defines.count);
    return qdb_define_row_indicator(st->defines.defines[i], st->cur_row, dbs_desc.caps.indicator_size);
}

int qdb_setup_fetch(qdb_cursor* st, qdb_gen_ctx* ctx) {
    assert(st && ctx);
    const dbs_capability_block& caps = dbs_desc.caps;
    if (!dbs_desc.slots.db_align) return dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "db_align");
    // An empty list is dropped from the context, so that it counts as no binds at all.
    if (ctx->binds && ctx->binds->count > 0) st->plan |= QDB_P_BINDS;
    else ctx->binds = nullptr;
    if (ctx->values && ctx->values->count > 0) st->plan |= QDB_P_VALUES;
    if (ctx->defines && ctx->defines->count > 0) st->plan |= QDB_P_DEFINES;
    // The hint overrides the driver's default in either direction, but only where the driver can
    // fetch arrays at all.
    if (st->stmt_kind == QDB_K_SELECT && (caps.flags1 & CAP_ARRAY_FETCH)) {
        if (caps.array_fetch_default) st->plan |= QDB_P_ARRAY_FETCH;
        if (ctx->array_switch == 1) {
            st->plan |= QDB_P_ARRAY_FETCH;
            if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_category(DBS_LOG_DEBUG, "\nHint used: array fetching enabled");
        } else if (ctx->array_switch == 2) {
            st->plan &= ~QDB_P_ARRAY_FETCH;
            if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_category(DBS_LOG_DEBUG, "\nHint used: array fetching disabled");
        }
    }
    if (st->stmt_kind == QDB_K_INSERT && (caps.flags1 & CAP_ARRAY_INSERT) && caps.array_insert_default)
        st->plan |= QDB_P_ARRAY_INSERT;
    if (st->plan & QDB_P_VALUES) {
        if (setup_binds(st, &ctx->values, (ctx->mode & QDB_M_COPY_VALUES) != 0) != 0) return -1;
        st->values = ctx->values;
    }
    if (st->plan & QDB_P_BINDS) {
        if (setup_binds(st, &ctx->binds, (ctx->mode & QDB_M_OWN_BINDS) != 0) != 0) return -1;
        st->binds = ctx->binds;
        // Only a complex statement has its bind variables' numbers set to 0. The loop ends at the
        // bind count or at the first NULL, whichever comes first.
        if ((ctx->mode & QDB_M_OWN_BINDS) && ctx->bind_vars)
            for (int32_t i = 0; i < st->binds->count && ctx->bind_vars[i]; ++i) qdb_set_bind_number(ctx->bind_vars[i], 0);
    }
    if ((st->plan & QDB_P_DEFINES) && setup_defines(st, ctx) != 0) return -1;
    if (dbs_log_on(DBS_LOG_SQL) && ctx->text.buf) dbs_log_category(DBS_LOG_SQL, "\nSQL> %s", ctx->text.buf);
    // Written in octal: binds, defines and array fetch together are 0x441, shown as 02101.
    if (dbs_log_on(DBS_LOG_PLAN)) dbs_log_category(DBS_LOG_PLAN, "\nPlan : 0%o ", st->plan);
    return 0;
}
