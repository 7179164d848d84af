// Random cases: three tables of a few rows, or of about 150 (long, short,
// double and string columns with NULLs), random execution trees over every
// token of the tree grammar and random queries of the query protocol.
// Values are small, so that no sum of a condition or a set function wraps
// (conditions may go to the database, which does not wrap), and reals are
// binary fractions, so that sums are exact; a projection's arithmetic, which
// the layer computes, also meets large constants, and the reference wraps
// it to 32 bits as the layer does.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "diff_model.h"

namespace zd {

namespace {

const char* const kKinds[] = {"long", "short", "double", "string"};
const char* const kWords[] = {"", "a", "b", "ab", "A", "B", "aB", "a b", "ba", "%", "_", "a%", "b_a", "AB", "bb", "1"};
const double kReals[] = {-1.5, 0, 0.5, 1, 2.25, 3, -0.25};

// Large tables spread their integers wider, so that equi-joins stay small.
int g_spread = 3;

Value RandomValue(Random& r, const ColType& t, int nullPercent) {
    if (r.Chance(nullPercent)) return Value::Null();
    switch (t.type) {
    case I: return Value::Int(r.Int(2 * g_spread + 1) - g_spread);
    case D: return Value::Real(kReals[r.Int(7)]);
    default: {
        std::string s = kWords[r.Int(16)];
        if (static_cast<int>(s.size()) > t.width) s.resize(static_cast<size_t>(t.width));
        return Value::Text(s);
    }
    }
}

bool Numeric(const ColType& t) { return t.type == I || t.type == D; }

// Day numbers (1 = 1 January 1): 1970-01-01 and 19 January 2038 bound a
// date that a cast to a timestamp can hold.
int32_t DayNumber(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 719163;
}
const int32_t kDays[] = {DayNumber(2000, 2, 29), DayNumber(1970, 1, 1), DayNumber(2038, 1, 19), DayNumber(1999, 12, 31),
                         DayNumber(2024, 7, 4), DayNumber(1969, 12, 31), DayNumber(2038, 1, 20), DayNumber(1, 1, 1),
                         DayNumber(9999, 12, 31)};
constexpr int kSafeDays = 5;  // the first ones cast to a timestamp
const int32_t kSeconds[] = {0, 951782400, 86399, 1234567890, 2147483647, 1700000000, -1, -86400};
constexpr int kSafeSeconds = 6;  // the first ones cast to a date and give fields
const int32_t kLarge[] = {2147483647, -2147483647 - 1, 65536, 1000000007, -46341};

// Columns of the row that have a type class (numeric or text, or any).
std::vector<int> ColumnsOf(const std::vector<ColType>& cols, int cls) {
    std::vector<int> out;
    for (size_t i = 0; i < cols.size(); i++) {
        const ColType& t = cols[i];
        if (t.type == TS) continue;
        if ((cls == 0 && t.type != DA && t.type != TM && t.type != RW) || (cls == 1 && Numeric(t)) || (cls == 2 && t.type == S) ||
            (cls == 3 && t.type == I) || (cls == 4 && t.type == D) || (cls == 5 && t.type == DA) || (cls == 6 && t.type == TM))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

struct Gen {
    Random& r;
    const std::vector<Table>& tables;
    std::vector<Param>& params;
    int budget;  // nodes left
    bool large = false;  // tables of about 150 rows: joins only on a condition
    int subDepth = 0;    // inside a subquery: no further ones
    // an error may come from one place of a tree only: of two, which one
    // is met first depends on the order in which rows and operators run
    bool risked = false;
    bool Risk(bool wanted) {
        if (!wanted || risked) return false;
        risked = true;
        return true;
    }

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
        if (r.Chance(cls == 2 ? 55 : 30)) return Extra(cols, cls, depth, zeroDiv);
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

    // --- the functions, CASE and COALESCE, casts, dates and subqueries ---
    // risky: an error may come of it (a bad SUBSTRING length or TRIM
    // character, a cast of a text that is no number or of a date beyond a
    // timestamp, a timestamp before 1970, a scalar subquery of two rows);
    // only where both sides evaluate every row, at the top of the
    // expression (the operands of a function are evaluated only while the
    // earlier ones are not NULL).
    Expr Fn(Expr::Kind kind, ColType type, std::vector<Expr> args) {
        Expr e;
        e.kind = kind;
        e.type = type;
        e.args = std::move(args);
        return e;
    }
    Expr IntConst(int32_t v) {
        Expr e = Const(I);
        e.i = v;
        return e;
    }
    Expr StrConst(const std::string& text) {
        Expr e = Const(S);
        e.s = text;
        e.type.width = static_cast<int>(text.size());
        return e;
    }
    Expr DateExpr(bool risky, bool toTimestamp) {
        int k = r.Int(10);
        if (k < 6 || subDepth > 0) {
            Expr e;
            e.kind = Expr::DATE;
            e.type.type = DA;
            // a date that a cast to a timestamp can hold, unless risky
            e.i = kDays[r.Int(toTimestamp && !risky ? kSafeDays : static_cast<int>(std::size(kDays)))];
            return e;
        }
        if (k < 8) {
            Expr e = Fn(Expr::CAST, ColType{DA, 0}, {TimestampExpr(false, true)});
            e.op = DA;
            return e;
        }
        // a day number read as a date
        Expr e = Fn(Expr::RECAST, ColType{DA, 0}, {IntConst(kDays[r.Int(kSafeDays)])});
        e.op = DA;
        return e;
    }
    // toDate: the value is cast to a date or broken into fields
    Expr TimestampExpr(bool risky, bool toDate) {
        int k = r.Int(10);
        if (k < 6 || subDepth > 0) {
            Expr e;
            e.kind = Expr::TIMESTAMP;
            e.type.type = TM;
            e.i = kSeconds[r.Int(toDate && !risky ? kSafeSeconds : static_cast<int>(std::size(kSeconds)))];
            return e;
        }
        if (k < 8) {
            Expr e = Fn(Expr::CAST, ColType{TM, 0}, {DateExpr(risky, true)});
            e.op = TM;
            return e;
        }
        Expr e = Fn(Expr::RECAST, ColType{TM, 0}, {IntConst(kSeconds[r.Int(kSafeSeconds)])});
        e.op = TM;
        return e;
    }
    // A concrete type of class cls (3 integer, 4 real, 2 text).
    int Concrete(int cls) { return cls == 1 ? (r.Chance(60) ? 3 : 4) : cls; }
    // An element of an array parameter; risky: an index outside it.
    Expr Element(const std::vector<ColType>& cols, bool risky) {
        Param p;
        p.id = static_cast<int>(params.size()) + 1;
        p.type = ColType{I, 0};
        int n = 2 + r.Int(3);
        for (int i = 0; i < n; i++) p.elements.push_back(RandomValue(r, p.type, 20));
        p.value = Value::Int(0);
        params.push_back(p);
        Expr a;
        a.kind = Expr::PARAM;
        a.col = p.id - 1;
        a.type = p.type;
        Expr e = Fn(Expr::INDEX, ColType{I, 0}, {a});
        e.args.push_back(risky && r.Chance(30) ? (r.Chance(50) ? IntConst(r.Chance(50) ? 0 : n + 1) : Leaf(cols, 3))
                                               : IntConst(1 + r.Int(n)));
        return e;
    }
    // CONVERT_TZ from the default zone to the default zone (empty names,
    // or blanks that are cut) keeps the reading; risky: a name too long.
    Expr ConvertTz(bool risky) {
        auto zone = [&]() { return StrConst(risky && r.Chance(25) ? std::string(51, 'x') : r.Chance(50) ? "" : "   "); };
        Expr ts = TimestampExpr(false, true);
        if (ts.kind == Expr::TIMESTAMP && ts.i == -1) ts.i = 0;  // 1969-12-31 23:59:59 reads as the conversion error
        Expr e = Fn(Expr::CONVERTTZ, ColType{TM, 0}, {ts});
        e.args.push_back(zone());
        e.args.push_back(zone());
        return e;
    }
    Expr Extra(const std::vector<ColType>& cols, int cls, int depth, bool risky) {
        int k = r.Int(10);
        if (cls != 2 && cls != 4 && r.Chance(10)) return Element(cols, risky);
        if (cls == 2) {
            if (k < 2) {
                Expr e = Fn(Expr::SUBSTR, ColType{S, 0}, {Value(cols, 2, depth - 1)});
                e.type.width = e.args[0].type.width;
                const int32_t starts[] = {-1, 0, 1, 2, 3, 5};
                e.args.push_back(r.Chance(25) ? Leaf(cols, 3) : IntConst(starts[r.Int(6)]));
                if (r.Chance(70)) {
                    if (risky && r.Chance(40)) e.args.push_back(r.Chance(50) ? IntConst(-1) : Leaf(cols, 3));
                    else e.args.push_back(IntConst(r.Int(4)));
                }
                return e;
            }
            if (k < 4) {
                Expr e = Fn(Expr::TRIM, ColType{S, 0}, {Value(cols, 2, depth - 1)});
                e.op = r.Int(3);
                e.type.width = e.args[0].type.width;
                if (r.Chance(60)) {
                    const char* const safe[] = {" ", "a", "b", "A"};
                    const char* const bad[] = {"", "ab", "  "};
                    e.args.push_back(risky && r.Chance(40) ? (r.Chance(30) ? Leaf(cols, 2) : StrConst(bad[r.Int(3)]))
                                                           : StrConst(safe[r.Int(4)]));
                }
                return e;
            }
            if (k < 5) {
                // an integer as a text: CHAR pads, a target too short is an error
                Expr e = Fn(Expr::CAST, ColType{S, 0}, {Value(cols, 3, depth - 1)});
                e.op = S;
                e.i = risky && r.Chance(50) ? 1 + r.Int(2) : r.Chance(30) ? 0 : 12;
                e.fixed = e.i > 0 && r.Chance(50);  // CHAR has a length
                e.type.width = e.i;  // no length: no width to pad to
                return e;
            }
        } else {
            if (k < 2 && cls != 4) {
                // fields of a date or a timestamp
                Expr e = Fn(Expr::EXTRACT, ColType{I, 0}, {});
                e.op = r.Int(6);
                e.args.push_back(r.Chance(50) ? DateExpr(false, false) : TimestampExpr(risky, true));
                return e;
            }
            if (k < 3 && cls != 4) {
                // a text as an integer: blanks around the digits only
                const char* const digits[] = {"42", "  7 ", "-3", "0", "12  "};
                Expr e = Fn(Expr::CAST, ColType{I, 0}, {risky && r.Chance(60) ? Value(cols, 2, depth - 1) : StrConst(digits[r.Int(5)])});
                e.op = I;
                return e;
            }
        }
        if (k < 6) {
            // CASE and COALESCE, every result of one concrete type
            int c = Concrete(cls);
            Expr e;
            e.type = ColType{c == 2 ? S : c == 3 ? I : D, 0};
            int n = 1 + r.Int(2);
            int form = r.Int(3);
            if (form == 0) {
                e.kind = Expr::SCASE;
                int oc = ColumnsOf(cols, 2).empty() || r.Chance(60) ? 1 : 2;
                e.args.push_back(Value(cols, oc, 0));
                for (int i = 0; i < n; i++) {
                    e.args.push_back(Leaf(cols, oc));
                    e.args.push_back(Value(cols, c, depth - 1));
                }
            } else if (form == 1) {
                e.kind = Expr::CASE;
                for (int i = 0; i < n; i++) {
                    e.conds.push_back(Condition(cols, 0));
                    e.args.push_back(Value(cols, c, depth - 1));
                }
            } else {
                e.kind = Expr::COALESCE;
                for (int i = 0; i <= n; i++) e.args.push_back(Value(cols, c, depth - 1));
            }
            e.hasElse = form != 2 && r.Chance(60);
            if (e.hasElse) e.args.push_back(Value(cols, c, depth - 1));
            for (const Expr& a : e.args)
                if (&a != &e.args[0] || form != 0) e.type.width = std::max(e.type.width, a.type.width);
            if (form == 0) {
                e.type.width = 0;
                for (size_t i = 2; i < e.args.size(); i += 2) e.type.width = std::max(e.type.width, e.args[i].type.width);
                if (e.hasElse) e.type.width = std::max(e.type.width, e.args.back().type.width);
            }
            return e;
        }
        if (subDepth == 0 && r.Chance(large ? 30 : 70)) {
            Expr e;
            e.kind = Expr::SCALAR;
            e.sub.push_back(Subquery(cols, 2, cls, risky));
            e.type = e.sub[0].cols[0];
            return e;
        }
        return Leaf(cols, cls);
    }
    // An integer expression of the projection that leaves 32 bits: the
    // layer wraps it.
    Expr Large(const std::vector<ColType>& cols) {
        Expr e = Fn(Expr::ARITH, ColType{I, 0}, {r.Chance(50) ? Leaf(cols, 3) : IntConst(kLarge[r.Int(5)])});
        e.op = 500 + r.Int(3);
        e.args.push_back(IntConst(kLarge[r.Int(5)]));
        return e;
    }
    // A subquery over one table, its filter sometimes comparing a column
    // with one of the enclosing row (level -1). use: 0 EXISTS (any column),
    // 1 IN (one column of class cls), 2 scalar (one column of class cls;
    // one row, a set function, unless risky). outerCol: the enclosing row's
    // column that the filter compares with, else a random one or none.
    Node Subquery(const std::vector<ColType>& outer, int use, int cls, bool risky, int outerCol = -1) {
        subDepth++;
        Node t;
        t.kind = Node::TABLE;
        // the text class lives in the second table's first column
        const bool textOuter = outerCol >= 0 && outer[static_cast<size_t>(outerCol)].type == S;
        t.table = cls == 2 || textOuter ? 1 : r.Int(3);
        ComputeColumns(t, tables);
        if (r.Chance(25)) t = Filter(std::move(t), false);
        std::vector<int> os = ColumnsOf(outer, 0);
        if (outerCol >= 0 || (!os.empty() && r.Chance(80))) {
            int oc = outerCol >= 0 ? outerCol : os[static_cast<size_t>(r.Int(static_cast<int>(os.size())))];
            std::vector<int> is = ColumnsOf(t.cols, outer[static_cast<size_t>(oc)].type == S ? 2 : 1);
            if (!is.empty()) {
                Node f;
                f.kind = Node::FILTER;
                f.cond.kind = Cond::CMP;
                f.cond.op = 410 + r.Int(6);
                f.cond.left.push_back(ColRef(t.cols, is[static_cast<size_t>(r.Int(static_cast<int>(is.size())))]));
                Expr o = ColRef(outer, oc);
                o.level = -1;
                f.cond.right.push_back(o);
                f.kids.push_back(std::move(t));
                ComputeColumns(f, tables);
                t = std::move(f);
            }
        }
        std::vector<int> cs = ColumnsOf(t.cols, cls == 0 ? 1 : cls);
        Node out;
        if (use == 2 && !risky) {
            out.kind = Node::GROUP;
            GroupSpec g;
            if (cls == 2 || (!cs.empty() && r.Chance(60))) {
                g.arg = ColRef(t.cols, cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]);
                g.token = cls == 2 ? 63 + r.Int(2) : 62 + r.Int(5);
                if (cls == 3 && g.arg.type.type == D) g.token = 62;
                if (cls == 3 && g.token == 66) g.token = 65;
                if (cls == 4 && g.token == 62) g.token = 66;
                if (cls == 4 && g.token != 66 && g.arg.type.type == I) g.token = 66;
            } else {
                g.token = cls == 4 ? 66 : 61;
                if (g.token == 66) g.arg = ColRef(t.cols, 0);
            }
            out.groupSpecs.push_back(g);
        } else {
            out.kind = Node::PROJECT;
            if (use == 0 && r.Chance(50)) out.exprs.push_back(Const(I));
            else if (!cs.empty()) out.exprs.push_back(ColRef(t.cols, cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]));
            else out.exprs.push_back(Const(cls == 4 ? D : I));
        }
        out.kids.push_back(std::move(t));
        ComputeColumns(out, tables);
        subDepth--;
        return out;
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
        if (r.Chance(18)) return MoreCondition(cols, zeroDiv);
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


    // The regular-expression LIKE, EXISTS and IN over subqueries, dates and
    // timestamps compared, and (risky) a LIKE escape that is not one byte.
    Cond MoreCondition(const std::vector<ColType>& cols, bool risky) {
        Cond c;
        int k = r.Int(10);
        bool text = !ColumnsOf(cols, 2).empty();
        if (k < 2 && text) {
            c.kind = Cond::REGEXP;
            c.left.push_back(Value(cols, 2, r.Chance(70) ? 0 : 1));
            const char* const parts[] = {"a", "b", "A", " ", ".", ".*", "[ab]", "[^a]", "B"};
            int n = 1 + r.Int(4);
            for (int i = 0; i < n; i++) c.pattern += parts[r.Int(9)];
            return c;
        }
        if (k < 4 && subDepth == 0) {
            c.kind = Cond::EXISTS;
            c.sub.push_back(Subquery(cols, 0, 0, false));
            return c;
        }
        if (k < 6 && subDepth == 0) {
            c.kind = Cond::INSUB;
            int cls = !text || r.Chance(60) ? 1 : 2;
            c.left.push_back(Value(cols, cls, 1));
            c.sub.push_back(Subquery(cols, 1, cls, false));
            return c;
        }
        if (k < 7 && risky && text) {
            c.kind = Cond::LIKE;
            c.left.push_back(Value(cols, 2, 0));
            if (r.Chance(50)) {
                c.bad = true;
                c.badEscape = r.Chance(50) ? "!!" : "";
                c.pattern = Pattern(0);
            } else {
                // a pattern that ends in its escape character
                c.escape = '!';
                c.pattern = Pattern('!') + "!";
            }
            return c;
        }
        c.kind = Cond::CMP;
        c.op = 410 + r.Int(6);
        if (k == 7) {
            // raw values compare bytewise, a prefix first
            const char* const raws[] = {"\x01", "\x01\x02", "\x02", "a", "\x02\x01"};
            for (std::vector<Expr>* side : {&c.left, &c.right}) {
                Expr e;
                e.kind = Expr::RAW;
                e.s = raws[r.Int(5)];
                e.type = ColType{RW, 0};
                side->push_back(e);
            }
            return c;
        }
        bool date = r.Chance(50);
        c.left.push_back(date ? DateExpr(false, false) : k == 8 ? ConvertTz(false) : TimestampExpr(false, false));
        c.right.push_back(date ? DateExpr(false, false) : TimestampExpr(false, false));
        return c;
    }
    // A condition over an outer join's row whose subquery compares with a
    // column of the null-supplying side (side): for the rows without a
    // partner the subquery has no row, so COUNT is 0, the other set
    // functions NULL, EXISTS false and IN false, while a NULL IN rows is
    // unknown. The condition may hold for those rows.
    Cond NullSideCondition(const std::vector<ColType>& cols, const std::vector<int>& side) {
        const int oc = side[static_cast<size_t>(r.Int(static_cast<int>(side.size())))];
        const bool text = cols[static_cast<size_t>(oc)].type == S;
        Cond c;
        int k = r.Int(5);
        if (k < 2) {
            // a set function over the subquery's rows
            int cls = r.Chance(60) ? 3 : r.Chance(50) ? 4 : 2;
            Expr e;
            e.kind = Expr::SCALAR;
            e.sub.push_back(Subquery(cols, 2, cls, false, oc));
            e.type = e.sub[0].cols[0];
            if (k == 0) {
                c.kind = Cond::ISNULL;
                c.left.push_back(e);
            } else {
                c.kind = Cond::CMP;
                c.op = 410 + r.Int(6);
                c.left.push_back(e);
                c.right.push_back(cls == 2 ? StrConst(kWords[r.Int(16)]) : IntConst(r.Int(3) - 1));
            }
        } else if (k == 2) {
            // EXISTS over rows, or over a set function (always one row)
            c.kind = Cond::EXISTS;
            c.sub.push_back(r.Chance(30) ? Subquery(cols, 2, 3, false, oc) : Subquery(cols, 0, 0, false, oc));
        } else {
            // IN: the null side's column or another value, over a subquery
            // that compares with that column or not
            c.kind = Cond::INSUB;
            const bool own = r.Chance(60);
            const int cls = own ? (text ? 2 : 1) : (ColumnsOf(cols, 2).empty() || r.Chance(60) ? 1 : 2);
            c.left.push_back(own ? ColRef(cols, oc) : Value(cols, cls, 0));
            c.sub.push_back(Subquery(cols, 1, cls, false, r.Chance(70) ? oc : -1));
        }
        if (r.Chance(50)) {
            Cond n;
            n.kind = Cond::NOT;
            n.kids.push_back(std::move(c));
            return n;
        }
        return c;
    }
    // A filter over an outer join with such a condition.
    Node NullOuter(int depth) {
        Node j = large ? Join(Any(0, false), Any(0, false)) : Join(Any(depth - 1, false), Any(depth - 1, false));
        if (j.joinType == 120) j.joinType = 121 + r.Int(3);
        const int nl = static_cast<int>(j.kids[0].cols.size());
        // the null-supplying side: the right of a left join, the left of a right one
        const bool rightNulled = j.joinType == 121 || (j.joinType == 123 && r.Chance(50));
        std::vector<int> side;
        for (int c : ColumnsOf(j.cols, 0))
            if ((c >= nl) == rightNulled) side.push_back(c);
        Node f;
        f.kind = Node::FILTER;
        f.cond = side.empty() ? Condition(j.cols, 1) : NullSideCondition(j.cols, side);
        f.kids.push_back(std::move(j));
        ComputeColumns(f, tables);
        return f;
    }
    Node TableLeaf() {
        Node n;
        n.kind = Node::TABLE;
        n.table = r.Int(3);
        if (r.Chance(20)) {
            // an index hint: the unique index, or no key parts
            n.keyParts = r.Chance(75) ? 1 : 0;
            n.direction = 40 + (r.Chance(50) ? 0 : 10 + r.Int(2));
        }
        ComputeColumns(n, tables);
        return n;
    }
    Node Project(Node child, bool top, bool plain = false) {
        Node n;
        n.kind = Node::PROJECT;
        n.distinct = r.Chance(20);
        int k = 1 + r.Int(4);
        for (int i = 0; i < k; i++) {
            if (top && r.Chance(10)) {
                // a date or a timestamp as an output column
                int w = r.Int(4);
                const bool risky = w < 3 && Risk(true);
                n.exprs.push_back(w == 0   ? DateExpr(risky, false)
                                  : w == 1 ? TimestampExpr(risky, false)
                                  : w == 2 ? ConvertTz(risky)
                                           : Large(child.cols));
                continue;
            }
            if (plain || r.Chance(50)) {
                std::vector<int> cs = ColumnsOf(child.cols, 0);
                if (!cs.empty()) {
                    n.exprs.push_back(ColRef(child.cols, cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]));
                    continue;
                }
            }
            n.exprs.push_back(Value(child.cols, r.Chance(20) ? 4 : 0, 2, Risk(top)));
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
        eq.op = large || r.Chance(85) ? 410 : 410 + r.Int(6);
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
        if (r.Chance(30) && !(large && found)) {
            n.cond.kind = r.Chance(75) ? Cond::AND : Cond::OR;
            n.cond.kids.push_back(eq);
            n.cond.kids.push_back(Condition(all, 1));
        } else {
            n.cond = eq;
        }
        // on large tables only an equality keeps the join small
        n.hasCond = (large && found) || !r.Chance(4);
        n.kids.push_back(std::move(left));
        n.kids.push_back(std::move(right));
        ComputeColumns(n, tables);
        return n;
    }
    Node Filter(Node child, bool zeroDiv) {
        Node n;
        n.kind = Node::FILTER;
        n.cond = Condition(child.cols, 2, Risk(zeroDiv && child.kind == Node::TABLE));
        n.kids.push_back(std::move(child));
        ComputeColumns(n, tables);
        return n;
    }
    // A union of the row with a projection of another row source onto its
    // column classes (an integer and a real column unite into a real one).
    Node Union(Node left, int depth) {
        bool ts = false;
        for (const ColType& c : left.cols) ts = ts || c.type == TS || c.type == DA || c.type == TM;
        if (ts || left.cols.size() > 4) left = Project(std::move(left), false, true);
        Node right = Any(depth, false);
        Node p;
        p.kind = Node::PROJECT;
        for (const ColType& c : left.cols) {
            std::vector<int> cs = ColumnsOf(right.cols, c.type == S ? 2 : 1);
            if (!cs.empty() && r.Chance(80)) p.exprs.push_back(ColRef(right.cols, cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]));
            else p.exprs.push_back(Const(c.type == S ? S : r.Chance(50) ? I : D));
        }
        p.kids.push_back(std::move(right));
        ComputeColumns(p, tables);
        Node n;
        n.kind = Node::UNION;
        n.all = r.Chance(50);
        n.kids.push_back(std::move(left));
        n.kids.push_back(std::move(p));
        ComputeColumns(n, tables);
        return n;
    }
    Node Wrap(Node::Kind kind, Node child) {
        Node n;
        n.kind = kind;
        if (kind == Node::CLOJ) n.cond = Condition(child.cols, 1);
        if (kind == Node::HINTS) {
            int k = 1 + r.Int(3);
            for (int i = 0; i < k; i++) n.hints.push_back(Hint{1011 + r.Int(8), 1 + r.Int(40)});
        }
        if (kind == Node::SORT) {
            std::vector<int> cs = ColumnsOf(child.cols, 0);
            for (int i = 0; i < 2 && !cs.empty(); i++) n.sort.push_back(SortSpec{cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))], r.Chance(50)});
            if (n.sort.empty()) return child;
        }
        n.kids.push_back(std::move(child));
        ComputeColumns(n, tables);
        return n;
    }
    // A join of two table leaves of the given type on their keys (nr).
    Node KeyJoin(int type) {
        Node n = Join(TableLeaf(), TableLeaf());
        n.joinType = type;
        n.hasCond = true;
        n.cond = Cond();
        n.cond.kind = Cond::CMP;
        n.cond.op = 410;
        n.cond.left.push_back(ColRef(n.cols, 0));
        n.cond.right.push_back(ColRef(n.cols, static_cast<int>(n.kids[0].cols.size())));
        return n;
    }
    // A scalar subquery (COUNT, SUM or MAX) in the select list over a FULL
    // join, whose body is a nest of FULL and RIGHT joins of the tables (on
    // small tables also under a RIGHT or inner join) with one filter that
    // compares a column of the nest with one of the outer row; or an EXISTS
    // or IN over that body in a filter over the join. On large tables the
    // FULL join inside the nest is on the keys, so that the nest holds some
    // ten thousand rows.
    Node CorrelatedNest() {
        Node outer = KeyJoin(123);
        subDepth++;  // no subqueries in the nest's conditions
        auto inner = [&](int type) {
            if (large && type == 123) return KeyJoin(type);
            Node j = Join(TableLeaf(), TableLeaf());
            j.joinType = type;
            j.hasCond = true;
            return j;
        };
        Node nest = Join(inner(123), inner(122));
        // below a RIGHT or inner join the outer row's filter goes into the
        // nest, and what stays apart of it may sit under the join's
        // parameters; on large tables the inner side then runs once per row
        // of the outer side and of the outer row, a shape of its own
        nest.joinType = large || r.Chance(60) ? 123 : r.Chance(50) ? 122 : 120;
        nest.hasCond = true;
        std::vector<int> ns = ColumnsOf(nest.cols, 1), os = ColumnsOf(outer.cols, 1);
        auto pick = [&](const std::vector<int>& from) { return from[static_cast<size_t>(r.Int(static_cast<int>(from.size())))]; };
        Node f;
        f.kind = Node::FILTER;
        f.cond.kind = Cond::CMP;
        f.cond.op = 410 + r.Int(6);
        f.cond.left.push_back(ColRef(nest.cols, pick(ns)));
        Expr o = ColRef(outer.cols, pick(os));
        o.level = -1;
        f.cond.right.push_back(o);
        f.kids.push_back(std::move(nest));
        ComputeColumns(f, tables);
        const int use = r.Int(5);  // 0..2 a set function, 3 EXISTS, 4 IN
        Node sub;
        if (use <= 2) {
            sub.kind = Node::GROUP;
            GroupSpec spec;
            std::vector<int> args = ColumnsOf(f.cols, use == 1 ? 3 : 0);
            spec.token = use == 0 ? 62 : use == 1 ? 65 : 64;
            spec.arg = ColRef(f.cols, pick(args));
            sub.groupSpecs.push_back(spec);
        } else if (use == 4) {
            sub.kind = Node::PROJECT;
            sub.exprs.push_back(ColRef(f.cols, pick(ColumnsOf(f.cols, 1))));
        }
        if (use != 3) {
            sub.kids.push_back(std::move(f));
            ComputeColumns(sub, tables);
        } else {
            sub = std::move(f);
        }
        subDepth--;
        Node p;
        p.kind = Node::PROJECT;
        if (use <= 2) {
            Expr e;
            e.kind = Expr::SCALAR;
            e.type = sub.cols[0];
            e.sub.push_back(std::move(sub));
            p.exprs.push_back(std::move(e));
            if (r.Chance(50)) p.exprs.push_back(ColRef(outer.cols, pick(os)));
            p.kids.push_back(std::move(outer));
        } else {
            Node w;
            w.kind = Node::FILTER;
            w.cond.kind = use == 3 ? Cond::EXISTS : Cond::INSUB;
            if (use == 4) w.cond.left.push_back(ColRef(outer.cols, pick(os)));
            w.cond.sub.push_back(std::move(sub));
            if (r.Chance(30)) {
                Cond n;
                n.kind = Cond::NOT;
                n.kids.push_back(std::move(w.cond));
                w.cond = std::move(n);
            }
            p.exprs.push_back(ColRef(outer.cols, pick(os)));
            p.exprs.push_back(ColRef(outer.cols, pick(os)));
            w.kids.push_back(std::move(outer));
            ComputeColumns(w, tables);
            p.kids.push_back(std::move(w));
        }
        ComputeColumns(p, tables);
        return p;
    }
    // A row source; top: on the root's chain (every row is evaluated).
    Node Any(int depth, bool top) {
        budget--;
        int k = depth <= 0 || budget <= 0 ? 0 : r.Int(15);
        if (k <= 2) {
            Node t = TableLeaf();
            if (r.Chance(35)) return Filter(std::move(t), top);
            return t;
        }
        if (subDepth == 0 && r.Chance(8)) return NullOuter(depth);
        // a filter above another one may be evaluated first: only the upper one is on the chain
        if (k <= 4) return Filter(Any(depth - 1, false), top);
        if (k <= 5) return Project(Any(depth - 1, false), false);
        if (k <= 6) {
            Node g = Group(Any(depth - 1, false));
            if (r.Chance(30)) return Filter(std::move(g), false);
            return g;
        }
        if (k <= 9) {
            // on large tables a join of joins multiplies too many rows
            if (large) return Join(Any(0, false), Any(0, false));
            return Join(Any(depth - 1, false), Any(depth - 1, false));
        }
        if (k <= 11) return Union(Any(depth - 1, false), depth - 1);
        if (k == 12) return Wrap(Node::CLOJ, Any(depth - 1, false));
        if (k == 13) return Wrap(Node::HINTS, Any(depth - 1, false));
        return Wrap(Node::SORT, Any(depth - 1, false));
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
    case Node::SORT:
    case Node::PREPARE:
    case Node::HINTS:
    case Node::CLOJ: n.cols = n.kids[0].cols; break;
    case Node::UNION:
        n.cols = n.kids[0].cols;
        for (size_t i = 0; i < n.cols.size() && i < n.kids[1].cols.size(); i++) {
            const ColType& b = n.kids[1].cols[i];
            if (n.cols[i].type != b.type) n.cols[i].type = D;  // an integer with a real
            n.cols[i].width = std::max(n.cols[i].width, b.width);
        }
        break;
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

std::vector<Table> MakeTables(Random& r, bool large) {
    g_spread = large ? 12 : 3;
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
        int rows = large ? 120 + r.Int(41) : r.Int(7);
        for (int i = 0; i < rows; i++) {
            std::vector<Value> row{Value::Int(i + 1)};
            for (size_t c = 1; c < tab.columns.size(); c++) row.push_back(RandomValue(r, tab.columns[c].type(), 20));
            tab.rows.push_back(row);
        }
        out.push_back(tab);
    }
    return out;
}

Node MakeCorrelatedNest(Random& r, const std::vector<Table>& tables, std::vector<Param>& params) {
    Gen g{r, tables, params, 8};
    g.large = tables[0].rows.size() > 50;
    return g.CorrelatedNest();
}

Node MakeTree(Random& r, const std::vector<Table>& tables, std::vector<Param>& params) {
    Gen g{r, tables, params, 2 + r.Int(6)};
    g.large = tables[0].rows.size() > 50;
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
    // the whole result materialized first (only at the root, or under hints)
    if (r.Chance(10)) root = g.Wrap(Node::PREPARE, std::move(root));
    if (r.Chance(10)) root = g.Wrap(Node::HINTS, std::move(root));
    return root;
}

// References (outer joins) in the query road's statements; ZELK_DIFF_REF=0
// leaves them out.
bool RefShapes() {
    static const bool on = [] {
        const char* v = getenv("ZELK_DIFF_REF");
        return !(v && *v == '0');
    }();
    return on;
}

QueryCase MakeQuery(Random& r, const std::vector<Table>& tables) {
    QueryCase q;
    // on large tables two tables at most, always joined on an equality
    const bool large = tables[0].rows.size() > 50;
    int n = 1 + r.Int(large ? 2 : 3);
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
        if (RefShapes() && r.Chance(25)) {
            // a reference from a numeric column of an earlier table to this one's key
            QRef f;
            f.table = t;
            f.from = r.Int(t);
            const Table& o = tables[static_cast<size_t>(q.tables[static_cast<size_t>(f.from)])];
            std::vector<int> numbers;
            for (size_t i = 0; i < o.columns.size(); i++)
                if (o.columns[i].type().type != S) numbers.push_back(static_cast<int>(i));
            f.column = numbers[static_cast<size_t>(r.Int(static_cast<int>(numbers.size())))];
            q.refs.push_back(f);
            continue;
        }
        if (!large && r.Chance(15)) continue;
        const Table& tab = tables[static_cast<size_t>(q.tables[static_cast<size_t>(t)])];
        int c = 1 + r.Int(static_cast<int>(tab.columns.size()) - 1);
        Type type = tab.columns[static_cast<size_t>(c)].type().type;
        int other = r.Int(t);
        const Table& o = tables[static_cast<size_t>(q.tables[static_cast<size_t>(other)])];
        std::vector<int> match;
        for (size_t i = 0; i < o.columns.size(); i++)
            if ((o.columns[i].type().type == S) == (type == S)) match.push_back(static_cast<int>(i));
        if (match.empty() && !large) continue;
        if (match.empty()) {
            c = 0;  // the keys
            match.push_back(0);
        }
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
    // A subquery over a table of its own whose filter compares a column of
    // it with one of the row (NULL in some rows, and then the subquery has
    // no row): COUNT(*), MIN, MAX or SUM compared with a constant, EXISTS,
    // NOT EXISTS, or a long column IN or NOT IN the subquery's keys.
    auto correlated = [&]() {
        q.subTable = r.Int(3);
        const Table& st = tables[static_cast<size_t>(q.subTable)];
        auto columns = [&](auto wanted) {
            std::vector<int> cs;
            for (size_t i = 0; i < st.columns.size(); i++)
                if (wanted(st.columns[i].type().type)) cs.push_back(static_cast<int>(i));
            return cs;
        };
        auto any = [&](const std::vector<int>& cs) { return cs[static_cast<size_t>(r.Int(static_cast<int>(cs.size())))]; };
        std::vector<int> texts = columns([](Type t) { return t == S; }), numbers = columns([](Type t) { return t != S; });
        const bool text = !texts.empty() && pick(2) && r.Chance(40);
        const Ref* f = pick(text ? 2 : 1);
        QExpr inner, outer, sub;
        inner.kind = outer.kind = QExpr::COL;
        inner.table = kSubTable;
        inner.column = any(text ? texts : numbers);
        inner.type = st.columns[static_cast<size_t>(inner.column)].type();
        outer.table = f->table;
        outer.column = f->column;
        outer.type = f->type;
        sub.kind = QExpr::SUBQ;
        sub.op = r.Chance(70) ? 1 : 1 + r.Int(6);
        sub.args = {inner, outer};
        QCond c;
        c.kind = QCond::PRED;
        int k = r.Int(5);
        if (k == 3) {
            c.op = r.Chance(50) ? 15 : 16;
            sub.hkind = 10;
        } else if (k == 4) {
            c.op = r.Chance(50) ? 13 : 14;
            sub.hkind = 0;  // the key: never NULL
            const Ref* v = pick(3);
            c.left.kind = QExpr::COL;
            c.left.table = v->table;
            c.left.column = v->column;
            c.left.type = v->type;
        } else {
            // a set function compared with a constant of its type
            c.op = 1 + r.Int(6);
            sub.column = any(numbers);
            const bool real = st.columns[static_cast<size_t>(sub.column)].type().type == D;
            sub.hkind = k == 0 ? 7 : k == 1 ? 1 + r.Int(2) : real ? 4 : 3;
            c.left.kind = sub.hkind != 7 && real ? QExpr::DBL : QExpr::LONG;
            c.left.l = r.Int(4) - 1;
            c.left.d = kReals[r.Int(7)];
            c.left.type.type = c.left.kind == QExpr::DBL ? D : I;
        }
        c.right = sub;
        return c;
    };
    if (r.Chance(20)) parts.push_back(correlated());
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
