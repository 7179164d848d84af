// SQLVisitor: the base answers, the depth, and the bounded row-source stack
// (an overflow is an invalid tree, never a write past the stack).
#include <gtest/gtest.h>

#include <csignal>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlvisitor.h"
#include "support/child.h"

namespace {

// Row sources are only stored, never touched: addresses of plain objects.
SQLRowSource* Node(int (&slots)[16], int i) { return reinterpret_cast<SQLRowSource*>(&slots[i]); }

TEST(SQLVisitor, BaseAnswers) {
    SQLVisitor v;
    EXPECT_EQ(v.VisitCaseOperands(), 1);
    EXPECT_EQ(v.VisitCastArgument(), 1);
    EXPECT_EQ(v.VisitMLArguments(), 1);
    EXPECT_EQ(v.SkipSubqueries(), 0);
    EXPECT_EQ(v.Depth(), 0);
    EXPECT_EQ(v.StackCount(), 0);
    v.Visit(static_cast<SQLRSJoin*>(nullptr));  // visits do nothing
    v.VisitRowSource(nullptr);
}

TEST(SQLVisitor, JoinOfTwoFetchesLeavesTheJoin) {
    int slots[16];
    SQLVisitor v;
    v.Push(Node(slots, 0));         // left fetch
    v.ReplaceTop(Node(slots, 1));   // a filter above it
    v.Push(Node(slots, 2));         // right fetch
    EXPECT_EQ(v.StackCount(), 2);
    EXPECT_EQ(v.StackEntry(0), Node(slots, 2));
    EXPECT_EQ(v.StackEntry(1), Node(slots, 1));
    v.ReplaceTopTwo(Node(slots, 3));  // the join
    EXPECT_EQ(v.StackCount(), 1);
    EXPECT_EQ(v.StackEntry(0), Node(slots, 3));
    v.IncDepth();  // a subquery inside a subquery
    v.IncDepth();
    EXPECT_EQ(v.Depth(), 2);
    v.Push(Node(slots, 4));
    v.Pop();
    v.DecDepth();
    v.DecDepth();
    EXPECT_EQ(v.Depth(), 0);
    EXPECT_EQ(v.StackCount(), 1);
}

TEST(SQLVisitor, StackOverflowIsAnInvalidTree) {
    int slots[16];
    SQLVisitor v;
    for (int i = 0; i < SQLVisitor::STACK_SIZE; i++) v.Push(Node(slots, i));
    try {
        v.Push(Node(slots, 10));
        FAIL() << "no exception";
    } catch (const SQLExInvalidExecTree& e) {
        EXPECT_STREQ(e.sqlstate, "QP999");
        EXPECT_STREQ(e.GetMessage().c_str(), "Row sources nested too deep");
    }
    EXPECT_EQ(v.StackCount(), SQLVisitor::STACK_SIZE);
    EXPECT_EQ(v.StackEntry(SQLVisitor::STACK_SIZE - 1), Node(slots, 0));  // nothing overwritten
    EXPECT_EQ(v.StackEntry(0), Node(slots, 9));
}

TEST(SQLVisitor, PoppingAnEmptyStackStopsTheProcess) {
    zt::ChildResult r = zt::run_in_child([] {
        SQLVisitor v;
        v.Pop();
    });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("Internal error:\nUnexpected message SQLVisitor::Pop\n"), std::string::npos) << r.err;
}

}  // namespace
