// Builders of the differential test's trees for cases written by hand (the
// kept cases, the slow-query cases): leaves, row sources, expressions and
// conditions with their columns computed as the generator computes them,
// and the check that the server and the reference SQL agree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diff_model.h"
#include "diff_run.h"

namespace zd::build {

using Rows = std::vector<std::vector<std::string>>;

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

// A parameter of the case bound to value (the parameters are numbered from 1).
inline Expr Parameter(std::vector<Param>& params, ColType type, Value value) {
    Param p;
    p.id = static_cast<int>(params.size()) + 1;
    p.type = type;
    p.value = std::move(value);
    params.push_back(p);
    Expr e;
    e.kind = Expr::PARAM;
    e.col = p.id - 1;
    e.type = type;
    return e;
}

// A searched CASE: (WHEN, THEN) pairs, then the ELSE if there is one.
inline Expr SearchedCase(ColType type, std::vector<std::pair<Cond, Expr>> whens,
                         std::optional<Expr> otherwise = std::nullopt) {
    Expr e;
    e.kind = Expr::CASE;
    e.type = type;
    for (auto& w : whens) {
        e.conds.push_back(std::move(w.first));
        e.args.push_back(std::move(w.second));
    }
    if (otherwise) {
        e.args.push_back(std::move(*otherwise));
        e.hasElse = true;
    }
    return e;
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

inline Node Project(Node child, std::vector<Expr> exprs, bool distinct, const std::vector<Table>& tables) {
    Node n = Over(Node::PROJECT, std::move(child));
    n.exprs = std::move(exprs);
    n.distinct = distinct;
    ComputeColumns(n, tables);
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

// A comparison (410 = .. 415 >=) of two values, or of two row values.
inline Cond Compare(int op, Expr left, Expr right) {
    Cond c;
    c.kind = Cond::CMP;
    c.op = op;
    c.left.push_back(std::move(left));
    c.right.push_back(std::move(right));
    return c;
}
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

inline Cond And(std::vector<Cond> kids) {
    Cond c;
    c.kind = Cond::AND;
    c.kids = std::move(kids);
    return c;
}

inline Cond Like(Expr value, const std::string& pattern) {
    Cond c;
    c.kind = Cond::LIKE;
    c.left.push_back(std::move(value));
    c.pattern = pattern;
    return c;
}

inline Cond Regexp(Expr value, const std::string& pattern) {
    Cond c = Like(std::move(value), pattern);
    c.kind = Cond::REGEXP;
    return c;
}

inline Cond IsNull(Expr value) {
    Cond c;
    c.kind = Cond::ISNULL;
    c.left.push_back(std::move(value));
    return c;
}

inline Cond InSet(Expr value, std::vector<Expr> set) {
    Cond c;
    c.kind = Cond::IN;
    c.left.push_back(std::move(value));
    c.right = std::move(set);
    return c;
}

inline Cond InSubquery(Expr value, Node sub) {
    Cond c;
    c.kind = Cond::INSUB;
    c.left.push_back(std::move(value));
    c.sub.push_back(std::move(sub));
    return c;
}

inline Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The case's tree through the server and as the reference SQL: the two
// agree, and the server gives these rows.
inline void ExpectRows(Server& server, const Case& c, const Rows& rows) {
    const Answer want = server.Reference(TreeSql(c.tree, c.tables, c.params), c.tree.cols);
    const Answer got = server.Tree(c);
    EXPECT_EQ(zd::Compare(want, got, {}, c.tree.cols), "") << TreeText(c.tree, c.params);
    EXPECT_EQ(Sorted(got.rows), Sorted(rows));
}

}  // namespace zd::build
