// Conditions of the SQL text: the comparison plans, BETWEEN, INRANGE, IN
// over fix sets, LIKE, condition lists that write nothing, and the reading
// of the plan configuration.
#include <cstdlib>

#include "qp/view/qp_view.h"
#include "sqlgen_fixture.h"

namespace {

using zt::GenFixture;
using zt::GenTable;

// Builds expression records by hand, has them written as SQL and compares the exact text or the
// failure code. Most checks go through the inherited cond(), which starts from a fresh state;
// tests that need a first bind number, an iteration step or a whole condition list call
// reset_state() and fill st themselves. Settings in dbs_res, dbs_desc and qdb_where_mark steer the
// text, so they are set before writing, and GenFixture puts them back after each test.
struct Cond : GenFixture {
    GenTable t{"tab001", "t", {"a", "b", "c"}};
    QPoperand* cols(int n) {
        std::vector<QPoperand*> p;
        for (int i = 0; i < n; ++i) p.push_back(col(t, i));
        return list(p);
    }
    QPoperand* binds(int n) {
        std::vector<QPoperand*> p;
        for (int i = 0; i < n; ++i) p.push_back(bind(10 + i));
        return list(p);
    }
};

// One comparison of a key of several columns. The concat text goes into dbs_res.concat_expr,
// nullptr meaning unset; the expected texts show oper 3 as >, 4 as >=, 5 as < and 6 as <=.
struct PlanCase {
    const char* concat;
    int16_t oper;
    int parts;
    int iter_step;  // 0: not the iterated comparison
    const char* text;
};

// Keys compare from left to right, whatever the form. In the first case with binds 1 and 2, row
// (1, 2) fails because the NOT part rejects it, while (1, 3) and (2, 0) pass.
TEST_F(Cond, OrderedComparisonPlans) {
    const PlanCase cases[] = {
        {nullptr, 3, 2, 0, "(t.a >= :1 AND NOT(t.a = :1 AND (t.b <= :2)))"},
        {nullptr, 4, 2, 0, "(t.a >= :1 AND NOT(t.a = :1 AND (t.b < :2)))"},
        {nullptr, 5, 1, 0, "(t.a < :1)"},
        {"nested", 4, 3, 0, "(t.a > :1 OR t.a = :1 AND (t.b > :2 OR t.b = :2 AND (t.c >= :3)))"},
        {"NESTED", 6, 2, 0, "(t.a < :1 OR t.a = :1 AND (t.b <= :2))"},
        {"keystart", 3, 2, 0, "(t.a >= :1 AND (t.a > :1 OR (t.b >= :2)) AND ( ( t.a <> :1 OR t.b <> :2 ) ))"},
        {"keystart", 4, 2, 0, "(t.a >= :1 AND (t.a > :1 OR (t.b >= :2)))"},
        {"ITERATIVE/NESTED", 4, 3, 1, "(t.a = :1 AND t.b = :2 AND t.c >= :3)"},
        {"ITERATIVE/NESTED", 4, 3, 2, "(t.a = :1 AND t.b > :2)"},
        {"ITERATIVE/NESTED", 4, 3, 3, "(t.a > :1)"},
        {"ITERATIVE/NESTED", 4, 3, 0, "(t.a > :1 OR t.a = :1 AND (t.b > :2 OR t.b = :2 AND (t.c >= :3)))"},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.text);
        // qdb_plan outlives a case, so the order is reset, set the resource, read it.
        qdb_plan_kinds_reset();
        dbs_res.concat_expr = const_cast<char*>(c.concat);
        qdb_plan_kinds();
        QpExpr* e = expr(c.oper, cols(c.parts), binds(c.parts));
        reset_state();
        st.order_dir = 1;
        // Step 1 fixes every column but the last, and each further step drops one column from the
        // end. For three columns the three steps together select the same rows as the nested text,
        // with no row twice. Step 0 under an iterative plan writes the second word's form, here
        // nested.
        st.iter_step = c.iter_step;
        st.iter_expr = c.iter_step ? e : nullptr;
        ASSERT_EQ(qdb_write_condition(&st, e), 0);
        EXPECT_EQ(out(), c.text);
        if (c.iter_step) {
            EXPECT_EQ(st.iter_count, 3);
        }
    }
}

TEST_F(Cond, PlanConfiguration) {
    struct {
        const char* concat;
        const char* between;
        // The first two numbers come from the words around the slash in concat, the third from
        // BETWEEN_EXPR. Case is ignored: nested gives 1, iterative 2, filter 3 and keystart 5; a
        // missing or unknown word gives 3.
        int plan[3];
    } cases[] = {
        {"keystart/filter", nullptr, {5, 3, 3}},
        {"Iterative/Nested", "nested", {2, 1, 1}},
        {"bogus/keystart", "iterative", {3, 5, 2}},
        {"", "bogus", {3, 3, 3}},
    };
    for (auto& c : cases) {
        qdb_plan_kinds_reset();
        dbs_res.concat_expr = const_cast<char*>(c.concat);
        if (c.between) {
            setenv("BETWEEN_EXPR", c.between, 1);
        } else {
            unsetenv("BETWEEN_EXPR");
        }
        qdb_plan_kinds();
        EXPECT_EQ(qdb_plan[0], c.plan[0]) << c.concat;
        EXPECT_EQ(qdb_plan[1], c.plan[1]) << c.concat;
        EXPECT_EQ(qdb_plan[2], c.plan[2]) << c.concat;
    }
    // The fixture restores dbs_res but not the environment, so the variable must not stay set for
    // later tests.
    unsetenv("BETWEEN_EXPR");
}

TEST_F(Cond, BetweenAndInrangeShareLeadingBinds) {
    qdb_plan_kinds();
    // The same bind operand in both bounds makes that leading column an equality and leaves the
    // range to the rest. Sharing decides, not the value: binds(2) passed twice below holds 10 and
    // 11 on both sides and still writes two full bounds.
    QPoperand* shared = bind(1);
    QpExpr* b = expr(17, cols(2), sub(QP_RNG, list({shared, bind(2)}), list({shared, bind(3)})));
    EXPECT_EQ(cond(b), "t.a = :1 AND (t.b >= :2) AND (t.b <= :3)");
    QPoperand* s1 = bind(1);
    QPoperand* s2 = bind(2);
    EXPECT_EQ(cond(expr(17, cols(2), sub(QP_RNG, list({s1, s2}), list({s1, s2})))), "t.a = :1 AND t.b = :2");
    EXPECT_EQ(cond(expr(17, cols(2), sub(QP_RNG, binds(2), binds(2)))),
              "(t.a >= :1 AND NOT(t.a = :1 AND (t.b < :2))) AND (t.a <= :3 AND NOT(t.a = :3 AND (t.b > :4)))");
    EXPECT_EQ(cond(expr(20, col(t, 0), sub(QP_RNG, bind(1), bind(2)))), "((t.a < :1) OR (t.a > :2))");
    QPoperand* s3 = bind(1);
    // Operation 21 tests each column on its own, while 17 compares the key as a whole. With bounds
    // (10, 11) and (20, 21), row (15, 50) is inside for 17 but outside for 21.
    EXPECT_EQ(cond(expr(21, cols(2), sub(QP_RNG, list({s3, bind(2)}), list({s3, bind(3)})))),
              "t.a = :1 AND t.b >= :2 AND t.b <= :3");
    EXPECT_EQ(cond(expr(22, cols(2), sub(QP_RNG, binds(2), binds(2)))),
              "(t.a < :1 OR t.b < :2 OR t.a > :3 OR t.b > :4)");
    int rc = 0;
    cond(expr(17, cols(2), binds(2)), &rc);
    EXPECT_EQ(rc, -1);  // bounds must be a range
}

TEST_F(Cond, InOverFixSets) {
    // SQL has no portable empty IN list, so a constant condition replaces it: false for IN, true
    // for NOT IN.
    EXPECT_EQ(cond(expr(QP_IN, col(t, 0), fix_set({}))), " 1=0 ");
    EXPECT_EQ(cond(expr(QP_NOT_IN, col(t, 0), fix_set({}))), " 1=1 ");
    reset_state();
    // Members are numbered from st.bind_no upwards, so three values starting at 4 become :4 to :6.
    // cond() would start again at 1.
    st.bind_no = 4;
    ASSERT_EQ(qdb_write_condition(&st, expr(QP_IN, col(t, 0), fix_set({7, 8, 9}))), 0);
    EXPECT_EQ(out(), "t.a IN (:4,:5,:6)");
    // A fix set held by a bind, and an empty one outside IN: refused.
    EXPECT_EQ(cond(expr(QP_NOT_IN, col(t, 1), bind(fix_set({1})))), "t.b NOT IN (:1)");
    int rc = 0;
    cond(expr(1, col(t, 0), fix_set({})), &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

// A subquery block replaced by a fix set (block flag 0x4000) writes the
// set its root view holds, itself or through a bind: IN over an empty one
// is " 1=0 ", NOT IN " 1=1 "; a flagged block without a set is refused.
TEST_F(Cond, ASubqueryReplacedByAFixSetWritesTheSet) {
    // Operands point into both containers, and a deque leaves its elements in place when it grows
    // at the end.
    std::deque<QPS_QUERY> blocks;
    std::deque<QpView> views;
    auto replaced = [&](QPoperand* value) {
        views.push_back(QpView{});
        views.back().operand = value;
        blocks.push_back(QPS_QUERY{});
        blocks.back().qflags = QQ_SUBQUERY | QQ_IN_SET | QQ_ALWAYS;
        blocks.back().root_view = &views.back();
        return op(QP_SUBQ, &blocks.back());
    };
    reset_state();
    st.bind_no = 2;
    ASSERT_EQ(qdb_write_condition(&st, expr(QP_IN, col(t, 0), replaced(fix_set({4, 5})))), 0);
    EXPECT_EQ(out(), "t.a IN (:2,:3)");
    EXPECT_EQ(cond(expr(QP_NOT_IN, col(t, 1), replaced(bind(fix_set({6}))))), "t.b NOT IN (:1)");
    EXPECT_EQ(cond(expr(QP_IN, col(t, 0), replaced(fix_set({})))), " 1=0 ");
    EXPECT_EQ(cond(expr(QP_NOT_IN, col(t, 0), replaced(fix_set({})))), " 1=1 ");
    int rc = 0;
    cond(expr(QP_IN, col(t, 0), replaced(nullptr)), &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

TEST_F(Cond, ComparisonsNullTestsAndLike) {
    EXPECT_EQ(cond(expr(1, cols(2), binds(2))), "t.a = :1 AND t.b = :2");
    // Keys differ as soon as one column differs, hence OR, and the parentheses keep it together
    // beside an AND. A single column needs neither.
    EXPECT_EQ(cond(expr(2, cols(2), binds(2))), " ( t.a <> :1 OR t.b <> :2 ) ");
    EXPECT_EQ(cond(expr(2, col(t, 0), bind(1))), "t.a <> :1");
    EXPECT_EQ(cond(expr(8, col(t, 0), bind(1))), "t.a >= :1");
    EXPECT_EQ(cond(expr(19, col(t, 2), nullptr)), "t.c IS NULL ");
    EXPECT_EQ(cond(expr(54, col(t, 2), nullptr)), "t.c IS NOT NULL ");
    // QP_ADD only pairs the pattern with its escape character here; no sum is written.
    EXPECT_EQ(cond(expr(QP_LIKE2, col(t, 2), sub(QP_ADD, bind(str("a%")), bind(str("\\"))))),
              "t.c LIKE :1 ESCAPE :2");
    EXPECT_EQ(cond(expr(QP_NOT_LIKE2, col(t, 2), bind(str("a%")))), "t.c NOT LIKE :1");
    int rc = 0;
    cond(expr(QP_LIKE2, col(t, 2), str("a%")), &rc);
    EXPECT_EQ(rc, -1);  // a pattern must be a bind
    cond(expr(11, col(t, 2), bind(str("a.*"))), &rc);
    EXPECT_EQ(rc, -1);  // LIKE needs the driver's hook
    cond(expr(99, col(t, 2), bind(1)), &rc);
    EXPECT_EQ(rc, -1);
    // A bind that occurs twice keeps its number.
    QPoperand* b = bind(5);
    EXPECT_EQ(cond(expr(1, list({col(t, 0), col(t, 1)}), list({b, b}))), "t.a = :1 AND t.b = :1");
}

TEST_F(Cond, ListsThatWriteNothing) {
    dbs_desc.caps.flags2 = 0x20;  // ANSI outer joins: REF conditions stay out of WHERE
    reset_state();
    qdb_where_mark = 1;
    // The result 1 means success with no text written, as against 0 for text and -1 for a refusal.
    EXPECT_EQ(qdb_write_condition_list(&st, leaf(expr(24, col(t, 0), col(t, 1)))), 1);
    EXPECT_EQ(out(), "");
    // The first leaf and the whole group write nothing, so they must leave no stray AND or empty
    // parentheses around the two conditions that remain.
    QpEvalNode* l = chain({leaf(expr(24, col(t, 0), col(t, 1))), leaf(expr(1, col(t, 0), bind(1))),
                           group(leaf(expr(25, col(t, 1), col(t, 2)))), leaf(expr(4, col(t, 2), bind(2)))});
    reset_state();
    EXPECT_EQ(qdb_write_condition_list(&st, l), 0);
    EXPECT_EQ(out(), "t.a = :1 AND (t.c >= :2)");
    qdb_where_mark = 0;
    // Outside WHERE a REF condition is a plain equality; without ANSI joins "(+)".
    reset_state();
    EXPECT_EQ(qdb_write_condition_list(&st, leaf(expr(24, col(t, 0), col(t, 1)))), 0);
    EXPECT_EQ(out(), "t.a = t.b");
    dbs_desc.caps.flags2 = 0;
    // The mark goes on the left operand, the column whose table may have no matching row. It needs
    // a column there, so the bind below is refused.
    EXPECT_EQ(cond(expr(24, col(t, 0), col(t, 1))), "t.a (+) = t.b");
    int rc = 0;
    cond(expr(24, bind(1), col(t, 1)), &rc);
    EXPECT_EQ(rc, -1);
    // OR lists and nested groups.
    QpEvalNode* o = chain({leaf(expr(1, col(t, 0), bind(1)), QN_OR), leaf(expr(1, col(t, 1), bind(2)), QN_OR)});
    reset_state();
    EXPECT_EQ(qdb_write_condition_list(&st, chain({group(o), leaf(expr(19, col(t, 2), nullptr))})), 0);
    EXPECT_EQ(out(), "(t.a = :1 OR t.b = :2) AND t.c IS NULL ");
}

// Equalities of one column with binds in a row of an OR list become one IN
// list; other alternatives keep their own form.
TEST_F(Cond, OrOfEqualitiesIsAnInList) {
    auto eq = [&](int c, int b) { return leaf(expr(1, col(t, c), bind(b)), QN_OR); };
    reset_state();
    // Only neighbours are merged. The last t.a follows the run on t.b, so it stands alone and
    // stays an equality instead of joining the first list.
    EXPECT_EQ(qdb_write_condition_list(&st, chain({eq(0, 1), eq(0, 2), eq(0, 3), eq(1, 4), eq(1, 5), eq(0, 6)})), 0);
    EXPECT_EQ(out(), "t.a IN (:1, :2, :3) OR t.b IN (:4, :5) OR t.a = :6");
    // An AND list, or a column compared with a column, keeps its equalities.
    reset_state();
    EXPECT_EQ(qdb_write_condition_list(&st, chain({leaf(expr(1, col(t, 0), bind(1))), leaf(expr(1, col(t, 0), bind(2)))})), 0);
    EXPECT_EQ(out(), "t.a = :1 AND t.a = :2");
    reset_state();
    EXPECT_EQ(qdb_write_condition_list(&st, chain({leaf(expr(1, col(t, 0), col(t, 1)), QN_OR), eq(0, 1)})), 0);
    EXPECT_EQ(out(), "t.a = t.b OR t.a = :1");
}

TEST_F(Cond, OperandsAndSubexpressions) {
    dbs_desc.caps.op155_text = "||";
    EXPECT_EQ(cond(expr(1, sub(150, col(t, 0), bind(1)), bind(2))), "(t.a + :1) = :2");
    EXPECT_EQ(cond(expr(1, sub(155, col(t, 0), col(t, 1)), bind(1))), "(t.a || t.b) = :1");
    int rc = 0;
    cond(expr(1, sub(154, col(t, 0), bind(1)), bind(2)), &rc);
    EXPECT_EQ(rc, -1);  // "\" needs the driver's hook
    QpTrim tr{col(t, 2), nullptr, 1};
    EXPECT_EQ(cond(expr(1, op(QP_TRIM, &tr), bind(1))), "TRIM(TRAILING  FROM t.c) = :1");
    EXPECT_EQ(cond(expr(1, op(QP_LOWER, col(t, 2)), bind(1))), "LOWER(t.c) = :1");
    // A marker text numbers every occurrence.
    dbs_desc.caps.bind_marker = "?";
    QPoperand* b = bind(1);
    reset_state();
    ASSERT_EQ(qdb_write_condition(&st, expr(1, list({col(t, 0), col(t, 1)}), list({b, b}))), 0);
    EXPECT_EQ(out(), "t.a = ? AND t.b = ?");
    // A plain ? cannot refer back to an earlier bind, so one record used twice counts as two
    // binds.
    EXPECT_EQ(st.bind_count, 2);
}

}  // namespace
