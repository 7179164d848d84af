// Golden texts of the native SQL nodes: every node, the alias numbering,
// the parameter array, the comparison expansions, constants that read back
// exactly, joined tables, queries, and the array, split and multi-language
// column forms over hand-built dictionary records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "native_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/native/sqlnatnodes.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"

namespace {

// Builds small trees of native SQL nodes by hand, writes them as SQL text and compares that text
// with literals. Nodes hold no final alias names: an SQLRSNatGenContext hands out numbers while
// the text is written and gathers the parameter markers it meets, so the order of writing decides
// both. The helpers make descriptors, columns, constants and comparisons, and W writes one node
// with a context of its own. Tests that need several writes in one context, or want to look at the
// gathered parameters, make the printer and context themselves. Capabilities are read from the
// global dbs_desc, which the query fixture clears after its test.
ColumnDescriptor Desc(int type = ZSQL_INTEGER, int depth = 1) {
    ColumnDescriptor d;
    d.Init("", type, 10, 0, 1, 2, depth);
    return d;
}

// The node keeps a plain pointer to the alias, so the alias must live until the last write. Its
// number is settled at that time: the same column reads t0.x when its alias is written first and
// t1.x when another one came before it.
SQLNatExprPtr Col(SQLRSNatAlias* a, const char* name) { return SQLNatExprPtr(new SQLRSNatColRef(a, name, Desc())); }
SQLNatExprPtr Int(int v) { return SQLNatExprPtr(new SQLRSNatIntConst(v)); }

// The smart pointer takes the comparison at once, and c stays as a plain pointer to fill its two
// lists. Give both sides the same number of items, because item i on the left is compared with
// item i on the right.
SQLNatCondPtr Cmp(int op, std::initializer_list<SQLNatExprPtr> l, std::initializer_list<SQLNatExprPtr> r) {
    SQLRSNatComparison* c = new SQLRSNatComparison(op);
    SQLNatCondPtr p(c);
    for (auto& x : l) c->left.Append(x);
    for (auto& x : r) c->right.Append(x);
    return p;
}

// A new context per call makes numbering start again at 0, so expected texts do not depend on
// earlier writes. Terminate comes before Buffer is read as a C string, and the result is a copy
// because the printer ends with the call.
template <class N>
std::string W(N& node) {
    StringPrinter p;
    SQLRSNatGenContext c;
    node.WriteSQL(p, c);
    p.Terminate();
    return p.Buffer();
}

TEST(SQLNatNodes, AliasesNumberInFirstWrittenOrder) {
    // Declaration order has no influence: b is written first and gets t0, a gets t1, and the
    // second write of b finds its number again. The plain alias draws from the same counter but
    // has another prefix, hence a2 and not a0.
    SQLRSNatTableNameAlias a, b;
    StringPrinter p;
    SQLRSNatGenContext c;
    b.WriteSQL(p, c);
    a.WriteSQL(p, c);
    b.WriteSQL(p, c);
    SQLRSNatAlias plain;
    plain.WriteSQL(p, c);
    p.Terminate();
    EXPECT_STREQ(p.Buffer(), "t0t1t0a2");
}

TEST(SQLNatNodes, ConstantsAndExpressions) {
    SQLRSNatTableNameAlias a;
    struct Case {
        SQLNatExprPtr node;
        const char* text;
    } cases[] = {
        {Int(-1), " -1"},
        {Int(0), "0"},
        {Int(-5), " -5"},
        {SQLNatExprPtr(new SQLRSNatRealConst(0.1)), "0.1"},
        // a blank keeps "-" after a minus from reading as a comment
        {SQLNatExprPtr(new SQLRSNatRealConst(-0.5)), " -0.5"},
        // a real stays a real in the text
        {SQLNatExprPtr(new SQLRSNatRealConst(2)), "2.0"},
        {SQLNatExprPtr(new SQLRSNatRealConst(1e300)), "1e+300"},
        // sixteen digits do not read back: seventeen are written
        {SQLNatExprPtr(new SQLRSNatRealConst(0.1 + 0.2)), "0.30000000000000004"},
        {SQLNatExprPtr(new SQLRSNatBinaryExpr(Col(&a, "x"), Int(1), NAT_ADD)), "(t0.x+1)"},
        {SQLNatExprPtr(new SQLRSNatBinaryExpr(Col(&a, "x"), Int(-1), NAT_SUBTRACT)), "(t0.x- -1)"},
        {SQLNatExprPtr(new SQLRSNatBinaryExpr(Col(&a, "x"), Col(&a, "y"), NAT_MULTIPLY)), "(t0.x*t0.y)"},
        {SQLNatExprPtr(new SQLRSNatBinaryExpr(Col(&a, "x"), Col(&a, "y"), NAT_DIVIDE)), "(t0.x/t0.y)"},
        {SQLNatExprPtr(new SQLRSNatBinaryExpr(Col(&a, "x"), Col(&a, "y"), NAT_CONCAT)), "(t0.x||t0.y)"},
        {SQLNatExprPtr(new SQLRSNatBinaryExpr(Col(&a, "x"), Col(&a, "y"), 9)), "(t0.xt0.y)"},
        {SQLNatExprPtr(new SQLRSNatSFCCountStar), "COUNT(*)"},
        {SQLNatExprPtr(new SQLRSNatPTFunc("NOW")), "NOW()"},
    };
    // W starts over for each row, so the shared alias a is t0 in all of them. Operator 9 is none
    // of the named kinds and adds no text between its operands.
    for (auto& c : cases) EXPECT_EQ(W(*c.node), c.text);

    SQLRSNatPTFunc f("COALESCE");
    f.arguments.Append(Col(&a, "x"));
    f.arguments.Append(Int(0));
    EXPECT_EQ(W(f), "COALESCE(t0.x,0)");

    // In this form %n stands for argument n, counted from 1, and the other text is copied,
    // including the 20 in its parentheses.
    SQLRSNatPTFFFunc cast("CAST(%1 AS NCHAR(20))");
    cast.arguments.Append(Col(&a, "x"));
    EXPECT_EQ(W(cast), "CAST(t0.x AS NCHAR(20))");
    SQLRSNatPTFFFunc bars("%1||%2");
    bars.arguments.Append(Col(&a, "x"));
    bars.arguments.Append(Col(&a, "y"));
    EXPECT_EQ(W(bars), "t0.x||t0.y");
    // A percent sign without a digit after it is written as it stands. In "(%1%%2)" the first %1
    // becomes t0.x, the next % meets another % and is copied, and %2 then becomes 7. If %% were
    // taken as an escape, the result would be "(t0.x%2)".
    SQLRSNatPTFFFunc mod("(%1%%2)");
    mod.arguments.Append(Col(&a, "x"));
    mod.arguments.Append(Int(7));
    EXPECT_EQ(W(mod), "(t0.x%7)");

    SQLNatTextPtr alias(new SQLNatText("total"));
    SQLRSNatValueExprAlias named(alias, Col(&a, "x"));
    EXPECT_EQ(W(named), "t0.x AS total");
    // A null name leaves out the AS part altogether, which lets select lists use this node for
    // unnamed columns too.
    SQLRSNatValueExprAlias unnamed(SQLNatTextPtr(), Col(&a, "x"));
    EXPECT_EQ(W(unnamed), "t0.x");
}

TEST(SQLNatNodes, MarkersFollowTheTextOrder) {
    SQLParameter p1, p2;
    SQLNatExprPtr m1(new SQLRSNatParamMarker(&p1));
    SQLNatExprPtr m2(new SQLRSNatParamMarker(&p2));
    SQLValueStore v;
    v.SetInteger(3);
    SQLNatExprPtr m3(new SQLRSNatParamMarker(v));
    SQLRSNatAnd all;
    // m2 stands on the left and is therefore written first, although m1 was created before it.
    // Binding by creation order would swap the two values.
    all.conjuncts.Append(Cmp(EQUAL, {m2}, {m1}));
    all.conjuncts.Append(Cmp(LESS_THAN, {m3}, {m2}));  // m2 stands twice
    StringPrinter p;
    SQLRSNatGenContext c;
    all.WriteSQL(p, c);
    p.Terminate();
    EXPECT_STREQ(p.Buffer(), "?=? AND (?<?)");
    // Three markers give four entries, since the text has four question marks and a value must be
    // bound to each. The repeated m2 is entered again at position 3 and not merged with position
    // 0.
    ASSERT_EQ(c.parameters.Count(), 4);
    EXPECT_EQ(*c.parameters.At(0), m2.Get());
    EXPECT_EQ(*c.parameters.At(1), m1.Get());
    EXPECT_EQ(*c.parameters.At(2), m3.Get());
    EXPECT_EQ(*c.parameters.At(3), m2.Get());
    // A marker made from a value store carries its own value and takes its type from it. The outer
    // reference below has no value yet, so its type comes from the descriptor.
    auto* constant = static_cast<SQLRSNatParamMarker*>(m3.Get());
    EXPECT_TRUE(constant->IsConstant());
    EXPECT_EQ(constant->GetValueType(), ZSQL_INTEGER);
    SQLRSNatParamMarker outer(-1, 2, Desc(ZSQL_REAL));
    EXPECT_TRUE(outer.IsOuterRef());
    EXPECT_EQ(outer.GetValueType(), ZSQL_REAL);
}

TEST(SQLNatNodes, Conditions) {
    SQLRSNatTableNameAlias t;
    // The row comparisons expand by rank: a later pair counts only when the earlier ones are
    // equal. For (1,5) < (1,7) the test 1<1 fails, but 1=1 AND (5<7) holds. With >= just the last
    // pair gets the equal sign; if the first had it as well, (1,4) >= (1,5) would pass on 1>=1
    // alone.
    auto a1 = Col(&t, "a1"), a2 = Col(&t, "a2"), b1 = Col(&t, "b1"), b2 = Col(&t, "b2");
    struct Case {
        SQLNatCondPtr node;
        const char* text;
    } cases[] = {
        {Cmp(EQUAL, {a1}, {b1}), "t0.a1=t0.b1"},
        {Cmp(EQUAL, {a1, a2}, {b1, b2}), "t0.a1=t0.b1 AND t0.a2=t0.b2"},
        {Cmp(NOT_EQUAL, {a1}, {b1}), "t0.a1<>t0.b1"},
        // an OR chain in parentheses, or an AND around it would bind first
        {Cmp(NOT_EQUAL, {a1, a2}, {b1, b2}), "(t0.a1<>t0.b1 OR t0.a2<>t0.b2)"},
        {Cmp(LESS_THAN, {a1}, {b1}), "(t0.a1<t0.b1)"},
        {Cmp(LESS_THAN, {a1, a2}, {b1, b2}), "(t0.a1<t0.b1 OR t0.a1=t0.b1 AND (t0.a2<t0.b2))"},
        {Cmp(GREATER_THAN_OR_EQUAL, {a1, a2}, {b1, b2}), "(t0.a1>t0.b1 OR t0.a1=t0.b1 AND (t0.a2>=t0.b2))"},
        {Cmp(LESS_THAN_OR_EQUAL, {a1}, {b1}), "(t0.a1<=t0.b1)"},
        {Cmp(GREATER_THAN, {a1}, {b1}), "(t0.a1>t0.b1)"},
        {SQLNatCondPtr(new SQLRSNatIsNull(a1)), "t0.a1 is null"},
    };
    for (auto& c : cases) EXPECT_EQ(W(*c.node), c.text);

    // An empty conjunction writes nothing at all, not a condition that is true, so whoever writes
    // a keyword such as WHERE before it has to look first.
    SQLRSNatAnd none;
    EXPECT_EQ(W(none), "");
    SQLRSNatAnd one;
    // Nodes are taken from the table by index here and below (0, 1 and 9), so a new row belongs at
    // the end of the table.
    one.conjuncts.Append(cases[0].node);
    EXPECT_EQ(W(one), "t0.a1=t0.b1");
    // The OR keeps its parentheses even with one member, whereas the AND above adds none.
    SQLRSNatOr single;
    single.disjuncts.Append(cases[0].node);
    EXPECT_EQ(W(single), "(t0.a1=t0.b1)");
    SQLRSNatOr two;
    two.disjuncts.Append(cases[1].node);
    two.disjuncts.Append(cases[9].node);
    // The AND chain goes into the OR without parentheses of its own, because AND binds more
    // tightly in SQL.
    EXPECT_EQ(W(two), "(t0.a1=t0.b1 AND t0.a2=t0.b2 OR t0.a1 is null)");
    EXPECT_FALSE(two.ReferencesOuter());
}

struct QueryTest : ::testing::Test {
    // The join cases switch a capability in the global dbs_desc. Clearing the whole block keeps
    // that from reaching tests that run later in the same process.
    void TearDown() override { dbs_desc.caps = dbs_capability_block{}; }
};

TEST_F(QueryTest, QueriesJoinsAndSubqueries) {
    SQLRSNatTableName* t1 = new SQLRSNatTableName("tab1000", nullptr, nullptr);
    SQLRSNatTableName* t2 = new SQLRSNatTableName("tab2000", nullptr, nullptr);
    // i1 and i2 own the tables from here on, while t1 and t2 remain for reaching the aliases
    // inside them. The columns below point at those aliases, so the tables must outlive the query
    // texts.
    SQLNatTablePtr i1(t1), i2(t2);
    EXPECT_EQ(W(*t1), "tab1000 t0");

    SQLRSNatQuerySpec q;
    q.selectList->Append(SQLNatSelectPtr(new SQLRSNatValueExprAlias(SQLNatTextPtr(), Col(&t1->alias, "a"))));
    q.selectList->Append(SQLNatSelectPtr(new SQLRSNatValueExprAlias(SQLNatTextPtr(), Col(&t2->alias, "b"))));
    q.from.Append(i1);
    q.from.Append(i2);
    // The select list is written before FROM, so its first column decides the numbering: tab1000
    // is t0 because t0.a comes first, not because it heads the FROM list.
    EXPECT_EQ(W(q), "SELECT t0.a,t1.b FROM tab1000 t0,tab2000 t1");
    q.distinct = 1;
    // Before a grouping is set, conditions go to WHERE and are joined with AND.
    q.AddCondition(Cmp(EQUAL, {Col(&t1->alias, "a")}, {Int(1)}));
    q.AddCondition(Cmp(EQUAL, {Col(&t2->alias, "b")}, {Int(2)}));
    EXPECT_EQ(W(q), "SELECT DISTINCT t0.a,t1.b FROM tab1000 t0,tab2000 t1 WHERE t0.a=1 AND t1.b=2");
    q.distinct = 0;
    // A second reference to the select list, so that the query can be given its own list back when
    // the grouping is set.
    SQLNatSelectListPtr same = q.selectList;
    q.SetGroupBy(same, new SQLNatExprList);  // empty: no GROUP BY, but HAVING from now on
    EXPECT_TRUE(q.HasEmptyGroupBy());
    EXPECT_EQ(W(q), "SELECT t0.a,t1.b FROM tab1000 t0,tab2000 t1 WHERE t0.a=1 AND t1.b=2");
    SQLNatExprList* group = new SQLNatExprList;
    group->Append(Col(&t1->alias, "a"));
    group->Append(Col(&t2->alias, "b"));
    q.SetGroupBy(same, group);
    // The same call as before now lands in HAVING, since the query has a grouping. The WHERE
    // conditions collected earlier stay where they are.
    q.AddCondition(Cmp(GREATER_THAN, {Col(&t1->alias, "a")}, {Int(0)}));
    EXPECT_EQ(W(q), "SELECT t0.a,t1.b FROM tab1000 t0,tab2000 t1 WHERE t0.a=1 AND t1.b=2 GROUP BY t0.a,t1.b "
                    "HAVING (t0.a>0)");
    List<int32_t> ids;
    ids.Append(0);
    EXPECT_TRUE(q.GroupColumnsAreColumnRefs(ids));
    // First places the list's cursor and Current reads at it, so Current without First would
    // depend on earlier use of the list.
    q.selectList->First();
    static_cast<SQLRSNatColRef*>((*q.selectList->Current())->expression.Get())->outerReferenced = 1;
    EXPECT_FALSE(q.GroupColumnsAreColumnRefs(ids));  // a correlated subquery refers to it

    SQLNatQueryPtr sub(new SQLRSNatQuerySpec);
    static_cast<SQLRSNatQuerySpec*>(sub.Get())->selectList->Append(
        SQLNatSelectPtr(new SQLRSNatValueExprAlias(SQLNatTextPtr(), Int(1))));
    // The subquery shares the table node i2 with q. That is harmless to the texts: written alone,
    // tab2000 is the first alias met and becomes t0, though it was t1 in q.
    static_cast<SQLRSNatQuerySpec*>(sub.Get())->from.Append(i2);
    SQLRSNatExistsSubquery exists(sub);
    EXPECT_EQ(W(exists), "EXISTS(SELECT 1 FROM tab2000 t0)");
    SQLRSNatScalarSubquery scalar(sub);
    EXPECT_EQ(W(scalar), "(SELECT 1 FROM tab2000 t0)");
    // The answer is yes although this subquery selects nothing but the constant 1, so it cannot be
    // read as proof that an outer column is used.
    EXPECT_TRUE(scalar.ReferencesOuter());
    // Both branches are the same node, so the alias is already numbered when the second branch is
    // written and t0 appears twice.
    SQLRSNatQueryExpr u(NAT_UNION, sub, sub);
    EXPECT_EQ(W(u), "SELECT 1 FROM tab2000 t0 UNION SELECT 1 FROM tab2000 t0");
    SQLRSNatQueryExpr ua(NAT_UNION_ALL, sub, sub);
    EXPECT_EQ(W(ua), "SELECT 1 FROM tab2000 t0 UNION ALL SELECT 1 FROM tab2000 t0");

    SQLNatCondPtr on = Cmp(EQUAL, {Col(&t1->alias, "a")}, {Col(&t2->alias, "b")});
    struct Case {
        int type;
        bool condition;
        int noCross;
        const char* text;
    } joins[] = {
        {NAT_INNER, true, 0, "tab1000 t0 INNER JOIN tab2000 t1 ON t0.a=t1.b"},
        {NAT_INNER, false, 0, "tab1000 t0 CROSS JOIN tab2000 t1"},
        {NAT_INNER, false, 1, "tab1000 t0 INNER JOIN tab2000 t1 ON 1=1"},
        {NAT_LEFT, true, 0, "tab1000 t0 LEFT JOIN tab2000 t1 ON t0.a=t1.b"},
        {NAT_RIGHT, true, 0, "tab1000 t0 RIGHT JOIN tab2000 t1 ON t0.a=t1.b"},
        {NAT_FULL, true, 0, "tab1000 t0 FULL JOIN tab2000 t1 ON t0.a=t1.b"},
    };
    for (const auto& j : joins) {
        // Set before the join is built and written. The switch matters for an inner join without a
        // condition: CROSS JOIN normally, INNER JOIN with the condition 1=1 when it is on.
        dbs_desc.caps.yes_no[DBS_YN_NO_CROSS_JOIN] = j.noCross;
        SQLRSNatJoinedTable t(j.type, i1, i2, j.condition ? on : SQLNatCondPtr());
        EXPECT_EQ(W(t), j.text);
    }
}

// Dictionary records: a split chain of three, an array chain of three, and
// a multi-language column of two parts with its translation indicator.
struct ColumnForms : ::testing::Test {
    dbs_column split[3] = {}, array[3] = {}, ml[2] = {}, trin = {};
    // The records point into these buffers and do not copy the names, so the buffers are members
    // and live as long as the records. Twelve characters leave room for the five-letter names and
    // their terminator.
    char names[9][12];
    void SetUp() override {
        const char* n[] = {"txt_1", "txt_2", "txt_3", "amt_1", "amt_2", "amt_3", "dsc_1", "dsc_2", "dsc_t"};
        for (int i = 0; i < 9; i++) strcpy(names[i], n[i]);
        for (int i = 0; i < 3; i++) {
            split[i].db_name = names[i];
            array[i].db_name = names[3 + i];
            // DBS_COL_CONT says that the next record of the array goes on with the same column.
            // With i = 0, 1, 2 the flags are set, set, clear, which makes a chain of three; a flag
            // on the last record would lead past the array.
            split[i].flags = DBS_COL_SPLIT | (i < 2 ? DBS_COL_CONT : 0);
            array[i].flags = i < 2 ? DBS_COL_CONT : 0;
        }
        // The layer's own name of the column, as against the database names of its elements. The
        // out-of-range message uses it.
        strcpy(array[0].name, "amt");
        ml[0].db_name = names[6];
        ml[1].db_name = names[7];
        ml[0].flags = DBS_COL_MLF | DBS_COL_CONT;
        ml[1].flags = DBS_COL_MLF;
        trin.db_name = names[8];
        // The indicator hangs on the first part of the chain and serves all parts.
        ml[0].mlf_trin = &trin;
    }
};

TEST_F(ColumnForms, SplitArrayAndMultiLanguageTexts) {
    SQLRSNatTableNameAlias t;
    SQLRSNatSplitOrCompressedColRef s(&t, split, Desc(ZSQL_STRING));
    // The column is given just the first record; the count of 3 comes from following the
    // continuation flags.
    EXPECT_EQ(s.GetColumnCount(), 3);
    EXPECT_EQ(W(s), "t0.txt_1,t0.txt_2,t0.txt_3");

    SQLRSNatArrayColRef* a = new SQLRSNatArrayColRef(&t, array, SQLNatTextPtr(), Desc(ZSQL_REAL, 3));
    SQLNatExprPtr ap(a);
    EXPECT_EQ(W(*a), "t0.amt_1,t0.amt_2,t0.amt_3");
    EXPECT_STREQ(NatArrayElementName(3, a)->text, "amt_3");
    try {
        // Elements count from 1, so for a depth of 3 the index 4 is the first one outside.
        // ADD_FAILURE is reached if no exception comes.
        NatArrayElementName(4, a);
        ADD_FAILURE();
    } catch (SQLExUnsupported& e) {
        EXPECT_STREQ(e.GetMessage().c_str(), "Index 4 out of range for column amt");
    }
    // Without dictionary records, as for a derived table, the names come from the given text and
    // the depth: c002 with depth 2 gives c002_1 and c002_2.
    SQLRSNatArrayColRef derived(&t, nullptr, SQLNatTextPtr(new SQLNatText("c002")), Desc(ZSQL_REAL, 2));
    EXPECT_EQ(W(derived), "t0.c002_1,t0.c002_2");
    EXPECT_STREQ(NatArrayElementName(2, &derived)->text, "c002_2");

    // A select element of an array with a name: each element aliased.
    SQLRSNatValueExprAlias e(SQLNatTextPtr(new SQLNatText("c000")), ap);
    StringPrinter p;
    SQLRSNatGenContext c;
    NatWriteSelectElement(&e, p, c);
    p.Terminate();
    EXPECT_STREQ(p.Buffer(), "t0.amt_1 AS c000_1,t0.amt_2 AS c000_2,t0.amt_3 AS c000_3");

    // Three languages (the fixture's), mask 0b101: languages 0 and 2 read.
    uint64_t mask = 0x5;
    SQLRSNatMLFColRef* m = new SQLRSNatMLFColRef(&t, &mask, ml, SQLNatTextPtr(), Desc(ZSQL_ML_STRING, 3));
    SQLNatExprPtr mp(m);
    // Three languages with one indicator and two text parts each make 3 * (1 + 2) = 9 columns.
    EXPECT_EQ(m->GetColumnCount(), 9);
    // Language 1 is missing from the mask, yet its place is filled, with the columns of language
    // 0, so the positions in the row do not shift. Language 2 comes from the shadow alias, built
    // from its code and t0.
    EXPECT_EQ(W(*m), std::string("t0.dsc_t,t0.dsc_1,t0.dsc_2,") + "t0.dsc_t,t0.dsc_1,t0.dsc_2," +
                         " s_" + NatLanguageCode(2) + "_t0.dsc_t, s_" + NatLanguageCode(2) + "_t0.dsc_1, s_" +
                         NatLanguageCode(2) + "_t0.dsc_2");
    SQLRSNatMLOneLang one(mp, 1);
    // One language alone has no indicator column: two parts, read here from the base table because
    // language 1 is not in the mask.
    EXPECT_EQ(one.GetColumnCount(), 2);
    EXPECT_EQ(W(one), "t0.dsc_1,t0.dsc_2");
    SQLRSNatMLFColRef named(&t, &mask, ml, SQLNatTextPtr(new SQLNatText("c001")), Desc(ZSQL_ML_STRING, 3));
    std::string l0 = NatLanguageCode(0);
    StringPrinter q;
    SQLRSNatGenContext qc;
    NatWriteMLLanguage(&named, 0, "c001", q, qc);
    q.Terminate();
    // A named column builds its names from the name, the language code and the part number. Column
    // and alias agree, so an enclosing query can refer to them by the same rule.
    EXPECT_EQ(std::string(q.Buffer()), "t0.c001_" + l0 + "_1 AS c001_" + l0 + "_1,t0.c001_" + l0 + "_2 AS c001_" + l0 + "_2");
}

TEST(SQLNatNodes, LanguageCodes) {
    // Index 63 lies beyond the three configured languages and gets a fixed code in place of a
    // failure.
    EXPECT_STREQ(NatLanguageCode(63), "und");
    EXPECT_EQ(NatLanguageCount(), 3);
    // The code becomes part of shadow table aliases, where a blank would split the name in two.
    EXPECT_EQ(std::string(NatLanguageCode(0)).find(' '), std::string::npos);
}

}  // namespace
