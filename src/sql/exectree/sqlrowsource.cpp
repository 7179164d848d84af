// The template methods of SQLRowSource: traces, state, limits, deadline and
// counters around the nodes' hooks.
#include "sql/exectree/sqlrowsource.h"

#include <cassert>
#include <new>

#include "platform/ipc/ipc_dir.h"
#include "sql/common/sqlclock.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlrsvisitors.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"

namespace {

int32_t sequenceCounter = 0;  // the last sequence number given

SQLLogger& Log() { return *SQLLogger::Instance(); }
// Execution traces run per row: no text is built for a logger that drops it.
bool ExecTraceOn() { return SQLLogger::Instance()->Traces(SQL_TRACE_EXEC); }

}  // namespace

int SQLRowSourceInProcess(void) { return ipc_dir_active(); }

// The number is drawn before the body runs, because Trace already writes it; the first node gets
// 1. plainRows starts at the value for no limit and no deadline, in step with maxRows and
// deadline.
SQLRowSource::SQLRowSource()
    : state(SQL_RS_BUILT), maxRows(-1), deadline(0), rowsFetched(0), sequenceId(++sequenceCounter), plainRows(INT32_MAX) {
    Trace("SQLRowSource constructor");
}

SQLRowSource::~SQLRowSource() { Trace("SQLRowSource destructor"); }

void SQLRowSource::TracePrefix() {
    if (!ExecTraceOn()) return;
    Log() << String(ipc_dir_active() ? "[s" : "[") << static_cast<int>(sequenceId) << String("]");
}

void SQLRowSource::Trace(const char* text) {
    if (!ExecTraceOn()) return;
    TracePrefix();
    Log() << String(text) << NewLine;
}

void SQLRowSource::Own(const SQLRowSourcePtr& self) const {
    assert(self.get() == this);
    (void)self;
}

// The node comes before its children. Attach, SetTimeOut, SetBufferSize and Close reach the
// subtree through this walk, so a child left out by AcceptChildren would miss all of them.
void SQLRowSource::Accept(SQLVisitor& visitor) {
    visitor.VisitRowSource(this);
    AcceptChildren(visitor);
}

std::unique_ptr<SQLExecTree> SQLRowSource::Optimize(std::unique_ptr<SQLExecTree> self) {
    assert(self.get() == this);
    SQLRowSourcePtr root(static_cast<SQLRowSource*>(self.release()));
    root = root->SimplifyTree(std::move(root), nullptr);
    if (SQLLogger::Instance()->TraceOn(SQL_TRACE_OPTIMIZE)) {
        Log() << String("SQL execution tree after simplification:") << NewLine;
        root->Print();
    }
    // A pass may put another node at the top, so root is stored anew and OptimizeNode goes to the
    // node that ends up there. The trace above shows the tree before the filters move.
    root = root->PushDownFilters(std::move(root), nullptr, nullptr);
    root->OptimizeNode();
    return root;
}

int SQLRowSource::Prepare(SQLPrepareContext& context) {
    Trace("SQLRowSource::Prepare()");
    try {
        int result = DoPrepare(context);
        state = SQL_RS_PREPARED;
        return result;
    } catch (...) {
        Trace("SQLRowSource::Prepare() failed");
        throw;
    }
}

void SQLRowSource::Attach(int32_t sessionId) {
    if (ExecTraceOn()) {
        TracePrefix();
        Log() << String("SQLRowSource::Attach(SessionId = ") << static_cast<int>(sessionId) << String(")") << NewLine;
    }
    try {
        SQLAttachVisitor v(sessionId);
        Accept(v);
    } catch (...) {
        if (ExecTraceOn()) {
            String text("unknown exception");
            try {
                // Throwing again inside the handler lets the inner handlers sort the current
                // exception by type just to find a text; the outer one stays active for the throw
                // after the detach walk.
                throw;
            } catch (const SQLException& e) {
                text = e.GetMessage();
            } catch (const std::bad_alloc&) {
                text = String("out of memory");
            } catch (...) {
            }
            TracePrefix();
            Log() << String("SQLRowSource::Attach failed (") << text << String(")") << NewLine;
        }
        // The failure may come halfway through the tree, so the detach walk can also meet nodes
        // that were not attached yet.
        SQLDetachVisitor d;
        Accept(d);
        throw;
    }
    Trace("SQLRowSource::Attach succeeded");
    state = SQL_RS_ATTACHED;
}

int SQLRowSource::SetMaxRows(int32_t n) {
    if (ExecTraceOn()) {
        TracePrefix();
        Log() << String("SQLRowSource::SetMaxRows(") << static_cast<int>(n) << String(")") << NewLine;
    }
    maxRows = n;
    // plainRows has to follow maxRows, or Fetch's short road would run past the limit: with a
    // limit of 10 and no deadline it serves rowsFetched 0 to 9, and the next call goes to
    // FetchChecked, which returns 0.
    SetPlainRows();
    return DoSetMaxRows(n);
}

void SQLRowSource::SetTimeOut(int32_t d) {
    if (ExecTraceOn()) {
        TracePrefix();
        Log() << String("SQLRowSource::SetTimeOut(") << static_cast<long long>(d) << String(")") << NewLine;
    }
    SQLSetTimeOutVisitor v(d);
    Accept(v);
}

void SQLRowSource::SetBufferSize(int32_t n) {
    if (ExecTraceOn()) {
        TracePrefix();
        Log() << String("SQLRowSource::SetBufferSize(") << static_cast<int>(n) << String(")") << NewLine;
    }
    SQLRSSetBufferSizeVisitor v(n);
    Accept(v);
}

int32_t SQLRowSource::Exec() {
    Trace("SQLRowSource::Exec()");
    try {
        DoExec();
    } catch (const SQLException& e) {
        if (ExecTraceOn()) {
            TracePrefix();
            Log() << String("SQLRowSource::Exec() failed ") << static_cast<int>(e.GetNativeCode()) << String(" '")
                  << e.GetMessage() << String("' ") << String(e.sqlstate) << NewLine;
        }
        throw;
    } catch (...) {
        Trace("SQLRowSource::Exec() failed");
        throw;
    }
    Trace("SQLRowSource::Exec() succeeded");
    // The count starts afresh with each successful run, so the row limit holds per Exec and not
    // over the life of the tree.
    rowsFetched = 0;
    state = SQL_RS_EXECUTED;
    return 0;
}

void SQLRowSource::CheckDeadline() {
    // The deadline second itself still passes: with a deadline of 100, second 100 goes on and 101
    // throws.
    if (deadline == 0 || SQLCurrentSeconds() <= deadline) return;
    Trace("Reached TimeOut value: no row");
    throw SQLExZDBError(313);
}

int SQLRowSource::FetchChecked() {
    bool tracing = ExecTraceOn();
    if (tracing) Trace("SQLRowSource::Fetch()");
    // The deadline is tested before the row limit, so a source past both throws 313 and does not
    // return 0.
    if (deadline != 0) CheckDeadline();
    if (maxRows >= 0 && rowsFetched >= maxRows) {
        if (tracing) {
            TracePrefix();
            Log() << String("Reached MaxRows value ") << static_cast<int>(maxRows) << String(": no row") << NewLine;
        }
        return 0;
    }
    int r;
    try {
        r = tracing ? DoFetchTraced() : DoFetch();
    } catch (...) {
        Trace("SQLRowSource::Fetch() failed");
        throw;
    }
    if (tracing) {
        if (r) {
            TracePrefix();
            Log() << String("Row: ") << NewLine << Indent;
            int32_t n = DoGetNumCols();
            for (int32_t i = 0; i < n; i++) {
                Log() << static_cast<int>(i) << String(":");
                DoGetValueStoreAddr(i)->Print();
                Log() << NewLine;
            }
            Log() << Unindent;
        } else {
            Trace("No rows");
        }
    }
    // Calls are counted, not rows: the Fetch that finds the end adds one too, here as on the short
    // road.
    rowsFetched++;
    return r;
}

int32_t SQLRowSource::SkipRows(int32_t n) {
    if (ExecTraceOn()) {
        TracePrefix();
        Log() << String("SQLRowSource::SkipRows(") << static_cast<int>(n) << String(")") << NewLine;
    }
    int32_t k = 0;
    try {
        CheckDeadline();
        if (n > 0) {
            k = DoSkipRows(n);
            // A negative count asks for skipping by Fetch. The test on ++k ends the loop without
            // reading one row too many: for n of 2 it fetches twice, and with a single row left it
            // returns 1. Rows passed this way count towards the row limit.
            if (k < 0) {
                k = 0;
                while (Fetch()) {
                    if (++k >= n) break;
                }
            }
        }
    } catch (...) {
        Trace("SQLRowSource::SkipRows() failed");
        throw;
    }
    if (ExecTraceOn()) {
        TracePrefix();
        Log() << String("Skipped: ") << static_cast<int>(k) << NewLine;
    }
    return k;
}

int SQLRowSource::Break() {
    Trace("SQLRowSource::Break()");
    int r = DoBreak();
    // Back to attached, so the same tree can be executed again without a new Attach; the subquery
    // predicates rely on this between evaluations.
    state = SQL_RS_ATTACHED;
    return r;
}

void SQLRowSource::Close() {
    Trace("SQLRowSource::Close()");
    try {
        SQLDetachVisitor d;
        Accept(d);
    } catch (...) {
        Trace("SQLRowSource::Close() failed");
    }
    // Set after a failed detach as well, since the exception ends in the handler above: the caller
    // of Close does not learn of it.
    state = SQL_RS_PREPARED;
}

void SQLRowSource::Print() {
    SQLLogger& log = Log();
    if (log.flags == 0) return;
    if (log.TraceOn(SQL_TRACE_EXEC)) TracePrefix();
    else log << String(ipc_dir_active() ? "[s" : "[") << static_cast<int>(sequenceId) << String("]");
    if (log.TraceOn(SQL_TRACE_COLUMNS)) {
        log << String("Column descriptors:") << NewLine << Indent;
        int32_t n = DoGetNumCols();
        for (int32_t i = 0; i < n; i++) {
            log << static_cast<int>(i) << String(": ");
            DoGetColumnDescriptor(i)->Dump();
            log << NewLine;
        }
        log << Unindent;
    }
    DoPrint();
}

// A row source that is no fetch itself (a grouping, a union over fetches)
// declines to take a join: the join stays with the layer above it.
SQLRowSourcePtr SQLRowSource::CreateLeftOuterJoin(SQLRowSourcePtr self, int, SQLRSFetch*, SQLRSSCSearchCond*,
                                                  int& created) {
    // With created at 0 the caller gets its own tree back unchanged, and the other operand and the
    // condition, untouched here, are still in its hands.
    created = 0;
    return self;
}

SQLRowSourcePtr SQLRowSource::CreateJoin(SQLRowSourcePtr self, int, SQLRowSource*, SQLRSSCSearchCond*, int& created) {
    created = 0;
    return self;
}

SQLRowSourcePtr SQLRowSource::CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition) {
    // The new join takes over both the tree and the raw condition pointer, so the caller must not
    // delete the condition afterwards.
    auto* join = new SQLRSConstLeftOuterJoin(std::move(self), SQLSearchCondPtr(condition));
    join->KeepWithLayer();
    return SQLRowSourcePtr(join);
}

SQLChildLevel::SQLChildLevel(SQLPrepareContext& context, SQLRowSource* child) : context(context) {
    int32_t n = child->GetNumCols();
    SQLValueStore** stores = new SQLValueStore*[n > 0 ? n : 1];
    try {
        for (int32_t i = 0; i < n; i++) stores[i] = child->GetValueStoreAddr(i);
    } catch (...) {
        delete[] stores;
        throw;
    }
    context.Push(stores, n);  // takes the array, also when it refuses
    try {
        context.PushSource(child);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the level pushed just before has
        // to be popped here.
        context.Pop();
        throw;
    }
}

SQLChildLevel::~SQLChildLevel() {
    // Taken off in the reverse of the order in which the constructor put them on.
    context.PopSource();
    context.Pop();
}

SQLRowSourcePtr SQLOptimizeRowSource(SQLRowSourcePtr tree) {
    // The pointer is read first because tree is emptied by the move into the argument. The cast
    // back rests on a row source's Optimize returning a row source again.
    SQLRowSource* receiver = tree.get();
    std::unique_ptr<SQLExecTree> root = receiver->Optimize(std::move(tree));
    return SQLRowSourcePtr(static_cast<SQLRowSource*>(root.release()));
}
