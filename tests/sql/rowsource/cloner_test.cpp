// Cloner over an in-memory template: one prepared copy per company number
// (100, 200, 100 takes the first copy from the cache), no new copy for a
// repeated key, a NULL parameter that returns no rows, the clone traces,
// and a cached copy attached again after Close.
#include <gtest/gtest.h>

#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/value/sqlparameter.h"

using namespace rx;

namespace {

struct Cloner {
    Cloner() {
        List<SQLParameter*> params;
        params.Append(&company);
        leaf = Leaf(2, {{1, 10}, {2, 20}});
        cloner.reset(new SQLRSCloner(&params, SQLRowSourcePtr(leaf), &setting));
        Prepare(*cloner);
        cloner->Attach(7);
    }
    std::string Run(int compnr) {
        company.SetValue(compnr);
        std::string rows = Rows(*cloner);
        cloner->Break();
        return rows;
    }
    SQLIntegerParameter company;
    int32_t setting = 3;
    MemRowSource* leaf;  // the template, never run itself
    std::unique_ptr<SQLRSCloner> cloner;
};

}  // namespace

TEST(SQLRSCloner, OneCopyPerCompanyNumberFromTheCache) {
    Cloner c;
    EXPECT_EQ(c.cloner->CacheBuckets(), 97);  // 54 wanted
    EXPECT_EQ(c.Run(100), "1,10 2,20");
    SQLRowSource* first = c.cloner->CurrentClone();
    EXPECT_EQ(c.Run(100), "1,10 2,20");  // the key equals the current one
    EXPECT_EQ(c.cloner->ClonesMade(), 1);
    EXPECT_EQ(c.Run(200), "1,10 2,20");
    EXPECT_EQ(c.cloner->ClonesMade(), 2);
    EXPECT_NE(c.cloner->CurrentClone(), first);
    EXPECT_EQ(c.Run(100), "1,10 2,20");
    EXPECT_EQ(c.cloner->ClonesMade(), 2);  // the first copy, from the cache
    EXPECT_EQ(c.cloner->CurrentClone(), first);
    EXPECT_EQ(first->GetState(), SQL_RS_ATTACHED);
    EXPECT_EQ(c.leaf->execs, 0);

    // Close detaches every copy; the next execution attaches its copy again.
    c.cloner->Close();
    EXPECT_EQ(first->GetState(), SQL_RS_PREPARED);
    c.cloner->Attach(8);
    EXPECT_EQ(c.Run(100), "1,10 2,20");
    EXPECT_EQ(first->GetState(), SQL_RS_ATTACHED);
}

TEST(SQLRSCloner, NullParameterReturnsNoRows) {
    Cloner c;
    c.company.SetNull();
    c.cloner->Exec();
    EXPECT_EQ(c.cloner->Fetch(), 0);
    EXPECT_EQ(c.cloner->Break(), 0);
    EXPECT_EQ(c.cloner->ClonesMade(), 0);
}

TEST(SQLRSCloner, TracesEachNewCopyBeforeAndAfterOptimization) {
    Cloner c;
    set_trace_flags(0x102);
    trace_lines.clear();
    c.Run(100);
    c.Run(100);
    set_trace_flags(0);
    int before = 0, after = 0;
    for (const std::string& l : trace_lines) {
        if (l == "Clone: ") before++;
        if (l == "Clone (opt): ") after++;
    }
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
}

namespace {

// A join above may offer the cloner its ordering or grouping: it refuses
// both, and the sort or grouping stays above.
TEST(SQLRSCloner, RefusesOrderingAndGrouping) {
    Cloner c;
    SQLSortSpecList specs;
    int placement = 0;
    EXPECT_EQ(c.cloner->PushSort(&specs, placement), 0);
    int accepted = 1;
    SQLRowSource* self = c.cloner.get();
    SQLRowSourcePtr back = c.cloner->PushGroup(SQLRowSourcePtr(c.cloner.release()), nullptr, nullptr, accepted);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(back.get(), self);
    c.cloner.reset(static_cast<SQLRSCloner*>(back.release()));
    EXPECT_EQ(c.Run(100), "1,10 2,20");
}

}  // namespace
