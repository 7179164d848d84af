// The statement layer over the fake driver: state checks, the arrays handed
// to the driver, and the transaction and read-only rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/timer/dbs_stmt.h"
#include "support/fakedriver/dbs_records.h"
#include "support/fakedriver/dbs_test_support.h"
#include "support/fakedriver/fake_driver.h"

namespace {

using Names = std::vector<std::string>;

// A session table with three columns: nr (long), naam (string), tags (an
// array of 3 strings of 4 bytes).
struct StmtWorld : zt::DbsWorld {
    dbs_column cols[3] = {};
    dbs_column* binds[2];
    dbs_column* defines[3];
    dbs_stmt st = {};

    // Gives the columns the sizes that the offsets in the tests come from: nr takes 4 bytes and
    // naam 10, so a row that starts at 0 has nr at 0, naam at 4 and tags at 14.
    StmtWorld() {
        const char* names[] = {"nr", "naam", "tags"};
        uint8_t types[] = {DBS_T_LONG, DBS_T_STRING, DBS_T_STRING};
        int16_t sizes[] = {4, 10, 4};
        for (int i = 0; i < 3; ++i) {
            memcpy(cols[i].name, names[i], strlen(names[i]) + 1);
            cols[i].type = types[i];
            cols[i].size = sizes[i];
            cols[i].flags = DBS_COL_BASE;
        }
        cols[2].flags |= DBS_COL_ARRAY;
        cols[2].dept = 3;
        dd.columns = cols;
        dd.n_columns = 3;
        binds[0] = &cols[0];
        binds[1] = &cols[1];
        for (int i = 0; i < 3; ++i) defines[i] = &cols[i];
        st.head.kind = DBS_OWNER_TABLE;
        st.bind_cols = binds;
        st.n_bind = 2;
        st.define_cols = defines;
        st.n_define = 3;
        // Both column lists are in use: 0x1 goes with the define columns and DBS_SO_BINDS with the
        // bind columns. The count of 1 below marks the last entry of each list as input-only, so
        // tags among the defines and naam among the binds.
        st.options = 0x1 | DBS_SO_BINDS;
        st.n_input_only = 1;
    }
};

// Walks one statement through open, execute, fetch, break and close, and tries the calls that are
// out of turn in between. Each refused call returns -1, sets DBS_E_STATE and appends its reason to
// detail_error.
TEST(DbsStmt, LifeCycleAndStateChecks) {
    zt::DbsClean clean;
    StmtWorld w;
    zt::FakeDriver fake;
    char row[64] = {};
    // Fetching or executing before their turn is an internal error.
    EXPECT_EQ(dbs_stmt_check_execute(&w.st, 0, 0, 1), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    EXPECT_NE(std::string(detail_error.buffer).find("\nStatement not opened before execute."), std::string::npos);
    ASSERT_EQ(dbs_stmt_check_open(&w.st, &w.table), 0);
    EXPECT_EQ(w.st.state, DBS_STMT_OPENED);
    // Cleared so that the DBS_E_STATE checked next must come from the fetch and not from the
    // execute refused above.
    dbs_errno = 0;
    EXPECT_EQ(dbs_stmt_check_fetch(&w.st, row), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    EXPECT_NE(std::string(detail_error.buffer).find("\nStatement not executed before fetch."), std::string::npos);
    // A second open is refused but leaves the statement open, which is why the execute below still
    // succeeds.
    EXPECT_EQ(dbs_stmt_check_open(&w.st, &w.table), -1);
    EXPECT_NE(std::string(detail_error.buffer).find("\nStatement already opened."), std::string::npos);
    dbs_errno = 0;
    ASSERT_EQ(dbs_stmt_check_execute(&w.st, 0, 0, 1), 0);
    EXPECT_EQ(dbs_stmt_check_fetch(&w.st, row), 0);
    // The state is a set of bits that adds up: execute and fetch keep the bits set before them.
    EXPECT_EQ(w.st.state, DBS_STMT_OPENED | DBS_STMT_EXECUTED | DBS_STMT_FETCHED);
    EXPECT_EQ(dbs_stmt_check_break(&w.st), 0);
    EXPECT_EQ(dbs_stmt_check_break(&w.st), 0);  // the second does not reach the driver
    EXPECT_EQ(dbs_stmt_check_close(&w.st), 0);
    // Close takes away the opened, executed and fetched bits but leaves the broken bit, so a
    // closed statement does not always have state 0.
    EXPECT_EQ(w.st.state, DBS_STMT_BROKEN);
    EXPECT_EQ(w.st.define_array.entries, nullptr);
    // The open starts a transaction first because the session had none. The refused calls and the
    // second break are absent, so they ended in the statement layer.
    EXPECT_EQ(fake.sequence(), (Names{"db_transaction", "db_stmt_open", "db_stmt_execute", "db_stmt_fetch",
                                      "db_stmt_break", "db_stmt_close"}));
    dbs_errno = 0;
    EXPECT_EQ(dbs_stmt_check_close(&w.st), -1);
    EXPECT_NE(std::string(detail_error.buffer).find("\nStatement not opened before close."), std::string::npos);
}

TEST(DbsStmt, ArraysHandedToTheDriver) {
    zt::DbsClean clean;
    StmtWorld w;
    zt::FakeDriver fake;
    std::vector<int32_t> define_flags, bind_flags;
    dbs_stmt_owner* seen = nullptr;
    // The flags are copied while the driver's open runs, so the checks below see the arrays as the
    // driver received them.
    fake.on("db_stmt_open", [&](const zt::FakeCall& c) {
        seen = reinterpret_cast<dbs_stmt_owner*>(c.ptr<dbs_owner_head>(1));
        for (int i = 0; i < seen->defines->count; ++i) define_flags.push_back(seen->defines->entries[i].flags);
        for (int i = 0; i < seen->binds->count; ++i) bind_flags.push_back(seen->binds->entries[i].flags);
        return 0;
    });
    ASSERT_EQ(dbs_stmt_check_open(&w.st, &w.table), 0);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->head.kind, DBS_OWNER_TABLE);
    EXPECT_EQ(seen->head.table, &w.table);
    // The input-only mark is the bit 0x8: 0x20001 becomes 0x20009 for the last entry of each list.
    EXPECT_EQ(define_flags, (std::vector<int32_t>{0x20001, 0x20001, 0x20009}));  // last one input-only
    EXPECT_EQ(bind_flags, (std::vector<int32_t>{0x20001, 0x20009}));
    // Offsets follow the column sizes; an array that is not input-only takes
    // its elements, each with a byte after it.
    ASSERT_EQ(dbs_stmt_check_execute(&w.st, 100, 0, 1), 0);
    // The second argument of the execute is where the bind row starts and the third where the
    // define row starts. With 100 and 0, naam is bound at 100 + 4 = 104, and tags is defined at 0
    // + 4 + 10 = 14.
    EXPECT_EQ(w.st.bind_array.entries[0].offset, 100);
    EXPECT_EQ(w.st.bind_array.entries[1].offset, 104);
    EXPECT_EQ(w.st.define_array.entries[2].offset, 14);
    dbs_stmt_check_close(&w.st);

    // The array column not input-only: marked after a fetch.
    StmtWorld a;
    a.st.options = 0x1;
    a.st.n_input_only = 0;
    ASSERT_EQ(dbs_stmt_check_open(&a.st, &a.table), 0);
    ASSERT_EQ(dbs_stmt_check_execute(&a.st, 0, 0, 1), 0);
    EXPECT_NE(a.st.options & DBS_SO_ARRAYS, 0u);
    char row[64];
    // Filled with a known letter, so the '@' found later can only have been written during the
    // fetch.
    memset(row, 'x', sizeof row);
    ASSERT_EQ(dbs_stmt_check_fetch(&a.st, row), 0);
    // The first element of tags takes bytes 14 to 17, so its extra byte is at 18.
    EXPECT_EQ(row[14 + 4], '@');
    dbs_stmt_check_close(&a.st);
}

// A select also gets a key array, in which an array column is spread out into one entry per
// element: 1 + 1 + 3 = 5. Elements count from 1, so the last entry has element 3.
TEST(DbsStmt, KeyArrayOfASelect) {
    zt::DbsClean clean;
    StmtWorld w;
    zt::FakeDriver fake;
    w.st.head.kind = DBS_OWNER_SELECT;
    w.st.options = 0;
    ASSERT_EQ(dbs_stmt_check_open(&w.st, &w.table), 0);
    ASSERT_EQ(w.st.key_array.count, 5);  // nr, naam, and the three elements of tags
    EXPECT_EQ(w.st.key_array.entries[2].column, &w.cols[2]);
    EXPECT_EQ(w.st.key_array.entries[4].element, 3);
    EXPECT_EQ(w.st.key_array.entries[0].kind, 9);
    EXPECT_EQ(fake.calls("db_stmt_open")[0].arg(0), DBS_OWNER_SELECT);
    dbs_stmt_check_close(&w.st);
}

// Open looks for the slots a statement will need later, not just its own. With the fetch slot
// empty it fails before any driver call, even the one that starts a transaction, and the state
// stays 0.
TEST(DbsStmt, MissingStatementSlotIsRefused) {
    zt::DbsClean clean;
    StmtWorld w;
    zt::FakeDriver fake;
    fake.empty("db_stmt_fetch");
    EXPECT_EQ(dbs_stmt_check_open(&w.st, &w.table), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    EXPECT_EQ(fake.calls().size(), 0u);
    EXPECT_EQ(w.st.state, 0u);
}

TEST(DbsStmt, ReadOnlyAndEmptyResults) {
    zt::DbsClean clean;
    StmtWorld w;
    zt::FakeDriver fake;
    // With both flags set the open is refused before the driver hears of it.
    w.session.flags |= DBS_SES_TRANS | DBS_SES_READONLY;
    EXPECT_EQ(dbs_stmt_check_open(&w.st, &w.table), -1);
    EXPECT_EQ(dbs_errno, DBS_E_READ_ONLY);
    EXPECT_EQ(fake.calls().size(), 0u);
    // Kind 2 needs define parts.
    dbs_errno = 0;
    // Replaces all the flags, so the read-only refusal cannot hide the next one. The refused opens
    // leave the statement unopened, and it can be used again.
    w.session.flags = DBS_SES_OPEN;
    w.st.options = DBS_SO_BINDS;
    EXPECT_EQ(dbs_stmt_check_open(&w.st, &w.table), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    // An update that changes no row fails with 111.
    dbs_errno = 0;
    w.st.head.kind = DBS_OWNER_UPDATE;
    w.st.options = 0x1 | DBS_SO_BINDS;
    ASSERT_EQ(dbs_stmt_check_open(&w.st, &w.table), 0);
    // The driver answers success with a row count of 0; the statement layer itself turns that into
    // -1 and DBS_E_NOREC.
    fake.script("db_stmt_execute", {zt::FakeAnswer(0).with_count(0)});
    EXPECT_EQ(dbs_stmt_check_execute(&w.st, 0, 0, 1), -1);
    EXPECT_EQ(dbs_errno, DBS_E_NOREC);
    // The session is marked as having done work although no row changed.
    EXPECT_NE(w.session.flags & DBS_SES_WORK, 0u);
}

}  // namespace
