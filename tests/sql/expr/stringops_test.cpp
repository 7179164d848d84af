// String and array expressions: substring and trim bounds, broken Vmc text,
// concatenation with NULLs, and indexing.
#include "sql/expr/sqlstringops.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/common/sqlexception.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "expr_fixture.h"

namespace {

using ex::I;
using ex::Null;
using ex::S;
using ex::Value;

// A node that throws when it is evaluated.
class Throwing : public SQLRSSCIntegerConst {
public:
    // The 0 only satisfies the base class and is never delivered. Used as an operand, the node
    // shows that the operand was skipped: if it were evaluated, the result could not be a plain
    // "NULL".
    Throwing() : SQLRSSCIntegerConst(0) {}
    void Evaluate() override { throw SQLExDEDivisionByZero(); }
};

}  // namespace

// Positions count from 1, and start and length describe a window that is then cut to the text.
// Start 0 with length 3 covers positions 0, 1 and 2, of which only 1 and 2 exist, so "abcdef"
// gives "ab". Start 2147483647 with the same length has an end beyond 32 bits and must still give
// an empty string. A negative length is an error even where the start already lies past the end.
TEST(SQLRSSCSubstr, Bounds) {
    const struct {
        const char* text;
        int start;
        int length;  // -100: none
        const char* want;
    } cases[] = {
        {"abcdef", 0, 3, "s:ab"},   {"abcdef", -5, 3, "s:"},        {"abc", 4, -100, "s:"},
        {"abc", 2, 0, "s:"},        {"abc", 9, -1, "22011/309"},    {"abcdef", 2, -100, "s:bcdef"},
        {"abcdef", 5, 100, "s:ef"}, {"abc", 2147483647, 2147483647, "s:"}, {"abc", 1, 2147483647, "s:abc"},
        {"ab\x9B\xC1\x80\x81z", 3, 2, "s:\x9B\xC1"},  // bytes: a character may be cut
    };
    for (const auto& c : cases) {
        // A missing length is a null pointer, not a NULL expression, and means up to the end of
        // the text. The marker is -100 because -1 is itself a case, the negative length that
        // fails.
        SQLRSSCValueExpr* len = c.length == -100 ? nullptr : I(c.length);
        EXPECT_EQ(Value(new SQLRSSCSubstr(S(c.text), I(c.start), len)), c.want) << c.text << " " << c.start;
    }
    EXPECT_EQ(Value(new SQLRSSCSubstr(new SQLRSSCRawConst(3, "\x01\x02\x03"), I(2), I(1))), "x:\x02");
    EXPECT_EQ(Value(new SQLRSSCSubstr(new SQLRSSCRawConst(3, "\x01\x02\x03"), I(5), I(1))), "s:");
    // A NULL start settles the result, so the length must not be evaluated.
    EXPECT_EQ(Value(new SQLRSSCSubstr(S("abc"), Null(), new Throwing())), "NULL");
}

TEST(SQLRSSCTrim, SpecsAndCharacters) {
    const struct {
        int spec;
        const char* ch;  // NULL: a blank
        const char* text;
        const char* want;
    } cases[] = {
        {SQLRSSCTrim::BOTH, nullptr, "  a b  ", "s:a b"},
        {SQLRSSCTrim::LEADING, "x", "xxaxx", "s:axx"},
        {SQLRSSCTrim::TRAILING, "x", "xxaxx", "s:xxa"},
        {SQLRSSCTrim::BOTH, "x", "xxxx", "s:"},
        {SQLRSSCTrim::TRAILING, "x", "xaxbx", "s:xaxb"},
        {SQLRSSCTrim::BOTH, "\x9B\xC1\x80\x81", "\x9B\xC1\x80\x81" "a\x9B\xC1\x80\x81", "s:a"},
        {SQLRSSCTrim::BOTH, "xy", "xya", "22027/317"},
        {SQLRSSCTrim::BOTH, "", "a", "22027/317"},
        {SQLRSSCTrim::BOTH, "\x9B", "a", "22027/317"},
        {SQLRSSCTrim::TRAILING, nullptr, "a \x9B\xC1", "s:a \x9B\xC1"},  // a cut character at the end
        {SQLRSSCTrim::TRAILING, "\x9B\xC1\x80\x81", "a\x9B\xC1", "s:a\x9B\xC1"},
    };
    // The trim character has to be exactly one character, not one byte: the four-byte sequence is
    // accepted, while "xy", the empty string and a lone lead byte give 22027. A cut character at
    // the end of the text matches nothing, so trailing trimming stops there and keeps the blank in
    // front of it.
    for (const auto& c : cases) {
        EXPECT_EQ(Value(new SQLRSSCTrim(c.spec, c.ch ? S(c.ch) : nullptr, S(c.text))), c.want) << c.text;
    }
    // A NULL trim character makes the result NULL, unlike the null pointer, which stands for the
    // default blank.
    EXPECT_EQ(Value(new SQLRSSCTrim(SQLRSSCTrim::BOTH, Null(), S("a"))), "NULL");
    EXPECT_EQ(Value(new SQLRSSCTrim(SQLRSSCTrim::BOTH, nullptr, Null())), "NULL");
}

TEST(SQLRSSCConcatenate, NullsAndBytes) {
    EXPECT_EQ(Value(new SQLRSSCConcatenate(S("ab"), S("cd"))), "s:abcd");
    // A NULL on the left decides the result before the right side is evaluated.
    EXPECT_EQ(Value(new SQLRSSCConcatenate(Null(), new Throwing())), "NULL");
    EXPECT_EQ(Value(new SQLRSSCConcatenate(S("ab"), Null())), "NULL");
    SQLRSSCConcatenate c(S("ab"), S("cde"));
    ColumnDescriptor d;
    c.GetColumnDescriptor(d);
    EXPECT_EQ(d.type, ZSQL_STRING);
    // The declared length is the sum of both sides, 2 + 3.
    EXPECT_EQ(d.length, 5u);
    double a, b;
    c.EstimateCost(a, b);
    EXPECT_EQ(b, 12);
}

TEST(SQLRSSCIndexing, ElementsOfAnArray) {
    SQLValueStore arr;
    arr.SetArray(2);
    arr.GetElement(0).SetInteger(5);
    arr.GetElement(1).SetInteger(6);
    // The element held 6 before, so a result that ignored its NULL mark would show up as "i:6".
    arr.GetElement(1).SetNull();
    SQLPrepareContext ctx;
    // The array becomes column 0 of the current row, which is where the column references below
    // look. It has to be pushed before GetValueStore is called with this context.
    ctx.Push(new SQLValueStore*[1]{&arr}, 1);
    ColumnDescriptor col;
    col.Init("a", ZSQL_INTEGER, 2, TV_TRUE);
    const struct {
        SQLRSSCValueExpr* index;
        const char* want;
    } cases[] = {{I(1), "i:5"}, {I(2), "NULL"}, {I(0), "QP999/308"}, {I(3), "QP999/308"}, {Null(), "NULL"}};
    for (const auto& c : cases) {
        SQLRSSCIndexing e(new SQLRSSCColumnRef(col, 0, 0), c.index);
        // The store is fetched once, before Evaluate, and read afterwards; Evaluate puts its
        // result there.
        SQLValueStore* v = e.GetValueStore(ctx);
        std::string out;
        try {
            e.Evaluate();
            out = v->IsNull() ? "NULL" : "i:" + std::to_string(v->GetInteger());
        } catch (const SQLException& ex) {
            out = std::string(ex.sqlstate) + "/" + std::to_string(ex.GetNativeCode());
        }
        EXPECT_EQ(out, c.want);
    }
    EXPECT_EQ(Value(new SQLRSSCIndexing(I(4), I(1))), "QP999/308");  // no array
    List<Interval<int>> ranges;
    ranges.Append(Interval<int>(0, 0));
    SQLRSSCIndexing dep(new SQLRSSCColumnRef(col, 0, 0), I(1));
    EXPECT_EQ(dep.GetColumnDependence(0, ranges), TV_TRUE);
    // With 1 as the first argument the answer is TV_UNKNOWN, not TV_FALSE.
    EXPECT_EQ(dep.GetColumnDependence(1, ranges), TV_UNKNOWN);
}

TEST(SQLRSSCSubstr, SubstituteInSharedCellsAndClone) {
    ColumnDescriptor col;
    col.Init("c", ZSQL_STRING, 1, TV_TRUE);
    SQLParameter p;
    SQLRSSCSubstr s(new SQLRSSCColumnRef(col, 2, 0), I(1), nullptr);
    // The clone may share cells with s. Substituting the parameter for column 2 in s must
    // therefore not write into a shared cell, or the clone would change too and the two would
    // still be equal afterwards.
    SQLRSSCValueExpr* copy = s.Clone(nullptr);
    EXPECT_TRUE(copy->Equals(&s));
    List<int> cols;
    cols.Append(2);
    List<SQLParameter*> params;
    params.Append(&p);
    s.Substitute(0, cols, params);
    EXPECT_FALSE(copy->Equals(&s));
    delete copy;
    SQLRSSCTrim t(0, nullptr, S("a"));
    // Two trims built from the same arguments are not equal; only the same object is, unlike the
    // substring and its clone above.
    SQLRSSCTrim t2(0, nullptr, S("a"));
    EXPECT_TRUE(t.Equals(&t));
    EXPECT_FALSE(t.Equals(&t2));
}
