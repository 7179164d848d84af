// Subtrees that go to the database as one statement: a join over a
// projected subtree (a derived table or a view) and a union whose sides
// read the same database; a projection that computes what the query
// processor cannot keeps the join with the layer, with the same rows.
#include "qdb_fixture.h"

#include "sql/common/refptr.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrsunion.h"

namespace {

using qx::QdbTest;

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The columns of f in the given order.
SQLRowSourcePtr Project(SQLRowSourcePtr f, std::vector<int32_t> columns) {
    auto* list = new SQLRSSCValueExprRefPtrList;
    for (int32_t c : columns) list->Append(RefPtr<SQLRSSCValueExpr>(QdbTest::Col(*f, c)));
    return SQLRowSourcePtr(new SQLRSProject(std::move(f), list, 0));
}

TEST_F(QdbTest, AJoinOverAProjectedSubtreeIsOneStatement) {
    // (SELECT name, id FROM a WHERE grp = 1) v JOIN b ON v.id = b.id, with
    // the view on either side
    for (bool viewLeft : {true, false}) {
        SQLRowSourcePtr f = Fetch("ttqda001");
        SQLRowSource& t = *f;
        SQLRowSourcePtr filtered(new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 3), 0,
                                                                                    new SQLRSSCIntegerConst(1)))));
        SQLRowSourcePtr view = Project(std::move(filtered), {1, 0});
        SQLRowSourcePtr other = Fetch("ttqdb001");
        const int32_t nv = view->GetNumCols(), no = other->GetNumCols();
        SQLRSSCColumnRef* vi = new SQLRSSCColumnRef(*view->GetColumnDescriptor(1), viewLeft ? 1 : no + 1, 0);
        SQLRSSCColumnRef* oi = new SQLRSSCColumnRef(*other->GetColumnDescriptor(0), viewLeft ? nv : 0, 0);
        SQLRowSourcePtr root(viewLeft ? new SQLRSJoin(0, std::move(view), std::move(other), SQLSearchCondPtr(Cmp(vi, 0, oi)))
                                      : new SQLRSJoin(0, std::move(other), std::move(view), SQLSearchCondPtr(Cmp(oi, 0, vi))));
        std::vector<std::string> rows = Run(root);
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH) << viewLeft;
        const std::string v = "x." + C(a, "name") + ",x." + C(a, "id");
        const std::string o = "y." + C(b, "id") + ",y." + C(b, "label") + ",0";
        EXPECT_EQ(Sorted(rows), Sorted(Sqlite("SELECT " + (viewLeft ? v + "," + o : o + "," + v) + " FROM " + T(a) +
                                              " x, " + T(b) + " y WHERE x." + C(a, "id") + "=y." + C(b, "id") +
                                              " AND x." + C(a, "grp") + "=1")))
            << viewLeft;
    }
}

TEST_F(QdbTest, AProjectionTheProcessorCannotComputeKeepsTheJoin) {
    // (SELECT id, amount + 1 FROM a) v JOIN b ON v.id = b.id
    SQLRowSourcePtr f = Fetch("ttqda001");
    auto* list = new SQLRSSCValueExprRefPtrList;
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(*f, 0)));
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCAdd(Col(*f, 2), new SQLRSSCRealConst(1.0))));
    SQLRowSourcePtr view(new SQLRSProject(std::move(f), list, 0));
    SQLRowSourcePtr other = Fetch("ttqdb001");
    SQLRSSCColumnRef* vi = Col(*view, 0);
    SQLRSSCColumnRef* oi = new SQLRSSCColumnRef(*other->GetColumnDescriptor(0), 2, 0);
    SQLRowSourcePtr root(new SQLRSJoin(0, std::move(view), std::move(other), SQLSearchCondPtr(Cmp(vi, 0, oi))));
    std::vector<std::string> rows = Run(root);
    EXPECT_EQ(root->GetKind(), SQL_RS_JOIN);
    EXPECT_EQ(Sorted(rows), Sorted(Sqlite("SELECT x." + C(a, "id") + ",x." + C(a, "amount") + "+1,y." + C(b, "id") +
                                          ",y." + C(b, "label") + ",0 FROM " + T(a) + " x, " + T(b) + " y WHERE x." +
                                          C(a, "id") + "=y." + C(b, "id"))));
}

TEST_F(QdbTest, AUnionOfFilteredSidesOfOneDatabaseIsOneStatement) {
    auto side = [&](const char* table, int32_t below) {
        SQLRowSourcePtr f = Fetch(table);
        SQLRowSource& t = *f;
        SQLRowSourcePtr filtered(
            new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 0), 2, new SQLRSSCIntegerConst(below)))));
        return Project(std::move(filtered), {0});
    };
    SQLRowSourcePtr root(new SQLRSUnion(side("ttqda001", 4), side("ttqdb001", 9), 1));
    std::vector<std::string> rows = Run(root);
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    EXPECT_EQ(Sorted(rows), Sorted(Sqlite("SELECT " + C(a, "id") + " FROM " + T(a) + " WHERE " + C(a, "id") +
                                          "<4 UNION ALL SELECT " + C(b, "id") + " FROM " + T(b) + " WHERE " +
                                          C(b, "id") + "<9")));
}

}  // namespace

namespace {

// A view on the outer side of a LEFT join whose null-supplying side has a
// WHERE: the database cannot take the join, and the tree keeps the view
// and the join intact (the view goes in the push-down), with SQLite's rows.
TEST_F(QdbTest, AViewWhoseJoinIsRefusedStaysInThePlan) {
    SQLRowSourcePtr view = Project(Fetch("ttqda001"), {0, 1});
    SQLRowSourcePtr f = Fetch("ttqdb001");
    SQLRowSource& t = *f;
    SQLRowSourcePtr other(new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 0), 3, new SQLRSSCIntegerConst(2)))));
    SQLRSSCColumnRef* vi = Col(*view, 0);
    SQLRSSCColumnRef* oi = new SQLRSSCColumnRef(*other->GetColumnDescriptor(0), 2, 0);
    SQLRowSourcePtr root(new SQLRSJoin(1, std::move(view), std::move(other), SQLSearchCondPtr(Cmp(vi, 0, oi))));
    std::vector<std::string> rows = Run(root);
    EXPECT_EQ(root->GetKind(), SQL_RS_JOIN);
    EXPECT_EQ(Sorted(rows), Sorted(Sqlite("SELECT x." + C(a, "id") + ",x." + C(a, "name") + ",y." + C(b, "id") +
                                          ",y." + C(b, "label") + ",y." + C(b, "rcd_utc") + " FROM " + T(a) +
                                          " x LEFT JOIN " + T(b) + " y ON x." + C(a, "id") + "=y." + C(b, "id") +
                                          " AND y." + C(b, "id") + ">2")));
}

}  // namespace
