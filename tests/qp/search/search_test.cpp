// Search operators on the fake driver's cursors: bounds and conflicts, the
// read commands they send, the end of a range, one-row reads, skipped and
// failed reads, key building per column type, and references.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/data/floatrep.h"
#include "qp/qp_eval.h"
#include "../search_fixture.h"
#include "support/child.h"

namespace {

using zt::FakeRow;
using zt::QpTree;
using zt::SearchWorld;

using zt::in_child;

// One condition on a key part. part indexes the operator's parts, so 0 stands for k1 and 1 for k2;
// oper is the QP_ comparison and value its LONG operand.
struct Bound {
    int part;
    int oper;
    int32_t value;
};

// An index search on ART's index 1 with the given bounds.
SrchOper* search(QpTree& t, SearchWorld& w, QPS_TABLE* tab, std::initializer_list<Bound> bounds) {
    // Room for two parts, the k1 and k2 of index 1, with their columns set before a bound is
    // added. A part without a bound stays open. The operator points into w, so w has to outlive
    // it.
    SrchOper* op = qs_new_srch_oper(tab, 2);
    op->index = &w.idx[0];
    op->parts[0].column = &w.cols[0];
    op->parts[1].column = &w.cols[1];
    // Several bounds may name the same part; they are handed to the same parts entry one after
    // another, and the operator has to combine them. A failing call ends the process through
    // REQUIRE, so search() belongs inside in_child.
    for (const Bound& b : bounds)
        REQUIRE(make_srch_oper_col(nullptr, t.lng(b.value), tab, &op->parts[b.part], b.oper) != nullptr);
    return op;
}

// Every row the operator delivers, as "k1,k2".
std::vector<std::string> all_rows(SrchOper* op, int* last = nullptr) {
    // The cap keeps an operator that never ends from hanging the test. With 50 rows collected, one
    // more row is read but dropped, and *last is then 0; otherwise it is the first nonzero result,
    // 1 at the end or -1 on an error.
    std::vector<std::string> out;
    int r;
    while ((r = qs_srch_eval(op)) == 0 && out.size() < 50) out.push_back(zt::row_keys(op->table));
    if (last) *last = r;
    return out;
}

using Rows = std::vector<std::string>;

// The rows stand in index 1 order, so a row's position here is also its position in the fake's
// sorted list. The name "a" occurs twice, which gives index 2 a duplicate to order.
const std::vector<FakeRow> five = {{2, 9, "b"}, {3, 5, "a"}, {3, 8, "c"}, {3, 9, "a"}, {4, 1, "d"}};

// Checks both sides of a range: the commands sent to the driver and the rows that come out. A
// range that reads too far or starts in the wrong place shows up in the commands even when the
// rows are right.
TEST(Search, BoundsGiveTheReadCommandsAndTheRowsOfTheRange) {
    struct Case {
        const char* what;
        std::vector<Bound> bounds;
        Rows commands;
        Rows rows;
    };
    // The part without a bound is filled with the lowest or highest LONG so that the start key
    // falls on the right side: k1 > 5 starts at (5,2147483647) to pass over the rows with k1 = 5,
    // while k1 >= 3 starts at (3,-2147483648) to include (3,5). A final R_NEXT often fetches the
    // row that ends the range, such as (4,1). In the last case (3,5) has k2 below 6, so the search
    // jumps to R_GTEQ(3,6) instead of stepping on; (4,1) causes the jump to (4,6), which finds
    // nothing.
    const std::vector<Case> cases = {
        {"k1 = 3 AND k2 > 7 stops at the first other k1", {{0, QP_EQ, 3}, {1, QP_GT, 7}},
         {"R_GREAT(3,7)", "R_NEXT", "R_NEXT"}, {"3,8", "3,9"}},
        {"k1 > 5 AND k1 >= 5 positions exclusively at 5", {{0, QP_GT, 5}, {0, QP_GE, 5}},
         {"R_GREAT(5,2147483647)"}, {}},
        {"k1 >= 3 AND k1 <= 3", {{0, QP_GE, 3}, {0, QP_LE, 3}},
         {"R_GTEQ(3,-2147483648)", "R_NEXT", "R_NEXT", "R_NEXT"}, {"3,5", "3,8", "3,9"}},
        {"k1 < 10 reads descending from R_LESS", {{0, QP_LT, 10}},
         {"R_LESS(10,-2147483648)", "R_PREV", "R_PREV", "R_PREV", "R_PREV", "R_PREV"},
         {"4,1", "3,9", "3,8", "3,5", "2,9"}},
        {"k1 between 3 and 3, k2 in 6..8 skips into the range", {{0, QP_GE, 3}, {0, QP_LE, 3}, {1, QP_GE, 6}, {1, QP_LE, 8}},
         {"R_GTEQ(3,6)", "R_NEXT"}, {"3,8"}},
        {"k2 >= 6 alone repositions per k1", {{1, QP_GE, 6}},
         {"R_GTEQ(-2147483648,6)", "R_NEXT", "R_GTEQ(3,6)", "R_NEXT", "R_NEXT", "R_GTEQ(4,6)"},
         {"2,9", "3,8", "3,9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in_child([&] {
            SearchWorld w;
            w.rows = five;
            QpTree t;
            QPS_TABLE* tab = zt::art_table(t, w);
            SrchOper* op = search(t, w, tab, {});
            // The bounds are added here because search() takes an initializer list and the case
            // holds a vector.
            for (const Bound& b : c.bounds)
                REQUIRE(make_srch_oper_col(nullptr, t.lng(b.value), tab, &op->parts[b.part], b.oper));
            int last = 0;
            REQUIRE_EQ(all_rows(op, &last), c.rows);
            // 1 tells a range that ran out from one that failed, which would give -1 with perhaps
            // the same rows.
            REQUIRE_EQ(last, 1);
            REQUIRE_EQ(w.commands(), c.commands);
            // The rows are read through one cursor, ordered by index 1 once,
            // and the cursor goes when the rows are done.
            REQUIRE_EQ(w.fake.count("db_table_action"), 1);
            REQUIRE_EQ(tab->cursor, 0);
        });
    }
}

// Bounds that exclude one another are found before the driver is involved: the result is a plain
// end, 1, with no read and no cursor attached. The pairs cover two different equalities, a closed
// bound against an open one at the same value, from either side, and an equality lying on an open
// bound.
TEST(Search, ConflictingConditionsReadNothing) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t(QPT_ERRORS);
        QPS_TABLE* tab = zt::art_table(t, w);
        REQUIRE_EQ(qs_srch_eval(search(t, w, tab, {{0, QP_EQ, 5}, {0, QP_EQ, 6}})), 1);
        REQUIRE_EQ(qs_srch_eval(search(t, w, tab, {{0, QP_GE, 5}, {0, QP_LT, 5}})), 1);
        REQUIRE_EQ(qs_srch_eval(search(t, w, tab, {{0, QP_GT, 5}, {0, QP_LE, 5}})), 1);
        REQUIRE_EQ(qs_srch_eval(search(t, w, tab, {{0, QP_EQ, 2}, {0, QP_GT, 2}})), 1);
        REQUIRE(w.reads.empty());
        REQUIRE_EQ(w.fake.count("db_attach_cursor"), 0);
        REQUIRE(t.run.log().find("Srch: No/Conflicting conditions") != std::string::npos);
        // A NULL value reads nothing either.
        SrchOper* op = search(t, w, tab, {});
        // The NULL is accepted as a bound here and takes effect only in the evaluation, which then
        // ends with 1 as for an empty range.
        make_srch_oper_col(nullptr, t.null(), tab, &op->parts[0], QP_EQ);
        REQUIRE_EQ(qs_srch_eval(op), 1);
        REQUIRE(t.run.log().find("Srch: NULL value result") != std::string::npos);
        // Agreeing equalities and a bound they lie in read.
        REQUIRE_EQ(all_rows(search(t, w, tab, {{0, QP_EQ, 3}, {0, QP_EQ, 3}, {0, QP_GT, 2}, {1, QP_EQ, 8}})),
                   Rows{"3,8"});
    });
}

// With k1 and k2 both fixed on a unique index at most one row can match, so a single R_EQUAL is
// enough. The call that ends the round must not send an R_NEXT, which the list of commands would
// show.
TEST(Search, EqualityOnEveryPartOfAUniqueIndexReadsOnce) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t(QPT_ERRORS);
        QPS_TABLE* tab = zt::art_table(t, w);
        SrchOper* op = search(t, w, tab, {{0, QP_EQ, 3}, {1, QP_EQ, 8}});
        REQUIRE_EQ(all_rows(op), Rows{"3,8"});
        REQUIRE_EQ(w.commands(), Rows{"R_EQUAL(3,8)"});
        // The same pointer, not merely equal contents: one key buffer serves as both ends of the
        // range.
        REQUIRE(op->upper_key == op->lower_key);
        REQUIRE(t.run.log().find("Only one result expected") != std::string::npos);
        // A second evaluation round reads again.
        REQUIRE_EQ(all_rows(op), Rows{"3,8"});
        // One read per round: the 1 that ended the first all_rows also left the operator ready to
        // start over.
        REQUIRE_EQ(w.reads.size(), 2u);
    });
}

// Scans by name, so the order is a, a, b, c, d; the two rows named "a" keep their order in five,
// (3,5) before (3,9). Error 208 on a read is passed over, unlike the 523 in the read error test,
// and leaves error_nr at 0.
TEST(Search, FullScanReadsEveryRowInIndexOrderAndSkipsDeniedRows) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        w.fail_at[2] = 208;  // the second read: "Permission denied"
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        tab->scan_index = 2;
        // A scan has no key parts, so the operator is made with none and the mode alone selects
        // the full read.
        SrchOper* op = qs_new_srch_oper(tab, 0);
        op->mode = SM_SCAN;
        REQUIRE_EQ(all_rows(op), (Rows{"3,5", "3,9", "2,9", "3,8", "4,1"}));
        // The failed read did not move the fake: the read after it is the
        // second row once more, so every row still comes.
        REQUIRE_EQ(w.commands(), (Rows{"R_FIRST", "R_NEXT", "R_NEXT", "R_NEXT", "R_NEXT", "R_NEXT", "R_NEXT"}));
        // The third argument of the ordering call is the index number, taken from scan_index.
        REQUIRE_EQ(w.fake.calls("db_table_action")[0].arg(2), 2);
        REQUIRE_EQ(t.q->error_nr, 0);
    });
}

// A driver that has no db_exec_row counts as an empty table: the scan answers 1 and sets no error.
TEST(Search, ADriverWithoutARowSlotEndsTheScan) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        w.fake.empty("db_exec_row");
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        SrchOper* op = qs_new_srch_oper(tab, 0);
        op->mode = SM_SCAN;
        REQUIRE_EQ(qs_srch_eval(op), 1);
        REQUIRE_EQ(t.q->error_nr, 0);
    });
}

// Three ways to fail with -1, each with its own error_nr: an error from the driver, a row outside
// the range asked for, and a deadline that has passed.
TEST(Search, ReadErrorsWrongRowsAndTheDeadlineFail) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        w.fail_at[1] = 523;
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        REQUIRE_EQ(qs_srch_eval(search(t, w, tab, {{0, QP_GE, 3}})), -1);
        REQUIRE_EQ(t.q->error_nr, 523);
        REQUIRE(t.error().find("Read row error 523 on ART001") != std::string::npos);
    });
    in_child([] {
        SearchWorld w;
        w.rows = five;
        // A driver that answers a row before the start key.
        w.fake.on("db_exec_row", [&w](const zt::FakeCall& c) {
            // The row (1,1) lies below the start k1 >= 3. Delivering it would give a wrong result
            // and skipping it would hide a driver that ignores the key, so the search has to stop
            // with 305.
            memcpy(c.ptr<char>(2), w.image({1, 1, "x"}).data(), 16);
            return 0;
        });
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        REQUIRE_EQ(qs_srch_eval(search(t, w, tab, {{0, QP_GE, 3}})), -1);
        REQUIRE_EQ(t.q->error_nr, 305);
        REQUIRE(t.error().find("Wrong row returned for table ART001") != std::string::npos);
    });
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        // One second in the past, so the deadline has expired before the first call; the empty
        // reads show that it is tested ahead of the first driver read.
        t.q->deadline = static_cast<int64_t>(time(nullptr)) - 1;
        REQUIRE_EQ(qs_srch_eval(search(t, w, tab, {{0, QP_GE, 3}})), -1);
        REQUIRE_EQ(t.q->error_nr, 313);
        REQUIRE(w.reads.empty());
    });
}

// build_key returns 0 for a key written, 1 for NULL and -1 for a value that does not fit the
// column type. On success the cursor moves on by the column size, which lets the parts of a key be
// built one behind the other.
TEST(Search, KeysAreBuiltPerColumnTypeAndClamped) {
    in_child([] {
        QpTree t;
        dbs_column* chr = t.dd_column("c", DBS_T_CHAR, 1);
        dbs_column* sht = t.dd_column("s", DBS_T_SHORT, 2);
        dbs_column* lng = t.dd_column("l", DBS_T_LONG, 4);
        dbs_column* flt = t.dd_column("f", DBS_T_FLOAT, 4);
        dbs_column* dbl = t.dd_column("d", DBS_T_DOUBLE, 8);
        dbs_column* str = t.dd_column("t", DBS_T_STRING, 5);
        char buf[16];
        char* at = buf;
        auto key = [&](QPoperand* v, dbs_column* c) {
            // The 0x55 filling makes bytes that build_key left alone recognisable, and the reset
            // of at lets a check compare it with buf to see how far it moved.
            memset(buf, 0x55, sizeof buf);
            at = buf;
            return build_key(v, c, &at);
        };
        // Numbers out of range are clamped to the nearest limit, not wrapped: CHAR keeps 0 to 127,
        // so 300 becomes 127 and -4.5 becomes 0.
        REQUIRE(key(t.lng(300), chr) == 0 && buf[0] == 127 && at == buf + 1);
        REQUIRE(key(t.dbl(-4.5, 2), chr) == 0 && buf[0] == 0);
        REQUIRE(key(t.lng(70000), sht) == 0 && dbs_row_get_short(buf) == 32767 && at == buf + 2);
        REQUIRE(key(t.dbl(1e12, 2), lng) == 0 && dbs_row_get_long(buf) == INT32_MAX);
        // Fractions are cut towards zero: -7.9 gives -7, not -8.
        REQUIRE(key(t.dbl(-7.9, 2), lng) == 0 && dbs_row_get_long(buf) == -7);
        // Clamped to just under 1e32. Floats of that size lie about 1e25 apart, so the comparison
        // has to allow for rounding.
        REQUIRE(key(t.dbl(1e40, 2), flt) == 0 && std::fabs(load_float_le(buf) - 9.999999999999e31) < 1e25);
        REQUIRE(key(t.lng(5), dbl) == 0 && load_double_le(buf) == 5.0 && at == buf + 8);
        // Strings are filled with blanks to the column size or cut to it, without a terminator:
        // the sixth byte still holds 0x55.
        REQUIRE(key(t.str("ab"), str) == 0 && std::string(buf, 5) == "ab   " && buf[5] == 0x55);
        REQUIRE(key(t.str("abcdefgh"), str) == 0 && std::string(buf, 5) == "abcde");
        REQUIRE(key(t.null(), lng) == 1 && at == buf && buf[0] == 0x55);
        // A value of the wrong kind fails, writes nothing and says why.
        REQUIRE(key(t.str("x"), lng) == -1 && at == buf);
        REQUIRE(t.error().find("Wrong QPoperand type 33 assigned to LONG (column l)") != std::string::npos);
        REQUIRE(key(t.lng(1), str) == -1);
        REQUIRE(key(t.lng(1), t.dd_column("r", DBS_T_BLOB, 4)) == -1);
    });
}

// The string for the LONG k1 is only tried when the key is built during evaluation. The search
// then fails with -1 before it reads, where a NULL in the same place would end it with 1.
TEST(Search, AKeyPartOfTheWrongKindFailsTheSearch) {
    in_child([] {
        SearchWorld w;
        w.rows = five;
        QpTree t;
        QPS_TABLE* tab = zt::art_table(t, w);
        SrchOper* op = search(t, w, tab, {});
        make_srch_oper_col(nullptr, t.str("x"), tab, &op->parts[0], QP_GE);
        REQUIRE_EQ(qs_srch_eval(op), -1);
        REQUIRE(w.reads.empty());
    });
}

// A reference without a row still has to answer once, so the first evaluation gives 0 and marks
// the table through row_state, and the second gives 1. In these cases state 4 goes with the clear
// mode and 3 with the two unref modes.
TEST(Search, AReferenceThatFindsNoRowAnswersOnceWithTheRowClearedOrUnreferenced) {
    struct Case {
        int oper;
        int mode;
        bool null_key;
        int row_state;
        size_t reads;
    };
    // A NULL in k1 settles the matter without a read. The key (7,1) is complete but not among the
    // rows, so one read is needed to find that out.
    const std::vector<Case> cases = {
        {QP_REF_CLEAR, SM_REF_CLEAR, true, 4, 0},
        {QP_REF_SETUNREF, SM_REF_SETUNREF, true, 3, 0},
        {QP_REF_CLEAR, SM_REF_CLEAR, false, 4, 1},
        {QP_REF_CLRUNREF, SM_REF_CLRUNREF, false, 3, 1},
    };
    for (const Case& c : cases) {
        in_child([&] {
            SearchWorld w;
            w.rows = five;
            QpTree t;
            QPS_TABLE* tab = zt::art_table(t, w);
            SrchOper* op = search(t, w, tab, {});
            op->mode = static_cast<uint8_t>(c.mode);
            op->flags |= SO_REF;
            make_srch_oper_col(nullptr, c.null_key ? t.null() : t.lng(7), tab, &op->parts[0], c.oper);
            make_srch_oper_col(nullptr, t.lng(1), tab, &op->parts[1], c.oper);
            REQUIRE_EQ(qs_srch_eval(op), 0);
            REQUIRE_EQ(int(tab->row_state), c.row_state);
            REQUIRE_EQ(qs_srch_eval(op), 1);
            // Counted after both evaluations, so the second one sent no read of its own.
            REQUIRE_EQ(w.reads.size(), c.reads);
            // A reference that finds its row delivers it.
            w.reads.clear();
            // The same table is used again, so row_state 2 at the end also shows that the 3 or 4
            // left by the missing row was replaced.
            SrchOper* hit = search(t, w, tab, {});
            hit->mode = static_cast<uint8_t>(c.mode);
            make_srch_oper_col(nullptr, t.lng(3), tab, &hit->parts[0], c.oper);
            make_srch_oper_col(nullptr, t.lng(9), tab, &hit->parts[1], c.oper);
            REQUIRE_EQ(all_rows(hit), Rows{"3,9"});
            REQUIRE_EQ(int(tab->row_state), 2);
        });
    }
}

}  // namespace
