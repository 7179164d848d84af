// Statements from tables and the merges of pushed trees (filter, project,
// group, sort, union, joins, constant left outer join): golden texts, each
// also prepared by SQLite.
#include <gtest/gtest.h>

#include <cstring>

#include "dbs/desc/dbs_sql_caps.h"
#include "native_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqllike.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"

namespace {

using nx::Text;

// Column i supplies the descriptor, while i + offset is the position the reference has in the
// statement being merged into. For a join, Ref("ttbbb001", 0, 0, 4) describes t_k but points at
// position 4, behind the four columns of ttaaa001.
SQLRSSCColumnRef* Ref(const char* table, int i, int level = 0, int offset = 0) {
    SQLSchema* s = SQLSchemaCache::Get(table, 0);
    SQLRSSCColumnRef* r = new SQLRSSCColumnRef(*s->GetColumnDescriptor(i), i + offset, level);
    // Gives back the schema reference taken by Get; without it each call would leave one behind.
    s->Release();
    return r;
}

// SQLRSSCComparison works on lists of operands, so each side goes in as a list of one. The caller
// gets a bare pointer: join conditions are put in a unique_ptr, filter conditions are handed
// straight to MergeFilter.
SQLRSSCSearchCond* Cmp(SQLRSSCValueExpr* l, int op, SQLRSSCValueExpr* r) {
    pSQLRSSCValueExprList* a = new pSQLRSSCValueExprList;
    pSQLRSSCValueExprList* b = new pSQLRSSCValueExprList;
    a->Append(l);
    b->Append(r);
    return new SQLRSSCComparison(a, b, op);
}

// Builds one AND node from the conditions in the order given. MergeFilter can then judge them one
// by one, and the golden texts depend on that order.
SQLRSSCSearchCond* All(std::initializer_list<SQLRSSCSearchCond*> cs) {
    pSQLRSSCSearchCondList* l = new pSQLRSSCSearchCondList;
    for (auto* c : cs) l->Append(c);
    return new SQLRSSCAnd(l);
}

SQLRSSCSearchCond* Like(SQLRSSCValueExpr* v, const char* pattern) {
    return new SQLRSSCLike(v, new SQLRSSCStringConst(uint32_t(strlen(pattern)), pattern), nullptr, 1);
}

// Prepares returns an empty string on success, so any other result appears in the failure along
// with the statement text. Preparing resolves names as well as syntax, so the tables have to exist
// in the SQLite database first.
struct Statements : nx::NativeTest {
    // s, prepared by SQLite.
    void Runs(SQLRSNatStatement* s) { EXPECT_EQ(db.Prepares(Text(s)), "") << Text(s); }
};

// Fixes the column positions the tests count on: t_a is 0, t_b 1, t_c 2 and t_rcd_utc 3. It also
// serves as the expected text after a refused merge, to show that the statement was left alone.
const char* kAll = "SELECT t0.t_a,t0.t_b,t0.t_c,t0.t_rcd_utc FROM ttaaa001000 t0";

TEST_F(Statements, TableFormAndThePseudoTimestamp) {
    std::unique_ptr<SQLRSNatStatement> s(Table("ttaaa001"));
    EXPECT_EQ(Text(s.get()), kAll);
    EXPECT_EQ(s->GetNumCols(), 4);
    Runs(s.get());

    // Without its own rcd_utc the last element is the factory's timestamp 0.
    ASSERT_NE(build("table ttccc001 compnr 0\n" + std::string(zt::counters()) + "column z long\nindex 1 unique z\n"),
              nullptr);
    // GenerateSQL is called directly here because the test needs the context afterwards: it
    // collects the parameter behind the ? marker, which the text alone does not show.
    std::unique_ptr<SQLRSNatStatement> c(Table("ttccc001"));
    StringPrinter p;
    SQLRSNatGenContext ctx;
    SQLRSNatStatement::GenerateSQL(ctx, c.get(), p);
    // Buffer is compared as a C string below, so the text has to be terminated first.
    p.Terminate();
    EXPECT_STREQ(p.Buffer(), "SELECT t0.t_z,? FROM ttccc001000 t0");
    ASSERT_EQ(ctx.parameters.Count(), 1);
    EXPECT_TRUE((*ctx.parameters.At(0))->IsConstant());
    EXPECT_EQ((*ctx.parameters.At(0))->value.GetTimestamp(), 0);

    // The copy and the original each sit in their own unique_ptr, so they must not share anything
    // that both would delete.
    std::unique_ptr<SQLRSNatStatement> copy(SQLRSNatStatement::Copy(s.get()));
    EXPECT_EQ(Text(copy.get()), kAll);
}

// MergeFilter splits the top-level AND: conditions it can write as SQL go into the statement and
// come back in taken, the others come back in rest for the caller to evaluate.
TEST_F(Statements, FilterTakesWhatItCanExpress) {
    std::unique_ptr<SQLRSNatStatement> s(Table("ttaaa001"));
    std::unique_ptr<SQLRSSCSearchCond> taken, rest;
    SQLRSSCSearchCond* c = All({Cmp(Ref("ttaaa001", 0), EQUAL, new SQLRSSCIntegerConst(1)),
                                Like(Ref("ttaaa001", 1), "x%"),  // SQLite's LIKE ignores case: refused
                                new SQLRSSCIsNull(new SQLRSSCAdd(Ref("ttaaa001", 0), Ref("ttaaa001", 2))),
                                new SQLRSSCIsNull(new SQLRSSCIntegerConst(4))});
    SQLRSNatStatement::MergeFilter(s.get(), c, taken, rest, nullptr, nullptr);
    // Traces the three accepted conditions. The sum t_a + t_c is null as soon as one operand is,
    // hence the OR of two tests; the constant 4 is never null, so its test becomes the false
    // condition 0=1.
    EXPECT_EQ(Text(s.get()), std::string(kAll) + " WHERE t0.t_a=1 AND (t0.t_a is null OR t0.t_c is null) AND 0=1");
    ASSERT_TRUE(rest);
    // A single refused condition comes back as itself, not inside an AND of one; the three
    // accepted ones come back under an AND.
    EXPECT_NE(dynamic_cast<SQLRSSCLike*>(rest.get()), nullptr);
    ASSERT_TRUE(taken);
    EXPECT_NE(dynamic_cast<SQLRSSCAnd*>(taken.get()), nullptr);
    Runs(s.get());

    // A second filter joins the first with AND; a parameter is a marker.
    SQLParameter p;
    p.Declare(ZSQL_REAL, 0, 1);
    // Reuses taken and rest from the first call. An empty rest afterwards shows that the old LIKE
    // was cleared and that nothing was refused this time.
    SQLRSNatStatement::MergeFilter(s.get(), Cmp(Ref("ttaaa001", 2), GREATER_THAN, new SQLRSSCParameterRef(&p)), taken,
                                   rest, nullptr, nullptr);
    EXPECT_FALSE(rest);
    // In these golden texts an equality is printed bare, while < and > comparisons get
    // parentheses.
    EXPECT_EQ(Text(s.get()),
              std::string(kAll) + " WHERE t0.t_a=1 AND (t0.t_a is null OR t0.t_c is null) AND 0=1 AND (t0.t_c>?)");
    Runs(s.get());
}

TEST_F(Statements, ProjectSortAndDerivedTables) {
    std::unique_ptr<SQLRSNatStatement> s(Table("ttaaa001"));
    SQLRSSCValueExprRefPtrList p;
    // The negative constant is printed with a space before it, giving "+ -1"; the golden text
    // includes that space.
    p.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCAdd(Ref("ttaaa001", 0), new SQLRSSCIntegerConst(-1))));
    p.Append(RefPtr<SQLRSSCValueExpr>(Ref("ttaaa001", 1)));
    int distinct = 1;
    ASSERT_EQ(SQLRSNatStatement::MergeProject(s.get(), p, distinct, nullptr, nullptr), 1);
    EXPECT_EQ(distinct, 1);
    EXPECT_EQ(Text(s.get()), "SELECT DISTINCT (t0.t_a+ -1),t0.t_b FROM ttaaa001000 t0");
    EXPECT_EQ(s->GetNumCols(), 2);
    Runs(s.get());

    // Without DISTINCT over a DISTINCT query: wrapped as a derived table.
    SQLRSSCValueExprRefPtrList q;
    q.Append(RefPtr<SQLRSSCValueExpr>(Ref("ttaaa001", 1)));  // column 1 of the projection
    distinct = 0;
    // Folding the projection into the DISTINCT query would change the row count. Rows (1,x) and
    // (2,x) are distinct and must yield x twice; SELECT DISTINCT t_b would yield it once. In the
    // text, alias numbers follow first mention: a0 is named in the select list before t1 appears
    // inside the derived table.
    ASSERT_EQ(SQLRSNatStatement::MergeProject(s.get(), q, distinct, nullptr, nullptr), 1);
    EXPECT_EQ(Text(s.get()),
              "SELECT a0.c001 FROM (SELECT DISTINCT (t1.t_a+ -1) AS c000,t1.t_b AS c001 FROM ttaaa001000 t1) a0");
    Runs(s.get());

    SQLSortSpecList sort;
    // The column is counted from 0 but printed as an ordinal from 1, so 0 becomes ORDER BY 1. The
    // last argument chooses DESC; the -1 means that no language of a multi-language column is
    // picked.
    sort.Append(SQLSortSpec(0, -1, 1));
    ASSERT_EQ(SQLRSNatStatement::MergeSort(s.get(), sort), 1);
    EXPECT_EQ(Text(s.get()),
              "SELECT a0.c001 FROM (SELECT DISTINCT (t1.t_a+ -1) AS c000,t1.t_b AS c001 FROM ttaaa001000 t1) a0 "
              "ORDER BY 1 DESC");
    Runs(s.get());

    std::unique_ptr<SQLRSNatStatement> t(Table("ttaaa001"));
    sort.Clear();
    // The specs are printed in list order, so t_b descending is the main key and t_a breaks ties.
    sort.Append(SQLSortSpec(1, -1, 1));
    sort.Append(SQLSortSpec(0, -1, 0));
    SQLRSNatStatement::MergeSort(t.get(), sort);
    EXPECT_EQ(Text(t.get()), std::string(kAll) + " ORDER BY 2 DESC,1");
    Runs(t.get());
    // A projection or grouping over an ordered statement would leave the
    // ordinals naming other columns: not merged.
    SQLRSSCValueExprRefPtrList one;
    // With t_c as the single output column, the existing ORDER BY 2 would point past the end of
    // the select list.
    one.Append(RefPtr<SQLRSSCValueExpr>(Ref("ttaaa001", 2)));
    distinct = 0;
    EXPECT_EQ(SQLRSNatStatement::MergeProject(t.get(), one, distinct, nullptr, nullptr), 0);
    EXPECT_EQ(Text(t.get()), std::string(kAll) + " ORDER BY 2 DESC,1");

    // Under no_derived_tables the wrap is refused and DISTINCT given back.
    dbs_desc.caps.yes_no[DBS_YN_NO_DERIVED_TABLES] = 1;
    std::unique_ptr<SQLRSNatStatement> u(Table("ttaaa001"));
    distinct = 1;
    SQLRSSCValueExprRefPtrList r;
    r.Append(RefPtr<SQLRSSCValueExpr>(Ref("ttaaa001", 0)));
    // This first merge needs no wrap and succeeds. It leaves u as a DISTINCT query, so the plain
    // projection that follows would need a derived table and returns 0.
    ASSERT_EQ(SQLRSNatStatement::MergeProject(u.get(), r, distinct, nullptr, nullptr), 1);
    distinct = 0;
    EXPECT_EQ(SQLRSNatStatement::MergeProject(u.get(), r, distinct, nullptr, nullptr), 0);
}

TEST_F(Statements, GroupAndHaving) {
    std::unique_ptr<SQLRSNatStatement> s(Table("ttaaa001"));
    SQLGroupColumns cols;
    cols.Append(SQLRSGroupCol(0, -1));
    SQLGroupSpecList specs;
    // The specs describe the output columns in order: a grouping column by position, COUNT(*) for
    // an empty spec, then aggregates over an expression.
    specs.Append(SQLRSGroupSpec(0, -1));
    specs.Append(SQLRSGroupSpec());
    specs.Append(SQLRSGroupSpec(Ref("ttaaa001", 2), SQL_SET_SUM));
    specs.Append(SQLRSGroupSpec(Ref("ttaaa001", 2), SQL_SET_AVG));
    ASSERT_EQ(SQLRSNatStatement::MergeGroup(s.get(), cols, specs), 1);
    EXPECT_EQ(Text(s.get()), "SELECT t0.t_a,COUNT(*),SUM(t0.t_c),AVG(t0.t_c) FROM ttaaa001000 t0 GROUP BY t0.t_a");
    EXPECT_EQ(s->GetColumnDescriptor(1)->type, ZSQL_INTEGER);
    // Nullable 2 marks a column that can hold NULL: SUM gives NULL for a group whose values are
    // all NULL.
    EXPECT_EQ(s->GetColumnDescriptor(2)->nullable, 2);
    EXPECT_EQ(s->GetColumnDescriptor(3)->type, ZSQL_REAL);
    Runs(s.get());

    std::unique_ptr<SQLRSSCSearchCond> taken, rest;
    // Offset 1 makes the reference point at output column 1, the COUNT(*). The statement is
    // already grouped, so the condition has to go to HAVING, with the aggregate written out in
    // place of the column.
    SQLRSNatStatement::MergeFilter(s.get(), Cmp(Ref("ttaaa001", 0, 0, 1), GREATER_THAN, new SQLRSSCIntegerConst(2)),
                                   taken, rest, nullptr, nullptr);
    EXPECT_EQ(Text(s.get()), "SELECT t0.t_a,COUNT(*),SUM(t0.t_c),AVG(t0.t_c) FROM ttaaa001000 t0 GROUP BY "
                             "t0.t_a HAVING (COUNT(*)>2)");
    Runs(s.get());

    // Grouping again wraps the grouped query.
    std::unique_ptr<SQLRSNatStatement> t(Table("ttaaa001"));
    SQLGroupColumns none;
    SQLGroupSpecList count;
    count.Append(SQLRSGroupSpec());
    // Without grouping columns the whole table is one group, so there is no GROUP BY and the
    // result is a single row.
    ASSERT_EQ(SQLRSNatStatement::MergeGroup(t.get(), none, count), 1);
    EXPECT_EQ(Text(t.get()), "SELECT COUNT(*) FROM ttaaa001000 t0");
    // The second count must count the rows of the first result, which is 1, not those of the
    // table; the derived table keeps the two apart. The outer select list names no column, so the
    // inner table gets number 0 and the derived table a1.
    ASSERT_EQ(SQLRSNatStatement::MergeGroup(t.get(), none, count), 1);
    EXPECT_EQ(Text(t.get()), "SELECT COUNT(*) FROM (SELECT COUNT(*) AS c000 FROM ttaaa001000 t0) a1");
    Runs(t.get());
}

TEST_F(Statements, UnionsOfTheSameShapeOnly) {
    std::unique_ptr<SQLRSNatStatement> l(Table("ttaaa001")), r(Table("ttaaa001")), b(Table("ttbbb001"));
    EXPECT_EQ(SQLRSNatStatement::MergeUnion(l.get(), 1, b.get()), 0);  // 4 columns against 3
    // A refused union must leave the left statement as it was, since the caller goes on using it.
    EXPECT_EQ(Text(l.get()), kAll);
    // The middle argument 1 gives UNION ALL, 0 gives UNION. The right statement stays owned by the
    // test after the merge.
    ASSERT_EQ(SQLRSNatStatement::MergeUnion(l.get(), 1, r.get()), 1);
    EXPECT_EQ(Text(l.get()), std::string(kAll) + " UNION ALL " +
                                 "SELECT t1.t_a,t1.t_b,t1.t_c,t1.t_rcd_utc FROM ttaaa001000 t1");
    Runs(l.get());

    // A union on the right is wrapped: unparenthesised it would bind left.
    std::unique_ptr<SQLRSNatStatement> x(Table("ttbbb001")), y(Table("ttbbb001")), z(Table("ttbbb001"));
    // Take one row present in x, y and z. x UNION (y UNION ALL z) returns it once, but (x UNION y)
    // UNION ALL z, which the flat text would mean, returns it twice.
    ASSERT_EQ(SQLRSNatStatement::MergeUnion(y.get(), 1, z.get()), 1);
    ASSERT_EQ(SQLRSNatStatement::MergeUnion(x.get(), 0, y.get()), 1);
    EXPECT_EQ(Text(x.get()), "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 UNION SELECT a1.c000 AS c000,"
                             "a1.c001 AS c001,a1.c002 AS c002 FROM (SELECT t2.t_k AS c000,t2.t_v AS c001,"
                             "t2.t_rcd_utc AS c002 FROM ttbbb001000 t2 UNION ALL SELECT t3.t_k AS c000,t3.t_v AS "
                             "c001,t3.t_rcd_utc AS c002 FROM ttbbb001000 t3) a1");
    Runs(x.get());
    // Integer with real: a real column.
    EXPECT_EQ(x->GetColumnDescriptor(0)->type, ZSQL_INTEGER);
}

TEST_F(Statements, Joins) {
    {
        std::unique_ptr<SQLRSNatStatement> l(Table("ttaaa001")), r(Table("ttbbb001"));
        // An inner join without a condition becomes a comma list in FROM. The result has the left
        // columns followed by the right ones, 4 + 3 = 7.
        ASSERT_EQ(SQLRSNatStatement::MergeJoin(l.get(), NAT_INNER, r.get(), nullptr, nullptr), 1);
        EXPECT_EQ(Text(l.get()), "SELECT t0.t_a,t0.t_b,t0.t_c,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM "
                                 "ttaaa001000 t0,ttbbb001000 t1");
        EXPECT_EQ(l->GetNumCols(), 7);
        Runs(l.get());
    }
    {
        std::unique_ptr<SQLRSNatStatement> l(Table("ttaaa001")), r(Table("ttbbb001"));
        std::unique_ptr<SQLRSSCSearchCond> on(Cmp(Ref("ttaaa001", 0), EQUAL, Ref("ttbbb001", 0, 0, 4)));
        ASSERT_EQ(SQLRSNatStatement::MergeJoin(l.get(), NAT_RIGHT, r.get(), on.get(), nullptr), 1);
        EXPECT_EQ(Text(l.get()), "SELECT t0.t_a,t0.t_b,t0.t_c,t0.t_rcd_utc,t1.t_k,t1.t_v,t1.t_rcd_utc FROM "
                                 "ttaaa001000 t0 RIGHT JOIN ttbbb001000 t1 ON t0.t_a=t1.t_k");
        // A right join fills the left columns with NULL where nothing matches, so column 0 becomes
        // nullable (2), while column 4, the first from the preserved right side, stays at 1.
        EXPECT_EQ(l->GetColumnDescriptor(0)->nullable, 2);
        EXPECT_EQ(l->GetColumnDescriptor(4)->nullable, 1);
        Runs(l.get());
    }
    {
        // A query-form side is a derived table.
        std::unique_ptr<SQLRSNatStatement> l(Table("ttaaa001")), r(Table("ttbbb001"));
        std::unique_ptr<SQLRSSCSearchCond> taken, rest;
        // The filter has to act on ttbbb001 before the join. Moved to the outer WHERE, t_v<9 would
        // also drop the left rows without a match, because their t_v is NULL.
        SQLRSNatStatement::MergeFilter(r.get(), Cmp(Ref("ttbbb001", 1), LESS_THAN, new SQLRSSCIntegerConst(9)), taken,
                                       rest, nullptr, nullptr);
        std::unique_ptr<SQLRSSCSearchCond> on(Cmp(Ref("ttaaa001", 0), EQUAL, Ref("ttbbb001", 0, 0, 4)));
        ASSERT_EQ(SQLRSNatStatement::MergeJoin(l.get(), NAT_LEFT, r.get(), on.get(), nullptr), 1);
        EXPECT_EQ(Text(l.get()), "SELECT t0.t_a,t0.t_b,t0.t_c,t0.t_rcd_utc,a1.c000,a1.c001,a1.c002 FROM ttaaa001000 t0 "
                                 "LEFT JOIN (SELECT t2.t_k AS c000,t2.t_v AS c001,t2.t_rcd_utc AS c002 FROM "
                                 "ttbbb001000 t2 WHERE (t2.t_v<9)) a1 ON t0.t_a=a1.c000");
        // Column 5 is 4 + 1, the t_v of the right side, which a left join can fill with NULL.
        EXPECT_EQ(l->GetColumnDescriptor(5)->nullable, 2);
        Runs(l.get());
    }
    {
        dbs_desc.caps.yes_no[DBS_YN_NO_FULL_JOIN] = 1;
        std::unique_ptr<SQLRSNatStatement> l(Table("ttaaa001")), r(Table("ttbbb001"));
        std::unique_ptr<SQLRSSCSearchCond> on(Cmp(Ref("ttaaa001", 0), EQUAL, Ref("ttbbb001", 0, 0, 4)));
        // The driver flag turns the full join down with 0, and the left statement must keep its
        // plain table text.
        EXPECT_EQ(SQLRSNatStatement::MergeJoin(l.get(), NAT_FULL, r.get(), on.get(), nullptr), 0);
        EXPECT_EQ(Text(l.get()), kAll);
    }
}

// Stands in for the driver hook that names a one-row table. It writes seven bytes, terminator
// included, into the caller's buffer.
void OneRowTable(dbs_session*, dbs_owner_head*, char* text) { strcpy(text, "onerow"); }

TEST_F(Statements, ConstantLeftOuterJoin) {
    std::unique_ptr<SQLRSNatStatement> s(Table("ttbbb001"));
    // The join yields at least one row: if no t_k equals 5, the single row of the constant side
    // comes back with NULL in the table's columns. Both s and this condition are used again after
    // the refused call, so the exception must leave them intact.
    std::unique_ptr<SQLRSSCSearchCond> on(Cmp(Ref("ttbbb001", 0), EQUAL, new SQLRSSCIntegerConst(5)));
    // Without a one-row table from the driver: refused.
    EXPECT_THROW(SQLRSNatStatement::MergeConstLeftOuterJoin(s.get(), on.get(), nullptr), SQLExUnsupported);
    dbs_desc.slots.db_new_query_hook = OneRowTable;
    ASSERT_EQ(SQLRSNatStatement::MergeConstLeftOuterJoin(s.get(), on.get(), nullptr), 1);
    // The hook is global, so it is cleared for later tests. The text below still says onerow,
    // which shows that the name is fetched during the merge and not while printing.
    dbs_desc.slots.db_new_query_hook = nullptr;
    EXPECT_EQ(Text(s.get()),
              "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM onerow t1 LEFT JOIN ttbbb001000 t0 ON t0.t_k=5");
    // SQLite resolves table names when preparing, so onerow has to exist by now; it needs no row
    // because the statement is not executed.
    db.Exec("CREATE TABLE onerow (x INTEGER)");
    Runs(s.get());
}

TEST_F(Statements, RemoveColumnsKeepsTheFlaggedOnes) {
    std::unique_ptr<SQLRSNatStatement> s(Table("ttaaa001"));
    Array<int> flags;
    // One flag per column, in order: 0 removes and 1 keeps, so columns 1 and 3 remain and move up
    // to positions 0 and 1.
    for (int f : {0, 1, 0, 1}) flags.Append(f);
    ASSERT_EQ(SQLRSNatStatement::RemoveColumns(s.get(), flags), 1);
    EXPECT_EQ(Text(s.get()), "SELECT t0.t_b,t0.t_rcd_utc FROM ttaaa001000 t0");
    EXPECT_EQ(s->GetNumCols(), 2);
    // The descriptors have to shift along with the select list: position 0 now describes t_b, a
    // string.
    EXPECT_EQ(s->GetColumnDescriptor(0)->type, ZSQL_STRING);
    Runs(s.get());
}

}  // namespace

namespace {

struct Columns : nx::NativeTest {};

TEST_F(Columns, SplitArrayAndMultiLanguageColumnsOfATable) {
    ASSERT_NE(build("table ttord001 compnr 0\n" + std::string(zt::counters()) +
                    "column orno long\ncolumn text string 600\ncolumn amount double array 2\n"
                    "column descr string 20 mlf 3\ncolumn rcd_utc time\nindex 1 unique orno\n"),
              nullptr);
    // Five declared columns become eleven select-list entries: orno 1, text 1, amount 2, descr 3 x
    // 2 = 6 and rcd_utc 1. The shadow table is joined with INNER JOIN, so a row stays in the
    // result if it has a shadow row for each joined language.
    std::unique_ptr<SQLRSNatStatement> s(Table("ttord001"));
    // The split string is one concatenation, the array two columns, the
    // multi-language column per language its indicator and value, languages
    // 1 and 2 read from the shadow table.
    EXPECT_EQ(nx::Text(s.get()),
              "SELECT t0.t_orno,((t0.t_text_1||t0.t_text_2)||t0.t_text_3),t0.t_amount_1,t0.t_amount_2,t0.t__descr,"
              "t0.t_descr, s_de_DE_t0.t__descr, s_de_DE_t0.t_descr, s_fr_FR_t0.t__descr, s_fr_FR_t0.t_descr,"
              "t0.t_rcd_utc FROM ttord001000 t0 INNER JOIN ttord001000_sh s_de_DE_t0 ON s_de_DE_t0.t__uuid = t0.t__uuid "
              "AND s_de_DE_t0.t__lang = 'de_DE' INNER JOIN ttord001000_sh s_fr_FR_t0 ON s_fr_FR_t0.t__uuid = "
              "t0.t__uuid AND s_fr_FR_t0.t__lang = 'fr_FR'");
    // The tables carry the physical column names the text uses, including t__uuid, which links a
    // row to its shadow rows.
    db.Exec("CREATE TABLE ttord001000 (t_orno INTEGER, t_text_1 TEXT, t_text_2 TEXT, t_text_3 TEXT, t_amount_1 REAL, "
            "t_amount_2 REAL, t__descr TEXT, t_descr TEXT, t__uuid BLOB, t__lang TEXT, t_rcd_utc INTEGER)");
    db.Exec("CREATE TABLE ttord001000_sh (t__uuid BLOB, t__lang TEXT, t__descr TEXT, t_descr TEXT)");
    EXPECT_EQ(db.Prepares(nx::Text(s.get())), "");
    {
        // Languages 0 and 2 only: one join, for language 2.
        std::unique_ptr<SQLRSNatStatement> m(Table("ttord001"));
        // First must position the list before Current is read. The cast holds because a statement
        // fresh from Table has a table name as its first FROM item.
        m->from->First();
        // Bit n stands for language n, so 0x5 is binary 101, languages 0 and 2. The mask is set
        // after Table returns and still changes the text, so the joins are decided while printing.
        static_cast<SQLRSNatTableName*>(m->from->Current()->Get())->languageMask = 0x5;
        const std::string t = nx::Text(m.get());
        EXPECT_EQ(t.substr(t.find(" FROM")), " FROM ttord001000 t0 INNER JOIN ttord001000_sh s_fr_FR_t0 ON "
                                             "s_fr_FR_t0.t__uuid = t0.t__uuid AND s_fr_FR_t0.t__lang = 'fr_FR'");
        EXPECT_NE(t.find(",t0.t__descr,t0.t_descr,"), std::string::npos);  // language 1 from the table itself
    }

    // Sorting on the multi-language column's language 2: its value column.
    SQLSortSpecList sort;
    // Sort columns are declared columns, the ordinals are select-list entries. Descr starts at
    // entry 5 with two entries per language, so language 2 has 9 and 10, and 10 is its value.
    sort.Append(SQLSortSpec(3, 2, 1));
    sort.Append(SQLSortSpec(2, -1, 0));  // the array: both of its columns
    SQLRSNatStatement::MergeSort(s.get(), sort);
    const std::string text = nx::Text(s.get());
    EXPECT_EQ(text.substr(text.find(" ORDER BY")), " ORDER BY 10 DESC,3,4");

    // With casts of the split parts (UTF-T store mode: national characters).
    dbs_desc.caps.yes_no[DBS_YN_CAST_SPLIT_CHAR_PARTS] = 1;
    // The mode is global and matters while Table builds the statement: it is set back before the
    // text is generated, and the casts still appear.
    VMCset_store_mode(VMC_STORE_UTFT);
    std::unique_ptr<SQLRSNatStatement> c(Table("ttord001"));
    VMCset_store_mode(VMC_STORE_CLASSIC);
    const std::string cast = nx::Text(c.get());
    // Compares the text up to the first amount column. The cast lengths follow the split of the
    // 600 characters: 255 + 255 + 90.
    EXPECT_EQ(cast.substr(0, cast.find(",t0.t_amount_1")),
              "SELECT t0.t_orno,((CAST(t0.t_text_1 AS NCHAR(255))||CAST(t0.t_text_2 AS NCHAR(255)))||"
              "CAST(t0.t_text_3 AS NCHAR(90)))");
}

}  // namespace
