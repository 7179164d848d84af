// The row-source base over in-memory rows: limits, deadlines, skipping,
// traces, sequence numbers, state, and the database instance.
#include <gtest/gtest.h>

#include "platform/ipc/ipc_dir.h"
#include "sql/common/sqlclock.h"
#include "sql/common/sqlexception.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/value/sqlvaluetype.h"
#include "support/child.h"
#include "support/memrowsource/memrowsource.h"
#include "../common/trace_capture.h"

namespace {

// Gives a source with the values 0 to n - 1 that is prepared but not executed, so a test must call
// Exec before it fetches. The context lives only for the Prepare call.
std::unique_ptr<MemRowSource> Rows(int n) {
    std::unique_ptr<MemRowSource> m(new MemRowSource({ZSQL_INTEGER}));
    for (int i = 0; i < n; i++) m->AddRow({i});
    SQLPrepareContext ctx;
    m->Prepare(ctx);
    return m;
}

// Returns the number of rows, which is one less than the number of Fetch calls: the last call is
// the one that finds no row.
int FetchAll(SQLRowSource& rs) {
    int n = 0;
    while (rs.Fetch()) n++;
    return n;
}

// Switches tracing off when the test ends, also when a failed ASSERT returns early or an exception
// passes, so that later tests do not run with trace flags left on.
struct TraceOff {
    ~TraceOff() { set_trace_flags(0); }
};

}  // namespace

TEST(SQLRowSource, MaxRowsCountsFetchesSinceExec) {
    auto m = Rows(5);
    m->SetMaxRows(0);
    m->Exec();
    EXPECT_EQ(m->Fetch(), 0);
    EXPECT_EQ(m->fetches, 0);  // the hook is not asked
    m->SetMaxRows(2);
    m->Exec();
    EXPECT_EQ(FetchAll(*m), 2);
    m->Exec();  // a new execution allows n rows again
    EXPECT_EQ(FetchAll(*m), 2);
    // A limit of -1 means no limit, whereas 0 above allowed no row at all.
    m->SetMaxRows(-1);
    m->Exec();
    EXPECT_EQ(FetchAll(*m), 5);
    int before = m->fetches;
    EXPECT_EQ(m->Fetch(), 0);  // past the end the hook is still asked and counted
    EXPECT_EQ(m->fetches, before + 1);
    // Counts the requests since the last Exec, not the rows: 5 rows, the call in FetchAll that
    // found the end, and the extra Fetch above make 7.
    EXPECT_EQ(m->RowsFetched(), 7);
}

// A leaf whose rows never end, many at once as well.
class EndlessRows : public MemRowSource {
public:
    EndlessRows() : MemRowSource({ZSQL_INTEGER}) {}

protected:
    int DoFetch() override { return 1; }
    // Claims n rows without writing to the block, so a request for INT32_MAX rows costs no time or
    // memory.
    int32_t DoFetchBlock(SQLRSBlock&, int32_t n) override { return n; }
};

// One execution past 2^31 rows: the count goes on, and a row limit still
// holds against it.
TEST(SQLRowSource, RowCountGoesPastTwoToTheThirtyOne) {
    EndlessRows m;
    SQLPrepareContext ctx;
    m.Prepare(ctx);
    m.Exec();
    SQLRSBlock block;
    // One call takes the count right up to the 32-bit limit.
    EXPECT_EQ(m.FetchBlock(block, INT32_MAX), INT32_MAX);
    EXPECT_EQ(m.FetchBlock(block, 10), 0);  // the short road's room is used up
    EXPECT_EQ(m.Fetch(), 1);
    EXPECT_EQ(m.Fetch(), 1);
    // The addition is done in 64 bits because INT32_MAX + 2 would overflow an int.
    EXPECT_EQ(m.RowsFetched(), int64_t{INT32_MAX} + 2);
    // A limit set in the middle of an execution applies at once. The count is 2147483649 by now;
    // held in 32 bits it would have wrapped to a negative number, and the limit would seem not yet
    // reached.
    m.SetMaxRows(INT32_MAX);
    EXPECT_EQ(m.Fetch(), 0);
    EXPECT_EQ(m.RowsFetched(), int64_t{INT32_MAX} + 2);
}

TEST(SQLRowSource, DeadlineGives313) {
    auto m = Rows(3);
    m->Exec();
    // The time-out is a point in time in seconds, not a duration, so an hour from now must be
    // added to the current time.
    m->SetTimeOut(static_cast<int32_t>(SQLCurrentSeconds() + 3600));
    EXPECT_EQ(m->Fetch(), 1);
    m->SetTimeOut(1);  // long past
    try {
        m->Fetch();
        FAIL() << "no time-out";
    } catch (const SQLExZDBError& e) {
        EXPECT_EQ(e.GetNativeCode(), 313);
        EXPECT_STREQ(e.sqlstate, "QP999");
    }
    // Skipping obeys the deadline as well, and like Fetch checks it before the rows are asked.
    EXPECT_THROW(m->SkipRows(1), SQLExZDBError);
    EXPECT_EQ(m->fetches, 1);  // no child was asked
    // Zero removes the deadline. The time-out did not end the execution, so the next row can still
    // be fetched without a new Exec.
    m->SetTimeOut(0);
    EXPECT_EQ(m->Fetch(), 1);
}

TEST(SQLRowSource, SkipRows) {
    auto m = Rows(5);
    m->Exec();
    // A count of zero or less is answered with 0 and does not touch the rows.
    EXPECT_EQ(m->SkipRows(0), 0);
    EXPECT_EQ(m->SkipRows(-3), 0);
    EXPECT_EQ(m->fetches, 0);
    EXPECT_EQ(m->SkipRows(3), 3);  // by fetching: the node cannot skip itself
    // The value may only be read if there is a row, hence ASSERT. Rows 0, 1 and 2 were skipped, so
    // the current one holds 3 and only the row with 4 is left for the next skip.
    ASSERT_EQ(m->Fetch(), 1);
    EXPECT_EQ(m->GetValueStoreAddr(0)->GetInteger(), 3);
    EXPECT_EQ(m->SkipRows(4), 1);  // fewer when the rows end
}

TEST(SQLRowSource, ExecutionTraceAndSequenceNumbers) {
    TraceOff off;
    auto a = Rows(1);
    auto b = Rows(0);
    // Numbers are given out in order of construction, so this holds only while no other row source
    // is built between a and b.
    EXPECT_EQ(b->SequenceId(), a->SequenceId() + 1);
    set_trace_flags(SQL_TRACE_EXEC);
    trace_lines.clear();
    a->Exec();
    a->Fetch();
    a->Fetch();
    a->Break();
    // The number depends on how many row sources the process has built before, so the expected
    // lines are put together from it.
    std::string n = std::to_string(a->SequenceId());
    std::vector<std::string> expected = {
        "[" + n + "]SQLRowSource::Exec()", "[" + n + "]SQLRowSource::Exec() succeeded",
        "[" + n + "]SQLRowSource::Fetch()", "[" + n + "]Row: ",
        "   0:Int:0", "[" + n + "]SQLRowSource::Fetch()",
        "[" + n + "]No rows", "[" + n + "]SQLRowSource::Break()",
    };
    EXPECT_EQ(trace_lines, expected);

    trace_lines.clear();
    // Runs in a child because the changed hooks apply to the whole process and would alter the
    // prefix of every later trace. With them removed, the prefix gains an "s" before the number.
    zt::ChildResult r = zt::run_in_child([&] {
        ipc_dir_set_hooks(nullptr, nullptr, nullptr, nullptr);  // runs in process from now on
        a->SetMaxRows(0);
        a->Fetch();
        printf("%s", trace_lines.empty() ? "" : trace_lines.back().c_str());
    });
    EXPECT_EQ(r.out, "[s" + n + "]Reached MaxRows value 0: no row");
    set_trace_flags(0);
    trace_lines.clear();
    // With the flags cleared, a fetch must leave no line behind.
    a->Fetch();
    EXPECT_TRUE(trace_lines.empty());
}

// A logger whose text goes nowhere: every write is counted.
class DroppingLogger : public CaptureLogger {
public:
    bool Discards() const override { return true; }
};

TEST(SQLRowSource, NoTraceTextForALoggerThatDropsIt) {
    TraceOff off;
    auto a = Rows(2);
    // The drop logger is a local object, so the previous logger has to be put back before the test
    // ends. The checks in between are EXPECTs, which do not return early.
    SQLLogger* saved = SQLLogger::Instance();
    DroppingLogger drop;
    // The execution trace is switched on here, so only the answer of Discards can keep the text
    // from being written.
    drop.flags = SQL_TRACE_EXEC;
    SQLLogger::SetInstance(&drop);
    a->Exec();
    EXPECT_EQ(a->Fetch(), 1);
    EXPECT_EQ(a->Fetch(), 1);
    EXPECT_EQ(a->Fetch(), 0);
    a->Break();
    SQLLogger::SetInstance(saved);
    EXPECT_TRUE(drop.lines.empty());
    // Looks at the unfinished line too: text written without a line end would not show up in
    // lines.
    EXPECT_TRUE(drop.current.empty());
    EXPECT_EQ(a->fetches, 3);  // the rows themselves are unchanged
}

TEST(SQLRowSource, StatesThroughAttachBreakClose) {
    auto m = Rows(1);
    EXPECT_EQ(m->GetState(), SQL_RS_PREPARED);
    m->Attach(7);
    EXPECT_EQ(m->GetState(), SQL_RS_ATTACHED);
    m->Exec();
    EXPECT_EQ(m->GetState(), SQL_RS_EXECUTED);
    m->Break();
    // Break goes back one step only, to ATTACHED, so the source could be executed again; it takes
    // Close to return to PREPARED.
    EXPECT_EQ(m->GetState(), SQL_RS_ATTACHED);
    m->Close();
    EXPECT_EQ(m->GetState(), SQL_RS_PREPARED);
    // Built directly instead of through Rows, which would already have prepared it. Its defaults
    // are no row limit and no deadline.
    MemRowSource fresh({ZSQL_INTEGER});
    EXPECT_EQ(fresh.GetState(), SQL_RS_BUILT);
    EXPECT_EQ(fresh.GetMaxRows(), -1);
    EXPECT_EQ(fresh.GetDeadline(), 0);
}

TEST(SQLDatabaseInstance, IsSameAndClone) {
    SQLDatabaseInstance none1, none2, one(3), two(4);
    EXPECT_TRUE(SQLDatabaseInstance::IsSame(&none1, &none2));
    EXPECT_FALSE(SQLDatabaseInstance::IsSame(&one, &none1));
    EXPECT_FALSE(SQLDatabaseInstance::IsSame(&none1, &one));
    // Identities 3 and 4 count as the same: what matters is whether both have an identity or both
    // have none.
    EXPECT_TRUE(SQLDatabaseInstance::IsSame(&one, &two));
    one.SetCreatesJoins(1);
    one.SetProperty4(2);
    std::unique_ptr<SQLDatabaseInstance> c(one.Clone());
    EXPECT_EQ(c->GetIdentity(), 3);
    EXPECT_EQ(c->CreatesJoins(), 1);
    // Clone keeps the identity and the joins setting, but this property starts again at 0.
    EXPECT_EQ(c->GetProperty4(), 0);  // not copied
}

TEST(SQLValueTypeSet, AcceptsPromotesAndSingles) {
    SQLValueTypeSet s;
    s.Add(ZSQL_INTEGER);
    EXPECT_TRUE(s.Accepts(ZSQL_REAL));
    // An integer is accepted where a real is asked for, but has to be promoted first; asking for
    // an integer needs no promotion.
    EXPECT_TRUE(s.NeedsPromotion(ZSQL_REAL));
    EXPECT_FALSE(s.NeedsPromotion(ZSQL_INTEGER));
    EXPECT_EQ(SQLValueTypeSet::All().Bits(), 0x77f);
    SQLValueTypeSet a(ZSQL_INTEGER | ZSQL_DATE), b(ZSQL_REAL | ZSQL_DATE);
    // Integer on one side and real on the other meet in real, while the date is in both sets and
    // stays.
    EXPECT_EQ(SQLValueTypeSet::Common(a, b).Bits(), ZSQL_DATE | ZSQL_REAL);
    // Changes a itself: the date is dropped and only the numeric type remains.
    a.NumericContext();
    EXPECT_EQ(a.Bits(), ZSQL_INTEGER);
    int t = 0;
    // Integer and real still count as one type, real, because an integer can be promoted to it.
    // Integer and date have no such common type, so there is no single one.
    EXPECT_TRUE(SQLValueTypeSet(ZSQL_INTEGER | ZSQL_REAL).SingleType(&t));
    EXPECT_EQ(t, ZSQL_REAL);
    EXPECT_FALSE(SQLValueTypeSet(ZSQL_INTEGER | ZSQL_DATE).SingleType(&t));
    SQLIntStack st;
    st.Push(1);
    st.Push(2);
    EXPECT_EQ(st.Peek(0), 2);
    // Positions count down from the top: 0 is the last value pushed, -1 the one below it.
    EXPECT_EQ(st.Peek(-1), 1);
    EXPECT_EQ(st.Pop(), 2);
}

TEST(SQLRowSource, FailedAttachDetachesAndFailedCloseIsSwallowed) {
    TraceOff off;
    auto m = Rows(1);
    // Makes a single walk over the tree fail, so the second Attach below succeeds; it is set again
    // before Close.
    m->failWalks = 1;
    m->failCode = 313;
    set_trace_flags(SQL_TRACE_EXEC);
    trace_lines.clear();
    EXPECT_THROW(m->Attach(3), SQLExZDBError);
    std::string n = std::to_string(m->SequenceId());
    // ASSERT, because the next check reads the second line.
    ASSERT_GE(trace_lines.size(), 2u);
    EXPECT_EQ(trace_lines[1], "[" + n + "]SQLRowSource::Attach failed (Query time out error)");
    EXPECT_EQ(m->GetState(), SQL_RS_PREPARED);  // detached again
    m->Attach(3);
    m->failWalks = 1;
    m->Close();  // never throws
    EXPECT_EQ(trace_lines.back(), "[" + n + "]SQLRowSource::Close() failed");
    // The state moves on although the close failed; the failure shows only in the trace.
    EXPECT_EQ(m->GetState(), SQL_RS_PREPARED);
}

TEST(SQLRowSource, PrintWritesThePrefixAndTheNode) {
    TraceOff off;
    auto m = Rows(2);
    set_trace_flags(SQL_TRACE_COLUMNS);
    trace_lines.clear();
    m->Print();
    std::string n = std::to_string(m->SequenceId());
    // One heading, one line for the single column and one for the node itself. ASSERT guards the
    // three reads below.
    ASSERT_EQ(trace_lines.size(), 3u);
    EXPECT_EQ(trace_lines[0], "[" + n + "]Column descriptors:");
    // Only the prefix with the column's position is compared, so the test does not depend on how a
    // descriptor is printed.
    EXPECT_EQ(trace_lines[1].substr(0, 6), "   0: ");
    EXPECT_EQ(trace_lines[2], "MemRowSource(2 rows)");
}
