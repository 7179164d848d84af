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

int TypeToken(Type type) { return type == I ? 102 : type == D ? 103 : 101; }

SqlTokens ExprTokens(const Expr& e, const std::vector<Param>& params) {
    switch (e.kind) {
    case Expr::COL: return t::Col(0, e.col);
    case Expr::INT: return t::Int(e.i);
    case Expr::REAL: return t::Real(e.d);
    case Expr::STR: return t::Str(e.s);
    case Expr::PARAM: {
        const Param& p = params[static_cast<size_t>(e.col)];
        return t::Param(p.id, TypeToken(p.type.type), p.type.type == S ? p.type.width : 0);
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
        return t::LikeAnsi(ExprTokens(c.left[0], params), c.right.empty() ? t::Str(c.pattern) : ExprTokens(c.right[0], params),
                           c.escape ? t::Str(std::string(1, c.escape)) : t::Null());
    case Cond::ISNULL: return t::IsNull(ExprTokens(c.left[0], params));
    }
    return t::Null();
}

SqlTokens NodeTokens(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params) {
    switch (n.kind) {
    case Node::TABLE: return t::Table(tables[static_cast<size_t>(n.table)].name, 0);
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
            if (s.token == 60) specs.push_back({60, s.column, -1, t::Null()});
            else if (s.token == 61) specs.push_back({61, 0, 0, t::Null()});
            else specs.push_back({s.token, 0, 0, ExprTokens(s.arg, params)});
        }
        return t::Group(cols, specs, NodeTokens(n.kids[0], tables, params));
    }
    case Node::JOIN:
        return t::Join(n.joinType, n.hasCond ? CondTokens(n.cond, params) : t::Null(),
                       NodeTokens(n.kids[0], tables, params), NodeTokens(n.kids[1], tables, params));
    }
    return t::Null();
}

// --- reference SQL -----------------------------------------------------------

using Names = std::function<std::string(int)>;

}  // namespace

std::string SqlReal(double d) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", d);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string SqlQuote(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

namespace {

std::string ExprSql(const Expr& e, const Names& col, const std::vector<Param>& params) {
    switch (e.kind) {
    case Expr::COL: return col(e.col);
    case Expr::INT: return std::to_string(e.i);
    case Expr::REAL: return SqlReal(e.d);
    case Expr::STR: return SqlQuote(e.s);
    case Expr::PARAM: return SqlLiteral(params[static_cast<size_t>(e.col)].value);
    case Expr::ARITH: {
        std::string a = ExprSql(e.args[0], col, params), b = ExprSql(e.args[1], col, params);
        if (e.op == 503) return "zdiv(" + a + ", " + b + ")";
        if (e.op == 504) return "zmod(" + a + ", " + b + ")";
        return "(" + a + (e.op == 500 ? " + " : e.op == 501 ? " - " : " * ") + b + ")";
    }
    case Expr::CONCAT: return "(" + ExprSql(e.args[0], col, params) + " || " + ExprSql(e.args[1], col, params) + ")";
    case Expr::UPPER: return "upper(" + ExprSql(e.args[0], col, params) + ")";
    case Expr::LOWER: return "lower(" + ExprSql(e.args[0], col, params) + ")";
    }
    return "NULL";
}

// An operand of a comparison: texts without their trailing blanks, compared bytewise.
std::string Operand(const Expr& e, const Names& col, const std::vector<Param>& params) {
    std::string s = ExprSql(e, col, params);
    return e.type.type == S ? "rtrim(" + s + ", ' ') COLLATE BINARY" : s;
}

std::string Row(const std::vector<Expr>& v, const Names& col, const std::vector<Param>& params) {
    if (v.size() == 1) return Operand(v[0], col, params);
    std::string s = "(";
    for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + Operand(v[i], col, params);
    return s + ")";
}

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
        for (size_t i = 0; i < c.right.size(); i++) s += (i ? ", " : "") + Operand(c.right[i], col, params);
        return s + "))";
    }
    case Cond::LIKE: {
        std::string s = "(" + ExprSql(c.left[0], col, params) + " LIKE " +
                        (c.right.empty() ? SqlQuote(c.pattern) : ExprSql(c.right[0], col, params));
        if (c.escape) s += " ESCAPE " + SqlQuote(std::string(1, c.escape));
        return s + ")";
    }
    case Cond::ISNULL: return "(" + ExprSql(c.left[0], col, params) + " IS NULL)";
    }
    return "1";
}

struct SqlWriter {
    const std::vector<Table>& tables;
    const std::vector<Param>& params;
    std::vector<std::string> ctes;

    std::string Add(const std::string& select) {
        std::string name = "q" + std::to_string(ctes.size());
        ctes.push_back(name + " AS MATERIALIZED (" + select + ")");
        return name;
    }
    static std::string C(int i) { return "c" + std::to_string(i); }
    std::string Write(const Node& n) {
        Names plain = [](int i) { return C(i); };
        switch (n.kind) {
        case Node::TABLE: {
            const Table& tab = tables[static_cast<size_t>(n.table)];
            std::string s = "SELECT ";
            for (size_t i = 0; i < tab.columns.size(); i++) s += "t_" + tab.columns[i].name + " AS " + C(static_cast<int>(i)) + ", ";
            return Add(s + "0 AS " + C(static_cast<int>(tab.columns.size())) + " FROM " + tab.sqlName());
        }
        case Node::FILTER: {
            std::string child = Write(n.kids[0]);
            return Add("SELECT * FROM " + child + " WHERE " + CondSql(n.cond, plain, params));
        }
        case Node::SORT: return Write(n.kids[0]);
        case Node::PROJECT: {
            std::string child = Write(n.kids[0]);
            std::string s = n.distinct ? "SELECT DISTINCT " : "SELECT ";
            for (size_t i = 0; i < n.exprs.size(); i++)
                s += (i ? ", " : "") + ExprSql(n.exprs[i], plain, params) + " AS " + C(static_cast<int>(i));
            return Add(s + " FROM " + child);
        }
        case Node::GROUP: {
            std::string child = Write(n.kids[0]);
            std::string s = "SELECT ";
            const char* const fn[] = {"", "count", "min", "max", "sum", "avg"};
            for (size_t i = 0; i < n.groupSpecs.size(); i++) {
                const GroupSpec& g = n.groupSpecs[i];
                std::string v = g.token == 60   ? C(g.column)
                                : g.token == 61 ? "count(*)"
                                                : std::string(fn[g.token - 61]) + "(" + ExprSql(g.arg, plain, params) + ")";
                s += (i ? ", " : "") + v + " AS " + C(static_cast<int>(i));
            }
            if (n.groupSpecs.empty()) s += "1";
            s += " FROM " + child;
            for (size_t i = 0; i < n.groupCols.size(); i++) s += (i ? ", " : " GROUP BY ") + C(n.groupCols[i]);
            return Add(s);
        }
        case Node::JOIN: {
            std::string l = Write(n.kids[0]), r = Write(n.kids[1]);
            int nl = static_cast<int>(n.kids[0].cols.size());
            Names both = [nl](int i) { return i < nl ? "l." + C(i) : "r." + C(i - nl); };
            std::string s = "SELECT ";
            for (size_t i = 0; i < n.cols.size(); i++) s += (i ? ", " : "") + both(static_cast<int>(i)) + " AS " + C(static_cast<int>(i));
            const char* join = n.joinType == 120 ? " JOIN " : n.joinType == 121 ? " LEFT JOIN " : n.joinType == 122 ? " RIGHT JOIN " : " FULL JOIN ";
            return Add(s + " FROM " + l + " AS l" + join + r + " AS r ON " + (n.hasCond ? CondSql(n.cond, both, params) : "1"));
        }
        }
        return "";
    }
};

// --- readable form -----------------------------------------------------------

std::string ExprText(const Expr& e, const std::vector<Param>& params) {
    switch (e.kind) {
    case Expr::COL: return "#" + std::to_string(e.col);
    case Expr::INT: return std::to_string(e.i);
    case Expr::REAL: return SqlReal(e.d);
    case Expr::STR: return SqlQuote(e.s);
    case Expr::PARAM: {
        const Param& p = params[static_cast<size_t>(e.col)];
        return ":" + std::to_string(p.id) + "=" + SqlLiteral(p.value);
    }
    case Expr::ARITH: return "(" + ExprText(e.args[0], params) + " " + "+-*/%"[e.op - 500] + " " + ExprText(e.args[1], params) + ")";
    case Expr::CONCAT: return "(" + ExprText(e.args[0], params) + " || " + ExprText(e.args[1], params) + ")";
    case Expr::UPPER: return "UPPER(" + ExprText(e.args[0], params) + ")";
    case Expr::LOWER: return "LOWER(" + ExprText(e.args[0], params) + ")";
    }
    return "?";
}

std::string CondText(const Cond& c, const std::vector<Param>& params) {
    Names hash = [](int i) { return "#" + std::to_string(i); };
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
        return ExprText(c.left[0], params) + " LIKE " + (c.right.empty() ? SqlQuote(c.pattern) : ExprText(c.right[0], params)) + (c.escape ? " ESCAPE " + SqlQuote(std::string(1, c.escape)) : "");
    case Cond::ISNULL: return ExprText(c.left[0], params) + " IS NULL";
    }
    return "?";
}

void NodeText(const Node& n, const std::vector<Param>& params, int depth, std::string& out) {
    std::string pad(static_cast<size_t>(depth) * 2, ' ');
    switch (n.kind) {
    case Node::TABLE: out += pad + "Table(" + std::string(1, char('a' + n.table)) + ")\n"; return;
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
        const char* const types[] = {"Join INNER", "Join LEFT", "Join RIGHT", "Join FULL"};
        out += pad + types[n.joinType - 120] + "(" + (n.hasCond ? CondText(n.cond, params) : "no condition") + ")\n";
        break;
    }
    }
    for (const Node& k : n.kids) NodeText(k, params, depth + 1, out);
}

}  // namespace

std::string SqlLiteral(const Value& v) {
    if (v.null) return "NULL";
    if (v.isText) return SqlQuote(v.text);
    if (v.isInt) return std::to_string(static_cast<int64_t>(v.num));
    return SqlReal(v.num);
}

std::string TreeBytes(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params) {
    return NodeTokens(n, tables, params).bytes;
}

std::string TreeSql(const Node& n, const std::vector<Table>& tables, const std::vector<Param>& params) {
    SqlWriter w{tables, params, {}};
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

int CountNodes(const Node& n) {
    int k = 1;
    for (const Node& c : n.kids) k += CountNodes(c);
    return k;
}

}  // namespace zd
