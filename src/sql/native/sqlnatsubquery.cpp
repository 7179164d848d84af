// createNatSubquery of the row sources: a subtree as one native statement
// (owned by the caller), or none when any part of it cannot be expressed;
// one function per operator over its parts.
#include "sql/native/sqlnatsubquery.h"

#include "sql/common/sqlexception.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrsunary.h"
#include "sql/rowsource/sqlrsunion.h"

// Turns a row source tree into one native statement by recursion: each operator first has its
// child or children translated, then passes the results to its NatSubquery function, which merges
// the operator into them. NULL means that a part has no native form, and it travels up unchanged,
// since each NatSubquery function returns NULL for a NULL child. The translation k is shared by
// the whole walk. Refusals thrown by the translation are not caught here, so a caller has to
// expect both NULL and an exception.
SQLRSNatStatement* NatCreateSubquery(SQLRowSource* rs, SQLNatTranslation& k) {
    switch (rs->GetKind()) {
    case SQL_RS_NAT_FETCH: return rs->createNatSubquery(&k);
    // A hints node adds nothing to the statement; its child is translated in its place.
    case SQL_RS_HINTS: return NatCreateSubquery(static_cast<SQLRSUnary*>(rs)->Child(), k);
    case SQL_RS_FILTER: {
        SQLRSFilter* f = static_cast<SQLRSFilter*>(rs);
        return NatSubqueryFilter(NatCreateSubquery(f->Child(), k), f->Condition(), k);
    }
    case SQL_RS_PROJECT: {
        SQLRSProject* p = static_cast<SQLRSProject*>(rs);
        return NatSubqueryProject(NatCreateSubquery(p->Child(), k), p->Expressions(), p->IsDistinct(), k);
    }
    case SQL_RS_GROUP: {
        SQLRSGroup* g = static_cast<SQLRSGroup*>(rs);
        return NatSubqueryGroup(NatCreateSubquery(g->Child(), k), *g->GroupColumns(), *g->Specifications());
    }
    case SQL_RS_UNION: {
        SQLRSUnion* u = static_cast<SQLRSUnion*>(rs);
        std::unique_ptr<SQLRSNatStatement> left(NatCreateSubquery(u->Left(), k));
        // A left side without a native form ends the work before the right side is looked at.
        if (!left) return nullptr;
        return NatSubqueryUnion(left.release(), NatCreateSubquery(u->Right(), k), u->IsAll());
    }
    case SQL_RS_JOIN: {
        SQLRSJoin* j = static_cast<SQLRSJoin*>(rs);
        std::unique_ptr<SQLRSNatStatement> left(NatCreateSubquery(j->Left(), k));
        if (!left) return nullptr;
        return NatSubqueryJoin(left.release(), NatCreateSubquery(j->Right(), k), j->JoinType(), j->Condition(), k);
    }
    case SQL_RS_CONST_LEFT_OUTER_JOIN: {
        SQLRSConstLeftOuterJoin* c = static_cast<SQLRSConstLeftOuterJoin*>(rs);
        return NatSubqueryConstLeftOuterJoin(NatCreateSubquery(c->Child(), k), c->Condition(), k);
    }
    // Nullify, prepare, sort and the company-number join never translate.
    default: return nullptr;
    }
}

SQLRSNatStatement* NatSubqueryFilter(SQLRSNatStatement* child, SQLRSSCSearchCond* condition, SQLNatTranslation& k) {
    std::unique_ptr<SQLRSNatStatement> s(child);
    if (!s) return nullptr;
    std::unique_ptr<SQLRSSCSearchCond> translated, remaining;
    // The merge works on a clone, which leaves the row source's own condition as it was. It may
    // translate a part and hand back the rest in remaining; no row source above a subquery could
    // apply that rest, so any remainder makes the whole filter untranslatable.
    SQLRSNatStatement::MergeFilter(s.get(), condition->Clone(nullptr), translated, remaining, &k, nullptr);
    return remaining ? nullptr : s.release();
}

SQLRSNatStatement* NatSubqueryProject(SQLRSNatStatement* child, SQLRSSCValueExprRefPtrList& list, int distinct,
                                      SQLNatTranslation& k) {
    std::unique_ptr<SQLRSNatStatement> s(child);
    if (!s) return nullptr;
    int d = distinct;
    SQLRSSCValueExprRefPtrList copy;
    // The merge gets a list and a distinct flag of its own, so changes it makes to either do not
    // reach the row source.
    for (int ok = list.First(); ok; ok = list.Next()) copy.Append(*list.Current());
    return SQLRSNatStatement::MergeProject(s.get(), copy, d, &k, nullptr) ? s.release() : nullptr;
}

SQLRSNatStatement* NatSubqueryGroup(SQLRSNatStatement* child, SQLGroupColumns& columns, SQLGroupSpecList& specs) {
    std::unique_ptr<SQLRSNatStatement> s(child);
    if (!s) return nullptr;
    return SQLRSNatStatement::MergeGroup(s.get(), columns, specs) ? s.release() : nullptr;
}

SQLRSNatStatement* NatSubqueryUnion(SQLRSNatStatement* left, SQLRSNatStatement* right, int all) {
    std::unique_ptr<SQLRSNatStatement> l(left), r(right);
    if (!l || !r) return nullptr;
    // The left statement becomes the union. The right one is freed on return after success as
    // well, so the merge must not leave a pointer to that statement object in the left one.
    return SQLRSNatStatement::MergeUnion(l.get(), all, r.get()) ? l.release() : nullptr;
}

SQLRSNatStatement* NatSubqueryJoin(SQLRSNatStatement* left, SQLRSNatStatement* right, int type,
                                   SQLRSSCSearchCond* condition, SQLNatTranslation& k) {
    std::unique_ptr<SQLRSNatStatement> l(left), r(right);
    if (!l || !r) return nullptr;
    return SQLRSNatStatement::MergeJoin(l.get(), type, r.get(), condition, &k) ? l.release() : nullptr;
}

SQLRSNatStatement* NatSubqueryConstLeftOuterJoin(SQLRSNatStatement* child, SQLRSSCSearchCond* condition,
                                                 SQLNatTranslation& k) {
    std::unique_ptr<SQLRSNatStatement> s(child);
    if (!s) return nullptr;
    // No success flag is read here, unlike in the other merges; when the merge throws, s frees the
    // child.
    SQLRSNatStatement::MergeConstLeftOuterJoin(s.get(), condition, &k);
    return s.release();
}
