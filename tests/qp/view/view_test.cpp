// Views on the fake driver's cursors: a nested-loop join that rescans its
// inner table per outer row, row limits, single-value, IN and EXISTS
// subqueries, and COUNT over no rows; and the table view a FROM table gets.
#include <gtest/gtest.h>

#include "../search_fixture.h"
#include "qp/qp_eval.h"
#include "qp/qp_walk.h"
#include "qp/qs_rds.h"
#include "rds/rds.h"
#include "qp/view/qp_table_view.h"
#include "support/child.h"

namespace {

using zt::QpTree;
using zt::SearchWorld;
using Rows = std::vector<std::string>;

using zt::in_child;

const std::vector<zt::FakeRow> five = {{2, 9, "b"}, {3, 5, "a"}, {3, 8, "c"}, {3, 9, "a"}, {4, 1, "d"}};

struct Views {
    QpTree& t;
    SearchWorld& w;

    // A column reference of tab bound in its table view (k1 or k2).
    QpColRef* bound(QPS_TABLE* tab, int col) {
        QpView* v = tab->view;
        QpColRef* ref = t.make<QpColRef>();
        ref->table = tab;
        ref->column = &w.cols[col];
        ref->usage = 0x8;
        QpBinding* b = &v->ext_binds.binds[v->ext_binds.count++];
        b->column = &w.cols[col];
        b->type = RDS_LNG;
        b->width = 4;
        b->value = static_cast<char*>(qp_alloc(4));
        ref->eval[0] = b;
        return ref;
    }
    // A table view of tab read by the Search leaf first (k1 and k2 bound).
    QpView* table_view(QPS_TABLE* tab, QpEvalNode* first) {
        QpView* v = qp_new_view(t.q);
        v->table = tab;
        tab->view = v;
        v->flags = QV_TABLE | QV_STREAM | (first ? QV_SEARCH : QV_SCAN);
        v->state = QVS_RESET;
        v->view_expr = first ? first : qs_make_scan_leaf(tab, nullptr);
        v->ext_binds.binds = static_cast<QpBinding*>(qp_alloc(4 * sizeof(QpBinding)));
        return v;
    }
    // A search leaf on k1 with oper and value (index 1).
    QpEvalNode* k1_search(QPS_TABLE* tab, int oper, QPoperand* value) {
        SrchOper* op = qs_new_srch_oper(tab, 2);
        op->index = &w.idx[0];
        op->parts[0].column = &w.cols[0];
        op->parts[1].column = &w.cols[1];
        REQUIRE(make_srch_oper_col(nullptr, value, tab, &op->parts[0], oper));
        QPoperand* o = t.op(QP_SRCH_OPER);
        o->value.p = op;
        return t.leaf(QP_SEARCH, o, nullptr);
    }
    // A table view of tab searched by k1 >= 0 with the filter
    // "k2 o1 x1 OR k2 o2 x2" behind the search.
    QpView* search_or(QPS_TABLE* tab, int o1, int32_t x1, int o2, int32_t x2) {
        QpEvalNode* search = k1_search(tab, QP_GE, t.lng(0));
        QpView* v = table_view(tab, search);
        QPoperand* k2 = t.op(QP_COLREF);
        k2->value.colref = bound(tab, 1);
        QpEvalNode* alt = t.group(QN_AND, t.chain(QN_OR, {t.leaf(o1, k2, t.lng(x1)), t.leaf(o2, k2, t.lng(x2))}));
        search->next = alt;
        qp_link_next_eval(search, nullptr);
        search->next_eval = alt;
        return v;
    }
    QpEvalNode* dbview(QpView* v) {
        QPoperand* o = t.op(QP_TBL_VIEW);
        o->value.p = v;
        return t.leaf(27, o, nullptr);
    }
    QpView* root(std::initializer_list<QpEvalNode*> leaves, uint32_t kind = QV_STREAM) {
        QpView* v = qp_new_view(t.q);
        v->flags = kind | (kind == QV_STREAM ? uint32_t(QV_ROOT) : 0u);
        std::vector<QpEvalNode*> all(leaves);
        if (kind == QV_STREAM) all.push_back(qp_new_endq_node());
        QpEvalNode* list = nullptr;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            (*it)->flag |= QN_AND;
            (*it)->next = list;
            list = *it;
        }
        qp_link_next_eval(list, nullptr);
        v->view_expr = list;
        return v;
    }
    void out(QpView* v, QpColRef* ref) {
        v->out_cols = t.make<QpOutCol>();
        v->out_cols[0].ref = ref;
        v->nr_out = 1;
    }
};

std::string long_of(QpColRef* r) { return std::to_string(dbs_row_get_long(static_cast<QpBinding*>(r->eval[0])->value)); }

TEST(View, AJoinRescansItsInnerTableForEveryOuterRow) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        Views m{t, w};
        QPS_TABLE* tabs = zt::art_table(t, w, 2);
        QpView* outer = m.table_view(&tabs[0], m.k1_search(&tabs[0], QP_EQ, t.lng(3)));
        QpView* inner = m.table_view(&tabs[1], m.k1_search(&tabs[1], QP_GE, t.lng(4)));
        QpColRef* a = m.bound(&tabs[0], 1);
        QpColRef* b = m.bound(&tabs[1], 0);
        QpView* root = m.root({m.dbview(outer), m.dbview(inner)});
        Rows rows;
        int r;
        while ((r = qp_eval_view(root)) == 0 && rows.size() < 20) rows.push_back(long_of(a) + "x" + long_of(b));
        REQUIRE_EQ(r, 1);
        REQUIRE_EQ(rows, (Rows{"5x4", "8x4", "9x4"}));
        // One positioning read of the inner table per outer row.
        int inner_starts = 0;
        for (auto& [cmd, key] : w.reads) inner_starts += cmd == R_GTEQ && key == "4,-2147483648";
        REQUIRE_EQ(inner_starts, 3);
        // With a row limit exactly that many rows come.
        qp_view_restart(root);
        qp_view_reset(outer);
        root->row_limit = 2;
        root->row_count = 0;
        root->state = QVS_NEW;
        int n = 0;
        while (qp_eval_view(root) == 0 && n < 20) ++n;
        REQUIRE_EQ(n, 2);
        REQUIRE_EQ(qp_eval_view(root), 1);
    });
}

TEST(View, AFilterThatFailsBacktracksToTheSearch) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        Views m{t, w};
        QPS_TABLE* tab = zt::art_table(t, w);
        // k2 > 6 is a filter behind the search; OR k2 = 1 as an alternative.
        QpView* v = m.search_or(tab, QP_GT, 6, QP_EQ, 1);
        Rows rows;
        while (qp_eval_view(v) == 0 && rows.size() < 20) rows.push_back(zt::row_keys(tab));
        REQUIRE_EQ(rows, (Rows{"2,9", "3,8", "3,9", "4,1"}));
        REQUIRE_EQ(v->state, QVS_DONE);
        // A reset in the middle of the rows (a break) starts them again.
        qp_view_reset(v);
        REQUIRE(qp_eval_view(v) == 0 && qp_eval_view(v) == 0 && zt::row_keys(tab) == "3,8");
        qp_view_reset(v);
        REQUIRE_EQ(tab->cursor, 0);
        REQUIRE(qp_eval_view(v) == 0 && zt::row_keys(tab) == "2,9");
    });
}

// An OR list of filters is one condition of the row: rows meeting both
// alternatives (k2 = 9 is also above 6) come once.
TEST(View, ARowMeetingTwoAlternativeFiltersComesOnce) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        Views m{t, w};
        QPS_TABLE* tab = zt::art_table(t, w);
        QpView* v = m.search_or(tab, QP_GT, 6, QP_EQ, 9);
        Rows rows;
        while (qp_eval_view(v) == 0 && rows.size() < 20) rows.push_back(zt::row_keys(tab));
        REQUIRE_EQ(rows, (Rows{"2,9", "3,8", "3,9"}));
    });
}

TEST(View, AnOrOfTwoSearchesDeliversARowMatchingBothOnce) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        Views m{t, w};
        QPS_TABLE* tab = zt::art_table(t, w);
        // k1 = 3 UNION name = 'a' (index 2).
        QpEvalNode* a = m.k1_search(tab, QP_EQ, t.lng(3));
        SrchOper* by_name = qs_new_srch_oper(tab, 1);
        by_name->index = &w.idx[1];
        by_name->parts[0].column = &w.cols[2];
        REQUIRE(make_srch_oper_col(nullptr, t.str("a"), tab, &by_name->parts[0], QP_EQ));
        QPoperand* o = t.op(QP_SRCH_OPER);
        o->value.p = by_name;
        QpEvalNode* b = t.leaf(QP_SEARCH, o, nullptr);
        QpEvalNode* list = t.chain(QN_UNION, {t.group(QN_UNION, a), t.group(QN_UNION, b)});
        QpView* v = m.table_view(tab, list);
        tab->tflags |= QT_ONCE_PER_KEY;
        Rows rows;
        while (qp_eval_view(v) == 0 && rows.size() < 20) rows.push_back(zt::row_keys(tab));
        REQUIRE_EQ(rows, (Rows{"3,5", "3,8", "3,9"}));
        // Both searches read: the second one's rows were delivered already.
        REQUIRE(w.fake.calls("db_table_action").size() >= 2u);
        // A reset forgets the keys: the rows come again.
        qp_view_reset(v);
        rows.clear();
        while (qp_eval_view(v) == 0 && rows.size() < 20) rows.push_back(zt::row_keys(tab));
        REQUIRE_EQ(rows.size(), 3u);
    });
}

TEST(View, SubqueriesGiveOneValueASetOrAnExistsFlag) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        Views m{t, w};
        QPS_TABLE* tabs = zt::art_table(t, w, 4);
        // Single value: SELECT k2 FROM ART WHERE k1 = ?
        QPoperand* key = t.lng(2);
        QpView* tv = m.table_view(&tabs[0], m.k1_search(&tabs[0], QP_EQ, t.bind(key)));
        QpView* single = m.root({m.dbview(tv)}, QV_SINGLE);
        m.out(single, m.bound(&tabs[0], 1));
        single->operand = t.bind(nullptr);
        REQUIRE_EQ(qp_eval_view(single), 0);
        QPoperand* value = qp_view_value(single)->value.bind->value;
        REQUIRE(value->kind == QP_LONG && value->value.l == 9);
        key->value.l = 7;  // no row: NULL
        qp_view_restart(single);
        REQUIRE_EQ(qp_eval_view(single), 0);
        REQUIRE_EQ(qp_view_value(single)->value.bind->value->kind, QP_NULL_VALUE);
        key->value.l = 3;  // three rows
        qp_view_restart(single);
        REQUIRE_EQ(qp_eval_view(single), -1);
        REQUIRE(t.error().find("Subquery should return just 1 result") != std::string::npos);
        t.q->error_nr = 0;

        // EXISTS reads one row and answers once per reset.
        w.reads.clear();
        QpView* ev = m.table_view(&tabs[1], m.k1_search(&tabs[1], QP_GE, t.lng(3)));
        QpView* exists = m.root({m.dbview(ev)}, QV_EXISTS);
        exists->operand = t.bind(nullptr);
        REQUIRE_EQ(qp_eval_view(exists), 0);
        REQUIRE_EQ(qp_view_value(exists)->value.bind->value->value.l, 1);
        REQUIRE_EQ(w.reads.size(), 1u);
        REQUIRE_EQ(qp_eval_view(exists), 1);
        qp_view_restart(exists);
        REQUIRE_EQ(qp_eval_view(exists), 0);

        // IN: SELECT k1 FROM ART: duplicates once.
        QpView* iv = m.table_view(&tabs[2], nullptr);
        QpView* in = m.root({m.dbview(iv)}, QV_IN_SET);
        m.out(in, m.bound(&tabs[2], 0));
        in->operand = t.set(rds_open_set(1, 4, RDS_LNG));
        REQUIRE_EQ(qp_eval_view(in), 0);
        REQUIRE_EQ(in->operand->value.set->tot_entry, 3);
        REQUIRE_EQ(eval_expression(t.leaf(QP_IN, t.lng(3), in->operand)), 0);
        REQUIRE_EQ(eval_expression(t.leaf(QP_IN, t.lng(5), in->operand)), 1);
        // A cleared row (a reference that found nothing) is no member.
        SrchOper* ref = qs_new_srch_oper(&tabs[3], 2);
        ref->index = &w.idx[0];
        ref->parts[0].column = &w.cols[0];
        ref->parts[1].column = &w.cols[1];
        ref->mode = SM_REF_CLEAR;
        make_srch_oper_col(nullptr, t.lng(42), &tabs[3], &ref->parts[0], QP_REF_CLEAR);
        QPoperand* ro = t.op(QP_SRCH_OPER);
        ro->value.p = ref;
        QpView* nv = m.table_view(&tabs[3], t.leaf(QP_SEARCH, ro, nullptr));
        QpView* nulls = m.root({m.dbview(nv)}, QV_IN_SET);
        m.out(nulls, m.bound(&tabs[3], 0));
        nulls->operand = t.set(rds_open_set(1, 4, RDS_LNG));
        REQUIRE_EQ(qp_eval_view(nulls), 1);
        REQUIRE_EQ(nulls->operand->value.set->tot_entry, 0);
    });
}

TEST(View, CountOverNoRowsGivesOneRowWithZeroAndHavingDropsGroups) {
    struct Case {
        int key;
        int having;  // COUNT > having; -1 none
        int rows;
        int count;
    };
    for (Case k : {Case{7, -1, 1, 0}, Case{3, -1, 1, 3}, Case{3, 1, 1, 3}, Case{3, 5, 0, 0}, Case{7, 5, 0, 0}}) {
        in_child([k] {
            SearchWorld w;
            w.rows = five;
            QpTree t;
            Views m{t, w};
            QPS_TABLE* tab = zt::art_table(t, w);
            QpView* tv = m.table_view(tab, m.k1_search(tab, QP_EQ, t.lng(k.key)));
            QpView* count = m.root({m.dbview(tv)}, QV_MATERIAL);
            count->flags |= QV_GROUPED;
            m.out(count, m.bound(tab, 1));
            RDS_COL col{RDS_LNG, RDS_VALUE, 0, 4, 0, 1};
            count->rds = rds_open(RDS_PLAIN | RDS_SORTED, 0, 4, 4, 1, &col);
            static RDS_FUNC funcs[] = {{0, RDS_FN_COUNT}};
            static RDS_GROUP group{nullptr, 1, funcs};
            count->rds->group = &group;
            count->row_buf = static_cast<char*>(qp_alloc(8));
            if (k.having >= 0) {
                // HAVING COUNT(*) > n, reading the group row.
                QPoperand* c = t.column(tab, nullptr, std::string(4, '\0'), RDS_LNG);
                static_cast<QpBinding*>(c->value.colref->eval[0])->value = count->row_buf;
                count->having = t.leaf(QP_GT, c, t.lng(k.having));
            }
            int rows = 0;
            int32_t value = -1;
            while (qp_eval_view(count) == 0 && rows < 5) {
                ++rows;
                value = dbs_row_get_long(count->row_buf);
            }
            REQUIRE_EQ(rows, k.rows);
            if (rows) REQUIRE_EQ(value, k.count);
            count->rds->group = nullptr;
            rds_close(count->rds);
        });
    }
}

}  // namespace
