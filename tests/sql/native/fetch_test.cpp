// The native fetch: the call order on its native statement (a recording
// one), binding, reprepare requests, detach and break; the same queries
// through the layer's own operators and through the native fetch over
// SQLite give the same rows; subqueries of row sources as native nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "../rowsource/rs_fixture.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "native_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlcase.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlstringops.h"
#include "sql/expr/sqltextcontent.h"
#include "sql/native/sqlnatfactory.h"
#include "sql/native/sqlnatfetch.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"
#include "../common/trace_capture.h"
#include "support/child.h"

namespace {

using nx::Sorted;
using nx::Text;

// Records every call; serves script rows of integers.
struct Recording : SQLRSNatStmt {
    // Borrowed, not owned. The destructor still writes through it, so the vector must outlive the
    // statement.
    std::vector<std::string>* log;
    // Script rows, one value per output column. Fetch indexes a row by target position, so a row
    // needs at least as many values as there are targets.
    std::vector<std::vector<int>> rows;
    // Index of the row the coming Fetch serves. Execute sets it back to 0, so a second execution
    // serves the script from its first row again.
    size_t next = 0;
    int reprepares = 0;  // Execute throws SQLExReprepareRequested so often
    // The value stores DefineOutput was handed. Fetch writes straight into them and does not own
    // them.
    Array<SQLValueStore*> targets;
    explicit Recording(std::vector<std::string>* log) : log(log) {}
    // Logged so that a test can see at which point of a call sequence the fetch drops its native
    // statement.
    ~Recording() override { log->push_back("delete"); }
    void Prepare(const char* text) override { log->push_back(std::string("Prepare ") + text); }
    // The call is logged before a possible throw, so a refused attempt shows in the log too. With
    // reprepares at 1 the first call throws and the second one succeeds.
    void Execute() override {
        log->push_back("Execute");
        next = 0;
        if (reprepares > 0) {
            reprepares--;
            throw SQLExReprepareRequested(String("again"));
        }
    }
    // Returns 1 with a row in the targets, or 0 at the end with the targets left as they were.
    // Reading a script of two rows to its end therefore logs three Fetch calls.
    int Fetch() override {
        log->push_back("Fetch");
        if (next >= rows.size()) return 0;
        for (int32_t i = 0; i < targets.Count(); i++) (*targets.At(i))->SetInteger(rows[next][size_t(i)]);
        next++;
        return 1;
    }
    void Break() override { log->push_back("Break"); }
    // The values are read at the moment of binding, so the log shows what the parameters held
    // then: one parameter holding 7 gives "BindParameters 7". An empty array gives the bare word.
    void BindParameters(Array<SQLParameter*>& p) override {
        std::string s = "BindParameters";
        for (int32_t i = 0; i < p.Count(); i++) s += " " + std::to_string((*p.At(i))->Value().GetInteger());
        log->push_back(s);
    }
    // Logs the number of descriptors. The targets are replaced, not added to, because a fetch
    // defines its output again on later executions and stale entries would shift the columns.
    void DefineOutput(Array<ColumnDescriptor>& d, Array<SQLValueStore*>& t) override {
        log->push_back("DefineOutput " + std::to_string(d.Count()));
        targets.Clear();
        for (int32_t i = 0; i < t.Count(); i++) targets.Append(*t.At(i));
    }
};

// The statement creators are plain functions that see nothing of the fixture, so the log, the
// reprepare count and the database handle reach them through these globals.
std::vector<std::string> calls;
// Copied into a statement when it is created. Set it before the fetch creates its statement, as a
// later change reaches just the statements made after it.
int nextReprepares = 0;
sqlite3* nativeDb = nullptr;

SQLRSNatStmt* RecordingCreator(dbs_session*) {
    Recording* r = new Recording(&calls);
    // Three values per row, for the three columns t_k, t_v and t_rcd_utc of ttbbb001.
    r->rows = {{1, 2, 0}, {3, 4, 0}};
    r->reprepares = nextReprepares;
    return r;
}
SQLRSNatStmt* SQLiteCreator(dbs_session*) { return sqlite_native_stmt(nativeDb); }

// i is the zero-based column index. Level 0 is the row source at hand and -1 the one enclosing it:
// inside EXISTS below, Ref(0, -1) becomes t0.t_a of the outer table while Ref(0) is t1.t_k.
SQLRSSCColumnRef* Ref(int i, int level = 0) {
    ColumnDescriptor d;
    d.Init("", ZSQL_INTEGER, 0, 0, 1, 2, 1);
    return new SQLRSSCColumnRef(d, i, level);
}
SQLRSSCValueExpr* I(int v) { return new SQLRSSCIntegerConst(v); }
// A comparison takes a list on both sides, so that rows can be compared as well as single values.
// Here both lists hold one entry.
SQLRSSCSearchCond* Cmp(SQLRSSCValueExpr* l, int op, SQLRSSCValueExpr* r) {
    pSQLRSSCValueExprList* a = new pSQLRSSCValueExprList;
    pSQLRSSCValueExprList* b = new pSQLRSSCValueExprList;
    a->Append(l);
    b->Append(r);
    return new SQLRSSCComparison(a, b, op);
}
// Compares the row of columns l1 and l2 with the row of constants r1 and r2. Under SQL's row
// order, (t_k,t_v) < (4,10) takes k below 4 whatever v is, and k = 4 if v is below 10, so (4,9)
// passes and (5,2) would not.
SQLRSSCSearchCond* Cmp2(int op, int l1, int l2, int r1, int r2) {
    pSQLRSSCValueExprList* a = new pSQLRSSCValueExprList;
    pSQLRSSCValueExprList* b = new pSQLRSSCValueExprList;
    a->Append(Ref(l1));
    a->Append(Ref(l2));
    b->Append(I(r1));
    b->Append(I(r2));
    return new SQLRSSCComparison(a, b, op);
}

// Adds to the session fixture what the creators read from the globals. These outlive a test, so
// SetUp resets them before the test body runs.
struct Fetches : nx::SessionTest {
    void SetUp() override {
        nx::SessionTest::SetUp();
        calls.clear();
        nextReprepares = 0;
        nativeDb = db.db;
    }
    std::unique_ptr<SQLRSNatFetch> Fetch(const char* table = "ttbbb001") {
        std::unique_ptr<SQLRSNatFetch> f(new SQLRSNatFetch(table, 0));
        return f;
    }
    // Prepares the fetch and then attaches it to the fixture's session. The tests push their
    // filters and projections before this step, so the statement's text is settled by the time
    // rows are asked for.
    void Ready(SQLRSNatFetch& f) {
        SQLPrepareContext ctx;
        f.Prepare(ctx);
        f.DoAttach(sessionId);
    }
};

// Follows one fetch through first execution, execution with a new parameter value, break, detach
// and a new attach, and compares the recorded native calls at each stage.
TEST_F(Fetches, CallOrderOnTheNativeStatement) {
    SQLRSNatSetStmtCreator(RecordingCreator);
    std::unique_ptr<SQLRSNatFetch> f = Fetch();
    SQLParameter p;
    p.Declare(ZSQL_INTEGER, 0, 1);
    p.SetInteger(7);
    // PushFilter takes the owning pointer and returns the row source to go on with. The raw
    // pointer stays usable because what comes back in self still holds the same fetch.
    SQLRowSourcePtr self(f.release());
    SQLSearchCondPtr rest;
    SQLRSNatFetch* raw = static_cast<SQLRSNatFetch*>(self.get());
    // The condition refers to p itself, not to its present value, which is why setting p to 8
    // further down is seen at the next binding.
    self = raw->PushFilter(std::move(self), SQLSearchCondPtr(Cmp(Ref(0), EQUAL, new SQLRSSCParameterRef(&p))), rest);
    // An empty rest means that the whole condition went into the statement and nothing is left for
    // a filter above it.
    EXPECT_FALSE(rest);
    // A parameter may change between executions, so the fetch is not constant. It does not depend
    // on an outer row either, so it is not variable, unlike the fetch with an outer reference in
    // SubqueriesAsNativeNodes.
    EXPECT_FALSE(raw->IsConstant(0));
    EXPECT_FALSE(raw->IsVariable(0));
    raw->Break();  // before the first execution: nothing
    EXPECT_TRUE(calls.empty());
    Ready(*raw);
    EXPECT_EQ(rx::Rows(*raw), "1,2,0 3,4,0");
    // Two script rows take three Fetch calls, the last of which reports the end. The column list
    // comes from the table description, and the parameter appears as a marker.
    const std::vector<std::string> first = {
        "Prepare SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 WHERE t0.t_k=?",
        "BindParameters 7", "DefineOutput 3", "Execute", "Fetch", "Fetch", "Fetch"};
    EXPECT_EQ(calls, first);
    calls.clear();
    p.SetInteger(8);
    raw->Exec();  // prepared: bound again and executed
    raw->Break();
    // There is no second Prepare: the native statement is kept, while binding and output
    // definition are repeated. Break now reaches the statement because it has been executed.
    EXPECT_EQ(calls, (std::vector<std::string>{"BindParameters 8", "DefineOutput 3", "Execute", "Break"}));
    calls.clear();
    // Detaching deletes the native statement. The Exec after the new attach therefore has to
    // create and prepare one again, with the same text as the first time.
    raw->DoDetach();
    raw->DoAttach(sessionId);
    raw->Exec();
    EXPECT_EQ(calls, (std::vector<std::string>{"delete", first[0], "BindParameters 8", "DefineOutput 3", "Execute"}));
    EXPECT_EQ(raw->SkipRows(1), 1);  // by fetching
}

// A reprepare request from Execute is answered once by preparing the text again and executing
// again. If that execution asks too, the exception goes to the caller.
TEST_F(Fetches, ReprepareRegeneratesOnce) {
    SQLRSNatSetStmtCreator(RecordingCreator);
    nextReprepares = 1;
    std::unique_ptr<SQLRSNatFetch> f = Fetch();
    Ready(*f);
    f->Exec();
    // The text is expected twice, once for the first preparation and once for the answer to the
    // request. The output definition is not repeated in that second round.
    const std::string text = "Prepare SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0";
    // No markers: no binding, except after the reprepare request.
    EXPECT_EQ(calls, (std::vector<std::string>{text, "DefineOutput 3", "Execute", text, "BindParameters", "Execute"}));

    // The first Execute uses up one request and is retried. The retry uses up the other and its
    // exception leaves Exec.
    nextReprepares = 2;  // a second request propagates
    std::unique_ptr<SQLRSNatFetch> g = Fetch();
    Ready(*g);
    EXPECT_THROW(g->Exec(), SQLExReprepareRequested);

    // An unknown session.
    EXPECT_THROW(g->DoAttach(sessionId + 1000), SQLException);
}

// Run in a child process because the failure ends the process rather than throwing. The test
// recognises it by the message in the child's error output.
TEST_F(Fetches, WithoutADriverFactoryTheProcessStops) {
    zt::ChildResult r = zt::run_in_child([this] {
        std::unique_ptr<SQLRSNatFetch> f = Fetch();
        Ready(*f);
        f->Exec();
    });
    EXPECT_NE(r.err.find("SQLRSNatStmt::CreateStmt() not implemented"), std::string::npos) << r.err;
}

// The data of ttbbb001 in SQLite and in memory: k, v (NULL as -1000), 0.
const std::vector<std::vector<int>> kData = {{1, 2}, {2, 7}, {3, -1000}, {4, 9}, {5, 12}, {6, 6}, {7, 1}, {8, 3},
                                             {9, 14}, {10, 10}};

// Runs each condition twice, once through SQLRSFilter over rows in memory and once pushed into a
// native fetch over SQLite, and compares the printed rows. They are compared unsorted, so both
// sides must deliver them in the order of insertion.
TEST_F(Fetches, SameRowsAsTheLayersOwnOperators) {
    // The same ten rows go into SQLite here and into a MemRowSource below, with -1000 turned into
    // NULL in both places. The third column is 0 throughout.
    for (auto& r : kData)
        db.Exec("INSERT INTO ttbbb001000 VALUES (" + std::to_string(r[0]) + "," +
                (r[1] == -1000 ? std::string("NULL") : std::to_string(r[1])) + ",0)");
    SQLRSNatSetStmtCreator(SQLiteCreator);
    SQLParameter p;
    p.Declare(ZSQL_INTEGER, 0, 1);
    p.SetInteger(4);
    // Functions rather than finished trees, because a condition is needed twice and the owning
    // pointer of each side takes its tree over. The two divisions of t_v by 4 tell real from
    // integer division: 9/4 is 2.25 or 2, and 14/4 is 3.5 or 3.
    const std::vector<std::function<SQLRSSCSearchCond*()>> conditions = {
        [] { return Cmp(Ref(0), EQUAL, I(3)); },
        [] {
            // Picks k 2, 4, 5 and 6. Row 3 has a NULL v, so v > 5 is unknown there and the row
            // falls out.
            pSQLRSSCSearchCondList* l = new pSQLRSSCSearchCondList;
            l->Append(Cmp(Ref(1), GREATER_THAN, I(5)));
            l->Append(Cmp(Ref(0), LESS_THAN, I(8)));
            return new SQLRSSCAnd(l);
        },
        [] { return Cmp2(LESS_THAN, 0, 1, 4, 10); },
        [] { return Cmp2(GREATER_THAN_OR_EQUAL, 0, 1, 4, 10); },
        [] {
            // Rows differ as soon as one pair differs, so (3,NULL) still differs from (1,2) by its
            // k. Together with k < 4 that leaves k 2 and 3.
            pSQLRSSCSearchCondList* l = new pSQLRSSCSearchCondList;
            l->Append(Cmp2(NOT_EQUAL, 0, 1, 1, 2));
            l->Append(Cmp(Ref(0), LESS_THAN, I(4)));
            return new SQLRSSCAnd(l);
        },
        [] { return new SQLRSSCNot(Cmp(Ref(1), EQUAL, I(2))); },
        [] { return new SQLRSSCIsNull(Ref(1)); },
        [] {
            // The set 1, 2, 3 is matched against t_v and picks k 1, 7 and 8.
            pSQLRSSCValueExprList* set = new pSQLRSSCValueExprList;
            for (int v : {1, 2, 3}) set->Append(I(v));
            return new SQLRSSCInSet(Ref(1), set);
        },
        [] {
            // BETWEEN takes three lists, for the value and its two bounds. This helper builds a
            // list of one entry.
            auto one = [](int v) {
                pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList;
                // A negative v stands for column t_k instead of a constant, so the call below
                // reads t_k between 2 and 5.
                l->Append(v < 0 ? static_cast<SQLRSSCValueExpr*>(Ref(0)) : I(v));
                return l;
            };
            return new SQLRSSCBetween(one(-1), one(2), one(5));
        },
        [] { return Cmp(new SQLRSSCAdd(Ref(0), Ref(1)), GREATER_THAN, I(10)); },
        [] { return Cmp(new SQLRSSCMultiply(Ref(0), I(2)), EQUAL, Ref(1)); },
        [] { return Cmp(new SQLRSSCModulo(Ref(0), I(3)), EQUAL, I(1)); },
        [] { return Cmp(new SQLRSSCDivide(Ref(1), I(4)), EQUAL, new SQLRSSCRealConst(2.25)); },
        [] { return Cmp(new SQLRSSCDivide(Ref(1), I(4)), EQUAL, I(3)); },
        [] { return Cmp(new SQLRSSCSubtract(Ref(0), new SQLRSSCRealConst(0.5)), LESS_THAN, I(2)); },
        [&p] { return Cmp(Ref(0), GREATER_THAN, new SQLRSSCParameterRef(&p)); },
    };
    for (size_t i = 0; i < conditions.size(); i++) {
        // Adds the index of the condition to a failure message, as the conditions carry no names.
        SCOPED_TRACE(i);
        MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER});
        for (auto& r : kData) m->AddRow({r[0], r[1] == -1000 ? MemCell::Null() : MemCell(r[1]), 0});
        SQLRSFilter own{SQLRowSourcePtr(m), SQLSearchCondPtr(conditions[i]())};
        rx::Prepare(own);
        // The layer's own operators give the expected rows, so no result is written out by hand.
        const std::string want = rx::Rows(own);

        SQLRowSourcePtr self(new SQLRSNatFetch("ttbbb001", 0));
        SQLRSNatFetch* f = static_cast<SQLRSNatFetch*>(self.get());
        SQLSearchCondPtr rest;
        self = f->PushFilter(std::move(self), SQLSearchCondPtr(conditions[i]()), rest);
        // Must hold before the rows are compared: a leftover condition is not applied here, and
        // the fetch alone would then return too many rows.
        EXPECT_FALSE(rest) << Text(f->GetStatement());
        Ready(*f);
        EXPECT_EQ(rx::Rows(*f), want) << Text(f->GetStatement());
    }

    // A DISTINCT projection.
    MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER});
    for (auto& r : kData) m->AddRow({r[0], r[1] == -1000 ? MemCell::Null() : MemCell(r[1]), 0});
    // A function again, since the projection in memory and the pushed one each need a list of
    // their own.
    auto list = [] {
        SQLRSSCValueExprRefPtrList* l = new SQLRSSCValueExprRefPtrList;
        l->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCModulo(Ref(0), I(3))));
        return l;
    };
    SQLRSProject own(SQLRowSourcePtr(m), list(), 1);
    rx::Prepare(own);
    // DISTINCT promises no order, so both sides are sorted. For k from 1 to 10, k % 3 leaves the
    // three values 0, 1 and 2.
    const std::string want = Sorted(rx::Rows(own));
    SQLRowSourcePtr self(new SQLRSNatFetch("ttbbb001", 0));
    SQLRSNatFetch* f = static_cast<SQLRSNatFetch*>(self.get());
    std::unique_ptr<SQLRSSCValueExprRefPtrList> l(list());
    int distinct = 1;
    // The projection is taken whole: the expression and DISTINCT both show up in the statement's
    // text, and distinct is still 1 after the call.
    self = f->PushProject(std::move(self), *l, distinct);
    EXPECT_EQ(distinct, 1);
    EXPECT_EQ(Text(f->GetStatement()), "SELECT DISTINCT (t0.t_k%3) FROM ttbbb001000 t0");
    Ready(*f);
    EXPECT_EQ(Sorted(rx::Rows(*f)), want);
}

// When an expression can't be written natively, the fetch still narrows its select list to the
// columns the expression needs.
TEST_F(Fetches, ARefusedProjectionKeepsOnlyTheColumnsItUses) {
    SQLRowSourcePtr self(new SQLRSNatFetch("ttbbb001", 0));
    SQLRSNatFetch* f = static_cast<SQLRSNatFetch*>(self.get());
    SQLRSSCValueExprRefPtrList l;
    l.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCDivide(Ref(1), Ref(1))));  // division by a column: refused
    int distinct = 0;
    self = f->PushProject(std::move(self), l, distinct);
    // The expression uses t_v alone, so t_k and t_rcd_utc are dropped.
    EXPECT_EQ(Text(f->GetStatement()), "SELECT t0.t_v FROM ttbbb001000 t0");
    ASSERT_EQ(l.Count(), 1);
    l.First();
    EXPECT_TRUE(l.Current()->Get()->IsColumnRef());
    // The entry of the list has been replaced by a plain column reference. Its index is 0 and no
    // longer 1, because t_v is now the first column the statement delivers.
    EXPECT_EQ(static_cast<SQLRSSCColumnRef*>(l.Current()->Get())->GetColumnIndex(), 0);
}

TEST_F(Fetches, SubqueriesAsNativeNodes) {
    // EXISTS (filter over a native fetch, correlated to the outer statement).
    std::unique_ptr<SQLRSNatStatement> outer(Table("ttaaa001"));
    SQLRowSourcePtr inner(new SQLRSNatFetch("ttbbb001", 0));
    // The condition ties the inner t_k to column 0 of the enclosing statement. This level of -1 is
    // resolved when the subquery is merged into outer.
    SQLRowSourcePtr filter(new SQLRSFilter(std::move(inner), SQLSearchCondPtr(Cmp(Ref(0), EQUAL, Ref(0, -1)))));
    std::unique_ptr<SQLRSSCSearchCond> taken, rest;
    // The EXISTS condition is offered to the outer statement. An empty rest shows that the
    // subquery, its filter included, became part of the text, where the inner table gets the alias
    // t1.
    SQLRSNatStatement::MergeFilter(outer.get(), new SQLRSSCExists(std::move(filter)), taken, rest, nullptr, nullptr);
    EXPECT_FALSE(rest);
    EXPECT_EQ(Text(outer.get()), "SELECT t0.t_a,t0.t_b,t0.t_c,t0.t_rcd_utc FROM ttaaa001000 t0 WHERE EXISTS(SELECT "
                                 "t1.t_k,t1.t_v,t1.t_rcd_utc FROM ttbbb001000 t1 WHERE t1.t_k=t0.t_a)");
    EXPECT_EQ(db.Prepares(Text(outer.get())), "");

    // An uncorrelated native fetch whose reference reaches outside every
    // statement: an outer-reference marker the fetch binds.
    SQLRowSourcePtr self(new SQLRSNatFetch("ttbbb001", 0));
    SQLRSNatFetch* f = static_cast<SQLRSNatFetch*>(self.get());
    SQLSearchCondPtr left;
    // Here no statement encloses the fetch, so level -1 can't be written as a column. It becomes a
    // marker whose value comes from the outer row, and the fetch counts as variable.
    self = f->PushFilter(std::move(self), SQLSearchCondPtr(Cmp(Ref(0), EQUAL, Ref(1, -1))), left);
    EXPECT_FALSE(left);
    EXPECT_TRUE(f->IsVariable(0));
    EXPECT_EQ(Text(f->GetStatement()), "SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 WHERE t0.t_k=?");
}

// e (taken over) translated at k: "translated" (its text into text when
// asked), or the reason of the refusal.
std::string Translated(SQLRSSCValueExpr* e, SQLNatTranslation& k, std::string* text = nullptr) {
    // Frees e on return and on a refusal alike. It is declared before r, so the translation is
    // destroyed before the expression it was made from.
    std::unique_ptr<SQLRSSCValueExpr> owned(e);
    SQLNatExprPtr r;
    try {
        // A refusal arrives as SQLExUnsupported, and its message is the result. Other exceptions
        // pass on to the test.
        NatTranslateValueExpr(e, r, k);
    } catch (SQLExUnsupported& x) {
        return std::string(x.GetMessage().c_str());
    }
    // Written on success alone, so after a refusal the caller's string keeps its former content.
    if (text) {
        StringPrinter p;
        SQLRSNatGenContext c;
        r->WriteSQL(p, c);
        // Ends the text, which is then read from the buffer as a C string.
        p.Terminate();
        *text = p.Buffer();
    }
    return std::string("translated");
}

// Feeds single expressions to the translation and checks the reason given for a refusal, next to
// one expression that is accepted.
TEST_F(Fetches, RefusalReasons) {
    SQLNatTranslation k;
    Array<SQLNatExprPtr> level;
    std::unique_ptr<SQLRSNatStatement> s(Table("ttbbb001"));
    s->SelectExpressions(level);
    // Makes the table's select expressions the innermost scope, in which Ref(0) finds t0.t_k. The
    // array has to stay alive until the matching Pop.
    k.Push(&level);
    auto reason = [&](SQLRSSCValueExpr* e) { return Translated(e, k); };
    EXPECT_EQ(reason(new SQLRSSCIndexing(Ref(0), I(1))), "Array expression is not a column reference");
    EXPECT_EQ(reason(new SQLRSSCReinterpretCast(Ref(0), ZSQL_DATE)), "unsupported expression in reinterpret cast");
    // Dividing by 0.0 gives infinity in IEEE arithmetic, a value the translation does not write.
    EXPECT_EQ(reason(new SQLRSSCRealConst(1.0 / 0.0)), "Real constant that is not finite not supported");
    // Constant divisors such as 2 or 4 are accepted in the other tests. A constant 0 is refused
    // with the same reason a divisor gets that might turn out to be zero.
    EXPECT_EQ(reason(new SQLRSSCDivide(Ref(0), I(0))), "Division by a value that may be zero not supported");
    EXPECT_EQ(reason(new SQLRSSCAdd(Ref(0), I(1))), "translated");
    ColumnDescriptor array;
    // The last argument is 3 where Ref passes 1, which makes this an array column. Referenced at
    // level -1 it would have to be bound as a parameter, hence the wording of the refusal.
    array.Init("", ZSQL_INTEGER, 0, 0, 1, 2, 3);
    EXPECT_EQ(reason(new SQLRSSCColumnRef(array, 0, -1)), "Array parameter not supported");
    // A string constant is a bound value, never text.
    SQLNatExprPtr r;
    // The quote inside the string would need escaping if it were written into the SQL. As a bound
    // value it appears as a marker.
    std::unique_ptr<SQLRSSCStringConst> q(new SQLRSSCStringConst(3, "a'b"));
    NatTranslateValueExpr(q.get(), r, k);
    StringPrinter p;
    SQLRSNatGenContext c;
    r->WriteSQL(p, c);
    p.Terminate();
    EXPECT_STREQ(p.Buffer(), "?");
    k.Pop();
}

}  // namespace

namespace {

// One logical column may be spread over several native ones. The fetch must put the pieces
// together, so that its column indexes follow the table description and not the native table.
TEST_F(Fetches, SplitStringsAndArraysComeBackAsOneValue) {
    ASSERT_NE(build("table ttord002 compnr 0\n" + std::string(zt::counters()) +
                    "column orno long\ncolumn text string 600\ncolumn amount double array 2\n"
                    "column rcd_utc time\nindex 1 unique orno\n"),
              nullptr);
    // Seven native columns stand behind four logical ones: the string of 600 takes t_text_1 to
    // t_text_3, and the array of two takes t_amount_1 and t_amount_2.
    db.Exec("CREATE TABLE ttord002000 (t_orno INTEGER, t_text_1 TEXT, t_text_2 TEXT, t_text_3 TEXT, t_amount_1 REAL, "
            "t_amount_2 REAL, t_rcd_utc INTEGER)");
    // The first two pieces are filled to 255 characters and differ in their letter, so a lost,
    // shortened or swapped piece changes the joined string of 513 characters.
    const std::string a(255, 'a'), b(255, 'b');
    db.Exec("INSERT INTO ttord002000 VALUES (1,'" + a + "','" + b + "','ccc',1.5,NULL,77)");
    SQLRSNatSetStmtCreator(SQLiteCreator);
    SQLRSNatFetch f("ttord002", 0);
    Ready(f);
    f.Exec();
    ASSERT_EQ(f.Fetch(), 1);
    EXPECT_EQ(f.GetValueStoreAddr(0)->GetInteger(), 1);
    SQLValueStore* text = f.GetValueStoreAddr(1);
    // The string is built from pointer and length, so the comparison does not depend on a
    // terminating zero.
    EXPECT_EQ(std::string(text->GetString(), text->GetLength()), a + b + "ccc");
    SQLValueStore* amount = f.GetValueStoreAddr(2);
    ASSERT_EQ(amount->GetType(), ZSQL_ARRAY);
    EXPECT_EQ(amount->GetElement(0).GetReal(), 1.5);
    // NULL is kept per element: the second is NULL while the first holds 1.5.
    EXPECT_TRUE(amount->GetElement(1).IsNull());
    // Index 3, although the time is the seventh native column.
    EXPECT_EQ(f.GetValueStoreAddr(3)->GetTimestamp(), 77);
    EXPECT_EQ(f.Fetch(), 0);
}

}  // namespace

namespace {

// The printout of a fetch shows the statement's text and what its markers are bound to.
TEST_F(Fetches, PrintsItsTextAndSlots) {
    SQLRowSourcePtr self(new SQLRSNatFetch("ttbbb001", 0));
    SQLRSNatFetch* f = static_cast<SQLRSNatFetch*>(self.get());
    SQLSearchCondPtr rest;
    self = f->PushFilter(std::move(self), SQLSearchCondPtr(Cmp(Ref(0), EQUAL, Ref(1, -1))), rest);
    // Turned on just around Print and reset to 0 afterwards, so that later tests do not trace.
    set_trace_flags(1);
    // The captured lines are shared by the whole program, so lines from before are dropped first.
    trace_lines.clear();
    f->Print();
    set_trace_flags(0);
    std::string all;
    for (auto& l : trace_lines) all += l + "\n";
    EXPECT_NE(all.find("statement: \"SELECT t0.t_k,t0.t_v,t0.t_rcd_utc FROM ttbbb001000 t0 WHERE t0.t_k=?\""),
              std::string::npos)
        << all;
    // Slots are counted from 1. The pair is level and column index, as given to Ref(1, -1).
    EXPECT_NE(all.find("1: Outer reference: (-1,1)"), std::string::npos) << all;
}

}  // namespace

namespace {

// The SQLite factory, recording what EXTRACT and CONVERT_TZ hand it.
class DialectRecorder : public SQLRSNatStatementFactory {
public:
    // A wrapper that notes what it is handed and passes the call on unchanged, so translations
    // come out as they would from inner. It borrows inner, and the tests also use that pointer to
    // put the former factory back.
    explicit DialectRecorder(SQLRSNatStatementFactory* inner) : inner(inner) {}
    SQLRSNatStatementFactory* inner;
    // -1 until an EXTRACT arrives, so a missing call can't pass for field 0.
    int field = -1;
    SQLRSSCValueExpr* zones[2] = {nullptr, nullptr};

    void CreateExtract(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* operand, int f) override {
        // Recorded before the call is passed on, because the inner factory may refuse by throwing
        // and nothing after it would then run.
        field = f;
        inner->CreateExtract(r, k, operand, f);
    }
    void CreateConvertTZ(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* t, SQLRSSCValueExpr* from,
                         SQLRSSCValueExpr* to) override {
        zones[0] = from;
        zones[1] = to;
        inner->CreateConvertTZ(r, k, t, from, to);
    }
    std::string ShadowTableName(const dbs_dd* shadow) override { return inner->ShadowTableName(shadow); }
    SQLRSNatDerivedTable* CreateDerivedTable() override { return inner->CreateDerivedTable(); }
    SQLNatExprPtr CreateTextLiteral(const char* b, uint32_t n) override { return inner->CreateTextLiteral(b, n); }
    // Within the class this name hides the global log of native calls, so the two do not mix.
    std::vector<std::string> calls;  // the arithmetic and CASE operations asked for
    void CreateAdd(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* l, SQLRSSCValueExpr* x) override {
        calls.push_back("Add");
        inner->CreateAdd(r, k, l, x);
    }
    void CreateSubtract(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* l, SQLRSSCValueExpr* x) override {
        calls.push_back("Subtract");
        inner->CreateSubtract(r, k, l, x);
    }
    void CreateMultiply(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* l, SQLRSSCValueExpr* x) override {
        calls.push_back("Multiply");
        inner->CreateMultiply(r, k, l, x);
    }
    void CreateDivide(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* l, SQLRSSCValueExpr* x) override {
        calls.push_back("Divide");
        inner->CreateDivide(r, k, l, x);
    }
    void CreateConcatenate(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* l, SQLRSSCValueExpr* x) override {
        calls.push_back("Concatenate");
        inner->CreateConcatenate(r, k, l, x);
    }
    void CreateModulo(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* l, SQLRSSCValueExpr* x) override {
        calls.push_back("Modulo");
        inner->CreateModulo(r, k, l, x);
    }
    void CreateCast(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* o, int t, int32_t n, int f) override {
        inner->CreateCast(r, k, o, t, n, f);
    }
    void CreateFold(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* o, int u) override {
        inner->CreateFold(r, k, o, u);
    }
    void CreateSubstr(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* s, SQLRSSCValueExpr* a,
                      SQLRSSCValueExpr* n) override {
        inner->CreateSubstr(r, k, s, a, n);
    }
    void CreateSimpleCase(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* o, List<WhenClause*>& w,
                          SQLRSSCValueExpr* e) override {
        // The entry holds the number of WHEN branches and whether there is an ELSE. Two branches
        // with an ELSE give "SimpleCase 2 else".
        calls.push_back("SimpleCase " + std::to_string(w.Count()) + (e ? " else" : ""));
        caseOperand = o;
        inner->CreateSimpleCase(r, k, o, w, e);
    }
    void CreateSearchedCase(SQLNatExprPtr& r, SQLNatTranslation& k, List<WhenClause*>& w,
                            SQLRSSCValueExpr* e) override {
        calls.push_back("SearchedCase " + std::to_string(w.Count()) + (e ? " else" : ""));
        inner->CreateSearchedCase(r, k, w, e);
    }
    void CreateCoalesce(SQLNatExprPtr& r, SQLNatTranslation& k, List<SQLRSSCValueExpr*>& a) override {
        calls.push_back("Coalesce " + std::to_string(a.Count()));
        inner->CreateCoalesce(r, k, a);
    }
    SQLRSSCValueExpr* caseOperand = nullptr;
    // TRIM's specification and operands as they came
    int trimSpec = -1;
    SQLRSSCValueExpr *trimCharacter = nullptr, *trimSource = nullptr;
    void CreateTrim(SQLNatExprPtr& r, SQLNatTranslation& k, int spec, SQLRSSCValueExpr* c,
                    SQLRSSCValueExpr* s) override {
        // The SQLite dialect refuses TRIM, so these three have to be stored before inner is
        // called.
        trimSpec = spec;
        trimCharacter = c;
        trimSource = s;
        inner->CreateTrim(r, k, spec, c, s);
    }
    void CreateSetFunction(SQLNatExprPtr& r, SQLNatTranslation& k, int kind, int d, SQLRSSCValueExpr* a) override {
        inner->CreateSetFunction(r, k, kind, d, a);
    }
    SQLNatExprPtr CreateTimestampLiteral(uint32_t l, int32_t h) override { return inner->CreateTimestampLiteral(l, h); }
    SQLNatExprPtr CreateIntervalDaysLiteral(int32_t v) override { return inner->CreateIntervalDaysLiteral(v); }
    SQLNatExprPtr CreateIntervalSecondsLiteral(int64_t v) override { return inner->CreateIntervalSecondsLiteral(v); }
    SQLNatExprPtr CreateRawLiteral(const void* b, uint32_t n) override { return inner->CreateRawLiteral(b, n); }
    SQLNatExprPtr CreateValueLiteral(const SQLValueStore& v) override { return inner->CreateValueLiteral(v); }
    SQLNatExprPtr CreateOuterColumnRef(int32_t l, int32_t c, const ColumnDescriptor& d) override {
        return inner->CreateOuterColumnRef(l, c, d);
    }
    SQLNatExprPtr CreateParameterRef(SQLParameter* p) override { return inner->CreateParameterRef(p); }
    void CreateAnd(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCSearchCond*>& o) override {
        inner->CreateAnd(r, k, o);
    }
    void CreateOr(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCSearchCond*>& o) override {
        inner->CreateOr(r, k, o);
    }
    void CreateNot(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCSearchCond* o) override { inner->CreateNot(r, k, o); }
    void CreateComparison(SQLNatCondPtr& r, SQLNatTranslation& k, int op, List<SQLRSSCValueExpr*>& l,
                          List<SQLRSSCValueExpr*>& x) override {
        inner->CreateComparison(r, k, op, l, x);
    }
    void CreateBetween(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCValueExpr*>& v,
                       List<SQLRSSCValueExpr*>& lo, List<SQLRSSCValueExpr*>& hi) override {
        inner->CreateBetween(r, k, v, lo, hi);
    }
    void CreateInSet(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* v,
                     List<SQLRSSCValueExpr*>& s) override {
        inner->CreateInSet(r, k, v, s);
    }
    void CreateInSubquery(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* v, SQLRowSource* q) override {
        inner->CreateInSubquery(r, k, v, q);
    }
    void CreateLikeWithEscape(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* o, SQLRSSCValueExpr* p,
                              SQLRSSCValueExpr* e) override {
        inner->CreateLikeWithEscape(r, k, o, p, e);
    }
    void CreateLike(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* o, SQLRSSCValueExpr* p) override {
        inner->CreateLike(r, k, o, p);
    }
};

}  // namespace

// What the dialect is handed: EXTRACT's field, CONVERT_TZ's two zones; a
// text content is refused; a pass-through function is written with its
// translated arguments.
TEST_F(Fetches, FunctionsReachTheDialectWithTheirArguments) {
    // Lives on the stack of the test but is installed for the whole process, so the former factory
    // must be back in place before the test ends.
    DialectRecorder recording(getSQLRSNatStatementFactory());
    SQLRSNatSetStatementFactory(&recording);
    SQLNatTranslation k;
    Array<SQLNatExprPtr> level;
    std::unique_ptr<SQLRSNatStatement> s(Table("ttbbb001"));
    s->SelectExpressions(level);
    k.Push(&level);
    auto reason = [&](SQLRSSCValueExpr* e, std::string* text = nullptr) { return Translated(e, k, text); };
    for (int field : {0, 3, 5}) {
        auto* x = new SQLRSSCExtract(field);
        x->AddArgument(RefPtr<SQLRSSCValueExpr>(Ref(2)));
        // The outcome of the translation is ignored, as what counts here is the field that reached
        // the dialect.
        reason(x);
        EXPECT_EQ(recording.field, field);
    }
    auto* tz = new SQLRSSCConvertTZ();
    // These two references keep the zones alive after Translated has freed the CONVERT_TZ
    // expression, so their addresses can still be compared.
    RefPtr<SQLRSSCValueExpr> from(new SQLRSSCStringConst(3, "UTC")), to(new SQLRSSCStringConst(3, "CET"));
    tz->AddArgument(RefPtr<SQLRSSCValueExpr>(Ref(2)));
    tz->AddArgument(from);
    tz->AddArgument(to);
    reason(tz);
    // Compares addresses, which shows that the very operands arrive, and in the order from, to.
    EXPECT_EQ(recording.zones[0], from.Get());
    EXPECT_EQ(recording.zones[1], to.Get());
    // TRIM: its specification, its character (none: a blank) and its source
    for (int spec : {SQLRSSCTrim::LEADING, SQLRSSCTrim::TRAILING, SQLRSSCTrim::BOTH})
        for (bool withCharacter : {true, false}) {
            // Without a character a null pointer is passed, and the dialect must receive it as
            // null rather than as a substituted blank.
            RefPtr<SQLRSSCValueExpr> character(withCharacter ? new SQLRSSCStringConst(1, "x") : nullptr);
            RefPtr<SQLRSSCValueExpr> source(new SQLRSSCStringConst(3, "xyx"));
            EXPECT_EQ(reason(new SQLRSSCTrim(spec, character, source)), "TRIM not supported by the SQLite dialect");
            EXPECT_EQ(recording.trimSpec, spec);
            EXPECT_EQ(recording.trimCharacter, character.Get());
            EXPECT_EQ(recording.trimSource, source.Get());
        }
    EXPECT_EQ(reason(new SQLRSSCTextContent(I(1), new SQLRSSCStringConst(1, "e"), 100)),
              "text_content function is not supported");
    auto* args = new pSQLRSSCValueExprList;
    args->Append(Ref(0));
    args->Append(I(7));
    std::string text;
    EXPECT_EQ(reason(new SQLRSSCPTFunc("max", args), &text), "translated");
    // The function name is written as given, and its arguments are translated: column 0 becomes
    // t0.t_k and the constant stays 7.
    EXPECT_EQ(text, "max(t0.t_k,7)");
    auto* bad = new pSQLRSSCValueExprList;
    bad->Append(new SQLRSSCTextContent(I(1), new SQLRSSCStringConst(1, "e"), 100));
    // One argument that can't be translated refuses the whole call, with the reason of that
    // argument.
    EXPECT_EQ(reason(new SQLRSSCPTFunc("max", bad)), "text_content function is not supported");
    k.Pop();
    // Needed before recording goes out of scope, as later translations would otherwise call a
    // destroyed factory.
    SQLRSNatSetStatementFactory(recording.inner);
}

// Each arithmetic operator and each kind of CASE reaches the dialect
// through its own operation, with its parts.
TEST_F(Fetches, ArithmeticAndCaseReachTheirOwnFactoryOperations) {
    DialectRecorder recording(getSQLRSNatStatementFactory());
    SQLRSNatSetStatementFactory(&recording);
    SQLNatTranslation k;
    Array<SQLNatExprPtr> level;
    std::unique_ptr<SQLRSNatStatement> s(Table("ttbbb001"));
    s->SelectExpressions(level);
    k.Push(&level);
    std::string text;
    // Translated takes e over and frees it, so a case can be run once.
    struct Case {
        SQLRSSCValueExpr* e;
        const char* call;
        const char* op;  // in the dialect's text
    } cases[] = {
        {new SQLRSSCAdd(Ref(0), I(1)), "Add", "+"},
        {new SQLRSSCSubtract(Ref(0), I(1)), "Subtract", "-"},
        {new SQLRSSCMultiply(Ref(0), I(2)), "Multiply", "*"},
        {new SQLRSSCDivide(Ref(0), I(2)), "Divide", "/"},
        {new SQLRSSCModulo(Ref(0), I(3)), "Modulo", "%"},
        {new SQLRSSCConcatenate(new SQLRSSCStringConst(1, "a"), new SQLRSSCStringConst(1, "b")), "Concatenate", "||"},
    };
    for (const Case& c : cases) {
        recording.calls.clear();
        text.clear();
        EXPECT_EQ(Translated(c.e, k, &text), "translated") << c.call;
        // Exactly one entry shows that the operator went to its own operation and not through
        // another one. ASSERT stops the test here, because the next line reads the first entry.
        ASSERT_EQ(recording.calls.size(), 1u) << c.call;
        EXPECT_EQ(recording.calls[0], c.call);
        EXPECT_NE(text.find(c.op), std::string::npos) << text;
    }
    // Builds n WHEN branches with results counting up from 10. For n = 2 the plain form reads WHEN
    // 0 THEN 10 WHEN 1 THEN 11, and with conditions the tests become t_k = 0 and t_k = 1.
    auto clauses = [](int n, bool conditions) {
        auto* l = new List<WhenClause*>();
        for (int i = 0; i < n; i++)
            l->Append(conditions ? new WhenClause(Cmp(Ref(0), EQUAL, I(i)), I(10 + i))
                                 : new WhenClause(I(i), I(10 + i)));
        return l;
    };
    SQLRSSCValueExpr* operand = Ref(0);
    // Drops the entry of the last operator, so the final comparison sees the CASE forms and
    // COALESCE alone.
    recording.calls.clear();
    EXPECT_EQ(Translated(new SQLRSSCSimpleCase(operand, clauses(2, false), I(9)), k, &text),
              "CASE not supported by the SQLite dialect");
    EXPECT_EQ(recording.caseOperand, operand);
    // Passes no ELSE, so the recorded entry ends after the count.
    Translated(new SQLRSSCSearchedCase(clauses(3, true), nullptr), k, &text);
    auto* args = new List<WhenClause*>();
    // COALESCE takes its arguments as clauses with a single value each. The dialect then gets them
    // as a plain list of four expressions.
    for (int i = 0; i < 4; i++) args->Append(new WhenClause(I(i)));
    Translated(new SQLRSSCCoalesce(args), k, &text);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"SimpleCase 2 else", "SearchedCase 3", "Coalesce 4"}));
    k.Pop();
    SQLRSNatSetStatementFactory(recording.inner);
}
