// A table leaf's rows many at once: projections, filters and groupings
// over a SQLite table whose fetch reads integer columns read the driver's
// array fills in place. Over random tables (NULLs, other types, many fills,
// limits, skips, a break, a division by zero at some row) every tree gives
// the same rows, error and row counts as the same tree read row by row
// with the execution trace on, and the rows SQLite gives.
#include <random>

#include "../common/trace_capture.h"
#include "qdb_fixture.h"
#include "sql/expr/sqlarith.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsproject.h"

void set_trace_flags(int flags);
extern std::vector<std::string>& trace_lines;

namespace {

// ttqdr001: id, i1, i2, name, amount (and rcd_utc); outputs 0 .. 5.
struct BlockTest : qx::QdbTest {
    dbs_dd* r = nullptr;
    void SetUp() override {
        QdbTest::SetUp();
        r = Install("table ttqdr001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn id long\ncolumn i1 long\n"
                    "column i2 long\ncolumn name string 8\ncolumn amount double\ncolumn rcd_utc time\n"
                    "index 1 unique id\n");
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override {
        set_trace_flags(0);
        QdbTest::TearDown();
    }
    // n rows; i1 and i2 NULL with the odds nulls, i2 0 with the odds zeros.
    void Fill(std::mt19937& g, int n, double nulls, double zeros) {
        std::uniform_int_distribution<int> v(-1000000, 1000000);
        std::bernoulli_distribution null(nulls), zero(zeros);
        auto value = [&](bool z) { return null(g) ? std::string("NULL") : z && zero(g) ? "0" : std::to_string(v(g)); };
        Exec("DELETE FROM " + T(r));
        Exec("BEGIN");
        for (int i = 0; i < n; ++i)
            Exec("INSERT INTO " + T(r) + "(" + C(r, "id") + "," + C(r, "i1") + "," + C(r, "i2") + "," + C(r, "name") +
                 "," + C(r, "amount") + "," + C(r, "rcd_utc") + ") VALUES (" + std::to_string(i) + "," + value(false) +
                 "," + value(true) + ",printf('%-8s','n" + std::to_string(i % 97) + "')," + std::to_string(i) + ".5,0)");
        Exec("COMMIT");
    }

    enum Shape { SUMS, WITH_TEXT, DIVIDED };
    // The tree of a shape over a new leaf, which leaf is set to: optimized,
    // prepared and attached.
    SQLRowSourcePtr Tree(Shape shape, SQLRSQDBFetch*& leaf) {
        SQLRowSourcePtr root = SQLOptimizeRowSource(Build(shape, leaf));
        SQLPrepareContext context;
        root->Prepare(context);
        root->Attach(sessionId);
        return root;
    }
    SQLRowSourcePtr Build(Shape shape, SQLRSQDBFetch*& leaf) {
        SQLRowSourcePtr f = Fetch("ttqdr001");
        leaf = AsFetch(f);
        SQLRowSource& t = *f;
        auto* list = new SQLRSSCValueExprRefPtrList;
        auto add = [&](SQLRSSCValueExpr* e) { list->Append(RefPtr<SQLRSSCValueExpr>(e)); };
        if (shape == DIVIDED) {
            // a division by a column stays with the layer: 22012 at a row whose i2 is 0
            SQLSearchCondPtr cond(Cmp(new SQLRSSCDivide(Col(t, 1), Col(t, 2)), LESS_THAN, new SQLRSSCIntegerConst(3)));
            SQLRowSourcePtr filter(new SQLRSFilter(std::move(f), std::move(cond)));
            add(new SQLRSSCAdd(Col(*filter, 1), Col(*filter, 2)));
            add(Col(*filter, 2));
            return SQLRowSourcePtr(new SQLRSProject(std::move(filter), list, 0));
        }
        add(new SQLRSSCAdd(Col(t, 1), Col(t, 2)));
        add(new SQLRSSCMultiply(Col(t, 1), new SQLRSSCIntegerConst(2)));
        add(shape == WITH_TEXT ? static_cast<SQLRSSCValueExpr*>(Col(t, 3)) : Col(t, 2));
        return SQLRowSourcePtr(new SQLRSProject(std::move(f), list, 0));
    }

    // What a run gave: rows, then the error or the end, the rows skipped
    // and the root's and the leaf's fetch counts.
    struct Outcome {
        std::vector<std::string> rows;
        std::string end;
        int32_t skipped = 0, rootFetched = 0, leafFetched = 0;
    };
    // broken: rows read before the execution is broken off and run again.
    Outcome Read(Shape shape, const int32_t (&run)[3], bool traced) {
        const int32_t limit = run[0], skip = run[1], broken = run[2];
        Outcome o;
        SQLRSQDBFetch* leaf = nullptr;
        SQLRowSourcePtr root = Tree(shape, leaf);
        if (limit >= 0) root->SetMaxRows(limit);
        set_trace_flags(traced ? SQL_TRACE_EXEC : 0);
        try {
            root->Exec();
            if (broken > 0) {
                int32_t n = 0;
                while (n < broken && root->Fetch()) ++n;
                root->Break();
                root->Exec();
            }
            if (skip > 0) o.skipped = root->SkipRows(skip);
            while (root->Fetch()) {
                std::string row;
                for (int32_t i = 0; i < root->GetNumCols(); ++i)
                    row += (i ? "|" : "") + Text(*root->GetValueStoreAddr(i));
                o.rows.push_back(row);
            }
            o.end = "end";
        } catch (SQLException& e) {
            o.end = std::string(e.sqlstate) + " " + std::to_string(e.GetNativeCode());
        }
        set_trace_flags(0);
        trace_lines.clear();
        o.rootFetched = root->RowsFetched();
        o.leafFetched = leaf->RowsFetched();
        return o;
    }
};

TEST_F(BlockTest, TreesOverRandomTablesReadAsRowByRow) {
    std::mt19937 g(50);
    struct Table {
        int rows;
        double nulls, zeros;
    };
    // within one fill, one row past it, many fills; with and without NULLs
    const Table tables[] = {{0, 0, 0}, {37, 0, 0}, {101, 0, 0.01}, {640, 0, 0.002}, {530, 0.02, 0.003}, {300, 0.3, 0}};
    for (const Table& t : tables) {
        Fill(g, t.rows, t.nulls, t.zeros);
        for (Shape shape : {SUMS, WITH_TEXT, DIVIDED}) {
            // limit, skip, rows read before a break
            const int32_t runs[][3] = {{-1, 0, 0}, {-1, 1, 0}, {150, 0, 0}, {1, 0, 0},
                                       {64, 99, 0}, {-1, 250, 0}, {0, 0, 0}, {-1, 3, 37}};
            for (const auto& ls : runs) {
                SCOPED_TRACE(std::to_string(t.rows) + " rows, shape " + std::to_string(shape) + ", limit " +
                             std::to_string(ls[0]) + ", skip " + std::to_string(ls[1]) + ", broken " +
                             std::to_string(ls[2]));
                Outcome blocks = Read(shape, ls, false);
                Outcome rows = Read(shape, ls, true);
                EXPECT_EQ(blocks.rows, rows.rows);
                EXPECT_EQ(blocks.end, rows.end);
                EXPECT_EQ(blocks.skipped, rows.skipped);
                EXPECT_EQ(blocks.rootFetched, rows.rootFetched);
                // a filter's reader may take rows ahead of an error or its limit
                if (shape != DIVIDED || (blocks.end == "end" && ls[0] < 0)) {
                    EXPECT_EQ(blocks.leafFetched, rows.leafFetched);
                }
                if (shape == SUMS && ls[0] < 0 && ls[1] == 0) {
                    EXPECT_EQ(blocks.rows, Sqlite("SELECT " + C(r, "i1") + "+" + C(r, "i2") + "," + C(r, "i1") +
                                                  "*2," + C(r, "i2") + " FROM " + T(r) + " ORDER BY " + C(r, "id")));
                }
            }
        }
    }
}

// The leaf itself: after the fetch that fills the buffers, the rest of the
// fill in place, cut before a row with a NULL (which Fetch reads, blocks
// following it); none when an output column is not an integer one.
TEST_F(BlockTest, TheLeafHandsOutTheRestOfAFillUpToARowWithANull) {
    Exec("INSERT INTO " + T(r) + "(" + C(r, "id") + "," + C(r, "i1") + "," + C(r, "i2") +
         ") WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 149) "
         "SELECT n, n * 3 - 200, CASE WHEN n = 40 THEN NULL ELSE -n END FROM k");
    for (Shape shape : {SUMS, WITH_TEXT}) {
        SQLRSQDBFetch* leaf = nullptr;
        SQLRowSourcePtr root = Tree(shape, leaf);
        root->Exec();
        SQLRSBlock block;
        EXPECT_EQ(leaf->FetchBlock(block, 10), 0);  // nothing held before the first fill
        ASSERT_EQ(leaf->Fetch(), 1);
        if (shape == WITH_TEXT) {
            EXPECT_EQ(leaf->FetchBlock(block, 10), 0);
            EXPECT_FALSE(block.later);
            continue;
        }
        int32_t row = 1;
        for (int32_t want : {10, 29, 0}) {  // rows 1-10, 11-39, then row 40 has a NULL
            ASSERT_EQ(leaf->FetchBlock(block, want ? want : 50), want);
            if (!want) {
                EXPECT_TRUE(block.later);
                break;
            }
            block.Type();
            for (int32_t j = 0; j < block.rows; ++j, ++row) {
                block.Load(j);
                EXPECT_EQ(leaf->GetValueStoreAddr(0)->GetInteger(), row * 3 - 200);
                EXPECT_EQ(leaf->GetValueStoreAddr(1)->GetInteger(), -row);
            }
        }
        ASSERT_EQ(leaf->Fetch(), 1);
        EXPECT_TRUE(leaf->GetValueStoreAddr(1)->IsNull());
        // the fill's rest after the NULL, then the next fill by Fetch
        EXPECT_EQ(leaf->FetchBlock(block, 500), 59);
        ASSERT_EQ(leaf->Fetch(), 1);
        EXPECT_EQ(leaf->GetValueStoreAddr(1)->GetInteger(), -100);
        EXPECT_EQ(leaf->RowsFetched(), 1 + 10 + 29 + 1 + 59 + 1);
        root->Close();
    }
}

// A grouping over a leaf of integer columns reads the fills where they lie
// (most significant byte first), Fetch taking the rows with a NULL: its
// groups are those of the same tree read row by row, and SQLite's.
TEST_F(BlockTest, AGroupingOverTheFillsGroupsAsRowByRow) {
    std::mt19937 g(51);
    const double tables[][3] = {{37, 0, 0.3}, {640, 0, 0.2}, {530, 0.02, 0.3}};  // rows, NULL odds, 0 odds
    for (const auto& t : tables) {
        Fill(g, static_cast<int>(t[0]), t[1], t[2]);
        std::vector<std::string> out[2];
        for (int traced = 0; traced < 2; traced++) {
            SQLRowSourcePtr f = Fetch("ttqdr001");
            SQLRowSource& leaf = *f;
            auto* list = new SQLRSSCValueExprRefPtrList;
            list->Append(RefPtr<SQLRSSCValueExpr>(Col(leaf, 2)));
            list->Append(RefPtr<SQLRSSCValueExpr>(Col(leaf, 1)));
            SQLRowSourcePtr below = SQLOptimizeRowSource(SQLRowSourcePtr(new SQLRSProject(std::move(f), list, 0)));
            auto* columns = new SQLGroupColumns;
            columns->Append(SQLRSGroupCol(0, -1));
            auto* specs = new SQLGroupSpecList;
            specs->Append(SQLRSGroupSpec(0, -1));
            specs->Append(SQLRSGroupSpec(Col(*below, 1), SQL_SET_SUM));
            specs->Append(SQLRSGroupSpec(Col(*below, 1), SQL_SET_MIN));
            specs->Append(SQLRSGroupSpec());
            SQLRowSourcePtr root(new SQLRSGroup(std::move(below), columns, specs));
            SQLPrepareContext context;
            root->Prepare(context);
            root->Attach(sessionId);
            set_trace_flags(traced ? SQL_TRACE_EXEC : 0);
            root->Exec();
            while (root->Fetch()) {
                std::string row;
                for (int32_t i = 0; i < root->GetNumCols(); ++i) row += (i ? "|" : "") + Text(*root->GetValueStoreAddr(i));
                out[traced].push_back(row);
            }
            set_trace_flags(0);
            trace_lines.clear();
        }
        EXPECT_EQ(out[0], out[1]) << t[0] << " rows";
        EXPECT_EQ(out[0], Sqlite("SELECT " + C(r, "i2") + ",SUM(" + C(r, "i1") + "),MIN(" + C(r, "i1") + "),COUNT(*) FROM " +
                                 T(r) + " GROUP BY 1 ORDER BY 1 NULLS LAST"))
            << t[0] << " rows";
    }
}

}  // namespace
