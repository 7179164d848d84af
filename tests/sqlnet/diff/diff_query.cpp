// The query road of a case: the statement in the query protocol's tokens,
// the same statement as SQLite SQL over the tables (aliases a, b, c), and a
// readable form.
#include <cstdio>

#include "dbsclient/dbsquery.h"
#include "dbsclient/dub_image.h"
#include "diff_model.h"

namespace zd {

namespace {

// Turns one QueryCase into three forms: request bytes, SQLite SQL and readable text. QueryBytes
// writes clause after clause into a QueryTokens and goes down the conditions through Condition and
// Operand; QuerySql goes down the same trees through CondSql and OperandSql, which QueryText
// borrows. Both walks must say the same thing, so a new operator or operand kind needs a branch in
// each. Table numbers in a case are positions in q.tables, which ColumnOf resolves to a real
// table, with kSubTable standing for the subquery's.
const Column& ColumnOf(const QueryCase& q, const std::vector<Table>& tables, int table, int column) {
    if (table == kSubTable) return tables[static_cast<size_t>(q.subTable)].columns[static_cast<size_t>(column)];
    return tables[static_cast<size_t>(q.tables[static_cast<size_t>(table)])].columns[static_cast<size_t>(column)];
}

// The alias of a table of the statement, s the subquery's.
std::string Alias(int table) { return std::string(1, table == kSubTable ? 's' : char('a' + table)); }

// Null means that no reference fills the table. The pointer leads into q.refs, so it holds as long
// as q is neither changed nor destroyed.
const QRef* RefTo(const QueryCase& q, int table) {
    for (const QRef& f : q.refs)
        if (f.table == table) return &f;
    return nullptr;
}

// Looks at the right operands, where Operand and CondSql expect a subquery. A subquery in a left
// operand would be missed, and QueryBytes would then leave its table out of the list.
bool HasSubquery(const QCond& c) {
    for (const QCond& k : c.kids)
        if (HasSubquery(k)) return true;
    return c.kind == QCond::PRED && c.right.kind == QExpr::SUBQ;
}

// Writes an operand in prefix form, nested ones by recursion: for a sum of a column and 5 the
// token 150 goes first, then the column, then the long.
void Operand(zt::QueryTokens& t, const QExpr& e, const QueryCase& q, const std::vector<Table>& tables) {
    switch (e.kind) {
    case QExpr::COL:
        // the subquery's table stands after the statement's own ones
        t.col(e.table == kSubTable ? static_cast<int>(q.tables.size()) : e.table, ColumnOf(q, tables, e.table, e.column).name);
        break;
    case QExpr::SUBQ: {
        // The number just past the statement's own tables: 2 when there are two. QueryBytes
        // appends the subquery's table at that place in its list, so the two must change together.
        const int sub = static_cast<int>(q.tables.size());
        t.subquery(e.hkind, sub, e.hkind == 7 || e.hkind == 10 ? "" : ColumnOf(q, tables, kSubTable, e.column).name);
        // The filter is one predicate, operator first; end_expr closes it before end_query closes
        // the subquery. args[1] keeps its own table number, which ties the subquery to the
        // enclosing row.
        t.query_tbl({sub}).where().tok(e.op);
        Operand(t, e.args[0], q, tables);
        Operand(t, e.args[1], q, tables);
        t.end_expr().end_query();
        break;
    }
    case QExpr::HAVING:
        t.having_col(e.table, e.hkind == 7 ? "" : ColumnOf(q, tables, e.table, e.column).name, e.hkind);
        break;
    case QExpr::LONG: t.l(e.l); break;
    case QExpr::DBL: t.d(e.d, 2, 0); break;
    case QExpr::STR: t.s(e.s); break;
    case QExpr::SUB:
        t.sub(e.op);
        for (const QExpr& a : e.args) Operand(t, a, q, tables);
        break;
    }
}

// Writes a predicate as operator, left and right operand, and a list as connector, members and end
// mark. outer is the connector of the list being written, 0 for none: AND(p, AND(q, r), OR(s, t))
// comes out as AND p q r OR s t end end.
void Condition(zt::QueryTokens& t, const QCond& c, const QueryCase& q, const std::vector<Table>& tables, int outer) {
    if (c.kind == QCond::PRED) {
        t.tok(c.op);
        // EXISTS has no left operand, but its place is still filled.
        if (c.op == 15 || c.op == 16) t.nop();
        else Operand(t, c.left, q, tables);
        if (c.op == 15 || c.op == 16 || c.right.kind == QExpr::SUBQ) {
            Operand(t, c.right, q, tables);
        } else if (c.op == 13 || c.op == 14) {
            zt::RowImage image;
            // The set goes out as one packed image of equal members, the column's width for texts
            // and 4 bytes for longs, with the count beside it.
            int width = c.left.type.type == S ? c.left.type.width : 4;
            for (const QExpr& v : c.set) {
                if (v.kind == QExpr::STR) image.str(v.s, width);
                else image.i32(v.l);
            }
            t.set(c.left.type.type == S ? 6 : 3, width, image.bytes, static_cast<int32_t>(c.set.size()));
        } else if (c.op == 17 || c.op == 20) {
            // Both bounds together form the right operand, so the predicate still has two
            // operands.
            t.sub(156);
            Operand(t, c.right, q, tables);
            Operand(t, c.high, q, tables);
        } else if ((c.op == 111 || c.op == 112) && c.escape) {
            t.sub(111);
            Operand(t, c.right, q, tables);
            t.s(std::string(1, c.escape));
        } else {
            Operand(t, c.right, q, tables);
        }
        return;
    }
    int connector = c.kind == QCond::AND ? zt::QT_AND : zt::QT_OR;
    // a list inside a list of the same connector is the outer list's
    if (connector != outer) t.tok(connector);
    for (const QCond& k : c.kids) {
        // A predicate gives 0, as it is no list. A child of the other connector is passed 0, which
        // makes it open and close its own list.
        int kc = k.kind == QCond::AND ? zt::QT_AND : k.kind == QCond::OR ? zt::QT_OR : 0;
        Condition(t, k, q, tables, kc == connector ? connector : 0);
    }
    if (connector != outer) t.end_list();
}


// HAVING operands and GROUP BY come through here too, so they are written just as the select list
// writes them. The alias is made from the table number directly, so kSubTable must not be passed.
std::string OutSql(const QCol& c, const QueryCase& q, const std::vector<Table>& tables) {
    if (c.kind == 7) return "count(*)";
    std::string col = std::string(1, char('a' + c.table)) + ".t_" + ColumnOf(q, tables, c.table, c.column).name;
    // Indexed by the column kind. Kind 5 returns before the lookup: the average of 1 and 2 is 1.5,
    // and its cast gives 1.
    const char* const fn[] = {"", "min", "max", "sum", "sum", "avg", "avg"};
    // the average of longs is a long, truncated
    if (c.kind == 5) return "CAST(avg(" + col + ") AS INTEGER)";
    return c.kind == 0 ? col : std::string(fn[c.kind]) + "(" + col + ")";
}

// With text set, trailing blanks are cut and bytes compared, so that 'ab' padded to its column's
// width equals the literal 'ab'. The plain comparisons in CondSql pass the same flag for both
// sides.
std::string OperandSql(const QExpr& e, const QueryCase& q, const std::vector<Table>& tables, bool text) {
    std::string s;
    switch (e.kind) {
    case QExpr::COL: s = Alias(e.table) + ".t_" + ColumnOf(q, tables, e.table, e.column).name; break;
    case QExpr::SUBQ: {
        // the subquery's rows: those whose column meets the enclosing row's operand
        const char* const cmp[] = {"", " = ", " <> ", " > ", " >= ", " < ", " <= "};
        // Trimming follows the type of the subquery's own column and applies to both operands of
        // its filter.
        const bool textual = e.args[0].type.type == S;
        std::string value = e.hkind == 7 ? "count(*)" : e.hkind == 10 ? "1" : "s.t_" + ColumnOf(q, tables, kSubTable, e.column).name;
        if (e.hkind >= 1 && e.hkind <= 4) value = std::string(e.hkind == 1 ? "min(" : e.hkind == 2 ? "max(" : "sum(") + value + ")";
        s = "(SELECT " + value + " FROM " + tables[static_cast<size_t>(q.subTable)].sqlName() + " AS s WHERE " +
            OperandSql(e.args[0], q, tables, textual) + cmp[e.op] + OperandSql(e.args[1], q, tables, textual) + ")";
        break;
    }
    case QExpr::HAVING: s = OutSql(QCol{e.hkind, e.table, e.column}, q, tables); break;
    case QExpr::LONG: s = std::to_string(e.l); break;
    case QExpr::DBL: s = SqlReal(e.d); break;
    case QExpr::STR: s = SqlQuote(e.s); break;
    case QExpr::SUB: {
        // SQLite divides integers to an integer and gives NULL for a zero divisor; zdiv gives 3.5
        // for 7 and 2 and an error for zero.
        if (e.op == 153) {
            s = "zdiv(" + OperandSql(e.args[0], q, tables, false) + ", " + OperandSql(e.args[1], q, tables, false) + ")";
            break;
        }
        const char* op = e.op == 150 ? " + " : e.op == 151 ? " - " : " * ";
        s = "(" + OperandSql(e.args[0], q, tables, false) + op + OperandSql(e.args[1], q, tables, false) + ")";
        break;
    }
    }
    return text ? "rtrim(" + s + ", ' ') COLLATE BINARY" : s;
}

// Lists and predicates get their own parentheses, so the SQL groups as the tree does, whatever the
// precedence of AND and OR.
std::string CondSql(const QCond& c, const QueryCase& q, const std::vector<Table>& tables) {
    if (c.kind != QCond::PRED) {
        std::string s = "(";
        for (size_t i = 0; i < c.kids.size(); i++)
            s += (i ? (c.kind == QCond::AND ? " AND " : " OR ") : "") + CondSql(c.kids[i], q, tables);
        return s + ")";
    }
    bool text = c.left.type.type == S;
    std::string l = OperandSql(c.left, q, tables, text);
    if (c.op == 111 || c.op == 112) {
        // The value keeps its padding here, so trailing blanks take part in the match. The pattern
        // is read straight from the right operand's s, which must therefore be a STR.
        std::string s = "(" + OperandSql(c.left, q, tables, false) + (c.op == 112 ? " NOT LIKE " : " LIKE ") + SqlQuote(c.right.s);
        if (c.escape) s += " ESCAPE " + SqlQuote(std::string(1, c.escape));
        return s + ")";
    }
    if (c.op == 15 || c.op == 16) return std::string(c.op == 16 ? "(NOT EXISTS " : "(EXISTS ") + OperandSql(c.right, q, tables, false) + ")";
    // OperandSql has already put the subquery in the parentheses that IN needs.
    if (c.right.kind == QExpr::SUBQ && (c.op == 13 || c.op == 14))
        return "(" + l + (c.op == 14 ? " NOT IN " : " IN ") + OperandSql(c.right, q, tables, false) + ")";
    if (c.op == 13 || c.op == 14) {
        std::string s = "(" + l + (c.op == 14 ? " NOT IN (" : " IN (");
        for (size_t i = 0; i < c.set.size(); i++) s += (i ? ", " : "") + OperandSql(c.set[i], q, tables, text);
        return s + "))";
    }
    if (c.op == 17 || c.op == 20)
        return "(" + l + (c.op == 20 ? " NOT BETWEEN " : " BETWEEN ") + OperandSql(c.right, q, tables, text) + " AND " +
               OperandSql(c.high, q, tables, text) + ")";
    // Indexed by the operator without a range check. The operator 24 that QueryBytes uses for
    // references lies outside and must not get here.
    const char* const ops[] = {"", " = ", " <> ", " > ", " >= ", " < ", " <= "};
    return "(" + l + ops[c.op] + OperandSql(c.right, q, tables, text) + ")";
}

// Puts the operator's number before the SQL of a predicate, as in [3] (a.t_nr > 5), so that the
// token sent can be seen.
std::string CondText(const QCond& c, const QueryCase& q, const std::vector<Table>& tables) {
    if (c.kind != QCond::PRED) {
        std::string s = c.kind == QCond::AND ? "AND(" : "OR(";
        for (size_t i = 0; i < c.kids.size(); i++) s += (i ? ", " : "") + CondText(c.kids[i], q, tables);
        return s + ")";
    }
    return "[" + std::to_string(c.op) + "] " + CondSql(c, q, tables);
}

}  // namespace

// Gives type code and width in the order of q.out. QueryBytes describes the columns with the
// result and Server::Query decodes the rows by it, so both sides depend on this one mapping.
std::vector<std::pair<int, int>> QueryOutTypes(const QueryCase& q, const std::vector<Table>& tables) {
    std::vector<std::pair<int, int>> out;
    for (const QCol& c : q.out) {
        if (c.kind == 7 || c.kind == 3 || c.kind == 5) {
            out.push_back({3, 4});
            continue;
        }
        // Kinds 5 and 7 were taken out above, which leaves 4 and 6, both doubles. Plain columns,
        // MIN and MAX go on and keep their column's type.
        if (c.kind >= 4) {
            out.push_back({5, 8});
            continue;
        }
        const Column& col = ColumnOf(q, tables, c.table, c.column);
        if (col.kind == "long") out.push_back({3, 4});
        else if (col.kind == "short") out.push_back({2, 2});
        else if (col.kind == "double") out.push_back({5, 8});
        else out.push_back({6, col.width});
    }
    return out;
}

// The first fetch travels in the same message as the statement, so the first reply can already
// carry rows.
std::string QueryBytes(const QueryCase& q, const std::vector<Table>& tables) {
    zt::QueryTokens t;
    std::vector<std::pair<std::string, int>> list;
    for (int i : q.tables) list.push_back({tables[static_cast<size_t>(i)].name, 1});
    if (q.hasWhere && HasSubquery(q.where)) list.push_back({tables[static_cast<size_t>(q.subTable)].name, 1});
    std::vector<zt::OutCol> out;
    std::vector<std::pair<int, int>> types = QueryOutTypes(q, tables);
    for (size_t i = 0; i < q.out.size(); i++) {
        const QCol& c = q.out[i];
        std::string name = c.kind == 7 ? "" : ColumnOf(q, tables, c.table, c.column).name;
        out.push_back(zt::OutCol{c.kind, c.table, name, types[i].first, types[i].second, 1});
    }
    t.sel().tables(0, list).outcols(out).rds_full(1000);
    // References are sent as predicates, so a case that has them needs the clause even without a
    // WHERE of its own.
    if (q.hasWhere || !q.refs.empty()) {
        // the references lead the WHERE's AND list
        QCond where;
        where.kind = QCond::AND;
        for (const QRef& f : q.refs) {
            QCond c;
            // left.column keeps its default 0, the key nr of the table that the reference fills.
            c.op = 24;
            c.left.kind = c.right.kind = QExpr::COL;
            c.left.table = f.table;
            c.right.table = f.from;
            c.right.column = f.column;
            where.kids.push_back(c);
        }
        // The members of an AND are taken over one by one, other conditions go in whole: a
        // reference and AND(p, q) give the list reference, p, q.
        if (q.hasWhere && q.where.kind == QCond::AND) where.kids.insert(where.kids.end(), q.where.kids.begin(), q.where.kids.end());
        else if (q.hasWhere) where.kids.push_back(q.where);
        t.where();
        // A single member is written bare, without a list around it.
        Condition(t, where.kids.size() == 1 ? where.kids[0] : where, q, tables, 0);
        t.end_expr();
    }
    if (!q.groupBy.empty()) t.group_by(q.groupBy);
    if (q.hasHaving) {
        t.having();
        Condition(t, q.having, q, tables, 0);
        t.end_expr();
    }
    if (!q.orderBy.empty()) {
        std::vector<std::pair<int, int>> items;
        for (const auto& o : q.orderBy) items.push_back({o.first, o.second ? 1 : 0});
        t.order_by(items);
    }
    t.end_query().fetch().end_msg();
    return t.bytes;
}

// References become LEFT JOINs, so a row without a match stays, with NULLs. No ORDER BY is
// written, because Compare sorts both answers and checks the order on the server's rows alone.
std::string QuerySql(const QueryCase& q, const std::vector<Table>& tables) {
    std::string s = "SELECT ";
    for (size_t i = 0; i < q.out.size(); i++) s += (i ? ", " : "") + OutSql(q.out[i], q, tables);
    s += " FROM ";
    for (size_t i = 0; i < q.tables.size(); i++) {
        const std::string table = tables[static_cast<size_t>(q.tables[i])].sqlName() + " AS " + Alias(static_cast<int>(i));
        // A reference goes to a later table than its from, so the alias used in the ON has already
        // been introduced.
        const QRef* ref = RefTo(q, static_cast<int>(i));
        if (ref)
            s += " LEFT JOIN " + table + " ON " + Alias(ref->table) + ".t_nr = " + Alias(ref->from) + ".t_" +
                 ColumnOf(q, tables, ref->from, ref->column).name;
        else
            s += (i ? ", " : "") + table;
    }
    if (q.hasWhere) s += " WHERE " + CondSql(q.where, q, tables);
    for (size_t i = 0; i < q.groupBy.size(); i++)
        s += (i ? ", " : " GROUP BY ") + OutSql(q.out[static_cast<size_t>(q.groupBy[i])], q, tables);
    if (q.hasHaving) s += " HAVING " + CondSql(q.having, q, tables);
    return s;
}

// Adds what the SQL leaves out: column kinds, operator numbers and the ORDER BY. Grouping and
// ordering are shown as positions in the select list, counted from 0.
std::string QueryText(const QueryCase& q, const std::vector<Table>& tables) {
    std::string s = "select";
    for (const QCol& c : q.out) s += " " + std::to_string(c.kind) + ":" + OutSql(c, q, tables);
    s += "\n  from";
    for (size_t i = 0; i < q.tables.size(); i++) s += " " + tables[static_cast<size_t>(q.tables[i])].name + " " + char('a' + i);
    for (const QRef& f : q.refs)
        s += "\n  ref " + Alias(f.table) + ".nr <- " + Alias(f.from) + "." + ColumnOf(q, tables, f.from, f.column).name;
    if (q.hasWhere) s += "\n  where " + CondText(q.where, q, tables);
    if (!q.groupBy.empty()) {
        s += "\n  group by";
        for (int g : q.groupBy) s += " " + std::to_string(g);
    }
    if (q.hasHaving) s += "\n  having " + CondText(q.having, q, tables);
    if (!q.orderBy.empty()) {
        s += "\n  order by";
        for (const auto& o : q.orderBy) s += " " + std::to_string(o.first) + (o.second ? " desc" : " asc");
    }
    return s + "\n";
}

}  // namespace zd
