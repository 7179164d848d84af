// Cases that soaks of the differential test found, kept as written (the
// generator's stream moves on as it grows): each runs through the server
// and through the reference SQL, the two must agree, and the server's rows
// are the ones stated here.
#include <gtest/gtest.h>

#include "diff_build.h"

namespace {

using namespace zd;
using namespace zd::build;

// A DISTINCT row keeps its texts with their blanks: LOWER of a string 2
// column holding '' is two blanks, and a parent's || keeps them (seed
// 5550649 of a soak; the reference SQL had trimmed the computed text).
TEST(DifferentialKept, DistinctKeepsTheBlanksOfAComputedText) {
    const ColType s2{S, 2};
    Table b{"ttdfb001", {{"nr", "long", 0}, {"ca", "string", 2}}, {}};
    int nr = 1;
    for (const char* text : {"", "a ", "B", "aB", "A "}) b.rows.push_back({Value::Int(nr++), Value::Text(text)});
    b.rows.push_back({Value::Int(nr++), Value::Null()});
    const std::vector<Table> tables{b};
    Server server(tables);
    ASSERT_TRUE(server.ok()) << server.failure();

    const Expr lower = Fn(Expr::LOWER, s2, {Col(1, s2)});
    const Expr half = Fn(Expr::ARITH, ColType{D, 0}, {Int(1), Int(2)}, 503);
    struct {
        const char* name;
        std::vector<Expr> distinct;  // the DISTINCT list; the text is its last column
    } cases[] = {
        {"the text alone", {lower}},
        {"beside a number", {half, lower}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Case c;
        c.tables = tables;
        const int text = static_cast<int>(k.distinct.size()) - 1;
        Node inner = Project(Leaf(0, tables), k.distinct, true, tables);
        c.tree = Project(std::move(inner), {Fn(Expr::CONCAT, ColType{S, 3}, {Col(text, s2), Str("%")})}, false, tables);
        ExpectRows(server, c, {{"  %"}, {"a %"}, {"b %"}, {"ab%"}, {"NULL"}});
    }
}

// Two subqueries that give texts compare as fixed-width texts, also where
// the database answers the comparison: '% ' and '%    ' are equal, where
// the database had compared the subqueries' values byte by byte (seed
// 12003296 of a soak).
TEST(DifferentialKept, SubqueriesOfTextsCompareBlankPadded) {
    const ColType s2{S, 2}, s5{S, 5}, i{I, 0};
    const std::vector<Table> tables{
        {"ttdfb001", {{"nr", "long", 0}, {"ca", "string", 5}, {"cb", "string", 2}},
         {{Value::Int(1), Value::Text("a%"), Value::Text("%")}, {Value::Int(3), Value::Text("%"), Value::Text("a ")}}}};
    Server server(tables);
    ASSERT_TRUE(server.ok()) << server.failure();
    // MIN(cb) of the rows whose ca > the row's cb, MIN(ca) of the others
    Expr outer = Col(2, s2);
    outer.level = -1;
    Expr otherNr = Col(0, i);
    otherNr.level = -1;
    const Expr minCb = Scalar(SetFunction(Filter(Leaf(0, tables), Compare(414, Col(1, s5), outer), tables), 63, 2, tables));
    const Expr minCa = Scalar(SetFunction(Filter(Leaf(0, tables), Compare(411, Col(0, i), otherNr), tables), 63, 1, tables));
    struct {
        const char* name;
        Cond cond;
        Rows rows;  // the cb of the rows that meet it
    } cases[] = {
        {"a subquery < a subquery", Compare(412, minCb, minCa), {{"a"}}},
        {"a subquery = a subquery", Compare(410, minCb, minCa), {{"%"}}},
        {"a subquery = a constant", Compare(410, minCa, Str("%")), {{"%"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Case c;
        c.tables = tables;
        c.tree = Project(Filter(Leaf(0, tables), k.cond, tables), {Col(2, s2)}, false, tables);
        ExpectRows(server, c, k.rows);
    }
}

// A constant of the side that an outer join fills with NULLs is NULL in
// those rows, also where the join goes to the database (seed 12005581 of
// a soak: a constant that a projection over a projection gives came
// through for every row).
TEST(DifferentialKept, AConstantOfTheNullSuppliedSideIsNull) {
    const ColType i{I, 0};
    const std::vector<Table> tables{
        {"ttdfa001", {{"nr", "long", 0}, {"ca", "long", 0}, {"cb", "short", 0}},
         {{Value::Int(1), Value::Int(-2), Value::Int(2)}, {Value::Int(2), Value::Int(2), Value::Int(2)}}}};
    Server server(tables);
    ASSERT_TRUE(server.ok()) << server.failure();
    // the table's row: nr, ca, cb, its record time; (2, cb) of it, through
    // two projections
    const Node constant =
        Project(Project(Leaf(0, tables), {Int(2), Col(2, i)}, false, tables), {Col(0, i), Col(1, i)}, false, tables);
    struct {
        const char* name;
        Node tree;  // its column 0 is the constant's
    } cases[] = {
        {"LEFT", Project(Join(121, Leaf(0, tables), constant, Compare(410, Col(1, i), Col(5, i)), tables), {Col(4, i)},
                         false, tables)},
        {"RIGHT", Join(122, constant, Leaf(0, tables), Compare(410, Col(1, i), Col(3, i)), tables)},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        Case c;
        c.tables = tables;
        c.tree = Project(std::move(k.tree), {Col(0, i)}, false, tables);
        // the first row has no partner
        ExpectRows(server, c, {{"2.000000"}, {"2.000000"}, {"NULL"}});
    }
}

// A negative SUBSTRING length is an error of each row that evaluates it:
// over no row, or over rows whose text is NULL, there is none, also where
// the length or the start is a parameter (seed 602683082 of a soak: a
// length from a parameter, bound before the statement ran, raised 22011
// over an empty table). A length of 0 gives the empty text.
TEST(DifferentialKept, ANegativeSubstringLengthErrsOnlyOnARow) {
    const ColType i{I, 0}, s2{S, 2};
    const std::vector<Column> columns{{"nr", "long", 0}, {"ca", "string", 2}, {"cb", "short", 0}};
    const std::vector<Table> tables{
        {"ttdfa001", columns, {}},
        {"ttdfb001", columns, {{Value::Int(1), Value::Null(), Value::Int(1)}, {Value::Int(2), Value::Null(), Value::Null()}}},
        {"ttdfc001", columns,
         {{Value::Int(1), Value::Text("ab"), Value::Int(1)}, {Value::Int(2), Value::Text("c"), Value::Int(2)},
          {Value::Int(3), Value::Null(), Value::Int(3)}}}};
    Server server(tables);
    ASSERT_TRUE(server.ok()) << server.failure();
    struct Bound {
        bool param;
        int32_t value;
    };
    struct {
        const char* name;
        Bound start, length;
    } bounds[] = {
        {"a parameter length -2", {false, 3}, {true, -2}},
        {"a constant length -2", {false, 3}, {false, -2}},
        {"a parameter start and length -1", {true, 1}, {true, -1}},
        {"a parameter start, a constant length -1", {true, 0}, {false, -1}},
        {"a parameter length 0", {false, 3}, {true, 0}},
        {"a constant length 0", {false, 1}, {false, 0}},
        {"a parameter start and length 0", {true, -1}, {true, 0}},
    };
    enum Shape { NULL_GE, EQUALS_EMPTY, PROJECTED };
    for (const auto& b : bounds) {
        for (int table = 0; table < 3; ++table) {
            for (Shape shape : {NULL_GE, EQUALS_EMPTY, PROJECTED}) {
                SCOPED_TRACE(std::string(b.name) + ", table " + tables[size_t(table)].name + ", shape " +
                             std::to_string(int(shape)));
                Case c;
                c.tables = tables;
                auto bound = [&](const Bound& v, const ColType& type, const Value& value) {
                    if (!v.param) return Int(v.value);
                    Param p;
                    p.id = static_cast<int>(c.params.size()) + 1;
                    p.type = type;
                    p.value = value;
                    c.params.push_back(p);
                    Expr e;
                    e.kind = Expr::PARAM;
                    e.col = p.id - 1;
                    e.type = type;
                    return e;
                };
                const Expr nullText = bound({true, 0}, s2, Value::Null());
                Expr sub = Fn(Expr::SUBSTR, s2, {Col(1, s2), bound(b.start, i, Value::Int(b.start.value))});
                sub.args.push_back(bound(b.length, i, Value::Int(b.length.value)));
                const Node leaf = Leaf(table, tables);
                if (shape == PROJECTED) c.tree = Project(leaf, {Col(0, i), sub}, false, tables);
                else
                    c.tree = Project(Filter(leaf, shape == NULL_GE ? Compare(415, nullText, sub) : Compare(410, sub, Str("")), tables),
                                     {Col(0, i)}, false, tables);
                const Answer want = server.Reference(TreeSql(c.tree, c.tables, c.params), c.tree.cols);
                const Answer got = server.Tree(c);
                EXPECT_EQ(zd::Compare(want, got, {}, c.tree.cols), "") << TreeText(c.tree, c.params);
                // the error only where a row has a text to cut
                if (b.length.value < 0 && table == 2) {
                    EXPECT_TRUE(got.error && got.sqlstate == "22011" && got.code == 309) << got.sqlstate;
                    continue;
                }
                EXPECT_FALSE(got.error) << got.sqlstate << " " << got.text;
                Rows rows;
                if (shape == PROJECTED)
                    for (const auto& r : tables[size_t(table)].rows)
                        rows.push_back({std::to_string(int(r[0].num)) + ".000000", r[1].null ? "NULL" : ""});
                if (shape == EQUALS_EMPTY && table == 2) rows = {{"1.000000"}, {"2.000000"}};
                EXPECT_EQ(Sorted(got.rows), Sorted(rows));
            }
        }
    }
}

}  // namespace
