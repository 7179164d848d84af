// The slow shapes' trees (diff_slow_shapes.h), join for join as the soak
// that found them wrote them.
#include "diff_slow_shapes.h"

#include "diff_build.h"
#include "diff_dump.h"

namespace zd {

namespace {

using namespace build;

const ColType kI{I, 0}, kD{D, 0};
ColType Text(int width) { return ColType{S, width}; }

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
    Expr pick = SearchedCase(kI, {{Compare(410, Int(5), Int(-1)), Col(0, kI)}, {Compare(410, Int(5), Int(8)), Col(0, kI)}});
    pick.args.push_back(Col(5, kI));
    pick.hasElse = true;
    Cond where = And({Compare(411, Col(1, kI), Col(0, kI, -1)),
                      And({IsNull(Col(3, Text(3))), Compare(412, Col(2, kI, -1), Int(-2)),
                           InSet(std::move(pick), {Col(2, kI), Col(5, kI)})})});
    Node count = SetFunction(Filter(std::move(nest), std::move(where), t), 62, 1, t);
    return Project(std::move(outer), {Scalar(std::move(count))}, false, t);
}

}  // namespace

Case SlowShape(const std::string& dumpDir, const std::string& name, std::string& error) {
    Case c;
    c.tables = ReadDump(dumpDir + "/" + name + "_tables.sql", error);
    if (c.tables.size() != 3) {
        if (error.empty()) error = name + ": not three tables";
        c.tables.clear();
        return c;
    }
    if (name == "q2") c.tree = Q2(c.tables, c.params);
    else if (name == "q3") c.tree = Q3(c.tables);
    else error = "no shape " + name;
    return c;
}

}  // namespace zd
