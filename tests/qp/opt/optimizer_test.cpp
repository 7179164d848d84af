// The optimizer on the own road: placing order and cost classes, full scan
// or index search, constant conditions first, ORDER BY served by an index,
// MIN/MAX by one row in index order, and the evaluation plan; built as the
// reader builds a query and evaluated over the recording fake driver.
#include <gtest/gtest.h>

#include "../search_fixture.h"
#include "qp/opt/qs_optim.h"
#include "qp/qp_dump.h"
#include "rds/report/qp_trace.h"

namespace {

using zt::in_child;
using zt::QpTree;
using zt::SearchWorld;
using Rows = std::vector<std::string>;

const std::vector<zt::FakeRow> four = {{1, 1, "a"}, {2, 1, "b"}, {2, 2, "c"}, {3, 2, "d"}};

// A query over n tables ART of the world, as the reader leaves it.
struct Query {
    QpTree& t;
    SearchWorld& w;
    QPS_TABLE* tabs;
    QPS_QUERY* block;

    Query(QpTree& tree, SearchWorld& world, int n) : t(tree), w(world) {
        tabs = zt::art_table(t, w, n);
        block = t.q->query;
        block->first_table = tabs;
        t.q->flags = 0;  // the own road
    }
    QPoperand* col(int tab, int c, int kind = QP_KIND_PLAIN) {
        QPoperand* o = t.op(QP_COLREF);
        o->value.colref = qp_find_colref(&tabs[tab], w.cols[c].name, kind, &w.cols[c]);
        return o;
    }
    void out(std::initializer_list<QPoperand*> cols) {
        block->out_cols = static_cast<QpColRef**>(qp_alloc(static_cast<int32_t>(cols.size() * sizeof(QpColRef*))));
        int i = 0;
        for (QPoperand* c : cols) block->out_cols[i++] = c->value.colref;
        block->nr_out_cols = static_cast<int16_t>(cols.size());
    }
    void where(std::initializer_list<QpEvalNode*> nodes) { block->where = t.chain(QN_AND, nodes); }
    // The rows of the root view as the keys of the tables in FROM order.
    Rows rows() {
        Rows out;
        int r;
        while ((r = qp_eval_view(block->root_view)) == 0 && out.size() < 20) {
            std::string row;
            for (int i = 0; i < t.q->nr_tables; ++i) row += (i ? "|" : "") + zt::row_keys(&tabs[i]);
            out.push_back(row);
        }
        REQUIRE_EQ(r, 1);
        return out;
    }
};

TEST(Optimizer, AJoinIsReorderedOnlyWithinOneGroupNumber) {
    for (int groups : {0, 1}) {
        in_child([groups] {
            SearchWorld w;
            w.rows = four;
            QpTree t(QPT_ORDER);
            Query q(t, w, 2);
            q.tabs[1].group = static_cast<uint8_t>(groups);
            // tab0.k1 = tab1.k2 AND tab1.k1 = 3: nothing bounds tab0 before tab1.
            q.where({t.leaf(QP_EQ, q.col(0, 0), q.col(1, 1)), t.leaf(QP_EQ, q.col(1, 0), t.lng(3))});
            q.out({q.col(0, 1)});
            REQUIRE_EQ(qs_optimize(t.q), 0);
            const bool moved = t.run.log().find("Try table ART before ART") != std::string::npos;
            REQUIRE_EQ(moved, groups == 0);
            REQUIRE(q.block->first_table == &q.tabs[groups == 0 ? 1 : 0]);
            REQUIRE_EQ((q.tabs[0].tflags & QT_FULL_SCAN) != 0, groups != 0);
            REQUIRE_EQ((q.tabs[1].tflags & QT_FULL_SCAN) != 0, false);
            REQUIRE_EQ(q.rows(), (Rows{"2,1|3,2", "2,2|3,2"}));
            Rows cmds = w.commands();
            if (groups == 0) {
                // tab1 is searched once, tab0 by the key tab1 gave it.
                REQUIRE_EQ(cmds.front(), std::string("R_GTEQ(3,-2147483648)"));
                REQUIRE(std::count(cmds.begin(), cmds.end(), "R_GTEQ(2,-2147483648)") == 1);
            } else {
                REQUIRE_EQ(cmds.front(), std::string("R_FIRST"));
            }
        });
    }
}

TEST(Optimizer, ClassSixScansWithAFilterClassFiveSearchesAndConstantsComeFirst) {
    struct Case {
        int oper;
        int col;
        QPoperand* (*value)(QpTree&);
        Rows rows;
        std::string first_command;
        bool scan;
    };
    const std::vector<Case> cases = {
        {QP_EQ, 1, [](QpTree& t) { return t.lng(2); }, {"2,2", "3,2"}, "R_FIRST", true},      // k2: no index
        {QP_GE, 0, [](QpTree& t) { return t.lng(2); }, {"2,1", "2,2", "3,2"}, "R_GTEQ(2,-2147483648)", false},
        {QP_NE, 0, [](QpTree& t) { return t.lng(2); }, {"1,1", "3,2"}, "R_FIRST", true},      // <> bounds no key
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        in_child([&cases, i] {
            const Case& k = cases[i];
            SearchWorld w;
            w.rows = four;
            QpTree t;
            Query q(t, w, 1);
            QpEvalNode* constant = t.leaf(QP_EQ, t.lng(1), t.lng(1));
            q.where({t.leaf(k.oper, q.col(0, k.col), k.value(t)), constant});
            q.out({q.col(0, 0)});
            REQUIRE_EQ(qs_optimize(t.q), 0);
            REQUIRE_EQ((q.tabs[0].tflags & QT_FULL_SCAN) != 0, k.scan);
            // The constant condition is evaluated once, before the table's loop.
            REQUIRE(q.block->root_view->view_expr == constant && constant->cost == 0);
            REQUIRE_EQ(q.rows(), k.rows);
            REQUIRE_EQ(w.commands().front(), k.first_command);
            // Executed again, the same rows come.
            REQUIRE_EQ(qs_optimize(t.q), 0);
            REQUIRE_EQ(q.rows(), k.rows);
        });
    }
}

TEST(Optimizer, OrderByOnTheLeadingKeyIsServedByTheIndexAndOtherwiseSorts) {
    struct Case {
        std::vector<std::pair<int, int>> items;  // column, direction
        uint32_t view_flag;                      // 0: the root view sorts
        int scan_index;
        Rows rows;
    };
    for (const Case& k : {Case{{{0, 0}, {1, 0}}, QV_ASCENDING, 1, {"1,1", "2,1", "2,2", "3,2"}},
                          Case{{{2, 1}}, QV_DESCENDING, 2, {"3,2", "2,2", "2,1", "1,1"}},
                          Case{{{0, 0}, {1, 1}}, 0u, 0, {"1,1", "2,2", "2,1", "3,2"}},
                          Case{{{1, 1}, {0, 0}}, 0u, 0, {"2,2", "3,2", "1,1", "2,1"}}}) {
        in_child([k] {
            SearchWorld w;
            w.rows = four;
            QpTree t(QPT_ORDER | QPT_ORDER_ELIM);
            Query q(t, w, 1);
            q.out({q.col(0, 0), q.col(0, 1), q.col(0, 2)});
            q.block->order_by = static_cast<QpOrderItem*>(qp_alloc(4 * sizeof(QpOrderItem)));
            q.block->nr_order_by = static_cast<int16_t>(k.items.size());
            for (size_t i = 0; i < k.items.size(); ++i)
                q.block->order_by[i] = {static_cast<int16_t>(k.items[i].first), static_cast<uint8_t>(k.items[i].second)};
            REQUIRE_EQ(complete_tree(q.block), 0);
            QpView* v = q.tabs[0].view;
            QpView* root = q.block->root_view;
            REQUIRE_EQ(v->flags & (QV_ASCENDING | QV_DESCENDING), k.view_flag);
            REQUIRE_EQ((root->flags & QV_SORTED) != 0, k.view_flag == 0);
            if (k.scan_index) REQUIRE_EQ(int(q.tabs[0].scan_index), k.scan_index);
            if (k.view_flag == 0 && k.items[0].first == 0)
                REQUIRE(t.run.log().find(" Fails: mixed ASC and DESC parts") != std::string::npos);
            REQUIRE_EQ(qs_setup_root_view(q.block), 0);
            if (k.view_flag) {
                REQUIRE_EQ(q.rows(), k.rows);
                return;
            }
            // The root view collects the rows and delivers them sorted.
            REQUIRE_EQ(qp_view_kind(root), int(QV_MATERIAL));
            Rows rows;
            while (qp_eval_view(root) == 0 && rows.size() < 10)
                rows.push_back(std::to_string(dbs_row_get_long(root->row_buf + root->rds->cols[0].offset)) + "," +
                               std::to_string(dbs_row_get_long(root->row_buf + root->rds->cols[1].offset)));
            REQUIRE_EQ(rows, k.rows);
        });
    }
}

TEST(Optimizer, MaxOfTheLeadingKeyPartIsOneRowInDescendingOrder) {
    for (bool filter : {false, true}) {
        in_child([filter] {
            SearchWorld w;
            w.rows = four;
            QpTree t(QPT_QPS);
            Query q(t, w, 1);
            q.out({q.col(0, 0, 2)});  // MAX(k1)
            if (filter) q.where({t.leaf(QP_EQ, q.col(0, 2), t.str("b"))});
            REQUIRE_EQ(qs_optimize(t.q), 0);
            REQUIRE(t.run.log().find("candidate max optimisation") != std::string::npos);
            if (!filter) {
                REQUIRE_EQ(q.block->qflags & QQ_MAX_CAND, uint32_t(QQ_MAX_CAND));
                REQUIRE_EQ(q.tabs[0].view->row_limit, 1);
                REQUIRE_EQ(q.rows(), Rows{"3,2"});
                REQUIRE_EQ(w.commands(), Rows{"R_LAST"});
            } else {
                // name = 'b' is searched on its own index: the max is not the first row.
                REQUIRE_EQ(q.block->qflags & QQ_MAX_CAND, 0u);
                REQUIRE_EQ(q.rows(), Rows{"2,1"});
            }
        });
    }
}

TEST(Optimizer, TheEvaluationPlanOfAThreeTableQueryNamesHowEachTableIsRead) {
    in_child([] {
        SearchWorld w;
        w.rows = four;
        QpTree t(QPT_PLAN);
        Query q(t, w, 3);
        // tab0.k1 = 2 AND tab1.k2 = tab0.k2 AND tab2.name = 'c'.
        q.where({t.leaf(QP_EQ, q.col(0, 0), t.lng(2)), t.leaf(QP_EQ, q.col(1, 1), q.col(0, 1)),
                 t.leaf(QP_EQ, q.col(2, 2), t.str("c"))});
        q.out({q.col(0, 0), q.col(1, 0), q.col(2, 0)});
        REQUIRE_EQ(qs_optimize(t.q), 0);
        qp_print_plan(t.q);
        const std::string log = t.run.log();
        auto count = [&log](const std::string& s) {
            size_t n = 0;
            for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
            return n;
        };
        REQUIRE(log.find("Query Evaluation Plan (QID : ") != std::string::npos);
        REQUIRE_EQ(count("): IndexSearch with condition(s):"), size_t(2));
        REQUIRE_EQ(count("): FullTableScan on index 1"), size_t(1));
        REQUIRE(log.find(std::string(48, '-')) < log.find("IndexSearch") &&
                log.find(std::string(48, '=')) > log.rfind("IndexSearch"));
        REQUIRE(log.find("Total Set will be prepared") == std::string::npos);
        REQUIRE(log.find("Undefined operand type") == std::string::npos);
        REQUIRE_EQ(q.rows(), (Rows{"2,1|1,1|2,2", "2,1|2,1|2,2", "2,2|2,2|2,2", "2,2|3,2|2,2"}));
    });
}

TEST(Optimizer, InAndExistsSubqueriesGetTheirRootViewsAndResults) {
    struct Case {
        int oper;
        uint32_t kind;   // block flag of the subquery
        int32_t key;     // tab1.k1 = key inside the subquery
        Rows rows;
    };
    for (const Case& k : {Case{QP_IN, QQ_IN_SET, 3, {"2,1", "2,2"}}, Case{QP_NOT_IN, QQ_IN_SET, 1, {"2,1", "2,2", "3,2"}},
                          Case{QP_EXISTS, QQ_EXISTS, 3, {"1,1", "2,1", "2,2", "3,2"}},
                          Case{QP_EXISTS, QQ_EXISTS, 9, {}}}) {
        in_child([k] {
            SearchWorld w;
            w.rows = four;
            QpTree t;
            Query q(t, w, 2);
            QPS_QUERY* sub = t.make<QPS_QUERY>();
            sub->qflags = QQ_SUBQUERY | k.kind;
            q.block->next = sub;
            q.tabs[0].next = nullptr;
            q.tabs[1].query = sub;
            sub->first_table = &q.tabs[1];
            // SELECT k2 FROM tab1 WHERE k1 = key
            sub->where = t.chain(QN_AND, {t.leaf(QP_EQ, q.col(1, 0), t.lng(k.key))});
            QpColRef* inner = q.col(1, 1)->value.colref;
            sub->out_cols = static_cast<QpColRef**>(qp_alloc(sizeof(QpColRef*)));
            sub->out_cols[0] = inner;
            sub->nr_out_cols = 1;
            QPoperand* subq = t.op(QP_SUBQ);
            subq->value.query = sub;
            q.where({t.leaf(k.oper, k.oper == QP_EXISTS ? nullptr : q.col(0, 0), subq)});
            q.out({q.col(0, 0)});
            REQUIRE_EQ(qs_optimize(t.q), 0);
            REQUIRE_EQ(qp_view_kind(sub->root_view), int(k.kind == QQ_IN_SET ? QV_IN_SET : QV_EXISTS));
            REQUIRE_EQ(sub->qflags & QQ_FIXED, uint32_t(QQ_FIXED));
            Rows rows;
            int r;
            while ((r = qp_eval_view(q.block->root_view)) == 0 && rows.size() < 10) rows.push_back(zt::row_keys(&q.tabs[0]));
            REQUIRE_EQ(r, 1);
            REQUIRE_EQ(rows, k.rows);
        });
    }
}

}  // namespace


namespace {

// Reduction keeps the order of nodes of one class: a leaf goes before the
// first node of its class or a higher one, a group behind the leaves of its
// class; a second reduction changes nothing.
TEST(Optimizer, ReductionKeepsTheOrderOfEqualClasses) {
    in_child([] {
        SearchWorld w;
        w.rows = four;
        QpTree t;
        Query q(t, w, 1);
        QpEvalNode* a = t.leaf(QP_EQ, q.col(0, 0), t.lng(2));   // k1 = 2: leading key part, 5
        QpEvalNode* b = t.leaf(QP_GT, q.col(0, 0), t.lng(1));   // k1 > 1: 5
        QpEvalNode* c = t.leaf(QP_EQ, q.col(0, 2), t.str("c")); // name = 'c': whole key with duplicates, 4
        QpEvalNode* d = t.leaf(QP_LT, q.col(0, 0), t.lng(9));   // k1 < 9: 5
        QpEvalNode* g1 = t.group(QN_AND, t.chain(QN_OR, {t.leaf(QP_EQ, q.col(0, 0), t.lng(3)),
                                                         t.leaf(QP_EQ, q.col(0, 0), t.lng(4))}));
        QpEvalNode* g2 = t.group(QN_AND, t.chain(QN_OR, {t.leaf(QP_EQ, q.col(0, 0), t.lng(5)),
                                                         t.leaf(QP_EQ, q.col(0, 0), t.lng(6))}));
        q.where({g1, a, g2, b, c, d});
        q.tabs[0].tflags |= QT_PLACING;
        auto order = [&] {
            std::string out;
            for (QpEvalNode* n = q.block->where; n; n = n->next)
                out += n == a ? "a" : n == b ? "b" : n == c ? "c" : n == d ? "d" : n == g1 ? "G" : n == g2 ? "H" : "?";
            return out;
        };
        REQUIRE_EQ(qs_reduce_list(&q.block->where, &q.tabs[0], q.block), 0);
        REQUIRE_EQ(int(g1->cost), 5);
        REQUIRE_EQ(order(), std::string("cabdGH"));
        REQUIRE_EQ(qs_reduce_list(&q.block->where, &q.tabs[0], q.block), 0);
        REQUIRE_EQ(order(), std::string("cabdGH"));
        // Every node of the list carries the list's connector.
        for (QpEvalNode* n = q.block->where; n; n = n->next) REQUIRE((n->flag & (QN_AND | QN_OR)) == QN_AND);
    });
}


// The dumps on the own road: a search operator prints its index, mode and
// flags and per key part its bounds (the components of a combined bound
// after "Cat:"), a scan its table and index; the plan's IndexSearch lines
// carry the search-operator dump.
TEST(Optimizer, TheSearchOperatorDumpsOfThePlanAndTheExecutionTree) {
    in_child([] {
        SearchWorld w;
        w.rows = four;
        QpTree t(QPT_PLAN | QPT_QPS);
        Query q(t, w, 2);
        // (tab0.k1, tab0.k2) > (1, 1) AND tab0.k1 < 9 AND tab1.k2 = 7 (no index: a scan).
        q.where({t.leaf(QP_GT, t.list({q.col(0, 0), q.col(0, 1)}, QP_COMB_ONE_TABLE), t.list({t.lng(1), t.lng(1)})),
                 t.leaf(QP_LT, q.col(0, 0), t.lng(9)), t.leaf(QP_EQ, q.col(1, 1), t.lng(7))});
        q.out({q.col(0, 0), q.col(1, 0)});
        REQUIRE_EQ(qs_optimize(t.q), 0);
        qp_print_plan(t.q);
        const std::string log = t.run.log();
        for (const char* text :
             {"Generated Query Execution Tree:\n", "SrchOper for ART compnr logic:001 physic:001, index 1 (mode 0, flag ",
              "Field k1:\n", "Lower: [>] '1'\n", "Cat: [>] '1'\n", "Upper: [<] '9'\n", "Field k2:\n",
              "SrchOper for FTS on ART compnr logic:001 physic:001, index ", "): IndexSearch with condition(s):\n",
              "): FullTableScan on index 1\n", "View expression\n"})
            REQUIRE(log.find(text) != std::string::npos);
        // In the plan the dump stands under its IndexSearch line.
        const size_t plan = log.find("Query Evaluation Plan");
        REQUIRE(plan != std::string::npos);
        const size_t line = log.find("IndexSearch with condition(s):\n", plan);
        REQUIRE(line != std::string::npos && log.find("      SrchOper for ART compnr", line) == log.find('\n', line) + 1);
        for (const char* text : {"Illegal condition at qp_dump", "Undefined operand type", "SrchOper on "})
            REQUIRE(log.find(text) == std::string::npos);
    });
}

// The root view's expression in the execution-tree dump: a DBView leaf
// prints its table view (the table, then its own expression one level
// deeper), then "AND" and the leaves evaluated after it, and the walk of
// the list ends there.
TEST(Optimizer, ADBViewLeafDumpsItsTableViewThenWhatFollows) {
    in_child([] {
        SearchWorld w;
        w.rows = four;
        QpTree t(QPT_QPS);
        Query q(t, w, 2);
        q.where({t.leaf(QP_LT, q.col(0, 0), t.lng(9)), t.leaf(QP_EQ, q.col(1, 1), t.lng(7))});
        q.out({q.col(0, 0), q.col(1, 0)});
        REQUIRE_EQ(qs_optimize(t.q), 0);
        const std::string log = t.run.log();
        const size_t view = log.find("View expression\n");
        REQUIRE(view != std::string::npos);
        const std::string dump = log.substr(view);
        // two table views, each once, the second after an AND
        const size_t first = dump.find("Table View on 'ART'");
        REQUIRE(first != std::string::npos);
        const size_t second = dump.find("Table View on 'ART'", first + 1);
        REQUIRE(second != std::string::npos);
        REQUIRE(dump.find("Table View on 'ART'", second + 1) == std::string::npos);
        const size_t conj = dump.find("AND (0", first);
        REQUIRE(conj != std::string::npos && conj < second);
        REQUIRE(dump.find("Operator: DBView") == std::string::npos);
        REQUIRE(dump.find("TblView") == std::string::npos);
        // the table view's lines stand one level deeper than its leaf's
        const size_t leaf = dump.rfind("\n", dump.rfind("[", first)) + 1;
        const size_t at = dump.rfind("\n", first) + 1;
        REQUIRE(first - at > dump.find('[', leaf) - leaf);
    });
}

}  // namespace
