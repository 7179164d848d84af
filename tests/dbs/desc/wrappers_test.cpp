// The slot wrappers on the fake driver: empty-slot values, table actions and
// their shadow-table repetition, load mode, row actions, transactions with
// their lock profile and hooks, and the statement wrappers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/timer/dbs_timer.h"
#include "support/fakedriver/dbs_records.h"
#include "support/fakedriver/dbs_test_support.h"
#include "support/fakedriver/fake_driver.h"
#include "support/tempdir.h"

namespace {

using Names = std::vector<std::string>;

// With no driver installed each wrapper here has to answer by itself: 0 for session, cursor,
// table, row and transaction work, and -1 for opening, executing, fetching, closing or breaking a
// statement.
TEST(DbsWrappers, EmptySlotValues) {
    zt::DbsClean clean;
    zt::DbsWorld w;
    dbs_stmt_head st = {};
    dbs_owner_head owner = {DBS_OWNER_SELECT, &w.session, nullptr};
    int32_t result = 0;
    char buffer[4] = "abc";
    char* bp = buffer;
    uint16_t count = 3;
    struct Case {
        const char* wrapper;
        int got;
        int want;
    } cases[] = {
        {"dbms_init_server", dbms_init_server(), 0},
        {"dbs_exec_driver_command", dbs_exec_driver_command(1, &bp, &count), 0},
        {"dbms_logon_session", dbms_logon_session(&w.session), 0},
        {"dbms_open_session", dbms_open_session(&w.session), 0},
        {"dbms_set_session_attr", dbms_set_session_attr(&w.session), 0},
        {"dbms_close_session", dbms_close_session(&w.session), 0},
        {"dbms_logoff_session", dbms_logoff_session(&w.session), 0},
        {"dbms_create_single_row_table", dbms_create_single_row_table(&w.session), 0},
        {"dbms_exec_cursor_row", dbms_exec_cursor_row(&w.cursor), 0},
        {"dbms_attach_cursor", dbms_attach_cursor(&w.cursor), 0},
        {"dbms_detach_cursor", dbms_detach_cursor(&w.cursor), 0},
        {"dbms_close_cursor", dbms_close_cursor(&w.cursor), 0},
        {"dbms_exec_row", dbms_exec_row(&w.cursor, 13, w.row), 0},
        {"dbms_exec_table", dbms_exec_table(&w.cursor, T_CRTBL, 0), 0},
        {"dbs_transaction_action", dbs_transaction_action(&w.session, D_COMMIT), 0},
        {"dbs_sql_open_cursor", dbs_sql_open_cursor(DBS_OWNER_SELECT, &owner, &st), -1},
        {"dbs_stmt_execute", dbs_stmt_execute(&st, 1, &result), -1},
        {"dbs_stmt_fetch", dbs_stmt_fetch(&st), -1},
        {"dbs_stmt_fetch_skip", dbs_stmt_fetch_skip(&st, 5), -1},
        {"dbs_sql_close_cursor", dbs_sql_close_cursor(&st), -1},
        {"dbs_sql_break_cursor", dbs_sql_break_cursor(&st), -1},
        {"dbs_operator_support", dbs_operator_support(11, nullptr, nullptr), 0},
        {"dbms_exit_server", dbms_exit_server(), 0},
    };
    // The wrappers have already run, in list order, while the array was being initialised. The
    // loop only compares the saved results, so one wrong value does not hide the others.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.wrapper;
    // The command wrapper was given the addresses of both count and bp, so it could have changed
    // them; with an empty slot they keep their values.
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(bp, "abc");
    // An empty row slot does nothing else: the table is not marked.
    EXPECT_EQ(w.table.flags & DBS_ST_TOUCHED, 0u);
    EXPECT_EQ(w.session.touched, nullptr);
    dbs_new_query_hook(&owner, buffer);  // skipped
    // The column mapping keeps the column's size and type and its name.
    dbs_column col = {};
    // Type and size are set beforehand because the default mapping copies them: 30 in size must
    // come back as 30 in db_size.
    col.type = DBS_T_STRING;
    col.size = 30;
    char name[] = "naam";
    col.db_name = name;
    EXPECT_EQ(dbs_map_column(nullptr, &col), 0);
    EXPECT_EQ(col.db_size, 30);
    EXPECT_EQ(col.db_type, DBS_T_STRING);
    // This compares addresses, not text: the mapping must leave the pointer that was already there
    // and not put another string in its place.
    EXPECT_EQ(col.db_name, name);
}

TEST(DbsWrappers, FakeFillsEverySlotAndGivesThemBack) {
    zt::DbsClean clean;
    {
        zt::FakeDriver fake;
        // The slot structure is walked as an array of pointers. This holds only while it consists
        // of exactly DBS_SLOT_COUNT pointers, in the order of slot_names(); a member of another
        // kind would break both loops.
        void** slots = reinterpret_cast<void**>(&dbs_desc.slots);
        for (int i = 0; i < DBS_SLOT_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << zt::FakeDriver::slot_names()[i];
        EXPECT_EQ(dbms_init_server(), 0);
        EXPECT_EQ(fake.calls("db_init_server")[0].ptr<dbs_server_desc>(0), &dbs_desc);
    }
    // The fake went out of scope at the brace above, and its destructor must have emptied the
    // slots. A slot left filled would still lead to the driver that is gone.
    void** slots = reinterpret_cast<void**>(&dbs_desc.slots);
    for (int i = 0; i < DBS_SLOT_COUNT; ++i) EXPECT_EQ(slots[i], nullptr);
}

// A create on a table with a shadow runs on the table, then on the shadow. When the shadow already
// exists, the wrapper drops it and creates it again, so the driver sees four calls: create, failed
// create, drop, create.
TEST(DbsWrappers, ShadowCreateRetriedOnceAfterDroppingTheOrphan) {
    zt::DbsClean clean;
    zt::DbsWorld w(true);
    zt::FakeDriver fake;
    std::vector<dbs_session_table*> on;
    // The table is noted during the call because the wrapper points the one cursor at the shadow
    // table and back. Read afterwards, the cursor would show w.table for all four calls.
    auto seen = [&](const zt::FakeCall& c) { on.push_back(c.ptr<dbs_cursor>(0)->table); };
    fake.script("db_table_action",
                {zt::FakeAnswer(0).with_effect(seen), zt::FakeAnswer(-1, DBS_E_TABLE_EXIST).with_effect(seen),
                 zt::FakeAnswer(0).with_effect(seen), zt::FakeAnswer(0).with_effect(seen)});
    EXPECT_EQ(dbms_exec_table(&w.cursor, 0xc000 | T_CRTBL, 0), 0);
    std::vector<zt::FakeCall> calls = fake.calls("db_table_action");
    // An assertion and not an expectation, since the lines below index up to calls[3].
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(on, (std::vector<dbs_session_table*>{&w.table, &w.shadow, &w.shadow, &w.shadow}));
    EXPECT_EQ(calls[0].arg(1), 0xc000 | T_CRTBL);
    EXPECT_EQ(calls[1].arg(1), 0xc000 | T_CRTBL);
    // The drop is the wrapper's own addition, yet it carries the same 0xc000 bits as the create
    // that was asked for; only the command part changes.
    EXPECT_EQ(calls[2].arg(1), 0xc000 | T_DRTBL);
    EXPECT_EQ(calls[2].arg(2), 0);
    EXPECT_EQ(calls[3].arg(1), 0xc000 | T_CRTBL);
    EXPECT_EQ(w.cursor.table, &w.table);  // put back afterwards
    // The 507 of the first shadow create must not stay behind once the retry has succeeded.
    EXPECT_EQ(dbs_errno, 0);

    // Retried once only: a second 507 is the result.
    fake.clear_calls();
    fake.script("db_table_action", {{0}, {-1, DBS_E_TABLE_EXIST}, {0}, {-1, DBS_E_TABLE_EXIST}});
    EXPECT_EQ(dbms_exec_table(&w.cursor, T_CRTBL, 0), -1);
    EXPECT_EQ(dbs_errno, DBS_E_TABLE_EXIST);
    // Table create, failed shadow create, drop, failed retry: four calls. A second round would
    // have added another drop.
    EXPECT_EQ(fake.count("db_table_action"), 4);
}

TEST(DbsWrappers, ShadowRepetitionByCommand) {
    zt::DbsClean clean;
    zt::DbsWorld w(true);
    zt::FakeDriver fake;
    std::vector<dbs_session_table*> on;
    // One handler answers 0 to each call, so the number of calls depends only on the wrapper's
    // choice for the command and its argument.
    fake.on("db_table_action", [&](const zt::FakeCall& c) {
        on.push_back(c.ptr<dbs_cursor>(0)->table);
        return 0;
    });
    // For the index commands the argument decides as well: creating index 1 is repeated and index
    // 2 is not, dropping index 3 is not repeated and dropping all indexes is.
    struct Case {
        int32_t command;
        int32_t argument;
        bool repeated;
    } cases[] = {
        {T_CRIDX, 1, true},  {T_CRIDX, 2, false},   // index 2 was added by the server
        {T_DRIDX, 3, false}, {T_DRIDX, DBS_ALL_INDEXES, true},
        {T_CLTBL, 0, true},  {T_LOCK, 0, true},      {T_STATS, 0, true},
        {T_NRROWS, 0, false}, {T_CHORD, 0, false},
    };
    for (const Case& c : cases) {
        on.clear();
        EXPECT_EQ(dbms_exec_table(&w.cursor, c.command, c.argument), 0) << c.command;
        // The order counts too: the table itself comes first, the shadow table after it.
        std::vector<dbs_session_table*> want = {&w.table};
        if (c.repeated) want.push_back(&w.shadow);
        EXPECT_EQ(on, want) << c.command << " " << c.argument;
    }
    // No repetition in no-references mode.
    dbs_server_flags |= DBS_NO_REFERENCES;
    on.clear();
    dbms_exec_table(&w.cursor, T_CLTBL, 0);
    // The flag is process-wide, so it is taken off again by hand as soon as the call is done.
    dbs_server_flags &= ~DBS_NO_REFERENCES;
    // T_CLTBL was repeated in the loop above, so the single call here is the effect of the flag
    // alone.
    EXPECT_EQ(on.size(), 1u);
}

// Two results meet in one return value. A failure on the table itself stays the result even when
// the shadow call succeeds; a failure on the shadow becomes the result unless it is a lock of a
// missing table.
TEST(DbsWrappers, ShadowFailuresThatCountAsSuccess) {
    zt::DbsClean clean;
    zt::DbsWorld w(true);
    zt::FakeDriver fake;
    // A drop of a missing table is still repeated on the shadow table; its
    // own result stays.
    fake.script("db_table_action", {{-1, DBS_E_NO_TABLE}, {0}});
    EXPECT_EQ(dbms_exec_table(&w.cursor, T_DRTBL, 0), -1);
    // The shadow call that followed gave 0, and that success must not wipe out the error of the
    // first call.
    EXPECT_EQ(dbs_errno, DBS_E_NO_TABLE);
    EXPECT_EQ(fake.count("db_table_action"), 2);
    // A lock of a shadow table that does not exist counts as done.
    fake.clear_calls();
    fake.script("db_table_action", {{0}, {-1, DBS_E_NO_TABLE}});
    EXPECT_EQ(dbms_exec_table(&w.cursor, T_LOCK, 0), 0);
    EXPECT_EQ(fake.count("db_table_action"), 2);
    // Another failure on the shadow table is the result.
    fake.clear_calls();
    fake.script("db_table_action", {{0}, {-1, DBS_E_LOCKED}});
    // The driver has cleared the table itself by now, but the caller still gets -1. A failed clear
    // therefore does not mean that nothing was cleared.
    EXPECT_EQ(dbms_exec_table(&w.cursor, T_CLTBL, 0), -1);
    EXPECT_EQ(dbs_errno, DBS_E_LOCKED);
}

// The state is kept as DBS_ST_LOAD in the table record, and the wrapper refuses a start while
// loading and an end while not loading.
TEST(DbsWrappers, LoadModeStartsOnceAndEndsOnce) {
    zt::DbsClean clean;
    zt::DbsWorld w;
    zt::FakeDriver fake;
    EXPECT_EQ(dbms_exec_table(&w.cursor, 0x4000 | T_LD_START, 0), 0);
    EXPECT_NE(w.table.flags & DBS_ST_LOAD, 0u);
    EXPECT_EQ(dbms_exec_table(&w.cursor, 0x4000 | T_LD_START, 0), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    EXPECT_EQ(fake.count("db_table_action"), 1);  // the second never reached the driver
    // Reset so that the last check cannot pass on the DBS_E_STATE left by the refused start.
    dbs_errno = 0;
    EXPECT_EQ(dbms_exec_table(&w.cursor, 0x4000 | T_LD_END, 0), 0);
    EXPECT_EQ(dbms_exec_table(&w.cursor, 0x4000 | T_LD_END, 0), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

TEST(DbsWrappers, RowActionsMarkTheTableOnce) {
    zt::DbsClean clean;
    zt::DbsWorld w;
    zt::FakeDriver fake;
    // Only the first call is scripted to fail; the two later row actions get the fake's ordinary
    // answer, which the test expects to be 0.
    fake.script("db_exec_row", {{-1, DBS_E_NOREC}});
    EXPECT_EQ(dbms_exec_row(&w.cursor, 0xb00 | 13, w.row), -1);
    EXPECT_EQ(dbs_errno, DBS_E_NOREC);
    EXPECT_EQ(w.session.touched, nullptr);  // a failed row action touches nothing
    EXPECT_EQ(dbms_exec_row(&w.cursor, 0x36200 | 22, w.row), 0);
    EXPECT_EQ(dbms_exec_row(&w.cursor, 0x36200 | 22, w.row), 0);
    // The test does not reset dbs_errno after the DBS_E_NOREC above, so 0 here means that it was
    // cleared on the way to success.
    EXPECT_EQ(dbs_errno, 0);
    EXPECT_EQ(w.session.touched, &w.table);
    // The table was changed twice but may be linked only once. A second linking would make
    // next_touched point at the table itself and the list would have no end.
    EXPECT_EQ(w.table.next_touched, nullptr);
    // Index 1 is the first successful call, as index 0 is the failed one. The bits above the
    // command must reach the driver unchanged.
    EXPECT_EQ(fake.calls("db_exec_row")[1].arg(1), 0x36200 | 22);
    EXPECT_EQ(fake.calls("db_exec_row")[1].ptr<char>(2), w.row);
    // The commit empties the touched list.
    EXPECT_EQ(dbs_transaction_action(&w.session, D_COMMIT), 0);
    EXPECT_EQ(w.session.touched, nullptr);
    // The flag has to go together with the list. If it stayed set, the table would count as marked
    // while no longer being linked, and later changes would not link it again.
    EXPECT_EQ(w.table.flags & DBS_ST_TOUCHED, 0u);
    EXPECT_EQ(fake.calls("db_transaction")[0].arg(1), D_COMMIT);
    // Clearing and locking the table mark it too.
    EXPECT_EQ(dbms_exec_table(&w.cursor, T_LOCK, 0), 0);
    EXPECT_EQ(w.session.touched, &w.table);
    EXPECT_EQ(dbs_transaction_action(&w.session, D_ABORT), 0);
    EXPECT_EQ(w.session.touched, nullptr);
}

TEST(DbsWrappers, LockProfileOfTheTransaction) {
    zt::DbsClean clean;
    zt::TempDir dir;
    std::string path = dir.file("locks.log");
    dbs_res.dbslog = DBS_LOG_LOCKS;
    // The resource only borrows the buffer of path, so path must live as long as the name is set.
    // Name and log bits are both in place before the log is started.
    dbs_res.dbslog_name = path.data();
    ASSERT_EQ(dbs_log_start(), 0);
    zt::DbsWorld w;
    zt::FakeDriver fake;
    int32_t sec, nsec;
    dbs_lock_prof_time(&sec, &nsec);  // DBSLOG_LOCK_PROF unset: whole seconds, threshold 0
    // The start is dated back three seconds instead of waiting for them, so the commit has to
    // report a duration of 3 or more.
    w.session.lock_prof = {1, sec - 3, 0, "artikel000"};
    EXPECT_EQ(dbs_transaction_action(&w.session, D_COMMIT), 0);
    // The commit ends the measurement, otherwise the next transaction would report the same lock
    // again.
    EXPECT_EQ(w.session.lock_prof.started, 0);
    // Only a commit or an abort reports; nothing is held now.
    EXPECT_EQ(dbs_transaction_action(&w.session, D_START_TRANS), 0);
    w.session.lock_prof = {1, sec - 1, 0, "lager001"};
    EXPECT_EQ(dbs_transaction_action(&w.session, D_ABORT), 0);
    // The log is closed before it is read back, and the borrowed name is dropped before path goes
    // out of scope.
    dbs_log_close();
    dbs_res.dbslog_name = nullptr;
    std::string text = zt::TempDir::read(path);
    size_t c = text.find(" zelk tester artikel000:Lock duration ");
    size_t a = text.find(" zelk tester lager001:Lock duration ");
    ASSERT_NE(c, std::string::npos) << text;
    ASSERT_NE(a, std::string::npos) << text;
    // The search starts at the line found for artikel000, so the ending belongs to that lock or to
    // a later line, never to an earlier one.
    EXPECT_NE(text.find(" sec:Committed\n", c), std::string::npos) << text;
    EXPECT_NE(text.find(" sec:Aborted\n", a), std::string::npos) << text;
    // atof reads the number right behind the prefix and stops at the following " sec". Only a
    // lower limit is checked, since a slow run may take longer than three seconds.
    double held = atof(text.c_str() + c + strlen(" zelk tester artikel000:Lock duration "));
    EXPECT_GE(held, 3.0);
    EXPECT_EQ(fake.sequence(), (Names{"db_transaction", "db_transaction", "db_transaction"}));
}

TEST(DbsWrappers, StatementOpenByOwnerKind) {
    zt::DbsClean clean;
    zt::DbsWorld w;
    zt::FakeDriver fake;
    dbs_stmt_head st = {};
    dbs_owner_head update = {DBS_OWNER_UPDATE, &w.session, &w.table};
    // A write in a read-only transaction never reaches the driver.
    w.session.flags |= DBS_SES_TRANS | DBS_SES_READONLY;
    EXPECT_EQ(dbs_sql_open_cursor(DBS_OWNER_UPDATE, &update, &st), -1);
    EXPECT_EQ(dbs_errno, DBS_E_READ_ONLY);
    EXPECT_EQ(fake.calls().size(), 0u);
    // A select starts the transaction first.
    dbs_errno = 0;
    // The assignment replaces the whole flag word, which removes both the running transaction and
    // its read-only mark. Without that the select below would have no transaction to start.
    w.session.flags = DBS_SES_OPEN | DBS_SES_LOGGED_ON;
    dbs_owner_head select = {DBS_OWNER_SELECT, &w.session, nullptr};
    EXPECT_EQ(dbs_sql_open_cursor(DBS_OWNER_SELECT, &select, &st), 0);
    // The order is the point here: the transaction has to be running before the driver opens the
    // statement.
    EXPECT_EQ(fake.sequence(), (Names{"db_transaction", "db_stmt_open"}));
    EXPECT_EQ(fake.calls()[0].arg(1), D_START_TRANS);
    EXPECT_EQ(fake.calls()[1].arg(0), DBS_OWNER_SELECT);
    EXPECT_NE(w.session.flags & DBS_SES_TRANS, 0u);
    EXPECT_EQ(st.session, &w.session);
    // A table owner gives its session through the table record.
    fake.clear_calls();
    EXPECT_EQ(dbs_sql_open_cursor(DBS_OWNER_TABLE, &w.table.owner, &st), 0);
    // The select above left the transaction running, so no second db_transaction appears before
    // this open.
    EXPECT_EQ(fake.sequence(), (Names{"db_stmt_open"}));
    // An owner whose tag names another kind is an internal error.
    fake.clear_calls();
    // The owner record is tagged as a select but is passed as a delete. The wrapper compares the
    // two and refuses before any driver call.
    EXPECT_EQ(dbs_sql_open_cursor(DBS_OWNER_DELETE, &select, &st), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    EXPECT_EQ(fake.calls().size(), 0u);
}

TEST(DbsWrappers, ExecuteAndSkippingFetch) {
    zt::DbsClean clean;
    zt::DbsWorld w;
    zt::FakeDriver fake;
    dbs_stmt_head st = {};
    dbs_owner_head del = {DBS_OWNER_DELETE, &w.session, nullptr};
    ASSERT_EQ(dbs_sql_open_cursor(DBS_OWNER_DELETE, &del, &st), 0);
    int32_t result = -1;
    // The count in the driver's answer is handed back through result, which starts at -1 so that
    // an untouched value would be noticed.
    fake.script("db_stmt_execute", {zt::FakeAnswer(0).with_count(7)});
    EXPECT_EQ(dbs_stmt_execute(&st, 10, &result), 0);
    EXPECT_EQ(result, 7);
    EXPECT_NE(w.session.flags & DBS_SES_WORK, 0u);
    std::vector<int> skip_seen;
    // The size is taken after the push, so fetches one to three give 0 and the fourth gives -1,
    // like a result of three rows.
    fake.on("db_stmt_fetch", [&](const zt::FakeCall& c) {
        skip_seen.push_back(c.ptr<dbs_stmt_head>(0)->skip);
        return skip_seen.size() <= 3 ? 0 : -1;
    });
    // Ten rows are asked for but only three can be skipped; the return value is the number really
    // skipped, and running out of rows is not reported as -1.
    EXPECT_EQ(dbs_stmt_fetch_skip(&st, 10), 3);
    // The skip mark is set during the failing fourth fetch as well, and is back at 0 afterwards so
    // that a following fetch is not taken for a skipping one.
    EXPECT_EQ(skip_seen, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(st.skip, 0);
    // Emptying the list also rearms the handler, which counts by its size. The next call skips two
    // rows and stops there because two were asked for.
    skip_seen.clear();
    EXPECT_EQ(dbs_stmt_fetch_skip(&st, 2), 2);
    EXPECT_EQ(dbs_sql_break_cursor(&st), 0);
    EXPECT_EQ(dbs_sql_close_cursor(&st), 0);
    EXPECT_EQ(fake.count("db_stmt_break"), 1);
    EXPECT_EQ(fake.count("db_stmt_close"), 1);
}

TEST(DbsWrappers, AlterTableComparisons) {
    zt::DbsClean clean;
    dbs_column a = {}, b = {};
    a.type = b.type = DBS_T_STRING;
    a.size = b.size = 10;
    EXPECT_EQ(dbs_column_change_needed(&a, &b), 0);
    b.size = 12;
    EXPECT_EQ(dbs_column_change_needed(&a, &b), 1);  // no driver: it does need a change
    zt::FakeDriver fake;
    fake.answer("db_column_change_possible", 0);
    // The sizes still differ, 10 against 12, but once a driver is there its answer decides: 0
    // means no change, 1 means a change.
    EXPECT_EQ(dbs_column_change_needed(&a, &b), 0);
    EXPECT_EQ(fake.calls("db_column_change_possible")[0].ptr<dbs_column>(0), &b);  // old, then new
    fake.answer("db_column_change_possible", 1);
    EXPECT_EQ(dbs_column_change_needed(&a, &b), 1);
    EXPECT_EQ(dbs_names_differ("nr", "nr"), 0);
    EXPECT_EQ(dbs_names_differ("nr", "naam"), 1);
}

TEST(DbsCapabilities, ZeroMaximaAreRefused) {
    zt::DbsClean clean;
    dbs_capability_block saved = dbs_desc.caps;
    dbs_desc.caps.max_columns = 254;
    dbs_desc.caps.max_column_length = 255;
    dbs_desc.caps.max_length8 = 255;
    // The other three maxima are refused at 0, but max_length9 may be 0; only a negative value, as
    // in the last case, is wrong for it.
    dbs_desc.caps.max_length9 = 0;
    EXPECT_EQ(dbs_check_capabilities(), 0);
    // A pointer to member lets the table name the field to spoil, so one loop serves the different
    // maxima.
    struct Case {
        int32_t dbs_capability_block::*field;
        int32_t value;
    } cases[] = {
        {&dbs_capability_block::max_columns, 0},
        {&dbs_capability_block::max_column_length, 0},
        {&dbs_capability_block::max_column_length, 3},  // MAXLEN - 3 would be the Tstring length
        {&dbs_capability_block::max_length8, 0},
        {&dbs_capability_block::max_length9, -1},
    };
    for (const Case& c : cases) {
        // The valid block is kept and put back in each round, so exactly one field is wrong at a
        // time.
        dbs_capability_block ok = dbs_desc.caps;
        dbs_desc.caps.*c.field = c.value;
        dbs_errno = 0;
        EXPECT_EQ(dbs_check_capabilities(), -1) << c.value;
        EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
        dbs_desc.caps = ok;
    }
    // The descriptor is shared by the whole process, so the original capabilities have to return
    // for the tests that follow.
    dbs_desc.caps = saved;
}

}  // namespace
