// Small builders of expression trees for the expression tests, and the
// value of an evaluated tree as text.
#pragma once

#include <cstdio>
#include <string>

#include "sql/common/sqlexception.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"

namespace ex {

inline SQLRSSCValueExpr* S(const std::string& t) {
    return new SQLRSSCStringConst(static_cast<uint32_t>(t.size()), t.data());
}
inline SQLRSSCValueExpr* I(int v) { return new SQLRSSCIntegerConst(v); }
// A constant whose value is NULL.
inline SQLRSSCValueExpr* Null() {
    SQLRSSCIntegerConst* c = new SQLRSSCIntegerConst(0);
    const_cast<SQLValueStore&>(c->Value()).SetNull();
    return c;
}

// Binds and evaluates e (then deletes it): "i:", "d:", "t:", "s:" or "x:"
// with the value, "NULL", or the exception as "STATE/code" or, with
// messages, "STATE message".
inline std::string Value(SQLRSSCValueExpr* e, bool messages = false) {
    SQLPrepareContext ctx;
    SQLValueStore* v = e->GetValueStore(ctx);
    std::string out;
    try {
        e->Evaluate();
        if (v->IsNull()) out = "NULL";
        else if (v->GetType() == ZSQL_INTEGER) out = "i:" + std::to_string(v->GetInteger());
        else if (v->GetType() == ZSQL_REAL) {
            char t[32];
            snprintf(t, sizeof t, "r:%g", v->GetReal());
            out = t;
        } else if (v->GetType() == ZSQL_DATE) out = "d:" + std::to_string(v->GetDate());
        else if (v->GetType() == ZSQL_TIMESTAMP) out = "t:" + std::to_string(v->GetTimestamp());
        else out = std::string(v->GetType() == ZSQL_RAW ? "x:" : "s:") +
                   std::string(reinterpret_cast<const char*>(v->GetBytes()), v->GetLength());
    } catch (const SQLException& x) {
        out = x.sqlstate;
        out.append(messages ? " " : "/");
        out.append(messages ? std::string(x.GetMessage().c_str()) : std::to_string(x.GetNativeCode()));
    }
    delete e;
    return out;
}

}  // namespace ex
