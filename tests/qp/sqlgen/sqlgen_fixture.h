// Hand-made query records for the SQL-text tests: tables with dictionaries,
// operands, binds, conditions and select descriptions, all owned by one
// arena; the descriptor and the resources the generator reads are restored
// after each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/mem/mem.h"
#include "dbs/session/dbs_session.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace zt {

// One table: dictionary columns named by their database names.
struct GenTable {
    // The records point into this object: db_name into names, phys_name into phys, columns into
    // cols, and t.dd to dd. A copy would still point into the original, so keep a table where it
    // was made. At most eight columns fit.
    std::array<dbs_column, 8> cols{};
    std::array<std::string, 8> names;
    std::string phys;
    dbs_dd dd{};
    QPS_TABLE t{};
    GenTable(const char* phys_name, const char* alias, std::vector<const char*> columns) : phys(phys_name) {
        for (size_t i = 0; i < columns.size(); ++i) {
            names[i] = columns[i];
            strncpy(cols[i].name, columns[i], sizeof cols[i].name - 1);
            cols[i].type = DBS_T_LONG;
            cols[i].db_name = names[i].data();
        }
        // The dictionary name takes only the first six characters; phys_name keeps the full name.
        snprintf(dd.tname, sizeof dd.tname, "%.6s", phys_name);
        dd.phys_name = phys.data();
        dd.columns = cols.data();
        dd.n_columns = int16_t(columns.size());
        t.dd = &dd;
        strncpy(t.alias, alias, 2);
    }
};

// The builder methods store each record here and return a pointer, so tests can nest calls freely.
// Text then comes out by two separate paths: cond() or a direct write fills text, read by out(),
// while build() fills ctx.text, read by sql(). A derived SetUp has to call this one first.
struct GenFixture : ::testing::Test {
    dbs_server_desc saved_desc{};
    dbs_resource_values saved_res{};
    qdb_text text{};
    // Both arrays keep their size, because st and binds hold raw pointers into them. binds takes
    // descs.data() in its initializer, so it must be declared after descs.
    std::vector<qdb_input_bind> descs = std::vector<qdb_input_bind>(2048);
    std::vector<QpBind*> slots = std::vector<QpBind*>(2048);
    qdb_bind_list binds{descs.data(), 0, 0, 0};
    qdb_gen_state st{};
    int32_t mem_id = 0;

    // Deques, not vectors, since records refer to each other by address and adding at the end of a
    // deque moves none of them.
    std::deque<QPoperand> ops;
    std::deque<QpColRef> refs;
    std::deque<QpBind> bindrecs;
    std::deque<QpExpr> exprs;
    std::deque<QpEvalNode> nodes;
    std::deque<std::vector<QPoperand*>> lists;
    std::deque<QpSubexpr> subs;
    std::deque<QpFixSet> fixsets;
    std::deque<std::vector<QpBind*>> bindlists;
    std::deque<qdb_query_node> qnodes;
    std::deque<std::vector<QPS_TABLE*>> tablelists;
    std::deque<std::vector<QpColRef*>> collists;
    std::deque<std::vector<int16_t>> poslists;
    std::deque<QpHints> hints;
    std::deque<QpTrim> trims;

    QPS query{};
    QPS* saved_query = nullptr;

    void SetUp() override {
        saved_query = qps_current;
        qps_current = &query;
        // Saved whole before anything is changed, so a test may overwrite any field. Capabilities
        // and slots then start empty, and each test switches on what it needs.
        saved_desc = dbs_desc;
        saved_res = dbs_res;
        dbs_desc.caps = dbs_capability_block{};
        dbs_desc.slots = dbs_slots{};
        dbs_res.concat_expr = nullptr;
        dbs_res.max_sql_input_binds = 512;
        dbs_res.mle_join_type = 0;
        qdb_plan_kinds_reset();
        qdb_where_mark = 0;
        mem_id = mal_new_id(0, 1024, nullptr, "%s", "sqlgen_test");
        reset_state();
    }
    void TearDown() override {
        qdb_text_free(&text);
        mal_del_id(mem_id);
        dbs_desc = saved_desc;
        dbs_res = saved_res;
        qdb_plan_kinds_reset();
        qdb_where_mark = 0;
        qps_current = saved_query;
    }
    // A fresh select state writing into text, numbering into descs/slots.
    void reset_state() {
        st = qdb_gen_state{};
        st.gen_kind = QDB_GEN_SELECT;
        st.out = &text;
        // Empties the text for the next condition; st.out has to be set by then.
        qdb_take_back(&st, 0);
        st.bind_no = 1;
        st.bind_desc = descs.data();
        st.bind_slot = slots.data();
        st.bind_max = int32_t(descs.size());
        st.mem_id = mem_id;
    }
    std::string out() const { return text.buf ? std::string(text.buf, size_t(text.len)) : std::string(); }

    QPoperand* op(int16_t kind, void* p) {
        ops.push_back(QPoperand{});
        ops.back().kind = kind;
        ops.back().value.p = p;
        return &ops.back();
    }
    QpColRef* ref(GenTable& t, int i, uint32_t usage = 9) {
        refs.push_back(QpColRef{});
        QpColRef& r = refs.back();
        r.table = &t.t;
        r.column = &t.cols[size_t(i)];
        r.usage = usage;
        return &r;
    }
    QPoperand* col(GenTable& t, int i) { return op(QP_COLREF, ref(t, i)); }
    QpBind* bindrec(QPoperand* value) {
        bindrecs.push_back(QpBind{});
        bindrecs.back().value = value;
        return &bindrecs.back();
    }
    QPoperand* lng(int32_t v) {
        QPoperand* o = op(QP_LONG, nullptr);
        o->value.l = v;
        return o;
    }
    QPoperand* str(const char* s) { return op(QP_STRING, const_cast<char*>(s)); }
    // Each call makes a new bind record, so equal values still get separate numbers. To share a
    // number, use the returned operand twice.
    QPoperand* bind(QPoperand* value) { return op(QP_BINDVAR, bindrec(value)); }
    QPoperand* bind(int32_t v) { return bind(lng(v)); }
    // Only the array's address reaches the operand, so the closing nullptr is what marks the end:
    // two parts make three entries.
    QPoperand* list(std::vector<QPoperand*> parts) {
        parts.push_back(nullptr);
        lists.push_back(std::move(parts));
        return op(QP_OPERAND_LIST, lists.back().data());
    }
    QPoperand* sub(int16_t oper, QPoperand* a, QPoperand* b, QPoperand* c = nullptr, QPoperand* d = nullptr) {
        subs.push_back(QpSubexpr{oper, {a, b, c, d}, 0, 0, nullptr});
        return op(QP_SUBEXPR, &subs.back());
    }
    QPoperand* fix_set(std::vector<int32_t> values) {
        bindlists.emplace_back();
        for (int32_t v : values) bindlists.back().push_back(bindrec(lng(v)));
        // The set hangs on the current query by its operand, as the fix-set
        // build leaves it.
        QPoperand* o = op(QP_FIX_SET, nullptr);
        fixsets.push_back(QpFixSet{});
        fixsets.back().operand = o;
        fixsets.back().count = int32_t(values.size());
        fixsets.back().binds = bindlists.back().data();
        // New sets go in front. The operand's own value is null, so this list is what connects it
        // with its set, and query must be the current one.
        fixsets.back().next = query.fix_sets;
        query.fix_sets = &fixsets.back();
        return o;
    }
    QpExpr* expr(int16_t oper, QPoperand* l, QPoperand* r) {
        exprs.push_back(QpExpr{l, r, oper});
        return &exprs.back();
    }
    // QN_LEAF says that child is an expression. group() leaves it out because its child is the
    // first node of an inner list.
    QpEvalNode* leaf(QpExpr* e, uint8_t flag = QN_AND) {
        nodes.push_back(QpEvalNode{});
        nodes.back().flag = uint8_t(flag | QN_LEAF);
        nodes.back().child = e;
        return &nodes.back();
    }
    QpEvalNode* group(QpEvalNode* first, uint8_t flag = QN_AND) {
        nodes.push_back(QpEvalNode{});
        nodes.back().flag = flag;
        nodes.back().child = first;
        return &nodes.back();
    }
    // Chains nodes into one list.
    QpEvalNode* chain(std::vector<QpEvalNode*> n) {
        // Writing i + 1 < size keeps an empty vector from wrapping around, as size - 1 would.
        for (size_t i = 0; i + 1 < n.size(); ++i) n[i]->next = n[i + 1];
        return n.empty() ? nullptr : n[0];
    }
    QpHints* new_hints() {
        hints.push_back(QpHints{});
        hints.back().mem_id = mem_id;
        return &hints.back();
    }
    // A select block over tables with out-columns.
    qdb_query_node* block(std::vector<GenTable*> tables, std::vector<QpColRef*> cols, QpEvalNode* where = nullptr) {
        tablelists.emplace_back();
        for (GenTable* t : tables) tablelists.back().push_back(&t->t);
        // The terminator is not counted in nr_tables; out_cols gets none and relies on nr_out.
        tablelists.back().push_back(nullptr);
        collists.push_back(std::move(cols));
        qnodes.push_back(qdb_query_node{});
        qdb_query_node& b = qnodes.back();
        b.node_kind = QDB_NODE_SELECT;
        b.tables = tablelists.back().data();
        b.nr_tables = int16_t(tables.size());
        b.out_cols = collists.back().data();
        b.nr_out = int16_t(collists.back().size());
        b.where = where;
        b.hints = new_hints();
        return &b;
    }
    // Pairs of output column, counted from 0, and direction, with 1 for descending: {0, 0, 1, 1}
    // with nr_order 2 gives ORDER BY 1,2 DESC.
    int16_t* positions(std::vector<int16_t> p) {
        poslists.push_back(std::move(p));
        return poslists.back().data();
    }
    qdb_query_node* union_of(qdb_query_node* l, qdb_query_node* r, bool all) {
        qnodes.push_back(qdb_query_node{});
        qnodes.back().node_kind = QDB_NODE_UNION;
        qnodes.back().left = l;
        qnodes.back().right = r;
        qnodes.back().union_all = all;
        return &qnodes.back();
    }
    // Writes one condition with a fresh state.
    std::string cond(QpExpr* e, int* rc = nullptr) {
        reset_state();
        int r = qdb_write_condition(&st, e);
        // The text is returned whatever the result, so a test that expects a refusal has to pass
        // rc.
        if (rc) *rc = r;
        return out();
    }

    // A complex select description of a node, and its generation.
    db_expr desc{};
    qdb_cursor stmt{};
    qdb_gen_ctx ctx{};
    int build(qdb_query_node* node, uint32_t dflags = QDB_DF_COMPLEX) {
        desc = db_expr{};
        desc.owner.kind = DBS_OWNER_SELECT;
        // A shallow copy: later changes to the node's own fields need another build, but the hints
        // are shared, so those the build adds can be read from the block.
        desc.query = *node;
        desc.dflags = dflags;
        desc.mem_id = mem_id;
        return run_build();
    }
    // Generates again from desc as it stands, so a test can change dflags or iter_step in between.
    // Bind records keep their numbers; set them to 0 before reusing them.
    int run_build() {
        stmt = qdb_cursor{};
        // The old text must be freed before ctx is overwritten, or its buffer would be lost.
        qdb_text_free(&ctx.text);
        ctx = qdb_gen_ctx{};
        binds = qdb_bind_list{descs.data(), 0, 0, 0};
        ctx.binds = &binds;
        ctx.bind_vars = slots.data();
        return qdb_build_sql(&stmt, &ctx, &desc);
    }
    std::string sql() const { return ctx.text.buf ? std::string(ctx.text.buf, size_t(ctx.sql_len)) : std::string(); }
    ~GenFixture() override { qdb_text_free(&ctx.text); }
};

}  // namespace zt
