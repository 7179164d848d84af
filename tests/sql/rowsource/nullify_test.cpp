// Nullify over in-memory rows: the listed columns become NULL unless the
// condition is TRUE (UNKNOWN counts as FALSE), a filter that rejects every
// nullified row turns the node into a filter, other filters pass it, and
// projections remove or narrow it.
#include <gtest/gtest.h>

#include "rs_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/cond/sqlconnective.h"
#include "sql/rowsource/sqlrsnullify.h"
#include "sql/rowsource/sqlsortspec.h"

using namespace rx;

namespace {

MemCell N() { return MemCell::Null(); }

intList* Ids(std::initializer_list<int> ids) {
    intList* l = new intList();
    for (int i : ids) l->Append(i);
    return l;
}

// Columns 1 and 2 nullified unless column 0 > 1.
SQLRowSourcePtr Nullify(MemRowSource* leaf) {
    return SQLRowSourcePtr(new SQLRSNullify(SQLRowSourcePtr(leaf), Ids({1, 2}),
                                            ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(1))));
}

MemRowSource* Rows3() { return Leaf(3, {{1, 10, 100}, {2, 20, 200}, {N(), 30, 300}, {3, N(), 400}}); }

}  // namespace

TEST(SQLRSNullify, ListedColumnsBecomeNullUnlessTrue) {
    SQLRowSourcePtr n = Nullify(Rows3());
    Prepare(*n);
    EXPECT_EQ(Rows(*n), "1,-,- 2,20,200 -,-,- 3,-,400");
    n->Break();
    EXPECT_EQ(Rows(*n), "1,-,- 2,20,200 -,-,- 3,-,400");
    try {
        n->Clone(nullptr);
        ADD_FAILURE() << "a nullify node was cloned";
    } catch (const SQLException& e) {
        EXPECT_EQ(e.GetNativeCode(), 215);
    }
}

TEST(SQLRSNullify, FilterRejectingNullifiedRowsMakesItAFilter) {
    // column 1 IS NOT NULL can never hold on a nullified row.
    SQLRowSourcePtr n = Nullify(Rows3());
    SQLSearchCondPtr rest;
    n = n->PushFilter(std::move(n), SQLSearchCondPtr(new SQLRSSCNot(new SQLRSSCIsNull(Col(1)))), rest);
    EXPECT_EQ(rest, nullptr);
    ASSERT_EQ(n->GetKind(), SQL_RS_FILTER);  // the leaf refuses the condition
    Prepare(*n);
    EXPECT_EQ(Rows(*n), "2,20,200");
}

TEST(SQLRSNullify, OtherFiltersPassOrStayAbove) {
    SQLRowSourcePtr n = Nullify(Rows3());
    SQLRSSCSearchCond* free = ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(0)).release();
    SQLRSSCSearchCond* keeps = new SQLRSSCIsNull(Col(2));  // TRUE on nullified rows
    SQLSearchCondPtr rest;
    n = n->PushFilter(std::move(n), SQLSearchCondPtr(new SQLRSSCAnd(free, keeps)), rest);
    ASSERT_EQ(n->GetKind(), SQL_RS_NULLIFY);
    ASSERT_NE(rest, nullptr);  // keeps, and the free part the leaf handed back
    List<SQLRSSCSearchCond*> conjuncts;
    rest.release()->CollectConjuncts(conjuncts);
    EXPECT_EQ(conjuncts.Count(), 2);
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) delete *conjuncts.Current();
}

TEST(SQLRSNullify, ProjectionsRemoveOrNarrowIt) {
    SQLRowSourcePtr n = Nullify(Rows3());
    SQLRSSCValueExprRefPtrList onlyFirst;
    onlyFirst.Append(RefPtr<SQLRSSCValueExpr>(Col(0)));
    int distinct = 1;
    n = n->PushProject(std::move(n), onlyFirst, distinct);
    EXPECT_EQ(distinct, 0);
    EXPECT_EQ(n->GetKind(), SQL_RS_QDB_FETCH);  // no nullified column is used

    SQLRowSourcePtr m = Nullify(Rows3());
    SQLRSSCValueExprRefPtrList some;
    some.Append(RefPtr<SQLRSSCValueExpr>(Col(2)));
    m = m->PushProject(std::move(m), some, distinct);
    ASSERT_EQ(m->GetKind(), SQL_RS_NULLIFY);
    SQLRSNullify* kept = static_cast<SQLRSNullify*>(m.get());
    ASSERT_EQ(kept->ColumnIds()->Count(), 1);
    kept->ColumnIds()->First();
    EXPECT_EQ(*kept->ColumnIds()->Current(), 2);
    Prepare(*m);
    EXPECT_EQ(Rows(*m), "1,10,- 2,20,200 -,30,- 3,-,400");

    SQLSortSpecList specs;
    specs.Append(SQLSortSpec(1, -1, 0));
    SQLRowSourcePtr s = Nullify(Rows3());
    int placement = 4;
    EXPECT_EQ(s->PushSort(&specs, placement), 0);  // a nullified key
}

namespace {

// A leaf whose column 1 holds an array of two elements (v, v + 1).
class ArrayLeaf : public MemRowSource {
public:
    ArrayLeaf() : MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER}) {}

protected:
    int DoFetch() override {
        if (!MemRowSource::DoFetch()) return 0;
        SQLValueStore* v = GetValueStoreAddr(1);
        int32_t x = v->GetInteger();
        v->SetArray(2);
        v->GetElement(0).SetInteger(x);
        v->GetElement(1).SetInteger(x + 1);
        return 1;
    }
};

}  // namespace

TEST(SQLRSNullify, ArrayColumnKeepsItsElementsAllNull) {
    ArrayLeaf* leaf = new ArrayLeaf();
    leaf->AddRow({2, 10});
    leaf->AddRow({1, 20});
    SQLRSNullify n(SQLRowSourcePtr(leaf), Ids({1}), ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(1)));
    Prepare(n);
    n.Exec();
    ASSERT_EQ(n.Fetch(), 1);
    SQLValueStore* v = n.GetValueStoreAddr(1);
    ASSERT_EQ(v->GetType(), ZSQL_ARRAY);
    EXPECT_EQ(v->GetElement(1).GetInteger(), 11);
    ASSERT_EQ(n.Fetch(), 1);  // condition FALSE: two NULL elements
    ASSERT_EQ(v->GetType(), ZSQL_ARRAY);
    ASSERT_EQ(v->GetLength(), 2u);
    EXPECT_TRUE(v->GetElement(0).IsNull());
    EXPECT_TRUE(v->GetElement(1).IsNull());
}
