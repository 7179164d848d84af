// The fetch of a query on the processor's own road, over the recording
// fake driver: rows in batches of rds_full with their continuation and end
// marks, a fetch after the end running again, ORDER BY and GROUP BY kept
// by the processor (averages and counts included), an existence root view,
// and the output columns in the client's layout.
#include <gtest/gtest.h>

#include "../search_fixture.h"
#include "dbs/dd/dbs_row.h"
#include "platform/res/res_main.h"
#include "platform/stream/stream.h"
#include "qp/qs_fetch.h"
#include "dbsclient/query_rows.h"

namespace {

using zt::FakeRow;
using zt::in_child;
using zt::OutCol;
using zt::QueryReply;
using zt::QueryTokens;
using zt::SearchWorld;
using Rows = std::vector<std::string>;

const std::vector<FakeRow> seven = {{1, 1, "ann"}, {1, 2, "bob"}, {2, 1, "cy"},  {2, 2, "di"},
                                    {2, 3, "ed"},  {3, 1, "flo"}, {4, 7, "gus"}};

Rows rows_of(const QueryReply& r, const std::vector<OutCol>& out) { return zt::query_rows(r, out, ","); }

// A query over the world's table on the own road; fetches answer replies.
struct OwnRoad {
    SearchWorld& w;
    zt::QpRun run;
    int32_t h = 0;
    explicit OwnRoad(SearchWorld& world, const std::string& statement, int32_t trace = 0) : w(world), run(trace) {
        main_res.usertype = 'S';  // no role conditions
        run.request(&h, w.session, statement);
        QPS* q = qs_find_query(h, w.session);
        REQUIRE(q != nullptr);
        q->flags &= static_cast<uint16_t>(~QPS_DB_EXPR);
    }
    ~OwnRoad() {
        if (QPS* q = qs_find_query(h, w.session)) qs_close_query(q, h);
    }
    QueryReply fetch() { return run.ask(&h, w.session, QueryTokens().fetch().end_msg().bytes); }
};

const std::vector<OutCol> keys = {{0, 0, "k1"}, {0, 0, "k2"}};

std::string select(const std::vector<OutCol>& out, const std::string& tail = "") {
    QueryTokens t;
    t.sel().tables(1, {{"ART", 1}}).outcols(out).raw(tail).end_query().end_msg();
    return t.bytes;
}

TEST(Fetch, RowsComeInBatchesOfRdsFullWithTheirMarks) {
    for (size_t n : {7u, 6u}) {
        in_child([n] {
            SearchWorld w;
            w.rows.assign(seven.begin(), seven.begin() + static_cast<long>(n));
            OwnRoad q(w, select(keys, QueryTokens().rds_full(3).bytes));
            std::vector<std::pair<int, size_t>> got;
            Rows all;
            for (int i = 0; i < 3; ++i) {
                QueryReply r = q.fetch();
                Rows rows = rows_of(r, keys);
                got.emplace_back(r.token, rows.size());
                all.insert(all.end(), rows.begin(), rows.end());
            }
            using Marks = std::vector<std::pair<int, size_t>>;
            if (n == 7) REQUIRE_EQ(got, (Marks{{221, 3}, {221, 3}, {222, 1}}));
            else REQUIRE_EQ(got, (Marks{{221, 3}, {221, 3}, {222, 0}}));
            REQUIRE_EQ(all.front(), std::string("1,1"));
            REQUIRE_EQ(all.size(), n);
            // A fetch after the end runs the query again from its first row.
            QueryReply again = q.fetch();
            REQUIRE_EQ(again.token, 221);
            REQUIRE_EQ(rows_of(again, keys), (Rows{"1,1", "1,2", "2,1"}));
        });
    }
}

TEST(Fetch, ThePreparationPrintsTheEvaluationPlanUnderItsTraceBit) {
    for (int32_t trace : {0, static_cast<int>(QPT_PLAN)}) {
        in_child([trace] {
            SearchWorld w;
            w.rows = seven;
            OwnRoad q(w, select(keys, QueryTokens().order_by({{1, 0}}).bytes), trace);
            REQUIRE_EQ(q.fetch().token, 221);
            const std::string log = q.run.log();
            const bool printed = log.find("Query Evaluation Plan (QID : 0)") != std::string::npos &&
                                 log.find("Total Set will be prepared before returning any result") != std::string::npos;
            REQUIRE_EQ(printed, trace != 0);
        });
    }
}

TEST(Fetch, ABreakAndTheNextFetchStartFromTheFirstRow) {
    in_child([] {
        SearchWorld w;
        w.rows = seven;
        OwnRoad q(w, select(keys, QueryTokens().rds_full(2).bytes));
        REQUIRE_EQ(rows_of(q.fetch(), keys), (Rows{"1,1", "1,2"}));
        q.run.ask(&q.h, w.session, QueryTokens().brk({q.h}).end_msg().bytes);
        REQUIRE_EQ(qs_find_query(q.h, w.session)->status, QPS_STATUS_BROKEN);
        REQUIRE_EQ(rows_of(q.fetch(), keys), (Rows{"1,1", "1,2"}));
    });
}

// Input rows: the query runs once per row with the input value in its
// condition, and the mapped input column goes into its out column.
TEST(Fetch, EveryInputRowRunsTheQueryAgain) {
    in_child([] {
        SearchWorld w;
        w.rows = seven;
        RDS_COL cols[2] = {{RDS_LNG, RDS_VALUE, 0, 4, 0, 1}, {RDS_LNG, RDS_VALUE, 0, 4, 4, 1}};
        RDS* in = rds_open_packed(RDS_PACKED, 0, 8 + 6 + 4, 8, 2, cols);
        for (int32_t v : {2, 3}) {
            char row[8];
            dbs_row_put_long(row, v);
            dbs_row_put_long(row + 4, v);
            REQUIRE_EQ(rds_append(in, row), 0);
        }
        al_stream* out = smemopen_grow(64, 0, "w+");
        REQUIRE_EQ(rds_write_stream(in, out), 0);
        sflush(out);
        unsigned char* start = nullptr;
        int32_t n = 0;
        smem_get_buffer(out, &start, &n);
        const std::string image(reinterpret_cast<char*>(start) + 8, static_cast<size_t>(n) - 8);
        sclose(out);
        rds_close(in);
        const std::vector<OutCol> out_cols = {{0, 0, "k2"}, {0, 0, "k1"}};
        QueryTokens t;
        t.sel().tables(1, {{"ART", 1}}).outcols(out_cols).incols({{0, 3, 4, 1}}).map({{0, 1}}).rds_full(100);
        t.where().tok(3).col(0, "k1").incol(0).end_expr().end_query().incols_rows(image, 2).end_msg();
        OwnRoad q(w, t.bytes);
        QueryReply r = q.fetch();
        REQUIRE_EQ(r.token, 222);
        REQUIRE_EQ(rows_of(r, out_cols), (Rows{"1,2", "7,2", "7,3"}));
        // Without input rows there is no result row.
        q.run.ask(&q.h, w.session, QueryTokens().incols_rows("", 0).end_msg().bytes);
        r = q.fetch();
        REQUIRE_EQ(r.token, 222);
        REQUIRE_EQ(r.image_bytes, 0);
    });
}

TEST(Fetch, TheProcessorSortsAndGroupsWhatTheIndexCannotServe) {
    struct Case {
        std::vector<OutCol> out;
        std::string tail;
        Rows rows;
    };
    const OutCol name{0, 0, "name", 6, 8, 1};
    const std::vector<Case> cases = {
        // ORDER BY k2 DESC, name: no index serves it.
        {{{0, 0, "k2"}, name}, QueryTokens().order_by({{0, 1}, {1, 0}}).bytes,
         {"7,gus", "3,ed", "2,bob", "2,di", "1,ann", "1,cy", "1,flo"}},
        // GROUP BY k1 with COUNT(*), SUM(k2), MIN(name) and AVG(k2).
        {{{0, 0, "k1"}, {7, 0, ""}, {3, 0, "k2"}, {1, 0, "name", 6, 8, 1}, {5, 0, "k2"}},
         QueryTokens().group_by({0}).bytes, {"1,2,3,ann,1", "2,3,6,cy,2", "3,1,1,flo,1", "4,1,7,gus,7"}},
        // Grouped and sorted by the count, descending.
        {{{0, 0, "k2"}, {7, 0, ""}}, QueryTokens().group_by({0}).order_by({{1, 1}, {0, 0}}).bytes,
         {"1,3", "2,2", "3,1", "7,1"}},
        // HAVING on a count the select list does not show, and on the
        // grouping column.
        {{{0, 0, "k1"}, {3, 0, "k2"}},
         QueryTokens().group_by({0}).having().tok(3).having_col(0, "", 7).l(1).end_expr().bytes, {"1,3", "2,6"}},
        {{{0, 0, "k1"}, {7, 0, ""}},
         QueryTokens().group_by({0}).having().tok(3).having_col(0, "k1", 0).l(2).end_expr().bytes, {"3,1", "4,1"}},
        // COUNT over nothing is one row of 0.
        {{{7, 0, ""}}, QueryTokens().where().tok(3).col(0, "k1").l(9).end_expr().bytes, {"0"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        in_child([&cases, i] {
            const Case& k = cases[i];
            SearchWorld w;
            w.rows = seven;
            OwnRoad q(w, select(k.out, QueryTokens().rds_full(100).bytes + k.tail));
            QueryReply r = q.fetch();
            REQUIRE_EQ(r.token, 222);
            REQUIRE_EQ(rows_of(r, k.out), k.rows);
        });
    }
}

TEST(Fetch, AnExistenceRootViewAnswersAfterItsFirstRow) {
    for (int limit : {2, 9}) {
        in_child([limit] {
            SearchWorld w;
            w.rows = seven;
            const std::vector<OutCol> out = {{10, 0, ""}};
            OwnRoad q(w, select(out, QueryTokens().where().tok(3).col(0, "k1").l(limit).end_expr().bytes));
            QueryReply r = q.fetch();
            REQUIRE_EQ(r.token, 222);
            REQUIRE_EQ(rows_of(r, out), (Rows{limit == 2 ? "1" : "0"}));
            // Only rows up to the first match were read.
            if (limit == 2) REQUIRE(w.reads.size() < seven.size());
        });
    }
}

TEST(Fetch, OutValuesKeepTheBindingsWidthInTheClientsColumns) {
    in_child([] {
        SearchWorld w;
        w.rows = seven;
        // The client asks 12 bytes for an 8-byte name: padded, never read past.
        const std::vector<OutCol> out = {{0, 0, "name", 6, 12, 1}, {0, 0, "k1"}};
        OwnRoad q(w, select(out, QueryTokens().where().tok(1).col(0, "k2").l(7).end_expr().bytes));
        QueryReply r = q.fetch();
        REQUIRE_EQ(r.token, 222);
        REQUIRE_EQ(r.rows, 1);
        REQUIRE_EQ(rows_of(r, out), (Rows{"gus,4"}));
    });
}

}  // namespace
