// Whole statements: the complex select (clauses, UNION, ORDER BY, FOR
// UPDATE, LIMIT, additions, tables read), subqueries, the key select,
// DELETE, UPDATE and INSERT, bind numbering and its limit, checked names,
// multi-language joins and blob locators.
#include "platform/lang/data_lang.h"
#include "qp/qp_func.h"
#include "support/child.h"
#include "sqlgen_fixture.h"

namespace {

using zt::GenFixture;
using zt::GenTable;

// These tests compare the generated text character by character and run it in no database. Both
// tables have a column a, so the expected texts also show that columns are qualified with the
// right alias.
struct Stmt : GenFixture {
    GenTable t{"tab001", "t", {"a", "b", "c"}};
    GenTable o{"oth001", "o", {"a", "d"}};
};

TEST_F(Stmt, SelectBlockClauses) {
    // This one reference serves both the select list and the HAVING condition, and is written as
    // COUNT(*) in both places.
    QpColRef* count = ref(t, 0, 0x152);
    qdb_query_node* b = block({&t, &o}, {ref(t, 0), count},
                              chain({leaf(expr(1, col(t, 0), col(o, 0))), leaf(expr(3, col(t, 1), bind(5)))}));
    // Positions count from 0 in the select list: 0 is t.a here. GROUP BY writes the column itself,
    // while ORDER BY writes the position counted from 1.
    b->group_pos = positions({0});
    b->nr_group = 1;
    b->having = leaf(expr(3, op(QP_HAVING_COL, count), bind(2)));
    // order_pos holds pairs of position and direction, and nr_order counts the pairs. {1,1}
    // becomes "2 DESC" and {0,0} becomes "1".
    b->order_pos = positions({1, 1, 0, 0});
    b->nr_order = 2;
    b->distinct = 1;
    ASSERT_EQ(build(b), 0);
    EXPECT_EQ(sql(), "SELECT DISTINCT t.a,COUNT(*) FROM tab001 t,oth001 o WHERE t.a = o.a AND (t.b > :1) GROUP BY t.a "
                     "HAVING (COUNT(*) > :2) ORDER BY 2 DESC,1");
    EXPECT_EQ(binds.count, 2);
    ASSERT_EQ(stmt.nr_bind_vars, 2);
    // Numbers follow the order of the text, WHERE before HAVING, so the bind at index 1 carries
    // number 2.
    EXPECT_EQ(qdb_bind_number(stmt.bind_vars[1]), 2);
    ASSERT_NE(stmt.tables_used, nullptr);
    EXPECT_EQ(stmt.tables_used[0], &t.dd);
    EXPECT_EQ(stmt.tables_used[1], &o.dd);
    // The list of tables read ends with a null pointer, which a reader needs because no count
    // comes with it here.
    EXPECT_EQ(stmt.tables_used[2], nullptr);
    // Every select block without plan hints gets first rows.
    EXPECT_TRUE(qp_hints_has(b->hints, QH_FIRST_ROWS));
    // The value of a bind descriptor is the long inside its operand.
    EXPECT_EQ(*static_cast<int32_t*>(descs[0].value), 5);
    EXPECT_EQ(descs[0].bflags & (QDB_BF_GENERATED | QDB_BF_CONSTANT | QDB_BF_ALWAYS), 0xa2u);
}

TEST_F(Stmt, OrderByUnionLimitAndForUpdate) {
    qdb_query_node* b = block({&t}, {ref(t, 0), ref(t, 1), ref(t, 2)});
    // The third pair names position 2 again and is dropped, as the first mention decides the
    // direction: "3,1 DESC" and not "3,1 DESC,3 DESC".
    b->order_pos = positions({2, 0, 0, 1, 2, 1});
    b->nr_order = 3;
    ASSERT_EQ(build(b), 0);
    EXPECT_EQ(sql(), "SELECT t.a,t.b,t.c FROM tab001 t ORDER BY 3,1 DESC");

    qdb_query_node* l = block({&t}, {ref(t, 0)});
    qdb_query_node* r = block({&o}, {ref(o, 0)});
    ASSERT_EQ(build(union_of(l, r, true)), 0);
    EXPECT_EQ(sql(), "SELECT t.a FROM tab001 t UNION ALL SELECT o.a FROM oth001 o");
    // The nested union is written flat, without parentheses. A plain UNION leaves two blanks where
    // ALL would stand.
    ASSERT_EQ(build(union_of(l, union_of(r, l, false), false)), 0);
    EXPECT_EQ(sql(), "SELECT t.a FROM tab001 t UNION  SELECT o.a FROM oth001 o UNION  SELECT t.a FROM tab001 t");
    // A table read by two blocks is listed once per block, so t appears again at index 2.
    EXPECT_EQ(stmt.tables_used[2], &t.dd);

    dbs_desc.caps.yes_no[11] = 1;
    desc.row_limits.with_rows = 10;
    // Only the suffix reaches the text in the builds below, although the bit and text for the
    // select verb are set too. The verb appears at the end of this test, where the hook supplies
    // it.
    qdb_additions add{QDB_ADD_SUFFIX | QDB_ADD_SELECT_VERB, "/*+ X */", "-- end", nullptr, nullptr};
    desc.additions = &add;
    desc.dflags = QDB_DF_COMPLEX | QDB_DF_FOR_UPDATE;
    desc.query = *l;
    ASSERT_EQ(run_build(), 0);
    EXPECT_EQ(sql(), "SELECT t.a FROM tab001 t FOR UPDATE LIMIT 0,10 -- end ");
    // With this capability bit the FOR UPDATE clause is left out even though dflags still asks for
    // it. The LIMIT goes because with_rows is 0.
    dbs_desc.caps.flags2 = 0x80;
    desc.row_limits.with_rows = 0;
    ASSERT_EQ(run_build(), 0);
    EXPECT_EQ(sql(), "SELECT t.a FROM tab001 t -- end ");
    dbs_desc.caps.flags2 = 0;
    // A hook in this slot writes the locking clause in place of the built-in one. A nonzero
    // return, as in the next hook, makes the whole build fail with -1.
    dbs_desc.slots.db_write_for_update = [](void* s, int32_t) {
        return qdb_puts(static_cast<qdb_gen_state*>(s), " FOR UPDATE NOWAIT");
    };
    ASSERT_EQ(run_build(), 0);
    EXPECT_EQ(sql(), "SELECT t.a FROM tab001 t FOR UPDATE NOWAIT -- end ");
    dbs_desc.slots.db_write_for_update = [](void*, int32_t) { return 1; };
    EXPECT_EQ(run_build(), -1);
    // The hook's additions of a block: the verb after "SELECT ".
    dbs_desc.slots.db_write_for_update = nullptr;
    dbs_desc.slots.db_prepare_query_hook = [](void*, int32_t) -> void* {
        // The structure is static because the hook returns its address, which must stay valid
        // after the call.
        static qdb_additions a{QDB_ADD_SELECT_VERB, "/*+ FIRST */", nullptr, nullptr, nullptr};
        return &a;
    };
    desc.dflags = QDB_DF_COMPLEX;
    desc.additions = nullptr;
    ASSERT_EQ(run_build(), 0);
    EXPECT_EQ(sql(), "SELECT /*+ FIRST */ t.a FROM tab001 t");
}

TEST_F(Stmt, SubqueriesAndTablesRead) {
    QPS_QUERY q{};
    QPS_TABLE st1 = o.t;
    // The subquery reads its own copy of the table entry, tied to q through its query field. Both
    // references of the subquery are moved to that copy, so they belong to q and not to the outer
    // block.
    st1.query = &q;
    q.first_table = &st1;
    QpColRef* qc = ref(o, 0);
    qc->table = &st1;
    q.out_cols = &qc;
    q.nr_out_cols = 1;
    q.where = leaf(expr(1, op(QP_COLREF, ref(o, 1)), bind(3)));
    // refs.back() is the reference made for the condition just above, so no other reference may be
    // created between the two lines.
    refs.back().table = &st1;
    qdb_query_node* b = block({&t}, {ref(t, 0)}, leaf(expr(QP_IN, col(t, 0), op(QP_SUBQ, &q))));
    qdb_where_mark = 1;
    ASSERT_EQ(build(b), 0);
    EXPECT_EQ(qdb_where_mark, 1);  // restored around the subquery
    qdb_where_mark = 0;
    EXPECT_EQ(sql(), "SELECT t.a FROM tab001 t WHERE t.a IN (SELECT o.a FROM oth001 o WHERE o.d = :1)");
    // The outer table comes first in the list, followed by the table of the subquery.
    EXPECT_EQ(stmt.tables_used[0], &t.dd);
    EXPECT_EQ(stmt.tables_used[1], &o.dd);
    EXPECT_EQ(stmt.tables_used[2], nullptr);
    // EXISTS takes the subquery on the right.
    b->where = leaf(expr(QP_NOT_EXISTS, nullptr, op(QP_SUBQ, &q)));
    ASSERT_EQ(build(b), 0);
    EXPECT_EQ(sql(), "SELECT t.a FROM tab001 t WHERE NOT EXISTS (SELECT o.a FROM oth001 o WHERE o.d = :1)");

    // 65 tables in one subquery are beyond its FROM list.
    std::vector<QPS_TABLE> many(65, st1);
    // The loop sets 64 next pointers, which chains all 65 entries. The vector must not grow
    // afterwards, or the links would point into released memory.
    for (size_t i = 0; i + 1 < many.size(); ++i) many[i].next = &many[i + 1];
    q.first_table = many.data();
    b->where = leaf(expr(QP_IN, col(t, 0), op(QP_SUBQ, &q)));
    EXPECT_EQ(build(b), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);

    // More than 1024 dictionaries read: refused before any text.
    std::vector<GenTable*> tables(1025, &t);
    EXPECT_EQ(build(block(tables, {ref(t, 0)})), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

TEST_F(Stmt, NamesAreChecked) {
    GenTable bad{"tab001", "t", {"a"}};
    bad.phys = "tab001;drop table x";
    // Assigning the longer name can move the string's buffer, so phys_name is pointed at it again.
    bad.dd.phys_name = bad.phys.data();
    EXPECT_EQ(build(block({&bad}, {ref(bad, 0)})), -1);
    // Here the table name is valid and the blank in the column name alone must stop the build.
    GenTable badcol{"tab001", "t", {"a b"}};
    EXPECT_EQ(build(block({&badcol}, {ref(badcol, 0)})), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

TEST_F(Stmt, KeySelect) {
    qdb_define defs[2] = {};
    defs[0].column = &t.cols[0];
    defs[1].column = &t.cols[1];
    qdb_input_bind keys[2] = {};
    keys[0].type_ref = &t.cols[0];
    keys[1].type_ref = &t.cols[1];
    // The flag wraps the comparison of this one key: NOT(a.b=:2). The first key stays a plain
    // equality.
    keys[1].bflags = QDB_BF_NEGATED;
    qdb_bind_list kl{keys, 2, 0, 0};
    desc = db_expr{};
    // The key select is described by a dictionary, the columns to return and the key binds, with
    // no query tree. It uses the alias "a" whatever alias the GenTable has.
    desc.key_dd = &t.dd;
    desc.row_limits.defines = defs;
    desc.row_limits.count = 2;
    desc.mem_id = mem_id;
    desc.dflags = QDB_DF_FOR_UPDATE;
    stmt = qdb_cursor{};
    ctx = qdb_gen_ctx{};
    ctx.binds = &kl;
    ASSERT_EQ(qdb_build_sql(&stmt, &ctx, &desc), 0);
    EXPECT_EQ(sql(), "SELECT a.a,a.b FROM tab001 a WHERE a.a=:1 AND NOT(a.b=:2) FOR UPDATE");
    EXPECT_EQ(stmt.tables_used[0], &t.dd);
    EXPECT_EQ(stmt.tables_used[1], nullptr);
    // With a "?" marker the text no longer carries numbers, so the order of the binds alone ties
    // the values to their places.
    dbs_desc.caps.bind_marker = "?";
    qdb_text_free(&ctx.text);
    ASSERT_EQ(qdb_build_sql(&stmt, &ctx, &desc), 0);
    EXPECT_EQ(sql(), "SELECT a.a,a.b FROM tab001 a WHERE a.a=? AND NOT(a.b=?) FOR UPDATE");
}

TEST_F(Stmt, DeleteUpdateInsert) {
    qdb_input_bind key{};
    key.type_ref = &t.cols[0];
    qdb_bind_list kl{&key, 1, 0, 0};
    QPS_DELETE_STATEMENT del{};
    del.dd = &t.dd;
    del.mem_id = mem_id;
    ctx = qdb_gen_ctx{};
    // With flags left at 0 the DELETE takes its condition from the keys in ctx.binds, and
    // del.where stays unset.
    ctx.binds = &kl;
    ASSERT_EQ(qdb_build_delete_sql(&del, &stmt, &ctx), 0);
    EXPECT_EQ(sql(), "DELETE FROM tab001 WHERE tab001.a=:1");
    // This capability bit adds an alias to the DELETE, and the condition then names the alias
    // instead of the table.
    dbs_desc.caps.flags1 = 0x20000;
    ASSERT_EQ(qdb_build_delete_sql(&del, &stmt, &ctx), 0);
    EXPECT_EQ(sql(), "DELETE FROM tab001 a WHERE a.a=:1");
    dbs_desc.caps.flags1 = 0;

    // Complex: SET values take 1..n, the WHERE binds follow.
    qdb_input_bind sets[2] = {};
    sets[0].type_ref = &t.cols[0];
    sets[0].bflags = QDB_BF_INCREMENT;
    sets[1].type_ref = &t.cols[1];
    qdb_bind_list sl{sets, 2, 0, 0};
    QPS_UPDATE_STATEMENT upd{};
    upd.dd = &t.dd;
    upd.set_list = &sl;
    upd.flags = 1;
    upd.mem_id = mem_id;
    upd.where = leaf(expr(1, col(t, 2), bind(4)));
    qdb_text_free(&ctx.text);
    ctx = qdb_gen_ctx{};
    binds = qdb_bind_list{descs.data(), 0, 0, 0};
    ctx.binds = &binds;
    ctx.values = &sl;
    ctx.bind_vars = slots.data();
    stmt = qdb_cursor{};
    ASSERT_EQ(qdb_build_update_sql(&upd, &stmt, &ctx), 0);
    EXPECT_EQ(sql(), "UPDATE tab001 SET a=a+:1,b=:2 WHERE tab001.c = :3");
    // binds collects the WHERE part only: one descriptor, although its number in the text is :3
    // after the two SET values.
    EXPECT_EQ(binds.count, 1);
    EXPECT_EQ(stmt.tables_used[0], &t.dd);
    dbs_desc.caps.bind_marker = "?";
    upd.where = leaf(expr(1, col(t, 2), bind(4)));
    ASSERT_EQ(qdb_build_update_sql(&upd, &stmt, &ctx), 0);
    EXPECT_EQ(sql(), "UPDATE tab001 SET a=a+ ?,b=? WHERE tab001.c = ?");
    dbs_desc.caps.bind_marker = nullptr;

    // A blob column without a blob value text is left out; its number is skipped.
    GenTable b{"blb001", "b", {"a", "blob", "c"}};
    b.cols[1].type = DBS_T_BLOB;
    qdb_input_bind vals[3] = {};
    for (int i = 0; i < 3; ++i) vals[i].type_ref = &b.cols[size_t(i)];
    qdb_bind_list vl{vals, 3, 0, 0};
    dbs_session_table st_b{};
    st_b.dd = &b.dd;
    qdb_insert_desc ins{};
    ins.owner.kind = DBS_OWNER_TABLE;
    ins.owner.table = &st_b;
    ins.values = &vl;
    ins.mem_id = mem_id;
    ctx.values = nullptr;
    dbs_desc.caps.flags2 = 0x1000;
    // Numbers stay tied to the place in the value list, so c keeps :3 and vals[2] still belongs to
    // it. Closing the gap would pair c with the descriptor of the blob.
    ASSERT_EQ(qdb_build_insert_sql(&ins, &stmt, &ctx), 0);
    EXPECT_EQ(sql(), "INSERT INTO blb001 (a,c) VALUES (:1,:3)");
    dbs_desc.caps.blob_value_text = "zeroblob(0)";
    // With a value text set, the blob column returns to the list with that text written directly,
    // and the numbers around it do not change.
    ASSERT_EQ(qdb_build_insert_sql(&ins, &stmt, &ctx), 0);
    EXPECT_EQ(sql(), "INSERT INTO blb001 (a,blob,c) VALUES (:1,zeroblob(0),:3)");
}

TEST_F(Stmt, BindLimitAndGrowingText) {
    // 512 binds are the most one statement may have: this set just fits, and the single value
    // added further down must be refused.
    std::vector<int32_t> values(512);
    for (int i = 0; i < 512; ++i) values[size_t(i)] = i;
    QPS_DELETE_STATEMENT del{};
    del.dd = &t.dd;
    del.mem_id = mem_id;
    del.flags = 1;
    del.where = leaf(expr(QP_IN, col(t, 0), fix_set(values)));
    ctx = qdb_gen_ctx{};
    ctx.binds = &binds;
    ctx.bind_vars = slots.data();
    ASSERT_EQ(qdb_build_delete_sql(&del, &stmt, &ctx), 0);
    EXPECT_GT(ctx.sql_len, 2000);  // the text grew past its first block
    EXPECT_EQ(sql().substr(0, 44), "DELETE FROM tab001 WHERE tab001.a IN (:1,:2,");
    // ":511,:512)" is ten characters long, so the check covers the very end of the text and shows
    // that nothing was cut while it grew.
    EXPECT_EQ(sql().substr(size_t(ctx.sql_len) - 10), ":511,:512)");
    EXPECT_EQ(stmt.nr_bind_vars, 512);
    values.push_back(512);
    del.where = leaf(expr(QP_IN, col(t, 0), fix_set(values)));
    EXPECT_EQ(qdb_build_delete_sql(&del, &stmt, &ctx), -1);
    EXPECT_EQ(dbs_errno, QDB_E_TOO_MANY_BINDS);
}

TEST_F(Stmt, InputBindDescriptors) {
    QpDoubleValue dv{2, 1, 2.5};
    QPoperand* dbl = op(QP_DOUBLE, &dv);
    t.cols[1].type = DBS_T_DOUBLE;
    struct {
        QpBind* bind;
        uint32_t flags;  // expected bflags bits
        void* value;
    } cases[] = {
        {bindrec(lng(4)), QDB_BF_ALWAYS | QDB_BF_CONSTANT, nullptr},        // typed by its value: long
        {bindrec(str("x")), QDB_BF_ALWAYS | QDB_BF_CONSTANT | QDB_BF_STRING, nullptr},
        {bindrec(dbl), QDB_BF_ALWAYS | QDB_BF_CONSTANT, &dv.value},
    };
    // The expected addresses lie inside the operands, which exist only once the binds are made.
    // The descriptor points at the value and holds no copy, so the operand must live as long as
    // the descriptor is used.
    cases[0].value = &cases[0].bind->value->value.l;
    cases[1].value = &cases[1].bind->value->value.s;
    for (auto& c : cases) {
        qdb_input_bind d{};
        ASSERT_EQ(qdb_make_input_bind(&d, c.bind), 0);
        EXPECT_EQ(d.bflags, c.flags);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.type_ref, &c.bind->rds_type);
    }
    // Column-typed: a long bound to a double column, a double to a long column.
    QpBind* b = bindrec(lng(3));
    b->bind_flags = QB_COLUMN;
    b->column = ref(t, 1);
    qdb_input_bind d{};
    ASSERT_EQ(qdb_make_input_bind(&d, b), 0);
    // A bind typed by a column takes the column's type and does not get the constant flag. The
    // long is not converted here: value still points at it, and the flag records that a conversion
    // to floating point is due.
    EXPECT_EQ(d.bflags, QDB_BF_ALWAYS | uint32_t(QB_COLUMN) | QDB_BF_LONG_TO_FLOAT);
    EXPECT_EQ(d.type_ref, &t.cols[1]);
    EXPECT_EQ(d.value, &b->value->value.l);
    b = bindrec(dbl);
    b->bind_flags = QB_COLUMN;
    b->column = ref(t, 0);
    ASSERT_EQ(qdb_make_input_bind(&d, b), 0);
    EXPECT_EQ(d.bflags & QDB_BF_DOUBLE_TO_INT, QDB_BF_DOUBLE_TO_INT);
    EXPECT_EQ(d.value, &dv.value);
    // A value of another kind is an internal error.
    EXPECT_EQ(qdb_make_input_bind(&d, bindrec(op(QP_SET, nullptr))), -1);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

TEST_F(Stmt, BlobLocator) {
    GenTable b{"blob001", "b", {"a", "pic"}};
    // The locator key is built from fixed-width pieces: the name in lower case, the number 7 as
    // "007", the column padded to eight characters, and eight zeros. "%2" becomes the alias and
    // "%3" the uuid column, while "%9%" leaves nothing behind.
    strcpy(b.dd.tname, "Blobtab1");
    b.dd.compnr = 7;
    b.cols[1].type = DBS_T_BLOB;
    b.dd.uuid_col = &b.cols[0];
    dbs_desc.caps.blob_locator_template = "loc('%1',%2.%3)%9%";
    dbs_desc.caps.blob_no_hex = 1;
    EXPECT_EQ(build(block({&b}, {ref(b, 1)})), 0);
    EXPECT_EQ(sql(), "SELECT loc('blobtab1007pic     00000000',b.a) FROM blob001 b");
    dbs_desc.caps.blob_no_hex = 0;
    dbs_desc.caps.blob_locator_template = "x'%1'";
    EXPECT_EQ(build(block({&b}, {ref(b, 1)})), 0);
    EXPECT_EQ(sql().substr(0, 17), "SELECT x'626C6F62");  // "blob" in upper-case hexadecimal
    // The key has 8 + 3 + 8 + 8 = 27 characters, and two hexadecimal digits for each make 54.
    EXPECT_EQ(sql().size(), std::string("SELECT x'' FROM blob001 b").size() + 54);
}

// The shadow-table joins of a key select over every language (once per
// process: the language table).
TEST(StmtLanguages, MultiLanguageJoins) {
    // The child process keeps the language table set here away from the other tests.
    zt::ChildResult r = zt::run_in_child([] {
        set_data_langs("en_US:b\nde_DE:a\nfr_FR:a\nit_IT:a\n");
        GenTable t{"tab001", "t", {"a", "uuid"}};
        GenTable s{"stab001", "s", {"uuid", "lang"}};
        t.dd.shadow = &s.dd;
        t.dd.uuid_col = &t.cols[1];
        s.dd.uuid_col = &s.cols[0];
        s.dd.lang_col = &s.cols[1];
        qdb_text text{};
        qdb_gen_state st{};
        st.out = &text;
        dbs_res.mle_join_type = 1;
        // Bits of the mask count languages from 0 in the order given above: bit 1 is de_DE and bit
        // 3 is it_IT, so en_US and fr_FR get no join.
        generate_ml_inner_join("a", &st, &t.dd, (1u << 1) | (1u << 3));
        std::string got = text.buf ? text.buf : "";
        std::string want =
            " LEFT JOIN stab001 s_de_DE_a ON s_de_DE_a.uuid = a.uuid AND s_de_DE_a.lang = 'de_DE'"
            " LEFT JOIN stab001 s_it_IT_a ON s_it_IT_a.uuid = a.uuid AND s_it_IT_a.lang = 'it_IT'";
        if (st.failed || got != want) {
            printf("%s\n", got.c_str());
            _exit(1);
        }
        qdb_text_free(&text);
        // The state is cleared because the second call must start without the results of the
        // first, and out is set again since clearing removed it.
        st = qdb_gen_state{};
        st.out = &text;
        dbs_res.mle_join_type = 4;
        generate_ml_inner_join("a", &st, &t.dd, 2);
        // Join type 4 must be refused before any text is written. Exit code 2 tells this failure
        // from a wrong join text, which ends with 1.
        if (!st.failed || text.len != 0) _exit(2);
        qdb_text_free(&text);
        _exit(0);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

}  // namespace
