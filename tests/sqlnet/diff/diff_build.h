// Builders of cases written by hand (kept cases, the slow-query cases): the
// model's expressions, conditions and row sources with their output types.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "diff_model.h"

namespace zd {

inline Expr Col(int c, ColType type, int level = 0) {
    Expr e;
    e.kind = Expr::COL;
    e.col = c;
    e.type = type;
    e.level = level;
    return e;
}

// Column c of a row whose types are cols.
inline Expr ColOf(const std::vector<ColType>& cols, int c, int level = 0) {
    return Col(c, cols[static_cast<size_t>(c)], level);
}

inline Expr Fn(Expr::Kind kind, ColType type, std::vector<Expr> args, int op = 0) {
    Expr e;
    e.kind = kind;
    e.type = type;
    e.op = op;
    e.args = std::move(args);
    return e;
}

inline Expr Int(int32_t v) {
    Expr e;
    e.kind = Expr::INT;
    e.i = v;
    return e;
}

inline Expr Real(double v) {
    Expr e;
    e.kind = Expr::REAL;
    e.d = v;
    e.type = ColType{D, 0};
    return e;
}

inline Expr Str(const std::string& s) {
    Expr e;
    e.kind = Expr::STR;
    e.s = s;
    e.type = ColType{S, static_cast<int>(s.size())};
    return e;
}

// A searched CASE: the WHENs and their results, then the ELSE.
inline Expr SearchedCase(ColType type, std::vector<Cond> whens, std::vector<Expr> thens, Expr otherwise) {
    Expr e;
    e.kind = Expr::CASE;
    e.type = type;
    e.conds = std::move(whens);
    e.args = std::move(thens);
    e.args.push_back(std::move(otherwise));
    e.hasElse = true;
    return e;
}

inline Node Project(Node child, std::vector<Expr> exprs, bool distinct, const std::vector<Table>& tables) {
    Node n;
    n.kind = Node::PROJECT;
    n.exprs = std::move(exprs);
    n.distinct = distinct;
    n.kids.push_back(std::move(child));
    ComputeColumns(n, tables);
    return n;
}

inline Node Leaf(int table, const std::vector<Table>& tables) {
    Node n;
    n.kind = Node::TABLE;
    n.table = table;
    ComputeColumns(n, tables);
    return n;
}

inline Node Over(Node::Kind kind, Node child) {
    Node n;
    n.kind = kind;
    n.kids.push_back(std::move(child));
    return n;
}

inline Node Filter(Node child, Cond cond, const std::vector<Table>& tables) {
    Node n = Over(Node::FILTER, std::move(child));
    n.cond = std::move(cond);
    ComputeColumns(n, tables);
    return n;
}

inline Node Sort(Node child, std::vector<SortSpec> keys, const std::vector<Table>& tables) {
    Node n = Over(Node::SORT, std::move(child));
    n.sort = std::move(keys);
    ComputeColumns(n, tables);
    return n;
}

// The output types of a join of left and right.
inline std::vector<ColType> JoinCols(const Node& left, const Node& right) {
    std::vector<ColType> cols = left.cols;
    cols.insert(cols.end(), right.cols.begin(), right.cols.end());
    return cols;
}

// A join (120 inner, 121 LEFT, 122 RIGHT, 123 FULL) on a condition.
inline Node Join(int type, Node left, Node right, Cond cond, const std::vector<Table>& tables) {
    Node n;
    n.kind = Node::JOIN;
    n.joinType = type;
    n.cond = std::move(cond);
    n.kids.push_back(std::move(left));
    n.kids.push_back(std::move(right));
    ComputeColumns(n, tables);
    return n;
}

// A set function (61 COUNT(*), 62 COUNT .. 66 AVG) over a column, without
// group columns.
inline Node SetFunction(Node child, int token, int column, const std::vector<Table>& tables) {
    Node n = Over(Node::GROUP, std::move(child));
    GroupSpec g;
    g.token = token;
    if (token != 61) g.arg = Col(column, n.kids[0].cols[static_cast<size_t>(column)]);
    n.groupSpecs.push_back(g);
    ComputeColumns(n, tables);
    return n;
}

inline Expr Scalar(Node sub) {
    Expr e;
    e.kind = Expr::SCALAR;
    e.type = sub.cols[0];
    e.sub.push_back(std::move(sub));
    return e;
}

// A comparison (410 = .. 415 >=) of two values.
inline Cond Compare(int op, Expr left, Expr right) {
    Cond c;
    c.kind = Cond::CMP;
    c.op = op;
    c.left.push_back(std::move(left));
    c.right.push_back(std::move(right));
    return c;
}

// A comparison of two row values.
inline Cond CompareRows(int op, std::vector<Expr> left, std::vector<Expr> right) {
    Cond c;
    c.kind = Cond::CMP;
    c.op = op;
    c.left = std::move(left);
    c.right = std::move(right);
    return c;
}

inline Cond Between(Expr value, Expr low, Expr high) {
    Cond c;
    c.kind = Cond::BETWEEN;
    c.left.push_back(std::move(value));
    c.right.push_back(std::move(low));
    c.high.push_back(std::move(high));
    return c;
}

inline Cond And(Cond a, Cond b) {
    Cond c;
    c.kind = Cond::AND;
    c.kids.push_back(std::move(a));
    c.kids.push_back(std::move(b));
    return c;
}

}  // namespace zd
