// The translation of conditions into query-processor chains, checked on the
// records they produce: De Morgan under NOT, IN over a set that holds a
// column refused, the two IS NULL forms, LIKE, and subquery blocks (a
// filtered table, a projection over a filter refused, a sort refused as a
// tree the peer should not send).
#include "qdb_fixture.h"

#include <algorithm>

#include "qp/qp_func.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/expr/sqlstringops.h"
#include "sql/cond/sqllike.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlsortspec.h"

namespace {

using qx::QdbTest;

struct Translate : QdbTest {
    std::unique_ptr<SQLRSQDBFetch> fetch;
    void SetUp() override {
        QdbTest::SetUp();
        fetch.reset(new SQLRSQDBFetch("ttqda001", 0, nullptr));
    }
    void TearDown() override {
        fetch.reset();
        QdbTest::TearDown();
    }
    QpEvalNode* Of(SQLRSSCSearchCond* c) {
        std::unique_ptr<SQLRSSCSearchCond> owned(c);
        SQLQPTranslation t(&fetch->ColumnIds(), &fetch->Parameters(), fetch->Pool());
        QpEvalNode* r = SQLQPTranslateCond(c, t);
        EXPECT_EQ(fetch->ColumnIds().Top(), 0);  // every subquery map is gone again
        return r;
    }
    SQLRSSCColumnRef* Column(int32_t i) { return Col(*fetch, i); }
    static QpExpr* Leaf(QpEvalNode* n) {
        EXPECT_TRUE(n->flag & QN_LEAF);
        return static_cast<QpExpr*>(n->child);
    }
    static int Count(QpEvalNode* n) {
        int k = 0;
        for (; n; n = n->next) ++k;
        return k;
    }
};

TEST_F(Translate, ConnectivesNegationAndDeMorgan) {
    // a = 1 AND b LIKE 'x%': one AND chain, operators 1 and 111
    QpEvalNode* c = Of(new SQLRSSCAnd(Cmp(Column(0), 0, new SQLRSSCIntegerConst(1)),
                                      new SQLRSSCLike(Column(1), new SQLRSSCStringConst(2, "x%"), nullptr, 1)));
    ASSERT_EQ(Count(c), 2);
    EXPECT_EQ(c->flag & 7, QN_AND);
    QpExpr* eq = Leaf(c)->oper == 1 ? Leaf(c) : Leaf(c->next);
    QpExpr* like = Leaf(c)->oper == 1 ? Leaf(c->next) : Leaf(c);
    EXPECT_EQ(eq->oper, 1);
    EXPECT_EQ(like->oper, QP_LIKE2);
    ASSERT_EQ(eq->left->kind, QP_OPERAND_LIST);  // comparison sides are row values
    EXPECT_EQ(eq->left->value.list[0]->kind, QP_COLREF);
    EXPECT_EQ(eq->right->value.list[0]->kind, QP_BINDVAR);
    // NOT (a = 1 OR b = 2): a <> 1 AND b <> 2
    c = Of(new SQLRSSCNot(new SQLRSSCOr(Cmp(Column(0), 0, new SQLRSSCIntegerConst(1)),
                                        Cmp(Column(3), 0, new SQLRSSCIntegerConst(2)))));
    ASSERT_EQ(Count(c), 2);
    EXPECT_EQ(c->flag & 7, QN_AND);
    EXPECT_EQ(c->next->flag & 7, QN_AND);
    EXPECT_EQ(Leaf(c)->oper, 2);
    EXPECT_EQ(Leaf(c->next)->oper, 2);
    // NOT BETWEEN and NOT IS NULL
    c = Of(new SQLRSSCNot(new SQLRSSCBetween(L(Column(0)), L(new SQLRSSCIntegerConst(1)), L(new SQLRSSCIntegerConst(2)))));
    EXPECT_EQ(Leaf(c)->oper, 20);
    c = Of(new SQLRSSCNot(new SQLRSSCIsNull(Column(0))));
    EXPECT_EQ(Leaf(c)->oper, 54);
    // an OR inside an AND is wrapped in a node of its own
    c = Of(new SQLRSSCAnd(new SQLRSSCOr(Cmp(Column(0), 0, new SQLRSSCIntegerConst(1)),
                                        Cmp(Column(0), 0, new SQLRSSCIntegerConst(2))),
                          Cmp(Column(3), 0, new SQLRSSCIntegerConst(3))));
    ASSERT_EQ(Count(c), 2);
    QpEvalNode* wrap = (c->flag & QN_LEAF) ? c->next : c;
    ASSERT_FALSE(wrap->flag & QN_LEAF);
    EXPECT_EQ(wrap->flag & 7, QN_AND);
    EXPECT_EQ(Count(static_cast<QpEvalNode*>(wrap->child)), 2);
    EXPECT_EQ(static_cast<QpEvalNode*>(wrap->child)->flag & 7, QN_OR);
}

TEST_F(Translate, InSetsIsNullAndRefusals) {
    // a IN (1, 2): an OR of equalities; a IN (1, 2, c) with a column refuses
    auto* set = new pSQLRSSCValueExprList;
    set->Append(new SQLRSSCIntegerConst(1));
    set->Append(new SQLRSSCIntegerConst(2));
    QpEvalNode* c = Of(new SQLRSSCInSet(Column(0), set));
    ASSERT_EQ(Count(c), 2);
    EXPECT_EQ(c->flag & 7, QN_OR);
    set = new pSQLRSSCValueExprList;
    set->Append(new SQLRSSCIntegerConst(1));
    set->Append(new SQLRSSCIntegerConst(2));
    set->Append(Column(3));
    const int32_t before = fetch->Parameters().ParameterCount();
    EXPECT_EQ(Of(new SQLRSSCInSet(Column(0), set)), nullptr);
    EXPECT_EQ(fetch->Parameters().ParameterCount(), before);
    // x IS NULL of a column: the column's IS NULL leaf; of a constant: 0 = 1
    c = Of(new SQLRSSCIsNull(Column(2)));
    ASSERT_EQ(Count(c), 1);
    EXPECT_EQ(Leaf(c)->oper, 19);
    EXPECT_EQ(Leaf(c)->left->kind, QP_COLREF);
    c = Of(new SQLRSSCIsNull(new SQLRSSCIntegerConst(7)));
    ASSERT_EQ(Count(c), 1);
    EXPECT_EQ(Leaf(c)->oper, 1);
    EXPECT_EQ(SQLQPBindValue(Leaf(c)->left)->value.l, 0);
    EXPECT_EQ(SQLQPBindValue(Leaf(c)->right)->value.l, 1);
    // a string constant longer than any bound string refuses
    std::string huge(70000, 'x');
    EXPECT_EQ(Of(Cmp(Column(1), 0, new SQLRSSCStringConst(uint32_t(huge.size()), huge.data()))), nullptr);
}

TEST_F(Translate, SubqueryBlocks) {
    // EXISTS (SELECT * FROM b WHERE b.id = 3): a block over its own table
    // record with the condition as its WHERE chain
    SQLRowSourcePtr inner = Fetch("ttqdb001");
    SQLRowSource& t = *inner;
    SQLRowSourcePtr sub(new SQLRSFilter(std::move(inner), SQLSearchCondPtr(Cmp(Col(t, 0), 0, new SQLRSSCIntegerConst(3)))));
    QpEvalNode* c = Of(new SQLRSSCExists(std::move(sub)));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Leaf(c)->oper, QP_EXISTS);
    ASSERT_EQ(Leaf(c)->right->kind, QP_SUBQ);
    QPS_QUERY* q = Leaf(c)->right->value.query;
    ASSERT_NE(q->first_table, nullptr);
    EXPECT_EQ(q->first_table->query, q);
    ASSERT_NE(q->where, nullptr);
    EXPECT_EQ(Leaf(q->where)->oper, 1);
    // a IN (SELECT id FROM b): the block keeps one output
    inner = Fetch("ttqdb001");
    auto* list = new SQLRSSCValueExprRefPtrList;
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(*inner, 0)));
    sub.reset(new SQLRSProject(std::move(inner), list, 0));
    c = Of(new SQLRSSCInSubquery(Column(0), std::move(sub)));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Leaf(c)->oper, QP_IN);
    EXPECT_EQ(Leaf(c)->right->value.query->nr_out_cols, 1);
    // a filter over a projection refuses (the block is already projected)
    inner = Fetch("ttqdb001");
    list = new SQLRSSCValueExprRefPtrList;
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(*inner, 0)));
    SQLRowSourcePtr proj(new SQLRSProject(std::move(inner), list, 0));
    SQLRowSource& pr = *proj;
    sub.reset(new SQLRSFilter(std::move(proj), SQLSearchCondPtr(Cmp(Col(pr, 0), 0, new SQLRSSCIntegerConst(3)))));
    EXPECT_EQ(Of(new SQLRSSCExists(std::move(sub))), nullptr);
    // ORDER BY inside a subquery: an invalid tree, answered, never a stop
    auto* specs = new SQLSortSpecList;
    specs->Append(SQLSortSpec(0, -1, 0));
    sub.reset(new SQLRSSort(Fetch("ttqdb001"), specs, 1));
    try {
        Of(new SQLRSSCExists(std::move(sub)));
        FAIL();
    } catch (SQLException& e) {
        EXPECT_STREQ(e.sqlstate, "QP999");
    }
}

// EXISTS with a subquery that correlates nothing runs in one statement.
TEST_F(Translate, AnExistsFilterRunsAsOneStatement) {
    SQLRowSourcePtr inner = Fetch("ttqdb001");
    SQLRowSource& t = *inner;
    SQLRowSourcePtr sub(new SQLRSFilter(std::move(inner), SQLSearchCondPtr(Cmp(Col(t, 0), 0, new SQLRSSCIntegerConst(7)))));
    SQLRowSourcePtr f = Fetch("ttqda001");
    SQLRowSourcePtr root(new SQLRSFilter(std::move(f), SQLSearchCondPtr(new SQLRSSCExists(std::move(sub)))));
    std::vector<std::string> rows = Run(root);
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    EXPECT_NE(std::string(AsFetch(root)->SQLText()).find("EXISTS"), std::string::npos);
    EXPECT_EQ(rows.size(), 5u);
}

// a.id < (SELECT MAX(b.id) FROM b WHERE b.id < 5) and COUNT(*) as scalar
// subqueries: one statement each, SQLite's rows.
TEST_F(Translate, AggregateSubqueriesRunAsOneStatement) {
    for (int fn : {int(SQL_SET_MAX), -1}) {
        SQLRowSourcePtr inner = Fetch("ttqdb001");
        SQLRowSource& t = *inner;
        SQLRowSourcePtr filtered(
            new SQLRSFilter(std::move(inner), SQLSearchCondPtr(Cmp(Col(t, 0), 2, new SQLRSSCIntegerConst(5)))));
        auto* specs = new SQLGroupSpecList;
        if (fn < 0) specs->Append(SQLRSGroupSpec());
        else specs->Append(SQLRSGroupSpec(Col(*filtered, 0), fn));
        SQLRowSourcePtr group(new SQLRSGroup(std::move(filtered), new SQLGroupColumns, specs));
        SQLRowSourcePtr f = Fetch("ttqda001");
        SQLRowSource& u = *f;
        SQLRowSourcePtr root(new SQLRSFilter(
            std::move(f), SQLSearchCondPtr(Cmp(Col(u, 0), 2, new SQLRSSCScalarSubquery(std::move(group))))));
        std::vector<std::string> rows = Run(root);
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
        const std::string text = AsFetch(root)->SQLText();
        EXPECT_NE(text.find(fn < 0 ? "COUNT(*)" : "MAX("), std::string::npos) << text;
        const std::string sub = fn < 0 ? "COUNT(*)" : "MAX(" + C(b, "id") + ")";
        EXPECT_EQ(rows.size(), Sqlite("SELECT 1 FROM " + T(a) + " WHERE " + C(a, "id") + " < (SELECT " + sub + " FROM " +
                                      T(b) + " WHERE " + C(b, "id") + " < 5)")
                                   .size());
        EXPECT_FALSE(rows.empty());
    }
}

// EXISTS over an inner join of two tables correlated with the outer row:
// one statement, SQLite's rows.
TEST_F(Translate, AJoinInsideASubqueryIsOneBlock) {
    SQLRowSourcePtr l = Fetch("ttqdb001"), r = Fetch("ttqda001");
    const int32_t nl = l->GetNumCols();
    SQLRSSCColumnRef* li = Col(*l, 0);
    SQLRSSCColumnRef* ri = new SQLRSSCColumnRef(*r->GetColumnDescriptor(0), nl, 0);
    SQLRowSourcePtr join(new SQLRSJoin(0, std::move(l), std::move(r), SQLSearchCondPtr(Cmp(li, 0, ri))));
    SQLRowSource& jr = *join;
    // ... WHERE b.id = outer a.id and a2.grp = 1
    SQLSearchCondPtr c(new SQLRSSCAnd(Cmp(Col(jr, 0), 0, new SQLRSSCColumnRef(*jr.GetColumnDescriptor(0), 0, -1)),
                                      Cmp(Col(jr, nl + 3), 0, new SQLRSSCIntegerConst(1))));
    SQLRowSourcePtr sub(new SQLRSFilter(std::move(join), std::move(c)));
    SQLRowSourcePtr f = Fetch("ttqda001");
    SQLRowSourcePtr root(new SQLRSFilter(std::move(f), SQLSearchCondPtr(new SQLRSSCExists(std::move(sub)))));
    std::vector<std::string> rows = Run(root);
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    std::vector<std::string> want = Sqlite("SELECT x." + C(a, "id") + " FROM " + T(a) + " x WHERE EXISTS (SELECT 1 FROM " +
                                           T(b) + " y, " + T(a) + " z WHERE y." + C(b, "id") + " = z." + C(a, "id") +
                                           " AND y." + C(b, "id") + " = x." + C(a, "id") + " AND z." + C(a, "grp") + " = 1)");
    EXPECT_EQ(rows.size(), want.size()) << AsFetch(root)->SQLText();
    EXPECT_EQ(want.size(), 2u);
}

// a.id < (SELECT COUNT(*) FROM b LEFT JOIN a ON ...), and the RIGHT join
// the other way round: the outer join stays an outer join inside the block
// (an inner one would count three rows, not four).
TEST_F(Translate, OuterJoinsInsideASubqueryAreOneBlock) {
    for (int type : {1, 2}) {
        SQLRowSourcePtr l = Fetch(type == 1 ? "ttqdb001" : "ttqda001"), r = Fetch(type == 1 ? "ttqda001" : "ttqdb001");
        const int32_t nl = l->GetNumCols();
        SQLRSSCColumnRef* li = Col(*l, 0);
        SQLRSSCColumnRef* ri = new SQLRSSCColumnRef(*r->GetColumnDescriptor(0), nl, 0);
        SQLRowSourcePtr join(new SQLRSJoin(type, std::move(l), std::move(r), SQLSearchCondPtr(Cmp(li, 0, ri))));
        auto* specs = new SQLGroupSpecList;
        specs->Append(SQLRSGroupSpec());
        SQLRowSourcePtr group(new SQLRSGroup(std::move(join), new SQLGroupColumns, specs));
        SQLRowSourcePtr f = Fetch("ttqda001");
        SQLRowSource& u = *f;
        SQLRowSourcePtr root(new SQLRSFilter(
            std::move(f), SQLSearchCondPtr(Cmp(Col(u, 0), 2, new SQLRSSCScalarSubquery(std::move(group))))));
        std::vector<std::string> rows = Run(root);
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH) << type;
        const std::string text = AsFetch(root)->SQLText();
        EXPECT_NE(text.find("LEFT"), std::string::npos) << text;
        std::vector<std::string> want = Sqlite("SELECT 1 FROM " + T(a) + " WHERE " + C(a, "id") + " < (SELECT COUNT(*) FROM " +
                                               T(b) + " y LEFT JOIN " + T(a) + " z ON y." + C(b, "id") + " = z." +
                                               C(a, "id") + ")");
        EXPECT_EQ(rows.size(), want.size()) << text;
        EXPECT_EQ(want.size(), 3u);
    }
}

// A correlated scalar subquery: its filter on the enclosing row's column
// goes into the subquery's fetch as an outer reference bound before each
// run, and the fetch counts as variable, so every row gets its own answer.
TEST_F(Translate, OuterReferencesAreBoundBeforeEachRun) {
    SQLRowSourcePtr inner = Fetch("ttqdb001");
    SQLRowSource& t = *inner;
    SQLRSSCColumnRef* outer = new SQLRSSCColumnRef(*fetch->GetColumnDescriptor(0), 0, -1);
    SQLRowSourcePtr filtered(new SQLRSFilter(std::move(inner), SQLSearchCondPtr(Cmp(Col(t, 0), 0, outer))));
    auto* label = new SQLRSSCValueExprRefPtrList;
    label->Append(RefPtr<SQLRSSCValueExpr>(Col(*filtered, 1)));
    SQLRowSourcePtr sub(new SQLRSProject(std::move(filtered), label, 0));
    SQLRowSourcePtr f = Fetch("ttqda001");
    auto* list = new SQLRSSCValueExprRefPtrList;
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(*f, 0)));
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCScalarSubquery(std::move(sub))));
    SQLRowSourcePtr root(new SQLRSProject(std::move(f), list, 0));
    std::vector<std::string> rows = Run(root);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"1|one     ", "2|NULL", "3|three   ", "4|NULL", "5|five    "}));
    auto* project = dynamic_cast<SQLRSProject*>(root.get());
    ASSERT_NE(project, nullptr);
    project->Expressions().First();
    project->Expressions().Next();
    auto* scalar = dynamic_cast<SQLRSSCScalarSubquery*>(project->Expressions().Current()->Get());
    ASSERT_NE(scalar, nullptr);
    auto* leaf = dynamic_cast<SQLRSQDBFetch*>(scalar->GetRowSource());
    ASSERT_NE(leaf, nullptr);  // the filter and the projection went into the fetch
    EXPECT_NE(leaf->Query().where, nullptr);
    EXPECT_TRUE(leaf->IsVariable(1));
}

}  // namespace

namespace {

// The bind on the right of a comparison leaf (its row value's element).
QpBind* RightBind(QpEvalNode* c) {
    QPoperand* r = static_cast<QpExpr*>(c->child)->right;
    if (r && r->kind == QP_OPERAND_LIST) r = r->value.list[0];
    return r && r->kind == QP_BINDVAR ? r->value.bind : nullptr;
}

}  // namespace

// A reinterpret cast of a bound number is a bind of the target's type; a
// constant the layer would refuse, and an operand that is no bound number,
// stay with the layer.
TEST_F(Translate, AReinterpretCastIsABindOfTheTargetType) {
    struct Case {
        int type;
        SQLRSSCValueExpr* operand;
        int code;  // 0: refused
        uint16_t flag;
    };
    const Case cases[] = {
        {ZSQL_TIMESTAMP, new SQLRSSCIntegerConst(0), 12, QB_LONG},
        {ZSQL_DATE, new SQLRSSCIntegerConst(738000), 7, QB_LONG},
        {ZSQL_INTERVAL_DAYS, new SQLRSSCRealConst(3.0), 3, QB_DOUBLE},
        {ZSQL_INTERVAL_SECONDS, new SQLRSSCIntegerConst(-5), 3, QB_LONG},
        {ZSQL_DATE, new SQLRSSCIntegerConst(3652060), 0, 0},
        {ZSQL_INTERVAL_DAYS, new SQLRSSCRealConst(5e9), 0, 0},
        {ZSQL_DATE, new SQLRSSCStringConst(1, "1"), 0, 0},
    };
    for (const Case& k : cases) {
        QpEvalNode* c = Of(Cmp(Column(4), 0, new SQLRSSCReinterpretCast(k.operand, k.type)));
        if (!k.code) {
            EXPECT_EQ(c, nullptr) << k.type;
            continue;
        }
        ASSERT_NE(c, nullptr) << k.type;
        QpBind* b = RightBind(c);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->rds_type, k.code);
        EXPECT_EQ(b->length, 4);
        EXPECT_TRUE(b->bind_flags & k.flag);
    }
    // run: the record time of every row is 0
    for (int32_t t : {0, 7}) {
        SQLRowSourcePtr f = Fetch("ttqda001");
        SQLRowSource& x = *f;
        SQLRowSourcePtr root(new SQLRSFilter(
            std::move(f), SQLSearchCondPtr(Cmp(Col(x, 4), 0,
                                               new SQLRSSCReinterpretCast(new SQLRSSCIntegerConst(t), ZSQL_TIMESTAMP)))));
        std::vector<std::string> rows = Run(root);
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
        EXPECT_EQ(rows.size(), t == 0 ? 5u : 0u);
    }
}

// A subquery block takes the leaf's hints (its index hints on the block's
// own table record) and those of a hints node above it.
TEST_F(Translate, SubqueryBlocksKeepTheirHints) {
    SQLQDBIndexHint hint{1, {1, 0, 0, 0}, 2};
    SQLRowSourcePtr leaf(new SQLRSQDBFetch("ttqdb001", 0, &hint));
    SQLHints hints;
    hints.SetOrdered();
    hints.SetString("plan x");
    hints.SetRowMode(1);
    SQLRowSourcePtr sub(new SQLRSHints(hints, std::move(leaf)));
    QpEvalNode* c = Of(new SQLRSSCExists(std::move(sub)));
    ASSERT_NE(c, nullptr);
    QPS_QUERY* q = Leaf(c)->right->value.query;
    ASSERT_NE(q->hints, nullptr);
    ASSERT_TRUE(qp_hints_has(q->hints, QH_INDEX));
    auto* ih = static_cast<QpIndexHint*>(q->hints->index_hints->head->data);
    EXPECT_EQ(ih->table, q->first_table);  // the block's own record
    EXPECT_EQ(ih->mode, 2);
    EXPECT_TRUE(qp_hints_has(q->hints, QH_ORDERED));
    ASSERT_TRUE(qp_hints_has(q->hints, QH_STRING));
    EXPECT_STREQ(q->hints->hint_string, "plan x");
    EXPECT_TRUE(qp_hints_has(q->hints, QH_FIRST_ROWS));
    EXPECT_EQ(q->hints->first_rows, 1);
}

// a IN (SELECT v[k] FROM m): element k of an array column that holds it;
// beyond its elements the block refuses.
TEST_F(Translate, ASubqueryProjectsAnArrayElement) {
    ASSERT_NE(Install("table ttqdm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                      "column v long array 3\nindex 1 unique k\n"),
              nullptr);
    for (int32_t k : {2, 3, 4, 0}) {
        SQLRowSourcePtr inner(new SQLRSQDBFetch("ttqdm001", 0, nullptr));
        auto* list = new SQLRSSCValueExprRefPtrList;
        list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCIndexing(Col(*inner, 1), new SQLRSSCIntegerConst(k))));
        SQLRowSourcePtr sub(new SQLRSProject(std::move(inner), list, 0));
        QpEvalNode* c = Of(new SQLRSSCInSubquery(Column(0), std::move(sub)));
        if (k < 1 || k > 3) {
            EXPECT_EQ(c, nullptr) << k;
            continue;
        }
        ASSERT_NE(c, nullptr) << k;
        QPS_QUERY* q = Leaf(c)->right->value.query;
        ASSERT_EQ(q->nr_out_cols, 1);
        EXPECT_EQ(q->out_cols[0]->usage, uint32_t(SQL_CID_ELEMENT | SQL_CID_COLUMN));
        EXPECT_EQ(intptr_t(q->out_cols[0]->eval[0]), k);
    }
}

// EXISTS over a constant left outer join: the block joins the one-row
// table, so it always has a row; the statement is one.
TEST_F(Translate, AConstantLeftOuterJoinInASubqueryIsOneBlock) {
    for (int32_t id : {3, 9}) {
        SQLRowSourcePtr inner = Fetch("ttqdb001");
        SQLRowSource& t = *inner;
        SQLRowSourcePtr sub(
            new SQLRSConstLeftOuterJoin(std::move(inner), SQLSearchCondPtr(Cmp(Col(t, 0), 0, new SQLRSSCIntegerConst(id)))));
        SQLRowSourcePtr f = Fetch("ttqda001");
        SQLRowSourcePtr root(new SQLRSFilter(std::move(f), SQLSearchCondPtr(new SQLRSSCExists(std::move(sub)))));
        std::vector<std::string> rows = Run(root);
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
        EXPECT_NE(std::string(AsFetch(root)->SQLText()).find("LEFT"), std::string::npos) << AsFetch(root)->SQLText();
        EXPECT_EQ(rows.size(), 5u);
    }
    // a filter below stays with the layer: the block refuses
    SQLRowSourcePtr inner = Fetch("ttqdb001");
    SQLRowSource& t = *inner;
    SQLRowSourcePtr filtered(new SQLRSFilter(std::move(inner), SQLSearchCondPtr(Cmp(Col(t, 0), 3, new SQLRSSCIntegerConst(4)))));
    SQLRowSourcePtr sub(
        new SQLRSConstLeftOuterJoin(std::move(filtered), SQLSearchCondPtr(Cmp(Col(t, 0), 0, new SQLRSSCIntegerConst(3)))));
    EXPECT_EQ(Of(new SQLRSSCExists(std::move(sub))), nullptr);
}
