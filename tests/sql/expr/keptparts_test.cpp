// The parts of a correlated subquery that read no enclosing row: a join
// below the correlated filter runs once per execution of the statement, not
// once per outer row, with the same answers; a new execution reads it
// again; it is read only as far as a run asks, and a failure of a row comes
// where it would come without it, every time a run reaches that row.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../cond/cond_fixture.h"
#include "../rowsource/rs_fixture.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "support/memrowsource/memrowsource.h"

using namespace cx;

namespace {

constexpr auto Ints = MemIntRows;
using rx::IntColumn;

// (a JOIN b) WHERE a.c0 = outer.c0: only the filter reads the outer row.
SQLRowSourcePtr CorrelatedJoin(MemRowSource* a, MemRowSource* b) {
    SQLRowSourcePtr join(new SQLRSJoin(SQL_INNER_JOIN, SQLRowSourcePtr(a), SQLRowSourcePtr(b), nullptr));
    SQLRSSCComparison* eq = new SQLRSSCComparison(L({new SQLRSSCColumnRef(IntColumn(), 0, 0)}),
                                                  L({new SQLRSSCColumnRef(IntColumn(), 0, -1)}), EQUAL);
    return SQLRowSourcePtr(new SQLRSFilter(std::move(join), SQLSearchCondPtr(eq)));
}

// The rows of one execution of the statement, "," between rows.
std::string Execution(SQLRowSource& statement) {
    std::string seen;
    statement.Exec();
    while (statement.Fetch()) seen += (seen.empty() ? "" : ",") + std::to_string(statement.GetValueStoreAddr(0)->GetInteger());
    statement.Break();
    return seen;
}

}  // namespace

TEST(KeptParts, AJoinUnderACorrelatedCountRunsOncePerExecution) {
    // SELECT (SELECT COUNT(*) FROM a JOIN b WHERE a.c0 = o.c0) FROM o
    MemRowSource* a = Ints({1, 2, 2});
    MemRowSource* b = Ints({7, 8});
    SQLGroupSpecList* specs = new SQLGroupSpecList();
    specs->Append(SQLRSGroupSpec());
    SQLRowSourcePtr count(new SQLRSGroup(CorrelatedJoin(a, b), new SQLGroupColumns(), specs));
    SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCScalarSubquery(std::move(count))));
    SQLRSProject statement(SQLRowSourcePtr(Ints({1, 2, 3, 2})), list, 0);
    SQLPrepareContext ctx;
    statement.Prepare(ctx);
    EXPECT_EQ(Execution(statement), "2,4,0,4");
    EXPECT_EQ(a->execs, 1);
    EXPECT_EQ(b->execs, 3);  // once per row of a, in the one run of the join
    // the next execution may see other rows
    a->AddRow({MemCell(3)});
    EXPECT_EQ(Execution(statement), "2,4,2,4");
    EXPECT_EQ(a->execs, 2);
    EXPECT_EQ(b->execs, 7);
}

TEST(KeptParts, RowsAreReadAsFarAsARunAsksAndAFailureComesAgain) {
    // EXISTS (SELECT * FROM a JOIN b WHERE a.c0 = o.c0), a's third row failing
    MemRowSource* a = Ints({1, 2, 3});
    a->failAt = 2;
    MemRowSource* b = Ints({5});
    SQLRSSCExists* exists = new SQLRSSCExists(CorrelatedJoin(a, b));
    std::unique_ptr<MemRowSource> outer(Ints({1, 3, 2, 3}));
    SQLPrepareContext ctx;
    outer->Prepare(ctx);
    std::string seen;
    {
        SQLChildLevel level(ctx, outer.get());
        exists->AttachContext(ctx);
        outer->Exec();
        while (outer->Fetch()) {
            try {
                seen += exists->Evaluate() == TV_TRUE ? "T" : "F";
            } catch (const SQLExZDBError&) {
                seen += "x";
            }
            seen += std::to_string(a->execs);
        }
        outer->Break();
    }
    // 1 finds its row before the failing one (a is read no further); 3 reads
    // a on and meets the failure, which breaks a off; 2 is among the rows
    // kept; 3 again runs a past them and meets it again
    EXPECT_EQ(seen, "T1x1T1x2");
    EXPECT_EQ(a->breaks, a->execs);
    delete exists;
}
