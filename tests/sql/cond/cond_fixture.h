// Builders and evaluation of search conditions for the condition tests:
// a condition with a fixed answer and cost that logs its evaluations, owned
// expression lists, and the answer of a condition as text.
#pragma once

#include <initializer_list>
#include <string>

#include "sql/common/sqlexception.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/expr/sqlsearchcond.h"
#include "sql/expr/expr_fixture.h"

namespace cx {

using ex::I;
using ex::Null;
using ex::S;

// A fixed truth value (or an exception when t is 0) with the cost (a, b);
// each evaluation appends name to log.
class Fixed : public SQLRSSCSearchCond {
public:
    Fixed(TruthValue t, std::string* log = nullptr, const char* name = "", double a = 1, double b = 1)
        : t(t), log(log), name(name), a(a), b(b) {}
    SQLRSSCSearchCond* Clone(SQLCloneMap*) override { return new Fixed(t, log, name, a, b); }
    void AttachContext(SQLPrepareContext&) override {}
    TruthValue Evaluate() override {
        if (log) *log += name;
        if (t == 0) throw SQLExZDBError(304);
        return t;
    }
    void Reset() override {}
    void EstimateCost(double& x, double& y) override { x = a, y = b; }
    void Accept(SQLVisitor&) override {}
    void CollectColumnRefs(int32_t, int, List<SQLRSSCColumnRef*>&) override {}
    TruthValue PossibleTruthValues(int32_t, List<Interval<int>>&) override { return t; }
    SQLRSSCSearchCond* OptimizeSubqueries() override { return this; }
    SQLRSSCSearchCond* Substitute(int32_t, List<int>&, List<SQLParameter*>&) override { return this; }
    void Print() override {}
    TruthValue t;
    std::string* log;
    const char* name;
    double a, b;
};

inline pSQLRSSCValueExprList* L(std::initializer_list<SQLRSSCValueExpr*> items) {
    pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
    for (SQLRSSCValueExpr* e : items) l->Append(e);
    return l;
}

// An expression whose evaluation throws (division by zero).
inline SQLRSSCValueExpr* Div0() { return new SQLRSSCDivide(I(1), I(0)); }

inline char TruthChar(TruthValue t) {
    return t == TV_TRUE ? 'T' : t == TV_FALSE ? 'F' : t == TV_UNKNOWN ? 'U' : '?';
}

// Attaches c to an empty context and evaluates it once: "T", "F", "U" or
// "STATE/code"; deletes c.
inline std::string Eval(SQLRSSCSearchCond* c) {
    std::string out;
    try {
        SQLPrepareContext ctx;
        c->AttachContext(ctx);
        out.push_back(TruthChar(c->Evaluate()));
    } catch (const SQLException& x) {
        out = x.sqlstate;
        out.append("/").append(std::to_string(x.GetNativeCode()));
    }
    delete c;
    return out;
}

}  // namespace cx
