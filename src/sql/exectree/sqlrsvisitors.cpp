// What the tree-wide visitors do to every row source.
#include "sql/exectree/sqlrsvisitors.h"

#include "sql/exectree/sqldbinstance.h"
#include "sql/exectree/sqlrsfetch.h"
#include "sql/expr/sqlsearchcond.h"
#include "sql/expr/sqlvalueexpr.h"
#include "sql/expr/sqltextcontent.h"

#include "sql/exectree/sqlrowsource.h"
#include "sql/rowsource/sqlrscloner.h"

// Does the work of a tree walk at each node it reaches: the overload for the node's kind changes
// its state or deadline, or passes the session, time-out or buffer size on to it. The two instance
// visitors gather an answer in their own fields instead, so one of them serves a single walk and
// is read after Accept returns. The functions at the end wrap that sequence.
void SQLAttachVisitor::VisitRowSource(SQLRowSource* rs) { rs->SetState(SQL_RS_ATTACHED); }

void SQLDetachVisitor::VisitRowSource(SQLRowSource* rs) { rs->SetState(SQL_RS_PREPARED); }

void SQLSetTimeOutVisitor::VisitRowSource(SQLRowSource* rs) { rs->SetDeadline(deadline); }

void SQLSetTimeOutVisitor::Visit(SQLRSFetch* fetch) { fetch->DoSetTimeOut(deadline); }

void SQLAttachVisitor::Visit(SQLRSCloner* cloner) { cloner->SetSessionId(sessionId); }

void SQLDetachVisitor::Visit(SQLRSCloner* cloner) { cloner->DetachClones(); }

void SQLAttachVisitor::Visit(SQLRSFetch* fetch) { fetch->DoAttach(sessionId); }

void SQLDetachVisitor::Visit(SQLRSFetch* fetch) { fetch->DoDetach(); }

void SQLAttachVisitor::Visit(SQLRSSCTextContent* text) { text->SetSession(sessionId); }

void SQLDetachVisitor::Visit(SQLRSSCTextContent* text) { text->ClearSession(); }

void SQLRSSetBufferSizeVisitor::Visit(SQLRSFetch* fetch) { fetch->SetBufferSize(size); }

void SQLOperatesOnThisDBInstanceVisitor::Visit(SQLRSFetch* fetch) {
    if (!fetch->OperatesOnThisDBInstance(instance)) result = 0;
}

// The result starts at 1 and can only drop to 0, so the order of the nodes does not matter and a
// tree without fetches counts as a match.
void SQLOperatesOnThisDBInstanceVisitor::Visit(SQLRSCloner*) { result = 0; }

void SQLOperatesOnThisDBInstanceVisitor::Visit(SQLRSSCTextContent* text) {
    // Without an instance to compare with, the text is asked about identity 0.
    if (!text->OperatesOnThisDBInstance(instance ? instance->GetIdentity() : 0)) result = 0;
}

void SQLGetDBInstanceVisitor::Visit(SQLRSFetch* fetch) {
    // A null instance means both "no fetch yet" and "fetches disagree"; ok tells them apart. For
    // fetches of A, B, A the second clears the instance, and without this test the third would set
    // it to A again.
    if (!ok) return;
    SQLDatabaseInstance* own = fetch->GetDBInstance();
    if (!instance) {
        instance = own;
    } else if (!SQLDatabaseInstance::IsSame(own, instance)) {
        ok = 0;
        instance = nullptr;
    }
}

void SQLGetDBInstanceVisitor::Visit(SQLRSCloner*) {
    ok = 0;
    instance = nullptr;
}

SQLDatabaseInstance* SQLTreeDBInstance(SQLRowSource* tree) {
    SQLGetDBInstanceVisitor v;
    tree->Accept(v);
    return v.GetInstance();
}

bool SQLOperatesOnThisDBInstance(SQLRSSCSearchCond* x, SQLDatabaseInstance* instance) {
    SQLOperatesOnThisDBInstanceVisitor v(instance);
    x->Accept(v);
    return v.GetResult() != 0;
}

bool SQLOperatesOnThisDBInstance(SQLRSSCValueExpr* x, SQLDatabaseInstance* instance) {
    SQLOperatesOnThisDBInstanceVisitor v(instance);
    x->Accept(v);
    return v.GetResult() != 0;
}
