// A statement of the query protocol: its sections in their fixed order into
// a query block and the QPS.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_parse.h"
#include "rds/rds.h"
#include "qp/qs_rds.h"
#include "qp/qs_state.h"

// Turns one statement from the request stream into a filled QPS and query block, section by
// section in a fixed order. Later sections refer to earlier ones by index, so tables come before
// columns, and output columns before the map, the grouping and the ordering. Failure travels
// through in->stop, which ends the loops and keeps later sections from being read. After the end
// token, the main query takes the leftover tables and the input row set is opened.
// qs_reading_statement is 1 while a statement is being read.
int qs_reading_statement = 0;

// The block comes back zeroed, so its lists, counts and flags start empty. It is appended at the
// tail of qps_current->queries, which keeps the blocks in creation order. With no current QPS it
// is returned unlinked, and null means the allocation failed.
QPS_QUERY* qs_new_query_block(int32_t mem_id) {
    auto* q = static_cast<QPS_QUERY*>(mal_alloc(sizeof(QPS_QUERY), MAL_BY_ID | MAL_ZERO, mem_id));
    if (!q || !qps_current) return q;
    QPS_QUERY** link = &qps_current->queries;
    while (*link) link = &(*link)->next;
    *link = q;
    return q;
}

namespace {

// Indexes 0 to 25 give one letter; from 26 on, a letter and a digit, ten to a letter. So 25 gives
// "z", 26 gives "a0", 35 gives "a9" and 36 gives "b0".
void make_alias(int i, char alias[3]) {
    if (i < 26) {
        alias[0] = static_cast<char>('a' + i);
        alias[1] = 0;
    } else {
        alias[0] = static_cast<char>('a' + (i - 26) / 10);
        alias[1] = static_cast<char>('0' + (i - 26) % 10);
    }
    alias[2] = 0;
}

// Appends at the tail, so first_table lists the tables in the order they were chained. The link
// lives in the table itself, so a table can stand in one query's chain only.
void chain_table(QPS_QUERY* q, QPS_TABLE* t) {
    QPS_TABLE** link = &q->first_table;
    while (*link) link = &(*link)->next;
    t->next = nullptr;
    *link = t;
    t->query = q;
}

// The list may come once per QPS, because the other sections keep indexes and pointers into this
// array.
void read_tables(QPS* qps, qs_stream* in) {
    int32_t compnr = qs_get_u16(in);
    int32_t n = qs_get_u8(in);
    if (in->stop) return;
    // The limit of 999 also makes the narrowing to int16_t below lossless.
    if (qps->tables || compnr > 999) {
        qp_trace(0, qps->tables ? "Second table list\n" : "Company number %d out of range\n", compnr);
        return qs_protocol_error(in);
    }
    qps->compnr = static_cast<int16_t>(compnr);
    // An empty list still gets room for one entry, so qps->tables is non-null afterwards and a
    // second list is noticed even after an empty one.
    qps->tables = static_cast<QPS_TABLE*>(qp_alloc(static_cast<int32_t>(sizeof(QPS_TABLE)) * (n ? n : 1)));
    if (!qps->tables) return qs_protocol_error(in);
    qps->nr_tables = static_cast<int16_t>(n);
    for (int i = 0; i < n && !in->stop; ++i) {
        QPS_TABLE* t = &qps->tables[i];
        for (char& c : t->name) c = static_cast<char>(qs_get_u8(in));
        t->group = static_cast<uint8_t>(qs_get_u8(in));
        // Numbered from 1 in list order; an ordered hint can overwrite this later.
        t->order_no = static_cast<uint8_t>(i + 1);
        make_alias(i, t->alias);
        // The name fills 8 bytes on the wire with no terminator, so the lookup needs a terminated
        // copy.
        char name[9];
        memcpy(name, t->name, 8);
        name[8] = 0;
        // A table without a dictionary entry does not stop the reading: t->dd stays null and the
        // QPS is flagged.
        t->dd = dbs_dd_get(name, static_cast<int16_t>(compnr));
        if (!t->dd) qps->flags |= QPS_DD_MISSING;
    }
}

// Claims tables for this block by zero-based index into the QPS list. Tables that no block claims
// are left for end_statement.
void read_query_tables(QPS* qps, QPS_QUERY* q, qs_stream* in) {
    int32_t n = qs_get_u8(in);
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t idx = qs_get_u8(in);
        if (!qs_check_index(in, idx, qps->nr_tables)) return;
        QPS_TABLE* t = &qps->tables[idx];
        // A table belongs to one query; a second claim would chain it twice.
        if (t->tflags & QT_CLAIMED) {
            qp_trace(0, "Table %d claimed twice\n", idx);
            return qs_protocol_error(in);
        }
        t->tflags |= QT_CLAIMED;
        chain_table(q, t);
    }
}

// Resolves the output columns of a block to column references and fills a descriptor with type,
// width and depth for each. Grouping, ordering and the map check their indexes against the
// nr_out_cols set here.
void read_out_cols(QPS* qps, QPS_QUERY* q, qs_stream* in) {
    int32_t n = qs_get_u16(in);
    if (in->stop) return;
    q->out_cols = static_cast<QpColRef**>(qp_alloc(static_cast<int32_t>(sizeof(QpColRef*)) * (n ? n : 1)));
    auto* descs = static_cast<QpOutDesc*>(qp_alloc(static_cast<int32_t>(sizeof(QpOutDesc)) * (n ? n : 1)));
    if (!q->out_cols || !descs) return qs_protocol_error(in);
    q->nr_out_cols = static_cast<int16_t>(n);
    // Only the main query publishes its descriptors in the QPS; those of another block are filled
    // but not stored, though their fields must still be taken off the stream.
    if (q == qps->query) {
        qps->out_cols = descs;
        qps->flags |= QPS_OUT_DESCS;
    }
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t kind = qs_get_u8(in);
        int32_t idx = qs_get_u8(in);
        char* name = qs_get_str(in);
        // Read only to step over the field; without it the type and the sizes would be taken from
        // the wrong bytes.
        qs_get_u16(in);
        descs[i].type = static_cast<int16_t>(qs_get_u8(in));
        descs[i].width = static_cast<int16_t>(qs_get_u16(in));
        descs[i].depth = static_cast<int16_t>(qs_get_u16(in));
        // Checked after the whole column has been read. A null name implies in->stop, so the name
        // is usable below this line.
        if (in->stop || !qs_check_index(in, kind, 11) || !qs_check_index(in, idx, qps->nr_tables)) return;
        QPS_TABLE* t = &qps->tables[idx];
        QpColRef* ref;
        if (kind == QP_KIND_EXISTS) {
            ref = qp_exists_colref(kind, t);
            q->qflags |= QQ_EXISTS;
        } else {
            ref = qp_find_colref(t, name, kind, nullptr);
        }
        q->out_cols[i] = ref;
        // Any of the bits 0x40, 0x80 and 0x100 in the usage marks the block as grouped, even when
        // no group-by section follows.
        if (ref && (ref->usage & 0x1c0)) q->qflags |= QQ_GROUPED;
        // Eight characters take in the terminator of the seven-letter name, so this is an exact
        // match: "_compnr2" does not pass.
        if (strncmp(name, "_compnr", 8) == 0) t->tflags |= QT_COMPNR_SELECTED;
    }
}

// Leaves qps->in_cols non-null even for zero columns; end_statement tests that pointer to decide
// whether to open an input row set.
void read_in_cols(QPS* qps, qs_stream* in) {
    int32_t n = qs_get_u16(in);
    if (in->stop) return;
    qps->in_cols = static_cast<QpInCol*>(qp_alloc(static_cast<int32_t>(sizeof(QpInCol)) * (n ? n : 1)));
    if (!qps->in_cols) return qs_protocol_error(in);
    qps->nr_in_cols = static_cast<int16_t>(n);
    for (int i = 0; i < n && !in->stop; ++i) {
        QpInCol* c = &qps->in_cols[i];
        c->number = static_cast<int16_t>(qs_get_u16(in));
        c->type = static_cast<int16_t>(qs_get_u8(in));
        c->width = static_cast<int16_t>(qs_get_u16(in));
        c->depth = static_cast<int16_t>(qs_get_u16(in));
    }
    // Waits until all descriptors are in, because the text buffer is sized from the sum of their
    // widths.
    if (!in->stop) qs_make_input_operands(qps);
}

// Pairs an input column with an output column, both zero-based. Both column sections must have
// been read before, since an unset count of zero refuses any index.
void read_map(QPS* qps, QPS_QUERY* q, qs_stream* in) {
    int32_t n = qs_get_u16(in);
    if (in->stop) return;
    qps->map_in_out = static_cast<QpMapPair*>(qp_alloc(static_cast<int32_t>(sizeof(QpMapPair)) * (n ? n : 1)));
    if (!qps->map_in_out) return qs_protocol_error(in);
    qps->nr_map = static_cast<int16_t>(n);
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t a = qs_get_u16(in), b = qs_get_u16(in);
        if (!qs_check_index(in, a, qps->nr_in_cols) || !qs_check_index(in, b, q->nr_out_cols)) return;
        qps->map_in_out[i] = {static_cast<int16_t>(a), static_cast<int16_t>(b)};
    }
}

// Makes room for operands without filling them here. The count is written only on success, so it
// does not announce slots that were not allocated.
QPoperand* read_slots(qs_stream* in, int16_t* count) {
    int32_t n = qs_get_u8(in);
    if (in->stop) return nullptr;
    auto* slots = static_cast<QPoperand*>(qp_alloc(static_cast<int32_t>(sizeof(QPoperand)) * (n ? n : 1)));
    if (!slots) qs_protocol_error(in);
    else *count = static_cast<int16_t>(n);
    return slots;
}

// Builds the list of column and value pairs for an update. Names are looked up in the first table
// of the QPS, and only a bind variable is accepted as the new value.
void read_update_spec(QPS* qps, QPS_QUERY* q, qs_stream* in) {
    int32_t n = qs_get_u16(in);
    for (int i = 0; i < n && !in->stop; ++i) {
        char* name = qs_get_str(in);
        if (in->stop || !qs_check_index(in, 0, qps->nr_tables)) return;
        QpColRef* ref = qp_find_colref(&qps->tables[0], name, QP_KIND_PLAIN, nullptr);
        QPoperand* value = qs_read_operand(in, q);
        if (in->stop) return;
        if (!value || value->kind != QP_BINDVAR || !ref) {
            qp_trace(0, "Update of column '%s' is not a bind\n", name);
            return qs_protocol_error(in);
        }
        // A temporary operand around the column, so that the bind can take its type from the
        // column it is assigned to.
        QPoperand column = {QP_COLREF, {}, 0};
        column.value.colref = ref;
        qs_type_binds(value, &column);
        auto* item = static_cast<QpSetItem*>(qp_alloc(sizeof(QpSetItem)));
        if (!item) return qs_protocol_error(in);
        item->expr = value;
        item->target = ref;
        // Pushed at the front, so the list runs backwards: columns x, y, z on the wire end up as
        // z, y, x.
        item->next = q->set_list;
        q->set_list = item;
    }
}

// Entries are zero-based positions in this block's output columns, not column names. The grouped
// flag is set even for a count of zero.
void read_group_by(QPS_QUERY* q, qs_stream* in) {
    int32_t n = qs_get_u8(in);
    if (in->stop) return;
    q->group_by = static_cast<int16_t*>(qp_alloc(static_cast<int32_t>(sizeof(int16_t)) * (n ? n : 1)));
    if (!q->group_by) return qs_protocol_error(in);
    q->nr_group_by = static_cast<int16_t>(n);
    q->qflags |= QQ_GROUPED;
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t id = qs_get_u16(in);
        if (!qs_check_index(in, id, q->nr_out_cols)) return;
        q->group_by[i] = static_cast<int16_t>(id);
    }
}

// Same indexing as the grouping, with a direction byte that is stored unchecked against a range.
void read_order_by(QPS_QUERY* q, qs_stream* in) {
    int32_t n = qs_get_u8(in);
    if (in->stop) return;
    q->order_by = static_cast<QpOrderItem*>(qp_alloc(static_cast<int32_t>(sizeof(QpOrderItem)) * (n ? n : 1)));
    if (!q->order_by) return qs_protocol_error(in);
    q->nr_order_by = static_cast<int16_t>(n);
    q->qflags |= QQ_ORDERED;
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t id = qs_get_u16(in);
        int32_t dir = qs_get_u8(in);
        if (!qs_check_index(in, id, q->nr_out_cols)) return;
        q->order_by[i] = {static_cast<int16_t>(id), static_cast<uint8_t>(dir)};
    }
}

// Runs once the end token has been seen, when claims are complete. Subquery blocks return at once,
// since leftover tables and input rows belong to the main query.
void end_statement(QPS* qps, QPS_QUERY* q) {
    if (q->qflags & QQ_SUBQUERY) return;
    for (int i = 0; i < qps->nr_tables; ++i)
        if (!(qps->tables[i].tflags & QT_CLAIMED)) chain_table(q, &qps->tables[i]);
    // The in_rds test keeps a second pass from opening another set for the same QPS.
    if (qps->in_cols && !qps->in_rds) {
        qps->in_rds = rds_open_for_input(qps);
        if (qps->in_rds) {
            // Kept: a break empties the result sets, not the input rows.
            qps->in_rds->flags |= RDS_KEPT;
            qps->in_rds->next = qps->rds_list;
            qps->rds_list = qps->in_rds;
        }
    }
}

}  // namespace

// Gives the input columns operands to hold a current row's values. Texts share one allocation:
// widths 10 and 5 need 11 + 6 = 17 bytes, and the second text starts at offset 11.
void qs_make_input_operands(QPS* qps) {
    int32_t text = 0;
    for (int i = 0; i < qps->nr_in_cols; ++i)
        if (qps->in_cols[i].type == 6 || qps->in_cols[i].type == 7) text += qps->in_cols[i].width + 1;
    // If this fails, the text operands get a null pointer, and the check further down keeps it
    // from being advanced.
    char* buffers = text ? static_cast<char*>(qp_alloc(text)) : nullptr;
    for (int i = 0; i < qps->nr_in_cols; ++i) {
        QpInCol* c = &qps->in_cols[i];
        switch (c->type) {
        case 1: case 2: case 3:
            c->operand.kind = QP_LONG;
            break;
        case 4: case 5:
            c->operand.kind = QP_DOUBLE;
            // Unlike the integer kinds, a double lives outside the operand and needs its own
            // storage.
            c->operand.value.d = static_cast<QpDoubleValue*>(qp_alloc(sizeof(QpDoubleValue)));
            break;
        case 6: case 7:
            c->operand.kind = QP_STRING;
            c->operand.value.s = buffers;
            if (buffers) buffers += c->width + 1;
            break;
        default:
            dbs_internal_error("qs_parse", 1431, DBS_ILLEGAL, 1, DBS_ARG_INT, c->type);
        }
    }
}

// Holds one tag of lookahead: a section is read if the tag names it, otherwise the tag is kept for
// the next candidate.
void qs_read_statement(QPS* qps, QPS_QUERY* q, qs_stream* in) {
    qs_reading_statement = 1;
    int32_t tag = qs_get_tok(in);
    bool grouped = false;
    // Returns whether the section was present, not whether it was read without error; callers rely
    // on in->stop for that. The next tag is fetched only after the payload.
    auto section = [&](int id, auto&& read) {
        if (in->stop || tag != id) return false;
        read();
        tag = qs_get_tok(in);
        return true;
    };
    section(DBV_TABLES, [&] { read_tables(qps, in); });
    section(DBV_QUERY_TBL, [&] { read_query_tables(qps, q, in); });
    section(DBV_OUTCOLS, [&] { read_out_cols(qps, q, in); });
    section(DBV_INCOLS, [&] { read_in_cols(qps, in); });
    section(DBV_MAP_IN_OUT, [&] { read_map(qps, q, in); });
    section(DBV_HOSTVAR, [&] { qps->hostvars = read_slots(in, &qps->nr_hostvars); });
    section(DBV_SUBQ_VAR, [&] { qps->subq_vars = read_slots(in, &qps->nr_subq_vars); });
    section(DBV_UPDATE_SPEC, [&] { read_update_spec(qps, q, in); });
    section(DBV_RDS_FULL, [&] { qps->rds_full = qs_get_u32(in); });
    section(DBV_QID, [&] { qps->qid = qs_get_u32(in); });
    section(DBV_WHERE, [&] { q->where = qs_read_condition(in, q); });
    grouped = section(DBV_GROUPBY, [&] { read_group_by(q, in); });
    // A having section without a group-by is not taken here, so its tag remains and fails the end
    // check. A section out of order fails the same way.
    if (grouped) section(DBV_HAVING, [&] { q->having = qs_read_condition(in, q); });
    section(DBV_ORDERBY, [&] { read_order_by(q, in); });
    section(DBV_HINTS, [&] { q->hints = qs_read_hints(in, qps); });
    if (!in->stop && tag != DBV_END_QUERY) {
        // The rest of the request no longer stands where its tokens are read.
        qp_trace(0, "Query terminated with %d\n", tag);
        qs_protocol_error(in);
    }
    if (!in->stop) end_statement(qps, q);
    // Reached on failure too, because errors set in->stop instead of returning early.
    qs_reading_statement = 0;
}

// Reads a counted list of hints, each a kind byte and its payload. A hint that cannot be stored is
// handled as a protocol error, and the hints gathered so far are still returned.
QpHints* qs_read_hints(qs_stream* in, QPS* qps) {
    int32_t n = qs_get_u8(in);
    QpHints* h = qp_hints_create(qps->mem_id);
    if (!h) {
        qs_protocol_error(in);
        return nullptr;
    }
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t kind = qs_get_u8(in);
        switch (kind) {
        case QH_INDEX:
            // Entries repeat until a table byte of 0. Tables are therefore numbered from 1 here:
            // byte 3 means qps->tables[2].
            for (;;) {
                int32_t table = qs_get_u8(in);
                if (in->stop || table == 0) break;
                int32_t mode = qs_get_u8(in);
                int32_t parts = qs_get_u8(in);
                // The limit of 5 allows 0 to 4 parts, which is what part[4] can hold. A refusal
                // also sets in->stop, so leaving this loop ends the outer one too.
                if (!qs_check_index(in, table - 1, qps->nr_tables) || !qs_check_index(in, parts, 5)) break;
                uint8_t part[4];
                for (int p = 0; p < parts; ++p) part[p] = static_cast<uint8_t>(qs_get_u8(in));
                if (in->stop) break;
                if (qp_hints_add_index(h, &qps->tables[table - 1], parts, part, mode) != 0) qs_protocol_error(in);
            }
            break;
        case QH_BUFFER_ROWS: qp_hints_set_buffer_rows(h, qs_get_u32(in)); break;
        case QH_ARRAY_FETCH: qp_hints_set_array_fetch(h, qs_get_u8(in) == 1); break;
        case QH_ARRAY_SIZE: qp_hints_set_array_size(h, qs_get_u32(in)); break;
        case QH_FIRST_ROWS: qp_hints_set_first_rows(h, qs_get_u8(in) == 1); break;
        case QH_STRING: {
            char* text = qs_get_str(in);
            if (text && qp_hints_set_string(text, h) != 0) qs_protocol_error(in);
            break;
        }
        case QH_ORDERED:
            // No count is sent: the stream carries one order byte for each table of the QPS,
            // replacing the numbers given in read_tables.
            for (int t = 0; t < qps->nr_tables && !in->stop; ++t)
                qps->tables[t].order_no = static_cast<uint8_t>(qs_get_u8(in));
            qp_hints_set_ordered(h);
            break;
        case QH_NO_HINTS: qp_hints_set_no_hints(h); break;
        default: break;  // a later kind: no payload
        }
    }
    return h;
}
