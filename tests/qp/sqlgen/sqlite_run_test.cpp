// Generated text run in SQLite with the driver's dialect: every comparison
// plan returns the rows of the lexicographic comparison, the ITERATIVE
// steps together return them in key order, and the statements and dialect
// hooks (LIKE, TRIM, remainder, substring, concatenation, LIMIT) run.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "drivers/sqlite/sqlite_driver.h"
#include "sqlgen_fixture.h"

namespace {

using zt::GenFixture;
using zt::GenTable;

// Each test gets its own in-memory database with sixteen rows. run executes generated text and
// turns the result into strings, and expected works out in plain C++ which rows a pair comparison
// must return, so the two can be compared directly.
struct SqliteRun : GenFixture {
    GenTable t{"tab001", "t", {"a", "b", "c"}};
    sqlite3* db = nullptr;

    void SetUp() override {
        GenFixture::SetUp();
        t.cols[2].type = DBS_T_STRING;
        sqlite_sqltext_register(&dbs_desc);
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // A collation in SQLite belongs to one connection, so it is registered on db after the
        // open.
        ASSERT_EQ(sqlite_register_collations(db), 0);
        exec("CREATE TABLE tab001 (a INTEGER, b INTEGER, c TEXT)");
        // Column c is "r", both key digits and two trailing blanks: a=1, b=2 stores "r12  ". The
        // TRIM and "||" cases further down depend on those blanks.
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                exec(("INSERT INTO tab001 VALUES (" + std::to_string(a) + "," + std::to_string(b) + ",'r" +
                      std::to_string(a) + std::to_string(b) + "  ')").c_str());
    }
    void TearDown() override {
        // sqlite3_close refuses while a prepared statement is open, so run must finalize what it
        // prepares.
        sqlite3_close(db);
        GenFixture::TearDown();
    }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    // Runs text with the n descriptors bound to ":1".. ":n"; the rows as
    // "v1|v2|...", or "error: ..." when SQLite refuses the text.
    std::vector<std::string> run(const std::string& sql, const qdb_input_bind* d, int n) {
        sqlite3_stmt* s = nullptr;
        // SQLite leaves s null when it refuses the text, so this early return has nothing to
        // finalize.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            return {std::string("error: ") + sqlite3_errmsg(db) + " in " + sql};
        for (int i = 0; i < n; ++i) {
            // SQLite treats ":1" as a name and numbers parameters by first appearance. The lookup
            // by name keeps d[0] with ":1" even if ":2" is written first. Index 0 means the text
            // has no such parameter, and the descriptor is passed over.
            int idx = sqlite3_bind_parameter_index(s, (":" + std::to_string(i + 1)).c_str());
            if (!idx) continue;
            // A string descriptor points to a char pointer, the others to a 32-bit integer.
            // SQLITE_TRANSIENT makes SQLite copy the text at once.
            if (d[i].bflags & QDB_BF_STRING)
                sqlite3_bind_text(s, idx, *static_cast<char* const*>(d[i].value), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_int(s, idx, *static_cast<const int32_t*>(d[i].value));
        }
        std::vector<std::string> rows;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                if (c) row += "|";
                const unsigned char* v = sqlite3_column_text(s, c);
                row += v ? reinterpret_cast<const char*>(v) : "NULL";
            }
            rows.push_back(row);
        }
        // A failure while stepping becomes an extra row behind those already read, so it shows up
        // in the comparison with the expected rows.
        if (rc != SQLITE_DONE) rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
        sqlite3_finalize(s);
        return rows;
    }
    // The rows of "SELECT t.a,t.b FROM tab001 t WHERE <e> ORDER BY 1,2".
    std::vector<std::string> where_rows(QpExpr* e) {
        reset_state();
        EXPECT_EQ(qdb_write_condition(&st, e), 0);
        return run("SELECT t.a,t.b FROM tab001 t WHERE " + out() + " ORDER BY 1,2", descs.data(), st.bind_count);
    }
    QpExpr* compare(int16_t oper, int x, int y) {
        return expr(oper, list({col(t, 0), col(t, 1)}), list({bind(x), bind(y)}));
    }
    // std::tie compares a first and looks at b only when a is equal. Operators 3, 4, 5 and 6 are
    // >, >=, < and <=. Operator 3 with (1,2) gives 1|3 and the eight rows of a=2 and a=3, in the
    // ascending order that where_rows asks for.
    static std::vector<std::string> expected(int oper, int x, int y) {
        std::vector<std::string> rows;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                auto l = std::tie(a, b);
                auto r = std::tie(x, y);
                bool ok = oper == 3 ? l > r : oper == 4 ? l >= r : oper == 5 ? l < r : l <= r;
                if (ok) rows.push_back(std::to_string(a) + "|" + std::to_string(b));
            }
        return rows;
    }
};

TEST_F(SqliteRun, EveryPlanReturnsTheComparedRows) {
    for (const char* plan : {"filter", "nested", "keystart"}) {
        // The reset comes before the new plan name and qdb_plan_kinds after it, so that a pass
        // does not go on with the kinds of the pass before.
        qdb_plan_kinds_reset();
        dbs_res.concat_expr = const_cast<char*>(plan);
        qdb_plan_kinds();
        for (int16_t oper = 3; oper <= 6; ++oper) {
            // (0,0) is the lowest stored key and (3,3) the highest, so "<" on the first and ">" on
            // the second must return nothing; (1,2) cuts through the rows of one a.
            for (auto [x, y] : {std::pair{1, 2}, std::pair{0, 0}, std::pair{3, 3}}) {
                SCOPED_TRACE(std::string(plan) + " op " + std::to_string(oper) + " " + std::to_string(x) + "," +
                             std::to_string(y));
                EXPECT_EQ(where_rows(compare(oper, x, y)), expected(oper, x, y));
            }
        }
    }
}

TEST_F(SqliteRun, BetweenPlansReturnTheRowsWithinTheBounds) {
    for (const char* plan : {"filter", "nested", "keystart"}) {
        qdb_plan_kinds_reset();
        dbs_res.concat_expr = const_cast<char*>(plan);
        // strcmp gives 0 only for "keystart", which therefore uses "filter" for ranges; the other
        // plans pass their own name. The variable is set before qdb_plan_kinds is called.
        setenv("BETWEEN_EXPR", strcmp(plan, "keystart") ? plan : "filter", 1);
        qdb_plan_kinds();
        for (int16_t oper : {int16_t(17), int16_t(20)}) {
            SCOPED_TRACE(std::string(plan) + " op " + std::to_string(oper));
            // The range runs from (0,2) to (2,1), bounds included: eight rows for operator 17, and
            // the other eight for 20. Row 1|3 belongs to it although its b is above both bounds'
            // b, so testing the columns separately would be wrong.
            QpExpr* e = expr(oper, list({col(t, 0), col(t, 1)}),
                             sub(QP_RNG, list({bind(0), bind(2)}), list({bind(2), bind(1)})));
            std::vector<std::string> want;
            auto ge = expected(4, 0, 2), le = expected(6, 2, 1);
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    std::string r = std::to_string(a) + "|" + std::to_string(b);
                    bool in = std::count(ge.begin(), ge.end(), r) && std::count(le.begin(), le.end(), r);
                    if (in == (oper == 17)) want.push_back(r);
                }
            EXPECT_EQ(where_rows(e), want);
        }
    }
    // The environment outlives the test, so the variable is removed for tests that follow in this
    // process.
    unsetenv("BETWEEN_EXPR");
}

TEST_F(SqliteRun, IterativeStepsReturnTheRowsInKeyOrder) {
    dbs_res.concat_expr = const_cast<char*>("iterative/nested");
    qdb_plan_kinds();
    for (int16_t oper : {3, 4, 5, 6}) {
        std::vector<std::string> all;
        int steps = 0;
        // steps is 0 until the first write reports iter_count, so the first pass runs
        // unconditionally and the count then limits k.
        for (int k = 1; steps == 0 || k <= steps; ++k) {
            QpExpr* e = compare(oper, 1, 2);
            reset_state();
            st.iter_step = k;
            st.iter_expr = e;
            st.order_dir = oper <= 4 ? 1 : 2;
            ASSERT_EQ(qdb_write_condition(&st, e), 0);
            steps = st.iter_count;
            const char* dir = oper <= 4 ? "" : " DESC";
            auto rows = run("SELECT t.a,t.b FROM tab001 t WHERE " + out() + " ORDER BY 1" + dir + ",2" + dir,
                            descs.data(), st.bind_count);
            // Rows are appended step by step and not sorted together, so overlapping, missing or
            // misordered steps fail the comparison. For "<" on (1,2) the order wanted is 1|1, 1|0,
            // 0|3 and so on to 0|0.
            all.insert(all.end(), rows.begin(), rows.end());
        }
        auto want = expected(oper, 1, 2);
        if (oper >= 5) std::reverse(want.begin(), want.end());
        EXPECT_EQ(all, want) << "op " << oper;
    }
}

TEST_F(SqliteRun, StatementsAndDialectHooks) {
    // A complex select with a LIMIT.
    qdb_query_node* b = block({&t}, {ref(t, 0), ref(t, 2)}, leaf(expr(1, col(t, 1), bind(2))));
    b->order_pos = positions({0, 1});
    b->nr_order = 1;
    ASSERT_EQ(build(b), 0);
    EXPECT_EQ(sql(), "SELECT t.a,t.c FROM tab001 t  WHERE t.b = :1 ORDER BY 1 DESC");
    desc.row_limits.with_rows = 2;
    for (QpBind& r : bindrecs) qdb_set_bind_number(&r, 0);  // as after a statement's set-up
    ASSERT_EQ(run_build(), 0);
    EXPECT_EQ(sql(), "SELECT t.a,t.c FROM tab001 t  WHERE t.b = :1 ORDER BY 1 DESC LIMIT 0,2");
    EXPECT_EQ(run(sql(), descs.data(), binds.count), (std::vector<std::string>{"3|r32  ", "2|r22  "}));

    // Hooks: regular-expression LIKE, TRIM, remainder, substring, "||".
    struct {
        QpExpr* e;
        // The expected rows follow from the stored data: "r00  " trimmed is "r00", only a=2 leaves
        // remainder 2 on division by 3, two characters from position 2 of "r31  " are "31", and
        // "r03  " keeps its blanks when "x" is appended.
        std::vector<std::string> rows;
    } cases[] = {
        {expr(11, col(t, 2), bind(str("^r1[23]"))), {"1|2", "1|3"}},
        {expr(1, op(QP_TRIM, new (&trims.emplace_back()) QpTrim{col(t, 2), nullptr, 1}), bind(str("r00"))), {"0|0"}},
        {expr(1, sub(154, col(t, 0), bind(3)), bind(2)), {"2|0", "2|1", "2|2", "2|3"}},
        {expr(1, sub(158, col(t, 2), bind(2), nullptr, bind(2)), bind(str("31"))), {"3|1"}},
        {expr(1, sub(155, col(t, 2), bind(str("x"))), bind(str("r03  x"))), {"0|3"}},
    };
    for (auto& c : cases) {
        auto rows = where_rows(c.e);
        EXPECT_EQ(rows, c.rows) << out();
    }
    reset_state();
    // Operator 12 is the negated pattern: twelve rows start with r0, r1 or r2, which leaves the
    // four with a=3.
    EXPECT_EQ(qdb_write_condition(&st, expr(12, col(t, 2), bind(str("^r[0-2]")))), 0);
    EXPECT_EQ(run("SELECT COUNT(*) FROM tab001 t WHERE " + out(), descs.data(), st.bind_count),
              std::vector<std::string>{"4"});

    // UPDATE and DELETE from condition lists, then the key select.
    qdb_input_bind set{};
    set.type_ref = &t.cols[1];
    set.bflags = QDB_BF_INCREMENT;
    qdb_bind_list sl{&set, 1, 0, 0};
    QPS_UPDATE_STATEMENT upd{};
    upd.dd = &t.dd;
    upd.set_list = &sl;
    upd.flags = 1;
    upd.mem_id = mem_id;
    upd.where = leaf(expr(1, col(t, 0), bind(3)));
    // The text buffer is freed before ctx is cleared, since clearing first would lose the pointer
    // to it.
    qdb_text_free(&ctx.text);
    ctx = qdb_gen_ctx{};
    // The WHERE binds start at the second descriptor, leaving descs[0] for the SET value. The
    // array then matches the text, with :1 for the increment and :2 for the key.
    binds = qdb_bind_list{descs.data() + 1, 0, 0, 0};
    ctx.binds = &binds;
    ctx.bind_vars = slots.data();
    ASSERT_EQ(qdb_build_update_sql(&upd, &stmt, &ctx), 0);
    int32_t ten = 10;
    descs[0] = qdb_input_bind{};
    descs[0].value = &ten;  // the SET value, :1
    EXPECT_EQ(run(sql(), descs.data(), 2), std::vector<std::string>{});
    EXPECT_EQ(sqlite3_changes(db), 4);

    QPS_DELETE_STATEMENT del{};
    del.dd = &t.dd;
    del.flags = 1;
    del.mem_id = mem_id;
    // The update raised b from 0..3 to 10..13 where a=3, so b > 9 finds exactly those four rows.
    // This step depends on the update before it.
    del.where = leaf(expr(3, col(t, 1), bind(9)));
    binds = qdb_bind_list{descs.data(), 0, 0, 0};
    ASSERT_EQ(qdb_build_delete_sql(&del, &stmt, &ctx), 0);
    EXPECT_EQ(sql(), "DELETE FROM tab001 WHERE (tab001.b > :1)");
    EXPECT_EQ(run(sql(), descs.data(), binds.count), std::vector<std::string>{});
    EXPECT_EQ(sqlite3_changes(db), 4);

    qdb_define defs[2] = {};
    defs[0].column = &t.cols[0];
    defs[1].column = &t.cols[1];
    qdb_input_bind key{};
    key.type_ref = &t.cols[0];
    int32_t two = 2;
    key.value = &two;
    qdb_bind_list kl{&key, 1, 0, 0};
    desc = db_expr{};
    desc.key_dd = &t.dd;
    desc.row_limits.defines = defs;
    desc.row_limits.count = 2;
    desc.mem_id = mem_id;
    ctx.binds = &kl;
    ASSERT_EQ(qdb_build_sql(&stmt, &ctx, &desc), 0);
    // The rows with a=2 are untouched by the update and the delete, so all four are still there.
    EXPECT_EQ(run(sql() + " ORDER BY 2", &key, 1), (std::vector<std::string>{"2|0", "2|1", "2|2", "2|3"}));

    // INSERT, its values bound by position.
    qdb_input_bind vals[3] = {};
    int32_t v0 = 7, v1 = 8;
    const char* v2 = "new";
    vals[0].value = &v0;
    vals[1].value = &v1;
    // v2 is itself a pointer, and its address is stored because run reads a string through a
    // pointer to a char pointer.
    vals[2].value = &v2;
    vals[2].bflags = QDB_BF_STRING;
    for (int i = 0; i < 3; ++i) vals[i].type_ref = &t.cols[size_t(i)];
    qdb_bind_list vl{vals, 3, 0, 0};
    dbs_session_table st_t{};
    st_t.dd = &t.dd;
    qdb_insert_desc ins{};
    ins.owner.kind = DBS_OWNER_TABLE;
    ins.owner.table = &st_t;
    ins.values = &vl;
    ins.mem_id = mem_id;
    ASSERT_EQ(qdb_build_insert_sql(&ins, &stmt, &ctx), 0);
    EXPECT_EQ(run(sql(), vals, 3), std::vector<std::string>{});
    EXPECT_EQ(run("SELECT a,b,c FROM tab001 WHERE a = 7", nullptr, 0), std::vector<std::string>{"7|8|new"});
}

}  // namespace
