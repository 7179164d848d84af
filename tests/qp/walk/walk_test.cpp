// The query-tree walker on hand-built trees: cost classes, company-number
// fixing and its errors, fixedness of subqueries, column collection,
// outer binds, unknown kinds and modes, company-number set extraction, and
// the node constructors and links.
#include <gtest/gtest.h>

#include "../qp_tree.h"
#include "dbsbase/err/dbs_errno.h"
#include "qp/qp_walk.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"

namespace {

using zt::QpTree;

struct Placing : QpTree {
    QPS_TABLE* t;  // t[0] placed, t[1] being placed, t[2] the context, t[3] not placed
    Placing() {
        t = tables(4);
        t[0].tflags = QT_PLACED;
        t[1].tflags = QT_PLACING;
        t[2].tflags = QT_PLACING;
    }
    QPoperand* table_op(QPS_TABLE* tab) {
        QPoperand* o = op(QP_QPS_COMPNR_TBL);
        o->value.table = tab;
        return o;
    }
    QPoperand* compnr_oper(QPoperand* inner) {
        QPoperand* o = op(QP_COMPNR_OPER);
        o->value.compnr = make<QpCompnrOper>();
        o->value.compnr->operand = inner;
        return o;
    }
    QpEvalNode* compnr_leaf(QPS_TABLE* tab, QPoperand* inner, uint8_t connector = QN_AND) {
        return leaf(QP_COMPNR, table_op(tab), compnr_oper(inner), connector);
    }
};

TEST(Walk, CostClasses) {
    Placing p;
    QPS_TABLE* ctx = &p.t[2];
    auto cost = [&](QpEvalNode* n, int flag = 0) { return qp_cost_node(flag, ctx, p.q->query, n); };
    // An AND list whose conditions all cost 0 is 8; an OR of 0 and 3 is 6.
    QpEvalNode* all_zero = p.chain(QN_AND, {p.leaf(1, p.ref(&p.t[0]), p.lng(1)), p.leaf(1, p.ref(&p.t[0]), p.lng(2))});
    QpWalkCtx c{{ctx, p.q->query, nullptr}};
    EXPECT_EQ(qp_walk_list(all_zero, QW_COST, &c, 0), 8);
    EXPECT_EQ(all_zero->cost, 8);
    QpEvalNode* zero_or_three = p.chain(QN_OR, {p.leaf(1, p.ref(&p.t[0]), p.lng(1)), p.leaf(1, p.ref(&p.t[1]), p.lng(1))});
    EXPECT_EQ(qp_walk_list(zero_or_three, QW_COST, &c, 0), 6);
    EXPECT_EQ(qp_walk_list(zero_or_three, QW_SUBQ_COST, &c, 0), 6);
    EXPECT_EQ(cost(p.leaf(1, p.ref(&p.t[1]), p.lng(1))), 3);
    EXPECT_EQ(cost(p.leaf(2, p.ref(&p.t[1]), p.lng(1))), 6);
    EXPECT_EQ(cost(p.leaf(1, p.ref(&p.t[3]), p.lng(1))), 8);
    EXPECT_EQ(cost(p.leaf(QP_EXISTS, nullptr, p.lng(1))), 0);
    EXPECT_EQ(cost(p.leaf(1, p.sub(150, p.ref(&p.t[1]), p.lng(1)), p.lng(1))), 6);
    // With the flag, a constant against a column of the placed table is mirrored.
    QpEvalNode* mirrored = p.leaf(5, p.lng(1), p.ref(&p.t[1]));
    EXPECT_EQ(cost(mirrored, 1), 3);
    auto* e = static_cast<QpExpr*>(mirrored->child);
    EXPECT_EQ(e->oper, 3);
    EXPECT_EQ(e->left->kind, QP_COLREF);
    // LIKE is never mirrored: its pattern stays on the right.
    QpEvalNode* like = p.leaf(QP_LIKE2, p.str("a%"), p.ref(&p.t[1]));
    EXPECT_EQ(cost(like, 1), 6);
    EXPECT_EQ(static_cast<QpExpr*>(like->child)->left->kind, QP_STRING);
    // A table being placed with REF conditions makes every other condition 7.
    QpEvalNode* ref = p.leaf(24, p.ref(&p.t[2]), p.lng(1));
    qp_list_create(p.q->mem_id, &ctx->ref_exprs);
    qp_list_insert(ctx->ref_exprs, ref->child);
    EXPECT_EQ(cost(p.leaf(1, p.ref(&p.t[1]), p.lng(1))), 7);
    EXPECT_EQ(p.q->error_nr, 0);
    // A company-number specification of the table compared with its own column.
    EXPECT_EQ(cost(p.compnr_leaf(ctx, p.ref(&p.t[1]))), -1);
    EXPECT_EQ(p.error(), "Illegal usage of companynr specification");
}

TEST(Walk, CompnrFixing) {
    Placing p;
    QPS_TABLE* t0 = &p.t[0];
    EXPECT_EQ(qp_compnr_is_fixed(t0, p.compnr_leaf(t0, p.lng(1))), 1);
    EXPECT_EQ(qp_compnr_is_fixed(t0, p.chain(QN_AND, {p.compnr_leaf(t0, p.lng(1)), p.leaf(1, p.lng(1), p.lng(1))})), 1);
    EXPECT_EQ(p.q->error_nr, 0);
    EXPECT_EQ(qp_compnr_is_fixed(t0, p.chain(QN_AND, {p.compnr_leaf(t0, p.lng(1)), p.compnr_leaf(t0, p.lng(2))})), 0);
    EXPECT_EQ(p.error(), "Multiple AND's for tab0._compnr not allowed");
    qs_clear_error();
    QpEvalNode* mixed = p.chain(QN_OR, {p.compnr_leaf(t0, p.lng(1)), p.leaf(1, p.ref(t0), p.lng(1))});
    QpWalkCtx c{{t0, nullptr, nullptr}};
    EXPECT_EQ(qp_walk_list(mixed, QW_COMPNR_FIXED, &c, 0), 3);
    EXPECT_EQ(p.error(), "Incorrect usage of OR for tab0._compnr");
    qs_clear_error();
    QpEvalNode* both = p.chain(QN_OR, {p.compnr_leaf(t0, p.lng(1)), p.compnr_leaf(t0, p.lng(2))});
    EXPECT_EQ(qp_walk_list(both, QW_COMPNR_FIXED, &c, 0), 2);
    EXPECT_EQ(p.q->error_nr, 0);
}

// A subquery block with one table of its own, under the top block.
struct Nested : QpTree {
    QPS_TABLE* outer;
    QPS_TABLE* inner;
    QPS_QUERY* block;
    Nested() {
        outer = tables(2);
        inner = outer + 1;
        block = make<QPS_QUERY>();
        block->qflags = QQ_SUBQUERY;
        block->first_table = inner;
        inner->query = block;
        q->query->first_table = outer;
        q->query->next = block;
    }
    QPoperand* subquery() {
        QPoperand* o = op(QP_SUBQ);
        o->value.query = block;
        return o;
    }
};

TEST(Walk, Fixedness) {
    Nested n;
    EXPECT_EQ(qp_query_is_fixed(n.block), 1);  // no WHERE
    n.block->where = n.leaf(1, n.ref(n.inner), n.lng(1));
    EXPECT_EQ(qp_query_is_fixed(n.block), 1);
    n.block->where = n.leaf(1, n.ref(n.inner), n.ref(n.outer));
    EXPECT_EQ(qp_query_is_fixed(n.block), 0);
    // Seen from the top block the subquery's own table counts as well.
    n.q->query->where = n.leaf(QP_IN, n.ref(n.outer), n.subquery());
    EXPECT_EQ(qp_query_is_fixed(n.q->query), 1);
    EXPECT_EQ(qp_find_node_of_query(n.block, n.q->query->where), n.q->query->where);
    EXPECT_EQ(n.q->error_nr, 0);
    EXPECT_EQ(qp_find_node_of_query(n.block, n.block->where), nullptr);
}

TEST(Walk, CollectBindAndPlace) {
    Placing p;
    QPoperand* a = p.ref(&p.t[1]);
    QPoperand* b = p.ref(&p.t[0]);
    QpEvalNode* list = p.chain(QN_AND, {p.leaf(1, a, b), p.leaf(3, a, p.sub(150, a, p.lng(1)))});
    QpColList cols{};
    int view = 0;
    EXPECT_EQ(qp_collect_table_cols(&p.t[1], &cols, &view, list), &view);
    ASSERT_EQ(cols.count, 1);  // once, and only of its table
    EXPECT_EQ(cols.refs[0], a->value.colref);
    qp_collect_operand_cols(&p.t[1], &cols, &view, b);  // the flag takes any table's
    EXPECT_EQ(cols.count, 2);
    EXPECT_EQ(qp_node_placed(list), 0);
    EXPECT_EQ(qp_node_placed(p.leaf(1, b, p.lng(1))), 1);
    EXPECT_EQ(qp_uses_table(&p.t[1], list), 1);
    EXPECT_EQ(qp_uses_table(&p.t[3], list), 0);
    qp_bind_outer_cols(list);
    EXPECT_EQ(b->kind, QP_BINDVAR);  // of a placed table
    EXPECT_EQ(a->kind, QP_COLREF);
    EXPECT_EQ(p.q->error_nr, 0);
    QpWalkCtx none{};
    EXPECT_EQ(qp_walk_list(p.leaf(1, p.lng(1), p.bind(p.lng(2))), QW_CONST, &none, 0), 1);
    EXPECT_EQ(qp_walk_list(list, QW_CONST, &none, 0), 0);
}

TEST(Walk, UnknownKindsAndModesAreInternalErrors) {
    QpTree t(0);
    QPS_TABLE* tab = t.tables(1);
    QpEvalNode* list = t.chain(QN_AND, {t.leaf(1, t.op(99), t.lng(1)), t.leaf(1, t.ref(tab), t.lng(1))});
    dbs_errno = 0;
    EXPECT_EQ(qp_uses_table(tab, list), 1);  // the walk goes on
    EXPECT_NE(t.run.log().find("Unexpected type 99 in do_on_operand in Server, fmode 3 \n"), std::string::npos)
        << t.run.log();
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    EXPECT_EQ(t.q->error_nr, DBS_E_STATE);
    dbs_errno = 0;
    QpWalkCtx none{};
    EXPECT_EQ(qp_walk_list(list, 42, &none, 0), 0);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    dbs_errno = 0;
    EXPECT_EQ(qp_walk_expr(static_cast<QpExpr*>(list->next->child), 7, &none, 0), 0);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    dbs_errno = 0;
}

TEST(Walk, CompnrSetExtraction) {
    Placing p;
    QPS_TABLE* fixed = &p.t[0];
    QPS_TABLE* twice = &p.t[1];
    QpEvalNode* fixed_leaf = p.compnr_leaf(fixed, p.bind(p.lng(3)));
    auto* fc = p.make<QpCompnrCond>();
    fc->operand = static_cast<QpExpr*>(fixed_leaf->child)->right;
    fixed->compnr_conds = fc;
    twice->tflags |= QT_MULTI_COMPNR;
    QpEvalNode* stays = p.compnr_leaf(twice, p.bind(p.lng(4)));
    QpEvalNode* other = p.leaf(1, p.lng(1), p.lng(1));
    p.q->queries = p.q->query;
    p.q->query->where = p.chain(QN_AND, {fixed_leaf, stays, other});
    EXPECT_EQ(qp_compnr_cond_is_fixed(static_cast<QpExpr*>(fixed_leaf->child)), 1);
    EXPECT_EQ(qp_compnr_cond_is_fixed(static_cast<QpExpr*>(stays->child)), 0);
    QpList* sets = nullptr;
    EXPECT_EQ(qp_extract_compnr_sets(p.q, &sets), 2);
    ASSERT_NE(sets, nullptr);
    ASSERT_NE(sets->head, nullptr);
    EXPECT_EQ(sets->head->data, fixed_leaf->child);
    EXPECT_EQ(sets->head->next, nullptr);
    EXPECT_EQ(p.q->nr_compnr_sets, 1);
    EXPECT_EQ(p.q->query->where, stays);
    EXPECT_EQ(stays->next, other);
    // Nothing left to take: every remaining condition stays.
    p.q->query->where = p.chain(QN_AND, {p.group(QN_AND, p.chain(QN_OR, {fixed_leaf}))});
    QpList* more = nullptr;
    EXPECT_EQ(qp_extract_compnr_sets(p.q, &more), 1);
    EXPECT_EQ(static_cast<QpEvalNode*>(p.q->query->where->child), nullptr);
}

TEST(Walk, NodesAndLinks) {
    QpTree t;
    QpEvalNode* a = t.leaf(1, t.lng(1), t.lng(1));
    QpEvalNode* b = t.leaf(1, t.lng(1), t.lng(1));
    QpEvalNode* c = t.leaf(1, t.lng(1), t.lng(1), QN_OR);
    QpEvalNode* d = t.leaf(1, t.lng(1), t.lng(1), QN_OR);
    QpEvalNode* end = qp_new_endq_node();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->flag, 9);
    EXPECT_EQ(static_cast<QpExpr*>(end->child)->oper, QP_ENDQ);
    QpEvalNode* list = t.chain(QN_AND, {a, t.group(QN_AND, t.chain(QN_OR, {c, d})), b});
    qp_link_next_eval(list, end);
    EXPECT_EQ(a->next_eval, a->next);
    EXPECT_EQ(c->next_eval, b);  // the OR group's follower
    EXPECT_EQ(d->next_eval, b);
    EXPECT_EQ(b->next_eval, end);
    QpEvalNode* x = qp_new_node(t.q->mem_id);
    QpEvalNode* y = qp_new_node(t.q->mem_id);
    EXPECT_EQ(y->number, x->number + 1);
    void* cond = c->child;
    ASSERT_EQ(qp_wrap_node(c, 1), c);
    EXPECT_EQ(c->flag, QN_OR);
    auto* inner = static_cast<QpEvalNode*>(c->child);
    EXPECT_EQ(inner->flag, QN_AND | QN_LEAF);
    EXPECT_EQ(inner->child, cond);
    QpEvalNode* group = qp_wrap_node(d, 0);
    EXPECT_EQ(group->flag, QN_AND);
    EXPECT_EQ(group->child, d);
}


// Mode 13 over a Search leaf: the operator starts again (a state 1 stays)
// and the subqueries in the values of its bounds are reset, through the
// next bound of a part and the next component of a combined bound.
TEST(Walk, TheResetWalkReachesTheValuesOfEveryBound) {
    for (uint8_t state : {uint8_t(SS_READING), uint8_t(1)}) {
        QpTree t;
        QPS_TABLE* tab = t.tables(1);
        std::vector<QpView*> views;
        auto subquery = [&] {
            QPoperand* o = t.op(QP_SUBQ);
            o->value.query = t.make<QPS_QUERY>();
            o->value.query->root_view = qp_new_view(t.q);
            o->value.query->root_view->state = QVS_RUNNING;
            views.push_back(o->value.query->root_view);
            return o;
        };
        SrchOper* op = qs_new_srch_oper(tab, 2);
        ASSERT_NE(op, nullptr);
        op->state = state;
        auto push = [&](SrchBound** list) {
            SrchBound* b = t.make<SrchBound>();
            b->value = subquery();
            b->next = *list;
            *list = b;
            return b;
        };
        push(&op->parts[0].equal);
        push(&op->parts[0].equal);
        SrchBound* part2 = nullptr;
        push(&op->parts[0].lower)->next_comp = push(&part2);  // reached only through the component link
        push(&op->parts[1].upper);
        QPoperand* srch = t.op(QP_SRCH_OPER);
        srch->value.p = op;
        QpEvalNode* leaf = t.leaf(QP_SEARCH, srch, nullptr);
        qp_reset_list(leaf);
        EXPECT_EQ(op->state, state == 1 ? 1 : SS_START);
        ASSERT_EQ(views.size(), 5u);
        for (QpView* v : views) EXPECT_EQ(v->state, QVS_RESET);
        EXPECT_EQ(t.q->error_nr, 0);
    }
}


// The operand dumps of the kinds the evaluation builds: a fix set with its
// elements, a fill check, a subquery expression view, a subquery whose
// block a fix set replaced; and the QPS dump's output RDS and pruned
// company-number conditions.
TEST(Walk, TheDumpsOfEvaluationOperands) {
    QpTree t;
    QPS_TABLE* tab = t.tables(1);
    snprintf(tab->name, 8, "ttart");
    tab->alias[0] = 'a';
    t.q->query->first_table = tab;
    QPoperand* fix = t.op(QP_SUBQ_VIEW);  // a subquery variable
    ASSERT_EQ(qs_dexpr_fix_set(fix, t.lng_set({4, 5})->value.set), 0);
    qp_dump_operand(fix, 1);
    QpFillCheck fc{tab, t.lng(7), 2};
    QPoperand* fill = t.op(QP_FILL_CHK);
    fill->value.p = &fc;
    qp_dump_operand(fill, 1);
    QPoperand* view = t.op(QP_QPS_SUBQ_VIEW);
    view->value.query = t.q->query;
    qp_dump_operand(view, 1);
    QPS_QUERY* replaced = t.make<QPS_QUERY>();
    replaced->qflags = QQ_SUBQUERY | QQ_IN_SET | QQ_ALWAYS;
    replaced->root_view = qp_new_view(t.q);
    replaced->root_view->operand = fix;
    QPoperand* sub = t.op(QP_SUBQ);
    sub->value.query = replaced;
    qp_dump_operand(sub, 1);
    // The QPS: its output RDS once it is one, and the company-number sets.
    t.q->query->out_cols = static_cast<QpColRef**>(qp_alloc(sizeof(QpColRef*)));
    t.q->query->out_cols[0] = t.ref(tab)->value.colref;
    t.q->query->nr_out_cols = 1;
    t.q->out_rds = t.lng_set({9})->value.set;
    t.q->flags &= static_cast<uint16_t>(~QPS_OUT_DESCS);
    QpList* sets = nullptr;
    ASSERT_EQ(qp_list_create(t.q->mem_id, &sets), 0);
    QPoperand* of = t.op(QP_QPS_COMPNR_TBL);
    of->value.table = tab;
    ASSERT_EQ(qp_list_insert(sets, t.expr(QP_COMPNR, of, t.lng(3))), 0);
    t.q->compnr_sets = sets;
    qp_dump_qps(t.q);
    const std::string log = t.run.log();
    for (const char* text : {"FixSet: 2 elts\n", "   [ 0] '4'\n", "   [ 1] '5'\n", "FillChk: ttart(a)\n",
                             "   ChkValue: '7'\n", "Sub QueryExpr: 0x", "Query 0x", "SubQuery Already Evaluated: FixSet: 2 elts\n",
                             "Rds Out:\n", "Pruned company number expressions\n", "   Table = ttart (alias a)\n"})
        EXPECT_NE(log.find(text), std::string::npos) << text << " in " << log;
    EXPECT_EQ(log.find("Undefined operand type"), std::string::npos);
    EXPECT_LT(log.find("Rds Out:\n"), log.find("Rds Full: "));
}

}  // namespace
