// The SQL road of a case: the execution tree in the reader's prefix order,
// the same statement as SQLite SQL (one materialized CTE per row source,
// columns c0, c1, ...), and a readable form of the tree.
#include <cstdio>
#include <functional>

#include "diff_model.h"
#include "dbsclient/dbssql.h"

namespace zd {

namespace {

using zt::SqlTokens;
namespace t = zt::sqlt;

// Maps a Type to the token that casts, reinterpret casts and parameters carry. I, D, DA and TM
// have tokens of their own; any other Type, S among them, falls through to 101.
int TypeToken(Type type) { return type == I ? 102 : type == D ? 103 : type == DA ? 104 : type == TM ? 105 : 101; }

// The three encoders call one another: a CASE expression holds conditions, and a scalar subquery,
// EXISTS or IN subquery holds a whole tree of nodes. So NodeTokens and CondTokens are declared
// before ExprTokens.
SqlTokens NodeTokens(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params);
SqlTokens CondTokens(const Cond& c, const std::vector<Param>& params);
// ExprTokens and CondTokens take no table list, so a subquery inside them finds it here. TreeBytes
// must set the pointer before it encodes. It owns nothing, and as shared state it allows one
// encoding at a time.
const std::vector<Table>* g_tables = nullptr;  // the tables of the tree being encoded

SqlTokens ExprTokens(const Expr& e, const std::vector<Param>& params) {
    // An argument that is absent is encoded as the Null token instead of being left out. A
    // SUBSTRING without a length or a TRIM without a character therefore still fills its slot in
    // the prefix order.
    auto arg = [&](size_t i) { return i < e.args.size() ? ExprTokens(e.args[i], params) : t::Null(); };
    switch (e.kind) {
    case Expr::COL: return t::Col(e.level, e.col);
    case Expr::SUBSTR: return t::Substr(arg(0), arg(1), arg(2));
    // The order turns round here: the expression holds the value at 0 and the trim character at 1,
    // but the character goes first in the call. An op of 0, 1 or 2 becomes token 70, 71 or 72.
    case Expr::TRIM: return t::Trim(70 + e.op, arg(1), arg(0));
    // For CAST and RECAST, e.op is a Type, not an operator token. CAST also passes e.i, the length
    // that the readable form prints for a text.
    case Expr::CAST: return t::Cast(TypeToken(static_cast<Type>(e.op)), e.i, e.fixed, {arg(0)});
    case Expr::EXTRACT: return t::Extract(130 + e.op, {arg(0)});
    case Expr::RECAST: return t::ReinterpretCast(TypeToken(static_cast<Type>(e.op)), arg(0));
    case Expr::DATE: return t::Date(e.i);
    case Expr::TIMESTAMP: return t::Timestamp(e.i);
    case Expr::SCASE: {
        std::vector<std::pair<t::E, t::E>> whens;
        // The arguments are the operand, the WHEN/THEN pairs, then an ELSE if hasElse. Six
        // arguments with an ELSE give (6 - 1 - 1) / 2 = 2 pairs at 1,2 and 3,4, with the ELSE at
        // 5. The subtraction is unsigned, so the operand and a promised ELSE must be there.
        const size_t pairs = (e.args.size() - 1 - (e.hasElse ? 1 : 0)) / 2;
        for (size_t i = 0; i < pairs; i++) whens.push_back({arg(1 + 2 * i), arg(2 + 2 * i)});
        return t::SimpleCase(arg(0), whens, e.hasElse ? ExprTokens(e.args.back(), params) : t::Null());
    }
    case Expr::CASE: {
        std::vector<std::pair<t::E, t::E>> whens;
        // A searched CASE keeps its conditions in conds and their results in args under the same
        // index. An ELSE is one more argument after them, which is why it is read with back().
        for (size_t i = 0; i < e.conds.size(); i++) whens.push_back({CondTokens(e.conds[i], params), arg(i)});
        return t::SearchedCase(whens, e.hasElse ? ExprTokens(e.args.back(), params) : t::Null());
    }
    case Expr::COALESCE: {
        t::List list;
        for (const Expr& a : e.args) list.push_back(ExprTokens(a, params));
        return t::Coalesce(list);
    }
    case Expr::SCALAR: return t::ScalarSubquery(NodeTokens(e.sub[0], *g_tables, params));
    case Expr::INDEX: return t::Binary(520, arg(0), arg(1));
    case Expr::CONVERTTZ: return t::Function(570, {arg(0), arg(1), arg(2)});
    case Expr::RAW: return t::Raw(e.s);
    case Expr::INT: return t::Int(e.i);
    case Expr::REAL: return t::Real(e.d);
    case Expr::STR: return t::Str(e.s);
    case Expr::PARAM: {
        // For a parameter, e.col is its position in params, while the token carries the
        // parameter's own id. The two need not be equal.
        const Param& p = params[static_cast<size_t>(e.col)];
        // Only a text passes a width; other types pass 0. The count is 1 for a single value and
        // the number of elements for an array.
        return t::Param(p.id, TypeToken(p.type.type), p.type.type == S ? p.type.width : 0,
                        p.elements.empty() ? 1 : static_cast<int32_t>(p.elements.size()));
    }
    case Expr::ARITH: return t::Binary(e.op, ExprTokens(e.args[0], params), ExprTokens(e.args[1], params));
    case Expr::CONCAT: return t::Binary(510, ExprTokens(e.args[0], params), ExprTokens(e.args[1], params));
    case Expr::UPPER: return t::Function(573, {ExprTokens(e.args[0], params)});
    case Expr::LOWER: return t::Function(574, {ExprTokens(e.args[0], params)});
    }
    return t::Null();
}

t::List ExprList(const std::vector<Expr>& v, const std::vector<Param>& params) {
    t::List out;
    for (const Expr& e : v) out.push_back(ExprTokens(e, params));
    return out;
}

// Encodes a condition with its operands in the fields that CondSql and CondText read too: left is
// the tested side, right the compared side, the list or the lower bound, and high the upper bound.
// A change of this layout must be made in all three.
SqlTokens CondTokens(const Cond& c, const std::vector<Param>& params) {
    switch (c.kind) {
    case Cond::AND:
    case Cond::OR: {
        t::List kids;
        for (const Cond& k : c.kids) kids.push_back(CondTokens(k, params));
        return c.kind == Cond::AND ? t::And(kids) : t::Or(kids);
    }
    case Cond::NOT: return t::Not(CondTokens(c.kids[0], params));
    case Cond::CMP: return t::Compare(c.op, ExprList(c.left, params), ExprList(c.right, params));
    case Cond::BETWEEN:
        return t::Between(ExprList(c.left, params), ExprList(c.right, params), ExprList(c.high, params));
    case Cond::IN: return t::InSet(ExprTokens(c.left[0], params), ExprList(c.right, params));
    case Cond::LIKE:
        // The pattern is c.right[0] when there is one, else the text c.pattern. For the escape,
        // c.bad comes first and sends badEscape whole, then a one-character escape, and without
        // either the slot holds Null.
        return t::LikeAnsi(ExprTokens(c.left[0], params), c.right.empty() ? t::Str(c.pattern) : ExprTokens(c.right[0], params),
                           c.bad ? t::Str(c.badEscape) : c.escape ? t::Str(std::string(1, c.escape)) : t::Null());
    case Cond::ISNULL: return t::IsNull(ExprTokens(c.left[0], params));
    case Cond::REGEXP: return t::LikeRegexp(ExprTokens(c.left[0], params), t::Str(c.pattern));
    case Cond::EXISTS: return t::Exists(NodeTokens(c.sub[0], *g_tables, params));
    case Cond::INSUB: return t::InSubquery(ExprTokens(c.left[0], params), NodeTokens(c.sub[0], *g_tables, params));
    }
    return t::Null();
}

SqlTokens NodeTokens(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params) {
    switch (n.kind) {
    case Node::TABLE: {
        const std::string& name = tables[static_cast<size_t>(n.table)].name;
        // A negative keyParts means no index hint at all. Zero is a hint that names no key parts
        // and is a different encoding, so the two must not be merged.
        if (n.keyParts < 0) return t::Table(name, 0);
        if (n.keyParts == 0) {
            // a count of no key parts, then the direction
            SqlTokens out;
            out.token(308).mem(name).bs2(0).token(1002).bs1(0).token(n.direction);
            return out;
        }
        // The parentheses of the vector matter: keyParts 3 gives {1, 1, 1}, a count and a fill
        // value, where braces would give the two elements 3 and 1.
        return t::Table(name, 0, std::vector<int>(static_cast<size_t>(n.keyParts), 1), n.direction);
    }
    case Node::UNION:
        return t::Union(n.all, NodeTokens(n.kids[0], tables, params), NodeTokens(n.kids[1], tables, params));
    case Node::CLOJ: return t::ConstLeftOuterJoin(CondTokens(n.cond, params), NodeTokens(n.kids[0], tables, params));
    case Node::PREPARE: return t::Prepare(NodeTokens(n.kids[0], tables, params));
    case Node::HINTS: {
        SqlTokens items;
        for (const Hint& h : n.hints) {
            items.token(h.token);
            // Two hints have an operand that must follow their token directly: 1013 a four-byte
            // size and 1015 the text "first". Other hints are the bare token.
            if (h.token == 1013) items.bs4(h.size);
            if (h.token == 1015) items.mem("first");
        }
        return t::Hints(items, NodeTokens(n.kids[0], tables, params));
    }
    case Node::FILTER: return t::Filter(CondTokens(n.cond, params), NodeTokens(n.kids[0], tables, params));
    case Node::PROJECT: return t::Project(n.distinct, ExprList(n.exprs, params), NodeTokens(n.kids[0], tables, params));
    case Node::SORT: {
        std::vector<t::SortSpec> specs;
        for (const SortSpec& s : n.sort) specs.push_back({s.column, -1, s.descending});
        return t::Sort(specs, NodeTokens(n.kids[0], tables, params));
    }
    case Node::GROUP: {
        std::vector<std::pair<int, int>> cols;
        for (int c : n.groupCols) cols.push_back({c, -1});
        std::vector<t::GroupSpec> specs;
        for (const GroupSpec& s : n.groupSpecs) {
            // Token 60 returns a column, 61 has no argument, and other tokens are set functions
            // over s.arg. The argument is encoded only in the last case.
            if (s.token == 60) specs.push_back({60, s.column, -1, t::Null()});
            else if (s.token == 61) specs.push_back({61, 0, 0, t::Null()});
            else specs.push_back({s.token, 0, 0, ExprTokens(s.arg, params)});
        }
        return t::Group(cols, specs, NodeTokens(n.kids[0], tables, params));
    }
    case Node::JOIN:
        // A join without a condition still writes Null in the condition's slot, ahead of the two
        // inputs.
        return t::Join(n.joinType, n.hasCond ? CondTokens(n.cond, params) : t::Null(),
                       NodeTokens(n.kids[0], tables, params), NodeTokens(n.kids[1], tables, params));
    }
    return t::Null();
}

// --- reference SQL -----------------------------------------------------------

// A column of the row (level 0) or of the enclosing query's row (level -1).
using Names = std::function<std::string(int, int)>;

}  // namespace

// Writes a double so that SQLite reads the same double back; 17 significant digits are enough for
// that. A whole number would print like an integer, so 3 becomes 3.0 and stays a REAL. The search
// for 'n' leaves nan and inf without the suffix, and 'e' does so for 1e+20.
std::string SqlReal(double d) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", d);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Makes a SQL text literal by doubling the quotes inside it: it's becomes 'it''s'. Other bytes
// pass unchanged, backslashes too, since SQLite gives them no special meaning in a literal.
std::string SqlQuote(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

namespace {

// Expressions, conditions and subqueries are mutually recursive here as well. What they pass along
// is the Names function, which turns a column number and level into the name valid at that place
// in the SQL.
std::string CondSql(const Cond& c, const Names& col, const std::vector<Param>& params);
std::string SubSql(const Node& n, const Names& outer, const std::vector<Param>& params);

// Names of an inner row alias, the enclosing row by outer.
Names Inner(const std::string& alias, const Names& outer) {
    // Going out by one query raises the level by one: level -1 in the subquery is level 0 for
    // outer, and -2 becomes -1. Alias and outer are captured by value because the returned
    // function outlives this call's arguments.
    return [alias, outer](int i, int level) { return level < 0 ? outer(i, level + 1) : alias + ".c" + std::to_string(i); };
}

// A regular expression of the generator (characters, '.', ".*" and sets)
// as a GLOB pattern: the layer anchors it at both ends, as GLOB matches.
std::string Glob(const std::string& re) {
    std::string out;
    for (size_t i = 0; i < re.size(); i++) {
        // The pair ".*" must be tested before the single '.', and the extra i++ skips its star. So
        // "a.*b." becomes "a*b?"; otherwise the dot would turn into '?' and the star would follow
        // it. Sets are copied as they stand, since GLOB writes them in brackets too.
        if (re[i] == '.' && i + 1 < re.size() && re[i + 1] == '*') {
            out += '*';
            i++;
        } else if (re[i] == '.') {
            out += '?';
        } else {
            out += re[i];
        }
    }
    return out;
}

std::string ExprSql(const Expr& e, const Names& col, const std::vector<Param>& params) {
    // Unlike the arg of ExprTokens, this one does not check the index. Optional arguments, as in
    // SUBSTR and TRIM, must be tested against args.size() before it is called.
    auto arg = [&](size_t i) { return ExprSql(e.args[i], col, params); };
    switch (e.kind) {
    case Expr::COL: return col(e.col, e.level);
    case Expr::INT: return std::to_string(e.i);
    case Expr::REAL: return SqlReal(e.d);
    case Expr::STR: return SqlQuote(e.s);
    // The value is written into the statement as a literal, so the SQL has no parameters to bind.
    // An array parameter is not read here but through INDEX, which takes the elements itself.
    case Expr::PARAM: return SqlLiteral(params[static_cast<size_t>(e.col)].value);
    case Expr::ARITH: {
        std::string a = arg(0), b = arg(1);
        // Division and modulo have to leave before the last return, which takes any op other than
        // 500 and 501 for a product.
        if (e.op == 503) return "zdiv(" + a + ", " + b + ")";
        if (e.op == 504) return "zmod(" + a + ", " + b + ")";
        // INTEGER is 32 bits and wraps: zi32 cuts an integer sum, difference
        // or product to 32 bits (a real passes)
        return "zi32(" + a + (e.op == 500 ? " + " : e.op == 501 ? " - " : " * ") + b + ")";
    }
    case Expr::CONCAT: return "(" + arg(0) + " || " + arg(1) + ")";
    case Expr::UPPER: return "upper(" + arg(0) + ")";
    case Expr::LOWER: return "lower(" + arg(0) + ")";
    // SUBSTRING counts from 1 and cuts the part before 1 away (a start
    // below 1 is not counted from the end); a negative length is an error
    case Expr::SUBSTR: return "zsubstr(" + arg(0) + ", " + arg(1) + (e.args.size() > 2 ? ", " + arg(2) : "") + ")";
    // TRIM takes one character (a blank without one), else an error
    case Expr::TRIM:
        return "ztrim(" + std::to_string(e.op) + ", " + arg(0) + (e.args.size() > 1 ? ", " + arg(1) : "") + ")";
    case Expr::CAST:
        // Here e.op is the target Type. I, S and DA are tested by name, and whatever is left ends
        // in zdatets.
        if (e.op == I) return "zcastint(" + arg(0) + ")";
        if (e.op == S) return "zcaststr(" + arg(0) + ", " + std::to_string(e.i) + ", " + (e.fixed ? "1" : "0") + ")";
        if (e.op == DA) return "ztsdate(" + arg(0) + ")";
        return "zdatets(" + arg(0) + ")";
    case Expr::EXTRACT:
        // Dates and timestamps are both plain integers in this SQL, a day number or a count of
        // seconds, so the value does not show which it is. The second argument says so: 1 for a
        // timestamp, 0 otherwise.
        return "zextract(" + std::to_string(e.op) + ", " + (e.args[0].type.type == TM ? "1" : "0") + ", " + arg(0) + ")";
    case Expr::RECAST: return arg(0);  // a date is its day number, a timestamp its seconds
    case Expr::DATE:
    case Expr::TIMESTAMP: return std::to_string(e.i);
    case Expr::SCASE: {
        // a simple CASE compares as = does (texts blank-padded); a NULL operand matches nothing
        std::string s = "(CASE";
        // The argument layout and the count are those of the token form: operand, pairs, then an
        // optional ELSE.
        const size_t pairs = (e.args.size() - 1 - (e.hasElse ? 1 : 0)) / 2;
        // The simple CASE is spelled out as a searched one, WHEN x = v1 THEN r1 WHEN x = v2 THEN
        // r2, so the operand's SQL is repeated for each pair. Each side is trimmed by its own
        // type, which makes 'ab' equal to 'ab  '.
        auto operand = [&](const Expr& x) {
            std::string v = ExprSql(x, col, params);
            return x.type.type == S ? "rtrim(" + v + ", ' ') COLLATE BINARY" : v;
        };
        for (size_t i = 0; i < pairs; i++)
            s += " WHEN " + operand(e.args[0]) + " = " + operand(e.args[1 + 2 * i]) + " THEN " + arg(2 + 2 * i);
        return s + (e.hasElse ? " ELSE " + ExprSql(e.args.back(), col, params) : "") + " END)";
    }
    case Expr::CASE: {
        std::string s = "(CASE";
        for (size_t i = 0; i < e.conds.size(); i++) s += " WHEN " + CondSql(e.conds[i], col, params) + " THEN " + arg(i);
        return s + (e.hasElse ? " ELSE " + ExprSql(e.args.back(), col, params) : "") + " END)";
    }
    case Expr::COALESCE: {
        std::string s = "coalesce(";
        // SQLite's coalesce takes no fewer than two arguments, so the expression must have at
        // least that many.
        for (size_t i = 0; i < e.args.size(); i++) s += (i ? ", " : "") + arg(i);
        return s + ")";
    }
    // a scalar subquery of two rows is an error (zscalar), of none NULL
    case Expr::SCALAR: return "(SELECT zscalar(c0) FROM (" + SubSql(e.sub[0], col, params) + "))";
    // an index outside the array is an error
    case Expr::INDEX: {
        // The first argument must be a parameter, because its elements are fetched from params
        // directly; ExprSql would give only its single value. Index 2 into the array 7, 8 is
        // written zindex(2, 7, 8).
        std::string s = "zindex(" + arg(1);
        for (const Value& v : params[static_cast<size_t>(e.args[0].col)].elements) s += ", " + SqlLiteral(v);
        return s + ")";
    }
    // the default zone to itself keeps the reading; a zone name is at most 50 bytes
    case Expr::CONVERTTZ: return "zconverttz(" + arg(0) + ", " + arg(1) + ", " + arg(2) + ")";
    case Expr::RAW: {
        std::string s = "X'";
        // The bytes are read as unsigned char so that 0x80 and above are not sign-extended. As a
        // negative char, 0x80 would print as ffffff80 and the three-byte buffer would cut it to
        // ff.
        for (unsigned char ch : e.s) {
            char b[3];
            snprintf(b, sizeof b, "%02x", ch);
            s += b;
        }
        return s + "'";
    }
    }
    return "NULL";
}

// An operand of a comparison: texts without their trailing blanks, compared bytewise.
std::string Operand(const Expr& e, const Names& col, const std::vector<Param>& params) {
    std::string s = ExprSql(e, col, params);
    // The trimming removes blanks only, not tabs or other white space, and a NULL stays NULL. The
    // explicit COLLATE takes precedence over a collation that a column may bring along.
    return e.type.type == S ? "rtrim(" + s + ", ' ') COLLATE BINARY" : s;
}

// One expression is written bare and several as a row value such as (o.c0, o.c1). Both sides of a
// comparison must have the same number of expressions, or SQLite rejects the statement.
std::string Row(const std::vector<Expr>& v, const Names& col, const std::vector<Param>& params) {
    if (v.size() == 1) return Operand(v[0], col, params);
    std::string s = "(";
    for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + Operand(v[i], col, params);
    return s + ")";
}

// Gives the operator with blanks around it, for the SQL and for the readable form alike. A token
// other than 410 to 414 yields >=, so a new operator needs its own case here.
const char* CmpSql(int op) {
    switch (op) {
    case 410: return " = ";
    case 411: return " <> ";
    case 412: return " < ";
    case 413: return " <= ";
    case 414: return " > ";
    default: return " >= ";
    }
}

// Writes a condition as SQL that can stand inside a larger one: the operators are wrapped in
// parentheses, so NOT, AND and OR around them do not change the grouping. AND and OR need at least
// one kid, since none would leave an empty pair of parentheses.
std::string CondSql(const Cond& c, const Names& col, const std::vector<Param>& params) {
    switch (c.kind) {
    case Cond::AND:
    case Cond::OR: {
        std::string s = "(";
        for (size_t i = 0; i < c.kids.size(); i++)
            s += (i ? (c.kind == Cond::AND ? " AND " : " OR ") : "") + CondSql(c.kids[i], col, params);
        return s + ")";
    }
    case Cond::NOT: return "(NOT " + CondSql(c.kids[0], col, params) + ")";
    case Cond::CMP: return "(" + Row(c.left, col, params) + CmpSql(c.op) + Row(c.right, col, params) + ")";
    case Cond::BETWEEN:
        return "(" + Row(c.left, col, params) + " BETWEEN " + Row(c.right, col, params) + " AND " +
               Row(c.high, col, params) + ")";
    case Cond::IN: {
        std::string s = "(" + Operand(c.left[0], col, params) + " IN (";
        // The list items get the same trimming as the tested value. Without it, 'ab' would miss an
        // item stored as 'ab  '.
        for (size_t i = 0; i < c.right.size(); i++) s += (i ? ", " : "") + Operand(c.right[i], col, params);
        return s + "))";
    }
    case Cond::LIKE: {
        std::string value = ExprSql(c.left[0], col, params);
        std::string pattern = c.right.empty() ? SqlQuote(c.pattern) : ExprSql(c.right[0], col, params);
        // an escape that is not one byte is an error, and so is a pattern
        // that misuses its escape (zlike), for a value that is not NULL
        if (c.bad || (c.escape && c.pattern.size() && c.pattern.back() == c.escape && c.right.empty()))
            return "zlike(" + value + ", " + pattern + ", " + SqlQuote(c.bad ? c.badEscape : std::string(1, c.escape)) + ")";
        // Neither the value nor the pattern is trimmed here, unlike the operands of =, so trailing
        // blanks count in a LIKE.
        std::string s = "(" + value + " LIKE " + pattern;
        if (c.escape) s += " ESCAPE " + SqlQuote(std::string(1, c.escape));
        return s + ")";
    }
    case Cond::ISNULL: return "(" + ExprSql(c.left[0], col, params) + " IS NULL)";
    case Cond::REGEXP: return "(" + ExprSql(c.left[0], col, params) + " GLOB " + SqlQuote(Glob(c.pattern)) + ")";
    case Cond::EXISTS: return "(EXISTS (" + SubSql(c.sub[0], col, params) + "))";
    case Cond::INSUB: {
        // The type of the left side decides for both sides whether blanks are cut. The subquery
        // only trims its c0; the bytewise collation comes from the left operand, which governs an
        // IN.
        bool text = c.left[0].type.type == S;
        return "(" + Operand(c.left[0], col, params) + " IN (SELECT " + (text ? "rtrim(c0, ' ')" : "c0") + " FROM (" +
               SubSql(c.sub[0], col, params) + ")))";
    }
    }
    return "1";
}

// A subquery written inline (it may read the enclosing row through outer):
// one derived table per row source, columns c0, c1, ...
int g_alias = 0;
// Renames the columns by position, so that callers need only a number. A table of two columns
// gives c0, c1 and then the constant 0 as c2; this last item also closes the list after the
// trailing comma.
std::string TableSql(const Table& tab) {
    std::string s = "SELECT ";
    for (size_t i = 0; i < tab.columns.size(); i++) s += "t_" + tab.columns[i].name + " AS c" + std::to_string(i) + ", ";
    return s + "0 AS c" + std::to_string(tab.columns.size()) + " FROM " + tab.sqlName();
}
// The table list for inline subqueries, since ExprSql and CondSql do not pass one on. TreeSql sets
// it before writing; it is not owned and must point to a live list during that call.
const std::vector<Table>* g_sqlTables = nullptr;

// Writes a subquery as nested SELECTs instead of CTEs, because a CTE could not see the enclosing
// row. The kids receive the same outer, so level -1 means the enclosing query at any depth. Only
// TABLE, JOIN, FILTER and PROJECT are told apart; any other node is taken for a set function and
// needs a groupSpecs entry.
std::string SubSql(const Node& n, const Names& outer, const std::vector<Param>& params) {
    if (n.kind == Node::TABLE) return TableSql((*g_sqlTables)[static_cast<size_t>(n.table)]);
    if (n.kind == Node::JOIN) {
        // Aliases come from one counter for the whole statement. If a nested query reused the
        // alias of an enclosing one, it would hide it, and a reference to the outer row would
        // silently read the inner row.
        std::string l = "i" + std::to_string(g_alias++), r = "i" + std::to_string(g_alias++);
        int nl = static_cast<int>(n.kids[0].cols.size());
        // Joined columns are numbered through from left to right. With nl = 2, column 1 is c1 of
        // the left side and column 3 is c1 of the right side. Levels below 0 go outwards as in
        // Inner.
        Names both = [l, r, nl, outer](int i, int level) {
            return level < 0 ? outer(i, level + 1) : i < nl ? l + ".c" + std::to_string(i) : r + ".c" + std::to_string(i - nl);
        };
        std::string s = "SELECT ";
        // The columns are renamed to their joint numbers, because both sides start at c0 and a
        // parent would otherwise find the same name twice.
        for (size_t i = 0; i < n.cols.size(); i++) s += (i ? ", " : "") + both(static_cast<int>(i), 0) + " AS c" + std::to_string(i);
        const char* join = n.joinType == 120 ? " JOIN " : n.joinType == 121 ? " LEFT JOIN " : n.joinType == 122 ? " RIGHT JOIN " : " FULL JOIN ";
        return s + " FROM (" + SubSql(n.kids[0], outer, params) + ") AS " + l + join + "(" + SubSql(n.kids[1], outer, params) +
               ") AS " + r + " ON " + (n.hasCond ? CondSql(n.cond, both, params) : "1");
    }
    std::string alias = "i" + std::to_string(g_alias++);
    std::string from = " FROM (" + SubSql(n.kids[0], outer, params) + ") AS " + alias;
    Names in = Inner(alias, outer);
    // SELECT * keeps the child's column names, so a filter needs no renaming. The condition gets
    // the names function in, through which a deeper subquery can also reach this row.
    if (n.kind == Node::FILTER) return "SELECT *" + from + " WHERE " + CondSql(n.cond, in, params);
    if (n.kind == Node::PROJECT) {
        std::string s = "SELECT ";
        for (size_t i = 0; i < n.exprs.size(); i++) s += (i ? ", " : "") + ExprSql(n.exprs[i], in, params) + " AS c" + std::to_string(i);
        return s + from;
    }
    // a set function without group columns
    const GroupSpec& g = n.groupSpecs[0];
    // The function is found by token - 61: token 64 gives index 3, max. Entry 0 belongs to 61,
    // which is written as count(*) beforehand, so the tokens must lie between 62 and 66.
    const char* const fn[] = {"", "count", "min", "max", "sum", "avg"};
    return std::string("SELECT ") + (g.token == 61 ? "count(*)" : std::string(fn[g.token - 61]) + "(" + ExprSql(g.arg, in, params) + ")") +
           " AS c0" + from;
}

// Turns a tree into a list of CTEs, kids before parents, so that a CTE refers only to names
// already defined. Write returns the name under which a node's rows can be read. The tables and
// params are held by reference and must outlive the writer.
struct SqlWriter {
    const std::vector<Table>& tables;
    const std::vector<Param>& params;
    std::vector<std::string> ctes;

    // The name is the CTE's position in the list: the first is q0, the next q1. MATERIALIZED makes
    // SQLite compute it as a step of its own instead of merging it into its reader.
    std::string Add(const std::string& select) {
        std::string name = "q" + std::to_string(ctes.size());
        ctes.push_back(name + " AS MATERIALIZED (" + select + ")");
        return name;
    }
    static std::string C(int i) { return "c" + std::to_string(i); }
    // Kids are written first because the parent's SELECT needs their names. The top row is called
    // o and its names function ignores the level: a subquery's reference of level -1 arrives here
    // as level 0 and means this same row.
    std::string Write(const Node& n) {
        // the row of a node read through the alias o
        Names plain = [](int i, int) { return "o." + C(i); };
        switch (n.kind) {
        case Node::TABLE: return Add(TableSql(tables[static_cast<size_t>(n.table)]));
        case Node::FILTER: {
            std::string child = Write(n.kids[0]);
            return Add("SELECT * FROM " + child + " AS o WHERE " + CondSql(n.cond, plain, params));
        }
        // These nodes do not change which rows there are, so they add no CTE and hand on the
        // child's name. A SORT thus leaves no ORDER BY behind, and the order of the rows cannot be
        // taken from this SQL.
        case Node::SORT:
        case Node::PREPARE:
        case Node::HINTS: return Write(n.kids[0]);
        case Node::CLOJ: {
            // the child's rows that meet the condition, else one row of NULLs
            std::string child = Write(n.kids[0]);
            // The condition must stand in the ON. The one-row SELECT then survives when nothing
            // matches and gives the row of NULLs, which a WHERE would throw away. Selecting o.*
            // drops the helper's own column.
            return Add("SELECT o.* FROM (SELECT 1) LEFT JOIN " + child + " AS o ON " + CondSql(n.cond, plain, params));
        }
        case Node::UNION: {
            std::string l = Write(n.kids[0]), r = Write(n.kids[1]);
            // a union pads its texts with blanks to the column's width (the
            // wider side's): without ALL, a text and the same text with
            // trailing blanks are then one row
            auto side = [&](const std::string& q) {
                std::string s = "SELECT ";
                // Width and type come from the union node's own columns, not from those of either
                // side, so both sides are padded to the same length before UNION compares them.
                for (size_t i = 0; i < n.cols.size(); i++) {
                    const std::string c = C(static_cast<int>(i));
                    s += (i ? ", " : "") +
                         (n.cols[i].type == S ? "zpad(" + c + ", " + std::to_string(n.cols[i].width) + ")" : c) + " AS " + c;
                }
                return s + " FROM " + q;
            };
            return Add(side(l) + (n.all ? " UNION ALL " : " UNION ") + side(r));
        }
        case Node::PROJECT: {
            std::string child = Write(n.kids[0]);
            // DISTINCT compares texts blank-padded: a text and the same text
            // with trailing blanks are one row, and the row keeps its value
            // with the blanks (a parent may concatenate it). So a DISTINCT
            // with a text is a GROUP BY of the trimmed texts that keeps the
            // shortest value of each: a column of a table, or a function of
            // one, has its width in every row; a CASE over a constant and a
            // padded column may mix widths.
            bool byGroup = false;
            // One text among the columns is enough to switch the whole DISTINCT to grouping; the
            // other columns then become plain group keys.
            for (const Expr& x : n.exprs) byGroup |= n.distinct && x.type.type == S;
            std::string s = n.distinct && !byGroup ? "SELECT DISTINCT " : "SELECT ", keys;
            for (size_t i = 0; i < n.exprs.size(); i++) {
                std::string e = ExprSql(n.exprs[i], plain, params);
                const bool text = n.distinct && n.exprs[i].type.type == S;
                const std::string key = text ? "rtrim(" + e + ", ' ')" : e;
                // Within a group the values of a text differ only in trailing blanks, and bytewise
                // a prefix sorts first, so min gives the shortest: of 'ab' and 'ab  ' it keeps
                // 'ab'.
                const std::string out = text ? "min(" + e + " COLLATE BINARY)" : e;
                s += (i ? ", " : "") + out + " AS " + C(static_cast<int>(i));
                // SQLite reads a bare integer in GROUP BY as the number of a result column, so a
                // projected constant 2 would group by the second column. Wrapped as coalesce(2,
                // NULL) it is an ordinary expression with the same value. The keys are collected
                // in any case but used only with byGroup.
                keys += (i ? ", coalesce(" : " GROUP BY coalesce(") + key + ", NULL)";  // never a column number
            }
            return Add(s + " FROM " + child + " AS o" + (byGroup ? keys : ""));
        }
        case Node::GROUP: {
            std::string child = Write(n.kids[0]);
            std::string s = "SELECT ";
            const char* const fn[] = {"", "count", "min", "max", "sum", "avg"};
            for (size_t i = 0; i < n.groupSpecs.size(); i++) {
                const GroupSpec& g = n.groupSpecs[i];
                // Column numbers in a group refer to the child's row, while the position i in
                // groupSpecs names the result. A spec for column 3 in first place is written o.c3
                // AS c0.
                std::string v = g.token == 60   ? "o." + C(g.column)
                                : g.token == 61 ? "count(*)"
                                                : std::string(fn[g.token - 61]) + "(" + ExprSql(g.arg, plain, params) + ")";
                s += (i ? ", " : "") + v + " AS " + C(static_cast<int>(i));
            }
            // A SELECT needs at least one item, so a group that returns nothing selects a
            // constant.
            if (n.groupSpecs.empty()) s += "1";
            s += " FROM " + child + " AS o";
            // Without group columns no GROUP BY is written, and set functions then give one row
            // even for an empty child. Columns 0 and 2 give GROUP BY o.c0, o.c2.
            for (size_t i = 0; i < n.groupCols.size(); i++) s += (i ? ", o." : " GROUP BY o.") + C(n.groupCols[i]);
            return Add(s);
        }
        case Node::JOIN: {
            std::string l = Write(n.kids[0]), r = Write(n.kids[1]);
            int nl = static_cast<int>(n.kids[0].cols.size());
            // Numbers the joined columns as in SubSql, but the aliases can be fixed: each join
            // here is a CTE of its own, and the subqueries in its condition use names starting
            // with i.
            Names both = [nl](int i, int) { return i < nl ? "l." + C(i) : "r." + C(i - nl); };
            std::string s = "SELECT ";
            for (size_t i = 0; i < n.cols.size(); i++) s += (i ? ", " : "") + both(static_cast<int>(i), 0) + " AS " + C(static_cast<int>(i));
            const char* join = n.joinType == 120 ? " JOIN " : n.joinType == 121 ? " LEFT JOIN " : n.joinType == 122 ? " RIGHT JOIN " : " FULL JOIN ";
            // A missing condition becomes ON 1, which pairs all rows and keeps the outer joins
            // valid.
            return Add(s + " FROM " + l + " AS l" + join + r + " AS r ON " + (n.hasCond ? CondSql(n.cond, both, params) : "1"));
        }
        }
        return "";
    }
};

// --- readable form -----------------------------------------------------------

std::string CondText(const Cond& c, const std::vector<Param>& params);
void NodeText(const Node& n, const std::vector<Param>& params, int depth, std::string& out);

// Puts a subquery's tree on one line so that it fits inside its parent's line. Newlines become ";
// " except the final one, where the loop stops and which is then removed. The indentation remains
// as extra blanks.
std::string SubText(const Node& n, const std::vector<Param>& params) {
    std::string out;
    NodeText(n, params, 0, out);
    for (size_t i = 0; (i = out.find('\n', i)) != std::string::npos && i + 1 < out.size(); i++) out.replace(i, 1, "; ");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return "[" + out + "]";
}

std::string ExprText(const Expr& e, const std::vector<Param>& params) {
    std::string args;
    for (size_t i = 0; i < e.args.size(); i++) args += (i ? ", " : "") + ExprText(e.args[i], params);
    // Indexed by the same e.op that the encoder adds to 130, so the order of the names is fixed
    // and op must be 0 to 5.
    const char* const fields[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    // Indexed by the numeric value of Type, so a reordering of that enum must be repeated here.
    // VARCHAR is missing because it is S without fixed, which CAST handles itself.
    const char* const types[] = {"INTEGER", "REAL", "CHAR", "", "DATE", "TIMESTAMP"};
    switch (e.kind) {
    case Expr::COL: return (e.level ? "outer#" : "#") + std::to_string(e.col);
    case Expr::SUBSTR: return "SUBSTRING(" + args + ")";
    case Expr::TRIM: return std::string("TRIM ") + (e.op == 0 ? "LEADING(" : e.op == 1 ? "TRAILING(" : "BOTH(") + args + ")";
    case Expr::CAST:
        return "CAST(" + args + " AS " + (e.op == S && !e.fixed ? "VARCHAR" : types[e.op]) +
               (e.op == S ? "(" + std::to_string(e.i) + ")" : "") + ")";
    case Expr::EXTRACT: return std::string("EXTRACT(") + fields[e.op] + " FROM " + args + ")";
    case Expr::RECAST: return std::string("REINTERPRET(") + args + " AS " + types[e.op] + ")";
    case Expr::DATE: return "DATE " + std::to_string(e.i);
    case Expr::TIMESTAMP: return "TIMESTAMP " + std::to_string(e.i);
    // The arguments are printed as one flat list, so the suffix is what tells a trailing ELSE from
    // part of a pair.
    case Expr::SCASE: return std::string("CASE(") + args + (e.hasElse ? " with ELSE" : "") + ")";
    case Expr::CASE: {
        std::string s = "CASE(";
        for (size_t i = 0; i < e.conds.size(); i++) s += " WHEN " + CondText(e.conds[i], params) + " THEN " + ExprText(e.args[i], params);
        return s + (e.hasElse ? " ELSE " + ExprText(e.args.back(), params) : "") + ")";
    }
    case Expr::COALESCE: return "COALESCE(" + args + ")";
    case Expr::SCALAR: return "SCALAR" + SubText(e.sub[0], params);
    case Expr::INDEX: return "ELEMENT(" + args + ")";
    case Expr::CONVERTTZ: return "CONVERT_TZ(" + args + ")";
    case Expr::RAW: return "RAW " + std::to_string(e.s.size()) + " bytes";
    case Expr::INT: return std::to_string(e.i);
    case Expr::REAL: return SqlReal(e.d);
    case Expr::STR: return SqlQuote(e.s);
    case Expr::PARAM: {
        const Param& p = params[static_cast<size_t>(e.col)];
        // An array is shown with all its elements, because the index that picks one stands
        // elsewhere in the tree. Id 3 with 7 and 8 prints :3=[7, 8].
        if (!p.elements.empty()) {
            std::string s = ":" + std::to_string(p.id) + "=[";
            for (size_t i = 0; i < p.elements.size(); i++) s += (i ? ", " : "") + SqlLiteral(p.elements[i]);
            return s + "]";
        }
        return ":" + std::to_string(p.id) + "=" + SqlLiteral(p.value);
    }
    // The operator sign is picked out of the string by e.op - 500: 502 gives index 2, a star. The
    // op must be 500 to 504.
    case Expr::ARITH: return "(" + ExprText(e.args[0], params) + " " + "+-*/%"[e.op - 500] + " " + ExprText(e.args[1], params) + ")";
    case Expr::CONCAT: return "(" + ExprText(e.args[0], params) + " || " + ExprText(e.args[1], params) + ")";
    case Expr::UPPER: return "UPPER(" + ExprText(e.args[0], params) + ")";
    case Expr::LOWER: return "LOWER(" + ExprText(e.args[0], params) + ")";
    }
    return "?";
}

std::string CondText(const Cond& c, const std::vector<Param>& params) {
    // Parentheses appear only around two or more expressions, so an IN list of one item is printed
    // without them.
    auto row = [&](const std::vector<Expr>& v) {
        std::string s = v.size() > 1 ? "(" : "";
        for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + ExprText(v[i], params);
        return s + (v.size() > 1 ? ")" : "");
    };
    switch (c.kind) {
    case Cond::AND:
    case Cond::OR: {
        std::string s = c.kind == Cond::AND ? "AND(" : "OR(";
        for (size_t i = 0; i < c.kids.size(); i++) s += (i ? ", " : "") + CondText(c.kids[i], params);
        return s + ")";
    }
    case Cond::NOT: return "NOT(" + CondText(c.kids[0], params) + ")";
    case Cond::CMP: return row(c.left) + CmpSql(c.op) + row(c.right);
    case Cond::BETWEEN: return row(c.left) + " BETWEEN " + row(c.right) + " AND " + row(c.high);
    case Cond::IN: return ExprText(c.left[0], params) + " IN " + row(c.right);
    case Cond::LIKE:
        return ExprText(c.left[0], params) + " LIKE " + (c.right.empty() ? SqlQuote(c.pattern) : ExprText(c.right[0], params)) + (c.bad ? " ESCAPE " + SqlQuote(c.badEscape) : c.escape ? " ESCAPE " + SqlQuote(std::string(1, c.escape)) : "");
    case Cond::ISNULL: return ExprText(c.left[0], params) + " IS NULL";
    case Cond::REGEXP: return ExprText(c.left[0], params) + " LIKE REGEXP " + SqlQuote(c.pattern);
    case Cond::EXISTS: return "EXISTS" + SubText(c.sub[0], params);
    case Cond::INSUB: return ExprText(c.left[0], params) + " IN" + SubText(c.sub[0], params);
    }
    return "?";
}

// Appends one line for the node and then its kids, two blanks deeper per level, so the text
// follows the same prefix order as the tokens. Subqueries in expressions stay on the line of their
// node.
void NodeText(const Node& n, const std::vector<Param>& params, int depth, std::string& out) {
    std::string pad(static_cast<size_t>(depth) * 2, ' ');
    switch (n.kind) {
    case Node::TABLE:
        // Tables are shown as letters, 0 as a and 2 as c, which works for the first 26. The index
        // hint is printed as key parts/direction, and also for zero key parts.
        out += pad + "Table(" + std::string(1, char('a' + n.table)) +
               (n.keyParts >= 0 ? ", index hint " + std::to_string(n.keyParts) + "/" + std::to_string(n.direction) : "") + ")\n";
        return;
    case Node::UNION: out += pad + (n.all ? "Union ALL\n" : "Union\n"); break;
    case Node::CLOJ: out += pad + "ConstLeftOuterJoin(" + CondText(n.cond, params) + ")\n"; break;
    case Node::PREPARE: out += pad + "Prepare\n"; break;
    case Node::HINTS: {
        out += pad + "Hints(";
        for (size_t i = 0; i < n.hints.size(); i++) out += (i ? " " : "") + std::to_string(n.hints[i].token);
        out += ")\n";
        break;
    }
    case Node::FILTER: out += pad + "Filter(" + CondText(n.cond, params) + ")\n"; break;
    case Node::PROJECT: {
        out += pad + (n.distinct ? "Project DISTINCT(" : "Project(");
        for (size_t i = 0; i < n.exprs.size(); i++) out += (i ? ", " : "") + ExprText(n.exprs[i], params);
        out += ")\n";
        break;
    }
    case Node::SORT: {
        out += pad + "Sort(";
        for (size_t i = 0; i < n.sort.size(); i++)
            out += (i ? ", " : "") + std::string("#") + std::to_string(n.sort[i].column) + (n.sort[i].descending ? " DESC" : " ASC");
        out += ")\n";
        break;
    }
    case Node::GROUP: {
        out += pad + "Group(by";
        for (int c : n.groupCols) out += " #" + std::to_string(c);
        out += ";";
        const char* const fn[] = {"", "COUNT", "MIN", "MAX", "SUM", "AVG"};
        for (const GroupSpec& g : n.groupSpecs) {
            if (g.token == 60) out += " #" + std::to_string(g.column);
            else if (g.token == 61) out += " COUNT(*)";
            else out += std::string(" ") + fn[g.token - 61] + "(" + ExprText(g.arg, params) + ")";
        }
        out += ")\n";
        break;
    }
    case Node::JOIN: {
        // The name is picked by joinType - 120, so only 120 to 123 are allowed. The SQL writers
        // instead take any other type for a FULL JOIN.
        const char* const types[] = {"Join INNER", "Join LEFT", "Join RIGHT", "Join FULL"};
        out += pad + types[n.joinType - 120] + "(" + (n.hasCond ? CondText(n.cond, params) : "no condition") + ")\n";
        break;
    }
    }
    for (const Node& k : n.kids) NodeText(k, params, depth + 1, out);
}

}  // namespace

// Null is tested first, as it overrides whatever else the value holds. Integers and reals share
// num and differ by isInt: 5 is written as 5 or as 5.0, which decides the type SQLite sees.
std::string SqlLiteral(const Value& v) {
    if (v.null) return "NULL";
    if (v.isText) return SqlQuote(v.text);
    if (v.isInt) return std::to_string(static_cast<int64_t>(v.num));
    return SqlReal(v.num);
}

// Encodes the tree for the reader. The pointer must be set before NodeTokens runs, because a
// subquery at any depth looks its tables up through it.
std::string TreeBytes(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params) {
    g_tables = &tables;
    return NodeTokens(n, tables, params).bytes;
}

// Builds the complete reference statement: a WITH list in the order the writer added its CTEs,
// then a SELECT from the root's name. The alias counter starts again at 0, so the same tree gives
// the same text on every call.
std::string TreeSql(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params) {
    g_sqlTables = &tables;
    g_alias = 0;
    SqlWriter w{tables, params, {}};
    // The whole tree has to be written before the WITH list is joined, since Write fills w.ctes as
    // it goes. The returned name need not be the root's own: a SORT at the top returns its
    // child's.
    std::string root = w.Write(n);
    std::string s = "WITH ";
    for (size_t i = 0; i < w.ctes.size(); i++) s += (i ? ", " : "") + w.ctes[i];
    return s + " SELECT * FROM " + root;
}

std::string TreeText(const Node& n, const std::vector<Param>& params) {
    std::string out;
    NodeText(n, params, 0, out);
    return out;
}

// Counts the node and those below it through kids, so a join of two tables gives 3. Trees inside
// scalar, EXISTS or IN subqueries hang on expressions and conditions and are not counted.
int CountNodes(const Node& n) {
    int k = 1;
    for (const Node& c : n.kids) k += CountNodes(c);
    return k;
}

}  // namespace zd
