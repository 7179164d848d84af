// The differential test's cases: three small tables and a statement, as a
// tree for the SQL-packet request (type 10) or as a query for the query
// request (type 17), each also written as SQLite SQL over the same database
// file. A case is plain data, so that it can be printed, rendered and shrunk.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zd {

// Value types of columns and expressions: long and short read as INTEGER,
// double as REAL, strings fixed-width; TS is a leaf's record time, never
// referred to; DA a date (a day number), TM a timestamp (seconds since 1970).
enum Type { I, D, S, TS, DA, TM, RW };  // RW: raw bytes, only compared

struct ColType {
    Type type = I;
    int width = 0;  // S: characters
};

// One table value: NULL, a number or a text (texts are stored full width).
struct Value {
    bool null = true;
    double num = 0;
    bool isInt = false;
    bool isText = false;
    std::string text;
    static Value Null() { return Value(); }
    static Value Int(int32_t v) { return Value{false, double(v), true, false, ""}; }
    static Value Real(double v) { return Value{false, v, false, false, ""}; }
    static Value Text(const std::string& s) { return Value{false, 0, false, true, s}; }
};

struct Column {
    std::string name;
    std::string kind;  // long short double string
    int width = 0;     // string width
    ColType type() const { return ColType{kind == "double" ? D : kind == "string" ? S : I, width}; }
};

struct Table {
    std::string name;  // ttdfa001 ...
    std::vector<Column> columns;  // the first is the unique key column nr
    std::vector<std::vector<Value>> rows;
    std::string sqlName() const { return name + "000"; }
};

// A bound parameter.
struct Param {
    int id = 0;
    ColType type;
    Value value;
    std::vector<Value> elements;  // an array of integers (depth 2 or more)
};

struct Cond;
struct Node;

// Value expressions.
struct Expr {
    enum Kind {
        COL, INT, REAL, STR, PARAM, ARITH, CONCAT, UPPER, LOWER,
        SUBSTR,    // args: source, start[, length]
        TRIM,      // op: 0 leading, 1 trailing, 2 both; args: source[, character]
        CAST,      // op: the target type; i: the length, fixed: CHAR; args: the operand
        EXTRACT,   // op: the field 0 YEAR .. 5 SECOND; args: a date or timestamp
        RECAST,    // a number read as a date (op DA) or a timestamp (op TM)
        DATE,      // i: a day number
        TIMESTAMP, // i: seconds since 1970
        SCASE,     // args: operand, (WHEN value, THEN result)..., [ELSE]; hasElse
        CASE,      // conds: the WHENs; args: the THEN results, [ELSE]
        COALESCE,  // args
        SCALAR,    // sub: the subquery, one column
        INDEX,     // args: an array parameter, the index (from 1)
        CONVERTTZ, // args: a timestamp, the source and the target zone name
        RAW,       // s: the bytes
    } kind = INT;
    int op = 0;       // ARITH: the token 500..504
    int col = 0;      // COL: index in the input row; PARAM: index into the case's params
    int level = 0;    // COL: 0 the row, -1 the enclosing query's row
    int32_t i = 0;
    double d = 0;
    std::string s;
    std::vector<Expr> args;
    std::vector<Cond> conds;
    std::vector<Node> sub;
    bool hasElse = false;
    bool fixed = false;
    ColType type;
    bool zeroDivisor = false;  // a division whose divisor may be zero
};

// Search conditions.
struct Cond {
    enum Kind { AND, OR, NOT, CMP, BETWEEN, IN, LIKE, ISNULL, REGEXP, EXISTS, INSUB } kind = CMP;
    int op = 0;                       // CMP: 410..415
    std::vector<Expr> left, right, high;  // CMP: row values; BETWEEN: value, low, high; IN: value, set; LIKE: value
    std::vector<Cond> kids;
    std::string pattern;
    char escape = 0;
    bool bad = false;        // LIKE: the escape is badEscape, which is not one character
    std::string badEscape;
    std::vector<Node> sub;   // EXISTS, INSUB: the subquery
};

struct SortSpec {
    int column = 0;
    bool descending = false;
};

struct GroupSpec {
    int token = 60;  // 60 grouped column, 61 COUNT(*), 62 COUNT .. 66 AVG
    int column = 0;  // 60
    Expr arg;        // 62..66
};

// Row sources.
struct Hint {
    int token = 1014;  // 1011 .. 1018
    int32_t size = 0;  // 1013
};

struct Node {
    enum Kind { TABLE, FILTER, PROJECT, SORT, GROUP, JOIN, UNION, CLOJ, PREPARE, HINTS } kind = TABLE;
    int table = 0;
    int keyParts = -1;         // TABLE: -1 no index hint, else the key parts (index 1) and a direction
    int direction = 40;        // 40 none, 50 ascending, 51 descending
    bool all = false;          // UNION ALL
    std::vector<Hint> hints;   // HINTS
    Cond cond;                 // FILTER, JOIN, CLOJ
    bool hasCond = true;       // JOIN without a condition
    std::vector<Expr> exprs;   // PROJECT
    bool distinct = false;
    std::vector<SortSpec> sort;
    std::vector<int> groupCols;
    std::vector<GroupSpec> groupSpecs;
    int joinType = 120;        // 120 inner, 121 left, 122 right, 123 full
    std::vector<Node> kids;
    std::vector<ColType> cols;  // the output row
};

// A statement of the query protocol: tables joined in the WHERE, plain or
// grouped output columns, a WHERE, GROUP BY and ORDER BY.
struct QCol {
    int kind = 0;  // 0 plain, 1 MIN, 2 MAX, 3 SUM longs, 4 SUM doubles, 5 AVG longs, 6 AVG doubles, 7 COUNT
    int table = 0;
    int column = 0;  // index into the table's columns (not for COUNT)
};
// A subquery (SUBQ) reads the query's subquery table (table kSubTable in
// its column operands); its value is hkind of its column: 0 the column (an
// IN set), 1 MIN, 2 MAX, 3 SUM longs, 4 SUM doubles, 7 COUNT(*), 10 EXISTS;
// args: the subquery table's column and the enclosing row's operand that
// its filter compares with op (1..6).
constexpr int kSubTable = -1;
struct QExpr {  // an operand
    enum Kind { COL, LONG, DBL, STR, SUB, HAVING, SUBQ } kind = LONG;
    int table = 0, column = 0;
    int hkind = 0;  // HAVING: the set function's column kind (1 MIN .. 7 COUNT); SUBQ: its value
    int32_t l = 0;
    double d = 0;
    std::string s;
    int op = 0;  // SUB: 150..152, or 111 (pattern, escape)
    std::vector<QExpr> args;
    ColType type;
};
struct QCond {
    enum Kind { AND, OR, PRED } kind = PRED;
    int op = 1;  // 1..6, 13 IN, 14 NOT IN, 15 EXISTS, 16 NOT EXISTS, 17 BETWEEN, 20 NOT BETWEEN, 111 LIKE, 112 NOT LIKE
    QExpr left, right, high;
    std::vector<QExpr> set;  // IN: the values of the column's type
    std::vector<QCond> kids;
    char escape = 0;
};
// A reference (outer join): the row of table reads table's key nr equal to
// from's column, or, without one, table's columns cleared (NULL).
struct QRef {
    int table = 1, from = 0, column = 0;
};
struct QueryCase {
    std::vector<int> tables;  // indexes into the case's tables
    std::vector<QRef> refs;   // each to a later table than its from
    int subTable = 0;         // the table that a subquery of the WHERE reads (after the others on the wire)
    std::vector<QCol> out;
    bool hasWhere = false;
    QCond where;
    std::vector<int> groupBy;  // output columns
    bool hasHaving = false;
    QCond having;  // a predicate over a set function
    std::vector<std::pair<int, bool>> orderBy;  // output column, descending
};

struct Case {
    std::vector<Table> tables;
    std::vector<Param> params;
    Node tree;        // the SQL road
    int fetch = 5000; // rows asked for by each fetch packet
    QueryCase query;  // the query road
};

class Random {
public:
    explicit Random(uint64_t seed) : gen(seed) {}
    int Int(int n) { return n <= 1 ? 0 : static_cast<int>(gen() % static_cast<uint64_t>(n)); }
    bool Chance(int percent) { return Int(100) < percent; }

private:
    std::mt19937_64 gen;
};

// Generation (diff_gen.cpp). Large tables have about 150 rows, so that
// sorts, groups and joins spill past the layer's row cache.
std::vector<Table> MakeTables(Random& r, bool large = false);
Node MakeTree(Random& r, const std::vector<Table>& tables, std::vector<Param>& params);
QueryCase MakeQuery(Random& r, const std::vector<Table>& tables);
// A correlated scalar subquery over a nest of FULL and RIGHT joins in the
// select list over a FULL join, or an EXISTS or IN over such a nest in a
// filter over the join: only the subquery's filter reads the outer row.
Node MakeCorrelatedNest(Random& r, const std::vector<Table>& tables, std::vector<Param>& params);
void ComputeColumns(Node& n, const std::vector<Table>& tables);

// The SQL road (diff_tree.cpp): the tree's bytes, its reference SQL, a
// readable form, the parameters' binds.
std::string TreeBytes(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params);
std::string TreeSql(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params);
std::string TreeText(const Node& n, const std::vector<Param>& params);
int CountNodes(const Node& n);

// The query road (diff_query.cpp).
std::string QueryBytes(const QueryCase& q, const std::vector<Table>& tables);
std::string QuerySql(const QueryCase& q, const std::vector<Table>& tables);
std::string QueryText(const QueryCase& q, const std::vector<Table>& tables);
// The RDS type and width of each output column.
std::vector<std::pair<int, int>> QueryOutTypes(const QueryCase& q, const std::vector<Table>& tables);

// Literals of the reference SQL.
std::string SqlLiteral(const Value& v);
std::string SqlReal(double d);
std::string SqlQuote(const std::string& s);
std::string TableText(const Table& t);

}  // namespace zd
