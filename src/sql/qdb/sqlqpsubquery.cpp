// The subquery translation: the row-source tree of an EXISTS, IN or scalar
// subquery becomes one query block. The fetch at the leaf makes the block
// and pushes its column map; a filter adds its condition, a projection
// keeps one output, a group without GROUP BY one aggregate, an inner or
// outer join merges two blocks, a constant left outer join joins the
// driver's one-row table, a hints node sets the block's hints. Any other
// node refuses; a sort or an "as prepared set" inside a subquery is a tree
// the peer should not send (QP999).
#include <cstring>
#include <memory>
#include <new>

#include "dbs/dd/dbs_dd.h"
#include "qp/qp_func.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqlsettings.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlstringops.h"
#include "sql/qdb/sqlrsqdbfetch.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlrsprepare.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"

// Turns a subquery's row-source tree into one QPS_QUERY by recursion: SQLQPTranslateSubquery goes
// down to the fetch, whose CreateQPSubquery makes the block, and the nodes above add their share
// on the way back up. Besides the returned block, the steps share the column map on top of
// t.stack, whose entry i describes the block's output i; a condition is translated after its
// child, so that its column indexes find that map. A null result means that the tree cannot be
// expressed as a block. SQL_QQ_PROJECTED marks a block cut down to one output, which filters,
// joins, groups and further projections refuse.
enum : uint32_t { SQL_QQ_PROJECTED = 0x100000 };

namespace {

// The leaf's hints for the block that reads its table under record table.
QpHints* CopyLeafHints(const QpHints* leaf, const QPS_TABLE* first, QPS_TABLE* table, int32_t pool) {
    // A leaf without hints still yields an empty set rather than null, so a join further up can
    // add index hints to q1->hints without testing it.
    QpHints* h = qp_hints_create(pool);
    if (!h) throw std::bad_alloc();
    if (!leaf) return h;
    if (qp_hints_has(leaf, QH_BUFFER_ROWS)) qp_hints_set_buffer_rows(h, leaf->buffer_rows);
    if (qp_hints_has(leaf, QH_ARRAY_FETCH)) qp_hints_set_array_fetch(h, leaf->array_fetch);
    if (qp_hints_has(leaf, QH_ARRAY_SIZE)) qp_hints_set_array_size(h, leaf->array_size);
    if (qp_hints_has(leaf, QH_FIRST_ROWS)) qp_hints_set_first_rows(h, leaf->first_rows);
    if (qp_hints_has(leaf, QH_STRING) && leaf->hint_string && qp_hints_set_string(leaf->hint_string, h) != 0)
        throw std::bad_alloc();
    if (qp_hints_has(leaf, QH_ORDERED)) qp_hints_set_ordered(h);
    if (qp_hints_has(leaf, QH_NO_HINTS)) qp_hints_set_no_hints(h);
    if (leaf->index_hints)
        for (QpListNode* n = leaf->index_hints->head; n; n = n->next) {
            auto* ih = static_cast<QpIndexHint*>(n->data);
            // A hint on the leaf's own table must name the block's new table record, or it would
            // point at a table the block does not read; hints on other tables keep theirs.
            if (qp_hints_add_index(h, ih->table == first ? table : ih->table, ih->nr_parts, ih->parts, ih->mode) != 0)
                throw std::bad_alloc();
        }
    return h;
}

// A hints node's hints on the block of its subtree (its buffer size stays
// with the statement).
void ApplyHints(const SQLHints& hints, QPS_QUERY* q, int32_t pool) {
    // The node's hints go into the same set as the leaf's, and after them, since the child is
    // translated first. A hint given at both levels is therefore set last with the node's value.
    if (!q->hints && !(q->hints = qp_hints_create(pool))) throw std::bad_alloc();
    QpHints* h = q->hints;
    int32_t v = 0;
    const char* text = nullptr;
    if (hints.GetArrayFetching(&v)) qp_hints_set_array_fetch(h, v == 1 ? 1 : 0);
    if (hints.GetArrayFetchingSize(&v)) qp_hints_set_array_size(h, v);
    if (hints.IsOrdered()) qp_hints_set_ordered(h);
    if (hints.GetString(&text) && qp_hints_set_string(text, h) != 0) throw std::bad_alloc();
    if (hints.GetRowMode(&v)) qp_hints_set_first_rows(h, v ? 1 : 0);
    if (hints.IsNoHints()) qp_hints_set_no_hints(h);
}

}  // namespace

QPS_QUERY* SQLRSQDBFetch::CreateQPSubquery(SQLQPTranslation& t) {
    // Grouping, DISTINCT and select nodes of another kind have no place in the simple block made
    // here, so they refuse before the block is allocated.
    if (select.query.node_kind != QDB_NODE_SELECT || groupCols || select.query.distinct) return nullptr;
    // Fields not assigned below, such as q->where, q->qflags and table->next, are later tested for
    // null or zero, so this relies on SQLQPAlloc handing out zeroed memory.
    auto* q = static_cast<QPS_QUERY*>(SQLQPAlloc(t, sizeof(QPS_QUERY)));
    const int32_t n = colIdMaps.Count(0);
    SQLQPTranslation own = Translation();
    // the block reads the same table under a table record of its own
    QPS_TABLE* first = select.query.tables[0];
    auto* table = static_cast<QPS_TABLE*>(SQLQPAlloc(t, sizeof(QPS_TABLE)));
    memcpy(table->name, first->name, sizeof table->name);
    table->dd = first->dd;
    table->languages = first->languages;
    table->tflags = 1;
    table->query = q;
    t.parameters->AddTable(table);
    if (select.query.nr_tables != 1 || select.query.where) return nullptr;  // a joined or filtered leaf stays
    auto* map = new SQLQDBColumnId[n > 0 ? n : 1];
    for (int32_t i = 0; i < n; ++i) {
        map[i] = *colIdMaps.Entry(0, i);
        // Columns of the leaf's table move to the new record, so that the references and
        // conditions built from this map name the block's table and not that of the fetch's own
        // select.
        if (map[i].table == first) map[i].table = table;
    }
    if (!t.stack->Push(map, n)) throw SQLExInvalidExecTree(String("subqueries nested deeper than ten levels"));
    // The extra slot matters when n is 0: a projection of a constant still writes out_cols[0].
    auto** refs = static_cast<QpColRef**>(SQLQPAlloc(t, int32_t(sizeof(QpColRef*)) * (n + 1)));
    for (int32_t i = 0; i < n; ++i) {
        auto* r = static_cast<QpColRef*>(SQLQPAlloc(t, sizeof(QpColRef)));
        r->table = map[i].table;
        r->column = map[i].column;
        r->usage = uint32_t(map[i].flags);
        // The extra number, such as an element index or a constant, travels in the pointer field
        // as a value; it is not an address.
        r->eval[0] = reinterpret_cast<void*>(intptr_t(map[i].extra));
        refs[i] = r;
    }
    q->out_cols = refs;
    q->nr_out_cols = int16_t(n);
    q->first_table = table;
    q->hints = CopyLeafHints(select.query.hints, first, table, t.pool);
    (void)own;
    return q;
}

// Tries the node kinds in turn. On success the tree leaves one new map on the stack, whatever its
// shape: a join pops two and pushes one, while a group or projection replaces the top.
QPS_QUERY* SQLQPTranslateSubquery(SQLRowSource* s, SQLQPTranslation& t) {
    if (auto* f = dynamic_cast<SQLRSQDBFetch*>(s)) return f->CreateQPSubquery(t);
    if (dynamic_cast<SQLRSSort*>(s)) throw SQLExInvalidExecTree(String("a subquery holding an order by clause"));
    if (dynamic_cast<SQLRSPrepare*>(s)) throw SQLExInvalidExecTree(String("a subquery holding an \"as prepared set\""));
    if (auto* h = dynamic_cast<SQLRSHints*>(s)) {
        QPS_QUERY* q = SQLQPTranslateSubquery(h->Child(), t);
        if (q) ApplyHints(h->Hints(), q, t.pool);
        return q;
    }
    if (auto* j = dynamic_cast<SQLRSConstLeftOuterJoin*>(s)) {
        // the condition's equalities with values join the one-row table
        QPS_QUERY* q = SQLQPTranslateSubquery(j->Child(), t);
        if (!q || (q->qflags & SQL_QQ_PROJECTED)) return nullptr;
        if (!j->Condition()) return q;
        SQLSettings::Instance()->NewQueryHook(nullptr);
        const char* oneRow = SQLSettings::OneRowTableName();
        // The outer join can only be written into a block that reads one table and has no WHERE,
        // so anything wider refuses before the condition is translated.
        if (!oneRow || !*oneRow || !q->first_table || q->first_table->next || q->where) return nullptr;
        QpEvalNode* c = SQLQPTranslateCond(j->Condition(), t);
        if (!c || !SQLQPOrientConstOuterJoin(c, q->first_table)) return nullptr;
        c = SQLQPAsAndMember(t, c);
        // q->where is null after the test above, so the condition becomes the whole WHERE.
        SQLQPLast(c)->next = q->where;
        q->where = c;
        return q;
    }
    if (auto* f = dynamic_cast<SQLRSFilter*>(s)) {
        QPS_QUERY* q = SQLQPTranslateSubquery(f->Child(), t);
        if (!q || (q->qflags & SQL_QQ_PROJECTED)) return nullptr;
        QpEvalNode* c = SQLQPTranslateCond(f->Condition(), t);
        if (!c) return nullptr;
        c = SQLQPAsAndMember(t, c);
        // The new condition goes in front and its last member links to the old list. With a WHERE
        // of A, B and a new condition C, the list becomes C, A, B; taking the last member also
        // works when the condition is itself a chain.
        SQLQPLast(c)->next = q->where;
        q->where = c;
        return q;
    }
    if (auto* j = dynamic_cast<SQLRSJoin*>(s)) {
        // an inner, LEFT or RIGHT equi-join of two blocks becomes one block
        // over both; the null-supplying side is one table without a WHERE
        const int type = j->JoinType();
        if (type != SQL_INNER_JOIN && type != SQL_LEFT_OUTER_JOIN && type != SQL_RIGHT_OUTER_JOIN) return nullptr;
        // The left side's column count is the border between the two inputs: in the joined row,
        // lower indexes are left columns and the rest are right ones.
        if (j->Condition() && !j->Condition()->IsSimpleJoinCondition(j->Left()->GetNumCols())) return nullptr;
        if (type != SQL_INNER_JOIN && !j->Condition()) return nullptr;
        // The merged block has a single WHERE for both sides. A filter that belonged to the
        // null-supplying side alone would no longer be applied before the join, hence the demand
        // for none there.
        auto single = [](const QPS_QUERY* q) { return q->first_table && !q->first_table->next && !q->where; };
        QPS_QUERY* q1 = SQLQPTranslateSubquery(j->Left(), t);
        if (!q1 || (q1->qflags & SQL_QQ_PROJECTED) || (type == SQL_RIGHT_OUTER_JOIN && !single(q1))) return nullptr;
        // The count is read before Pop removes the map. The left map must leave the stack before
        // the right side is translated, so that both sides find the enclosing queries' maps at the
        // same depth.
        const int32_t n1 = t.stack->Count(0);
        std::unique_ptr<SQLQDBColumnId[]> p(t.stack->Pop());
        QPS_QUERY* q2 = SQLQPTranslateSubquery(j->Right(), t);
        if (!q2 || (q2->qflags & SQL_QQ_PROJECTED) || (type == SQL_LEFT_OUTER_JOIN && !single(q2))) return nullptr;
        QPS_TABLE* inner = type == SQL_LEFT_OUTER_JOIN ? q2->first_table : q1->first_table;
        const int32_t n2 = t.stack->Count(0);
        std::unique_ptr<SQLQDBColumnId[]> r(t.stack->Pop());
        auto* map = new SQLQDBColumnId[n1 + n2 > 0 ? n1 + n2 : 1];
        for (int32_t i = 0; i < n1; ++i) map[i] = p[i];
        // Right column i becomes column n1 + i. With three columns on the left and two on the
        // right, the right side's column 1 is entry 4, and the output references below follow the
        // same order.
        for (int32_t i = 0; i < n2; ++i) map[n1 + i] = r[i];
        if (!t.stack->Push(map, n1 + n2)) throw SQLExInvalidExecTree(String("subqueries nested deeper than ten levels"));
        auto** outs = static_cast<QpColRef**>(SQLQPAlloc(t, int32_t(sizeof(QpColRef*)) * (n1 + n2 + 1)));
        for (int32_t i = 0; i < q1->nr_out_cols; ++i) outs[i] = q1->out_cols[i];
        for (int32_t i = 0; i < q2->nr_out_cols; ++i) outs[q1->nr_out_cols + i] = q2->out_cols[i];
        q1->out_cols = outs;
        q1->nr_out_cols = int16_t(q1->nr_out_cols + q2->nr_out_cols);
        QPS_TABLE* last = q1->first_table;
        while (last && last->next) last = last->next;
        // The right block is given up, so its tables must name q1 as their query before they are
        // linked behind the left ones.
        for (QPS_TABLE* x = q2->first_table; x; x = x->next) x->query = q1;
        if (last) last->next = q2->first_table;
        else q1->first_table = q2->first_table;
        if (q2->where) {
            SQLQPLast(q2->where)->next = q1->where;
            q1->where = q2->where;
        }
        if (j->Condition()) {
            // Translated only now, with the merged map on the stack, because the condition's
            // indexes count over the columns of both sides.
            QpEvalNode* c = SQLQPTranslateCond(j->Condition(), t);
            if (!c || (type != SQL_INNER_JOIN && !SQLQPOrientOuterJoin(c, inner))) return nullptr;
            c = SQLQPAsAndMember(t, c);
            SQLQPLast(c)->next = q1->where;
            q1->where = c;
        }
        // Of the right block's hints just the index hints move over, as they name their own
        // tables; the block-wide settings stay those of the left side.
        if (q2->hints && q2->hints->index_hints)
            for (QpListNode* h = q2->hints->index_hints->head; h; h = h->next) {
                auto* ih = static_cast<QpIndexHint*>(h->data);
                if (qp_hints_add_index(q1->hints, ih->table, ih->nr_parts, ih->parts, ih->mode) != 0)
                    throw std::bad_alloc();
            }
        return q1;
    }
    if (auto* g = dynamic_cast<SQLRSGroup*>(s)) {
        // only one aggregate over the whole block: COUNT(*) or a set
        // function over a column of the block
        SQLGroupSpecList* specs = g->Specifications();
        // First() also places the list's cursor, which Current() reads below.
        if ((g->GroupColumns() && g->GroupColumns()->Count()) || !specs || specs->Count() != 1 || !specs->First())
            return nullptr;
        const SQLRSGroupSpec& spec = *specs->Current();
        // COUNT(*) has no argument and borrows column 0 to learn the table, so a block without
        // columns is refused by the range test further down.
        int32_t c = 0;
        if (spec.kind == SQL_GROUP_SET_FUNCTION) {
            SQLRSSCValueExpr* a = spec.argument.Get();
            if (!a || !a->IsColumnRef() || static_cast<SQLRSSCColumnRef*>(a)->GetOuterLevel() != 0) return nullptr;
            c = static_cast<SQLRSSCColumnRef*>(a)->GetColumnIndex();
            if (spec.setFunction < 0 || spec.setFunction > 4)
                sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", int(spec.setFunction));
        } else if (spec.kind != SQL_GROUP_COUNT_ALL) {
            return nullptr;
        }
        QPS_QUERY* q = SQLQPTranslateSubquery(g->Child(), t);
        if (!q || (q->qflags & SQL_QQ_PROJECTED) || c < 0 || c >= q->nr_out_cols || !t.stack->Entry(0, c)) return nullptr;
        SQLQDBColumnId entry = *t.stack->Entry(0, c);
        if (spec.kind == SQL_GROUP_SET_FUNCTION && (!entry.column || entry.flags != SQL_CID_COLUMN || !SQLQDBIsSingleRecord(entry)))
            return nullptr;
        auto* kept = static_cast<QpColRef*>(SQLQPAlloc(t, sizeof(QpColRef)));
        *kept = *q->out_cols[c];
        if (spec.kind == SQL_GROUP_COUNT_ALL) {
            entry = SQLQDBColumnId{entry.table, nullptr, SQL_CID_COUNT_ALL, 0};
        } else {
            // The function number plus one sits from bit 6 on, where BuildDefines reads it back
            // with a three-bit mask. Numbers 0 to 4 give 1 to 5; setFunction 1, for example, gives
            // 3 | 128 = 131.
            entry.flags = 3 | ((spec.setFunction + 1) << 6);
        }
        kept->column = entry.column;
        kept->usage = uint32_t(entry.flags);
        q->out_cols[0] = kept;
        q->nr_out_cols = 1;
        auto* map = new SQLQDBColumnId[1];
        map[0] = entry;
        // The enclosing query now sees one column, in step with nr_out_cols.
        t.stack->ReplaceTop(map, 1);
        q->qflags |= SQL_QQ_PROJECTED;  // a filter above would need HAVING
        return q;
    }
    if (auto* p = dynamic_cast<SQLRSProject*>(s)) {
        if (p->GetKind() != SQL_RS_PROJECT) return nullptr;
        QPS_QUERY* q = SQLQPTranslateSubquery(p->Child(), t);
        if (!q || (q->qflags & SQL_QQ_PROJECTED) || !p->Expressions().First()) return nullptr;
        SQLRSSCValueExpr* e = p->Expressions().Current()->Get();
        QpColRef* kept = nullptr;
        SQLQDBColumnId entry{nullptr, nullptr, 0, 0};
        if (e->IsColumnRef() && static_cast<SQLRSSCColumnRef*>(e)->GetOuterLevel() == 0) {
            const int32_t c = static_cast<SQLRSSCColumnRef*>(e)->GetColumnIndex();
            // The output must fit one query-processor column, so a column spread over several
            // records is refused.
            if (c < 0 || c >= q->nr_out_cols || !t.stack->Entry(0, c) || !SQLQDBIsSingleRecord(*t.stack->Entry(0, c)))
                return nullptr;
            kept = q->out_cols[c];
            entry = *t.stack->Entry(0, c);
        } else if (e->IsIndexing()) {
            // element k of an array column that is not compressed
            auto* x = static_cast<SQLRSSCIndexing*>(e);
            SQLRSSCValueExpr* array = x->Left();
            SQLRSSCValueExpr* index = x->Right();
            if (!array || !array->IsColumnRef() || static_cast<SQLRSSCColumnRef*>(array)->GetOuterLevel() != 0 ||
                !index || !index->IsIntegerConst())
                return nullptr;
            const int32_t c = static_cast<SQLRSSCColumnRef*>(array)->GetColumnIndex();
            const int32_t k = static_cast<SQLRSSCIntegerConst*>(index)->Value().GetInteger();
            const SQLQDBColumnId* base = c >= 0 && c < q->nr_out_cols ? t.stack->Entry(0, c) : nullptr;
            // Elements count from 1: with a dept of 5, the indexes 1 to 5 pass, while 0 and 6
            // refuse.
            if (!base || base->flags != SQL_CID_COLUMN || !base->column || !(base->column->flags & DBS_COL_ARRAY) ||
                (base->column->flags & DBS_COL_COMPR) || k < 1 || k > base->column->dept)
                return nullptr;
            entry = SQLQDBColumnId{base->table, base->column, SQL_CID_ELEMENT | SQL_CID_COLUMN, k};
            // A copy is changed, not the block's own reference, because that one stands for the
            // whole array.
            kept = static_cast<QpColRef*>(SQLQPAlloc(t, sizeof(QpColRef)));
            *kept = *q->out_cols[c];
            kept->usage = uint32_t(entry.flags);
            kept->eval[0] = reinterpret_cast<void*>(intptr_t(k));
        } else if (e->IsIntegerConst()) {
            const int32_t v = static_cast<SQLRSSCIntegerConst*>(e)->Value().GetInteger();
            kept = static_cast<QpColRef*>(SQLQPAlloc(t, sizeof(QpColRef)));
            kept->usage = SQL_CID_CONSTANT;
            kept->eval[0] = reinterpret_cast<void*>(intptr_t(v));
            // A constant belongs to no table or column; its value is held both in the entry and in
            // the reference's eval[0].
            entry = SQLQDBColumnId{nullptr, nullptr, SQL_CID_CONSTANT, v};
        } else {
            return nullptr;
        }
        q->out_cols[0] = kept;
        q->nr_out_cols = 1;
        auto* map = new SQLQDBColumnId[1];
        map[0] = entry;
        t.stack->ReplaceTop(map, 1);
        q->qflags |= SQL_QQ_PROJECTED;
        return q;
    }
    // Reached by node kinds not handled above; they refuse quietly instead of raising an error.
    return nullptr;
}
