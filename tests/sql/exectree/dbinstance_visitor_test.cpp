// The tree-wide visitors that ask the fetches: which database instance a
// tree reads, whether a condition reaches only one instance, and the
// buffer size handed to every fetch once.
#include <gtest/gtest.h>

#include <functional>

#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/exectree/sqlrsvisitors.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqltextcontent.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsunion.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"
#include "support/memrowsource/memrowsource.h"

namespace {

// A leaf on a database instance of the given identity.
class InstanceLeaf : public MemRowSource {
public:
    explicit InstanceLeaf(int32_t identity) : MemRowSource({ZSQL_INTEGER}), instance(identity) {}
    // Compares only whether both sides have an identity, not which one: 3 and 7 count as the same,
    // 3 and 0 do not. A null instance counts as identity 0.
    bool OperatesOnThisDBInstance(SQLDatabaseInstance* other) override {
        const int32_t id = other ? other->GetIdentity() : 0;
        return instance.GetIdentity() ? id != 0 : id == 0;
    }
    // Gives the address of the leaf's own member, so the pointer is valid only as long as the
    // leaf, and each leaf has a different one.
    SQLDatabaseInstance* GetDBInstance() override { return &instance; }
    // Counts the calls besides keeping the value, because a second call with the same size would
    // otherwise go unnoticed.
    void SetBufferSize(int32_t n) override {
        sizes++;
        size = n;
    }
    SQLDatabaseInstance instance;
    int sizes = 0;
    int32_t size = 0;
};

SQLRowSourcePtr Leaf(int32_t identity) { return SQLRowSourcePtr(new InstanceLeaf(identity)); }

// Takes both subtrees over; a test that still needs a leaf has to reach it through the finished
// tree.
SQLRowSourcePtr Join(SQLRowSourcePtr l, SQLRowSourcePtr r) {
    return SQLRowSourcePtr(new SQLRSJoin(0, std::move(l), std::move(r), nullptr));
}

// Builds the condition e = 1. The comparison takes both lists, so the caller passes e in and only
// keeps the result.
SQLRSSCSearchCond* isOne(SQLRSSCValueExpr* e) {
    auto* l = new pSQLRSSCValueExprList;
    auto* r = new pSQLRSSCValueExprList;
    l->Append(e);
    r->Append(new SQLRSSCIntegerConst(1));
    return new SQLRSSCComparison(l, r, EQUAL);
}

SQLRSSCSearchCond* Exists(SQLRowSourcePtr tree) { return new SQLRSSCExists(std::move(tree)); }

}  // namespace

TEST(SQLGetDBInstanceVisitor, OneInstanceForAllFetchesOrNone) {
    {
        SQLRowSourcePtr t = Join(Leaf(0), SQLRowSourcePtr(new SQLRSUnion(Leaf(0), Leaf(0), 1)));
        SQLRowSource* first = static_cast<SQLRSJoin*>(t.get())->Left();
        // The comparison is by address: all three leaves have identity 0, and the answer must be
        // the instance of the leftmost one, not just an equal one.
        EXPECT_EQ(SQLTreeDBInstance(t.get()), static_cast<InstanceLeaf*>(first)->GetDBInstance());
    }
    // two identities that differ, an identity beside none, no fetch at all
    EXPECT_NE(SQLTreeDBInstance(Join(Leaf(3), Leaf(3)).get()), nullptr);
    // Tried in both orders, so that the refusal does not depend on which kind of leaf is met
    // first.
    EXPECT_EQ(SQLTreeDBInstance(Join(Leaf(3), Leaf(0)).get()), nullptr);
    EXPECT_EQ(SQLTreeDBInstance(Join(Leaf(0), Leaf(3)).get()), nullptr);
    // a cloner's subtree is not walked: no instance
    List<SQLParameter*> params;
    // The cloner is given the addresses of params and setting, so both are declared before it and
    // outlive it.
    int32_t setting = 0;
    SQLRowSourcePtr cloner(new SQLRSCloner(&params, Leaf(0), &setting));
    EXPECT_EQ(SQLTreeDBInstance(cloner.get()), nullptr);
    // A cloner beside an ordinary leaf spoils the answer for the whole tree, although the leaf
    // alone would have one. The move leaves the local cloner pointer empty.
    EXPECT_EQ(SQLTreeDBInstance(Join(Leaf(0), std::move(cloner)).get()), nullptr);
}

TEST(SQLOperatesOnThisDBInstanceVisitor, FetchesClonersAndTextContents) {
    // The two instances asked about: none has identity 0 and stands for the default instance,
    // other has an identity.
    SQLDatabaseInstance none, other(7);
    struct Case {
        const char* what;
        std::function<SQLRSSCSearchCond*()> make;
        bool onDefault, onOther;
    };
    // The lambdas below capture these two by reference and the cloner keeps their addresses, so
    // they must live until the last case is done.
    List<SQLParameter*> params;
    int32_t setting = 0;
    // Every fetch in the condition has to agree with the instance asked about. Without any fetch
    // both answers are true; with one leaf of each kind, one of them always disagrees and both
    // answers are false.
    std::vector<Case> cases = {
        {"no subquery", [] { return isOne(new SQLRSSCIntegerConst(1)); }, true, true},
        {"EXISTS on the default instance", [&] { return Exists(Leaf(0)); }, true, false},
        {"EXISTS on instance 7", [&] { return Exists(Leaf(7)); }, false, true},
        {"EXISTS over both", [&] { return new SQLRSSCAnd(Exists(Leaf(0)), Exists(Leaf(7))); }, false, false},
        {"EXISTS over a cloner",
         [&] { return Exists(SQLRowSourcePtr(new SQLRSCloner(&params, Leaf(0), &setting))); }, false, false},
        {"text content of a fixed company",
         [&] {
             return isOne(new SQLRSSCTextContent(new SQLRSSCIntegerConst(1), new SQLRSSCStringConst(1, "e"), 100));
         },
         true, false},
        {"text content of a mapped company",
         [&] {
             // Here the company is an expression instead of a plain number, and the condition is
             // refused for either instance, unlike the case before.
             return isOne(new SQLRSSCTextContent(new SQLRSSCIntegerConst(1), new SQLRSSCStringConst(1, "e"),
                                                 new SQLRSSCIntegerConst(100), "tttst001"));
         },
         false, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case and released at the end of the round; both questions go to the
        // same tree.
        std::unique_ptr<SQLRSSCSearchCond> cond(c.make());
        EXPECT_EQ(SQLOperatesOnThisDBInstance(cond.get(), &none), c.onDefault) << c.what;
        EXPECT_EQ(SQLOperatesOnThisDBInstance(cond.get(), &other), c.onOther) << c.what;
    }
}

TEST(SQLRSSetBufferSizeVisitor, EveryFetchOnce) {
    SQLRowSourcePtr t = Join(Leaf(0), SQLRowSourcePtr(new SQLRSFilter(Leaf(0), SQLSearchCondPtr(isOne(new SQLRSSCIntegerConst(1))))));
    // Called on the root only; the join has to pass the size on, through the filter as well.
    t->SetBufferSize(40);
    auto* j = static_cast<SQLRSJoin*>(t.get());
    // Finds the leaves again through the tree, since their pointers were moved into it. The
    // unchecked casts depend on the exact shape built above.
    auto* l = static_cast<InstanceLeaf*>(j->Left());
    auto* r = static_cast<InstanceLeaf*>(static_cast<SQLRSFilter*>(j->Right())->Child());
    // Exactly one call: 0 would mean the leaf was missed, 2 that it was reached by two ways.
    EXPECT_EQ(l->sizes, 1);
    EXPECT_EQ(r->sizes, 1);
    EXPECT_EQ(r->size, 40);
}
