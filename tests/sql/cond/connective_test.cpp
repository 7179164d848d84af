// AND, OR, NOT: three-valued tables, short cuts, flattening, conjuncts and
// the cost order.
#include <gtest/gtest.h>

#include "cond_fixture.h"
#include "sql/cond/sqlconnective.h"

using namespace cx;

namespace {

// A value's index here is its row and column in the tables of ThreeValuedTables, so the order of
// this array and of the strings there must change together.
const TruthValue kValues[3] = {TV_FALSE, TV_TRUE, TV_UNKNOWN};

// Joins the operands' names in list order, which makes the order of evaluation visible to a test.
// The cast to Fixed is unchecked, so this may only be used on a connective whose direct operands
// are all Fixed.
std::string OperandNames(SQLRSSCConnective* c) {
    std::string out;
    pSQLRSSCSearchCondList* l = c->Operands();
    for (int more = l->First(); more; more = l->Next()) out += static_cast<Fixed*>(*l->Current())->name;
    return out;
}

}  // namespace

TEST(SQLRSSCConnectives, ThreeValuedTables) {
    // Rows and columns in the order FALSE, TRUE, UNKNOWN.
    const char* andTable[3] = {"FFF", "FTU", "FUU"};
    const char* orTable[3] = {"FTU", "TTT", "UTU"};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            SCOPED_TRACE(i * 10 + j);
            // Eval deletes the condition it is given, so each cell builds its own. With i = 0 and
            // j = 2 this is FALSE AND UNKNOWN, which andTable[0][2] gives as F.
            EXPECT_EQ(Eval(new SQLRSSCAnd(new Fixed(kValues[i]), new Fixed(kValues[j]))), std::string(1, andTable[i][j]));
            EXPECT_EQ(Eval(new SQLRSSCOr(new Fixed(kValues[i]), new Fixed(kValues[j]))), std::string(1, orTable[i][j]));
        }
    }
    EXPECT_EQ(Eval(new SQLRSSCNot(new Fixed(TV_FALSE))), "T");
    EXPECT_EQ(Eval(new SQLRSSCNot(new Fixed(TV_TRUE))), "F");
    EXPECT_EQ(Eval(new SQLRSSCNot(new Fixed(TV_UNKNOWN))), "U");
}

TEST(SQLRSSCConnectives, ShortCutsSkipTheRest) {
    std::string log;
    // And(c1, c2) evaluates c2's conjuncts first: c2 FALSE, c1 would throw.
    EXPECT_EQ(Eval(new SQLRSSCAnd(new Fixed(0, &log, "x"), new Fixed(TV_FALSE, &log, "f"))), "F");
    EXPECT_EQ(log, "f");
    log.clear();
    // Unlike And, Or takes its first argument first: the TRUE on the left ends the walk before the
    // throwing operand on the right is reached.
    EXPECT_EQ(Eval(new SQLRSSCOr(new Fixed(TV_TRUE, &log, "t"), new Fixed(0, &log, "x"))), "T");
    EXPECT_EQ(log, "t");
    // UNKNOWN does not stop the walk: a later FALSE still decides, and an
    // operand's exception goes through.
    log.clear();
    // The second argument, u, is asked first and leaves the answer open, so f is asked as well and
    // makes it FALSE. The log therefore reads "uf".
    EXPECT_EQ(Eval(new SQLRSSCAnd(new Fixed(TV_FALSE, &log, "f"), new Fixed(TV_UNKNOWN, &log, "u"))), "F");
    EXPECT_EQ(log, "uf");
    // TRUE on the right decides nothing, so the walk reaches the operand that throws. Eval turns
    // the exception into its SQL state and native code.
    EXPECT_EQ(Eval(new SQLRSSCAnd(new Fixed(0), new Fixed(TV_TRUE))), "QP999/304");
}

TEST(SQLRSSCConnectives, AndFlattensOrNests) {
    // The list holds the second argument before the first, so the names are passed in reverse to
    // read "xy".
    SQLRSSCAnd inner(new Fixed(TV_TRUE, nullptr, "y"), new Fixed(TV_TRUE, nullptr, "x"));  // x, y
    SQLRSSCAnd* c1 = new SQLRSSCAnd(new Fixed(TV_TRUE, nullptr, "y"), new Fixed(TV_TRUE, nullptr, "x"));
    // The operands of c1 are taken over one by one behind c: "c" followed by "xy" gives "cxy".
    // Since c1 is gone after this line, only outer may be used from here on.
    SQLRSSCAnd outer(c1, new Fixed(TV_TRUE, nullptr, "c"));  // c1 is deleted
    EXPECT_EQ(OperandNames(&inner), "xy");
    EXPECT_EQ(OperandNames(&outer), "cxy");

    SQLRSSCOr* o1 = new SQLRSSCOr(new Fixed(TV_FALSE), new Fixed(TV_FALSE));
    SQLRSSCOr o(o1, new Fixed(TV_TRUE, nullptr, "z"));
    // Or does not flatten an Or given as its first argument. Flattening would give three operands
    // here; instead there are two, and the first is o1 itself.
    EXPECT_EQ(o.Operands()->Count(), 2);
    o.Operands()->First();
    EXPECT_EQ(*o.Operands()->Current(), o1);

    // Receives the conjuncts as plain pointers. The loop below deletes each of them, after its
    // name has been read.
    pSQLRSSCSearchCondList conjuncts;
    (new SQLRSSCAnd(new Fixed(TV_TRUE, nullptr, "b"), new Fixed(TV_TRUE, nullptr, "a")))->CollectConjuncts(conjuncts);
    std::string names;
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) {
        names += static_cast<Fixed*>(*conjuncts.Current())->name;
        delete *conjuncts.Current();
    }
    EXPECT_EQ(names, "ab");
}

TEST(SQLRSSCConnectives, CostsAndCheapestFirst) {
    std::string log;
    SQLRSSCAnd* a = new SQLRSSCAnd(new Fixed(TV_TRUE, &log, "c", 1, 1), new Fixed(TV_TRUE, &log, "e", 100, 1));
    double x, y;
    a->EstimateCost(x, y);  // e with weight 1, then c with 0.5
    EXPECT_DOUBLE_EQ(x, 100.5);
    EXPECT_DOUBLE_EQ(y, 1.5);
    // The reordering happens inside the same object, which is why o equals a. Before it the walk
    // would log "ec", afterwards the cheaper c comes first and the log reads "ce".
    SQLRSSCSearchCond* o = a->OptimizeSubqueries();
    EXPECT_EQ(o, a);
    // Eval deletes o, and o is a, so neither pointer may be used after this.
    EXPECT_EQ(Eval(o), "T");
    EXPECT_EQ(log, "ce");

    // NOT leaves the first cost at 2 and adds one to the second, 3 + 1 = 4.
    SQLRSSCNot n(new Fixed(TV_TRUE, nullptr, "", 2, 3));
    n.EstimateCost(x, y);
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_DOUBLE_EQ(y, 4);

    pSQLRSSCSearchCondList l;
    const char* names[4] = {"a", "b", "c", "d"};
    // The first number decides and the second only breaks ties. So d with 0.5 leads in spite of
    // its 100, c (1, 2) comes before b (1, 9), and a with 3 is last. Sorting by the sum would put
    // d at the end instead.
    double costs[4][2] = {{3, 0}, {1, 9}, {1, 2}, {0.5, 100}};
    for (int i = 0; i < 4; i++) l.Append(new Fixed(TV_TRUE, nullptr, names[i], costs[i][0], costs[i][1]));
    SortSearchCondsByCost(&l);
    std::string order;
    for (int more = l.First(); more; more = l.Next()) {
        order += static_cast<Fixed*>(*l.Current())->name;
        delete *l.Current();
    }
    EXPECT_EQ(order, "dcba");
}

TEST(SQLRSSCConnectives, PossibleTruthValuesAndClone) {
    List<Interval<int>> ranges;
    // Here the truth values are bits of a set: the first operand may be FALSE or UNKNOWN. The
    // expected value passes the second operand's set first, in the order in which And holds its
    // operands.
    SQLRSSCAnd a(new Fixed(TV_FALSE | TV_UNKNOWN), new Fixed(TV_TRUE));
    EXPECT_EQ(a.PossibleTruthValues(0, ranges), TruthSetAnd(TV_TRUE, TV_FALSE | TV_UNKNOWN));
    SQLRSSCNot n(new Fixed(TV_TRUE | TV_UNKNOWN));
    // NOT swaps TRUE and FALSE within the set and keeps UNKNOWN, so {TRUE, UNKNOWN} becomes
    // {FALSE, UNKNOWN}.
    EXPECT_EQ(n.PossibleTruthValues(0, ranges), TV_FALSE | TV_UNKNOWN);
    // The clone is a separate tree with operands of its own, released by the unique_ptr, while a
    // releases its operands when it leaves the scope.
    std::unique_ptr<SQLRSSCSearchCond> c(a.Clone(nullptr));
    EXPECT_EQ(static_cast<SQLRSSCAnd*>(c.get())->Operands()->Count(), 2);
}
