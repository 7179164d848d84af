// Sorts, groupings, joins, unions and constant left outer joins: pushed
// into the native fetch over SQLite they give the rows of the layer's own
// operators; as subtrees of row sources they become one statement whose
// text SQLite takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "../rowsource/rs_fixture.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "native_fixture.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqltextcontent.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/native/sqlnatfetch.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsunion.h"
#include "sql/value/sqlvaluetype.h"

namespace {

using nx::Sorted;
using nx::Text;

// Runs operations twice, once with the layer's own row sources over rows in memory and once pushed
// into a native fetch that executes on SQLite, and compares the rows; other tests check just the
// statement texts. The Pushdowns fixture loads kData into ttbbb001 and offers the same rows
// through Mem. Its SetUp publishes the test's database in nativeDb, where the statement creator
// finds it. Pushing comes first, then Open prepares the fetch and attaches it to the session, and
// then rows are read. Where SQL leaves the order open, both results go through Sorted.
sqlite3* nativeDb = nullptr;
// The creator is registered as a plain function and receives nothing but the session, so it takes
// the database from nativeDb when it is called.
SQLRSNatStmt* SQLiteCreator(dbs_session*) { return sqlite_native_stmt(nativeDb); }
// Answers the driver's question for a table with one row by writing its name into the caller's
// buffer. Tests that set this hook create the table onerow themselves.
void OneRowTable(dbs_session*, dbs_owner_head*, char* text) { strcpy(text, "onerow"); }

// Column i of the input, counted from 0. Above a join the right side's columns follow those of the
// left: with three columns on each side, Ref(4) is column 1 of the right input.
SQLRSSCColumnRef* Ref(int i) {
    ColumnDescriptor d;
    d.Init("", ZSQL_INTEGER, 0, 0, 1, 2, 1);
    return new SQLRSSCColumnRef(d, i, 0);
}
// The expressions go into the lists and the lists into the comparison, with one owning pointer
// coming back. Make new operands for each condition and do not use one expression in two of them.
SQLSearchCondPtr Cmp(SQLRSSCValueExpr* l, int op, SQLRSSCValueExpr* r) {
    pSQLRSSCValueExprList* a = new pSQLRSSCValueExprList;
    pSQLRSSCValueExprList* b = new pSQLRSSCValueExprList;
    a->Append(l);
    b->Append(r);
    return SQLSearchCondPtr(new SQLRSSCComparison(a, b, op));
}
SQLRSSCValueExpr* I(int v) { return new SQLRSSCIntegerConst(v); }

// ttbbb001: k 1..10, v (NULL for k 3 and 8, repeated values), k % 3.
const std::vector<std::vector<int>> kData = {{1, 2}, {2, 7}, {3, -1}, {4, 9}, {5, 2}, {6, 6}, {7, 1}, {8, -1},
                                             {9, 9}, {10, 10}};

// Returns a new list that its taker comes to own, so two consumers need two calls.
SQLSortSpecList* Sorts(std::initializer_list<SQLSortSpec> specs) {
    SQLSortSpecList* l = new SQLSortSpecList;
    for (const SQLSortSpec& s : specs) l->Append(s);
    return l;
}

struct Pushdowns : nx::SessionTest {
    void SetUp() override {
        nx::SessionTest::SetUp();
        // Must hold the open database before a fetch asks the creator for a statement.
        nativeDb = db.db;
        SQLRSNatSetStmtCreator(SQLiteCreator);
        dbs_desc.caps.yes_no[DBS_YN_NULLS_SORT_FIRST] = 1;  // as SQLite orders
        // In kData -1 stands for NULL. The third database column, declared as a time in the
        // dictionary, gets k % 3 and so has repeated values to group by: k = 8 is stored as (8,
        // NULL, 2).
        for (auto& r : kData)
            db.Exec("INSERT INTO ttbbb001000 VALUES (" + std::to_string(r[0]) + "," +
                    (r[1] < 0 ? std::string("NULL") : std::to_string(r[1])) + "," + std::to_string(r[0] % 3) + ")");
    }
    void TearDown() override {
        // The hook is a global slot that some tests fill; emptied here, it cannot answer for the
        // next test.
        dbs_desc.slots.db_new_query_hook = nullptr;
        nx::SessionTest::TearDown();
    }
    // The rows must stay equal to those SetUp inserts, with the same handling of -1 and the same
    // third column, since the comparisons rest on both sides having the same input.
    static MemRowSource* Mem() {
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER});
        for (auto& r : kData) m->AddRow({r[0], r[1] < 0 ? MemCell::Null() : MemCell(r[1]), r[0] % 3});
        return m;
    }
    std::string Own(SQLRowSource& rs) {
        rx::Prepare(rs);
        return rx::Rows(rs);
    }
    // Prepared and attached to the session.
    void Open(SQLRowSource& rs) {
        SQLPrepareContext ctx;
        rs.Prepare(ctx);
        // The cast is unchecked, so rs must be a native fetch. Trees from the optimizer have their
        // kind asserted before they come here.
        static_cast<SQLRSNatFetch&>(rs).DoAttach(sessionId);
    }
    std::string Native(SQLRowSource& rs) {
        Open(rs);
        return rx::Rows(rs);
    }
    // Also an unchecked cast. The pointer owns nothing and is valid as long as the fetch lives.
    static SQLRSNatFetch* As(SQLRowSourcePtr& p) { return static_cast<SQLRSNatFetch*>(p.get()); }
};

TEST_F(Pushdowns, SortsInTheOrderOfTheLayersSort) {
    // Functions and not lists, because a case needs its list twice: one goes to the layer's sort
    // and one to the native fetch.
    const std::vector<std::function<SQLSortSpecList*()>> cases = {
        [] { return Sorts({SQLSortSpec(1, -1, 0), SQLSortSpec(0, -1, 1)}); },  // NULLs first
        [] { return Sorts({SQLSortSpec(1, -1, 1), SQLSortSpec(0, -1, 0)}); },  // NULLs last
        [] { return Sorts({SQLSortSpec(2, -1, 1), SQLSortSpec(1, -1, 0), SQLSortSpec(0, -1, 0)}); },
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        // The keys end in k, which is unique, so there is one correct order. Case 0 sorts by v and
        // then by k descending: the NULLs give k 8 and 3, then v = 1 gives 7, v = 2 gives 5 and 1,
        // and so on up to 10.
        SQLRSSort own(SQLRowSourcePtr(Mem()), cases[i](), 0);
        const std::string want = Own(own);
        SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
        // Goes in as 4, so the 1 expected afterwards must have been written by PushSort.
        int placement = 4;
        ASSERT_EQ(As(f)->PushSort(cases[i](), placement), 1);
        EXPECT_EQ(placement, 1);
        // Compared without Sorted, since the order of the rows is what is tested.
        EXPECT_EQ(Native(*f), want) << Text(As(f)->GetStatement());
    }
    SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
    EXPECT_EQ(Text(As(f)->GetStatement()), "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0");
    int placement = 1;
    ASSERT_EQ(As(f)->PushSort(Sorts({SQLSortSpec(1, -1, 1)}), placement), 1);
    // The sort column counts from 0 and the ORDER BY position from 1, so column 1 becomes 2.
    EXPECT_EQ(Text(As(f)->GetStatement()), "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 ORDER BY 2 DESC");
    // NULLs after the data are asked for: the database cannot, the sort stays.
    std::unique_ptr<SQLSortSpecList> kept(Sorts({SQLSortSpec(0, -1, 0)}));
    placement = 2;
    SQLRowSourcePtr g(new SQLRSNatFetch("ttbbb001", 0));
    // On refusal the list still belongs to the caller, which is why it is passed with get and kept
    // in a unique_ptr. An accepted list belongs to the fetch. The refusal also leaves placement
    // and statement as they were.
    EXPECT_EQ(As(g)->PushSort(kept.get(), placement), 0);
    EXPECT_EQ(placement, 2);
    EXPECT_EQ(Text(As(g)->GetStatement()), "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0");
}

// Group column 2 (or none) with every set function.
struct GroupCase {
    // An empty list means one group over all rows and a statement without GROUP BY.
    std::vector<int> columns;
    const char* text;
};

// The order of the specs is the order of the result columns, with the group column in front when
// there is one. A spec without arguments counts rows. Over the whole table COUNT(*) is 10 but the
// count of column 1 is 8, because two of its values are NULL, which the sum and minimum skip as
// well.
SQLGroupSpecList* AllFunctions(bool grouped) {
    SQLGroupSpecList* l = new SQLGroupSpecList;
    if (grouped) l->Append(SQLRSGroupSpec(2, -1));
    l->Append(SQLRSGroupSpec());
    l->Append(SQLRSGroupSpec(Ref(1), SQL_SET_SUM));
    l->Append(SQLRSGroupSpec(Ref(1), SQL_SET_MIN));
    l->Append(SQLRSGroupSpec(Ref(0), SQL_SET_MAX));
    l->Append(SQLRSGroupSpec(Ref(0), SQL_SET_AVG));
    l->Append(SQLRSGroupSpec(Ref(1), SQL_SET_COUNT));
    return l;
}

TEST_F(Pushdowns, GroupsWithTheLayersSetFunctions) {
    const GroupCase cases[] = {
        {{2},
         "SELECT t0.t_rcd_utc,COUNT(*),SUM(t0.t_v),MIN(t0.t_v),MAX(t0.t_k),AVG(t0.t_k),COUNT(t0.t_v) FROM "
         "ttbbb001000 t0 GROUP BY t0.t_rcd_utc"},
        {{}, "SELECT COUNT(*),SUM(t0.t_v),MIN(t0.t_v),MAX(t0.t_k),AVG(t0.t_k),COUNT(t0.t_v) FROM ttbbb001000 t0"},
    };
    for (const GroupCase& c : cases) {
        // Makes a new list per call, as the layer's group and the pushed one each need their own.
        auto columns = [&c] {
            SQLGroupColumns* g = new SQLGroupColumns;
            for (int i : c.columns) g->Append(SQLRSGroupCol(i, -1));
            return g;
        };
        SQLRSGroup own(SQLRowSourcePtr(Mem()), columns(), AllFunctions(!c.columns.empty()));
        const std::string want = Sorted(Own(own));
        SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
        std::unique_ptr<SQLGroupColumns> cols(columns());
        std::unique_ptr<SQLGroupSpecList> specs(AllFunctions(!c.columns.empty()));
        int accepted = 0;
        // f is empty once it has been moved into the call, so the fetch is reached through a
        // pointer taken beforehand. The row source that comes back is put into f again. The other
        // push calls follow the same pattern.
        SQLRSNatFetch* raw = As(f);
        f = raw->PushGroup(std::move(f), cols.get(), specs.get(), accepted);
        ASSERT_EQ(accepted, 1);
        // After acceptance the lists belong to the statement. Without the release they would be
        // deleted twice.
        cols.release();
        specs.release();
        EXPECT_EQ(Text(As(f)->GetStatement()), c.text);
        // The fetch must now describe the grouped result, not the three columns of the table,
        // because operators above it count on these numbers.
        EXPECT_EQ(As(f)->GetNumCols(), own.GetNumCols());
        EXPECT_EQ(Sorted(Native(*f)), want);
    }
    // A grouping over a sorted statement stays with the layer.
    SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
    int placement = 4;
    ASSERT_EQ(As(f)->PushSort(Sorts({SQLSortSpec(0, -1, 0)}), placement), 1);
    SQLGroupColumns cols;
    std::unique_ptr<SQLGroupSpecList> specs(AllFunctions(false));
    // Starts at 1 so that the 0 below must come from the refusal. The lists stay with the test:
    // cols lives on the stack and specs in its unique_ptr.
    int accepted = 1;
    SQLRSNatFetch* raw = As(f);
    f = raw->PushGroup(std::move(f), &cols, specs.get(), accepted);
    EXPECT_EQ(accepted, 0);
}

TEST_F(Pushdowns, JoinsOfEveryType) {
    const char* texts[] = {
        "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM ttbbb001000 t0 INNER JOIN ttbbb001000 t1 "
        "ON t0.t_k=t1.t_v",
        "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM ttbbb001000 t0 LEFT JOIN ttbbb001000 t1 "
        "ON t0.t_k=t1.t_v",
        "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM ttbbb001000 t0 RIGHT JOIN ttbbb001000 t1 "
        "ON t0.t_k=t1.t_v",
        "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM ttbbb001000 t0 FULL JOIN ttbbb001000 t1 "
        "ON t0.t_k=t1.t_v",
    };
    // The type is also the index into texts, so the texts have to stand in the order of the join
    // constants: inner, left, right, full.
    for (int type = SQL_INNER_JOIN; type <= SQL_FULL_OUTER_JOIN; type++) {
        SCOPED_TRACE(type);
        // Compares k on the left with v on the right, since 4 is column 1 after the three left
        // columns. Eight pairs match. Left k 3, 4, 5 and 8 find no partner, nor do the two right
        // rows with a NULL v, which gives 8, 12, 10 and 14 rows for the four types.
        SQLRSJoin own(type, SQLRowSourcePtr(Mem()), SQLRowSourcePtr(Mem()), Cmp(Ref(0), EQUAL, Ref(4)));
        const std::string want = Sorted(Own(own));
        SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
        SQLRSNatFetch* right = new SQLRSNatFetch("ttbbb001", 0);
        int created = 0;
        SQLRSNatFetch* raw = As(f);
        // Takes all four types in spite of its name. The right fetch and the condition are handed
        // over as plain pointers and are not touched here again.
        f = raw->CreateLeftOuterJoin(std::move(f), type, right, Cmp(Ref(0), EQUAL, Ref(4)).release(), created);
        ASSERT_EQ(created, 1);
        EXPECT_EQ(Text(As(f)->GetStatement()), texts[type]);
        EXPECT_EQ(Sorted(Native(*f)), want);
    }
}

TEST_F(Pushdowns, UnionsWithAndWithoutAll) {
    const char* texts[] = {
        "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 WHERE (t0.t_k<7) UNION SELECT t1.t_k,t1.t_v,"
        "t1.t_rcd_utc FROM ttbbb001000 t1 WHERE (t1.t_k>3)",
        "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 WHERE (t0.t_k<7) UNION ALL SELECT t1.t_k,t1.t_v,"
        "t1.t_rcd_utc FROM ttbbb001000 t1 WHERE (t1.t_k>3)",
    };
    // The value picks the text and the kind of union. The branches overlap in k 4, 5 and 6, which
    // tells the two apart: six and seven rows give 13 with ALL and 10 without.
    for (int all = 0; all <= 1; all++) {
        SCOPED_TRACE(all);
        SQLRSUnion own(SQLRowSourcePtr(new SQLRSFilter(SQLRowSourcePtr(Mem()), Cmp(Ref(0), LESS_THAN, I(7)))),
                       SQLRowSourcePtr(new SQLRSFilter(SQLRowSourcePtr(Mem()), Cmp(Ref(0), GREATER_THAN, I(3)))), all);
        const std::string want = Sorted(Own(own));
        SQLRowSourcePtr l(new SQLRSNatFetch("ttbbb001", 0)), r(new SQLRSNatFetch("ttbbb001", 0));
        SQLSearchCondPtr rest;
        SQLRSNatFetch* raw = As(l);
        l = raw->PushFilter(std::move(l), Cmp(Ref(0), LESS_THAN, I(7)), rest);
        raw = As(r);
        r = raw->PushFilter(std::move(r), Cmp(Ref(0), GREATER_THAN, I(3)), rest);
        // A merge is reported by returning l itself. The assertion has to come before the release,
        // because r still owns its fetch if the merge is refused.
        ASSERT_EQ(As(l)->CreateUnionWithFetch(As(r), all), l.get());
        r.release();  // deleted by the merge
        // One context writes both branches, so the right one goes on with t1 and does not start at
        // t0 again.
        EXPECT_EQ(Text(As(l)->GetStatement()), texts[all]);
        EXPECT_EQ(Sorted(Native(*l)), want);
    }
}

TEST_F(Pushdowns, ConstantLeftOuterJoinGivesOneNullRowWhenNothingMatches) {
    db.Exec("CREATE TABLE onerow (x INTEGER)");
    // The single row is what keeps the result from being empty; a second one would double the rows
    // that match.
    db.Exec("INSERT INTO onerow VALUES (1)");
    dbs_desc.slots.db_new_query_hook = OneRowTable;
    // k = 5 matches one row, 99 matches none and must give a single row of NULLs.
    for (int k : {5, 99}) {
        SCOPED_TRACE(k);
        SQLRSConstLeftOuterJoin own(SQLRowSourcePtr(Mem()), Cmp(Ref(0), EQUAL, I(k)));
        const std::string want = Own(own);
        SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
        SQLRSNatFetch* raw = As(f);
        f = raw->CreateConstLeftOuterJoin(std::move(f), Cmp(Ref(0), EQUAL, I(k)).release());
        // The condition has to stay in ON: in WHERE it would remove the row of NULLs again. The
        // one-row table comes first in FROM but is t1, because the select list has already
        // numbered the data table as t0.
        EXPECT_EQ(Text(As(f)->GetStatement()),
                  "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM onerow t1 LEFT JOIN ttbbb001000 t0 ON t0.t_k=" +
                      std::to_string(k));
        EXPECT_EQ(Native(*f), want);
    }
}

// Subtrees of row sources over native fetches: one statement each.
TEST_F(Pushdowns, SubtreesOfEveryOperatorBecomeOneStatement) {
    // The table may stay empty, since these statements are prepared but not run.
    db.Exec("CREATE TABLE onerow (x INTEGER)");
    dbs_desc.slots.db_new_query_hook = OneRowTable;
    auto leaf = [] { return SQLRowSourcePtr(new SQLRSNatFetch("ttbbb001", 0)); };
    struct Case {
        // Functions again, so that a tree is built when its case runs and each leaf is a new
        // fetch.
        std::function<SQLRowSourcePtr()> tree;
        const char* text;  // none: not expressible
    };
    const Case cases[] = {
        {[&] {
             SQLGroupColumns* g = new SQLGroupColumns;
             g->Append(SQLRSGroupCol(2, -1));
             return SQLRowSourcePtr(new SQLRSGroup(leaf(), g, AllFunctions(true)));
         },
         "SELECT t0.t_rcd_utc,COUNT(*),SUM(t0.t_v),MIN(t0.t_v),MAX(t0.t_k),AVG(t0.t_k),COUNT(t0.t_v) FROM "
         "ttbbb001000 t0 GROUP BY t0.t_rcd_utc"},
        {[&] { return SQLRowSourcePtr(new SQLRSUnion(leaf(), leaf(), 1)); },
         "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 UNION ALL SELECT t1.t_k,t1.t_v,t1.t_rcd_utc FROM "
         "ttbbb001000 t1"},
        {[&] {
             // The inner union goes into a derived table so that its removal of duplicates stays
             // inside it. Here the outer UNION ALL gives 10 + 10 = 20 rows. Written flat, A UNION
             // ALL B UNION C is evaluated from the left, and the last UNION would reduce all of it
             // to 10.
             SQLRowSourcePtr u(new SQLRSUnion(leaf(), leaf(), 0));
             return SQLRowSourcePtr(new SQLRSUnion(leaf(), std::move(u), 1));
         },
         "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 UNION ALL SELECT a1.c000 AS c000,a1.c001 AS "
         "c001,a1.c002 AS c002 FROM (SELECT t2.t_k AS c000,t2.t_v AS c001,t2.t_rcd_utc AS c002 FROM ttbbb001000 t2 "
         "UNION SELECT t3.t_k AS c000,t3.t_v AS c001,t3.t_rcd_utc AS c002 FROM ttbbb001000 t3) a1"},
        {[&] {
             // Ref(3) is the first column of the right side and is written as t1.t_k.
             return SQLRowSourcePtr(new SQLRSJoin(SQL_LEFT_OUTER_JOIN, leaf(), leaf(), Cmp(Ref(1), EQUAL, Ref(3))));
         },
         "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM ttbbb001000 t0 LEFT JOIN ttbbb001000 t1 "
         "ON t0.t_v=t1.t_k"},
        {[&] {
             SQLRowSourcePtr j(new SQLRSJoin(SQL_INNER_JOIN, leaf(), leaf(), Cmp(Ref(0), EQUAL, Ref(3))));
             // A filter above an inner join becomes the WHERE of the joined statement, with its
             // column 4 translated to t1.t_v.
             return SQLRowSourcePtr(new SQLRSFilter(std::move(j), Cmp(Ref(4), GREATER_THAN, I(2))));
         },
         "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM ttbbb001000 t0 INNER JOIN ttbbb001000 "
         "t1 ON t0.t_k=t1.t_k WHERE (t1.t_v>2)"},
        {[&] { return SQLRowSourcePtr(new SQLRSConstLeftOuterJoin(leaf(), Cmp(Ref(1), EQUAL, I(9)))); },
         "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM onerow t1 LEFT JOIN ttbbb001000 t0 ON t0.t_v=9"},
        {[&] { return SQLRowSourcePtr(new SQLRSSort(leaf(), Sorts({SQLSortSpec(0, -1, 0)}), 0)); }, nullptr},
        {[&] { return SQLRowSourcePtr(new SQLRSUnion(leaf(), SQLRowSourcePtr(Mem()), 0)); }, nullptr},
        {[&] {
             // One leaf in memory is enough to make the whole tree inexpressible, on whichever
             // side it stands.
             return SQLRowSourcePtr(new SQLRSJoin(SQL_INNER_JOIN, SQLRowSourcePtr(Mem()), leaf(), Cmp(Ref(0), EQUAL, Ref(3))));
         },
         nullptr},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        SQLRowSourcePtr tree = c.tree();
        SQLNatTranslation k;
        // The tree is lent and still owned by the test, while the resulting statement belongs to
        // s. A null result means that the tree cannot be written as one statement, as for a sort
        // at the top.
        std::unique_ptr<SQLRSNatStatement> s(NatCreateSubquery(tree.get(), k));
        if (!c.text) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(Text(s.get()), c.text);
        // Preparing makes SQLite resolve table and column names too, so a wrong alias is caught
        // here and not just a syntax error.
        EXPECT_EQ(db.Prepares(Text(s.get())), "");
    }
}

}  // namespace

namespace {

// A multi-language column read from the table and its shadow table; the
// tree's usage leaves only the shadow joins of the languages it reads.
TEST_F(Pushdowns, MultiLanguageColumnsThroughTheShadowTable) {
    ASSERT_NE(build("table ttord001 compnr 0\n" + std::string(zt::counters()) +
                    "column orno long\ncolumn descr string 20 mlf 3\ncolumn rcd_utc time\nindex 1 unique orno\n"),
              nullptr);
    // t__descr is the prefix t_ followed by _descr, the column that holds the language of the text
    // beside it. The uuid links a row to its translations.
    db.Exec("CREATE TABLE ttord001000 (t_orno INTEGER, t__descr TEXT, t_descr TEXT, t__uuid BLOB, t_rcd_utc INTEGER)");
    db.Exec("CREATE TABLE ttord001000_sh (t__uuid BLOB, t__lang TEXT, t__descr TEXT, t_descr TEXT)");
    db.Exec("INSERT INTO ttord001000 VALUES (1, 'en_US', 'desk', X'01', 5)");
    // The fetch uses inner joins to the shadow table, so an order needs a row for each joined
    // language. A missing translation is therefore stored as a row with NULL texts; without the
    // fr_FR row the order would vanish from the result.
    db.Exec("INSERT INTO ttord001000_sh VALUES (X'01', 'de_DE', 'de_DE', 'Tisch'), (X'01', 'fr_FR', NULL, NULL)");
    // Gives an element as language and text, or "-" for NULL, so that one comparison checks both.
    auto element = [](SQLValueStore* v, uint32_t i) {
        const SQLValueStore& e = v->GetElement(i);
        return e.IsNull() ? std::string("-") : std::string(e.GetMLLanguage()) + ":" + e.GetMLText();
    };
    {
        SQLRowSourcePtr f(new SQLRSNatFetch("ttord001", 0));
        const std::string t = Text(As(f)->GetStatement());
        EXPECT_EQ(t.substr(t.find(" FROM")),
                  " FROM ttord001000 t0 INNER JOIN ttord001000_sh s_de_DE_t0 ON s_de_DE_t0.t__uuid = t0.t__uuid AND "
                  "s_de_DE_t0.t__lang = 'de_DE' INNER JOIN ttord001000_sh s_fr_FR_t0 ON s_fr_FR_t0.t__uuid = "
                  "t0.t__uuid AND s_fr_FR_t0.t__lang = 'fr_FR'");
        Open(*f);
        f->Exec();
        ASSERT_EQ(f->Fetch(), 1);
        // Column 1 in the layer's count, although the statement reads several database columns for
        // it: the three languages come back as one array value.
        SQLValueStore* descr = f->GetValueStoreAddr(1);
        ASSERT_EQ(descr->GetType(), ZSQL_ARRAY);
        // Element 0 is the base table's own text; the others come from the shadow rows, in the
        // order of the languages.
        EXPECT_EQ(element(descr, 0), "en_US:desk");
        EXPECT_EQ(element(descr, 1), "de_DE:Tisch");
        EXPECT_EQ(element(descr, 2), "-");  // no translation
        EXPECT_EQ(f->GetValueStoreAddr(2)->GetTimestamp(), 5);
        EXPECT_EQ(f->Fetch(), 0);
    }
    // Languages 0 and 2 read: one shadow join; without usage nothing changes.
    SQLRowSourcePtr f(new SQLRSNatFetch("ttord001", 0));
    const std::string all = Text(As(f)->GetStatement());
    SQLRSNatFetch* raw = As(f);
    // A null usage means that nothing is known about what the tree reads, so all joins must stay.
    f = raw->SimplifyTree(std::move(f), nullptr);
    EXPECT_EQ(Text(As(f)->GetStatement()), all);
    SQLSimplifyInfo info;
    info.AddColumnUsage(0, ColumnUsageInfo{1, 0});
    // The mask 0x5 is 101 in binary, languages 0 and 2. Language 0 needs no join, as it stands in
    // the base table, and language 1 is unread, so of the two shadow joins the fr_FR one remains.
    info.AddColumnUsage(1, ColumnUsageInfo{0x5, 0});
    raw = As(f);
    f = raw->SimplifyTree(std::move(f), &info);
    const std::string t = Text(As(f)->GetStatement());
    EXPECT_EQ(t.substr(t.find(" FROM")), " FROM ttord001000 t0 INNER JOIN ttord001000_sh s_fr_FR_t0 ON "
                                         "s_fr_FR_t0.t__uuid = t0.t__uuid AND s_fr_FR_t0.t__lang = 'fr_FR'");
    EXPECT_EQ(db.Prepares(t), "");
}

}  // namespace

namespace {

// One language of a split multi-language column spans three database
// columns: its parts come back as one text.
TEST_F(Pushdowns, OneLanguageOfASplitMultiLanguageColumn) {
    ASSERT_NE(build("table ttord001 compnr 0\n" + std::string(zt::counters()) +
                    "column orno long\ncolumn descr string 600 mlf 3\ncolumn rcd_utc time\nindex 1 unique orno\n"),
              nullptr);
    SQLRowSourcePtr f(new SQLRSNatFetch("ttord001", 0));
    SQLGroupColumns* cols = new SQLGroupColumns;
    // Column 1 in language 1, which is de_DE. The group column and the first spec must name the
    // same pair, or the select list would hold a column that is not grouped.
    cols->Append(SQLRSGroupCol(1, 1));
    SQLGroupSpecList* specs = new SQLGroupSpecList;
    specs->Append(SQLRSGroupSpec(1, 1));
    specs->Append(SQLRSGroupSpec());
    int accepted = 0;
    SQLRSNatFetch* raw = As(f);
    f = raw->PushGroup(std::move(f), cols, specs, accepted);
    // From here on the lists belong to the fetch, and the test does not delete them.
    ASSERT_EQ(accepted, 1);
    // The language's three parts appear one by one in both the select list and GROUP BY. The fr_FR
    // join is still present though nothing reads it, since no usage has been given to the fetch.
    EXPECT_EQ(Text(As(f)->GetStatement()),
              "SELECT  s_de_DE_t0.t_descr_1, s_de_DE_t0.t_descr_2, s_de_DE_t0.t_descr_3,COUNT(*) FROM ttord001000 t0 "
              "INNER JOIN ttord001000_sh s_de_DE_t0 ON s_de_DE_t0.t__uuid = t0.t__uuid AND s_de_DE_t0.t__lang = "
              "'de_DE' INNER JOIN ttord001000_sh s_fr_FR_t0 ON s_fr_FR_t0.t__uuid = t0.t__uuid AND "
              "s_fr_FR_t0.t__lang = 'fr_FR' GROUP BY  s_de_DE_t0.t_descr_1, s_de_DE_t0.t_descr_2, "
              "s_de_DE_t0.t_descr_3");
    db.Exec("CREATE TABLE ttord001000 (t_orno INTEGER, t__descr TEXT, t_descr_1 TEXT, t_descr_2 TEXT, t_descr_3 TEXT, "
            "t__uuid BLOB, t_rcd_utc INTEGER)");
    db.Exec("CREATE TABLE ttord001000_sh (t__uuid BLOB, t__lang TEXT, t__descr TEXT, t_descr_1 TEXT, t_descr_2 TEXT, "
            "t_descr_3 TEXT)");
    // Two rows with equal German texts fall into one group, hence the count of 2 below. Both get a
    // fr_FR row as well, because the unused inner join would otherwise drop them.
    for (const char* u : {"X'01'", "X'02'"}) {
        db.Exec(std::string("INSERT INTO ttord001000 VALUES (1, 'en_US', 'a', '', '', ") + u + ", 0)");
        for (const char* l : {"'de_DE'", "'fr_FR'"})
            db.Exec(std::string("INSERT INTO ttord001000_sh VALUES (") + u + ", " + l + ", " + l + ", 'abc', 'def', 'g')");
    }
    Open(*f);
    f->Exec();
    ASSERT_EQ(f->Fetch(), 1);
    // Each part padded to its declared size (255, 255, 90) in classic store mode.
    SQLValueStore* v = f->GetValueStoreAddr(0);
    ASSERT_EQ(v->GetType(), ZSQL_STRING);
    // The declared 600 is split as 255 + 255 + 90, and the padding makes up the rest: 3 + 252, 3 +
    // 252 and 1 + 89. The length is passed explicitly so that the trailing blanks are compared
    // too.
    EXPECT_EQ(std::string(v->GetString(), v->GetLength()),
              "abc" + std::string(252, ' ') + "def" + std::string(252, ' ') + "g" + std::string(89, ' '));
    // The layer's column 1 is the count, although the database returns it as the fourth column:
    // the three parts before it count as one.
    EXPECT_EQ(f->GetValueStoreAddr(1)->GetInteger(), 2);
    EXPECT_EQ(f->Fetch(), 0);
}

}  // namespace

namespace {

// A fixed text comes back at its declared length in display
// positions: a wide character counts two, a longer text is cut, a shorter
// one padded.
TEST_F(Pushdowns, FixedTextsToTheirDeclaredPositions) {
    ASSERT_NE(build("table ttmbs001 compnr 0\n" + std::string(zt::counters()) +
                    "column k long\ncolumn name mbstring 4\ncolumn rcd_utc time\nindex 1 unique k\n"),
              nullptr);
    db.Exec("CREATE TABLE ttmbs001000 (t_k INTEGER, t_name TEXT, t_rcd_utc INTEGER)");
    // The cast puts the raw bytes into a text column unchanged, which a quoted literal could not
    // express in plain characters.
    db.Exec("INSERT INTO ttmbs001000 VALUES (1, CAST(X'9BC0A1A2616263' AS TEXT), 0), (2, 'x', 0), (3, NULL, 0), "
            "(4, CAST(X'9B41A1A2616263' AS TEXT), 0)");
    // Classic store mode keeps the text single-byte: the driver's fixed
    // characters ask for the cut.
    dbs_desc.caps.yes_no[DBS_YN_FIXED_CHAR] = 1;
    SQLRowSourcePtr f(new SQLRSNatFetch("ttmbs001", 0));
    // The length is in display positions, not bytes: an accepted text below has seven bytes.
    EXPECT_EQ(As(f)->GetColumnDescriptor(1)->length, 4u);
    int placement = 4;
    // Sorting by k fixes the order in which the names arrive, as they are compared by position.
    ASSERT_EQ(As(f)->PushSort(Sorts({SQLSortSpec(0, -1, 0)}), placement), 1);
    Open(*f);
    f->Exec();
    std::vector<std::string> names;
    while (f->Fetch() == 1) {
        SQLValueStore* v = f->GetValueStoreAddr(1);
        // Built from pointer and length, so the padding of "x   " takes part in the comparison.
        names.push_back(v->IsNull() ? "-" : std::string(v->GetString(), v->GetLength()));
    }
    // The first text is cut after b: 2 positions for the wide character and 2 letters make 4. The
    // last one keeps all three letters, as its leading character counts one. The literals are
    // split after the escapes because a and b are hexadecimal digits and would otherwise be read
    // as part of the last escape.
    const std::vector<std::string> want = {"\x9b\xc0\xa1\xa2" "ab", "x   ", "-", "\x9b\x41\xa1\xa2" "abc"};
    EXPECT_EQ(names, want);
}

}  // namespace

namespace {

// Unions and joins of native fetches through the optimizer: the union's
// right child and the join's children merge into one native statement,
// with the rows of the layer's own operators.
TEST_F(Pushdowns, UnionsAndJoinsOfTheTreeMergeIntoOneFetch) {
    // The filters sit directly above the leaves, so the optimizer has to push them down before the
    // two branches can merge.
    auto filtered = [](SQLRowSourcePtr leaf, int op, int v) {
        return SQLRowSourcePtr(new SQLRSFilter(std::move(leaf), Cmp(Ref(0), op, I(v))));
    };
    auto nat = [] { return SQLRowSourcePtr(new SQLRSNatFetch("ttbbb001", 0)); };
    auto mem = [] { return SQLRowSourcePtr(Mem()); };
    for (int all = 0; all <= 1; all++) {
        SCOPED_TRACE(all);
        SQLRSUnion own(filtered(mem(), LESS_THAN, 7), filtered(mem(), GREATER_THAN, 3), all);
        const std::string want = Sorted(Own(own));
        SQLRowSourcePtr tree(new SQLRSUnion(filtered(nat(), LESS_THAN, 7), filtered(nat(), GREATER_THAN, 3), all));
        tree = SQLOptimizeRowSource(std::move(tree));
        // Asserted before the tree is used as a native fetch, since the casts that follow do not
        // check.
        ASSERT_EQ(tree->GetKind(), SQL_RS_NAT_FETCH);
        EXPECT_NE(Text(As(tree)->GetStatement()).find(all ? " UNION ALL " : " UNION "), std::string::npos);
        EXPECT_EQ(Sorted(Native(*tree)), want);
    }
    for (int type : {SQL_INNER_JOIN, SQL_LEFT_OUTER_JOIN}) {
        SCOPED_TRACE(type);
        // Compares v on the left with k on the right. Eight rows find a partner; the two with a
        // NULL v show up in the left outer join alone, which has 10 rows.
        SQLRSJoin own(type, mem(), mem(), Cmp(Ref(1), EQUAL, Ref(3)));
        const std::string want = Sorted(Own(own));
        SQLRowSourcePtr tree(new SQLRSJoin(type, nat(), nat(), Cmp(Ref(1), EQUAL, Ref(3))));
        tree = SQLOptimizeRowSource(std::move(tree));
        ASSERT_EQ(tree->GetKind(), SQL_RS_NAT_FETCH);
        EXPECT_EQ(Sorted(Native(*tree)), want);
    }
}

// A constant left outer join the statement cannot take (no one-row table,
// a condition the database cannot write) stays with the layer over the
// fetch, whose statement is as it was.
TEST_F(Pushdowns, ARefusedConstantOuterJoinLeavesTheStatementAsItWas) {
    db.Exec("CREATE TABLE onerow (x INTEGER)");
    db.Exec("INSERT INTO onerow VALUES (1)");
    for (int shape = 0; shape < 3; shape++) {
        SCOPED_TRACE(shape);
        // Shape 0 has to run first: the name the hook gives is kept in the settings until TearDown
        // clears it, so a later run without the hook would still find a table.
        dbs_desc.slots.db_new_query_hook = shape == 0 ? nullptr : OneRowTable;
        SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
        if (shape == 2) {
            // in query form: grouped, so the join would need a derived table
            SQLGroupColumns* g = new SQLGroupColumns;
            g->Append(SQLRSGroupCol(0, -1));
            SQLGroupSpecList* s = new SQLGroupSpecList;
            s->Append(SQLRSGroupSpec(0, -1));
            int accepted = 0;
            SQLRSNatFetch* raw = As(f);
            // Puts the statement into its grouped form before the join is tried, which takes the
            // refusal through a different path than a plain table.
            f = raw->PushGroup(std::move(f), g, s, accepted);
            ASSERT_EQ(accepted, 1);
        }
        const std::string before = Text(As(f)->GetStatement());
        // modulo by a column: SQLite's answer differs from the layer's
        SQLRSSCSearchCond* on = Cmp(new SQLRSSCModulo(Ref(0), Ref(0)), EQUAL, I(0)).release();
        SQLRSNatFetch* raw = As(f);
        // Ownership of the fetch and of the condition passes to the call even when it refuses, and
        // the row source that comes back is then the layer's join holding both.
        SQLRowSourcePtr r = raw->CreateConstLeftOuterJoin(std::move(f), shape == 0 ? Cmp(Ref(0), EQUAL, I(5)).release()
                                                                                    : on);
        // Shape 0 uses a condition of its own, so this one was never handed over and is deleted
        // here. In the other shapes it belongs to the result.
        if (shape == 0) delete on;
        ASSERT_EQ(r->GetKind(), SQL_RS_CONST_LEFT_OUTER_JOIN);
        auto* j = static_cast<SQLRSConstLeftOuterJoin*>(r.get());
        ASSERT_EQ(j->Child()->GetKind(), SQL_RS_NAT_FETCH);
        // Equal texts show that a refused attempt leaves no trace, such as an added join or a
        // half-translated condition. Otherwise the layer would apply its join to rows already
        // changed.
        EXPECT_EQ(Text(static_cast<SQLRSNatFetch*>(j->Child())->GetStatement()), before);
        EXPECT_EQ(db.Prepares(before), "");
    }
}

// A pass-through function goes to the database with its translated
// arguments.
TEST_F(Pushdowns, PassThroughFunctionsGoToTheDatabase) {
    auto* args = new pSQLRSSCValueExprList;
    args->Append(new SQLRSSCSubtract(Ref(0), I(20)));
    SQLRowSourcePtr f(new SQLRSNatFetch("ttbbb001", 0));
    // Holds for abs(k - 20) > 15, that is k below 5: k = 4 gives 16 and passes, k = 5 gives
    // exactly 15 and does not.
    SQLRowSourcePtr tree(new SQLRSFilter(std::move(f), Cmp(new SQLRSSCPTFunc("abs", args), GREATER_THAN, I(15))));
    tree = SQLOptimizeRowSource(std::move(tree));
    ASSERT_EQ(tree->GetKind(), SQL_RS_NAT_FETCH);
    EXPECT_EQ(Text(As(tree)->GetStatement()),
              "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 WHERE (abs((t0.t_k-20))>15)");
    // The expected rows are written out, with "-" for the NULL v of k = 3.
    EXPECT_EQ(Sorted(Native(*tree)), "1,2,1 2,7,2 3,-,0 4,9,1");  // k, v, k % 3
}

}  // namespace

namespace {

// A join over a projected native subtree goes to the database as one
// statement when the driver's statements take whole branches into joins; a
// driver whose no-join word is set keeps the join (and the projection) with
// the layer.
TEST_F(Pushdowns, AProjectedSubtreeJoinsWhenTheDriverTakesJoins) {
    for (int noJoin : {0, 1}) {
        SCOPED_TRACE(noJoin);
        dbs_desc.caps.yes_no[DBS_YN_NO_JOIN] = noJoin;
        // Projects to (v, k), two columns in swapped order. In the join above it Ref(1) is
        // therefore the left k, and the right side starts at Ref(2), not Ref(3).
        auto view = [](SQLRowSourcePtr leaf) {
            return SQLRowSourcePtr(new SQLRSProject(std::move(leaf), rx::Exprs({Ref(1), Ref(0)}), 0));
        };
        SQLRSJoin own(SQL_INNER_JOIN, view(SQLRowSourcePtr(Mem())), SQLRowSourcePtr(Mem()), Cmp(Ref(1), EQUAL, Ref(2)));
        const std::string want = Sorted(Own(own));
        SQLRowSourcePtr tree(new SQLRSJoin(SQL_INNER_JOIN, view(SQLRowSourcePtr(new SQLRSNatFetch("ttbbb001", 0))),
                                           SQLRowSourcePtr(new SQLRSNatFetch("ttbbb001", 0)), Cmp(Ref(1), EQUAL, Ref(2))));
        tree = SQLOptimizeRowSource(std::move(tree));
        EXPECT_EQ(tree->GetKind(), noJoin ? SQL_RS_JOIN : SQL_RS_NAT_FETCH);
        // With the no-join word set the root is the layer's join, which Native could not cast to a
        // fetch, so the rows are compared for the pushed form alone.
        if (tree->GetKind() == SQL_RS_NAT_FETCH) {
            EXPECT_EQ(Sorted(Native(*tree)), want);
        }
    }
    // The loop ends with the word at 1 in the global dbs_desc, so it is put back here.
    dbs_desc.caps.yes_no[DBS_YN_NO_JOIN] = 0;
}

}  // namespace
