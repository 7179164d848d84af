// Smaller cases of a failing one: a row source replaced by one of its
// children, a condition by one of its parts, an expression, a set function
// or a sort key left out, a join made inner, a row of a table deleted. A
// candidate is kept when every column reference still names a column of its
// type.
#include "diff_shrink.h"

#include <algorithm>

namespace zd {

namespace {

// Declared ahead because the checks call each other: ExprValid reaches conditions and subqueries,
// and CondValid reaches expressions and subqueries.
bool CondValid(const Cond& c, const std::vector<ColType>& cols);
bool OuterValid(const Node& n, const std::vector<ColType>& outer);

// Checks an expression against the columns of the row it is evaluated on. A column must lie in
// range and have the very type the expression recorded, since dropping a column elsewhere can
// leave the index valid but pointing at a neighbour.
bool ExprValid(const Expr& e, const std::vector<ColType>& cols) {
    // A negative level names the enclosing row, not cols, so it passes here; OuterValid tests such
    // references where the subquery hangs in its parent.
    if (e.kind == Expr::COL)
        return e.level < 0 || (e.col >= 0 && e.col < static_cast<int>(cols.size()) && cols[static_cast<size_t>(e.col)].type == e.type.type);
    for (const Expr& a : e.args)
        if (!ExprValid(a, cols)) return false;
    for (const Cond& c : e.conds)
        if (!CondValid(c, cols)) return false;
    // For a subquery the current row is the enclosing one, so cols is handed on as its outer row.
    for (const Node& n : e.sub)
        if (!OuterValid(n, cols)) return false;
    return true;
}

// The references of a subquery to the enclosing row (level -1) name
// columns of their type.
bool OuterValid(const Node& n, const std::vector<ColType>& outer) {
    // es and cs are worklists that grow while they are walked by index. They hold pointers into
    // the tree, not into the vectors, so a reallocation does no harm as long as the tree itself is
    // not changed.
    std::vector<const Expr*> es;
    for (const Expr& e : n.exprs) es.push_back(&e);
    std::vector<const Cond*> cs = {&n.cond};
    for (size_t i = 0; i < cs.size(); i++) {
        for (const Cond& k : cs[i]->kids) cs.push_back(&k);
        for (const std::vector<Expr>* v : {&cs[i]->left, &cs[i]->right, &cs[i]->high})
            for (const Expr& e : *v) es.push_back(&e);
    }
    for (size_t i = 0; i < es.size(); i++) {
        const Expr& e = *es[i];
        if (e.kind == Expr::COL && e.level < 0 &&
            (e.col >= static_cast<int>(outer.size()) || outer[static_cast<size_t>(e.col)].type != e.type.type))
            return false;
        for (const Expr& a : e.args) es.push_back(&a);
    }
    // The children belong to the same subquery, so they see the same enclosing row.
    for (const Node& k : n.kids)
        if (!OuterValid(k, outer)) return false;
    return true;
}

bool ExprsValid(const std::vector<Expr>& v, const std::vector<ColType>& cols) {
    for (const Expr& e : v)
        if (!ExprValid(e, cols)) return false;
    return true;
}

// A condition is valid when its nested conditions, its subqueries and its three operand lists are;
// an empty list passes.
bool CondValid(const Cond& c, const std::vector<ColType>& cols) {
    for (const Cond& k : c.kids)
        if (!CondValid(k, cols)) return false;
    for (const Node& n : c.sub)
        if (!OuterValid(n, cols)) return false;
    return ExprsValid(c.left, cols) && ExprsValid(c.right, cols) && ExprsValid(c.high, cols);
}

// Recomputes the output rows bottom-up; false when a reference broke.
bool Recompute(Node& n, const std::vector<Table>& tables) {
    // Children go first: the checks below read their cols, which must already reflect the change
    // made further down.
    for (Node& k : n.kids)
        if (!Recompute(k, tables)) return false;
    // Null for a node without children; the kinds that dereference it below need a child.
    const std::vector<ColType>* in = n.kids.empty() ? nullptr : &n.kids[0].cols;
    std::vector<ColType> both;
    if (n.kind == Node::JOIN) {
        // A join condition sees the left columns followed by the right ones: with 3 columns on the
        // left, the first right column has index 3.
        both = n.kids[0].cols;
        both.insert(both.end(), n.kids[1].cols.begin(), n.kids[1].cols.end());
        if (n.hasCond && !CondValid(n.cond, both)) return false;
    }
    if ((n.kind == Node::FILTER || n.kind == Node::CLOJ) && !CondValid(n.cond, *in)) return false;
    // Type S pairs only with S, and TS, DA and TM are refused on either side. The remaining types
    // may be mixed with each other.
    if (n.kind == Node::UNION) {
        // both sides of one width, each column of one class
        const std::vector<ColType>& a = n.kids[0].cols;
        const std::vector<ColType>& b = n.kids[1].cols;
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if ((a[i].type == S) != (b[i].type == S) || a[i].type == TS || b[i].type == TS || a[i].type == DA ||
                a[i].type == TM || b[i].type == DA || b[i].type == TM)
                return false;
    }
    if (n.kind == Node::PROJECT && (n.exprs.empty() || !ExprsValid(n.exprs, *in))) return false;
    if (n.kind == Node::SORT) {
        if (n.sort.empty()) return false;
        for (const SortSpec& s : n.sort)
            if (s.column >= static_cast<int>(in->size())) return false;
    }
    // A grouping column must exist and not be TS. An item with token 60 outputs a column, which
    // must be among the grouping columns; from token 62 on the item has an argument, which is
    // checked against the input row.
    if (n.kind == Node::GROUP) {
        for (int g : n.groupCols)
            if (g >= static_cast<int>(in->size()) || (*in)[static_cast<size_t>(g)].type == TS) return false;
        if (n.groupSpecs.empty()) return false;
        for (const GroupSpec& s : n.groupSpecs) {
            if (s.token == 60 && std::find(n.groupCols.begin(), n.groupCols.end(), s.column) == n.groupCols.end())
                return false;
            if (s.token >= 62 && !ExprValid(s.arg, *in)) return false;
        }
    }
    // Runs only after the node has passed, so the parent is then checked against fresh columns.
    ComputeColumns(n, tables);
    return true;
}

// Lists the nodes in preorder. The order depends on the shape alone, so an index found in one tree
// names the same node in an unchanged copy. Only kids are followed; subqueries inside conditions
// and expressions are not listed.
void Collect(Node& n, std::vector<Node*>& out) {
    out.push_back(&n);
    for (Node& k : n.kids) Collect(k, out);
}

// Preorder like Collect, so that a position found in the original can be looked up again in the
// copy.
void CollectConds(Cond& c, std::vector<Cond*>& out) {
    out.push_back(&c);
    for (Cond& k : c.kids) CollectConds(k, out);
}

// Follows args only; conditions and subqueries within an expression are left whole.
void CollectExprs(Expr& e, std::vector<Expr*>& out) {
    out.push_back(&e);
    for (Expr& a : e.args) CollectExprs(a, out);
}

// Every change of one node of a copy; f gets the copy's node at index i.
template <typename F>
void Each(const Case& c, size_t i, std::vector<Case>& out, F f) {
    // The change is made on a full copy, so candidates never share state. i must be a position in
    // Collect's order, and f returns true to keep the copy.
    Case copy = c;
    std::vector<Node*> nodes;
    Collect(copy.tree, nodes);
    if (f(*nodes[i])) out.push_back(std::move(copy));
}

// Proposes changes freely first, even ones that break references higher up, and filters them at
// the end through Recompute. A single change can therefore be written without regard to its effect
// on the parents.
std::vector<Case> TreeCandidates(const Case& c) {
    std::vector<Case> out;
    std::vector<Node*> nodes;
    // Collect needs a mutable tree, so the positions are read from a copy that is itself never
    // changed.
    Case probe = c;
    Collect(probe.tree, nodes);
    for (size_t i = 0; i < nodes.size(); i++) {
        Node& n = *nodes[i];
        for (size_t k = 0; k < n.kids.size(); k++)
            Each(c, i, out, [k](Node& m) {
                // The child is copied out first: assigning it directly would overwrite the node
                // that owns it while it is being read.
                Node kid = m.kids[k];
                m = kid;
                return true;
            });
        if (n.kind == Node::JOIN) {
            // A join already at 120 is skipped. A candidate equal to its source would fail again
            // and use up the budget without getting smaller.
            if (n.joinType != 120) Each(c, i, out, [](Node& m) { return m.joinType = 120, true; });
            if (n.hasCond) Each(c, i, out, [](Node& m) { return m.hasCond = false, true; });
        }
        if (n.kind == Node::FILTER || n.kind == Node::JOIN) {
            std::vector<Cond*> conds;
            CollectConds(n.cond, conds);
            for (size_t j = 0; j < conds.size(); j++)
                for (size_t k = 0; k < conds[j]->kids.size(); k++)
                    Each(c, i, out, [j, k](Node& m) {
                        std::vector<Cond*> cs;
                        CollectConds(m.cond, cs);
                        // Copied out before the assignment for the same reason as a node's child:
                        // the parent owns it.
                        Cond kid = cs[j]->kids[k];
                        *cs[j] = kid;
                        return true;
                    });
            for (size_t j = 0; j < conds.size(); j++)
                if (conds[j]->left.size() > 1)
                    Each(c, i, out, [j](Node& m) {
                        std::vector<Cond*> cs;
                        CollectConds(m.cond, cs);
                        // A comparison of several columns shrinks to its first one, so both sides
                        // are cut together to keep equal widths. high is cut only when filled,
                        // because resize on an empty list would add a default expression.
                        cs[j]->left.resize(1);
                        cs[j]->right.resize(1);
                        if (!cs[j]->high.empty()) cs[j]->high.resize(1);
                        return true;
                    });
        }
        if (n.kind == Node::PROJECT) {
            if (n.distinct) Each(c, i, out, [](Node& m) { return m.distinct = false, true; });
            // The last expression stays, since Recompute refuses an empty projection.
            for (size_t j = 0; n.exprs.size() > 1 && j < n.exprs.size(); j++)
                Each(c, i, out, [j](Node& m) { return m.exprs.erase(m.exprs.begin() + static_cast<long>(j)), true; });
            for (size_t j = 0; j < n.exprs.size(); j++) {
                std::vector<Expr*> es;
                CollectExprs(n.exprs[j], es);
                for (size_t e = 0; e < es.size(); e++)
                    for (size_t a = 0; a < es[e]->args.size(); a++)
                        if (es[e]->args[a].type.type == es[e]->type.type)
                            Each(c, i, out, [j, e, a](Node& m) {
                                std::vector<Expr*> xs;
                                CollectExprs(m.exprs[j], xs);
                                Expr arg = xs[e]->args[a];
                                *xs[e] = arg;
                                return true;
                            });
            }
        }
        if (n.kind == Node::GROUP) {
            for (size_t j = 0; n.groupSpecs.size() > 1 && j < n.groupSpecs.size(); j++)
                Each(c, i, out, [j](Node& m) { return m.groupSpecs.erase(m.groupSpecs.begin() + static_cast<long>(j)), true; });
            for (size_t j = 0; j < n.groupCols.size(); j++)
                Each(c, i, out, [j](Node& m) {
                    int g = m.groupCols[j];
                    m.groupCols.erase(m.groupCols.begin() + static_cast<long>(j));
                    // The items that output the dropped column go with it; otherwise Recompute
                    // would refuse the candidate. It also refuses one left without any item.
                    m.groupSpecs.erase(std::remove_if(m.groupSpecs.begin(), m.groupSpecs.end(),
                                                      [g](const GroupSpec& s) { return s.token == 60 && s.column == g; }),
                                       m.groupSpecs.end());
                    return true;
                });
        }
        if (n.kind == Node::SORT)
            for (size_t j = 0; n.sort.size() > 1 && j < n.sort.size(); j++)
                Each(c, i, out, [j](Node& m) { return m.sort.erase(m.sort.begin() + static_cast<long>(j)), true; });
    }
    std::vector<Case> valid;
    for (Case& k : out) {
        if (!Recompute(k.tree, k.tables)) continue;
        // A tree whose top row has a TS column is dropped, which can happen when an outer node is
        // replaced by its child.
        bool ts = false;
        for (const ColType& t : k.tree.cols) ts = ts || t.type == TS;
        if (!ts) valid.push_back(std::move(k));
    }
    return valid;
}

// tables is the number of tables in the query; a column is valid when its table index is below it.
// The three operands are always examined, along with their nested arguments.
bool QCondValid(const QCond& c, int tables) {
    for (const QCond& k : c.kids)
        if (!QCondValid(k, tables)) return false;
    std::vector<const QExpr*> es = {&c.left, &c.right, &c.high};
    while (!es.empty()) {
        const QExpr* e = es.back();
        es.pop_back();
        if (e->kind == QExpr::COL && e->table >= tables) return false;
        for (const QExpr& a : e->args) es.push_back(&a);
    }
    return true;
}

// The counterpart of TreeCandidates for the query form: candidates are built first and the
// inconsistent ones removed at the end.
std::vector<Case> QueryCandidates(const Case& c) {
    std::vector<Case> out;
    const QueryCase& q = c.query;
    if (q.hasWhere) {
        Case k = c;
        k.query.hasWhere = false;
        out.push_back(k);
        // Breadth-first by index. The copy below is walked the same way, so position j names the
        // same condition in both.
        std::vector<const QCond*> all = {&q.where};
        for (size_t j = 0; j < all.size(); j++)
            for (const QCond& kid : all[j]->kids) all.push_back(&kid);
        for (size_t j = 0; j < all.size(); j++)
            for (size_t kid = 0; kid < all[j]->kids.size(); kid++) {
                Case m = c;
                std::vector<QCond*> ms = {&m.query.where};
                for (size_t x = 0; x < ms.size(); x++)
                    for (QCond& y : ms[x]->kids) ms.push_back(&y);
                QCond keep = ms[j]->kids[kid];
                *ms[j] = keep;
                out.push_back(m);
            }
    }
    for (size_t j = 0; q.out.size() > 1 && j < q.out.size(); j++) {
        Case m = c;
        QueryCase& mq = m.query;
        mq.out.erase(mq.out.begin() + static_cast<long>(j));
        // groupBy and orderBy hold positions in the output list, so they move with it. Dropping
        // column 1 turns a groupBy of 0, 1, 3 into 0, 2; sort keys shift likewise and keep their
        // direction.
        std::vector<int> g;
        for (int x : mq.groupBy)
            if (x != static_cast<int>(j)) g.push_back(x > static_cast<int>(j) ? x - 1 : x);
        mq.groupBy = g;
        std::vector<std::pair<int, bool>> o;
        for (const auto& x : mq.orderBy)
            if (x.first != static_cast<int>(j)) o.push_back({x.first > static_cast<int>(j) ? x.first - 1 : x.first, x.second});
        mq.orderBy = o;
        out.push_back(m);
    }
    if (q.hasHaving) {
        Case m = c;
        m.query.hasHaving = false;
        out.push_back(m);
    }
    for (size_t j = 0; j < q.refs.size(); j++) {
        Case m = c;
        m.query.refs.erase(m.query.refs.begin() + static_cast<long>(j));
        out.push_back(m);
    }
    for (size_t j = 0; j < q.orderBy.size(); j++) {
        Case m = c;
        m.query.orderBy.erase(m.query.orderBy.begin() + static_cast<long>(j));
        out.push_back(m);
    }
    // a table left out, the later ones renumbered (a reference to it makes the candidate invalid)
    for (size_t t = 0; q.tables.size() > 1 && t < q.tables.size(); t++) {
        Case m = c;
        QueryCase& mq = m.query;
        mq.tables.erase(mq.tables.begin() + static_cast<long>(t));
        int gone = static_cast<int>(t);
        // Later tables move down by one and the removed one becomes 99. With table 1 of three
        // gone, 0 stays, 2 becomes 1 and 1 becomes 99, which the checks below refuse while fewer
        // than 100 tables remain.
        auto renumber = [gone](int& table) { table = table == gone ? 99 : table > gone ? table - 1 : table; };
        for (QRef& f : mq.refs) renumber(f.table), renumber(f.from);
        // A column of kind 7 is not tied to the removed table; its index is set to 0 so that it
        // passes the range check.
        for (QCol& col : mq.out)
            if (col.kind != 7) renumber(col.table);
            else col.table = 0;
        std::vector<QExpr*> es;
        std::vector<QCond*> cs = {&mq.where};
        for (size_t x = 0; mq.hasWhere && x < cs.size(); x++) {
            for (QCond& k : cs[x]->kids) cs.push_back(&k);
            for (QExpr* e : {&cs[x]->left, &cs[x]->right, &cs[x]->high}) es.push_back(e);
        }
        for (size_t x = 0; x < es.size(); x++) {
            if (es[x]->kind == QExpr::COL) renumber(es[x]->table);
            for (QExpr& a : es[x]->args) es.push_back(&a);
        }
        out.push_back(m);
    }
    std::vector<Case> valid;
    for (Case& k : out) {
        const QueryCase& kq = k.query;
        int n = static_cast<int>(kq.tables.size());
        bool ok = !kq.out.empty() && (!kq.hasWhere || QCondValid(kq.where, n)) &&
                  (!kq.hasHaving || (kq.having.left.table < n && !kq.groupBy.empty()));
        // Each reference must lead from a table to an earlier one, which also refuses a from of
        // 99.
        for (const QRef& f : kq.refs) ok = ok && f.table < n && f.from < f.table;
        // One output column of a kind other than 0 makes the whole query count as grouped.
        bool aggregate = false;
        for (const QCol& col : kq.out) aggregate = aggregate || col.kind != 0;
        for (size_t x = 0; x < kq.out.size(); x++) {
            ok = ok && kq.out[x].table < n;
            // a plain column of a grouped query is grouped
            if (aggregate && kq.out[x].kind == 0)
                ok = ok && std::find(kq.groupBy.begin(), kq.groupBy.end(), static_cast<int>(x)) != kq.groupBy.end();
        }
        if (ok) valid.push_back(std::move(k));
    }
    return valid;
}

}  // namespace

// Greedy descent: the first candidate that still fails becomes the new best, and the search starts
// again from it. It ends when no candidate fails or the budget runs out. The result is either the
// case passed in or one for which fails returned true, so the caller should pass a case that
// already fails.
Case Shrink(const Case& failing, Road road, const std::function<bool(const Case&)>& fails, int budget) {
    Case best = failing;
    bool progress = true;
    while (progress && budget > 0) {
        progress = false;
        std::vector<Case> cands = road == SQL_ROAD ? TreeCandidates(best) : QueryCandidates(best);
        // rows of the tables: halves of a larger table, else one row
        for (size_t t = 0; t < best.tables.size(); t++) {
            // 20 rows give two candidates without 10 rows each; 9 rows give steps of 4, the last
            // one capped to a single row. With 8 or fewer, rows go one at a time, and an empty
            // table gives none. Deleting rows touches no column reference, so these skip the
            // validity checks.
            const size_t n = best.tables[t].rows.size(), step = n > 8 ? n / 2 : 1;
            for (size_t r = 0; r < n; r += step) {
                Case m = best;
                auto& rows = m.tables[t].rows;
                rows.erase(rows.begin() + static_cast<long>(r), rows.begin() + static_cast<long>(std::min(n, r + step)));
                cands.push_back(m);
            }
        }
        for (const Case& k : cands) {
            // Counted before the call, so a budget of 200 allows 199 runs of fails over all rounds
            // together.
            if (--budget <= 0) break;
            if (fails(k)) {
                best = k;
                progress = true;
                // The remaining candidates were derived from the previous best, so they are
                // dropped and built anew.
                break;
            }
        }
    }
    return best;
}

}  // namespace zd
