// The tree reader: trees read from the client's encoding, their printed
// form, shared parameters, hints, and the errors of bad trees (truncation,
// nesting, unknown tokens, kinds not built here, bounds and type checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "../../sql/common/trace_capture.h"
#include "dbsclient/dbssql.h"
#include "platform/lang/data_lang.h"
#include "sql/common/sqlclock.h"
#include "sql/common/sqlexception.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlhints.h"
#include "sqlnet/sqlnetagentstatement.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"
#include "support/child.h"

// The reading of a Table leaf writes these two, so they describe the last tree read and must be
// checked right after its Read. A parts value of -1 stands for a leaf without an index hint.
extern int32_t test_leaf_hint_parts;
extern int32_t test_leaf_hint_direction;

namespace {

using namespace zt::sqlt;

// Builds a statement from the bytes of a tree. The request is static so that it outlives the call,
// as the statement is built over it and handed to the caller. Just one request lives at a time:
// the next call deletes it, so a pointer given through out is good only until then. If the
// statement's constructor throws, the request stays with the static and the next call frees it.
std::unique_ptr<SQLNetAgentStatement> Read(const zt::SqlTokens& tree, SQLTokenString** out = nullptr) {
    static SQLTokenString* request = nullptr;
    delete request;
    request = new SQLTokenString(static_cast<int32_t>(tree.bytes.size()), tree.bytes.data());
    if (out) *out = request;
    return std::unique_ptr<SQLNetAgentStatement>(new SQLNetAgentStatement(0, *request));
}

// "STATE code message", or "built" when the tree was read.
std::string ErrorOf(const zt::SqlTokens& tree) {
    // The statement is dropped as soon as it is built, so the errors seen here come from the
    // reading alone: nothing is optimized, prepared or run. An exception that is no SQLException
    // is not caught and fails the test.
    try {
        Read(tree);
    } catch (const SQLException& x) {
        return std::string(x.sqlstate) + " " + std::to_string(x.GetNativeCode()) + " " + x.GetMessage().c_str();
    }
    return "built";
}

// Returns the lines that the capturing logger gathered while the tree printed itself. The buffer
// is shared by all tests of the process, so it is cleared first and returned as a copy, and
// tracing is off again for what follows.
std::vector<std::string> Printed(SQLExecTree& tree) {
    set_trace_flags(1);
    trace_lines.clear();
    tree.Print();
    set_trace_flags(0);
    return trace_lines;
}

// Runs a query tree: its rows as "a,b ..." (integers, "s:" texts, "-" NULL).
std::string Rows(SQLNetAgentStatement& s) {
    // The order matters: optimize, prepare, execute, then fetch. Parameters must be bound before
    // this helper is called, since it goes straight on to the execution.
    s.Optimize();
    s.Prepare(1);
    s.Exec();
    std::string out;
    while (s.Fetch()) {
        // The blank goes before each row but the first, so two rows of two columns give "0,0 1,1",
        // and a result without rows gives the empty text.
        if (!out.empty()) out += " ";
        for (int32_t i = 0; i < s.GetNumCols(); i++) {
            SQLValueStore* v = s.GetValueStoreAddr(i);
            if (i) out += ",";
            // NULL is asked for before the type, because a NULL value has nothing to read whatever
            // its type is.
            if (v->IsNull()) out += "-";
            else if (v->GetType() == ZSQL_INTEGER) out += std::to_string(v->GetInteger());
            else if (v->GetType() == ZSQL_STRING) out += "s:" + std::string(v->GetString(), v->GetLength());
            else out += "t" + std::to_string(v->GetType());
        }
    }
    return out;
}

// The rows of a tree, or its error as ErrorOf gives it.
std::string RowsOf(const zt::SqlTokens& tree) {
    try {
        // The temporary statement lives until the end of the full expression, so it is still there
        // while Rows fetches from it. Errors of reading, preparing and running all end up in the
        // same text, unlike in ErrorOf.
        return Rows(*Read(tree));
    } catch (const SQLException& x) {
        return std::string(x.sqlstate) + " " + std::to_string(x.GetNativeCode()) + " " + x.GetMessage().c_str();
    }
}

// Equality of one column with one value. Compare takes a list on each side, as a comparison may
// also be between rows of several columns.
E Eq(const E& a, const E& b) { return Compare(SQLNWTSCEquals, {a}, {b}); }

// Pins the encoding byte for byte, then follows the same tree through reading, printing, binding
// and running. The test tables show their pattern here and below: each letter of the name is a
// column, i an integer holding the row's number and s the text "t", and company n gives the rows 0
// to n.
TEST(TreeReader, AHexTreeReadsIntoTheTreeItEncodes) {
    // Project(c1, c0 + 1) over Filter(c0 = :1) over the table "ii" of company 2.
    zt::SqlTokens tree = Project(false, {Col(0, 1), Binary(SQLNWTVEAdd, Col(0, 0), Int(1))},
                                 Filter(Eq(Col(0, 0), Param(1, SQLNWTTypeInteger)), Table("ii", 2)));
    // Compared before anything is read, so a change in the builders shows up here and not as a
    // puzzling error of the reader.
    EXPECT_EQ(tree.hex(),
              "072c01" "075000" "020200"                          // Project, ALL, 2 expressions
              "071c02" "020000" "020100"                          // ColRef(0, 1)
              "07f401" "071c02" "020000" "020000" "072802" "0301000000"  // Add(ColRef(0, 0), 1)
              "073001" "079a01" "020100" "071c02" "020000" "020000"      // Filter, =, 1 value, ColRef(0, 0)
              "071d02" "0301000000" "076600" "0300000000" "0301000000"   // ParameterRef 1 INTEGER 0 1
              "073401" "0608006969000000000000" "020200" "07eb03");      // Table "ii" 2, no index hints
    // The tree goes through its hex form and back, so what is read below is the encoding checked
    // above and not the builder's own bytes.
    zt::SqlTokens fromHex = zt::SqlTokens::FromHex(tree.hex());
    std::unique_ptr<SQLNetAgentStatement> s = Read(fromHex);
    std::vector<std::string> printed = Printed(s->Tree());
    std::string all;
    for (const std::string& l : printed) all += l + "\n";
    // Sequence numbers of row sources and parameters are the process's.
    all = std::regex_replace(all, std::regex("\\[[0-9]+\\]|id=[0-9]+"), "#");
    EXPECT_EQ(all,
              "#SQLRSProject(\n"
              "   Projection list: ColumnRef(0,1), Add(\n"
              "      ColumnRef(0,0)\n"
              "      IntegerConst(Int:1)\n"
              "   )\n"
              "   Child: #SQLRSFilter(\n"
              "      Filter: Comparison\n"
              "         ColumnRef(0,0)\n"
              "         EQUAL\n"
              "         ParameterRef(\n"
              "            Parameter(#,NULL,ZSQL_INTEGER)\n"
              "         )\n"
              "      Child: #MemRowSource(3 rows)\n"
              "   )\n"
              ")\n");

    // The parameter the tree names is bound and the tree runs.
    SQLValueStore v;
    v.SetInteger(1);
    s->BindParam(1, v);
    // The table holds the rows 0,0 and 1,1 and 2,2. With :1 bound to 1 the filter keeps the middle
    // one, and the projection of c1 and c0 + 1 makes it "1,2".
    EXPECT_EQ(Rows(*s), "1,2");
}

// The projection swaps the columns of "is", so descriptors that followed the table's order instead
// of the references would come out the wrong way round.
TEST(TreeReader, ColumnReferencesTakeTheDescriptorsOfTheirColumns) {
    std::unique_ptr<SQLNetAgentStatement> s = Read(Project(false, {Col(0, 1), Col(0, 0)}, Table("is", 0)));
    EXPECT_EQ(s->GetNumCols(), 2);
    EXPECT_EQ(s->GetColumnDescriptor(0)->type, ZSQL_STRING);
    EXPECT_EQ(s->GetColumnDescriptor(1)->type, ZSQL_INTEGER);
    EXPECT_EQ(Rows(*s), "s:t,0");

    // A subquery's reference one level out reads the enclosing row source.
    std::unique_ptr<SQLNetAgentStatement> e = Read(
        Filter(Exists(Filter(Eq(Col(-1, 0), Col(0, 0)), Table("i", 1))), Table("i", 2)));
    // The outer rows are 0, 1 and 2 and the inner ones 0 and 1. Level -1 takes the outer row's
    // column, so 2 finds no equal and drops out.
    EXPECT_EQ(Rows(*e), "0 1");

    // A Prepare stands at the root of the statement or of a subquery, hints
    // above it allowed.
    EXPECT_EQ(Rows(*Read(Hints(zt::SqlTokens(), Prepare(Table("i", 1))))), "0 1");
    // This subquery refers to nothing outside itself and always has one row, so EXISTS holds for
    // both outer rows.
    EXPECT_EQ(Rows(*Read(Filter(Exists(Prepare(Table("i", 0))), Table("i", 1)))), "0 1");
}

// Two references with the id 7 give one parameter. The first one read fixes its type, length and
// depth, and one BindParam serves both sides of the OR.
TEST(TreeReader, ParametersAreSharedByIdAndBoundOnce) {
    std::unique_ptr<SQLNetAgentStatement> s =
        Read(Filter(Or({Eq(Col(0, 0), Param(7, SQLNWTTypeInteger)),
                        Eq(Col(0, 0), Param(7, SQLNWTTypeString, 99, 3))}),  // read and ignored
                    Table("i", 3)));
    EXPECT_EQ(s->ParameterBuckets(), 23);  // 20 wanted; bucket id % 23
    SQLParameter* p = s->FindParameter(7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetType(), ZSQL_INTEGER);
    // The second reference asked for a string of depth 3. An integer of depth 1 shows that it
    // changed nothing.
    EXPECT_EQ(p->GetDepth(), 1);
    SQLValueStore v;
    v.SetInteger(2);
    s->BindParam(7, v);
    v.SetString(1, "x");  // another type: refused, the value stays
    // The refusal must come before the stored value is touched, which the check for the old value
    // 2 on the next line proves.
    EXPECT_THROW(s->BindParam(7, v), SQLExInvalidParameterType);
    EXPECT_EQ(p->GetInt32(), 2);
    v.SetInteger(3);  // a second binding replaces the value
    s->BindParam(7, v);
    EXPECT_EQ(p->GetInt32(), 3);
    v.SetInteger(2);
    s->BindParam(7, v);
    // Written out with try and catch, since the text must be checked too: it names the id that the
    // tree does not have.
    try {
        s->BindParam(8, v);
        ADD_FAILURE();
    } catch (const SQLException& x) {
        EXPECT_STREQ(x.GetMessage().c_str(), "Unexpected ParamId 8 in SQLNetAgentStatement::BindParam");
    }
    EXPECT_EQ(Rows(*s), "2");

    // A parameter never bound is NULL: no row compares equal to it.
    EXPECT_EQ(Rows(*Read(Filter(Eq(Col(0, 0), Param(3, SQLNWTTypeInteger)), Table("i", 3)))), "");

    // An array of mixed element types is refused before it is bound.
    std::unique_ptr<SQLNetAgentStatement> a =
        Read(Filter(Not(IsNull(Param(1, SQLNWTTypeInteger, 0, 2))), Table("i", 0)));
    SQLValueStore m;
    // Two elements fit the declared depth of 2 and the first has the declared type, so only the
    // second can be the reason for the refusal. A check of the first element alone would let this
    // array through.
    m.SetArray(2);
    m.GetElement(0).SetInteger(1);
    m.GetElement(1).SetString(1, "x");
    EXPECT_THROW(a->BindParam(1, m), SQLExInvalidParameterType);
}

// The flags 0x002 and 0x100 must each be enough to trace the tree, and without flags nothing may
// be written.
TEST(TreeReader, OptimizeTracesTheTreeBeforeAndAfterUnderItsMasks) {
    for (int flags : {0, 0x002, 0x100}) {
        std::unique_ptr<SQLNetAgentStatement> s = Read(Prepare(Table("i", 0)));
        set_trace_flags(flags);
        // Cleared after the reading, so that the lines looked at are those of Optimize alone.
        trace_lines.clear();
        s->Optimize();
        std::vector<std::string> lines = trace_lines;
        set_trace_flags(0);
        if (flags == 0) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // An assertion that ends the test, because front() of an empty vector is undefined.
        ASSERT_FALSE(lines.empty()) << flags;
        EXPECT_EQ(lines.front(), "Execution tree before optimization:");
        int trees = 0;
        // Each line that names the leaf counts as one sight of the tree. Two are needed: one
        // before and one after the optimization.
        for (const std::string& l : lines) trees += l.find("MemRowSource") != std::string::npos;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Execution tree after optimization:"), 1);
        EXPECT_GE(trees, 2);
    }
}

TEST(TreeReader, OperandOrderAndOptionalOperands) {
    // (c0, c1) = (c1, c0): operands read a, b, c, d.
    std::unique_ptr<SQLNetAgentStatement> s =
        Read(Filter(Compare(SQLNWTSCEquals, {Col(0, 0), Col(0, 1)}, {Col(0, 1), Col(0, 0)}), Table("ii", 1)));
    // Both columns hold the row's number, so each row equals itself with its columns swapped, and
    // both rows stay.
    EXPECT_EQ(Rows(*s), "0,0 1,1");
    // LIKE reads three expressions in ANSI mode and two as a regular expression.
    EXPECT_EQ(Rows(*Read(Filter(LikeAnsi(Col(0, 0), Str("t%"), Null()), Table("s", 0)))), "s:t");
    EXPECT_EQ(Rows(*Read(Filter(LikeRegexp(Col(0, 0), Str("t")), Table("s", 0)))), "s:t");
    // Project with any token other than 81 is not DISTINCT.
    zt::SqlTokens notDistinct = Project(false, {Col(0, 0)}, Table("s", 2));
    // Bytes 0 to 2 are the Project token and byte 3 is the 07 that leads the next one, so byte 4
    // holds the low byte of ALL, 0x50 or 80. The change to 127 leaves all other bytes and the
    // length alone.
    notDistinct.bytes[4] = 0x7f;  // the ALL token's low byte -> 127
    EXPECT_EQ(Rows(*Read(notDistinct)), "s:t s:t s:t");
    // The table has three equal rows. DISTINCT leaves one of them, where the altered token above
    // kept all three.
    EXPECT_EQ(Rows(*Read(Project(true, {Col(0, 0)}, Table("s", 2)))), "s:t");
}

TEST(TreeReader, HintsAndIndexHints) {
    zt::SqlTokens hints;
    // This hint is a token followed by its value as a four-byte integer.
    hints.token(SQLNWTHintsArrayFetchingSize).bs4(50);
    std::unique_ptr<SQLNetAgentStatement> s = Read(Hints(hints, Table("i", 0)));
    // The cast is to a reference, so it throws if the root is not the hints row source: the line
    // checks the shape of the tree as well.
    auto& h = dynamic_cast<SQLRSHints&>(s->Tree()).Hints();
    EXPECT_EQ(h.Flags(), SQLHints::ARRAY_FETCHING_SIZE);
    int32_t size = 0;
    EXPECT_EQ(h.GetArrayFetchingSize(&size), 1);
    EXPECT_EQ(size, 50);
    std::unique_ptr<SQLNetAgentStatement> empty = Read(Hints(zt::SqlTokens(), Table("i", 0)));
    // An empty hint list still puts the hints row source at the root, only without flags.
    EXPECT_EQ(dynamic_cast<SQLRSHints&>(empty->Tree()).Hints().Flags(), 0);

    zt::SqlTokens all;
    // Only 1015 carries a value here, its text. Seven tokens leave five flag bits, because tokens
    // that set the same hint share a bit and the one read last decides its value.
    all.token(1011).token(1012).token(1014).token(1015).mem("idx").token(1017).token(1016).token(1018);
    std::unique_ptr<SQLNetAgentStatement> full = Read(Hints(all, Table("i", 0)));
    const SQLHints& a = dynamic_cast<SQLRSHints&>(full->Tree()).Hints();
    EXPECT_EQ(a.Flags(), 0x01 | 0x08 | 0x10 | 0x20 | 0x40);
    // Starts at a value that is no setting, so the 0 checked next must have come from the getter.
    int32_t v = -1;
    a.GetArrayFetching(&v);
    EXPECT_EQ(v, 0);  // the later token wins
    a.GetRowMode(&v);
    EXPECT_EQ(v, 0);
    const char* text;
    a.GetString(&text);
    EXPECT_STREQ(text, "idx");

    // Four key parts are the most that an index hint may have; five are refused in the next test.
    Read(Table("i", 0, {1, 2, 3, 4}, SQLNWTDescending));
    EXPECT_EQ(test_leaf_hint_parts, 4);
    EXPECT_EQ(test_leaf_hint_direction, 2);
    Read(Table("i", 0));
    // A leaf without a hint must overwrite the 4 left by the read before it.
    EXPECT_EQ(test_leaf_hint_parts, -1);
}

// Each case is read and not run, so its error must be found while the tree is built. Refusing
// these trees early means that the execution need not check the same things for each row.
TEST(TreeReader, BadTreesGiveTheirErrors) {
    const std::string unknown = "QP511 511 Database driver cannot handle SQL statement (unknown network token ";
    // 250 NOTs around one comparison go past the limit on nested expressions. The subqueries below
    // hit a separate limit on row sources, with a text of its own, although they are only 12 deep.
    zt::SqlTokens deep = Eq(Col(0, 0), Int(1));
    for (int i = 0; i < 250; i++) deep = Not(deep);
    zt::SqlTokens nested = Table("i", 0);  // subqueries 12 levels deep
    for (int i = 0; i < 12; i++) nested = Filter(Exists(nested), Table("i", 0));
    zt::SqlTokens t307;
    // The token stands alone, with no operands after it. The reader must name it and not complain
    // of the end of the tree.
    t307.token(307);
    zt::SqlTokens badTrim = Project(false, {Trim(73, Null(), Str("a"))}, Table("i", 0));
    zt::SqlTokens fiveParts = Table("i", 0, {1, 2, 3, 4, 5});
    zt::SqlTokens badDirection = Table("i", 0, {1}, 52);
    // The error is the whole text that ErrorOf returns, or "built" for a tree that must be
    // accepted. Where the token is unknown, its number comes from the encoding: the token of Int
    // has the bytes 28 02, 0x0228 or 552, and that of the equality has 9a 01, or 410. Each is
    // valid elsewhere but not at that place. Some limits are tried on both sides: a parameter
    // length of 65535 is built and 65536 is refused.
    struct Case {
        const char* what;
        zt::SqlTokens tree;
        std::string error;
    } cases[] = {
        {"unknown row source", t307, unknown + "307)"},
        {"unknown condition", Filter(Int(1), Table("i", 0)), unknown + "552)"},
        {"unknown expression", Project(false, {Eq(Int(1), Int(1))}, Table("i", 0)), unknown + "410)"},
        {"index direction", badDirection, unknown + "52)"},
        {"sort key", Sort({{1, -1, false}}, Table("i", 0)), "QP999 0 Invalid execution tree: a sort key outside its row"},
        {"group column", Group({{2, -1}}, {{SQLNWTCountStar, 0, 0, Null()}}, Table("ii", 0)),
         "QP999 0 Invalid execution tree: a group column outside its row"},
        {"group output column", Group({{0, -1}}, {{SQLNWTColumnId, 1, -1, Null()}}, Table("ii", 0)),
         "QP999 0 Invalid execution tree: an output column that is not grouped"},
        {"group language", Group({{0, 0}}, {{SQLNWTCountStar, 0, 0, Null()}}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a language key over no multi-language column"},
        {"SUM type", Group({}, {{SQLNWTSum, 0, 0, Col(0, 0)}}, Table("s", 0)),
         "42000 0 Data type mismatch: SUM or AVG of no number"},
        {"MIN type", Group({}, {{SQLNWTMin, 0, 0, Col(0, 0)}}, Table("i", 0)), "built"},
        {"union width", Union(true, Table("i", 0), Table("ii", 0)),
         "QP999 0 Invalid execution tree: union children of different widths"},
        {"union types", Union(false, Table("i", 0), Table("s", 0)),
         "42000 0 Data type mismatch: union columns of types that do not convert"},
        {"scalar subquery width", Project(false, {ScalarSubquery(Group({}, {}, Table("i", 0)))}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a count below its minimum"},
        {"Prepare below a join", Join(SQLNWTJoinTypeInner, Null(), Prepare(Table("i", 0)), Table("i", 0)),
         "QP999 0 Invalid execution tree: a Prepare below another row source"},
        {"Prepare below a union", Union(true, Table("i", 0), Prepare(Table("i", 0))),
         "QP999 0 Invalid execution tree: a Prepare below another row source"},
        {"text content without the text table's dictionary",
         Project(false, {TextContent(Int(1), Int(2), 3)}, Table("i", 0)), "QP999 513 Data dictionary not found"},
        {"pass-through function (built: only its evaluation fails)",
         Project(false, {PTFunc("f", {Int(1)})}, Table("i", 0)), "built"},
        {"delete of a table without dictionary", Delete("t", 0, Eq(Col(0, 0), Int(1))),
         "QP999 513 Data dictionary not found"},
        {"update of a table without dictionary", Update("t", 0, {{1, Int(2)}}, Null()),
         "QP999 513 Data dictionary not found"},
        {"trim specification", badTrim, "QP511 511 Unexpected trim specification token 73"},
        {"join type", Join(124, Null(), Table("i", 0), Table("i", 0)), "QP511 511 Unexpected token 124"},
        {"depth", Filter(deep, Table("i", 0)), "QP999 0 Invalid execution tree: nested too deep"},
        {"subquery levels", nested, "QP999 0 Row sources nested too deep"},
        {"Prepare over Prepare", Prepare(Prepare(Table("i", 0))),
         "QP999 0 Invalid execution tree: a Prepare below another row source"},
        {"Prepare below a filter", Filter(IsNull(Int(1)), Hints(zt::SqlTokens(), Prepare(Table("i", 0)))),
         "QP999 0 Invalid execution tree: a Prepare below another row source"},
        {"Prepare below hints below Prepare", Prepare(Hints(zt::SqlTokens(), Prepare(Table("i", 0)))),
         "QP999 0 Invalid execution tree: a Prepare below another row source"},
        {"key parts", fiveParts, "QP999 0 Invalid execution tree: an index hint of more than 4 key parts"},
        {"company number", Table("i", 1000), "QP999 0 Invalid execution tree: a company number outside 0 to 999"},
        {"missing operand", Project(false, {Binary(SQLNWTVEAdd, Null(), Int(1))}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a missing operand"},
        {"empty list", Filter(And({}), Table("i", 0)), "QP999 0 Invalid execution tree: a count below its minimum"},
        {"column index", Project(false, {Col(0, 1)}, Table("i", 0)),
         "QP999 0 column reference outside its row"},
        {"column level", Project(false, {Col(-1, 0)}, Table("i", 0)),
         "QP999 0 column reference outside its levels"},
        {"arithmetic types", Project(false, {Binary(SQLNWTVEAdd, Str("a"), Int(1))}, Table("i", 0)),
         "42000 0 Data type mismatch: arithmetic on types outside its table"},
        {"compared types", Filter(Eq(Col(0, 0), Str("a")), Table("i", 0)),
         "42000 0 Data type mismatch: comparison of types that do not compare"},
        {"IN types", Filter(InSet(Col(0, 0), {Int(1), Str("a")}), Table("i", 0)),
         "42000 0 Data type mismatch: IN of types that do not compare"},
        {"concatenated types", Project(false, {Binary(SQLNWTVEConcatenate, Col(0, 0), Str("a"))}, Table("i", 0)),
         "42000 0 Data type mismatch: concatenation of other than two texts or two raw values"},
        {"substring start", Project(false, {Substr(Col(0, 1), Str("1"), Null())}, Table("is", 0)),
         "42000 0 Data type mismatch: SUBSTR start is no integer"},
        {"reinterpretation", Project(false, {ReinterpretCast(SQLNWTTypeDate, Str("1"))}, Table("i", 0)),
         "42000 0 Data type mismatch: reinterpretation of no number"},
        {"reinterpretation target", Project(false, {ReinterpretCast(SQLNWTTypeString, Int(1))}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a reinterpretation as other than a date, timestamp or interval"},
        {"column type", Project(true, {SearchedCase({{IsNull(Col(0, 0)), Int(1)}}, Str("x"))}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a column of no value type"},
        {"cast length", Project(false, {Cast(SQLNWTTypeString, 65536, false, {Col(0, 0)})}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a cast length outside 0 to 65535"},
        {"parameter depth", Filter(Eq(Col(0, 0), Param(1, SQLNWTTypeInteger, 0, 0)), Table("i", 0)),
         "QP999 0 Invalid execution tree: a parameter of a negative length or depth"},
        {"parameter length", Project(false, {Param(1, SQLNWTTypeString, 65536, 1)}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a parameter longer than a value on the wire"},
        {"parameter elements", Project(false, {Param(1, SQLNWTTypeString, 1000, 17000)}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a parameter longer than a value on the wire"},
        {"parameter, longest", Project(false, {Param(1, SQLNWTTypeString, 65535, 1)}, Table("i", 0)), "built"},
        {"simple CASE types", Project(false, {SimpleCase(Col(0, 0), {{Str("a"), Int(1)}}, Null())}, Table("i", 0)),
         "42000 0 Data type mismatch: CASE of types that do not compare"},
        // a number beside an array parameter: the CASE has no type
        {"CASE result depths",
         Filter(Eq(SearchedCase({{IsNull(Col(0, 0)), Int(1)}}, Param(1, SQLNWTTypeInteger, 0, 3)), Col(0, 0)), Table("i", 0)),
         "42000 0 Data type mismatch: comparison of types that do not compare"},
        {"CASE result depths, selected",
         Project(false, {Coalesce({Col(0, 0), Param(1, SQLNWTTypeInteger, 0, 3)})}, Table("i", 0)),
         "QP999 0 Invalid execution tree: a column of no value type"},
    };
    // The check does not stop at a failure, so one run shows all the cases that differ, each under
    // its label.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.tree), c.error) << c.what;
}

// A language index names a data language of the process (here none is
// loaded: only the base language 0), 63 the undetermined one, or -1 none
// where a key may have no language; any other is a bad tree.
TEST(TreeReader, LanguageIndexesAreDataLanguages) {
    const std::string bad = "QP999 0 Invalid execution tree: a language index outside the data languages";
    auto sort = [](int language) { return Sort({{0, language, false}}, Table("i", 0)); };
    // Grouped over a text column, because a language on an integer column is refused with a
    // different error, as the "group language" case above shows.
    auto group = [](int language) { return Group({{0, language}}, {{SQLNWTCountStar, 0, 0, Null()}}, Table("s", 0)); };
    // The language stands on an output column here, not on a key. There are no group keys at all,
    // so 62 must be refused for its language before the column is looked for among them.
    auto output = [](int language) {
        return Group({}, {{SQLNWTColumnId, 0, language, Null()}, {SQLNWTCountStar, 0, 0, Null()}}, Table("s", 0));
    };
    // A function needs a language, so -1, which a key may use for none, is refused here.
    auto function = [](int language) {
        return Project(false, {MLFunction(SQLNWTVEMLLangOf, language, {Col(0, 0)})}, Table("s", 0));
    };
    // The values lie around the edges: 0 and 63 are accepted, their neighbours 1, 62 and 64 are
    // not. The keys are also tried at the ends of the 16-bit range, and the function at the
    // largest 32-bit integer.
    struct Case {
        const char* what;
        zt::SqlTokens tree;
        std::string error;
    } cases[] = {
        {"sort, none", sort(-1), "built"},
        {"sort, base language", sort(0), "built"},
        {"sort, undetermined", sort(63), "built"},
        {"sort, past the languages", sort(1), bad},
        {"sort, past the language sets", sort(64), bad},
        {"sort, 32767", sort(32767), bad},
        {"sort, below none", sort(-2), bad},
        {"group column, none", group(-1), "built"},
        {"group column, past the languages", group(5), bad},
        {"group column, -32768", group(-32768), bad},
        {"group output column, past the languages", output(62), bad},
        {"function, base language", function(0), "built"},
        {"function, undetermined", function(63), "built"},
        {"function, none", function(-1), bad},
        {"function, past the languages", function(64), bad},
        {"function, 2^31 - 1", function(2147483647), bad},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.tree), c.error) << c.what;
    // With the process's languages (in a child: they are installed once),
    // the active ones count; a further language has no place in the values.
    zt::ChildResult r = zt::run_in_child([&] {
        set_data_langs("en:b\nnl:a\nfr:+\n");
        for (int language : {1, 2}) printf("[%s]", ErrorOf(sort(language)).c_str());
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Language 1, refused in the parent by the case "past the languages", is built now; 2 is still
    // outside.
    EXPECT_EQ(r.out, "[built][" + bad + "]");
}

TEST(TreeReader, SortsGroupsJoinsUnionsAndScalarSubqueriesRun) {
    // Descending, then ascending with NULLs after data (the second NULL
    // goes ahead of the first, where the sort's search meets it).
    EXPECT_EQ(RowsOf((Sort({{0, -1, true}}, Table("i", 3)))), "3 2 1 0");
    // The columns of a join are numbered through from left to right, so Col(0,1) is the right
    // table's only column. Only row 0 finds a partner, and rows 1 and 2 get a NULL there.
    EXPECT_EQ(RowsOf((Sort({{1, -1, false}}, Join(SQLNWTJoinTypeLeft, Eq(Col(0, 0), Col(0, 1)), Table("i", 2),
                                                         Table("i", 0))))),
              "0,0 2,- 1,-");
    // GROUP BY the text column: the column, COUNT(*), SUM and MAX of the number.
    EXPECT_EQ(RowsOf((Group({{0, -1}},
                               {{SQLNWTColumnId, 0, -1, Null()}, {SQLNWTCountStar, 0, 0, Null()},
                                {SQLNWTSum, 0, 0, Col(0, 1)}, {SQLNWTMax, 0, 0, Col(0, 1)}},
                               Table("si", 2)))),
              "s:t,3,3,2");
    // Join outputs: the left columns, then the right ones.
    EXPECT_EQ(RowsOf((Join(SQLNWTJoinTypeInner, Eq(Col(0, 0), Col(0, 1)), Table("i", 2), Table("i", 1)))),
              "0,0 1,1");
    // No row equals 9, yet the result is one row of NULL and not empty. With a match, as on the
    // next line, the matching row comes instead.
    EXPECT_EQ(RowsOf((ConstLeftOuterJoin(Eq(Col(0, 0), Int(9)), Table("i", 1)))), "-");
    EXPECT_EQ(RowsOf((ConstLeftOuterJoin(Eq(Col(0, 0), Int(1)), Table("i", 1)))), "1");
    // UNION ALL keeps the second 0 and gives the rows child by child.
    EXPECT_EQ(RowsOf((Union(true, Table("i", 1), Table("i", 0)))), "0 1 0");
    // The sort above the union makes the expected text independent of the order in which the
    // duplicates are removed.
    EXPECT_EQ(RowsOf((Sort({{0, -1, false}}, Union(false, Table("i", 1), Table("i", 2))))), "0 1 2");
    // A scalar subquery is a subquery: a Prepare may stand at its root.
    EXPECT_EQ(RowsOf((Project(false, {ScalarSubquery(Prepare(Filter(Eq(Col(0, 0), Col(-1, 0)), Table("i", 3))))},
                                 Table("i", 1)))),
              "0 1");
}

// A leaf without columns (a name of one NUL) left of an outer join: the
// grouping on the right drops the outputs nobody reads, and the projection
// above reads the join's columns where they went.
TEST(TreeReader, AGroupingRightOfALeafWithoutColumnsRenumbersTheReaderAbove) {
    // The length is given because a plain "\0" literal would turn into an empty string, not into a
    // name of one character.
    const E none = Table(std::string(1, '\0'), 1);  // two rows, no columns
    // over ii/2 (rows 0,0 1,1 2,2): 0 the group column, 1 COUNT(*), 2 MAX
    const E group = Group({{0, -1}}, {{SQLNWTColumnId, 0, -1, Null()}, {SQLNWTCountStar, 0, 0, Null()}, {SQLNWTMax, 0, 0, Col(0, 1)}},
                          Table("ii", 2));
    for (int type : {SQLNWTJoinTypeLeft, SQLNWTJoinTypeInner}) {
        SCOPED_TRACE(type);
        // The left side adds no columns, so column 2 of the join is the MAX of the grouping.
        // Without a join condition each of the 3 groups meets both left rows, which gives every
        // maximum twice. Once the unread group column and count are dropped, the MAX moves to a
        // lower place, and the projection must follow it there.
        EXPECT_EQ(RowsOf(Sort({{0, -1, false}}, Project(false, {Col(0, 2)}, Join(type, Null(), none, group)))),
                  "0 0 1 1 2 2");
        // Now the count is read as well, so only the group column can go. Each group has one row,
        // hence the 1 beside each maximum.
        EXPECT_EQ(RowsOf(Sort({{0, -1, false}}, Project(false, {Col(0, 2), Col(0, 1)}, Join(type, Null(), none, group)))),
                  "0,1 0,1 1,1 1,1 2,1 2,1");
    }
}

// The tree mixes many kinds of nodes, so that the cuts fall inside tokens, numbers, texts, lists
// and nested operands.
TEST(TreeReader, EveryCutOfATreeIsAProtocolErrorAndLeavesNothingBehind) {
    zt::SqlTokens tree = Prepare(
        Project(true, {Col(0, 1), SearchedCase({{IsNull(Col(0, 0)), Str("n")}}, Str("v")),
                       Function(SQLNWTVEUpper, {Col(0, 1)}), Cast(SQLNWTTypeInteger, 0, false, {Real(1.5)})},
                Filter(And({Between({Col(0, 0)}, {Int(0)}, {Param(2, SQLNWTTypeInteger)}),
                            InSet(Col(0, 0), {Int(0), Int(1)}), Not(LikeRegexp(Col(0, 1), Str("x.*")))}),
                       Hints(zt::SqlTokens().token(SQLNWTHintsOrdered), Table("is", 1, {1}, 50)))));
    // The whole tree must be good, or the errors below would not show that the cut is their cause.
    EXPECT_EQ(ErrorOf(tree), "built");
    // From the empty tree up to all bytes but the last; the complete tree is not among the cuts.
    for (size_t n = 0; n < tree.bytes.size(); n++) {
        zt::SqlTokens cut;
        cut.bytes = tree.bytes.substr(0, n);
        std::string e = ErrorOf(cut);
        // Only the state and the code are compared, the 10 characters of "QP511 511 ", as the text
        // after them may differ with the place of the cut.
        EXPECT_EQ(e.substr(0, 10), "QP511 511 ") << n;
    }
}

TEST(TreeReader, MutatedTreesRunOrFailWithAnSQLException) {
    // Each byte of a tree changed to a few values: the tree is refused with an
    // SQLException, or it is built and runs (never an internal-error stop).
    std::vector<zt::SqlTokens> trees = {
        Project(false, {Col(0, 1), Binary(SQLNWTVEAdd, Col(0, 0), Int(2)),
                        SimpleCase(Col(0, 0), {{Int(1), Str("one")}}, Str("other")),
                        Substr(Col(0, 2), Int(1), Int(2)), Function(SQLNWTVELower, {Col(0, 2)})},
                Filter(Or({Between({Col(0, 0)}, {Int(0)}, {Int(5)}), InSet(Col(0, 1), {Int(0), Int(1)}),
                           IsNull(Col(0, 2))}),
                       Table("iis", 2))),
        Project(true, {Trim(SQLNWTTrimBoth, Str("t"), Col(0, 2)), Binary(SQLNWTVEConcatenate, Col(0, 2), Str("x")),
                       ReinterpretCast(SQLNWTTypeDate, Col(0, 0)), Cast(SQLNWTTypeString, 4, false, {Col(0, 1)}),
                       Extract(SQLNWTDateTimeYear, {Date(730000)}), MLFunction(SQLNWTVEMLOneLang, 0, {Col(0, 2)})},
                Filter(And({Compare(SQLNWTSCLessThan, {Col(0, 0), Col(0, 1)}, {Int(9), Param(1, SQLNWTTypeInteger)}),
                            LikeAnsi(Col(0, 2), Str("t%"), Str("!")),
                            Exists(Filter(Eq(Col(-1, 0), Col(0, 0)), Table("i", 1)))}),
                       Table("iis", 2))),
        Project(false, {Binary(SQLNWTVEMultiply, Real(2.0), Col(0, 0)),
                        Binary(SQLNWTVEModulo, Col(0, 1), Int(7)), Binary(SQLNWTVEDivide, Col(0, 0), Real(1.5)),
                        Binary(SQLNWTVEAdd, Date(100), Col(0, 1)),
                        Binary(SQLNWTVEConcatenate, Raw("ab"), Raw("c")), Coalesce({Col(0, 2), Str("z")}),
                        SearchedCase({{Not(IsNull(Col(0, 0))), Real(2.5)}}, Int(1)),
                        Function(SQLNWTVELower, {Str("AB")}),
                        Function(SQLNWTVEUpper, {Col(0, 2)})},
                Filter(Or({Compare(SQLNWTSCGreaterThanOrEquals, {Col(0, 0)}, {Real(0.5)}),
                           Between({Date(10)}, {Date(1)}, {Date(20)}),
                           InSet(Str("a"), {Col(0, 2), Str("b")}), LikeRegexp(Col(0, 2), Str("t.*"))}),
                       Table("iis", 2))),
    };
    int built = 0, refused = 0;
    for (const zt::SqlTokens& tree : trees)
        for (size_t i = 0; i < tree.bytes.size(); i++)
            for (int value : {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x7f, 0x80, 0xff}) {
                // A fresh copy each time, so the changes do not add up and a failure comes from
                // one byte.
                zt::SqlTokens m = tree;
                m.bytes[i] = static_cast<char>(value);
                try {
                    std::unique_ptr<SQLNetAgentStatement> s = Read(m);
                    // The rows themselves do not matter, as a changed constant may well change
                    // them. What counts is that the run ends normally or with an SQLException.
                    Rows(*s);
                    built++;
                } catch (const SQLException&) {
                    refused++;
                }
            }
    // Both outcomes must occur, or the loop would have tried only the refusals or only the runs.
    EXPECT_GT(built, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// A cross product of three tables of 1000 rows under a Prepare: its cost is
// the statement's own (10^9 rows), so the deadline bounds it: the reading
// of the rows ends with 313 once the deadline has passed.
TEST(TreeReader, TheDeadlineBoundsACrossProductUnderAPrepare) {
    using namespace zt::sqlt;
    // Neither join has a condition, so nothing reduces the 1000 * 1000 * 1000 rows. 999 is the
    // largest company number allowed and so gives the largest test table.
    zt::SqlTokens tree = Prepare(Join(SQLNWTJoinTypeInner, Null(),
                                      Join(SQLNWTJoinTypeInner, Null(), Table("i", 999), Table("i", 999)),
                                      Table("i", 999)));
    std::unique_ptr<SQLNetAgentStatement> s = Read(tree);
    s->Optimize();
    s->Prepare(1);
    // The time-out is a point on the clock of SQLCurrentSeconds, not a duration. With the current
    // second as the deadline, the test need not wait long. It is set after Prepare, so the time
    // spent on reading and preparing does not count.
    s->SetTimeOut(static_cast<int32_t>(SQLCurrentSeconds()));
    try {
        // Exec stands inside the try as well, since the deadline may already be noticed there and
        // not only in a Fetch.
        s->Exec();
        while (s->Fetch()) {
        }
        // Reached only if all the rows were read without the error.
        ADD_FAILURE() << "no time-out";
    } catch (const SQLException& x) {
        EXPECT_EQ(x.GetNativeCode(), 313) << x.GetMessage().c_str();
    }
    s->Break();
}

}  // namespace
