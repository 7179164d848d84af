// The slow-query cases' trees (diff_slow_shapes.h), join for join as the
// queries of their dumps.
#include "diff_slow_shapes.h"

#include <fstream>
#include <sstream>

#include "diff_build.h"
#include "diff_dump.h"

namespace zd {

namespace {

using namespace build;

const ColType kI{I, 0}, kD{D, 0};
ColType Text(int width) { return ColType{S, width}; }

// q1: a: nr, xa0 string 5, na1 long; b: nr, nb0 long, db1 double, hb2 short,
// xb3 string 4; c: nr, hc0 short, xc1 string 6, hc2 short.
Node Q1(const std::vector<Table>& t) {
    // c 0..4, b 5..10
    Node c = Leaf(2, t), b = Leaf(1, t);
    std::vector<ColType> k = JoinCols(c, b);
    Node j = Join(122, std::move(c), std::move(b),
                  And({Compare(412, ColOf(k, 0), ColOf(k, 5)), Between(ColOf(k, 0), Int(-1), Int(4))}), t);
    // a 11..14
    k = JoinCols(j, Leaf(0, t));
    j = Join(122, std::move(j), Leaf(0, t), Compare(410, ColOf(k, 2), ColOf(k, 12)), t);
    // a 15..18
    k = JoinCols(j, Leaf(0, t));
    j = Join(122, std::move(j), Leaf(0, t), Compare(412, ColOf(k, 5), ColOf(k, 15)), t);
    // the rows of a whose na1 is the outer row's hc2
    Node count = SetFunction(Filter(Leaf(0, t), Compare(410, Col(2, kI), ColOf(k, 3, -1)), t), 61, 0, t);
    Node q = Project(std::move(count), {Col(0, kI)}, false, t);
    Node out = Project(std::move(j), {ColOf(k, 17), ColOf(k, 0), Scalar(std::move(q))}, false, t);
    return Sort(std::move(out), {{2, false}, {1, false}, {0, false}}, t);
}

// x % 97 + a, wrapped to 32 bits at each step as the layer's INTEGER is.
Expr ModPlus(Expr x, int32_t a) {
    return Fn(Expr::ARITH, kI, {Fn(Expr::ARITH, kI, {std::move(x), Int(97)}, 504), Int(a)}, 500);
}

// q4: a: nr, xa0 string 7, na1 long; b: nr, hb0 short, db1 double, xb2
// string 6; c: nr, xc0 string 4, nc1 long.
Node Q4(const std::vector<Table>& t) {
    // a 0..3, b 4..8
    Node a = Leaf(0, t), b = Leaf(1, t);
    std::vector<ColType> k = JoinCols(a, b);
    Node j = Join(122, std::move(a), std::move(b),
                  And({Compare(411, ColOf(k, 0), ColOf(k, 4)),
                       CompareRows(410, {ColOf(k, 6), ColOf(k, 5)}, {Real(2.25), Int(3)})}),
                  t);
    // a 9..12
    k = JoinCols(j, Leaf(0, t));
    j = Join(121, std::move(j), Leaf(0, t), And({Compare(411, ColOf(k, 2), ColOf(k, 11)), Compare(412, ColOf(k, 7), Str("z__ "))}),
             t);
    // b 13..17
    k = JoinCols(j, Leaf(1, t));
    Expr left = Fn(Expr::ARITH, kI, {ModPlus(ColOf(k, 11), 739471), Fn(Expr::ARITH, kI, {Int(4), Int(97)}, 504)}, 500);
    j = Join(121, std::move(j), Leaf(1, t),
             And({Compare(410, ColOf(k, 11), ColOf(k, 15)), Compare(413, std::move(left), ModPlus(ColOf(k, 13), 735208))}), t);
    // a 18..21
    k = JoinCols(j, Leaf(0, t));
    j = Join(122, std::move(j), Leaf(0, t), Compare(410, ColOf(k, 1), ColOf(k, 19)), t);
    // c 22..25
    k = JoinCols(j, Leaf(2, t));
    j = Join(122, std::move(j), Leaf(2, t), Compare(410, ColOf(k, 7), ColOf(k, 23)), t);
    Expr c0 = SearchedCase(kD, {{Between(ColOf(k, 13), Int(2), Int(0)), ColOf(k, 6)}, {Compare(415, ColOf(k, 15), Int(2)), ColOf(k, 9)}},
                           ColOf(k, 13));
    Expr c1 = SearchedCase(Text(7), {{Compare(414, ColOf(k, 23), Str("%axbca_ ")), ColOf(k, 1)}}, Str("A "));
    Node out = Project(std::move(j), {std::move(c0), std::move(c1)}, true, t);
    return Sort(std::move(out), {{0, true}}, t);
}

// q5: a: nr, na0 long, xa1 string 5, na2 long; b: nr, hb0 short, nb1 long,
// xb2 string 4, hb3 short; c: nr, xc0 string 10, xc1 string 3, nc2 long.
Node Q5(const std::vector<Table>& t) {
    // c 0..4, c 5..9
    std::vector<ColType> k = JoinCols(Leaf(2, t), Leaf(2, t));
    Node j = Join(123, Leaf(2, t), Leaf(2, t), Compare(410, ColOf(k, 0), ColOf(k, 8)), t);
    // a 10..14
    k = JoinCols(j, Leaf(0, t));
    j = Join(122, std::move(j), Leaf(0, t), Compare(410, ColOf(k, 7), ColOf(k, 12)), t);
    // b 15..20
    k = JoinCols(j, Leaf(1, t));
    j = Join(122, std::move(j), Leaf(1, t), Compare(410, ColOf(k, 5), ColOf(k, 16)), t);
    // c 21..25
    k = JoinCols(j, Leaf(2, t));
    j = Join(121, std::move(j), Leaf(2, t), Compare(410, ColOf(k, 7), ColOf(k, 23)), t);
    Expr c0 = SearchedCase(kI, {{Compare(410, ColOf(k, 22), Str("_%")), Int(1)}, {Compare(410, ColOf(k, 22), Str("%z%")), ColOf(k, 24)}},
                           Int(2));
    Node out = Project(std::move(j), {std::move(c0), ColOf(k, 2)}, false, t);
    return Sort(std::move(out), {{0, false}, {1, true}}, t);
}


// q2: a filter over LEFT(LEFT(b, b), b) whose conjuncts are a correlated
// IN, LIKEs, IS NULL and a row comparison with a NULL parameter; DISTINCT
// and a sort above. b: nr, xb0 string 8, db1 double, nb2 long.
Node Q2(const std::vector<Table>& t, std::vector<Param>& params) {
    const Node b = Leaf(1, t);
    // b 0..4, b 5..9
    Node bb = Join(121, b, b, Compare(410, Col(2, kD), Col(7, kD)), t);
    // then b 10..14
    Node bbb = Join(121, std::move(bb), b,
                    And({Compare(410, Col(7, kD), Col(13, kI)), Compare(414, Col(1, Text(8)), Str("%_"))}), t);
    // the texts of b whose nb2 is the row's c8
    Node in = Project(Filter(b, Compare(410, Col(3, kI), Col(8, kI, -1)), t), {Col(1, Text(8))}, false, t);
    Cond where = And({
        And({Like(Col(11, Text(8)), " a_%a0 %"),
             Like(SearchedCase(Text(5), {{Compare(411, Col(1, Text(8)), Col(1, Text(8))), Str("%ABa ")}}), "B"),
             IsNull(Col(11, Text(8)))}),
        And({InSubquery(Col(11, Text(8)), std::move(in)), Compare(415, Col(6, Text(8)), Col(6, Text(8))),
             Compare(414, Col(11, Text(8)), Str("zx_xx_Ay"))}),
        And({Regexp(Col(1, Text(8)), "B *"),
             CompareRows(410, {Col(8, kI), Col(11, Text(8))},
                         {Parameter(params, kI, Value::Null()), Str("Aa0abacc ")})}),
    });
    Node filter = Filter(std::move(bbb), std::move(where), t);
    auto arith = [](int op, Expr a, Expr b) { return Fn(Expr::ARITH, kI, {std::move(a), std::move(b)}, op); };
    Expr day = arith(500, arith(502, arith(504, Int(-1), Int(97)), Int(7)), Int(730000));
    Expr seconds = arith(500, arith(502, arith(504, Col(8, kI), Int(97)), Int(3600)), Int(1000000000));
    Node distinct = Project(std::move(filter),
                            {arith(501, std::move(day), std::move(seconds)),
                             Fn(Expr::CONCAT, Text(10), {Str("%_"), Col(1, Text(8))}), Col(2, kD), Col(6, Text(8))},
                            true, t);
    return Sort(std::move(distinct), {{2, false}, {3, true}, {1, true}}, t);
}

// q3: a correlated COUNT over b RIGHT JOIN c ON b.xb2 >= c.xc0 per row of
// a RIGHT JOIN b, whose filter has a conjunct that reads only the outer
// row. a: nr, xa0 string 5, na1 long; b: nr, hb0, hb1 short, xb2 string 3;
// c: nr, xc0 string 9, nc1 long.
Node Q3(const std::vector<Table>& t) {
    // a 0..3, b 4..8
    Node outer = Join(122, Leaf(0, t), Leaf(1, t),
                      And({Compare(410, Col(2, kI), Col(4, kI)), Like(Col(1, Text(5)), "%b%%")}), t);
    // b 0..4, c 5..8
    Node nest = Join(122, Leaf(1, t), Leaf(2, t), Compare(415, Col(3, Text(3)), Col(6, Text(9))), t);
    Expr pick = SearchedCase(kI, {{Compare(410, Int(5), Int(-1)), Col(0, kI)}, {Compare(410, Int(5), Int(8)), Col(0, kI)}},
                             Col(5, kI));
    Cond where = And({Compare(411, Col(1, kI), Col(0, kI, -1)),
                      And({IsNull(Col(3, Text(3))), Compare(412, Col(2, kI, -1), Int(-2)),
                           InSet(std::move(pick), {Col(2, kI), Col(5, kI)})})});
    Node count = SetFunction(Filter(std::move(nest), std::move(where), t), 62, 1, t);
    return Project(std::move(outer), {Scalar(std::move(count))}, false, t);
}

}  // namespace

const std::vector<std::string>& SlowShapeNames() {
    static const std::vector<std::string> names{"q1", "q2", "q3", "q4", "q5"};
    return names;
}

Case SlowShape(const std::string& dumpDir, const std::string& name, std::string& error) {
    Case c;
    c.tables = ReadDump(dumpDir + "/" + name + "_tables.sql", error);
    if (c.tables.size() != 3) {
        if (error.empty()) error = name + ": not three tables";
        c.tables.clear();
        return c;
    }
    if (name == "q1") c.tree = Q1(c.tables);
    else if (name == "q2") c.tree = Q2(c.tables, c.params);
    else if (name == "q3") c.tree = Q3(c.tables);
    else if (name == "q4") c.tree = Q4(c.tables);
    else if (name == "q5") c.tree = Q5(c.tables);
    else error = "no shape " + name;
    return c;
}

std::string SlowQuery(const std::string& dumpDir, const std::string& name, const std::vector<Table>& tables,
                      std::string& error) {
    const std::string path = dumpDir + "/" + name + "_query.sql";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string sql = text.str();
    if (!in || sql.empty()) return error = "cannot read " + path, "";
    // the dump's tables tsdfa100 .. and key columns t_ka .. as the case's
    for (size_t t = 0; t < tables.size(); t++) {
        const char letter = static_cast<char>('a' + t);
        const std::pair<std::string, std::string> names[] = {
            {std::string("\"tsdf") + letter + "100\"", "\"" + tables[t].sqlName() + "\""},
            {std::string("\"t_k") + letter + "\"", "\"t_nr\""}};
        for (const auto& [from, to] : names)
            for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
                sql.replace(at, from.size(), to);
    }
    return sql;
}

}  // namespace zd
