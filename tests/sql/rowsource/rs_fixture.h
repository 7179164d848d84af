// Builders for the operator tests: in-memory leaves, column references and
// comparisons, and the rows of a prepared tree as text.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "sql/common/sqlexception.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlpreparecontext.h"
#include "support/memrowsource/memrowsource.h"

namespace rx {

inline ColumnDescriptor IntColumn() {
    ColumnDescriptor d;
    d.Init("i", ZSQL_INTEGER, 1, TV_TRUE | TV_FALSE);
    return d;
}

inline SQLRSSCColumnRef* Col(int i) { return new SQLRSSCColumnRef(IntColumn(), i, 0); }

// column c compOper v
inline SQLSearchCondPtr ColCmp(int c, int op, SQLRSSCValueExpr* v) {
    pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
    pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
    l->Append(Col(c));
    r->Append(v);
    return SQLSearchCondPtr(new SQLRSSCComparison(l, r, op));
}

// An integer leaf of the given rows (each a vector of cells).
inline MemRowSource* Leaf(int columns, const std::vector<std::vector<MemCell>>& rows) {
    MemRowSource* m = new MemRowSource(std::vector<int>(static_cast<size_t>(columns), ZSQL_INTEGER));
    for (const auto& r : rows) m->AddRow(r);
    return m;
}

// One row as "a,b,..." (NULL as "-"; strings as their text, reals as %f).
inline std::string Row(SQLRowSource& rs) {
    std::string out;
    for (int32_t i = 0; i < rs.GetNumCols(); i++) {
        if (i) out.push_back(',');
        SQLValueStore* v = rs.GetValueStoreAddr(i);
        if (v->IsNull()) out.push_back('-');
        else if (v->GetType() == ZSQL_STRING) out.append(v->GetString(), v->GetLength());
        else if (v->GetType() == ZSQL_REAL) out.append(std::to_string(v->GetReal()));
        else out.append(std::to_string(v->GetInteger()));
    }
    return out;
}

// Exec, then every row "r1 r2 ...".
inline std::string Rows(SQLRowSource& rs) {
    std::string out;
    rs.Exec();
    while (rs.Fetch()) {
        if (!out.empty()) out.push_back(' ');
        out.append(Row(rs));
    }
    return out;
}

// A new projection list of the expressions.
inline SQLRSSCValueExprRefPtrList* Exprs(std::initializer_list<SQLRSSCValueExpr*> items) {
    SQLRSSCValueExprRefPtrList* l = new SQLRSSCValueExprRefPtrList();
    for (SQLRSSCValueExpr* e : items) l->Append(RefPtr<SQLRSSCValueExpr>(e));
    return l;
}

inline void Prepare(SQLRowSource& rs) {
    SQLPrepareContext ctx;
    rs.Prepare(ctx);
}

// Removes the temporary directory tmp, then executes rs and reads every row:
// "[" and the SQLSTATE of the file error that must propagate, "]" (or
// "[no error]").
inline std::string RunWithoutTmp(SQLRowSource& rs, const std::string& tmp) {
    std::filesystem::remove_all(tmp);
    rs.Exec();
    try {
        while (rs.Fetch()) {
        }
    } catch (const SQLExFileIOError& e) {
        return std::string("[") + e.sqlstate + "]";
    }
    return "[no error]";
}

}  // namespace rx
