// The slow-query cases' tables, read from their dumps' rows, and their trees.
#include "diff_slow.h"

#include <cstdlib>
#include <sstream>

#include "diff_build.h"

namespace zd {

namespace {

// The values of one dump line: numbers and quoted texts, separated by commas.
std::vector<std::string> Fields(const std::string& list) {
    // A quoted text keeps one leading ' as a mark and loses its closing quote, so that Tables can
    // tell it from a number or a bare NULL. The list 7,'it''s',NULL gives the fields 7, 'it's and
    // NULL; an empty text gives the mark alone.
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < list.size(); i++) {
        char ch = list[i];
        // This test must come before the plain quote's: a doubled quote within a text is one quote
        // character, and the extra step of i keeps its second half from closing the text.
        if (quoted && ch == '\'' && i + 1 < list.size() && list[i + 1] == '\'') {
            field += ch;
            i++;
        } else if (ch == '\'') {
            quoted = !quoted;
            if (quoted) field = "'";
        } else if (ch == ',' && !quoted) {
            out.push_back(field);
            field.clear();
        } else {
            field += ch;
        }
    }
    // The last value has no comma after it to push it.
    out.push_back(field);
    return out;
}

// Tables a, b, c of a dump: the columns as given (the key first, named nr
// as the harness's tables have it), the rows of the dump's lines.
std::vector<Table> Tables(std::vector<std::vector<Column>> columns, const char* rows) {
    std::vector<Table> tables;
    for (size_t t = 0; t < columns.size(); t++)
        tables.push_back(Table{std::string("ttdf") + char('a' + t) + "001", columns[t], {}});
    std::istringstream lines(rows);
    std::string line;
    while (std::getline(lines, line)) {
        // The shortest row is a letter, a separator and one character, so blank lines drop out
        // here.
        if (line.size() < 3) continue;
        // The letter is the table's position (b is tables[1]), so the rows may only use letters
        // for which columns were given.
        Table& t = tables[static_cast<size_t>(line[0] - 'a')];
        std::vector<std::string> fields = Fields(line.substr(2));
        std::vector<Value> row;
        // The columns set the count: a line needs a field for each column, in the same order.
        for (size_t i = 0; i < t.columns.size(); i++) {
            const std::string& f = fields[i];
            // Only a bare NULL matches. The text 'NULL' arrives with its mark in front and stays a
            // text.
            if (f == "NULL") row.push_back(Value::Null());
            else if (f[0] == '\'') row.push_back(Value::Text(f.substr(1)));
            else if (t.columns[i].kind == "double") row.push_back(Value::Real(strtod(f.c_str(), nullptr)));
            else row.push_back(Value::Int(static_cast<int32_t>(strtol(f.c_str(), nullptr, 10))));
        }
        t.rows.push_back(row);
    }
    return tables;
}

// The dump's SQL over the harness's tables: their names and key columns.
std::string Sql(std::string sql, const std::vector<Table>& tables) {
    for (size_t t = 0; t < tables.size(); t++) {
        const char letter = static_cast<char>('a' + t);
        // The first pattern leaves out the quotes, so any around the name stay in place; the
        // second includes them, so that it matches the whole column name only. For t = 1 they are
        // tsdfb100 and "t_kb". Each search resumes behind the text just put in, which is therefore
        // never replaced again.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{std::string("tsdf") + letter + "100", tables[t].sqlName()},
                                       {std::string("\"t_k") + letter + "\"", "\"t_nr\""}})
            for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
                sql.replace(at, from.size(), to);
    }
    return sql;
}

Column Long(const char* name) { return Column{name, "long", 0}; }
Column Short(const char* name) { return Column{name, "short", 0}; }
Column Double(const char* name) { return Column{name, "double", 0}; }
Column Text(const char* name, int width) { return Column{name, "string", width}; }

const ColType kInt{I, 0};

// The position ranges noted in these trees count one more column per leaf than its table declares,
// after the declared ones: c has four columns and takes 0..4, so b's key is at 5. A column added
// to a table moves every later position.
SlowCase Q1() {
    SlowCase s;
    s.name = "q1";
    const std::vector<Table> t = Tables({{Long("nr"), Text("xa0", 5), Long("na1")},
                                         {Long("nr"), Long("nb0"), Double("db1"), Short("hb2"), Text("xb3", 4)},
                                         {Long("nr"), Short("hc0"), Text("xc1", 6), Short("hc2")}},
                                        kSlow1Rows);
    // c 0..4, b 5..10
    Node c = Leaf(2, t), b = Leaf(1, t);
    // The columns are taken before the nodes are moved into the join; the same order holds at each
    // level below.
    std::vector<ColType> k = JoinCols(c, b);
    Node j = Join(122, std::move(c), std::move(b),
                  And(Compare(412, ColOf(k, 0), ColOf(k, 5)), Between(ColOf(k, 0), Int(-1), Int(4))), t);
    // a 11..14
    k = JoinCols(j, Leaf(0, t));
    j = Join(122, std::move(j), Leaf(0, t), Compare(410, ColOf(k, 2), ColOf(k, 12)), t);
    // a 15..18
    k = JoinCols(j, Leaf(0, t));
    j = Join(122, std::move(j), Leaf(0, t), Compare(412, ColOf(k, 5), ColOf(k, 15)), t);
    // the rows of a whose na1 is the outer row's hc2
    Node count = SetFunction(Filter(Leaf(0, t), Compare(410, Col(2, kInt), ColOf(k, 3, -1)), t), 61, 0, t);
    // A scalar subquery gives one value, so only the count is kept.
    Node q = Project(std::move(count), {Col(0, kInt)}, false, t);
    Node out = Project(std::move(j), {ColOf(k, 17), ColOf(k, 0), Scalar(std::move(q))}, false, t);
    s.c.tables = t;
    // All three output columns are sort keys, the count first, so rows that tie are equal
    // throughout and the order is fully determined.
    s.c.tree = Sort(std::move(out), {{2, false}, {1, false}, {0, false}}, t);
    s.sql = Sql(kSlow1Query, t);
    return s;
}

// x % 97 + a, wrapped to 32 bits at each step as the layer's INTEGER is.
Expr ModPlus(Expr x, int32_t a) {
    // The remainder is taken first: x = 100 and a = 5 give 3 + 5 = 8.
    return Fn(Expr::ARITH, kInt, {Fn(Expr::ARITH, kInt, {std::move(x), Int(97)}, 504), Int(a)}, 500);
}

SlowCase Q4() {
    SlowCase s;
    s.name = "q4";
    const std::vector<Table> t = Tables({{Long("nr"), Text("xa0", 7), Long("na1")},
                                         {Long("nr"), Short("hb0"), Double("db1"), Text("xb2", 6)},
                                         {Long("nr"), Text("xc0", 4), Long("nc1")}},
                                        kSlow4Rows);
    // a 0..3, b 4..8
    Node a = Leaf(0, t), b = Leaf(1, t);
    std::vector<ColType> k = JoinCols(a, b);
    Node j = Join(122, std::move(a), std::move(b),
                  And(Compare(411, ColOf(k, 0), ColOf(k, 4)),
                      CompareRows(410, {ColOf(k, 6), ColOf(k, 5)}, {Real(2.25), Int(3)})),
                  t);
    // a 9..12
    k = JoinCols(j, Leaf(0, t));
    j = Join(121, std::move(j), Leaf(0, t), And(Compare(411, ColOf(k, 2), ColOf(k, 11)), Compare(412, ColOf(k, 7), Str("z__ "))),
             t);
    // b 13..17
    k = JoinCols(j, Leaf(1, t));
    // This is na1 % 97 + 739475, at least 739379, while the other side is at most 96 + 735208 =
    // 735304. The constants alone decide the comparison for any two non-NULL values.
    Expr left = Fn(Expr::ARITH, kInt, {ModPlus(ColOf(k, 11), 739471), Fn(Expr::ARITH, kInt, {Int(4), Int(97)}, 504)}, 500);
    j = Join(121, std::move(j), Leaf(1, t),
             And(Compare(410, ColOf(k, 11), ColOf(k, 15)), Compare(413, std::move(left), ModPlus(ColOf(k, 13), 735208))), t);
    // a 18..21
    k = JoinCols(j, Leaf(0, t));
    j = Join(122, std::move(j), Leaf(0, t), Compare(410, ColOf(k, 1), ColOf(k, 19)), t);
    // c 22..25
    k = JoinCols(j, Leaf(2, t));
    j = Join(122, std::move(j), Leaf(2, t), Compare(410, ColOf(k, 7), ColOf(k, 23)), t);
    // Conditions and results pair by position. BETWEEN 2 AND 0 is never TRUE, so column 6 is never
    // chosen; the result is column 9 or, failing the second condition, column 13, as a double.
    Expr c0 = SearchedCase(ColType{D, 0}, {Between(ColOf(k, 13), Int(2), Int(0)), Compare(415, ColOf(k, 15), Int(2))},
                   {ColOf(k, 6), ColOf(k, 9)}, ColOf(k, 13));
    Expr c1 = SearchedCase(ColType{S, 7}, {Compare(414, ColOf(k, 23), Str("%axbca_ "))}, {ColOf(k, 1)}, Str("A "));
    Node out = Project(std::move(j), {std::move(c0), std::move(c1)}, true, t);
    s.c.tables = t;
    // Only the first column is a key, so rows that tie on it have no set order among themselves.
    s.c.tree = Sort(std::move(out), {{0, true}}, t);
    s.sql = Sql(kSlow4Query, t);
    return s;
}

SlowCase Q5() {
    SlowCase s;
    s.name = "q5";
    const std::vector<Table> t = Tables({{Long("nr"), Long("na0"), Text("xa1", 5), Long("na2")},
                                         {Long("nr"), Short("hb0"), Long("nb1"), Text("xb2", 4), Short("hb3")},
                                         {Long("nr"), Text("xc0", 10), Text("xc1", 3), Long("nc2")}},
                                        kSlow5Rows);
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
    // These are plain comparisons, not LIKE, so _ and % stand for themselves. Where the LEFT join
    // found no partner, column 22 is NULL, neither condition is TRUE and the result is 2.
    Expr c0 = SearchedCase(kInt, {Compare(410, ColOf(k, 22), Str("_%")), Compare(410, ColOf(k, 22), Str("%z%"))},
                   {Int(1), ColOf(k, 24)}, Int(2));
    Node out = Project(std::move(j), {std::move(c0), ColOf(k, 2)}, false, t);
    s.c.tables = t;
    s.c.tree = Sort(std::move(out), {{0, false}, {1, true}}, t);
    s.sql = Sql(kSlow5Query, t);
    return s;
}

}  // namespace

// The rows are parsed and the trees built anew on each call.
std::vector<SlowCase> SlowCases() { return {Q1(), Q4(), Q5()}; }

}  // namespace zd
