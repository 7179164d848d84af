// What the tree-wide visitors do to every row source.
#include "sql/exectree/sqlrsvisitors.h"

#include "sql/exectree/sqlrsfetch.h"
#include "sql/expr/sqltextcontent.h"

#include "sql/exectree/sqlrowsource.h"
#include "sql/rowsource/sqlrscloner.h"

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
