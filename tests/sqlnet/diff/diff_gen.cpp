// Random cases: three tables of a few rows (long, short, double and string
// columns with NULLs), random execution trees over them and random queries
// of the query protocol. Values are small, so that no 32-bit sum wraps, and
// reals are binary fractions, so that sums are exact.
#include <algorithm>
#include <functional>

#include "diff_model.h"

namespace zd {

namespace {

const char* const kKinds[] = {"long", "short", "double", "string"};
const char* const kWords[] = {"", "a", "b", "ab", "A", "B", "aB", "a b", "ba", "%", "_", "a%", "b_a", "AB", "bb", "1"};
const double kReals[] = {-1.5, 0, 0.5, 1, 2.25, 3, -0.25};

Value RandomValue(Random& r, const ColType& t, int nullPercent) {
    if (r.Chance(nullPercent)) return Value::Null();
    switch (t.type) {
    case I: return Value::Int(r.Int(7) - 3);
    case D: return Value::Real(kReals[r.Int(7)]);
    default: {
        std::string s = kWords[r.Int(16)];
        if (static_cast<int>(s.size()) > t.width) s.resize(static_cast<size_t>(t.width));
        return Value::Text(s);
    }
    }
}

bool Numeric(const ColType& t) { return t.type == I || t.type == D; }

// Columns of the row that have a type class (numeric or text, or any).
std::vector<int> ColumnsOf(const std::vector<ColType>& cols, int cls) {
    std::vector<int> out;
    for (size_t i = 0; i < cols.size(); i++) {
        const ColType& t = cols[i];
        if (t.type == TS) continue;
        if (cls == 0 || (cls == 1 && Numeric(t)) || (cls == 2 && t.type == S) || (cls == 3 && t.type == I) ||
            (cls == 4 && t.type == D))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

struct Gen {
    Random& r;
    const std::vector<Table>& tables;
    std::vector<Param>& params;
    int budget;  // nodes left

    Expr MakeParam(const ColType& t) {
        Param p;
        p.id = static_cast<int>(params.size()) + 1;
        p.type = t;
        if (t.type == S) p.type.width = 4;
        p.value = RandomValue(r, p.type, 25);
        params.push_back(p);
        Expr e;
        e.kind = Expr::PARAM;
        e.col = p.id - 1;
        e.type = p.type;
        return e;
    }
    Expr Const(Type t) {
        Expr e;
        e.type.type = t;
        if (t == I) {
            e.kind = Expr::INT;
            e.i = r.Int(7) - 3;
        } else if (t == D) {
            e.kind = Expr::REAL;
            e.d = kReals[r.Int(7)];
        } else {
            e.kind = Expr::STR;
            e.s = kWords[r.Int(16)];
            if (r.Chance(20)) e.s += "  ";
            e.type.width = static_cast<int>(e.s.size());
        }
        return e;
    }
    Expr ColRef(const std::vector<ColType>& cols, int c) {
        Expr e;
        e.kind = Expr::COL;
        e.col = c;
        e.type = cols[static_cast<size_t>(c)];
        return e;
    }
    // A leaf of class cls (1 numeric, 2 text, 3 integer, 4 real).
    Expr Leaf(const std::vector<ColType>& cols, int cls) {
        std::vector<int> cs = ColumnsOf(cols, cls);
        int k = r.Int(10);
        if (!cs.empty() && k < 6) return ColRef(cols, cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]);
        Type t = cls == 2 ? S : cls == 3 ? I : cls == 4 ? D : (r.Chance(60) ? I : D);
        if (k < 8) return Const(t);
        return MakeParam(ColType{t, 0});
    }
    // A value expression of class cls; zeroDiv: a division by a column or
    // parameter may stand at the top.
    Expr Value(const std::vector<ColType>& cols, int cls, int depth, bool zeroDiv = false) {
        if (cls == 0) cls = ColumnsOf(cols, 2).empty() || r.Chance(60) ? 1 : 2;
        if (depth <= 0 || r.Chance(55)) return Leaf(cols, cls);
        Expr e;
        if (cls == 2) {
            int k = r.Int(3);
            e.kind = k == 0 ? Expr::CONCAT : k == 1 ? Expr::UPPER : Expr::LOWER;
            e.args.push_back(Value(cols, 2, depth - 1));
            if (k == 0) e.args.push_back(Value(cols, 2, depth - 1));
            e.type = ColType{S, 0};
            for (const Expr& a : e.args) e.type.width += a.type.width;
            return e;
        }
        e.kind = Expr::ARITH;
        if (cls != 4 && r.Chance(12)) {
            // the remainder of integers
            e.op = 504;
            e.args.push_back(Value(cols, 3, depth - 1));
            if (zeroDiv && r.Chance(60)) {
                e.args.push_back(Leaf(cols, 3));
                e.zeroDivisor = e.args[1].kind != Expr::INT || e.args[1].i == 0;
            } else {
                Expr c = Const(I);
                if (c.i == 0) c.i = -2;
                e.args.push_back(c);
            }
            e.type = ColType{I, 0};
            return e;
        }
        e.op = 500 + r.Int(cls == 3 ? 3 : 4);
        if (cls == 4 && r.Chance(50)) e.op = 503;
        e.args.push_back(Value(cols, cls == 3 ? 3 : 1, depth - 1));
        if (e.op == 503) {
            if (zeroDiv && r.Chance(60)) {
                e.args.push_back(Leaf(cols, 1));
                e.zeroDivisor = e.args[1].kind == Expr::COL || e.args[1].kind == Expr::PARAM;
                if (!e.zeroDivisor && e.args[1].kind == Expr::INT && e.args[1].i == 0) e.zeroDivisor = true;
                if (!e.zeroDivisor && e.args[1].kind == Expr::REAL && e.args[1].d == 0) e.zeroDivisor = true;
            } else {
                Expr c = Const(r.Chance(50) ? I : D);
                if (c.kind == Expr::INT && c.i == 0) c.i = 2;
                if (c.kind == Expr::REAL && c.d == 0) c.d = 0.5;
                e.args.push_back(c);
            }
        } else {
            e.args.push_back(Value(cols, cls == 3 ? 3 : 1, depth - 1));
        }
        bool real = e.op == 503 || e.args[0].type.type == D || e.args[1].type.type == D;
        e.type = ColType{real ? D : I, 0};
        if (cls == 3 && real) return Leaf(cols, 3);
        return e;
    }
    std::string Pattern(char escape) {
        const char* const parts[] = {"a", "b", "A", "%", "_", " ", "ab", "B"};
        std::string p;
        int n = 1 + r.Int(4);
        for (int i = 0; i < n; i++) {
            if (escape && r.Chance(20)) {
                p += escape;
                p += "%_!"[r.Int(3)] == '!' ? escape : "%_"[r.Int(2)];
            } else {
                p += parts[r.Int(8)];
            }
        }
        return p;
    }
    // A search condition over the row; zeroDiv as for values, for a single predicate.
    Cond Condition(const std::vector<ColType>& cols, int depth, bool zeroDiv = false) {
        Cond c;
        int k = r.Int(depth > 0 ? 12 : 8);
        if (k >= 8) {
            c.kind = k < 10 ? Cond::AND : k < 11 ? Cond::OR : Cond::NOT;
            int n = c.kind == Cond::NOT ? 1 : 2 + r.Int(2);
            for (int i = 0; i < n; i++) c.kids.push_back(Condition(cols, depth - 1, zeroDiv && c.kind == Cond::NOT));
            return c;
        }
        if (k < 3) {
            c.kind = Cond::CMP;
            c.op = 410 + r.Int(6);
            int n = zeroDiv || r.Chance(80) ? 1 : 2;
            for (int i = 0; i < n; i++) {
                int cls = ColumnsOf(cols, 2).empty() || r.Chance(60) ? 1 : 2;
                c.left.push_back(Value(cols, cls, 2, zeroDiv));
                c.right.push_back(Value(cols, cls, 1, zeroDiv));
            }
            return c;
        }
        if (k == 3) {
            c.kind = Cond::BETWEEN;
            int n = r.Chance(80) ? 1 : 2;  // a row value sometimes
            for (int i = 0; i < n; i++) {
                int cls = ColumnsOf(cols, 2).empty() || r.Chance(60) ? 1 : 2;
                c.left.push_back(Value(cols, cls, 1));
                c.right.push_back(Value(cols, cls, 0));
                c.high.push_back(Value(cols, cls, 0));
            }
            return c;
        }
        if (k == 4) {
            c.kind = Cond::IN;
            int cls = ColumnsOf(cols, 2).empty() || r.Chance(60) ? 1 : 2;
            c.left.push_back(Value(cols, cls, 1));
            int n = 1 + r.Int(3);
            for (int i = 0; i < n; i++) c.right.push_back(Value(cols, cls, 0));
            return c;
        }
        if (k == 5 && !ColumnsOf(cols, 2).empty()) {
            c.kind = Cond::LIKE;
            c.left.push_back(Value(cols, 2, r.Chance(70) ? 0 : 1));
            c.escape = r.Chance(40) ? '!' : 0;
            c.pattern = Pattern(c.escape);
            if (r.Chance(25)) {
                // the pattern as a parameter (sometimes empty)
                Expr p = MakeParam(ColType{S, 0});
                Param& prm = params[static_cast<size_t>(p.col)];
                prm.type.width = std::max(4, static_cast<int>(c.pattern.size()));
                if (!prm.value.null) prm.value = zd::Value::Text(r.Chance(25) ? "" : c.pattern);
                c.right.push_back(p);
            }
            return c;
        }
        if (k == 6) {
            c.kind = Cond::ISNULL;
            if (r.Chance(30)) c.left.push_back(MakeParam(ColType{r.Chance(50) ? I : S, 0}));
            else c.left.push_back(Leaf(cols, 0));
            return c;
        }
        c.kind = Cond::CMP;
        c.op = 410 + r.Int(6);
        int cls = ColumnsOf(cols, 2).empty() || r.Chance(60) ? 1 : 2;
        std::vector<int> cs = ColumnsOf(cols, cls);
        c.left.push_back(cs.empty() ? Leaf(cols, cls) : ColRef(cols, cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]));
        c.right.push_back(Value(cols, cls, 0, zeroDiv));
        return c;
    }

    Node TableLeaf() {
        Node n;
        n.kind = Node::TABLE;
        n.table = r.Int(3);
        ComputeColumns(n, tables);
        return n;
    }
    Node Project(Node child, bool top) {
        Node n;
        n.kind = Node::PROJECT;
        n.distinct = r.Chance(20);
        int k = 1 + r.Int(4);
        for (int i = 0; i < k; i++) {
            if (r.Chance(50)) {
                std::vector<int> cs = ColumnsOf(child.cols, 0);
                if (!cs.empty()) {
                    n.exprs.push_back(ColRef(child.cols, cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]));
                    continue;
                }
            }
            n.exprs.push_back(Value(child.cols, r.Chance(20) ? 4 : 0, 2, top));
        }
        n.kids.push_back(std::move(child));
        ComputeColumns(n, tables);
        return n;
    }
    Node Group(Node child) {
        Node n;
        n.kind = Node::GROUP;
        std::vector<int> cs = ColumnsOf(child.cols, 0);
        int g = r.Chance(30) ? 0 : 1 + r.Int(2);
        for (int i = 0; i < g && !cs.empty(); i++) {
            int c = cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))];
            if (std::find(n.groupCols.begin(), n.groupCols.end(), c) == n.groupCols.end()) n.groupCols.push_back(c);
        }
        std::vector<GroupSpec> specs;
        for (int c : n.groupCols)
            if (r.Chance(85)) specs.push_back(GroupSpec{60, c, {}});
        int a = 1 + r.Int(3);
        for (int i = 0; i < a; i++) {
            GroupSpec s;
            s.token = 61 + r.Int(6);
            if (s.token == 61) {
                specs.push_back(s);
                continue;
            }
            int cls = s.token >= 65 ? 1 : 0;
            std::vector<int> args = ColumnsOf(child.cols, cls);
            if (!args.empty() && r.Chance(80)) s.arg = ColRef(child.cols, args[static_cast<size_t>(r.Int(static_cast<int>(args.size())))]);
            else s.arg = Value(child.cols, cls, 1);
            specs.push_back(s);
        }
        for (size_t i = specs.size(); i > 1; i--) std::swap(specs[i - 1], specs[static_cast<size_t>(r.Int(static_cast<int>(i)))]);
        n.groupSpecs = specs;
        n.kids.push_back(std::move(child));
        ComputeColumns(n, tables);
        return n;
    }
    Node Join(Node left, Node right) {
        Node n;
        n.kind = Node::JOIN;
        n.joinType = 120 + r.Int(4);
        std::vector<ColType> all = left.cols;
        all.insert(all.end(), right.cols.begin(), right.cols.end());
        int nl = static_cast<int>(left.cols.size());
        // an equality of a left and a right column of one class, sometimes more
        Cond eq;
        eq.kind = Cond::CMP;
        eq.op = r.Chance(85) ? 410 : 410 + r.Int(6);
        std::vector<int> ls = ColumnsOf(left.cols, 0);
        bool found = false;
        for (int tries = 0; tries < 6 && !found && !ls.empty(); tries++) {
            int a = ls[static_cast<size_t>(r.Int(static_cast<int>(ls.size())))];
            std::vector<int> rs = ColumnsOf(right.cols, left.cols[static_cast<size_t>(a)].type == S ? 2 : 1);
            if (rs.empty()) continue;
            int b = rs[static_cast<size_t>(r.Int(static_cast<int>(rs.size())))];
            eq.left.push_back(ColRef(all, a));
            eq.right.push_back(ColRef(all, nl + b));
            found = true;
        }
        if (!found) eq = Condition(all, 0);
        if (r.Chance(30)) {
            n.cond.kind = r.Chance(75) ? Cond::AND : Cond::OR;
            n.cond.kids.push_back(eq);
            n.cond.kids.push_back(Condition(all, 1));
        } else {
            n.cond = eq;
        }
        n.hasCond = !r.Chance(4);
        n.kids.push_back(std::move(left));
        n.kids.push_back(std::move(right));
        ComputeColumns(n, tables);
        return n;
    }
    Node Filter(Node child, bool zeroDiv) {
        Node n;
        n.kind = Node::FILTER;
        n.cond = Condition(child.cols, 2, zeroDiv && child.kind == Node::TABLE);
        n.kids.push_back(std::move(child));
        ComputeColumns(n, tables);
        return n;
    }
    // A row source; top: on the root's chain (every row is evaluated).
    Node Any(int depth, bool top) {
        budget--;
        int k = depth <= 0 || budget <= 0 ? 0 : r.Int(10);
        if (k <= 2) {
            Node t = TableLeaf();
            if (r.Chance(35)) return Filter(std::move(t), top);
            return t;
        }
        // a filter above another one may be evaluated first: only the upper one is on the chain
        if (k <= 4) return Filter(Any(depth - 1, false), top);
        if (k <= 5) return Project(Any(depth - 1, false), false);
        if (k <= 6) {
            Node g = Group(Any(depth - 1, false));
            if (r.Chance(30)) return Filter(std::move(g), false);
            return g;
        }
        return Join(Any(depth - 1, false), Any(depth - 1, false));
    }
};

}  // namespace

void ComputeColumns(Node& n, const std::vector<Table>& tables) {
    n.cols.clear();
    switch (n.kind) {
    case Node::TABLE: {
        for (const Column& c : tables[static_cast<size_t>(n.table)].columns) n.cols.push_back(c.type());
        n.cols.push_back(ColType{TS, 0});
        break;
    }
    case Node::FILTER:
    case Node::SORT: n.cols = n.kids[0].cols; break;
    case Node::PROJECT:
        for (const Expr& e : n.exprs) n.cols.push_back(e.type);
        break;
    case Node::GROUP:
        for (const GroupSpec& s : n.groupSpecs) {
            if (s.token == 60) n.cols.push_back(n.kids[0].cols[static_cast<size_t>(s.column)]);
            else if (s.token == 61 || s.token == 62) n.cols.push_back(ColType{I, 0});
            else if (s.token == 66) n.cols.push_back(ColType{D, 0});
            else n.cols.push_back(s.arg.type);
        }
        break;
    case Node::JOIN:
        n.cols = n.kids[0].cols;
        n.cols.insert(n.cols.end(), n.kids[1].cols.begin(), n.kids[1].cols.end());
        break;
    }
}

std::vector<Table> MakeTables(Random& r) {
    std::vector<Table> out;
    for (int t = 0; t < 3; t++) {
        Table tab;
        tab.name = std::string("ttdf") + char('a' + t) + "001";
        tab.columns.push_back(Column{"nr", "long", 0});
        int n = 2 + r.Int(3);
        for (int i = 0; i < n; i++) {
            Column c;
            c.name = std::string("c") + char('a' + i);
            c.kind = kKinds[r.Int(4)];
            if (i == 0) c.kind = t == 1 ? "string" : "long";
            c.width = c.kind == "string" ? 1 + r.Int(5) : 0;
            tab.columns.push_back(c);
        }
        int rows = r.Int(7);
        for (int i = 0; i < rows; i++) {
            std::vector<Value> row{Value::Int(i + 1)};
            for (size_t c = 1; c < tab.columns.size(); c++) row.push_back(RandomValue(r, tab.columns[c].type(), 20));
            tab.rows.push_back(row);
        }
        out.push_back(tab);
    }
    return out;
}

Node MakeTree(Random& r, const std::vector<Table>& tables, std::vector<Param>& params) {
    Gen g{r, tables, params, 2 + r.Int(6)};
    Node root = g.Any(3, true);
    bool needProject = false;
    for (const ColType& c : root.cols) needProject = needProject || c.type == TS;
    if (needProject || r.Chance(40)) root = g.Project(std::move(root), true);
    if (r.Chance(35)) {
        Node s;
        s.kind = Node::SORT;
        std::vector<int> cs = ColumnsOf(root.cols, 0);
        int k = 1 + r.Int(3);
        for (int i = 0; i < k && !cs.empty(); i++) s.sort.push_back(SortSpec{cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))], r.Chance(50)});
        if (!s.sort.empty()) {
            s.kids.push_back(std::move(root));
            ComputeColumns(s, tables);
            root = std::move(s);
        }
    }
    return root;
}

QueryCase MakeQuery(Random& r, const std::vector<Table>& tables) {
    QueryCase q;
    int n = 1 + r.Int(3);
    for (int i = 0; i < n; i++) q.tables.push_back(r.Int(3));
    // the columns of every table of the statement
    struct Ref {
        int table, column;
        ColType type;
    };
    std::vector<Ref> refs;
    for (int t = 0; t < n; t++) {
        const Table& tab = tables[static_cast<size_t>(q.tables[static_cast<size_t>(t)])];
        for (size_t c = 0; c < tab.columns.size(); c++) refs.push_back(Ref{t, static_cast<int>(c), tab.columns[c].type()});
    }
    auto pick = [&](int cls) -> const Ref* {
        std::vector<const Ref*> cs;
        for (const Ref& f : refs)
            if (cls == 0 || (cls == 1 && f.type.type != S) || (cls == 2 && f.type.type == S) || (cls == 3 && f.type.type == I) ||
                (cls == 4 && f.type.type == D))
                cs.push_back(&f);
        return cs.empty() ? nullptr : cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))];
    };
    std::function<QExpr(int, int)> operand = [&](int cls, int depth) {
        QExpr e;
        const Ref* f = pick(cls);
        if (f && r.Chance(55)) {
            e.kind = QExpr::COL;
            e.table = f->table;
            e.column = f->column;
            e.type = f->type;
            return e;
        }
        if (cls == 1 && depth > 0 && r.Chance(35)) {
            e.kind = QExpr::SUB;
            e.op = 150 + r.Int(4);
            e.args.push_back(operand(1, depth - 1));
            if (e.op == 153) {
                // a divisor that is not zero (the processor's own division by zero is an error)
                QExpr d;
                d.kind = r.Chance(50) ? QExpr::LONG : QExpr::DBL;
                d.l = r.Chance(50) ? 2 : -3;
                d.d = r.Chance(50) ? 0.5 : -1.5;
                d.type.type = d.kind == QExpr::LONG ? I : D;
                e.args.push_back(d);
            } else {
                e.args.push_back(operand(1, depth - 1));
            }
            e.type.type = e.op == 153 || e.args[0].type.type == D || e.args[1].type.type == D ? D : I;
            return e;
        }
        if (cls == 2) {
            e.kind = QExpr::STR;
            e.s = kWords[r.Int(16)];
            e.type = ColType{S, static_cast<int>(e.s.size())};
        } else if (r.Chance(70)) {
            e.kind = QExpr::LONG;
            e.l = r.Int(7) - 3;
            e.type.type = I;
        } else {
            e.kind = QExpr::DBL;
            e.d = kReals[r.Int(7)];
            e.type.type = D;
        }
        return e;
    };
    std::function<QCond(int)> cond = [&](int depth) {
        QCond c;
        int k = r.Int(depth > 0 ? 10 : 7);
        if (k >= 7) {
            c.kind = k < 9 ? QCond::AND : QCond::OR;
            int m = 2 + r.Int(2);
            for (int i = 0; i < m; i++) c.kids.push_back(cond(depth - 1));
            return c;
        }
        int cls = pick(2) && r.Chance(40) ? 2 : 1;
        c.kind = QCond::PRED;
        if (k == 5) {
            c.op = r.Chance(70) ? 17 : 20;
            c.left = operand(cls, 0);
            if (c.left.kind != QExpr::COL) c.left = operand(cls, 0);
            c.right = operand(cls, 0);
            c.high = operand(cls, 0);
            // the value and the bounds are typed against each other
            bool longColumn = false;
            for (QExpr* e : {&c.left, &c.right, &c.high}) longColumn = longColumn || (e->kind == QExpr::COL && e->type.type == I);
            for (QExpr* e : {&c.left, &c.right, &c.high})
                if (e->kind == QExpr::DBL && longColumn) {
                    e->kind = QExpr::LONG;
                    e->l = static_cast<int32_t>(e->d);
                    e->type.type = I;
                }
            return c;
        }
        if (k == 4) {
            // IN over a set of values of a column's type
            const Ref* f = pick(r.Chance(60) ? 3 : 2);
            if (!f) f = pick(3);
            if (f) {
                c.op = r.Chance(70) ? 13 : 14;
                c.left.kind = QExpr::COL;
                c.left.table = f->table;
                c.left.column = f->column;
                c.left.type = f->type;
                int m = 1 + r.Int(3);
                for (int i = 0; i < m; i++) {
                    QExpr v;
                    v.type = f->type;
                    if (f->type.type == S) {
                        v.kind = QExpr::STR;
                        v.s = kWords[r.Int(16)];
                        if (static_cast<int>(v.s.size()) > f->type.width) v.s.resize(static_cast<size_t>(f->type.width));
                    } else {
                        v.kind = QExpr::LONG;
                        v.l = r.Int(7) - 3;
                    }
                    c.set.push_back(v);
                }
                return c;
            }
        }
        if (k == 6 && pick(2)) {
            c.op = r.Chance(75) ? 111 : 112;
            const Ref* f = pick(2);
            c.left.kind = QExpr::COL;
            c.left.table = f->table;
            c.left.column = f->column;
            c.left.type = f->type;
            c.escape = r.Chance(30) ? '!' : 0;
            const char* const parts[] = {"a", "b", "A", "%", "_", " ", "ab", "B"};
            std::string p;
            int m = 1 + r.Int(4);
            for (int i = 0; i < m; i++) {
                if (c.escape && r.Chance(25)) p += std::string(1, c.escape) + "%_"[r.Int(2)];
                else p += parts[r.Int(8)];
            }
            c.right.kind = QExpr::STR;
            c.right.s = p;
            return c;
        }
        c.op = 1 + r.Int(6);
        c.left = operand(cls, 1);
        c.right = operand(cls, 1);

        if (c.left.kind != QExpr::COL && c.right.kind != QExpr::COL) {
            const Ref* f = pick(cls);
            if (f) {
                c.left.kind = QExpr::COL;
                c.left.table = f->table;
                c.left.column = f->column;
                c.left.type = f->type;
                c.left.args.clear();
            }
        }
        // a constant takes the type of the column it is compared with
        for (QExpr* e : {&c.left, &c.right}) {
            const QExpr& other = e == &c.left ? c.right : c.left;
            if (e->kind == QExpr::DBL && other.kind == QExpr::COL && other.type.type == I) {
                e->kind = QExpr::LONG;
                e->l = static_cast<int32_t>(e->d);
                e->type.type = I;
            }
        }
        return c;
    };
    // joins: an equality between each further table and an earlier one
    std::vector<QCond> parts;
    for (int t = 1; t < n; t++) {
        if (r.Chance(15)) continue;
        const Table& tab = tables[static_cast<size_t>(q.tables[static_cast<size_t>(t)])];
        int c = 1 + r.Int(static_cast<int>(tab.columns.size()) - 1);
        Type type = tab.columns[static_cast<size_t>(c)].type().type;
        int other = r.Int(t);
        const Table& o = tables[static_cast<size_t>(q.tables[static_cast<size_t>(other)])];
        std::vector<int> match;
        for (size_t i = 0; i < o.columns.size(); i++)
            if ((o.columns[i].type().type == S) == (type == S)) match.push_back(static_cast<int>(i));
        if (match.empty()) continue;
        QCond eq;
        eq.op = 1;
        eq.left.kind = QExpr::COL;
        eq.left.table = t;
        eq.left.column = c;
        eq.left.type = tab.columns[static_cast<size_t>(c)].type();
        eq.right.kind = QExpr::COL;
        eq.right.table = other;
        eq.right.column = match[static_cast<size_t>(r.Int(static_cast<int>(match.size())))];
        eq.right.type = o.columns[static_cast<size_t>(eq.right.column)].type();
        parts.push_back(eq);
    }
    if (r.Chance(70)) parts.push_back(cond(2));
    if (parts.size() == 1) {
        q.hasWhere = true;
        q.where = parts[0];
    } else if (parts.size() > 1) {
        q.hasWhere = true;
        q.where.kind = QCond::AND;
        q.where.kids = parts;
    }
    bool grouped = r.Chance(30);
    int outs = 1 + r.Int(3);
    for (int i = 0; i < outs; i++) {
        const Ref* f = pick(0);
        q.out.push_back(QCol{0, f->table, f->column});
    }
    if (grouped) {
        for (size_t i = 0; i < q.out.size(); i++) q.groupBy.push_back(static_cast<int>(i));
        if (r.Chance(25)) {
            q.out.clear();
            q.groupBy.clear();
        }
        int a = 1 + r.Int(2);
        for (int i = 0; i < a; i++) {
            int kind = 1 + r.Int(7);
            const Ref* f = kind <= 2 ? pick(0) : kind == 3 || kind == 5 ? pick(3) : kind == 4 || kind == 6 ? pick(4) : pick(0);
            if (!f) {
                kind = 7;
                f = pick(0);
            }
            q.out.push_back(QCol{kind, f->table, f->column});
        }
    }
    if (grouped && !q.groupBy.empty() && r.Chance(40)) {
        // HAVING: a set function of a column compared with a constant of its type
        QCond& h = q.having;
        h.op = 1 + r.Int(6);
        h.left.kind = QExpr::HAVING;
        h.left.hkind = 1 + r.Int(7);
        const Ref* f = h.left.hkind <= 2 || h.left.hkind == 7 ? pick(0) : h.left.hkind == 3 || h.left.hkind == 5 ? pick(3) : pick(4);
        if (!f) {
            h.left.hkind = 7;
            f = pick(0);
        }
        h.left.table = f->table;
        h.left.column = f->column;
        Type t = h.left.hkind == 7 || h.left.hkind == 3 || h.left.hkind == 5 ? I : h.left.hkind >= 4 ? D : f->type.type;
        h.left.type = ColType{t, t == S ? f->type.width : 0};
        if (t == S) {
            h.right.kind = QExpr::STR;
            h.right.s = kWords[r.Int(16)];
        } else if (t == I) {
            h.right.kind = QExpr::LONG;
            h.right.l = r.Int(5) - 1;
        } else {
            h.right.kind = QExpr::DBL;
            h.right.d = kReals[r.Int(7)];
        }
        h.right.type = h.left.type;
        q.hasHaving = true;
    }
    if (r.Chance(50)) {
        int m = 1 + r.Int(2);
        for (int i = 0; i < m; i++) q.orderBy.push_back({r.Int(static_cast<int>(q.out.size())), r.Chance(50)});
    }
    return q;
}

std::string TableText(const Table& t) {
    std::string s = t.name + " (";
    for (size_t i = 0; i < t.columns.size(); i++)
        s += (i ? ", " : "") + t.columns[i].name + " " + t.columns[i].kind +
             (t.columns[i].kind == "string" ? " " + std::to_string(t.columns[i].width) : "");
    s += ")\n";
    for (const std::vector<Value>& row : t.rows) {
        for (size_t i = 0; i < row.size(); i++) s += (i ? " | " : "  ") + SqlLiteral(row[i]);
        s += "\n";
    }
    return s;
}

}  // namespace zd
