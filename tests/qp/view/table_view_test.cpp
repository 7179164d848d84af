// Search-operator construction from a table view's conditions (combined
// bounds, references, filters left behind, MIN/MAX by index) and the table
// view itself (scan or searches, OR lists, index hints, the permission
// leaf last, bindings).
#include <gtest/gtest.h>

#include "../search_fixture.h"
#include "qp/qp_dump.h"
#include "qp/qp_walk.h"
#include "qp/view/qp_table_view.h"

namespace {

using zt::in_child;
using zt::QpTree;
using zt::SearchWorld;
using Rows = std::vector<std::string>;

// The rows are in (k1, k2) order, the order of index 0, and the third field is the name. k1 = 3
// occurs three times and "a" twice, which gives ranges and overlaps to test.
const std::vector<zt::FakeRow> five = {{2, 9, "b"}, {3, 5, "a"}, {3, 8, "c"}, {3, 9, "a"}, {4, 1, "d"}};

// Builds the operands and leaves that the search construction takes as input, all for one table.
// It holds references only, so the tree and the world must outlive it.
struct Conds {
    QpTree& t;
    SearchWorld& w;
    QPS_TABLE* tab;

    // Each call makes a new operand, but the column reference behind it is looked up and shared. A
    // change made to that reference is seen by all its users.
    QPoperand* col(int c) {
        QPoperand* o = t.op(QP_COLREF);
        o->value.colref = qp_find_colref(tab, w.cols[c].name, QP_KIND_PLAIN, &w.cols[c]);
        return o;
    }
    // A cost record of index x over columns.
    QPoperand* rec(dbs_index* x, std::initializer_list<int> cols, int match) {
        QPoperand* o = t.op(QP_INDEX_COL);
        auto* r = t.make<QpCostRecord>();
        r->index = x;
        r->match = static_cast<int16_t>(match);
        // One slot more than the number of columns is allocated: for two columns, room for three
        // pointers, of which the loop below fills two.
        r->cols = static_cast<QPoperand**>(qp_alloc(static_cast<int32_t>((cols.size() + 1) * sizeof(QPoperand*))));
        int i = 0;
        for (int c : cols) r->cols[i++] = col(c);
        o->value.p = r;
        return o;
    }
    QpEvalNode* leaf(int oper, QPoperand* l, QPoperand* r, int cost) {
        QpEvalNode* n = t.leaf(oper, l, r);
        n->cost = static_cast<uint8_t>(cost);
        return n;
    }
    // Returns the search operator of a leaf, or null when the leaf is a plain filter. The node
    // must be a leaf, because its child is cast to an expression without looking at the node's
    // flags.
    static SrchOper* op_of(QpEvalNode* n) {
        auto* e = static_cast<QpExpr*>(n->child);
        return e->oper == QP_SEARCH && e->left->kind == QP_SRCH_OPER ? static_cast<SrchOper*>(e->left->value.p) : nullptr;
    }
};

// Runs the search to its end and collects the key of each row, read from the table's current row
// after each successful call. The limit of 20 turns a search that never ends into a failed
// comparison instead of a hang.
std::vector<std::string> rows_of(SrchOper* op) {
    std::vector<std::string> out;
    while (qs_srch_eval(op) == 0 && out.size() < 20) out.push_back(zt::row_keys(op->table));
    return out;
}

TEST(SearchConstruction, ACombinedBoundChainsAlongTheKeyOrIsWidenedToItsPrefix) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        Conds c{t, w, tab};
        QPS_QUERY* block = t.make<QPS_QUERY>();
        // (k1, k2) > (3, 8) on the index (k1, k2): one chained bound, no filter.
        QpEvalNode* n = c.leaf(QP_GT, c.rec(&w.idx[0], {0, 1}, 1), t.list({t.lng(3), t.lng(8)}), 3);
        REQUIRE_EQ(qs_make_srch_oper(n, block), 0);
        SrchOper* op = Conds::op_of(n);
        REQUIRE(op && op->index == &w.idx[0] && n->next == nullptr);
        // The bound hangs on the first key part and reaches k2 through next_comp. The second part
        // must stay empty, or k2 would be restricted on its own and (4,1) would be lost.
        REQUIRE(op->parts[0].lower && op->parts[0].lower->next_comp && !op->parts[1].lower);
        REQUIRE_EQ(rows_of(op), (Rows{"3,9", "4,1"}));
        // The first command goes straight past (3,8) to (3,9), the next brings (4,1), and the last
        // finds the end. No row is read and then thrown away.
        REQUIRE_EQ(w.commands(), (Rows{"R_GREAT(3,8)", "R_NEXT", "R_NEXT"}));
        // On an index (k1, name, k2): k1 >= 3, and the condition stays a filter.
        dbs_column* parts[] = {&w.cols[0], &w.cols[2], &w.cols[1]};
        // The name sits between k1 and k2 here, so a bound on (k1, k2) does not follow the key
        // order, and only the prefix k1 can limit the search.
        dbs_index three{parts, nullptr, 0, 3, 3, 1, 1};
        QpEvalNode* m = c.leaf(QP_GT, c.rec(&three, {0, 1}, 4), t.list({t.lng(3), t.lng(8)}), 5);
        REQUIRE_EQ(qs_make_srch_oper(m, block), 0);
        SrchOper* wide = Conds::op_of(m);
        // The comparison has to be loosened from > to >=. With k1 > 3 the search would miss (3,9),
        // which does satisfy (k1, k2) > (3,8).
        REQUIRE(wide->parts[0].lower && wide->parts[0].lower->oper == QP_GE && !wide->parts[0].lower->next_comp);
        // The widened search also finds (3,5) and (3,8), so the original condition must run after
        // it. It has to be linked through next_eval as well as next.
        REQUIRE(m->next && static_cast<QpExpr*>(m->next->child)->oper == QP_GT && m->next_eval == m->next);
    });
}

TEST(SearchConstruction, ReferencesFillTheEqualitiesAndFiltersStayBehind) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        Conds c{t, w, tab};
        QPS_QUERY* block = t.make<QPS_QUERY>();
        // Both parts of the index (k1, k2) are given a value, so the reference names one complete
        // key.
        QpEvalNode* ref = c.leaf(QP_REF_CLEAR, c.rec(&w.idx[0], {0, 1}, 1), t.list({t.lng(3), t.lng(9)}), 2);
        REQUIRE_EQ(qs_make_srch_oper(ref, block), 0);
        SrchOper* op = Conds::op_of(ref);
        REQUIRE_EQ(int(op->mode), int(SM_REF_CLEAR));
        REQUIRE(op->parts[0].equal && op->parts[1].equal);
        // Neither the partial nor the more flag may be set, since no key part is left open.
        REQUIRE_EQ(op->flags & (SO_REF | SO_REF_PARTIAL | SO_REF_MORE), int(SO_REF));
        REQUIRE_EQ(rows_of(op), Rows{"3,9"});
        // The search ends after its one row without another database command, although it is
        // evaluated a second time to find the end.
        REQUIRE_EQ(w.commands(), Rows{"R_EQUAL(3,9)"});
        // k1 = 5 AND name LIKE 'A%': the LIKE stays as a filter.
        QpEvalNode* like = c.leaf(QP_LIKE, c.col(2), t.str("A%"), 6);
        QpEvalNode* eq = c.leaf(QP_EQ, c.rec(&w.idx[0], {0}, 3), t.lng(5), 5);
        // The search condition stands first, and the LIKE on a column outside the index follows
        // it.
        t.chain(QN_AND, {eq, like});
        REQUIRE_EQ(qs_make_srch_oper(eq, block), 0);
        // The filter left behind is a node of its own, not the original like node, so code that
        // holds the old pointer must not expect to find it in this list.
        REQUIRE(Conds::op_of(eq)->parts[0].equal && eq->next && eq->next != like);
        REQUIRE_EQ(static_cast<QpExpr*>(eq->next->child)->oper, QP_LIKE);
        REQUIRE(eq->next_eval == eq->next && eq->next->next == nullptr);
    });
}

TEST(SearchConstruction, MinOrMaxIsOneRowInIndexOrderWhenTheLeadingPartsAreFixed) {
    struct Case {
        int oper;
        uint32_t cand;
        uint32_t view_flag;  // 0: cancelled
    };
    // With k1 = 3 the index delivers k2 as 5, 8, 9, so the first row is the minimum when read
    // forwards and the maximum when read backwards. With a range such as k1 > 2 the order is 5, 8,
    // 9, 1, and the first row proves nothing. That is why the QP_GT case must be cancelled.
    for (Case k : {Case{QP_EQ, QQ_MIN_CAND, QV_ASCENDING}, Case{QP_EQ, QQ_MAX_CAND, QV_DESCENDING},
                   Case{QP_GT, QQ_MIN_CAND, 0u}}) {
        in_child([k] {
            SearchWorld w;
            QpTree t(QPT_QPS);
            QPS_TABLE* tab = zt::art_table(t, w);
            Conds c{t, w, tab};
            QPS_QUERY* block = t.make<QPS_QUERY>();
            block->qflags = k.cand;
            // The out column is k2, the key part right after the one the condition fixes. The
            // optimisation depends on that position.
            QpColRef* k2 = c.col(1)->value.colref;
            block->out_cols = &k2;
            block->nr_out_cols = 1;
            // The scan direction is recorded in the view's flags, so the view has to exist before
            // the search operator is made.
            tab->view = qp_new_view(t.q);
            QpEvalNode* n = c.leaf(k.oper, c.rec(&w.idx[0], {0}, 3), t.lng(3), 5);
            REQUIRE_EQ(qs_make_srch_oper(n, block), 0);
            REQUIRE_EQ(tab->view->flags & (QV_ASCENDING | QV_DESCENDING), k.view_flag);
            // On cancellation the candidate flag is cleared as well, so that the block no longer
            // counts on getting its answer from a single row.
            REQUIRE_EQ((block->qflags & k.cand) != 0, k.view_flag != 0);
            const std::string log = t.run.log();
            if (k.view_flag == QV_DESCENDING) REQUIRE(log.find("scan index 1 in descending order") != std::string::npos);
            if (!k.view_flag) REQUIRE(log.find("optim min/max not possible!") != std::string::npos);
        });
    }
}

TEST(TableView, NoSearchConditionGivesAScanAndThePermissionLeafIsLast) {
    in_child([] {
        SearchWorld w;
        QpTree t(QPT_FTS | QPT_TREE);
        QPS_TABLE* tab = zt::art_table(t, w);
        Conds c{t, w, tab};
        QPS_QUERY* block = t.make<QPS_QUERY>();
        QpColRef* out[] = {c.col(1)->value.colref};
        block->out_cols = out;
        block->nr_out_cols = 1;
        QpEvalNode* leaf = qs_make_table_view(block, tab, nullptr, nullptr);
        REQUIRE(leaf && static_cast<QpExpr*>(leaf->child)->oper == 27);
        QpView* v = tab->view;
        REQUIRE_EQ(v->flags & (QV_TABLE | QV_SCAN | QV_KIND), QV_TABLE | QV_SCAN | QV_STREAM);
        SrchOper* scan = Conds::op_of(v->view_expr);
        REQUIRE(scan && scan->mode == SM_SCAN);
        // Walks to the end of the list, because the permission leaf must come after whatever else
        // the view evaluates.
        QpEvalNode* last = v->view_expr;
        while (last->next) last = last->next;
        REQUIRE_EQ(static_cast<QpExpr*>(last->child)->oper, QP_PERM_OPER);
        // The scan's next_eval leads directly to the permission leaf, and the table refers to the
        // same expression as the leaf does, not to a copy.
        REQUIRE(tab->perm_expr == last->child && v->view_expr->next_eval == last);
        // k2 is bound into the view's row buffer.
        REQUIRE_EQ(v->ext_binds.count, 1);
        // The binding points to the start of the row buffer, so a fetched row supplies the column
        // value without further copying. The reference reaches it through eval[0].
        REQUIRE(out[0]->eval[0] == &v->ext_binds.binds[0] && v->ext_binds.binds[0].value == v->row_buf);
        REQUIRE_EQ(int(v->ext_binds.binds[0].width), 4);
        const std::string log = t.run.log();
        REQUIRE(log.find("FullTableScan for table ART (QID : ") != std::string::npos);
        REQUIRE(log.find("k2 : type 3 size 4 flag 9") != std::string::npos);
        // An out column that cannot be bound fails the view.
        QpColRef* odd = c.col(0)->value.colref;
        odd->usage = 0x30;
        QpColRef* bad[] = {odd};
        block->out_cols = bad;
        // Failure is reported by a null return, which callers have to test before using the view.
        REQUIRE(qs_make_table_view(block, &tab[0], nullptr, nullptr) == nullptr);
    });
}

TEST(TableView, AnOrOfTwoIndexesGivesTwoSearchOperatorsAsUnionElements) {
    in_child([] {
        SearchWorld w;
        QpTree t(QPT_ERRORS);
        QPS_TABLE* tab = zt::art_table(t, w);
        Conds c{t, w, tab};
        QPS_QUERY* block = t.make<QPS_QUERY>();
        // The two alternatives use different indexes, so no single search can cover both: one
        // looks for k1 = 3, the other for the name "a".
        QpEvalNode* a = c.leaf(QP_EQ, c.rec(&w.idx[0], {0}, 3), t.lng(3), 5);
        QpEvalNode* b = c.leaf(QP_EQ, c.rec(&w.idx[1], {2}, 2), t.str("a"), 4);
        QpEvalNode* list = t.chain(QN_OR, {a, b});
        list->cost = 5;
        REQUIRE(qs_make_table_view(block, tab, list, nullptr));
        REQUIRE_EQ(tab->nr_srch_opers, 2);
        // Rows such as (3,5,"a") meet both conditions and are found by both searches. The flag
        // makes sure that each key is delivered once.
        REQUIRE(tab->tflags & QT_ONCE_PER_KEY);
        // The nodes a and b are converted in place: they lose the leaf flag and become union
        // elements, and the search moves one level down. Reading their child as an expression is
        // wrong from here on.
        REQUIRE((a->flag & QN_UNION) && (b->flag & QN_UNION) && !(a->flag & QN_LEAF));
        auto* inner_a = static_cast<QpEvalNode*>(a->child);
        auto* inner_b = static_cast<QpEvalNode*>(b->child);
        REQUIRE(Conds::op_of(inner_a)->index == &w.idx[0] && Conds::op_of(inner_b)->index == &w.idx[1]);
        REQUIRE(t.run.log().find("Check dups for ART (2)") != std::string::npos);
        // The OR list is wrapped into an AND group so that the permission leaf follows it.
        QpView* v = tab->view;
        REQUIRE(!(v->view_expr->flag & QN_LEAF) && v->view_expr->child == a);
        REQUIRE_EQ(static_cast<QpExpr*>(v->view_expr->next->child)->oper, QP_PERM_OPER);
    });
}

TEST(TableView, AHintedIndexTakesOverTheSearch) {
    in_child([] {
        SearchWorld w;
        QpTree t(QPT_ERRORS);
        QPS_TABLE* tab = zt::art_table(t, w);
        Conds c{t, w, tab};
        QPS_QUERY* block = t.make<QPS_QUERY>();
        block->hints = qp_hints_create(t.q->mem_id);
        const uint8_t parts[] = {2};
        REQUIRE_EQ(qp_hints_add_index(block->hints, tab, 1, parts, 2), 0);
        // Entering the index is a separate step from switching the hint on, so both calls are
        // made.
        qp_hints_set_bit(block->hints, QH_INDEX);
        // Both conditions have cost 5 and this one comes first in the list, so without the hint
        // nothing in the costs would favour the other.
        QpEvalNode* a = c.leaf(QP_GT, c.rec(&w.idx[0], {0}, 4), t.lng(1), 5);
        QpEvalNode* b = c.leaf(QP_EQ, c.rec(&w.idx[1], {2}, 2), t.str("a"), 5);
        QpEvalNode* list = t.chain(QN_AND, {a, b});
        REQUIRE(qs_make_table_view(block, tab, list, nullptr));
        QpEvalNode* head = tab->view->view_expr;
        SrchOper* op = Conds::op_of(head);
        // The hinted condition moves to the head and its operator carries the descending flag that
        // came with the hint.
        REQUIRE(head == b && op && op->index == &w.idx[1] && (op->flags & SO_HINT_DESC));
        // The condition that lost its place is still needed for a correct result and stays behind
        // the search as a filter.
        REQUIRE(head->next && static_cast<QpExpr*>(head->next->child)->oper == QP_GT);
        const std::string log = t.run.log();
        REQUIRE(log.find("Hints: found index hint match") != std::string::npos);
        REQUIRE(log.find("Hints: found hinted node") != std::string::npos);
    });
}

TEST(TableView, ATableUnderSeveralCompanyNumbersScansBehindACompanyNumberLeaf) {
    for (bool selected : {false, true}) {
        in_child([selected] {
            SearchWorld w;
            QpTree t;
            QPS_TABLE* tab = zt::art_table(t, w);
            QPS_QUERY* block = t.make<QPS_QUERY>();
            tab->tflags |= QT_COMPNR_COND;
            auto* cond = t.make<QpCompnrCond>();
            // The condition record and its expression share one operand, so the view can take the
            // list of numbers from the record.
            cond->operand = t.str("001,002");
            cond->expr = t.expr(QP_COMPNR, nullptr, cond->operand);
            tab->compnr_conds = cond;
            QpColRef* compnr = qp_find_colref(tab, "_compnr", 8, nullptr);
            QpColRef* out[] = {compnr};
            block->out_cols = out;
            // Only the count decides whether _compnr is selected. The array stays attached in both
            // cases.
            block->nr_out_cols = selected ? 1 : 0;
            REQUIRE(qs_make_table_view(block, tab, nullptr, nullptr));
            QpEvalNode* head = tab->view->view_expr;
            auto* e = static_cast<QpExpr*>(head->child);
            REQUIRE(e->oper == QP_COMPNR && e->right->kind == QP_COMPNR_OPER && e->left->value.table == tab);
            // The scan comes after the company number leaf, so it runs under the number that the
            // leaf has set.
            REQUIRE(head->next && Conds::op_of(head->next) && Conds::op_of(head->next)->mode == SM_SCAN);
            // The leaf at the head now chooses the numbers, so the original condition is turned
            // into a mere check and does not choose them a second time.
            REQUIRE_EQ(cond->expr->oper, QP_COMPNR_CHK);
            // _compnr is a short binding holding a plain value.
            auto* b = static_cast<QpBinding*>(tab->compnr_bind);
            REQUIRE(b && b->width == 2 && b->type == RDS_SHT && b->state == QV_VALUE);
            REQUIRE_EQ(selected, (tab->tflags & QT_COMPNR_SELECTED) != 0);
            // When _compnr is not an out column, its binding is kept in the view's separate list.
            // When it is selected, that list stays empty.
            REQUIRE_EQ(tab->view->compnr_binds.count, selected ? 0 : 1);
        });
    }
}


// An OR of company-number conditions on a scanned table: each alternative
// is a UNION element whose company-number leaf runs its own scan, so the
// rows come under each company number (kept apart per number).
TEST(TableView, AnOrOfCompanyNumbersScansOncePerAlternative) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t(QPT_QPS | QPT_COMPNR);
        QPS_TABLE* tab = zt::art_table(t, w);
        QPS_QUERY* block = t.make<QPS_QUERY>();
        block->qflags = QQ_MAX_CAND;
        tab->tflags |= QT_COMPNR_COND | QT_MULTI_COMPNR | QT_FULL_SCAN;
        std::vector<QpEvalNode*> alts;
        for (int n : {1, 2}) {
            QPoperand* of = t.op(QP_QPS_COMPNR_TBL);
            of->value.table = tab;
            QPoperand* oper = t.op(QP_COMPNR_OPER);
            oper->value.compnr = t.make<QpCompnrOper>();
            oper->value.compnr->operand = t.lng(n);
            QpEvalNode* leaf = t.leaf(QP_COMPNR, of, oper, QN_OR);
            leaf->cost = 1;
            auto* cond = t.make<QpCompnrCond>();
            cond->operand = oper->value.compnr->operand;
            cond->expr = static_cast<QpExpr*>(leaf->child);
            // Each record is put in front, so the chain holds number 2 before number 1, while alts
            // keeps the order 1, 2. The row order expected at the end follows alts.
            cond->next = tab->compnr_conds;
            tab->compnr_conds = cond;
            alts.push_back(leaf);
        }
        // The OR list is already inside an AND group, so the view can use the group as it stands
        // and needs no further wrapping.
        QpEvalNode* group = t.group(QN_AND, t.chain(QN_OR, {alts[0], alts[1]}));
        group->cost = 1;
        REQUIRE(qs_make_table_view(block, tab, group, nullptr));
        QpView* v = tab->view;
        REQUIRE(v->view_expr == group);
        int parts = 0;
        // The child of each element is a list again: the company number leaf first, then the scan
        // that runs under it.
        for (QpEvalNode* e = static_cast<QpEvalNode*>(group->child); e; e = e->next, ++parts) {
            REQUIRE((e->flag & QN_UNION) && !(e->flag & QN_LEAF));
            auto* first = static_cast<QpEvalNode*>(e->child);
            REQUIRE_EQ(static_cast<QpExpr*>(first->child)->oper, QP_COMPNR);
            REQUIRE(first->next && Conds::op_of(first->next) && Conds::op_of(first->next)->mode == SM_SCAN);
        }
        REQUIRE_EQ(parts, 2);
        REQUIRE_EQ(int(tab->nr_srch_opers), 2);
        REQUIRE((tab->tflags & QT_ONCE_PER_KEY) != 0);
        // Two scans each have their own first row, so neither can give the maximum alone, and the
        // block must lose the candidate flag.
        REQUIRE_EQ(block->qflags & QQ_MAX_CAND, 0u);
        const std::string log = t.run.log();
        REQUIRE(log.find("Multiple srch opers; min/max optimisation cancelled\n") != std::string::npos);
        REQUIRE(log.find("Check fts dups for ART (2)\n") != std::string::npos);
        // Every row under company 1, then every row under company 2.
        Rows rows;
        while (qp_eval_view(v) == 0 && rows.size() < 20)
            rows.push_back(std::to_string(tab->dd->compnr) + ":" + zt::row_keys(tab));
        // Two numbers times five keys make ten rows. (2,9) under company 1 and under company 2 are
        // different rows, so the duplicate check has to include the number. The limit of 20 leaves
        // room to notice repeated rows.
        Rows want;
        for (int n : {1, 2})
            for (const char* k : {"2,9", "3,5", "3,8", "3,9", "4,1"}) want.push_back(std::to_string(n) + ":" + k);
        REQUIRE_EQ(rows, want);
    });
}

// A table given a list of allowed company numbers: the list is evaluated
// into a sorted set when the view is built. A company-number condition of
// a placed table that the view repeats becomes a check.
TEST(TableView, AnAllowedListIsEvaluatedIntoASortedSet) {
    in_child([] {
        SearchWorld w;
        QpTree t(QPT_COMPNR);
        QPS_TABLE* tabs = zt::art_table(t, w, 2);
        QPS_TABLE* tab = &tabs[0];
        // The second table counts as already placed, so its company number is settled before the
        // first table's view is built.
        tabs[1].tflags |= QT_PLACED;
        QPS_QUERY* block = t.make<QPS_QUERY>();
        tab->tflags |= QT_COMPNR_COND;
        // Unsorted and with 1 given twice, so the result shows both the ordering and the removal
        // of duplicates: 3, 1, 2, 1 becomes 1, 2, 3.
        int16_t allowed[] = {3, 1, 2, 1};
        tab->allowed_compnrs = allowed;
        tab->nr_allowed_compnrs = 4;
        QPoperand* of = t.op(QP_QPS_COMPNR_TBL);
        of->value.table = &tabs[1];
        QPoperand* oper = t.op(QP_COMPNR_OPER);
        oper->value.compnr = t.make<QpCompnrOper>();
        oper->value.compnr->operand = t.lng(1);
        QpEvalNode* other = t.leaf(QP_COMPNR, of, oper);
        REQUIRE(qs_make_table_view(block, tab, other, nullptr));
        // The condition concerns the placed table, so here it can only be verified, not used to
        // choose a number.
        REQUIRE_EQ(static_cast<QpExpr*>(other->child)->oper, QP_COMPNR_CHK);
        auto* e = static_cast<QpExpr*>(tab->view->view_expr->child);
        REQUIRE_EQ(e->oper, QP_COMPNR);
        // The evaluated set hangs on the right operand of the view's own company number leaf, not
        // on the table, whose array remains the input.
        RDS* set = e->right->value.compnr->allowed;
        REQUIRE(set != nullptr);
        Rows numbers;
        char row[8];
        while (rds_fetch(set, row) == 0) numbers.push_back(std::to_string(dbs_row_get_long(row)));
        REQUIRE_EQ(numbers, (Rows{"1", "2", "3"}));
        const std::string log = t.run.log();
        REQUIRE(log.find("Evaluated CompnrSet in make_fts_srch_with_compnr() for ART\n") != std::string::npos);
        REQUIRE(log.find("Dump Info on RDS:") != std::string::npos);
    });
}

}  // namespace
