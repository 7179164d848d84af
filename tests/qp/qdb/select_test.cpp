// Internal queries of the row actions: the QPS built from a dictionary
// (primary-key output, "=" over the referring columns and their binds),
// the cache per session table and reference, binds in the bind area
// (a double at an 8-byte boundary), a table without primary index, the
// current query kept across every call, and a failed optimization that
// leaves later calls without work.
#include <gtest/gtest.h>

#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "platform/mem/mem.h"
#include "qp/qdb/qs_select.h"
#include "qp/qs_state.h"

namespace {

struct Select : ::testing::Test {
    dbs_column cols[3] = {};
    dbs_column* key_parts[2] = {&cols[0], &cols[1]};
    dbs_index primary{};
    dbs_dd dd{};
    dbs_session session{};
    dbs_session_table table{};
    int32_t sid = 0;
    QPS* outer = reinterpret_cast<QPS*>(0x1);  // stands for a client query being served
    void SetUp() override {
        const struct {
            const char* name;
            uint8_t type;
            int16_t size;
        } defs[3] = {{"k", DBS_T_STRING, 6}, {"rate", DBS_T_DOUBLE, 8}, {"grp", DBS_T_LONG, 4}};
        int16_t off = 0;
        for (int i = 0; i < 3; ++i) {
            std::strcpy(cols[i].name, defs[i].name);
            cols[i].type = defs[i].type;
            cols[i].size = defs[i].size;
            cols[i].offset = off;
            cols[i].db_name = cols[i].name;
            off = static_cast<int16_t>(off + defs[i].size);
        }
        primary.parts = key_parts;
        primary.n_parts = 2;
        primary.idx_no = 1;
        std::strcpy(dd.tname, "ttsel");
        dd.columns = cols;
        dd.n_columns = 3;
        dd.indexes = &primary;
        dd.n_indexes = 1;
        sid = dbs_handle_add(DBS_H_SESSION, &session);
        session.session_id = sid;
        table.session = &session;
        table.dd = &dd;
        table.mem_id = mal_new_id(0, 1024, nullptr, "%s", "session");
        qps_current = outer;
    }
    void TearDown() override {
        qs_select_close_all(&table);
        mal_del_id(table.mem_id);
        dbs_handle_remove(sid);
        qps_current = nullptr;
    }
};

TEST_F(Select, TheQueryIsBuiltFromTheDictionaryAndCachedPerReference) {
    int ref_a = 0, ref_b = 0;
    dbs_column* referring[3] = {&cols[1], &cols[2], nullptr};
    int32_t h = 0;
    char* area = nullptr;
    ASSERT_EQ(qs_select_open(&table, &h, &ref_a, &dd, referring, 7, &area, 0), 0);
    EXPECT_EQ(qps_current, outer);
    ASSERT_NE(h, 0);
    ASSERT_NE(area, nullptr);
    QPS* q = static_cast<QPS*>(dbs_handle_get(DBS_H_QUERY, h));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->nr_tables, 1);
    EXPECT_EQ(q->tables[0].alias[0], 'a');
    EXPECT_EQ(q->tables[0].group, 1);
    EXPECT_EQ(q->compnr, 7);
    EXPECT_TRUE(q->query->qflags & QQ_INTERNAL);
    ASSERT_NE(q->query->hints, nullptr);
    ASSERT_EQ(q->query->nr_out_cols, 2);
    EXPECT_EQ(q->query->out_cols[0]->column, &cols[0]);
    EXPECT_EQ(q->out_cols[0].type, 6);
    EXPECT_EQ(q->out_cols[0].width, 6);
    EXPECT_EQ(q->out_cols[1].type, 5);
    EXPECT_EQ(q->out_cols[1].width, 8);
    ASSERT_NE(q->query->where, nullptr);
    EXPECT_EQ(q->query->where->flag, 9);
    auto* e = static_cast<QpExpr*>(q->query->where->child);
    EXPECT_EQ(e->oper, QP_EQ);
    EXPECT_EQ(e->left->kind, QP_COMB_ONE_TABLE);
    EXPECT_EQ(e->right->kind, QP_OPERAND_LIST);
    ASSERT_EQ(q->nr_hostvars, 2);
    EXPECT_EQ(e->right->value.list[1], &q->hostvars[1]);
    EXPECT_EQ(q->hostvars[0].value.bind->bind_flags, QB_COLUMN);

    // Binds: the double at an 8-byte boundary of the bind area, the long inline.
    char row[12];
    dbs_row_put_double(row, 2.5);
    dbs_row_put_long(row + 8, 42);
    ASSERT_EQ(qs_select_bind(h, referring, 2, row, area), 0);
    QPoperand* v0 = q->hostvars[0].value.bind->value;
    QPoperand* v1 = q->hostvars[1].value.bind->value;
    ASSERT_EQ(v0->kind, QP_DOUBLE);
    EXPECT_DOUBLE_EQ(v0->value.d->value, 2.5);
    EXPECT_EQ(reinterpret_cast<char*>(v0->value.d), area);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v0->value.d) % 8, 0u);
    ASSERT_EQ(v1->kind, QP_LONG);
    EXPECT_EQ(v1->value.l, 42);
    EXPECT_EQ(qps_current, outer);

    // In use: not found; released: the same query and area again, for its own key only.
    char* again = nullptr;
    EXPECT_EQ(qs_select_find(&table, &ref_a, &again), 0);
    qs_select_release(&table, h);
    EXPECT_EQ(qs_select_find(&table, &ref_b, &again), 0);
    EXPECT_EQ(qs_select_find(&table, &ref_a, &again), h);
    EXPECT_EQ(again, area);
}

TEST_F(Select, ATableWithoutPrimaryIndexGetsNoQuery) {
    dd.n_indexes = 0;
    dbs_column* referring[2] = {&cols[2], nullptr};
    int32_t h = 5;
    char* area = nullptr;
    EXPECT_EQ(qs_select_open(&table, &h, &dd, &dd, referring, 0, &area, 1), -1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(table.query_handles, nullptr);
    EXPECT_EQ(qps_current, outer);
}

TEST_F(Select, AFailedOptimizationLeavesLaterCallsWithoutWork) {
    int32_t h = 0;
    ASSERT_EQ(qs_select_open_all(&table, &h, 0, 1), 0);
    QPS* q = static_cast<QPS*>(dbs_handle_get(DBS_H_QUERY, h));
    EXPECT_EQ(q->query->nr_out_cols, 1);
    EXPECT_EQ(q->query->where, nullptr);
    q->query->out_cols[0]->usage = 0x30;  // a column no view can bind: the optimization fails
    EXPECT_EQ(qs_select_exec(h, 0), -1);
    EXPECT_EQ(q->status, QPS_STATUS_FAILED);
    EXPECT_EQ(qs_select_exec(h, 0), 0);
    char row[16];
    EXPECT_EQ(qs_select_fetch(h, row), -1);
    EXPECT_EQ(qps_current, outer);
    EXPECT_EQ(qs_select_exec(0x7fff, 0), -1);  // not a query
    EXPECT_EQ(qs_select_close(h), 0);
    EXPECT_EQ(dbs_handle_get(DBS_H_QUERY, h), nullptr);
}


// A primary key of a column split into three records and of an array of
// two elements (one record each): every record is an output column, an
// array element as wide as the whole array; the binds and the bind area
// take each referring column whole, its continuation parts and elements
// included, and the row position moves past the whole value.
TEST(SelectWide, SplitAndArrayKeysAreBoundWhole) {
    dbs_column cols[5] = {};
    char db_names[5][8] = {"k_1", "k_2", "k_3", "arr_1", "arr_2"};
    auto column = [&](int i, const char* name, int size, uint16_t flags, int dept, int elem) {
        std::strcpy(cols[i].name, name);
        cols[i].type = DBS_T_STRING;
        cols[i].size = static_cast<int16_t>(size);
        cols[i].flags = flags;
        cols[i].dept = static_cast<uint8_t>(dept);
        cols[i].elem = static_cast<int16_t>(elem);
        cols[i].db_name = db_names[i];
    };
    column(0, "k", 4, DBS_COL_BASE | DBS_COL_SPLIT | DBS_COL_CONT, 1, 0);
    column(1, "k", 4, DBS_COL_SPLIT | DBS_COL_CONT, 1, 0);
    column(2, "k", 2, DBS_COL_SPLIT, 1, 0);
    column(3, "arr", 3, DBS_COL_BASE | DBS_COL_ARRAY | DBS_COL_CONT, 2, 1);
    column(4, "arr", 3, DBS_COL_ARRAY, 2, 2);
    int16_t off = 0;
    for (dbs_column& c : cols) c.offset = off, off = static_cast<int16_t>(off + c.size);
    dbs_column* parts[5] = {&cols[0], &cols[1], &cols[2], &cols[3], &cols[4]};
    dbs_index primary{parts, nullptr, 0, 5, 1, 0, 1};
    dbs_dd dd{};
    std::strcpy(dd.tname, "ttwide");
    dd.columns = cols;
    dd.n_columns = 5;
    dd.indexes = &primary;
    dd.n_indexes = 1;
    dbs_session session{};
    const int32_t sid = dbs_handle_add(DBS_H_SESSION, &session);
    session.session_id = sid;
    dbs_session_table table{};
    table.session = &session;
    table.dd = &dd;
    table.mem_id = mal_new_id(0, 1024, nullptr, "%s", "session");

    dbs_column* referring[3] = {&cols[0], &cols[3], nullptr};
    int32_t h = 0;
    char* area = nullptr;
    ASSERT_EQ(qs_select_open(&table, &h, &dd, &dd, referring, 0, &area, 0), 0);
    QPS* q = static_cast<QPS*>(dbs_handle_get(DBS_H_QUERY, h));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->query->nr_out_cols, 5);
    const int16_t widths[5] = {4, 4, 2, 6, 6}, depths[5] = {1, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(q->query->out_cols[i]->column, &cols[i]) << i;
        EXPECT_EQ(q->out_cols[i].type, 6) << i;
        EXPECT_EQ(q->out_cols[i].width, widths[i]) << i;
        EXPECT_EQ(q->out_cols[i].depth, depths[i]) << i;
    }
    const std::string key = "ABCDEFGHIJ", elems = "xy zw ";
    const std::string row = key + elems;
    ASSERT_EQ(qs_select_bind(h, referring, 2, row.data(), area), 0);
    QPoperand* v0 = q->hostvars[0].value.bind->value;
    QPoperand* v1 = q->hostvars[1].value.bind->value;
    ASSERT_EQ(v0->kind, QP_STRING);
    ASSERT_EQ(v1->kind, QP_STRING);
    EXPECT_EQ(std::string(v0->value.s), key);
    EXPECT_EQ(std::string(v1->value.s), elems);
    // The pieces lie one after the other in the bind area, each with its NUL.
    EXPECT_EQ(v0->value.s, area);
    EXPECT_EQ(v1->value.s, area + key.size() + 1);

    qs_select_close_all(&table);
    mal_del_id(table.mem_id);
    dbs_handle_remove(sid);
    qps_current = nullptr;
}

}  // namespace
