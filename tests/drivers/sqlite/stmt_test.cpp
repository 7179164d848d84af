// The SQLite driver's statement slots under the framework's statement layer
// (open, execute, fetch, break, close of a session table's statements):
// keyed reads with and without the lock, full scans, insert, update and
// delete by key and by referring columns, counter increments.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/vmc/vmc_init.h"
#include "support/dbsclient/dd_builder.h"
#include "support/fakedriver/dbs_test_support.h"
#include "support/tempdir.h"
#include "platform/env/env.h"
#include "platform/mem/mem.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qdb/qdb_cursor.h"
#include "qp/qdb/qdb_update.h"
#include "qp/qp_records.h"
#include "qp/qs_state.h"
#include "dbs/session/dbs_handle.h"

namespace {

// The tests rely on both indexes. Index 1 makes k unique, so a second row "a" is refused, while
// index 2 lets many rows share a grp value. The column k holds 6 bytes, which bounds the keys that
// row() and key() accept.
const char* kTable =
    "table ttstm001\n"
    "column Refcntd long\n"
    "column Refcntu long\n"
    "column k string 6\n"
    "column grp long\n"
    "column amount double\n"
    "index 1 unique k\n"
    "index 2 dupl grp\n";

// The installation root of the process, put in place whatever an earlier
// test of the program left the platform's root as (a shared library loaded
// without QHV makes it the working directory); each test has a database
// group, so a file, of its own.
const std::string& root() {
    // Allocated once and never deleted, so the path stays valid for every test of the process.
    static zt::TempDir* dir = new zt::TempDir;
    // The static initialiser runs on the first call only. The variable is set when setenv returns
    // 0 and set_qhv_dir returns 1; a failure is remembered and reported again on later calls.
    static bool set = setenv("QHV", dir->path().c_str(), 1) == 0 && set_qhv_dir(dir->path().c_str()) == 1;
    EXPECT_TRUE(set);
    return dir->path();
}

// A statement of the session table with its column lists.
struct Statement {
    // Zeroed first, then filled with pointers into the two vectors below, so those must not grow
    // or be reassigned once the constructor has run.
    dbs_stmt st = {};
    std::vector<dbs_column*> binds, defines;
    Statement(int kind, uint32_t options, std::vector<dbs_column*> b, std::vector<dbs_column*> d = {})
        : binds(std::move(b)), defines(std::move(d)) {
        st.head.kind = kind;
        st.options = options;
        st.bind_cols = binds.data();
        st.n_bind = int32_t(binds.size());
        st.define_cols = defines.data();
        st.n_define = int32_t(defines.size());
    }
    // A copy would carry pointers into the other object's vectors, and both destructors would
    // close the same statement.
    Statement(const Statement&) = delete;
    ~Statement() {
        // Closes the statement when an ASSERT leaves the test early, too. One that was never
        // opened is left alone, so a Statement may be destroyed after a refused open.
        if (st.state & DBS_STMT_OPENED) dbs_stmt_check_close(&st);
    }
};

// Builds by hand what a server would set up for a session: the registered driver, a session marked
// as logged on, a connection to a new database file, the installed dictionary and the session
// table over it. Tests then drive the dbs_stmt_check_ functions directly. Writes stay in the
// connection's open transaction until commit(), and this same connection reads them before that.
struct Stmt : ::testing::Test {
    zt::DbsClean clean;
    dbs_logon_group group = {};
    dbs_session session = {};
    dbs_session_table table = {};
    dbs_dd* dd = nullptr;
    sq_conn* conn = nullptr;

    void SetUp() override {
        root();
        static int n = 0;
        // The counter lives as long as the process, so the tests get the groups stm1, stm2 and so
        // on, and the rows of one test cannot show up in the next.
        snprintf(group.name, sizeof group.name, "stm%d", ++n);
        // Dictionaries, mappings, server flags and the driver description are globals of the
        // process. They are put back to a known state here because tests run one after another in
        // it.
        dbs_dict_pool_free();
        cleanup_pending_dd();
        dbs_dd_mapping_reset();
        dbs_dd_svc = dbs_dd_svc_default;
        dbs_server_flags = DBS_FLAGS_START;
        VMCset_store_mode(VMC_STORE_CLASSIC);
        // The block is cleared before the driver registers, and the group is set after that:
        // clearing it later would take the group pointer away again. The connection is opened only
        // once the group is in place.
        dbs_desc.caps = dbs_capability_block{};
        sqlite_driver_register(&dbs_desc);
        dbs_desc.caps.logon_group = &group;
        session.session_id = 1;
        // No logon takes place; the flags alone make the session count as open and logged on.
        session.flags = DBS_SES_OPEN | DBS_SES_LOGGED_ON;
        ASSERT_EQ(sq_conn_open(&session), 0);
        conn = sq_conn_of(&session);
        // The dictionary takes the path of a request 8: the text is encoded to bytes, read back
        // from memory and installed. The source only points at the bytes, so the vector has to
        // live until the read is done.
        std::vector<uint8_t> bytes = zt::dbsclient::dd_request8(kTable, 1);
        dbs_mem_source m{bytes.data(), int32_t(bytes.size())};
        dbs_byte_source src = dbs_mem_source_of(&m);
        dbs_ddinfo info;
        ASSERT_EQ(dbs_ddinfo_read(&src, &info), 0);
        ASSERT_EQ(dbs_ddinfo_install(nullptr, &info), 0) << dbs_errno;
        dbs_ddinfo_free(&info);
        // The info was only the carrier and is already freed; from here on the tests use the
        // installed dictionary, found by its name.
        dd = dbs_dd_find_local(0, "ttstm001");
        ASSERT_NE(dd, nullptr);
        table.owner = {DBS_OWNER_TABLE, nullptr, &table};
        table.session = &session;
        table.dd = dd;
        // Needs both the open connection and the dictionary, from which it takes the columns and
        // the table name.
        ASSERT_EQ(sq_create_table(conn, dd, sq_table_name(dd)), 0);
    }
    void TearDown() override {
        // The connection is closed while the dictionary and the capability block are still there.
        // Clearing the block then drops its pointer to group, which dies with the fixture.
        sq_conn_close(&session);
        dbs_desc.caps = dbs_capability_block{};
        dbs_dict_pool_free();
    }

    dbs_column* col(const char* name) { return dbs_dd_find_column(dd, name); }
    // Builds a whole row image at the dictionary's offsets, in a buffer as long as the larger of
    // the two row lengths. Refcntu and the rest of k stay zero bytes. The copy does not check k,
    // so it must have at most 6 characters or it would run into the bytes behind the column.
    std::string row(const std::string& k, int32_t grp, double amount, int32_t refd = 0) {
        std::string r(size_t(dd->row_len_server > dd->row_len ? dd->row_len_server : dd->row_len), '\0');
        dbs_row_put_long(&r[size_t(col("Refcntd")->offset)], refd);
        memcpy(&r[size_t(col("k")->offset)], k.data(), k.size());
        dbs_row_put_long(&r[size_t(col("grp")->offset)], grp);
        dbs_row_put_double(&r[size_t(col("amount")->offset)], amount);
        return r;
    }
    // Pads with zero bytes to the column size: "b" becomes "b" and five zero bytes. A key longer
    // than the column makes the subtraction wrap round, and the string constructor throws.
    std::string key(const std::string& k) { return k + std::string(size_t(col("k")->size) - k.size(), '\0'); }
    // The key text at p without its padding (a text reads back blank-padded).
    std::string text_of(const void* p) {
        std::string t(static_cast<const char*>(p), size_t(col("k")->size));
        // The set is built with an explicit length because a plain literal would end at its zero
        // byte. For "a" and five blanks the last other character is at 0, so the text is cut from
        // 1. If there is only padding, npos + 1 is 0 and the result is empty.
        return t.erase(t.find_last_not_of(std::string(" \0", 2)) + 1);
    }
    std::string k_of(const std::string& r) { return text_of(r.data() + col("k")->offset); }
    int32_t long_of(const std::string& r, const char* c) { return dbs_row_get_long(r.data() + col(c)->offset); }

    // Inserts one whole row image through a statement of its own, which its destructor closes.
    // Returns -1 if the open fails, otherwise the result of the execute; the reason is in
    // dbs_errno. The row stays uncommitted.
    int insert(const std::string& r) {
        Statement s(DBS_OWNER_TABLE, 0x2, {});
        if (dbs_stmt_check_open(&s.st, &table) != 0) return -1;
        s.st.define_values = const_cast<char*>(r.data());
        return dbs_stmt_check_execute(&s.st, 0, 0, 1);
    }
    int commit() {
        // The driver's commit is called directly, so the session's transaction flag is cleared by
        // hand.
        session.flags &= ~DBS_SES_TRANS;
        return sq_transaction(&session, D_COMMIT);
    }
    // Rows read by a kind-1 statement with the options and key.
    std::vector<std::string> read(uint32_t options, const std::vector<dbs_column*>& binds, const std::string& values) {
        // The values are the key bytes of the bind columns, packed in list order. With no bind
        // columns and an empty string the read is a full scan.
        Statement s(DBS_OWNER_SELECT, options, binds);
        std::vector<std::string> out;
        EXPECT_EQ(dbs_stmt_check_open(&s.st, &table), 0) << dbs_errno;
        s.st.bind_values = values.data();
        EXPECT_EQ(dbs_stmt_check_execute(&s.st, 0, 0, 1), 0) << dbs_errno;
        // Serves as a buffer of full row length; its contents are overwritten by the fetch.
        std::string r = row("", 0, 0);
        while (dbs_stmt_check_fetch(&s.st, r.data()) >= 0) out.push_back(r);
        // The loop above ends on any negative result, so this check tells the normal end of the
        // rows from a failed fetch.
        EXPECT_EQ(dbs_errno, DBS_E_ENDFILE);
        EXPECT_EQ(dbs_stmt_check_break(&s.st), 0);
        return out;
    }
    // A second connection's attempt to write: SQLITE_BUSY while this session holds the lock.
    int other_write() {
        sqlite3* db = nullptr;
        sqlite3_open(sq_db_path(group.name).c_str(), &db);
        // BEGIN IMMEDIATE asks for the write lock at once instead of at the first write. A new
        // connection has no busy timeout, so a held lock answers SQLITE_BUSY without waiting, and
        // sqlite3_exec stops there before the ROLLBACK.
        int rc = sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc;
    }
};

TEST_F(Stmt, InsertAndKeyedReadsWithAndWithoutTheLock) {
    ASSERT_EQ(insert(row("b", 1, 2.5, 7)), 0) << dbs_errno;
    ASSERT_EQ(insert(row("a", 2, 1.25)), 0);
    // The same k as the row before, with another grp: the unique index 1 refuses it. The two
    // earlier inserts survive the refusal and are committed below.
    EXPECT_EQ(insert(row("a", 3, 0)), -1);
    EXPECT_EQ(dbs_errno, 100);  // duplicate
    // The inserts hold the write lock themselves; without this commit the check that a plain read
    // takes none would fail.
    ASSERT_EQ(commit(), 0);
    std::vector<std::string> rows = read(0x248, {col("k")}, key("b"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(k_of(rows[0]), "b");
    EXPECT_EQ(long_of(rows[0], "grp"), 1);
    EXPECT_EQ(long_of(rows[0], "Refcntd"), 7);  // the row actions see the real counters
    EXPECT_DOUBLE_EQ(dbs_row_get_double(rows[0].data() + col("amount")->offset), 2.5);
    EXPECT_EQ(other_write(), SQLITE_OK);  // a plain read holds no write lock
    // A key without a row is no error for a read: the first fetch already reports the end.
    EXPECT_TRUE(read(0x248, {col("k")}, key("zz")).empty());
    // The locked read (and the R_REF* form) takes the write lock until the commit.
    for (uint32_t locked : {0x348u, 0x288u}) {
        ASSERT_EQ(read(locked, {col("k")}, key("a")).size(), 1u);
        EXPECT_EQ(other_write(), SQLITE_BUSY);
        // Releases the lock between the rounds; otherwise the second round would see the lock of
        // the first and prove nothing about its own options.
        ASSERT_EQ(commit(), 0);
        EXPECT_EQ(other_write(), SQLITE_OK);
    }
}

TEST_F(Stmt, FullScanInKeyOrderAndBreakReopens) {
    // Inserted out of order on purpose, so that the order of the scan cannot come from the order
    // of insertion.
    for (const char* k : {"m", "c", "x", "a"}) ASSERT_EQ(insert(row(k, 1, 0)), 0);
    std::vector<std::string> keys;
    for (const std::string& r : read(0x140, {}, "")) keys.push_back(k_of(r));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "m", "x"}));
    // Broken off after one row, the statement runs again from the start.
    Statement s(DBS_OWNER_SELECT, 0x40, {});
    ASSERT_EQ(dbs_stmt_check_open(&s.st, &table), 0);
    std::string r = row("", 0, 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(dbs_stmt_check_execute(&s.st, 0, 0, 1), 0);
        ASSERT_EQ(dbs_stmt_check_fetch(&s.st, r.data()), 0);
        // A second round that went on where the first stopped would read "c" here.
        EXPECT_EQ(k_of(r), "a");
        EXPECT_EQ(dbs_stmt_check_break(&s.st), 0);
    }
}

TEST_F(Stmt, UpdateAndDeleteByKeyAndCounterIncrements) {
    ASSERT_EQ(insert(row("a", 1, 1)), 0);
    ASSERT_EQ(insert(row("b", 1, 2)), 0);
    // Update by key: list 1 the key, list 2 the changed columns packed.
    Statement up(DBS_OWNER_UPDATE, 0x9, {col("k")}, {col("grp")});
    ASSERT_EQ(dbs_stmt_check_open(&up.st, &table), 0) << dbs_errno;
    // The new value is packed from offset 0 in the order of list 2, not placed at its offset in
    // the row; grp alone takes 4 bytes.
    std::string k = key("b"), value(4, '\0');
    dbs_row_put_long(value.data(), 42);
    up.st.bind_values = k.data();
    up.st.define_values = value.data();
    ASSERT_EQ(dbs_stmt_check_execute(&up.st, 0, 0, 1), 0) << dbs_errno;
    EXPECT_EQ(long_of(read(0x248, {col("k")}, key("b"))[0], "grp"), 42);
    std::string missing = key("q");
    // The open statement is run again with only its key pointer changed. Unlike a read, an update
    // that finds no row fails.
    up.st.bind_values = missing.data();
    EXPECT_EQ(dbs_stmt_check_execute(&up.st, 0, 0, 1), -1);
    EXPECT_EQ(dbs_errno, DBS_E_NOREC);
    // The counters: option 0xD adds the deltas.
    Statement add(DBS_OWNER_UPDATE, 0xD, {col("k")}, {col("Refcntd"), col("Refcntu")});
    ASSERT_EQ(dbs_stmt_check_open(&add.st, &table), 0);
    // Two packed 4-byte longs in the order of list 2: Refcntd at 0, Refcntu at 4.
    std::string deltas(8, '\0');
    dbs_row_put_long(&deltas[0], 1);
    dbs_row_put_long(&deltas[4], -1);
    add.st.bind_values = k.data();
    add.st.define_values = deltas.data();
    // Row "b" starts with both counters at 0, so three runs give 3 * 1 = 3 and 3 * -1 = -3.
    // Options that assigned the values would leave 1 and -1.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dbs_stmt_check_execute(&add.st, 0, 0, 1), 0);
    std::string b = read(0x248, {col("k")}, key("b"))[0];
    EXPECT_EQ(long_of(b, "Refcntd"), 3);
    EXPECT_EQ(long_of(b, "Refcntu"), -3);
    // Delete by key.
    Statement del(DBS_OWNER_DELETE, 0x8, {col("k")});
    ASSERT_EQ(dbs_stmt_check_open(&del.st, &table), 0);
    std::string a = key("a");
    del.st.bind_values = a.data();
    ASSERT_EQ(dbs_stmt_check_execute(&del.st, 0, 0, 1), 0);
    // The first run removed the row, so the same key now finds nothing and the delete fails as the
    // update did.
    EXPECT_EQ(dbs_stmt_check_execute(&del.st, 0, 0, 1), -1);
    EXPECT_EQ(dbs_errno, DBS_E_NOREC);
    EXPECT_EQ(read(0x40, {}, "").size(), 1u);
}

TEST_F(Stmt, UpdateAndDeleteByReferringColumns) {
    // Three rows share grp 5; the fourth, with 6, must come through both statements unchanged.
    for (const char* k : {"a", "b", "c"}) ASSERT_EQ(insert(row(k, 5, 0)), 0);
    ASSERT_EQ(insert(row("d", 6, 0)), 0);
    // Every row that refers to 5 gets 7: lists 1 and 2 both the referring column.
    Statement up(DBS_OWNER_UPDATE, 0x1009, {col("grp")}, {col("grp")});
    ASSERT_EQ(dbs_stmt_check_open(&up.st, &table), 0);
    std::string old_key(4, '\0'), new_key(4, '\0');
    dbs_row_put_long(old_key.data(), 5);
    dbs_row_put_long(new_key.data(), 7);
    // The same column stands in both lists with different values: the bind selects the rows with
    // 5, the define writes 7 into them. One execute changes all three rows.
    up.st.bind_values = old_key.data();
    up.st.define_values = new_key.data();
    ASSERT_EQ(dbs_stmt_check_execute(&up.st, 0, 0, 1), 0);
    EXPECT_EQ(read(0x248, {col("grp")}, new_key).size(), 3u);
    Statement del(DBS_OWNER_DELETE, 0x1008, {col("grp")});
    ASSERT_EQ(dbs_stmt_check_open(&del.st, &table), 0);
    // The update moved the rows to 7, so the delete looks for the new value; the old one would
    // match nothing.
    del.st.bind_values = new_key.data();
    ASSERT_EQ(dbs_stmt_check_execute(&del.st, 0, 0, 1), 0);
    std::vector<std::string> left = read(0x40, {}, "");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(k_of(left[0]), "d");
}

TEST_F(Stmt, ReadOnlyTransactionsRefuseWritesBeforeTheDriver) {
    // Both flags are set before the open, because the refusal is expected there and not at the
    // execute.
    session.flags |= DBS_SES_READONLY | DBS_SES_TRANS;
    Statement s(DBS_OWNER_TABLE, 0x2, {});
    EXPECT_EQ(dbs_stmt_check_open(&s.st, &table), -1);
    EXPECT_EQ(dbs_errno, DBS_E_READ_ONLY);
    // Still null from the zeroed statement: the open was refused before the driver attached
    // anything of its own.
    EXPECT_EQ(s.st.head.driver_data, nullptr);
}

// --- the query processor's statements ---

// The query records of "grp = <value>" over the test table, as the
// processor hands them to the generator: the table under alias "a", its
// column references and a bind typed by the grp column.
struct GrpQuery {
    std::string phys;
    QPS_TABLE table{};
    // The records point at each other inside this object, here and in outs, so a GrpQuery has to
    // stay where it was built; a copy would refer to the members of the original.
    QPS_TABLE* tables[2] = {&table, nullptr};
    QpColRef k{}, amount{}, grp{};
    QpColRef* outs[2] = {&k, &amount};
    QPoperand value{}, left{}, right{};
    QpBind bind{};
    QpExpr cond{};
    QpEvalNode where{};
    QpHints hints{};
    // Positions in the output list, counted from 0. Only the first is used, as fill() sets
    // nr_order to 1: position 0 is k and appears as ORDER BY 1 in the SQL.
    int16_t order[2] = {0, 0};
    GrpQuery(dbs_dd* dd, dbs_column* kc, dbs_column* ac, dbs_column* gc, int32_t v, int32_t mem_id)
        : phys(sq_table_name(dd)) {
        table.dd = dd;
        std::strncpy(table.alias, "a", 2);
        for (auto [r, c] : {std::pair{&k, kc}, std::pair{&amount, ac}, std::pair{&grp, gc}}) {
            r->table = &table;
            r->column = c;
            r->usage = 9;
        }
        value.kind = QP_LONG;
        value.value.l = v;
        // The condition refers to the value through a bind, so the generated SQL holds the
        // placeholder :1 and the number is supplied at the execute.
        bind.value = &value;
        bind.column = &grp;
        bind.bind_flags = QB_COLUMN;
        left.kind = QP_COLREF;
        left.value.colref = &grp;
        right.kind = QP_BINDVAR;
        right.value.bind = &bind;
        cond = QpExpr{&left, &right, 1};
        where.flag = QN_LEAF | QN_AND;
        where.child = &cond;
        hints.mem_id = mem_id;
    }
    // The select block: k and amount where grp = value, ordered by k.
    void fill(qdb_query_node& b) {
        // Hands over pointers only; this object must outlive the query block and any cursor opened
        // on it.
        b.node_kind = QDB_NODE_SELECT;
        b.tables = tables;
        b.nr_tables = 1;
        b.out_cols = outs;
        b.nr_out = 2;
        b.where = &where;
        b.hints = &hints;
        b.order_pos = order;
        b.nr_order = 1;
    }
};

// A select description of k and amount where grp = value, in its own
// memory id, with the two defines.
struct GrpSelect {
    db_expr e{};
    GrpQuery query;
    qdb_define defs[2] = {};
    // The memory id is made while query is being built, and the body then gives the same id to the
    // description, so both use one memory id.
    GrpSelect(dbs_session* s, dbs_dd* dd, dbs_column* kc, dbs_column* ac, dbs_column* gc, int32_t v)
        : query(dd, kc, ac, gc, v, new_mem()) {
        e.owner = {DBS_OWNER_SELECT, s, nullptr};
        e.dflags = QDB_DF_COMPLEX;
        e.mem_id = query.hints.mem_id;
        query.fill(e.query);
        // The defines follow the order of the output columns: 0 is k, 1 is amount. The tests read
        // the fetched values by these numbers.
        defs[0].column = kc;
        defs[0].dkind = QDB_D_COLUMN;
        defs[1].column = ac;
        defs[1].dkind = QDB_D_COLUMN;
        e.row_limits.defines = defs;
        e.row_limits.count = 2;
    }
    // Gives back the whole memory id. The tests close their cursor before the description goes out
    // of scope.
    ~GrpSelect() { mal_del_id(e.mem_id); }
    // Static because it is called in the constructor's initialiser list, before the object is
    // complete.
    static int32_t new_mem() { return mal_new_id(0, 1024, nullptr, "%s", "dbs_own_malid"); }
};

TEST_F(Stmt, ASelectDescriptionFetchesIntoItsDefinesWithItsBinds) {
    // Only "x" gets grp 2, so the filter on 1 has to leave a, c and m.
    for (const char* k : {"m", "c", "x", "a"}) ASSERT_EQ(insert(row(k, std::string(k) == "x" ? 2 : 1, 1.5)), 0);
    ASSERT_EQ(commit(), 0);
    EXPECT_EQ(dbs_desc.slots.db_align(5, 3), 5);
    EXPECT_EQ(dbs_desc.slots.db_align(6, 3), 0);
    GrpSelect sel(&session, dd, col("k"), col("amount"), col("grp"), 1);
    db_expr& e = sel.e;
    GrpQuery& query = sel.query;
    // The driver named the dictionary's table when it was defined.
    ASSERT_NE(dd->phys_name, nullptr);
    EXPECT_EQ(std::string(dd->phys_name), query.phys);
    dbs_stmt_head head{};
    ASSERT_EQ(dbs_sql_open_cursor(DBS_OWNER_SELECT, &e.owner, &head), 0) << dbs_errno;
    ASSERT_NE(head.sql_text, nullptr);
    // The two numbers differ in meaning: :1 is the first bind, while ORDER BY 1 names the first
    // output column. The text is there after the open, before anything has been executed.
    EXPECT_EQ(std::string(head.sql_text), std::string("SELECT a.") + col("k")->db_name + ",a." + col("amount")->db_name +
                                              " FROM " + query.phys + " a  WHERE a." + col("grp")->db_name +
                                              " = :1 ORDER BY 1");
    // The second round shows that a break leaves the cursor usable: the same binds give the same
    // rows again without a new open.
    for (int round = 0; round < 2; ++round) {
        int32_t n = 0;
        ASSERT_EQ(dbs_stmt_execute(&head, 0, &n), 0) << dbs_errno;
        std::vector<std::string> keys;
        auto* cursor = static_cast<qdb_cursor*>(head.driver_data);
        ASSERT_NE(cursor, nullptr);
        while (dbs_stmt_fetch(&head) == 0) {
            keys.push_back(text_of(qdb_define_value(cursor, 0)));
            EXPECT_DOUBLE_EQ(dbs_row_get_double(static_cast<const char*>(qdb_define_value(cursor, 1))), 1.5);
        }
        EXPECT_EQ(dbs_errno, DBS_E_ENDFILE);
        EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "m"}));
        EXPECT_EQ(dbs_sql_break_cursor(&head), 0);
    }
    EXPECT_EQ(dbs_sql_close_cursor(&head), 0);
}

// Array fetches: the rows come in order across the array boundaries and in
// the last, partial array; the end answers 110 and stays; a new execution
// starts again from the first row. The rows per fetch follow the define
// list's array size (or the driver's default), a row limit below it, and
// the capability byte.
TEST_F(Stmt, ArrayFetchesDeliverEveryRowInOrderAcrossTheArrays) {
    const std::vector<std::string> all = {"a", "b", "c", "d", "e", "f", "g"};
    for (const std::string& k : all) ASSERT_EQ(insert(row(k, 1, 0.5)), 0);
    // A row of another group, which must not appear behind the seven expected ones.
    ASSERT_EQ(insert(row("z", 2, 0.5)), 0);
    ASSERT_EQ(commit(), 0);
    struct Case {
        // The first three fields are the input: the array size (0 takes the driver's default), the
        // row limit (0 for none) and the capability byte. The last two are the expected rows per
        // fetch and number of keys.
        uint16_t array_size;
        int32_t with_rows;
        uint8_t by_default;
        int rows_per_fetch;
        size_t keys;
    };
    // With 7 matching rows, size 3 gives arrays of 3, 3 and 1; size 7 fills one array exactly, so
    // the end shows only at the next fetch. Size 0 takes the default of 100. A limit of 4 below
    // size 5 gives 4 rows per fetch and 4 keys. With the capability byte 0, size 3 is ignored and
    // rows come singly.
    for (const Case& t : {Case{3, 0, 1, 3, 7}, Case{7, 0, 1, 7, 7}, Case{0, 0, 1, 100, 7}, Case{5, 4, 1, 4, 4},
                          Case{3, 0, 0, 1, 7}}) {
        SCOPED_TRACE("array size " + std::to_string(t.array_size) + " with " + std::to_string(t.with_rows));
        // Has to be set before the open, where the plan and the rows per fetch are fixed, as the
        // checks right after it show.
        dbs_desc.caps.array_fetch_default = t.by_default;
        GrpSelect sel(&session, dd, col("k"), col("amount"), col("grp"), 1);
        db_expr& e = sel.e;
        e.row_limits.array_size = t.array_size;
        e.row_limits.with_rows = t.with_rows;
        dbs_stmt_head head{};
        ASSERT_EQ(dbs_sql_open_cursor(DBS_OWNER_SELECT, &e.owner, &head), 0) << dbs_errno;
        auto* cursor = static_cast<qdb_cursor*>(head.driver_data);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->rows, t.rows_per_fetch);
        EXPECT_EQ((cursor->plan & QDB_P_ARRAY_FETCH) != 0, t.by_default != 0);
        for (int round = 0; round < 2; ++round) {
            int32_t n = 0;
            ASSERT_EQ(dbs_stmt_execute(&head, 0, &n), 0) << dbs_errno;
            std::vector<std::string> keys;
            std::vector<int> slots;
            while (dbs_stmt_fetch(&head) == 0) {
                keys.push_back(text_of(qdb_define_value(cursor, 0)));
                // The slot of the row within the current array, compared below with the row's
                // number modulo the array size: for size 3 the slots run 0, 1, 2, 0, 1, 2, 0.
                slots.push_back(cursor->cur_row);
                EXPECT_DOUBLE_EQ(dbs_row_get_double(static_cast<const char*>(qdb_define_value(cursor, 1))), 0.5);
                if (round == 1 && keys.size() == 2) break;  // broken off in the middle
            }
            if (round == 1) {
                EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
                // This round stopped before the end, so the checks for the end do not apply; the
                // break after the loop resets the cursor.
                continue;
            }
            EXPECT_EQ(dbs_errno, DBS_E_ENDFILE);
            // Fetching again after the end must repeat the end, not fail otherwise or start over.
            EXPECT_EQ(dbs_stmt_fetch(&head), -1);
            EXPECT_EQ(dbs_errno, DBS_E_ENDFILE);
            EXPECT_EQ(keys, std::vector<std::string>(all.begin(), all.begin() + long(t.keys)));
            for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], int(i % size_t(t.rows_per_fetch))) << i;
            EXPECT_EQ(dbs_sql_break_cursor(&head), 0);
        }
        EXPECT_EQ(dbs_sql_break_cursor(&head), 0);
        int32_t n = 0;
        ASSERT_EQ(dbs_stmt_execute(&head, 0, &n), 0) << dbs_errno;
        ASSERT_EQ(dbs_stmt_fetch(&head), 0);
        // The round before stopped after "b", with "c" possibly fetched into the array already.
        // Reading "a" shows that the break dropped such rows.
        EXPECT_EQ(text_of(qdb_define_value(cursor, 0)), "a");
        EXPECT_EQ(dbs_sql_close_cursor(&head), 0);
    }
}

TEST_F(Stmt, ADeleteRunByTheDatabaseCountsItsRowsAndAnswers111WhenNoneIsLeft) {
    for (const char* k : {"a", "b", "c"}) ASSERT_EQ(insert(row(k, 1, 0)), 0);
    ASSERT_EQ(commit(), 0);
    // The query state is asked for by session handle, so the session built by hand has to be
    // registered first.
    int32_t sid = dbs_handle_add(DBS_H_SESSION, &session);
    int32_t handle = 0;
    QPS* q = get_qps_top(&handle, sid);
    ASSERT_NE(q, nullptr);
    // Allocated under the query state's own memory id and zeroed, so the fields not set below are
    // 0.
    q->query = static_cast<QPS_QUERY*>(mal_alloc(sizeof(QPS_QUERY), MAL_BY_ID | MAL_ZERO, q->mem_id));
    q->query->qflags = QQ_DELETE;
    q->flags |= QPS_DBMS_UPDATE;
    // Shares the memory id of the query state instead of making one. It is a local that q points
    // into, and it lives until after qs_close_query().
    GrpQuery query(dd, col("k"), col("amount"), col("grp"), 1, q->mem_id);
    q->tables = &query.table;
    q->nr_tables = 1;
    q->query->where = &query.where;
    ASSERT_EQ(driver_handle_update_query(q), 0) << q->error_nr;
    ASSERT_NE(q->update->statement, nullptr);
    // A DELETE is generated without the alias "a" that the select uses: the column is qualified
    // with the table's physical name.
    EXPECT_EQ(std::string(q->update->statement->sql_text), "DELETE FROM " + query.phys + " WHERE " + query.phys + "." + col("grp")->db_name + " = :1");
    EXPECT_EQ(q->update->ustate, QU_S_EXECUTED);
    // The first call already deleted the three rows with grp 1, so the repeat finds none and
    // reports that as error 111.
    EXPECT_EQ(driver_handle_update_query(q), -1);
    EXPECT_EQ(q->error_nr, 111);
    // The query is closed while its session handle is still registered.
    qs_close_query(q, handle);
    dbs_handle_remove(sid);
    // The delete was never committed. The flag is cleared by hand as in commit(), and the abort
    // ends the transaction before TearDown closes the connection.
    session.flags &= ~DBS_SES_TRANS;
    sq_transaction(&session, D_ABORT);
}

}  // namespace
