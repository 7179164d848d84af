// The statement machinery of the database road over a scripted driver:
// array-fetch sizing from capabilities, hints and row limits; buffer
// layout by db_align; the missing memory id and db_align; an iterated
// select across three steps; and the database-handled UPDATE and DELETE
// (111 when nothing changed, 204 in a read-only transaction, 304 for a
// failure without number, one open for two executions, a new open after a
// physical company-number change, a break without statement).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "platform/mem/mem.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qdb/qdb_cursor.h"
#include "qp/qdb/qdb_update.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "qp/qp_valset.h"
#include "qp/qs_state.h"
#include "qp/sqlgen/sqlgen_fixture.h"


namespace {

// The scripted driver: opens through the entry points, counts its calls.
struct Script {
    int opens = 0, executes = 0, fetches = 0, breaks = 0, closes = 0;
    // The row count d_execute reports; 0 plays a change that hit no row.
    int32_t exec_count = 1;
    // A nonzero value makes d_open fail before it makes a cursor or a text, though the call is
    // still counted.
    int open_result = 0;
    std::vector<int> rows_per_step;   // rows each step delivers
    // Rows already handed out per step. It needs as many entries as rows_per_step, because d_fetch
    // checks only the size of the latter.
    std::vector<int> delivered;
    // Kept in open order; d_fetch takes the place of a cursor in this list as its step number.
    std::vector<qdb_cursor*> cursors;
    std::vector<std::string> texts;  // the generated statements, in open order
};
// The driver slots are plain functions without a context argument, so they reach the running
// test's script through this pointer. It is set only between SetUp and TearDown.
Script* sc = nullptr;

// Answers the padding to add, not the aligned offset. Type 5 at offset 12 gives (8 - 4) % 8 = 4,
// so the data starts at 16; the outer remainder turns a full 8 into 0 when the offset already
// fits.
int align8(int32_t type, int32_t offset) {
    int a = (type == 5 || type == 4) ? 8 : (type == 2 ? 2 : (type == 3 ? 4 : 1));
    return (a - offset % a) % a;
}

// The owner head is cast back to the record it came from, so kind must match that record: 1 is a
// db_expr, while 3 and the rest are a qdb_change_desc. Iterated children and changes come in here
// through the slot, but some tests call it directly.
int d_open(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* head) {
    ++sc->opens;
    if (sc->open_result != 0) return sc->open_result;
    qdb_gen_ctx ctx{};
    qdb_cursor* c = nullptr;
    int r = kind == 1   ? qdb_open_select_cursor(reinterpret_cast<db_expr*>(owner), &c, &ctx)
            : kind == 3 ? qdb_open_update_cursor(reinterpret_cast<qdb_change_desc*>(owner), &c, &ctx)
                        : qdb_open_delete_cursor(reinterpret_cast<qdb_change_desc*>(owner), &c, &ctx);
    // The text is copied before it is freed, and also when the cursor open failed, so texts can
    // hold more entries than cursors.
    sc->texts.push_back(ctx.text.buf ? std::string(ctx.text.buf, static_cast<size_t>(ctx.sql_len)) : std::string());
    qdb_text_free(&ctx.text);
    if (r != 0) return r;
    // Cursor and head point at each other; execute and fetch find the cursor again only through
    // driver_data.
    c->head = head;
    head->driver_data = c;
    sc->cursors.push_back(c);
    return 0;
}
int d_execute(dbs_stmt_head* head, int32_t, int32_t* result) {
    ++sc->executes;
    // The iteration test counts this bit over all cursors to see how many still pass for executed.
    static_cast<qdb_cursor*>(head->driver_data)->state |= QDB_S_EXECUTED;
    *result = sc->exec_count;
    return 0;
}
// Delivers the scripted number of rows for the step of this cursor, then answers -1 with
// DBS_E_ENDFILE in dbs_errno. A step without a scripted number ends at once.
int d_fetch(dbs_stmt_head* head) {
    ++sc->fetches;
    auto* c = static_cast<qdb_cursor*>(head->driver_data);
    size_t step = 0;
    while (step < sc->cursors.size() && sc->cursors[step] != c) ++step;
    if (step < sc->rows_per_step.size() && sc->delivered[step] < sc->rows_per_step[step]) {
        ++sc->delivered[step];
        return 0;
    }
    dbs_errno = DBS_E_ENDFILE;
    return -1;
}
int d_break(dbs_stmt_head*) { return ++sc->breaks, 0; }
int d_close(dbs_stmt_head*) { return ++sc->closes, 0; }

// The statements are generated for real from hand-made query records.
struct Qdb : zt::GenFixture {
    Script script;
    zt::GenTable t{"tab001", "t", {"k1", "k2", "k3"}};
    dbs_column* key_parts[3] = {};
    dbs_index key_index{};
    // Copied when the fixture is built, before SetUp clears the slots and capabilities, so that
    // TearDown can put the whole descriptor back.
    dbs_server_desc saved = dbs_desc;
    int32_t mem = mal_new_id(0, 1024, nullptr, "%s", "dbs_own_malid");
    void SetUp() override {
        GenFixture::SetUp();
        sc = &script;
        dbs_res.max_sql_input_binds = 512;
        // Slots and capabilities start empty, so a test sees only the scripted functions and the
        // capabilities it sets itself.
        dbs_desc.slots = {};
        dbs_desc.caps = {};
        dbs_desc.slots.db_align = align8;
        dbs_desc.slots.db_stmt_open = d_open;
        dbs_desc.slots.db_stmt_execute = d_execute;
        dbs_desc.slots.db_stmt_fetch = d_fetch;
        dbs_desc.slots.db_stmt_break = d_break;
        dbs_desc.slots.db_stmt_close = d_close;
    }
    void TearDown() override {
        dbs_desc = saved;
        mal_del_id(mem);
        sc = nullptr;
        GenFixture::TearDown();
    }
    // The expression keeps pointers to the caller's defines, which must outlive it. The query node
    // is copied by value, so what it points to is still shared with the fixture.
    db_expr desc(qdb_define* defs, int n) {
        db_expr d{};
        d.owner.kind = DBS_OWNER_SELECT;
        d.dflags = QDB_DF_COMPLEX;
        d.mem_id = mem;
        d.row_limits.defines = defs;
        d.row_limits.count = n;
        d.query = *block({&t}, {ref(t, 0)});
        return d;
    }
    // A select whose combined comparison over the first `keys` columns
    // follows the ORDER BY of a serving index: the ITERATIVE plan cuts it
    // into one step per key column.
    db_expr iterated(qdb_define* defs, int n, int keys) {
        for (auto& c : t.cols) c.flags = DBS_COL_BASE;
        // The index refers to key_parts in the fixture, which has room for three columns, so keys
        // may be 1 to 3.
        for (int i = 0; i < keys; ++i) key_parts[i] = &t.cols[size_t(i)];
        key_index.parts = key_parts;
        key_index.n_parts = uint8_t(keys);
        key_index.idx_no = 1;
        t.dd.indexes = &key_index;
        t.dd.n_indexes = 1;
        dbs_res.concat_expr = const_cast<char*>("iterative/nested");
        std::vector<QPoperand*> cols, vals;
        std::vector<QpColRef*> outs;
        std::vector<int16_t> pos;
        for (int i = 0; i < keys; ++i) {
            cols.push_back(col(t, i));
            vals.push_back(bind(i + 1));
            outs.push_back(ref(t, i));
            // Two entries per key: the output position counted from 0, then a 0. Three keys give
            // 0,0,1,0,2,0, which the generated text shows as ORDER BY 1,2,3.
            pos.push_back(int16_t(i));
            pos.push_back(0);
        }
        // With one key the comparison is a plain column against one bind; only from two keys on
        // are both sides lists.
        qdb_query_node* q = block({&t}, outs, leaf(expr(4, keys > 1 ? list(cols) : cols[0], keys > 1 ? list(vals) : vals[0])));
        q->order_pos = positions(pos);
        // Counts the keys, not the entries of pos, which are twice as many.
        q->nr_order = int16_t(keys);
        db_expr d = desc(defs, n);
        d.query = *q;
        d.dflags |= QDB_DF_ITERATE;
        return d;
    }
};

qdb_define plain(int16_t type, int16_t size) {
    qdb_define d{};
    d.type = type;
    d.size = size;
    return d;
}

// Runs the fetch set-up alone on a cursor made by hand, without opening a statement. The
// capability bit comes first, then the array switch (0 leaves the driver's default, 1 on, 2 off).
// Only when array fetch is on does the size count: the hint or else the driver's 64, cut to 1000
// and to the WITH ROWS number.
TEST_F(Qdb, RowsPerFetchFollowCapabilitiesHintsAndRowLimits) {
    struct Case {
        int32_t caps1;
        uint8_t by_default;
        uint16_t hint_size;
        int32_t with_rows;
        int32_t array_switch;
        int expected;
    } cases[] = {
        {0x100, 1, 5000, 0, 0, 1000},   // above the limit
        {0x100, 1, 5000, 20, 0, 20},    // WITH 20 ROWS
        {0x100, 1, 0, 0, 0, 64},        // the driver's default size
        {0x100, 0, 50, 0, 0, 1},        // off by default
        {0x100, 0, 50, 0, 1, 50},       // the hint switches it on
        {0x100, 1, 50, 0, 2, 1},        // the hint switches it off
        {0, 1, 50, 0, 1, 1},            // the driver cannot: hints change nothing
    };
    for (const Case& c : cases) {
        dbs_desc.caps.flags1 = c.caps1;
        dbs_desc.caps.array_fetch_default = c.by_default;
        dbs_desc.caps.array_fetch_size = 64;
        qdb_define defs[1] = {plain(3, 4)};
        db_expr d = desc(defs, 1);
        d.row_limits.array_size = c.hint_size;
        d.row_limits.with_rows = c.with_rows;
        qdb_cursor st{};
        st.stmt_kind = QDB_K_SELECT;
        st.mem_id = mem;
        qdb_gen_ctx ctx{};
        ctx.defines = &d.row_limits;
        ctx.array_switch = c.array_switch;
        ASSERT_EQ(qdb_setup_fetch(&st, &ctx), 0);
        EXPECT_EQ(st.rows, c.expected) << c.caps1 << " " << c.hint_size << " " << c.array_switch;
        // Checked for each case, since defines and buffers are also set up when only one row is
        // fetched at a time.
        EXPECT_TRUE(st.plan & QDB_P_DEFINES);
        EXPECT_TRUE(ctx.mode & QDB_M_BUFFERS);
    }
}

TEST_F(Qdb, BuffersAreLaidOutColumnByColumnByTheAlignmentRule) {
    dbs_desc.caps.flags1 = 0x100 | 0x400 | 0x8000;
    dbs_desc.caps.array_fetch_default = 1;
    // With four rows, each column takes 4 * 2 = 8 bytes of indicators and 4 * 4 = 16 bytes of
    // lengths, which are the distances checked below.
    dbs_desc.caps.indicator_size = 2;
    dbs_desc.caps.length_size = 4;
    // The sizes are chosen to force padding: 3 * 4 = 12 bytes do not end on a multiple of 8, so
    // the next column, of type 5, cannot follow directly.
    qdb_define defs[3] = {plain(1, 3), plain(5, 8), plain(6, 11)};
    db_expr d = desc(defs, 3);
    d.row_limits.array_size = 4;
    qdb_cursor st{};
    st.stmt_kind = QDB_K_SELECT;
    st.mem_id = mem;
    qdb_gen_ctx ctx{};
    ctx.defines = &d.row_limits;
    ASSERT_EQ(qdb_setup_fetch(&st, &ctx), 0);
    ASSERT_EQ(st.rows, 4);
    for (int i = 0; i < 3; ++i) {
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(static_cast<char*>(defs[i].row_values[k]) - static_cast<char*>(defs[i].row_values[k - 1]),
                      defs[i].size);
        EXPECT_EQ(defs[i].indicator_area - defs[0].indicator_area, i * 4 * 2);
        EXPECT_EQ(defs[i].length_area - defs[0].length_area, i * 4 * 4);
    }
    char* base = static_cast<char*>(defs[0].row_values[0]);
    // 12 bytes of chars, then the doubles from offset 16, then 32 bytes, texts.
    EXPECT_EQ(static_cast<char*>(defs[1].row_values[0]) - base, 16);
    // The second column fills 4 * 8 = 32 bytes from 16 on, and type 6 needs no alignment, so the
    // third follows at 48 without a gap.
    EXPECT_EQ(static_cast<char*>(defs[2].row_values[0]) - base, 48);
    // A second set-up with the same context makes no new buffers.
    void** before = defs[0].row_values;
    ASSERT_EQ(qdb_setup_fetch(&st, &ctx), 0);
    // The pointer to the row array itself is compared, so a new allocation would show even if its
    // contents were alike.
    EXPECT_EQ(defs[0].row_values, before);
}

TEST_F(Qdb, MissingMemoryIdOrAlignmentIsAnInternalError) {
    qdb_define defs[1] = {plain(3, 4)};
    db_expr d = desc(defs, 1);
    // Without a memory id the open fails before a cursor exists, so st stays null. The missing
    // align function further down is noticed only later, with cursor and text already made.
    d.mem_id = 0;
    qdb_cursor* st = nullptr;
    qdb_gen_ctx ctx{};
    dbs_errno = 0;
    EXPECT_EQ(qdb_open_select_cursor(&d, &st, &ctx), -1);
    EXPECT_EQ(dbs_errno, 215);
    EXPECT_EQ(st, nullptr);
    d.mem_id = mem;
    dbs_desc.slots.db_align = nullptr;
    // Cleared again, because the 215 of the first failure would otherwise satisfy the second
    // check.
    dbs_errno = 0;
    EXPECT_EQ(qdb_open_select_cursor(&d, &st, &ctx), -1);
    EXPECT_EQ(dbs_errno, 215);
    ASSERT_NE(st, nullptr);  // handed out before the text was made
    EXPECT_EQ(st->stmt_kind, QDB_K_SELECT);
    EXPECT_EQ(st->spare[0], -1);
    EXPECT_GT(ctx.sql_len, 0);  // the text was made before the set-up failed
    // The test stands in for the driver here, so it has to free the text as d_open does.
    qdb_text_free(&ctx.text);
}

TEST_F(Qdb, AnIteratedSelectRunsItsStepsOneAfterTheOther) {
    // The empty second step has to be passed over without ending the select: 2 + 0 + 1 gives the
    // three rows expected below.
    script.rows_per_step = {2, 0, 1};
    script.delivered = {0, 0, 0};
    qdb_define defs[1] = {plain(3, 4)};
    // The steps cover the combined comparison without overlap and in key order. With binds 1, 5, 9
    // the first reads k1 = 1, k2 = 5, k3 >= 9, the second k1 = 1, k2 > 5, the third k1 > 1. Only
    // the first includes equality, so no row comes twice.
    db_expr d = iterated(defs, 1, 3);
    dbs_stmt_head head{};
    // Only the parent is opened by hand; the children are opened through the slot as the iteration
    // reaches their steps.
    ASSERT_EQ(d_open(1, &d.owner, &head), 0);
    qdb_cursor* p = script.cursors[0];
    ASSERT_EQ(p->plan & (QDB_P_ITERATE | QDB_P_CHILDREN), QDB_P_ITERATE | QDB_P_CHILDREN);
    ASSERT_EQ(p->iter_steps, 3);
    EXPECT_EQ(qdb_iteration_step(p, 1), 1);  // still at step 1: the parent fetches itself
    int32_t n;
    // The parent is executed before the loop because it serves step 1 itself.
    ASSERT_EQ(d_execute(&head, 0, &n), 0);
    int rows = 0;
    while (qdb_do_child_iteration(p) == 0) ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(dbs_errno, DBS_E_ENDFILE);
    EXPECT_EQ(script.opens, 3);     // the parent and two children
    EXPECT_EQ(script.cursors.size(), 3u);
    // Each step is its own statement: the combined comparison cut at its key.
    EXPECT_EQ(script.texts, (std::vector<std::string>{
                                "SELECT t.k1,t.k2,t.k3 FROM tab001 t WHERE (t.k1 = :1 AND t.k2 = :2 AND t.k3 >= :3) ORDER BY 1,2,3",
                                "SELECT t.k1,t.k2,t.k3 FROM tab001 t WHERE (t.k1 = :1 AND t.k2 > :2) ORDER BY 1,2,3",
                                "SELECT t.k1,t.k2,t.k3 FROM tab001 t WHERE (t.k1 > :1) ORDER BY 1,2,3"}));
    // The end of the last step leaves the cursor there; going back to step 1 takes an explicit
    // restart.
    EXPECT_EQ(p->cur_step, 3);
    // Only one member of the family counts as executed.
    int executed = 0;
    for (qdb_cursor* c : script.cursors) executed += (c->state & QDB_S_EXECUTED) ? 1 : 0;
    EXPECT_LE(executed, 1);
    qdb_restart_iteration(p);
    EXPECT_EQ(p->cur_step, 1);
    EXPECT_EQ(qdb_close_children(p), 0);
    // Closes the two children only; the parent's statement is not among them.
    EXPECT_EQ(script.closes, 2);
    // A step beyond the three planned is refused as an internal error.
    EXPECT_EQ(qdb_iteration_step(p, 9), -1);
    EXPECT_EQ(dbs_errno, 215);
}

TEST_F(Qdb, ASingleStepDropsTheIterationPlan) {
    qdb_define defs[1] = {plain(3, 4)};
    db_expr d = iterated(defs, 1, 1);
    dbs_stmt_head head{};
    ASSERT_EQ(d_open(1, &d.owner, &head), 0);
    // The open takes the flag off the caller's expression as well as the plan off the cursor, so
    // neither asks for iteration afterwards.
    EXPECT_FALSE(d.dflags & QDB_DF_ITERATE);
    EXPECT_FALSE(script.cursors[0]->plan & QDB_P_ITERATE);
    // Without an iteration plan a step of 2 is answered with 1, not refused as in a real
    // iteration.
    EXPECT_EQ(qdb_iteration_step(script.cursors[0], 2), 1);
}

// --- UPDATE and DELETE run by the database ---

struct Change : Qdb {
    dbs_session session{};
    int32_t sid = 0;
    // Filled by get_qps_top and needed again to close the query.
    int32_t handle = 0;
    QPS* q = nullptr;
    QpBind bind{};
    // The SET item is a chain of fixture members: item points to expr, expr to bind, and bind to
    // both the value 7 and the target column k2. The query only borrows them.
    QPoperand value{}, expr{};
    QpSetItem item{};
    QPS_TABLE table{};
    QpColRef target{};
    void SetUp() override {
        Qdb::SetUp();
        // The session must have its handle first, since the query is asked for by that id.
        sid = dbs_handle_add(DBS_H_SESSION, &session);
        session.session_id = sid;
        q = get_qps_top(&handle, sid);
        ASSERT_NE(q, nullptr);
        // Taken from the query's own memory id and zeroed, so tests set only the fields they need.
        q->query = static_cast<QPS_QUERY*>(mal_alloc(sizeof(QPS_QUERY), MAL_BY_ID | MAL_ZERO, q->mem_id));
        table.dd = &t.dd;
        std::strncpy(table.alias, "t", 2);
        q->tables = &table;
        q->nr_tables = 1;
        target.table = &table;
        target.column = &t.cols[1];
        value.kind = QP_LONG;
        value.value.l = 7;
        bind.value = &value;
        bind.rds_type = 3;
        bind.length = 4;
        bind.column = &target;  // SET k2 = :1
        bind.bind_flags = QB_COLUMN;
        expr.kind = QP_BINDVAR;
        expr.value.bind = &bind;
        item.expr = &expr;
    }
    void TearDown() override {
        // The query is closed while the session is registered and the scripted driver is in place,
        // so a driver call made on the way still finds sc set.
        qs_close_query(q, handle);
        dbs_handle_remove(sid);
        Qdb::TearDown();
    }
};

TEST_F(Change, AnUpdateThatChangesNoRowAnswers111) {
    q->query->qflags = QQ_UPDATE;
    q->query->set_list = &item;
    q->flags |= QPS_DBMS_UPDATE;
    // The statement itself succeeds, so the 111 comes from the row count alone.
    script.exec_count = 0;
    EXPECT_EQ(driver_handle_update_query(q), -1);
    EXPECT_EQ(q->error_nr, 111);
    // The update record outlives the failed answer, so the bound value 7 can still be read from
    // it.
    ASSERT_NE(q->update, nullptr);
    EXPECT_EQ(q->update->description->set_list->count, 1);
    EXPECT_EQ(*static_cast<int32_t*>(q->update->description->set_list->descs[0].value), 7);
    EXPECT_EQ(script.opens, 1);
    EXPECT_EQ(script.texts, std::vector<std::string>{"UPDATE tab001 SET k2=:1"});
    // The transaction is marked on the session even though no row was changed.
    EXPECT_TRUE(session.flags & DBS_SES_TRANS);
}

// A multi-language column or its translation state is never set by one
// statement: its shadow rows would not follow.
TEST_F(Change, AnUpdateOfAMultiLanguageColumnIsRefusedBeforeTheDriver) {
    q->query->qflags = QQ_UPDATE;
    q->query->set_list = &item;
    q->flags |= QPS_DBMS_UPDATE;
    for (int flag : {DBS_COL_MLF, DBS_COL_TRIN}) {
        // Put back after each call, so that each flag is tried alone on k2.
        const uint16_t saved = t.cols[1].flags;
        t.cols[1].flags = uint16_t(saved | flag);
        EXPECT_EQ(driver_handle_update_query(q), -1);
        t.cols[1].flags = saved;
        EXPECT_EQ(q->error_nr, DBS_E_STATE);
        // The refusal comes before an update record is made, not merely before the open.
        EXPECT_EQ(q->update, nullptr);
        EXPECT_EQ(script.opens, 0);
    }
}

TEST_F(Change, ADeleteRunTwiceOpensOnceUnlessThePhysicalNumberChanged) {
    q->query->qflags = QQ_DELETE;
    q->flags |= QPS_DBMS_UPDATE;
    script.exec_count = 3;
    // The counts over the three runs: the first opens and executes, the second only executes, the
    // third closes the old statement, opens a new one and executes it.
    ASSERT_EQ(driver_handle_update_query(q), 0);
    EXPECT_EQ(q->update->ustate, QU_S_EXECUTED);
    EXPECT_EQ(q->update->ukind, QU_DELETE | QU_EXECUTED);
    ASSERT_EQ(driver_handle_update_query(q), 0);
    EXPECT_EQ(script.opens, 1);
    EXPECT_EQ(script.executes, 2);
    EXPECT_EQ(script.texts, std::vector<std::string>{"DELETE FROM tab001"});
    // Set by hand to play a changed number; the statement already open may then not be used again.
    table.tflags |= QT_PHYS_CHANGED;
    ASSERT_EQ(driver_handle_update_query(q), 0);
    EXPECT_EQ(script.opens, 2);
    EXPECT_EQ(script.closes, 1);
    EXPECT_EQ(break_update_query(q), 0);
    EXPECT_EQ(script.breaks, 1);
    EXPECT_EQ(close_update_query(q), 0);
    EXPECT_EQ(script.closes, 2);
    // The close drops the statement but leaves the update record with the query.
    EXPECT_EQ(q->update->statement, nullptr);
}

TEST_F(Change, AReadOnlyTransactionFailsBeforeTheDriverIsCalled) {
    q->query->qflags = QQ_DELETE;
    session.flags |= DBS_SES_READONLY;
    EXPECT_EQ(driver_handle_update_query(q), -1);
    // 204 is decided before the open, which the count of zero opens confirms.
    EXPECT_EQ(q->error_nr, 204);
    EXPECT_EQ(script.opens, 0);
    // A break of a statement never opened asks the driver nothing.
    EXPECT_EQ(break_update_query(q), 0);
    EXPECT_EQ(script.breaks, 0);
}

TEST_F(Change, AFailedOpenWithoutNumberAnswers304AndIsRepeated) {
    q->query->qflags = QQ_DELETE;
    script.open_result = -1;
    // A failure that leaves dbs_errno at 0 has no number to pass on, so the query gets 304.
    dbs_errno = 0;
    EXPECT_EQ(driver_handle_update_query(q), -1);
    EXPECT_EQ(q->error_nr, 304);
    // No half-open statement stays behind; this is what lets the next run open again.
    EXPECT_EQ(q->update->statement, nullptr);
    script.open_result = 0;
    q->error_nr = 0;
    EXPECT_EQ(driver_handle_update_query(q), 0);
    // Two, because d_open counts the failed attempt too.
    EXPECT_EQ(script.opens, 2);
}

// --- the row fetch of a database expression ---

struct Expr : Change {
    QpDbSrch* s = nullptr;
    QpColRef ref{};
    QpColRef* outs[1] = {&ref};
    // Ends with a null pointer, which nr_tables does not count.
    QPS_TABLE* tables[2] = {&table, nullptr};
    QpBinding holder{};
    qdb_define defs[1] = {plain(3, 4)};
    void SetUp() override {
        Change::SetUp();
        // Set before qs_dexpr_new, which takes it over as the array size of the new expression, 50
        // here.
        q->rds_full = 50;
        s = qs_dexpr_new(q, &session);
        ASSERT_NE(s, nullptr);
        ref.table = &table;
        ref.column = &t.cols[0];
        // Each output column needs a holder for its fetched value; without one the fetch fails
        // with 215.
        ref.eval[0] = &holder;
        holder.state = QV_VALUE;
        s->expr->query.out_cols = outs;
        s->expr->query.nr_out = 1;
        s->expr->query.tables = tables;
        s->expr->query.nr_tables = 1;
        s->expr->row_limits.defines = defs;
        s->expr->row_limits.count = 1;
        // One statement with three rows. A test that runs it again must reset delivered, or the
        // script stays at its end.
        script.rows_per_step = {3};
        script.delivered = {0};
    }
};

// The two states are easy to confuse: QDS_OPEN means the statement has yet to be opened,
// QDS_OPENED that it is open and can be executed. At the end of the rows a statement is normally
// broken off and kept; with QDV_REOPEN it is closed.
TEST_F(Expr, RowsComeUntilTheEndThenTheStatementIsBrokenOffAndRunsAgain) {
    EXPECT_EQ(s->expr->row_limits.array_size, 50);
    EXPECT_EQ(q->db_srchs, s);
    int rows = 0;
    while (qp_db_srch_fetch(s) == 0) ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(script.opens, 1);
    EXPECT_EQ(script.executes, 1);
    EXPECT_EQ(script.breaks, 1);
    EXPECT_EQ(s->state, QDS_OPENED);
    // The next outer row executes the same statement again.
    script.delivered = {0};
    EXPECT_EQ(qp_db_srch_fetch(s), 0);
    EXPECT_EQ(script.opens, 1);
    EXPECT_EQ(script.executes, 2);
    // A view that reopens closes the statement at the end.
    s->view_flags |= QDV_REOPEN;
    // Reads the two rows left from the second run, then reaches the end with the new flag set.
    while (qp_db_srch_fetch(s) == 0) {
    }
    EXPECT_EQ(s->state, QDS_OPEN);
    EXPECT_EQ(s->statement, nullptr);
    EXPECT_EQ(script.closes, 1);
}

TEST_F(Expr, APassedDeadlineFailsWith313BeforeTheDriverIsAsked) {
    // A deadline of 1 counts as long past, so the fetch stops before it opens anything.
    q->deadline = 1;
    EXPECT_EQ(qp_db_srch_fetch(s), -1);
    EXPECT_EQ(q->error_nr, 313);
    EXPECT_EQ(script.opens, 0);
}

TEST_F(Expr, AFailedOpenKeepsItsStateAndAnsweredWithTheDriversNumber) {
    script.open_result = -1;
    dbs_errno = 0;
    EXPECT_EQ(qp_db_srch_fetch(s), -1);
    EXPECT_EQ(q->error_nr, 304);
    // Since the state has not moved on, the next fetch tries the open again without further
    // preparation.
    EXPECT_EQ(s->state, QDS_OPEN);
    script.open_result = 0;
    q->error_nr = 0;
    EXPECT_EQ(qp_db_srch_fetch(s), 0);
    // A value holder missing is an internal error of the query.
    ref.eval[0] = nullptr;
    EXPECT_EQ(qp_db_srch_fetch(s), -1);
    EXPECT_EQ(dbs_errno, 215);
}

TEST_F(Expr, SeveralExpressionsGetTheirOwnCopyOfTheBlocksHints) {
    QpHints* block = qp_hints_create(q->mem_id);
    ASSERT_NE(block, nullptr);
    // This table is not in the expression's list, so its index hint must be missing from the copy.
    QPS_TABLE other{};
    uint8_t parts[1] = {1};
    ASSERT_EQ(qp_hints_add_index(block, &table, 1, parts, 1), 0);
    ASSERT_EQ(qp_hints_add_index(block, &other, 1, parts, 2), 0);
    qp_hints_set_array_size(block, 77);
    // A single expression gets the block's own hints back; only from two on is a separate copy
    // made.
    EXPECT_EQ(qs_dexpr_hints(q, block, tables, 1), block);
    QpHints* h = qs_dexpr_hints(q, block, tables, 2);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, block);
    EXPECT_TRUE(qp_hints_has(h, QH_ARRAY_SIZE));
    EXPECT_EQ(h->array_size, 77);
    // Options the block never set stay unset in the copy.
    EXPECT_FALSE(qp_hints_has(h, QH_BUFFER_ROWS));
    int n = 0;
    for (QpListNode* e = h->index_hints ? h->index_hints->head : nullptr; e; e = e->next, ++n)
        EXPECT_EQ(static_cast<QpIndexHint*>(e->data)->table, &table);
    // The checks inside the loop would also pass on an empty list, so the count shows that the
    // table's own hint was kept.
    EXPECT_EQ(n, 1);
    // Even without hints on the block, several expressions get a record of their own, with no flag
    // set.
    QpHints* none = qs_dexpr_hints(q, nullptr, tables, 2);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->hflags, 0u);
}

TEST_F(Change, ASubqueryResultBecomesAFixSetOfBoundConstants) {
    RDS* set = qp_set_open_lng(0);
    ASSERT_NE(set, nullptr);
    // Added out of order on purpose: the constants are expected sorted, 10, 20, 30.
    for (int32_t v : {30, 10, 20}) ASSERT_EQ(qp_set_add_distinct_long(set, v), 0);
    QPoperand var{};
    var.kind = QP_SET;
    var.value.set = set;
    // The operand is changed in place from QP_SET to QP_FIX_SET and keeps its pointer to the set,
    // from which a later refill reads.
    ASSERT_EQ(qs_dexpr_fix_set(&var, set), 0);
    EXPECT_EQ(var.kind, QP_FIX_SET);
    EXPECT_EQ(var.value.set, set);  // the set reads stay on the result
    QpFixSet* f = qs_fix_set_of(&var);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->values[i].kind, QP_LONG);
        EXPECT_EQ(f->values[i].value.l, 10 * (i + 1));
        // Each bind must point to its own value, so the statement sends the three constants
        // separately.
        EXPECT_EQ(f->binds[i]->value, &f->values[i]);
        EXPECT_EQ(f->binds[i]->bind_flags, QB_CONSTANT);
        EXPECT_EQ(f->binds[i]->rds_type, 3);
        EXPECT_EQ(f->binds[i]->length, 4);
    }
    // Re-read after the result changed: the constants follow it; empty gives none.
    qp_set_clear(set, 1);
    ASSERT_EQ(qp_fix_set_refill(&var), 0);
    // Read through the f fetched before the refill: the same fix set is refilled, not replaced.
    EXPECT_EQ(f->count, 0);
    // An operand of another kind, here a QP_LONG, has no fix set and gives null.
    EXPECT_EQ(qs_fix_set_of(&value), nullptr);
}

}  // namespace
