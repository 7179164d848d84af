// Leaves and arithmetic: constants, references bound to a prepared row, the
// reinterpretation, visitors, Substitute, Equals, and the operators' type
// tables with NULLs, wrap-around, division by zero and the overflow cases.
#include "sql/expr/sqlarith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "../common/trace_capture.h"
#include "sql/common/sqlexception.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "support/child.h"

namespace {

// A constant from "i:5", "r:2.5", "d:9", "t:9", "id:3", "is:3", "null".
SQLRSSCValueExpr* Const(const std::string& d) {
    // The node stays an integer constant and only its value turns NULL, so the operators still
    // find INTEGER as its type. The const_cast is needed because Value() hands out a const store.
    if (d == "null") {
        SQLRSSCIntegerConst* c = new SQLRSSCIntegerConst(0);
        const_cast<SQLValueStore&>(c->Value()).SetNull();
        return c;
    }
    // Splits at the first colon, so "r:-0.0" gives k "r" and a "-0.0". With no colon, find returns
    // npos and colon + 1 wraps to 0, which leaves the whole text in both k and a.
    size_t colon = d.find(':');
    std::string k = d.substr(0, colon), a = d.substr(colon + 1);
    if (k == "i") return new SQLRSSCIntegerConst(std::stoi(a));
    if (k == "r") return new SQLRSSCRealConst(std::stod(a));
    if (k == "d") return new SQLRSSCDateConst(std::stoi(a));
    // A timestamp is parsed as long long, whereas the other whole-number prefixes go through stoi
    // and must fit an int.
    if (k == "t") return new SQLRSSCTimestampConst(std::stoll(a));
    // Interval values come through a reinterpretation of an integer.
    if (k == "id") return new SQLRSSCReinterpretCast(new SQLRSSCIntegerConst(std::stoi(a)), ZSQL_INTERVAL_DAYS);
    if (k == "is") return new SQLRSSCReinterpretCast(new SQLRSSCIntegerConst(std::stoi(a)), ZSQL_INTERVAL_SECONDS);
    // An unknown prefix yields a null operand that Op passes on unchecked, so table rows must keep
    // to the prefixes listed above.
    return nullptr;
}

SQLRSSCValueExpr* Op(char op, SQLRSSCValueExpr* l, SQLRSSCValueExpr* r) {
    switch (op) {
    case '+': return new SQLRSSCAdd(l, r);
    case '-': return new SQLRSSCSubtract(l, r);
    case '*': return new SQLRSSCMultiply(l, r);
    case '/': return new SQLRSSCDivide(l, r);
    // Modulo is the default branch, so any character other than the four above builds it, not just
    // '%'.
    default: return new SQLRSSCModulo(l, r);
    }
}

// The value as "type:number", "NULL", or the SQLSTATE thrown.
std::string Eval(SQLRSSCValueExpr* e) {
    // The context has no row pushed, so this helper suits trees without column references. Binding
    // happens outside the try block: an exception from GetValueStore reaches the test instead of
    // becoming a SQLSTATE text.
    SQLPrepareContext ctx;
    SQLValueStore* v = e->GetValueStore(ctx);
    try {
        e->Evaluate();
    } catch (const SQLException& ex) {
        delete e;
        return ex.sqlstate;
    }
    std::string out;
    // NULL is tested before the type, so no number is read from a NULL value.
    if (v->IsNull()) out = "NULL";
    else if (v->GetType() == ZSQL_REAL) {
        char t[32];
        // %g keeps up to six significant digits and drops trailing zeros, so 3.5 prints as "r:3.5"
        // and -2 as "r:-2".
        snprintf(t, sizeof t, "r:%g", v->GetReal());
        out = t;
    } else if (v->GetType() == ZSQL_TIMESTAMP || v->GetType() == ZSQL_INTERVAL_SECONDS)
        out = std::string(v->GetType() == ZSQL_TIMESTAMP ? "t:" : "is:") + std::to_string(v->GetTimestamp());
    else {
        // Types not tested earlier end up as "id:", so a string result would be mislabelled here.
        // Days and dates are both read through GetInteger.
        const char* k = v->GetType() == ZSQL_INTEGER ? "i:" : v->GetType() == ZSQL_DATE ? "d:" : "id:";
        out = k + std::to_string(v->GetInteger());
    }
    // The tree goes only after out is complete, because v was obtained from it. Callers therefore
    // hand over a fresh tree and must not use it again.
    delete e;
    return out;
}

// Runs Print with the given trace flags and returns what the logger captured. The installed logger
// has to be a CaptureLogger, since the cast is unchecked. Unlike Eval it leaves the tree alone, so
// stack objects can be passed.
std::string Printed(SQLRSSCValueExpr* e, int flags = 1) {
    set_trace_flags(flags);
    CaptureLogger* c = static_cast<CaptureLogger*>(SQLLogger::Instance());
    // Text left by earlier tracing would otherwise appear at the front of the result.
    c->current.clear();
    c->lines.clear();
    e->Print();
    std::string out;
    // Each finished line gets a closing '|', and the unfinished rest follows without one.
    // "ColumnRef(-1,3)" has no '|' because Print did not end the line.
    for (const std::string& l : c->lines) out += l + "|";
    out += c->current;
    c->current.clear();
    c->lines.clear();
    // Trace flags are global state, so they are switched off again for the tests that follow.
    set_trace_flags(0);
    return out;
}

}  // namespace

TEST(SQLArith, TypeTables) {
    const struct {
        char op;
        const char* l;
        const char* r;
        const char* want;
    } cases[] = {
        {'+', "i:2", "i:3", "i:5"},
        {'+', "i:2147483647", "i:1", "i:-2147483648"},
        {'+', "i:1", "r:0.5", "r:1.5"},
        {'+', "r:0.5", "i:2", "r:2.5"},
        {'+', "d:100", "i:5", "d:105"},
        {'+', "d:100", "id:2", "d:102"},
        {'+', "t:100", "is:5", "t:105"},
        {'+', "id:3", "d:10", "d:13"},
        {'+', "is:3", "t:10", "t:13"},
        {'-', "i:-2147483648", "i:1", "i:2147483647"},
        {'-', "d:10", "d:3", "id:7"},
        {'-', "d:10", "id:3", "d:7"},
        {'-', "t:10", "t:3", "is:7"},
        {'-', "t:10", "is:3", "t:7"},
        {'-', "r:1", "i:3", "r:-2"},
        {'*', "i:65536", "i:65536", "i:0"},
        {'*', "r:2.5", "id:3", "id:7"},
        {'*', "id:3", "r:2.5", "id:7"},
        {'*', "i:2", "is:-4", "is:-8"},
        {'*', "is:3", "i:-2", "is:-6"},
        {'/', "i:7", "i:2", "r:3.5"},
        {'/', "r:1", "r:4", "r:0.25"},
        {'/', "id:7", "i:2", "id:3"},
        {'/', "id:-7", "i:2", "id:-3"},
        {'/', "is:9", "r:2", "is:4"},
        {'/', "i:1", "i:0", "22012"},
        {'/', "i:1", "r:-0.0", "22012"},
        {'/', "id:-2147483648", "i:-1", "22008"},
        {'%', "i:7", "i:-2", "i:1"},
        {'%', "i:-7", "i:2", "i:-1"},
        {'%', "i:1", "i:0", "22012"},
        {'%', "i:-2147483648", "i:-1", "22008"},
        {'*', "r:1e300", "id:2", "22008"},
        {'+', "null", "i:1", "NULL"},
        {'/', "null", "i:0", "NULL"},  // the right operand is never reached
        {'-', "i:1", "null", "NULL"},
    };
    // Integer results wrap at 32 bits: 65536 * 65536 is 2^32, which leaves 0. Intervals scaled by
    // a REAL or divided are cut towards zero: 2.5 * 3 = 7.5 gives 7, and -7 / 2 = -3.5 gives -3.
    // Quotients that do not fit raise 22008 instead of wrapping, as with -2147483648 / -1. A
    // divisor of -0.0 compares equal to zero and raises 22012.
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(Op(c.op, Const(c.l), Const(c.r))), c.want) << c.l << " " << c.op << " " << c.r;
    }
    // NaN is not equal to zero, so a NaN divisor does not count as division by zero and the
    // quotient is an ordinary NaN.
    EXPECT_EQ(Eval(new SQLRSSCDivide(new SQLRSSCRealConst(std::nan("")), new SQLRSSCRealConst(std::nan("")))),
              "r:nan");
}

TEST(SQLArith, PairsOutsideTheTables) {
    // Zero means that no result type exists for the pair. The order of the operands matters: DATE
    // + INTEGER is accepted in the table above, INTEGER + DATE is not.
    EXPECT_EQ(SQLArithResultType('+', ZSQL_INTEGER, ZSQL_DATE), 0);
    EXPECT_EQ(SQLArithResultType('+', ZSQL_STRING, ZSQL_STRING), 0);
    EXPECT_EQ(SQLArithResultType('/', ZSQL_DATE, ZSQL_INTEGER), 0);
    EXPECT_EQ(SQLArithResultType('/', ZSQL_INTEGER, ZSQL_INTEGER), ZSQL_REAL);
    EXPECT_EQ(SQLArithResultType('-', ZSQL_DATE, ZSQL_DATE), ZSQL_INTERVAL_DAYS);
    EXPECT_EQ(SQLArithResultType('%', ZSQL_INTEGER, ZSQL_REAL), 0);
    // An unsupported pair aborts the process rather than throwing, so it runs in a child whose
    // signal and error text can be checked.
    zt::ChildResult r = zt::run_in_child([] { Eval(Op('+', Const("i:1"), Const("d:1"))); });
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("Unexpected type 8"), std::string::npos) << r.err;
}

TEST(SQLArith, DescriptorsAndDependence) {
    SQLRSSCValueExpr* e = new SQLRSSCSubtract(Const("d:5"), Const("d:1"));
    ColumnDescriptor d;
    e->GetColumnDescriptor(d);
    EXPECT_EQ(d.type, ZSQL_INTERVAL_DAYS);
    // Both operands are constants with a value, so the difference cannot be NULL.
    EXPECT_EQ(d.nullable, TV_FALSE);
    delete e;
    SQLParameter p;
    p.Declare(ZSQL_INTEGER, 0, 1);
    e = new SQLRSSCAdd(new SQLRSSCParameterRef(&p), Const("i:1"));
    e->GetColumnDescriptor(d);
    EXPECT_EQ(d.type, ZSQL_INTEGER);
    EXPECT_EQ(d.nullable, TV_TRUE);  // the parameter may be NULL
    List<Interval<int>> ranges;
    // No ranges are given and the tree holds no column, but the parameter's value is open, so the
    // answer is UNKNOWN.
    EXPECT_EQ(e->GetColumnDependence(0, ranges), TV_UNKNOWN);
    delete e;
    ColumnDescriptor col;
    col.Init("c", ZSQL_INTEGER, 1, TV_TRUE);
    ranges.Append(Interval<int>(2, 4));
    e = new SQLRSSCModulo(new SQLRSSCColumnRef(col, 4, 0), Const("i:3"));
    EXPECT_EQ(e->GetColumnDependence(0, ranges), TV_TRUE);  // on the upper bound
    // The reference belongs to level 0, so asking about level 1 does not give TRUE although
    // position 4 is in the range.
    EXPECT_EQ(e->GetColumnDependence(1, ranges), TV_UNKNOWN);
    delete e;
    ColumnDescriptor arr;
    arr.Init("a", ZSQL_INTEGER, 2, TV_TRUE);
    SQLRSSCColumnRef ar(arr, 3, 0);
    // Position 3 lies inside 2 to 4, yet the answer is FALSE. This descriptor has depth 2, where
    // the column above has depth 1.
    EXPECT_EQ(ar.GetColumnDependence(0, ranges), TV_FALSE);
    double a, b;
    SQLRSSCAdd cost(Const("i:1"), new SQLRSSCMultiply(Const("i:1"), Const("i:2")));
    cost.EstimateCost(a, b);
    EXPECT_EQ(a, 0);
    // Five nodes, two operators and three constants, add up to 5 in the second figure, while the
    // first stays 0.
    EXPECT_EQ(b, 5);
}

TEST(SQLExprLeaf, ColumnReferencesReadTheirLevel) {
    SQLValueStore outer0, outer1, inner0;
    outer0.SetInteger(10);
    outer1.SetInteger(11);
    inner0.SetInteger(20);
    SQLPrepareContext ctx(1, 2, 0);
    // The level pushed last is the current one. Level 0 in a column reference means the inner row,
    // and -1 the outer row pushed before it.
    ctx.Push(new SQLValueStore*[2]{&outer0, &outer1}, 2);
    ctx.Push(new SQLValueStore*[1]{&inner0}, 1);
    ColumnDescriptor col;
    col.Init("c", ZSQL_INTEGER, 1, TV_TRUE);
    // Column 0 of the inner row is 20 and column 1 of the outer row is 11, so the first sum is 31.
    SQLRSSCAdd sum(new SQLRSSCColumnRef(col, 0, 0), new SQLRSSCColumnRef(col, 1, -1));
    sum.GetValueStore(ctx);
    sum.Evaluate();
    EXPECT_EQ(sum.GetValueStore(ctx)->GetInteger(), 31);
    inner0.SetInteger(1);  // the row changes, no rebinding
    sum.Evaluate();
    // The references hold the address of the store, not a copy of its value, so Evaluate now sees
    // 1 + 11 = 12.
    EXPECT_EQ(sum.GetValueStore(ctx)->GetInteger(), 12);
    // The inner row has one column, so position 1 is past its end. Only two levels are pushed, so
    // -2 points beyond the outermost.
    SQLRSSCColumnRef outside(col, 1, 0), tooFar(col, 0, -2);
    EXPECT_THROW(outside.GetValueStore(ctx), SQLExInvalidExecTree);
    EXPECT_THROW(tooFar.GetValueStore(ctx), SQLExInvalidExecTree);
    SQLPrepareContext copy(ctx);
    // LevelStores counts from the outside, so 1 is the inner row here. The copied context points
    // to the same stores.
    EXPECT_EQ(copy.LevelStores(1)[0], &inner0);
    ctx.Pop();
    ctx.Pop();
    // Both levels are popped first, so the loop starts from an empty context. Ten levels fit and
    // the eleventh push throws.
    for (int i = 0; i < 10; i++) ctx.Push(new SQLValueStore*[1]{&inner0}, 1);
    EXPECT_THROW(ctx.Push(new SQLValueStore*[1]{&inner0}, 1), SQLExInvalidExecTree);
    List<SQLRSSCColumnRef*> refs;
    sum.CollectColumnRefs(0, 0, refs);
    EXPECT_EQ(refs.Count(), 1);
    // CollectColumnRefs appends to the list, so it is emptied to count the second call alone.
    refs.Clear();
    sum.CollectColumnRefs(0, 1, refs);
    EXPECT_EQ(refs.Count(), 1);
}

TEST(SQLExprLeaf, ReinterpretCastBounds) {
    auto cast = [](SQLRSSCValueExpr* operand, int type) { return Eval(new SQLRSSCReinterpretCast(operand, type)); };
    // 3652059 is the largest day number accepted as a DATE. The check is on the upper side: -5
    // passes below.
    EXPECT_EQ(cast(new SQLRSSCIntegerConst(3652059), ZSQL_DATE), "d:3652059");
    EXPECT_EQ(cast(new SQLRSSCIntegerConst(3652060), ZSQL_DATE), "22008");
    EXPECT_EQ(cast(new SQLRSSCIntegerConst(-5), ZSQL_DATE), "d:-5");
    // The fraction is cut towards zero, so -1.9 becomes -1 and not -2.
    EXPECT_EQ(cast(new SQLRSSCRealConst(-1.9), ZSQL_INTERVAL_DAYS), "id:-1");
    // 3e9 exceeds the 32-bit maximum 2147483647 and is refused for days and dates, but fits the
    // 64-bit timestamp below. 1e30 is too large even for that.
    EXPECT_EQ(cast(new SQLRSSCRealConst(3e9), ZSQL_INTERVAL_DAYS), "22008");
    EXPECT_EQ(cast(new SQLRSSCRealConst(-3e9), ZSQL_DATE), "22008");
    EXPECT_EQ(cast(new SQLRSSCRealConst(3e9), ZSQL_TIMESTAMP), "t:3000000000");
    EXPECT_EQ(cast(new SQLRSSCRealConst(1e30), ZSQL_TIMESTAMP), "22008");
    EXPECT_EQ(cast(Const("null"), ZSQL_DATE), "NULL");
}

TEST(SQLExprLeaf, EqualsSubstituteAndVisitors) {
    SQLRSSCStringConst a(2, "ab"), a2(2, "ab"), blank(3, "ab ");
    EXPECT_TRUE(a.Equals(&a2));
    // Equals is stricter than SQL comparison: the extra blank makes the constants differ, while
    // Compare ignores trailing blanks.
    EXPECT_FALSE(a.Equals(&blank));
    EXPECT_EQ(a.Value().Compare(blank.Value(), EQUAL), TV_TRUE);
    SQLRSSCIntegerConst one(1);
    EXPECT_FALSE(one.Equals(&a));
    SQLRSSCRawConst r1(2, "\x01\x02"), r2(2, "\x01\x02");
    EXPECT_TRUE(r1.Equals(&r2));
    ColumnDescriptor col;
    col.Init("c", ZSQL_INTEGER, 1, TV_TRUE);
    SQLRSSCAdd x(new SQLRSSCColumnRef(col, 7, 0), new SQLRSSCIntegerConst(1));
    SQLRSSCAdd y(new SQLRSSCColumnRef(col, 7, 0), new SQLRSSCIntegerConst(1));
    SQLRSSCSubtract z(new SQLRSSCColumnRef(col, 7, 0), new SQLRSSCIntegerConst(1));
    EXPECT_TRUE(x.Equals(&y));
    EXPECT_FALSE(x.Equals(&z));

    SQLRSSCColumnRef inSub(col, 0, -1);
    SQLIsVariableVisitor v1;
    // The depth tells the visitor how many subqueries it has entered. At depth 1, level -1 leads
    // back to the query where the visit began, so the column is variable. At depth 2 it only
    // reaches the query in between.
    v1.IncDepth();
    inSub.Accept(v1);
    EXPECT_TRUE(v1.result);
    SQLIsVariableVisitor v2;
    v2.IncDepth();
    v2.IncDepth();
    inSub.Accept(v2);
    EXPECT_FALSE(v2.result);
    EXPECT_TRUE(IsVariable(&x));
    EXPECT_FALSE(IsConstant(&x));
    SQLParameter p, q;
    SQLRSSCAdd withParam(new SQLRSSCParameterRef(&p), new SQLRSSCIntegerConst(1));
    EXPECT_FALSE(IsConstant(&withParam));
    SQLRSSCAdd constant(new SQLRSSCIntegerConst(2), new SQLRSSCIntegerConst(1));
    EXPECT_TRUE(IsConstant(&constant));

    List<int> columns;
    columns.Append(4);
    columns.Append(7);
    List<SQLParameter*> params;
    params.Append(&p);
    params.Append(&q);
    // The two lists run in parallel: column 7 is at index 1 of columns, so q at index 1 of params
    // replaces it. The operand is exchanged inside x, and x itself is returned.
    EXPECT_EQ(x.Substitute(0, columns, params), &x);
    EXPECT_TRUE(x.Left()->IsParameterRef());
    EXPECT_EQ(static_cast<SQLRSSCParameterRef*>(x.Left())->GetParameter(), &q);
    EXPECT_FALSE(x.Right()->IsParameterRef());
    SQLRSSCAdd other(new SQLRSSCColumnRef(col, 7, -1), new SQLRSSCIntegerConst(1));
    other.Substitute(0, columns, params);
    EXPECT_TRUE(other.Left()->IsColumnRef());  // another level stays
    EXPECT_EQ(x.createQPExpr(nullptr), nullptr);  // refused until the bridge exists
    EXPECT_EQ(x.createNatValueExpr(nullptr), nullptr);

    SQLRSSCValueExpr* clone = z.Clone(nullptr);
    EXPECT_TRUE(clone->Equals(&z));
    delete clone;
}

TEST(SQLArith, PrintForms) {
    SQLRSSCAdd add(new SQLRSSCIntegerConst(1), new SQLRSSCRealConst(2));
    // Each '|' marks the end of a printed line, so Add puts its operands on lines of their own,
    // indented by three blanks.
    EXPECT_EQ(Printed(&add), "Add(|   IntegerConst(Int:1)|   RealConst(Real:2.000000)|)");
    SQLRSSCMultiply mul(new SQLRSSCIntegerConst(1), new SQLRSSCDateConst(0));
    EXPECT_EQ(Printed(&mul), "Multiply(|   IntegerConst(Int:1)DateConst(Date:0<Invalid>)|)");
    EXPECT_EQ(Printed(&mul, 0), "");
    ColumnDescriptor col;
    col.Init("C", ZSQL_INTEGER, 1, TV_TRUE);
    SQLRSSCColumnRef ref(col, 3, -1);
    EXPECT_EQ(Printed(&ref), "ColumnRef(-1,3)");
    // The flag value 0x100 makes the reference print its column descriptor as well.
    EXPECT_EQ(Printed(&ref, 0x100), "ColumnRef(-1,3,ColumnDescriptor(\"C\",ZSQL_INTEGER,length=0,depth=1,nullable))");
    SQLRSSCReinterpretCast rc(new SQLRSSCIntegerConst(4), ZSQL_DATE);
    EXPECT_EQ(Printed(&rc), "ReinterpretCast(IntegerConst(Int:4), castType=ZSQL_DATE)");
}
