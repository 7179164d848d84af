// The nested-loop join over in-memory rows: the four join types before and
// after the rewrites, NULL extension, the FULL OUTER buffer, descriptors,
// the company-number join and the constant left outer join.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "dbsbase/res/dbs_resources.h"
#include "join_fixture.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrscompnrjoin.h"
#include "sql/rowsource/sqlrsfilter.h"

using namespace rx;

namespace {

// L(k, v) and R(k, w), joined on L.k = R.k (columns 0 and 2).
MemRowSource* L() { return Leaf(2, {{1, 10}, {2, 20}, {2, 21}, {4, 40}, {MemCell::Null(), 50}}); }
MemRowSource* R() { return Leaf(2, {{2, 200}, {3, 300}, {2, 201}, {MemCell::Null(), 500}}); }

std::string AllRows(SQLRowSource& rs) {
    Prepare(rs);
    std::string out = Rows(rs);
    rs.Break();
    return out;
}

struct JoinCase {
    int type;
    const char* rows;
};

}  // namespace

TEST(SQLRSJoin, EveryJoinTypeInOrderBeforeAndAfterTheRewrites) {
    const JoinCase cases[] = {
        {SQL_INNER_JOIN, "2,20,2,200 2,20,2,201 2,21,2,200 2,21,2,201"},
        {SQL_LEFT_OUTER_JOIN, "1,10,-,- 2,20,2,200 2,20,2,201 2,21,2,200 2,21,2,201 4,40,-,- -,50,-,-"},
        // The right side drives the loop; the columns stay left, then right.
        {SQL_RIGHT_OUTER_JOIN, "2,20,2,200 2,21,2,200 -,-,3,300 2,20,2,201 2,21,2,201 -,-,-,500"},
        // Left order with partners or NULL-extended, then the unmatched right rows.
        {SQL_FULL_OUTER_JOIN,
         "1,10,-,- 2,20,2,200 2,20,2,201 2,21,2,200 2,21,2,201 4,40,-,- -,50,-,- -,-,3,300 -,-,-,500"},
    };
    for (const JoinCase& c : cases) {
        SQLRowSourcePtr j = Join(c.type, L(), R(), ColCol(0, EQUAL, 2));
        EXPECT_EQ(AllRows(*j), c.rows) << SQLJoinTypeName(c.type);
        // Executed again after the break: the same rows.
        j->Exec();
        int n = 0;
        while (j->Fetch()) n++;
        j->Break();
        SQLRowSourcePtr o = Optimized(Join(c.type, L(), R(), ColCol(0, EQUAL, 2)));
        EXPECT_EQ(AllRows(*o), c.rows) << SQLJoinTypeName(c.type) << " optimized";
        EXPECT_EQ(n, static_cast<int>(std::count(c.rows, c.rows + strlen(c.rows), ' ')) + 1);
    }
}

TEST(SQLRSJoin, EmptyOuterSideNeverExecutesTheInnerSide) {
    MemRowSource* inner = R();
    SQLRSJoin j(SQL_INNER_JOIN, SQLRowSourcePtr(Leaf(2, {})), SQLRowSourcePtr(inner), ColCol(0, EQUAL, 2));
    EXPECT_EQ(AllRows(j), "");
    EXPECT_EQ(inner->execs, 0);
}

TEST(SQLRSJoin, InnerSideRunsOncePerOuterRowAndIsBrokenAtItsEnd) {
    MemRowSource* inner = R();
    SQLRowSourcePtr j = Optimized(Join(SQL_LEFT_OUTER_JOIN, L(), inner, ColCol(0, EQUAL, 2)));
    // The condition moved into a parameterized filter above the inner leaf.
    ASSERT_EQ(j->GetKind(), SQL_RS_JOIN);
    SQLRSJoin* join = static_cast<SQLRSJoin*>(j.get());
    EXPECT_EQ(join->Condition(), nullptr);
    EXPECT_EQ(join->Right()->GetKind(), SQL_RS_FILTER);
    EXPECT_EQ(join->Parameters().Count(), 1);
    AllRows(*j);
    EXPECT_EQ(inner->execs, 5);
    EXPECT_EQ(inner->breaks, 5);
}

TEST(SQLRSJoin, NullSupplyingSideIsNullable) {
    const int types[] = {SQL_INNER_JOIN, SQL_LEFT_OUTER_JOIN, SQL_RIGHT_OUTER_JOIN, SQL_FULL_OUTER_JOIN};
    const char* expect[] = {"3333", "3322", "2233", "2222"};  // the leaves: 3, not NULL
    for (int i = 0; i < 4; i++) {
        SQLRowSourcePtr j = Join(types[i], L(), R(), ColCol(0, EQUAL, 2));
        std::string got;
        for (int c = 0; c < 4; c++) got += std::to_string(j->GetColumnDescriptor(c)->nullable);
        EXPECT_EQ(got, expect[i]) << SQLJoinTypeName(types[i]);
    }
}

TEST(SQLRSJoin, FullOuterJoinBufferSpillsAndKeepsItsMarks) {
    // More right rows than the row cache: the buffer goes to its file and
    // every match mark still counts. In a child: the temporary-file set-up
    // is once per process.
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);
    zt::ChildResult r = zt::run_in_child(
        [] {
            dbs_res.zelk_sql_cacherows = 3;
            MemRowSource* right = new MemRowSource({ZSQL_INTEGER});
            right->AddIntRows(300, [](int64_t row, int32_t) { return static_cast<int32_t>(row); });
            MemRowSource* left = new MemRowSource({ZSQL_INTEGER});
            left->AddIntRows(150, [](int64_t row, int32_t) { return static_cast<int32_t>(row * 2); });
            SQLRSJoin j(SQL_FULL_OUTER_JOIN, SQLRowSourcePtr(left), SQLRowSourcePtr(right), ColCol(0, EQUAL, 1));
            Prepare(j);
            j.Exec();
            int matched = 0, leftOnly = 0, rightOnly = 0, wrong = 0;
            while (j.Fetch()) {
                bool ln = j.GetValueStoreAddr(0)->IsNull(), rn = j.GetValueStoreAddr(1)->IsNull();
                if (!ln && !rn) {
                    wrong += j.GetValueStoreAddr(0)->GetInteger() != j.GetValueStoreAddr(1)->GetInteger();
                    matched++;
                }
                leftOnly += !ln && rn;
                rightOnly += ln && !rn;
            }
            j.Break();
            printf("%d %d %d %d", matched, leftOnly, rightOnly, wrong);
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "150 0 150 0");
}

TEST(SQLRSCompnrJoin, BindsTheCompanyNumberBeforeEveryRightExecution) {
    // Left (company, x); the right side reads its company's rows (k, y).
    MemRowSource* left = Leaf(2, {{100, 1}, {200, 2}, {100, 3}, {300, 4}});
    MemRowSource* leaf = Leaf(2, {{100, 7}, {200, 8}, {100, 9}});
    auto compnr = std::make_shared<SQLCompnrParameters>();
    SQLParameter* p = new SQLParameter();
    compnr->list.Append(p);
    pSQLRSSCValueExprList* a = new pSQLRSSCValueExprList();
    pSQLRSSCValueExprList* b = new pSQLRSSCValueExprList();
    a->Append(Col(0));
    b->Append(new SQLRSSCParameterRef(p));
    SQLRowSourcePtr right(new SQLRSFilter(SQLRowSourcePtr(leaf), SQLSearchCondPtr(new SQLRSSCComparison(a, b, EQUAL))));
    intList ids;
    ids.Append(0);
    std::unique_ptr<SQLRSCompnrJoin> j(
        new SQLRSCompnrJoin(SQL_LEFT_OUTER_JOIN, SQLRowSourcePtr(left), std::move(right), nullptr, ids, compnr, 5));
    EXPECT_EQ(j->GetKind(), SQL_RS_COMPNR_JOIN);
    // The right side runs through its cloner: one prepared copy per company
    // (100 again comes from the cache); the template itself never runs.
    ASSERT_EQ(j->Right()->GetKind(), SQL_RS_CLONER);
    SQLRSCloner* cloner = static_cast<SQLRSCloner*>(j->Right());
    EXPECT_EQ(AllRows(*j), "100,1,100,7 100,1,100,9 200,2,200,8 100,3,100,7 100,3,100,9 300,4,-,-");
    EXPECT_EQ(cloner->ClonesMade(), 3);
    EXPECT_EQ(leaf->execs, 0);
    EXPECT_EQ(AllRows(*j), "100,1,100,7 100,1,100,9 200,2,200,8 100,3,100,7 100,3,100,9 300,4,-,-");
    EXPECT_EQ(cloner->ClonesMade(), 3);  // every company from the cache

    // A clone shares the parameters, has a cloner of its own that reads the
    // clone's setting, and joins the same way after the original is gone.
    SQLRowSourcePtr clone = j->Clone(nullptr);
    j.reset();
    EXPECT_EQ(clone->GetKind(), SQL_RS_COMPNR_JOIN);
    SQLRSJoin* cj = static_cast<SQLRSJoin*>(clone.get());
    ASSERT_EQ(cj->Right()->GetKind(), SQL_RS_CLONER);
    EXPECT_EQ(AllRows(*clone), "100,1,100,7 100,1,100,9 200,2,200,8 100,3,100,7 100,3,100,9 300,4,-,-");
    EXPECT_EQ(static_cast<SQLRSCloner*>(cj->Right())->ClonesMade(), 3);
    // Never combined into a fetch.
    SQLDatabaseInstance* instance = nullptr;
    int32_t tables = 0;
    int combined = 1;
    SQLRowSourcePtr same = clone->CombineJoin(std::move(clone), instance, tables, nullptr, combined);
    EXPECT_EQ(combined, 0);
    EXPECT_EQ(instance, nullptr);
}

TEST(SQLRSConstLeftOuterJoin, MatchingRowsOrOneRowOfNulls) {
    struct {
        std::vector<std::vector<MemCell>> rows;
        const char* expect;
    } cases[] = {
        {{}, "-,-"},
        {{{1, 5}, {2, 6}, {3, 5}}, "1,5 3,5"},
        {{{1, 6}, {2, 6}}, "-,-"},
    };
    for (auto& c : cases) {
        SQLRSConstLeftOuterJoin j(SQLRowSourcePtr(Leaf(2, c.rows)), ColCmp(1, EQUAL, new SQLRSSCIntegerConst(5)));
        EXPECT_EQ(AllRows(j), c.expect);
        EXPECT_EQ(j.GetColumnDescriptor(0)->nullable, 2);
        // Moved into a filter on the child, the answer stays.
        SQLRowSourcePtr o = Optimized(SQLRowSourcePtr(
            new SQLRSConstLeftOuterJoin(SQLRowSourcePtr(Leaf(2, c.rows)), ColCmp(1, EQUAL, new SQLRSSCIntegerConst(5)))));
        ASSERT_EQ(o->GetKind(), SQL_RS_CONST_LEFT_OUTER_JOIN);
        EXPECT_EQ(static_cast<SQLRSConstLeftOuterJoin*>(o.get())->Condition(), nullptr);
        EXPECT_EQ(AllRows(*o), c.expect);
    }
}

TEST(SQLRSConstLeftOuterJoin, AFilterAboveStaysAboveAndSeesTheNullRow) {
    SQLRowSourcePtr tree(new SQLRSFilter(
        SQLRowSourcePtr(new SQLRSConstLeftOuterJoin(SQLRowSourcePtr(Leaf(1, {{1}, {2}})),
                                                    ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(5)))),
        IsNull(0)));
    SQLRowSourcePtr o = Optimized(std::move(tree));
    EXPECT_EQ(o->GetKind(), SQL_RS_FILTER);
    EXPECT_EQ(AllRows(*o), "-");
}

TEST(SQLRSConstLeftOuterJoin, ConditionPartsTheFetchRefusesStillDecideTheMatch) {
    // The filter under the join goes to the fetch with the join; what the
    // fetch does not take joins the join condition instead of being lost.
    struct {
        int bound;
        const char* expect;
    } cases[] = {{1, "2,5"}, {5, "-,-"}};
    for (auto& c : cases) {
        FetchLeaf* f = Fetch(2, 1, 4, {{1, 5}, {2, 5}, {3, 6}});
        SQLRowSourcePtr filtered(new SQLRSFilter(SQLRowSourcePtr(f), ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(c.bound))));
        SQLRowSourcePtr tree(
            new SQLRSConstLeftOuterJoin(std::move(filtered), ColCmp(1, EQUAL, new SQLRSSCIntegerConst(5))));
        SQLRowSourcePtr o = Optimized(std::move(tree));
        EXPECT_EQ(f->offers, 1);
        EXPECT_EQ(AllRows(*o), c.expect);
    }
}

// A RIGHT join over a RIGHT join over a RIGHT join: each level's inner side
// reads none of its join's parameters and is kept for one execution of
// that join, so the innermost leaf runs once per row of its own outer side
// only, not once per row of every level; a new execution reads the rows
// again.
TEST(SQLRSJoin, ANestOfJoinsRunsEachLevelOncePerExecution) {
    MemRowSource* c = Leaf(2, {{1, 100}, {3, 300}});
    MemRowSource* b = Leaf(2, {{1, 10}, {2, 20}, {3, 30}});
    MemRowSource* a = Leaf(2, {{1, 7}, {3, 8}});
    MemRowSource* top = Leaf(1, {{1}, {3}, {5}});
    // c 0..1, b 2..3; a 4..5; top 6
    SQLRowSourcePtr j1 = Join(SQL_RIGHT_OUTER_JOIN, c, b, ColCol(0, EQUAL, 2));
    SQLRowSourcePtr j2 = Join(SQL_RIGHT_OUTER_JOIN, j1.release(), a, ColCol(0, EQUAL, 4));
    SQLRowSourcePtr j = Optimized(Join(SQL_RIGHT_OUTER_JOIN, j2.release(), top, ColCol(2, LESS_THAN, 6)));
    ASSERT_EQ(j->GetKind(), SQL_RS_JOIN);
    EXPECT_EQ(static_cast<SQLRSJoin*>(j.get())->Parameters().Count(), 1);
    EXPECT_EQ(AllRows(*j), "-,-,-,-,-,-,1 1,100,1,10,1,7,3 1,100,1,10,1,7,5 3,300,3,30,3,8,5");
    EXPECT_EQ(top->execs, 1);
    EXPECT_EQ(a->execs, 1);
    EXPECT_EQ(b->execs, 1);
    EXPECT_EQ(c->execs, 3);  // per row of b
    EXPECT_EQ(c->breaks, 3);
    a->AddRow({1, 9});
    j->Exec();
    EXPECT_EQ(Rows(*j), "-,-,-,-,-,-,1 1,100,1,10,1,7,3 1,100,1,10,1,9,3 1,100,1,10,1,7,5 3,300,3,30,3,8,5 1,100,1,10,1,9,5");
    j->Break();
    EXPECT_EQ(a->execs, 2);
    EXPECT_EQ(c->execs, 6);
}

// The part of the inner side that a parameter of the join reaches runs
// again per outer row; an inner join whose side took the join's condition
// is not kept.
TEST(SQLRSJoin, APartThatReadsTheJoinsParameterRunsPerOuterRow) {
    MemRowSource* o = Leaf(1, {{1}, {2}, {3}});
    MemRowSource* x = Leaf(1, {{1}, {3}});
    MemRowSource* y = Leaf(1, {{1}, {3}, {3}});
    // o 0; x 1, y 2
    SQLRowSourcePtr inner = Join(SQL_INNER_JOIN, x, y, ColCol(0, EQUAL, 1));
    SQLRowSourcePtr j = Optimized(Join(SQL_LEFT_OUTER_JOIN, o, inner.release(), ColCol(0, EQUAL, 1)));
    EXPECT_EQ(AllRows(*j), "1,1,1 2,-,- 3,3,3 3,3,3");
    EXPECT_EQ(x->execs, 3);
}

// A part kept by a join may read the parameter of a join above it: it is
// read again in each execution, so each outer row of the join above sees
// the part for its own value.
TEST(SQLRSJoin, AKeptPartIsReadAgainForEachValueOfAnEnclosingParameter) {
    MemRowSource* o = Leaf(1, {{1}, {2}});
    MemRowSource* x = Leaf(1, {{1}, {2}});
    MemRowSource* y = Leaf(1, {{1}, {2}});
    MemRowSource* z = Leaf(1, {{1}, {2}, {3}});
    // o 0; x 1, y 2, z 3: y.k = x.k stays above the RIGHT join of y and z,
    // which reads o.k (in z's filter) and is kept by the inner join
    SQLRowSourcePtr j1 = Join(SQL_RIGHT_OUTER_JOIN, y, z, ColCol(0, EQUAL, 1));
    SQLRowSourcePtr j2 = Join(SQL_INNER_JOIN, x, j1.release(), ColCol(0, EQUAL, 1));
    SQLRowSourcePtr j = Optimized(Join(SQL_LEFT_OUTER_JOIN, o, j2.release(), ColCol(0, EQUAL, 3)));
    EXPECT_EQ(AllRows(*j), "1,1,1,1 2,2,2,2");
    EXPECT_EQ(z->execs, 2);  // once per row of o
}
