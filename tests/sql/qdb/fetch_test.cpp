// The QDB fetch over the SQLite driver: a table leaf prepared, attached,
// executed and fetched; a missing dictionary (513) and a bad session (518);
// filters, projections, sorts and groups over one table and joins and
// unions of two tables collapsing into one fetch, checked on the statement
// the driver generated and on the rows against SQLite's own answer.
#include "qdb_fixture.h"

#include <cstring>

#include "qp/qp_func.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlstringops.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsunion.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/value/sqlparameter.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/common/refptr.h"

namespace {

using qx::QdbTest;

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(QdbTest, ATableLeafIsPreparedAttachedExecutedAndFetched) {
    SQLRowSourcePtr root = Fetch("ttqda001");
    std::vector<std::string> rows = Run(root);
    EXPECT_EQ(Sorted(rows), Sorted(Sqlite("SELECT " + C(a, "id") + "," + C(a, "name") + "," + C(a, "amount") + "," +
                                          C(a, "grp") + ",COALESCE(" + C(a, "rcd_utc") + ",0) FROM " + T(a))));
    ASSERT_NE(AsFetch(root)->SQLText(), nullptr);
    // after the last row the fetch answers 0 and leaves no error behind
    EXPECT_EQ(root->Fetch(), 0);
    EXPECT_EQ(dbs_errno, 0);
    // closed, it opens a fresh statement on the next execution
    root->Close();
    root->Attach(sessionId);
    root->Exec();
    int n = 0;
    while (root->Fetch()) ++n;
    EXPECT_EQ(n, 5);
}

TEST_F(QdbTest, AMissingDictionaryIs513AndABadSessionIs518) {
    try {
        SQLRSQDBFetch f("ttnone01", 0, nullptr);
        FAIL();
    } catch (SQLException& e) {
        EXPECT_EQ(e.GetNativeCode(), 513);
    }
    // a table with an array column is read: the array is one output column
    ASSERT_NE(Install("table ttqdm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                      "column v long array 3\nindex 1 unique k\n"),
              nullptr);
    {
        SQLRSQDBFetch f("ttqdm001", 0, nullptr);
        EXPECT_EQ(f.GetNumCols(), 3);
        EXPECT_EQ(f.GetColumnDescriptor(1)->depth, 3);
    }
    SQLRowSourcePtr root = Fetch("ttqda001");
    root = SQLOptimizeRowSource(std::move(root));
    SQLPrepareContext context;
    root->Prepare(context);
    try {
        root->Attach(sessionId + 999);
        FAIL();
    } catch (SQLException& e) {
        EXPECT_EQ(e.GetNativeCode(), 518);
        EXPECT_STREQ(e.sqlstate, "QP999");
    }
}

// A Project over a Filter, sorted: one fetch whose statement has the
// condition, the two columns and the order.
TEST_F(QdbTest, AFilterProjectAndSortCollapseIntoOneFetch) {
    SQLRowSourcePtr f = Fetch("ttqda001");
    SQLRowSource& t = *f;
    SQLSearchCondPtr cond(new SQLRSSCOr(Cmp(Col(t, 3), 0, new SQLRSSCIntegerConst(1)),
                                        Cmp(Col(t, 2), 3, new SQLRSSCRealConst(3.0))));
    SQLRowSourcePtr filter(new SQLRSFilter(std::move(f), std::move(cond)));
    auto* list = new SQLRSSCValueExprRefPtrList;
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(*filter, 1)));
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(*filter, 2)));
    SQLRowSourcePtr project(new SQLRSProject(std::move(filter), list, 0));
    auto* specs = new SQLSortSpecList;
    specs->Append(SQLSortSpec(1, -1, 1));
    SQLRowSourcePtr root(new SQLRSSort(std::move(project), specs, 1));
    std::vector<std::string> rows = Run(root);
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    const std::string text = AsFetch(root)->SQLText();
    EXPECT_NE(text.find(" WHERE "), std::string::npos) << text;
    EXPECT_NE(text.find(" ORDER BY 2 DESC"), std::string::npos) << text;
    EXPECT_EQ(root->GetNumCols(), 2);
    EXPECT_EQ(rows, Sqlite("SELECT " + C(a, "name") + "," + C(a, "amount") + " FROM " + T(a) + " WHERE " + C(a, "grp") +
                           "=1 OR " + C(a, "amount") + ">3 ORDER BY 2 DESC"));
}

// GROUP BY with COUNT(*) and SUM over a filtered table.
TEST_F(QdbTest, AGroupOverAFilteredTableCollapsesIntoOneFetch) {
    SQLRowSourcePtr f = Fetch("ttqda001");
    SQLRowSource& t = *f;
    SQLRowSourcePtr filter(new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 0), 3, new SQLRSSCIntegerConst(1)))));
    auto* columns = new SQLGroupColumns;
    columns->Append(SQLRSGroupCol(3, -1));
    auto* specs = new SQLGroupSpecList;
    specs->Append(SQLRSGroupSpec(3, -1));
    specs->Append(SQLRSGroupSpec());
    specs->Append(SQLRSGroupSpec(Col(*filter, 2), SQL_SET_SUM));
    SQLRowSourcePtr group(new SQLRSGroup(std::move(filter), columns, specs));
    auto* order = new SQLSortSpecList;
    order->Append(SQLSortSpec(0, -1, 0));
    SQLRowSourcePtr root(new SQLRSSort(std::move(group), order, 1));
    std::vector<std::string> rows = Run(root);
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    const std::string text = AsFetch(root)->SQLText();
    EXPECT_NE(text.find("GROUP BY"), std::string::npos) << text;
    EXPECT_NE(text.find("COUNT(*)"), std::string::npos) << text;
    EXPECT_EQ(rows, Sqlite("SELECT " + C(a, "grp") + ",COUNT(*),SUM(" + C(a, "amount") + ") FROM " + T(a) + " WHERE " +
                           C(a, "id") + ">1 GROUP BY 1 ORDER BY 1"));
}

// An inner join of the two tables and a union of both: each one fetch.
TEST_F(QdbTest, AJoinAndAUnionOfTwoTablesCollapseIntoOneFetch) {
    {
        SQLRowSourcePtr l = Fetch("ttqda001"), r = Fetch("ttqdb001");
        SQLRSSCColumnRef* li = Col(*l, 0);
        SQLRSSCColumnRef* ri = new SQLRSSCColumnRef(*r->GetColumnDescriptor(0), l->GetNumCols(), 0);
        SQLRowSourcePtr root(new SQLRSJoin(0, std::move(l), std::move(r), SQLSearchCondPtr(Cmp(li, 0, ri))));
        std::vector<std::string> rows = Run(root);
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
        EXPECT_EQ(root->GetNumCols(), 8);
        std::vector<std::string> want = Sqlite("SELECT x." + C(a, "id") + ",x." + C(a, "name") + ",x." + C(a, "amount") +
                                               ",x." + C(a, "grp") + ",0,y." + C(b, "id") + ",y." + C(b, "label") +
                                               ",0 FROM " + T(a) + " x, " + T(b) + " y WHERE x." + C(a, "id") + "=y." +
                                               C(b, "id"));
        EXPECT_EQ(Sorted(rows), Sorted(want));
    }
    {
        auto project = [](SQLRowSourcePtr f) {
            auto* list = new SQLRSSCValueExprRefPtrList;
            list->Append(RefPtr<SQLRSSCValueExpr>(Col(*f, 0)));
            return SQLRowSourcePtr(new SQLRSProject(std::move(f), list, 0));
        };
        SQLRowSourcePtr root(new SQLRSUnion(project(Fetch("ttqda001")), project(Fetch("ttqdb001")), 0));
        std::vector<std::string> rows = Run(root);
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
        const std::string text = AsFetch(root)->SQLText();
        EXPECT_NE(text.find("UNION"), std::string::npos) << text;
        EXPECT_EQ(Sorted(rows), Sorted(Sqlite("SELECT " + C(a, "id") + " FROM " + T(a) + " UNION SELECT " + C(b, "id") +
                                              " FROM " + T(b))));
    }
}

// LEFT and RIGHT joins of two tables merge into one fetch with the
// database's outer join when the driver delivers NULL indicators (else the
// layer joins); a filter on the null-supplying side keeps its meaning (it
// rejects rows before the join fills NULLs in).
TEST_F(QdbTest, OuterJoinsOfTwoTablesCollapseIntoOneFetch) {
    for (bool indicators : {false, true}) {
        if (indicators) {
            dbs_desc.caps.flags1 |= 0x400;
            dbs_desc.caps.indicator_size = 2;
        } else {
            dbs_desc.caps.flags1 &= ~0x400;
            dbs_desc.caps.indicator_size = 0;
        }
        struct Case {
            int type;
            bool innerFilter;  // label <> 'three' on the null-supplying side
            const char* sql;   // x: ttqda001, y: ttqdb001
        } cases[] = {
            {1, false, "FROM %A x LEFT JOIN %B y ON x.id=y.id"},
            {2, false, "FROM %B y LEFT JOIN %A x ON x.id=y.id"},
            {1, true, "FROM %A x LEFT JOIN (SELECT * FROM %B WHERE label<>'three') y ON x.id=y.id"},
        };
        for (const Case& c : cases) {
            SQLRowSourcePtr l = Fetch("ttqda001"), r = Fetch("ttqdb001");
            const int32_t nl = l->GetNumCols();
            if (c.innerFilter) {
                SQLRowSource& t = *r;
                r.reset(new SQLRSFilter(std::move(r), SQLSearchCondPtr(Cmp(Col(t, 1), 1, new SQLRSSCStringConst(5, "three")))));
            }
            SQLRSSCColumnRef* li = Col(*l, 0);
            SQLRSSCColumnRef* ri = new SQLRSSCColumnRef(*r->GetColumnDescriptor(0), nl, 0);
            SQLRowSourcePtr join(new SQLRSJoin(c.type, std::move(l), std::move(r), SQLSearchCondPtr(Cmp(li, 0, ri))));
            auto* list = new SQLRSSCValueExprRefPtrList;
            for (int32_t i : {0, 1, nl, nl + 1})
                list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*join->GetColumnDescriptor(i), i, 0)));
            SQLRowSourcePtr root(new SQLRSProject(std::move(join), list, 0));
            std::vector<std::string> rows = Run(root);
            std::string sql = std::string("SELECT x.id,x.name,y.id,y.label ") + c.sql;
            for (auto [key, value] : {std::pair<std::string, std::string>{"%A", T(a)}, {"%B", T(b)}})
                sql.replace(sql.find(key), key.size(), value);
            for (auto [key, value] : {std::pair<std::string, std::string>{"x.id", "x." + C(a, "id")}, {"y.id", "y." + C(b, "id")},
                                      {"x.name", "x." + C(a, "name")}, {"label", C(b, "label")}})
                for (size_t at = sql.find(key); at != std::string::npos; at = sql.find(key, at + value.size()))
                    sql.replace(at, key.size(), value);
            EXPECT_EQ(Sorted(rows), Sorted(Sqlite(sql))) << sql;
            if (!c.innerFilter && indicators) {
                ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH) << c.type;
                const std::string text = AsFetch(root)->SQLText();
                EXPECT_NE(text.find("LEFT"), std::string::npos) << text;
            } else if (!indicators) {
                EXPECT_NE(root->GetKind(), SQL_RS_QDB_FETCH) << c.type;
            }
        }
    }
}

// A constant left outer join over a table: the matching rows, or one row of
// NULLs. An equality of a column with a value joins the driver's one-row
// table in the statement; a filter below, another comparison, a driver
// without a one-row table or without NULL indicators leave the join with the
// layer over the fetch, with the same rows.
TEST_F(QdbTest, AConstantLeftOuterJoinJoinsTheOneRowTable) {
    enum Shape { BARE, FILTERED, LESS, NO_ONE_ROW_TABLE, NO_INDICATORS };
    struct Case {
        Shape shape;
        int32_t id;
        bool merged;
        std::string row;
    };
    const Case cases[] = {
        {BARE, 3, true, "3|three   |0"},          {BARE, 9, true, "NULL|NULL|NULL"},
        {FILTERED, 3, false, "NULL|NULL|NULL"},   {FILTERED, 5, false, "5|five    |0"},
        {LESS, 3, false, "1|one     |0"},         {NO_ONE_ROW_TABLE, 3, false, "3|three   |0"},
        {NO_INDICATORS, 9, false, "NULL|NULL|NULL"},
    };
    const dbs_capability_block caps = dbs_desc.caps;
    const db_new_query_hook_fn hook = dbs_desc.slots.db_new_query_hook;
    for (const Case& k : cases) {
        SQLRowSourcePtr f = Fetch("ttqdb001");
        SQLRowSource& t = *f;
        if (k.shape == FILTERED)
            f.reset(new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 0), 3, new SQLRSSCIntegerConst(4)))));
        if (k.shape == NO_ONE_ROW_TABLE) dbs_desc.slots.db_new_query_hook = nullptr;
        if (k.shape == NO_INDICATORS) dbs_desc.caps.flags1 &= ~0x400;
        SQLRowSourcePtr root(new SQLRSConstLeftOuterJoin(
            std::move(f), SQLSearchCondPtr(Cmp(Col(t, 0), k.shape == LESS ? 2 : 0, new SQLRSSCIntegerConst(k.id)))));
        std::vector<std::string> rows = Run(root);
        dbs_desc.caps = caps;
        dbs_desc.slots.db_new_query_hook = hook;
        EXPECT_EQ(root->GetKind(), k.merged ? SQL_RS_QDB_FETCH : SQL_RS_CONST_LEFT_OUTER_JOIN) << k.shape << k.id;
        if (k.merged) {
            const std::string text = AsFetch(root)->SQLText();
            EXPECT_NE(text.find(" LEFT "), std::string::npos) << text;
        }
        EXPECT_EQ(rows, (std::vector<std::string>{k.row})) << k.shape << " " << k.id;
    }
    // the database's join against the layer's, over every id and a few
    // outside the table, equality on either side
    for (int32_t id = -1; id <= 8; id++)
        for (bool columnLeft : {true, false}) {
            std::vector<std::string> both[2];
            for (int road = 0; road < 2; road++) {
                if (road == 1) dbs_desc.caps.flags1 &= ~0x400;  // no NULL indicators: the layer joins
                SQLRowSourcePtr f = Fetch("ttqdb001");
                SQLRowSource& t = *f;
                SQLRSSCSearchCond* on = columnLeft ? Cmp(Col(t, 0), 0, new SQLRSSCIntegerConst(id))
                                                   : Cmp(new SQLRSSCIntegerConst(id), 0, Col(t, 0));
                SQLRowSourcePtr root(new SQLRSConstLeftOuterJoin(std::move(f), SQLSearchCondPtr(on)));
                both[road] = Run(root);
                dbs_desc.caps = caps;
                EXPECT_EQ(root->GetKind(), road == 0 ? SQL_RS_QDB_FETCH : SQL_RS_CONST_LEFT_OUTER_JOIN);
            }
            EXPECT_EQ(both[0], both[1]) << id << columnLeft;
        }
    // a filter above decides on the joined rows, the row of NULLs included
    for (int32_t id : {3, 9}) {
        SQLRowSourcePtr f = Fetch("ttqdb001");
        SQLRowSource& t = *f;
        SQLRowSourcePtr j(
            new SQLRSConstLeftOuterJoin(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 0), 0, new SQLRSSCIntegerConst(id)))));
        SQLRowSource& x = *j;
        SQLRowSourcePtr root(new SQLRSFilter(std::move(j), SQLSearchCondPtr(new SQLRSSCIsNull(Col(x, 1)))));
        std::vector<std::string> rows = Run(root);
        EXPECT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
        EXPECT_EQ(rows, id == 9 ? std::vector<std::string>{"NULL|NULL|NULL"} : std::vector<std::string>{});
    }
    // a parameter: the statement stays open and joins the value of each run
    SQLParameter p;
    p.Declare(ZSQL_INTEGER, 0, 1);
    SQLRowSourcePtr f = Fetch("ttqdb001");
    SQLRowSource& t = *f;
    SQLRowSourcePtr root(
        new SQLRSConstLeftOuterJoin(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 0), 0, new SQLRSSCParameterRef(&p)))));
    p.SetInteger(5);
    EXPECT_EQ(Run(root), (std::vector<std::string>{"5|five    |0"}));
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    for (int32_t id : {2, 7}) {
        p.SetInteger(id);
        root->Break();
        root->Exec();
        std::vector<std::string> rows;
        while (root->Fetch()) {
            std::string r;
            for (int32_t i = 0; i < root->GetNumCols(); ++i) r += (i ? "|" : "") + Text(*root->GetValueStoreAddr(i));
            rows.push_back(r);
        }
        EXPECT_EQ(rows, (std::vector<std::string>{id == 7 ? "7|seven   |0" : "NULL|NULL|NULL"}));
    }
}

// A parameter is bound before each execution; a NULL value reopens the
// statement with a NULL in place.
TEST_F(QdbTest, ParametersAreBoundBeforeEveryExecution) {
    SQLParameter p;
    p.Declare(ZSQL_INTEGER, 0, 1);
    SQLRowSourcePtr f = Fetch("ttqda001");
    SQLRowSource& t = *f;
    SQLRowSourcePtr root(new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 3), 0, new SQLRSSCParameterRef(&p)))));
    p.SetInteger(2);
    EXPECT_EQ(Sorted(Run(root)), (std::vector<std::string>{"2|bob       |1|2|0", "4|dee       |0|2|0"}));
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    for (int32_t v : {3, 9}) {
        p.SetInteger(v);
        root->Exec();
        int n = 0;
        while (root->Fetch()) ++n;
        EXPECT_EQ(n, v == 3 ? 1 : 0);
    }
    p.SetNull();
    root->Exec();
    EXPECT_EQ(root->Fetch(), 0);
}

}  // namespace

#include "sql/native/sqlnatfetch.h"
#include "sqlnet/sqlnetfetchfactory.h"
#include "sql/qdb/sqlsessionidmapper.h"

namespace {

// The agent's factory makes either fetch and answers a construction error
// by its native code; a session-id mapper maps nothing and deletes what it
// owns.
using qx::QdbTest;

TEST_F(QdbTest, TheFetchFactoryAndTheSessionIdMapper) {
    int32_t error = 0;
    std::unique_ptr<SQLRowSource> q(CreateFetchRowSource("ttqda001", 0, nullptr, 0, &error));
    ASSERT_NE(dynamic_cast<SQLRSQDBFetch*>(q.get()), nullptr);
    std::unique_ptr<SQLRowSource> n(CreateFetchRowSource("ttqda001", 0, nullptr, 1, &error));
    ASSERT_NE(dynamic_cast<SQLRSNatFetch*>(n.get()), nullptr);
    EXPECT_EQ(CreateFetchRowSource("ttnone01", 0, nullptr, 0, &error), nullptr);
    EXPECT_EQ(error, 513);
    static int deleted = 0;
    struct Owned : SQLSessionIdMapperOwned {
        ~Owned() override { ++deleted; }
    };
    {
        SQLSessionIdMapper m(new Owned);
        EXPECT_EQ(m.MapSessionId(17), 17);
        EXPECT_EQ(m.StatementId(), 0);
    }
    EXPECT_EQ(deleted, 1);
}

}  // namespace

// A grouping over a fetch reports its child's combination, but is no fetch
// itself: a join or constant outer join above it stays with the layer.
TEST_F(QdbTest, AJoinOverAGroupedFetchStaysWithTheLayer) {
    auto grouped = [] {
        auto* columns = new SQLGroupColumns;
        columns->Append(SQLRSGroupCol(3, -1));
        auto* specs = new SQLGroupSpecList;
        specs->Append(SQLRSGroupSpec(3, -1));
        specs->Append(SQLRSGroupSpec());
        return SQLRowSourcePtr(new SQLRSGroup(Fetch("ttqda001"), columns, specs));
    };
    const std::string counts = "SELECT " + C(a, "grp") + ",COUNT(*) FROM " + T(a) + " GROUP BY 1";
    for (bool groupLeft : {true, false}) {
        SQLRowSourcePtr g = grouped(), f = Fetch("ttqdb001");
        SQLRowSourcePtr& l = groupLeft ? g : f;
        SQLRowSourcePtr& r = groupLeft ? f : g;
        SQLRSSCColumnRef* li = Col(*l, 0);
        SQLRSSCColumnRef* ri = new SQLRSSCColumnRef(*r->GetColumnDescriptor(0), l->GetNumCols(), 0);
        SQLRowSourcePtr root(new SQLRSJoin(0, std::move(l), std::move(r), SQLSearchCondPtr(Cmp(li, 0, ri))));
        std::vector<std::string> rows = Run(root);
        const std::string join = groupLeft ? "SELECT g.*,y." + C(b, "id") + ",y." + C(b, "label") + ",0 FROM (" + counts +
                                                 ") g, " + T(b) + " y WHERE g." + C(a, "grp") + "=y." + C(b, "id")
                                           : "SELECT y." + C(b, "id") + ",y." + C(b, "label") + ",0,g.* FROM (" + counts +
                                                 ") g, " + T(b) + " y WHERE g." + C(a, "grp") + "=y." + C(b, "id");
        EXPECT_EQ(Sorted(rows), Sorted(Sqlite(join))) << "group on the left: " << groupLeft;
    }
    for (int32_t grp : {2, 9}) {
        SQLRowSourcePtr g = grouped();
        SQLRowSource& t = *g;
        SQLRowSourcePtr root(
            new SQLRSConstLeftOuterJoin(std::move(g), SQLSearchCondPtr(Cmp(Col(t, 0), 0, new SQLRSSCIntegerConst(grp)))));
        std::vector<std::string> rows = Run(root);
        EXPECT_EQ(rows, (std::vector<std::string>{grp == 2 ? "2|2" : "NULL|NULL"}));
    }
}
