// Hand-built query trees for the evaluation and walker tests: a current
// query, operands, sets, tables with column bindings, and condition lists.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsclient/dbsquery.h"
#include "qp/qp_func.h"
#include "qp/qp_records.h"
#include "qp/qs_rds.h"
#include "rds/rds.h"
#include "qp_fixture.h"

namespace zt {

// Builds operand and condition trees by hand around one real query, so that code working on such
// trees can run without a request that spells them out. The constructor sends a request holding
// nothing but EndMsg, which makes the query and leaves it current. The builders then allocate
// nodes with qp_alloc and link them by plain pointer without copying what they are given. Tables
// and set images are also entered in the query itself. Nothing here frees a single node; the
// destructor just closes the query.
struct QpTree {
    // Declared first, so it is set up before the constructor sends its request and torn down after
    // the destructor has closed the query.
    QpRun run;
    int32_t handle = 0;
    QPS* q = nullptr;

    explicit QpTree(int32_t trace = 0) : run(trace) {
        // Handle 0 asks for a new query; request() writes the number it got back into handle,
        // which the destructor needs.
        run.request(&handle, 1, QueryTokens().end_msg().bytes);
        q = qps_current;
    }
    ~QpTree() {
        // Looked up again instead of using q, so a test that has already closed the query does not
        // close it twice.
        if (QPS* found = qs_find_query(handle, 1)) qs_close_query(found, handle);
        qps_current = nullptr;
    }
    template <class T>
    T* make() {
        // The builders set the fields they need and leave the others as qp_alloc returned them.
        return static_cast<T*>(qp_alloc(sizeof(T)));
    }
    QPoperand* op(int kind) {
        QPoperand* o = make<QPoperand>();
        o->kind = static_cast<int16_t>(kind);
        return o;
    }
    QPoperand* lng(int32_t v) {
        QPoperand* o = op(QP_LONG);
        o->value.l = v;
        return o;
    }
    QPoperand* dbl(double v, int digits) {
        QPoperand* o = op(QP_DOUBLE);
        o->value.d = make<QpDoubleValue>();
        *o->value.d = {static_cast<uint8_t>(digits), 1, v};
        return o;
    }
    QPoperand* str(const char* s) {
        QPoperand* o = op(QP_STRING);
        o->value.s = qp_strdup(s);
        return o;
    }
    QPoperand* null() { return op(QP_NULL_VALUE); }
    // A literal constant in a bind, as the reader makes it.
    QPoperand* bind(QPoperand* value) {
        QPoperand* o = op(QP_BINDVAR);
        o->value.bind = make<QpBind>();
        // The bind points at the operand passed in, so a later change to that operand shows
        // through the bind.
        o->value.bind->value = value;
        o->oflags = QO_LITERAL;
        return o;
    }
    QPoperand* list(std::initializer_list<QPoperand*> parts, int kind = QP_OPERAND_LIST) {
        QPoperand* o = op(kind);
        // One slot more than there are parts: two parts take three pointers, of which slots 0 and
        // 1 are filled below and slot 2 stays as allocated.
        o->value.list = static_cast<QPoperand**>(qp_alloc(static_cast<int32_t>((parts.size() + 1) * sizeof(QPoperand*))));
        int i = 0;
        for (QPoperand* p : parts) o->value.list[i++] = p;
        return o;
    }
    // Operands not given are stored as null, so one builder serves operators of one to four
    // operands.
    QPoperand* sub(int oper, QPoperand* a, QPoperand* b = nullptr, QPoperand* c = nullptr, QPoperand* d = nullptr) {
        QPoperand* o = op(QP_SUBEXPR);
        o->value.sub = make<QpSubexpr>();
        o->value.sub->oper = static_cast<int16_t>(oper);
        o->value.sub->op[0] = a;
        o->value.sub->op[1] = b;
        o->value.sub->op[2] = c;
        o->value.sub->op[3] = d;
        return o;
    }
    // A one-column set RDS of the rows in bytes (width bytes each), in order.
    RDS* image(int type, int width, const std::string& bytes) {
        RDS* s = rds_open_set(1, width, type);
        // A rest shorter than one row is dropped: 10 bytes at width 4 give rows at 0 and 4, and
        // the loop ends at 8. The width is also the step, so it must be above zero.
        for (size_t at = 0; s && at + static_cast<size_t>(width) <= bytes.size(); at += static_cast<size_t>(width))
            rds_append(s, bytes.data() + at);
        if (s) {
            // Rewound so that reading starts at the first row, then put at the head of the query's
            // list, the newest image first.
            rds_rewind(s);
            s->next = q->rds_list;
            q->rds_list = s;
        }
        return s;
    }
    QPoperand* set(RDS* image) {
        QPoperand* o = op(QP_SET);
        o->value.set = image;
        return o;
    }
    QPoperand* lng_set(std::initializer_list<int32_t> values) {
        std::string bytes;
        for (int32_t v : values) {
            char b[4];
            // Each value takes four bytes in row format, matching the type 3 and width 4 passed to
            // image() below.
            dbs_row_put_long(b, v);
            bytes.append(b, 4);
        }
        return set(image(3, 4, bytes));
    }
    // Tables of the query (named, with their query block).
    QPS_TABLE* tables(int n, QPS_QUERY* block = nullptr) {
        // Replaces the query's table array. Operands built earlier keep pointing into the old one,
        // so call this before column() and ref().
        q->tables = static_cast<QPS_TABLE*>(qp_alloc(n * static_cast<int32_t>(sizeof(QPS_TABLE))));
        q->nr_tables = static_cast<int16_t>(n);
        for (int i = 0; i < n; ++i) {
            // The remainder keeps the name within its 8 bytes; from 100 tables on names repeat,
            // table 100 being tab0 again.
            snprintf(q->tables[i].name, 8, "tab%d", i % 100);
            q->tables[i].query = block ? block : q->query;
        }
        return q->tables;
    }
    // A column reference of table t whose binding holds bytes.
    QPoperand* column(QPS_TABLE* t, dbs_column* c, const std::string& bytes, int rds_type) {
        QPoperand* o = op(QP_COLREF);
        QpColRef* ref = make<QpColRef>();
        ref->table = t;
        ref->column = c;
        // Without a dictionary column the reference still gets a name, which dumps and messages
        // can print.
        ref->name = qp_strdup(c ? c->name : "nr");
        QpBinding* b = make<QpBinding>();
        b->column = c;
        // One byte beyond the value is allocated, but width counts the value alone.
        b->value = static_cast<char*>(qp_alloc(static_cast<int32_t>(bytes.size()) + 1));
        memcpy(b->value, bytes.data(), bytes.size());
        b->width = static_cast<int16_t>(bytes.size());
        b->type = static_cast<int16_t>(rds_type);
        // Marks the binding as already holding its value; just the first eval slot is filled.
        b->state = QV_VALUE;
        ref->eval[0] = b;
        o->value.colref = ref;
        return o;
    }
    // A plain reference of table t (no binding).
    QPoperand* ref(QPS_TABLE* t) {
        QPoperand* o = op(QP_COLREF);
        o->value.colref = make<QpColRef>();
        o->value.colref->table = t;
        return o;
    }
    dbs_column* dd_column(const char* name, int type, int size, int dept = 1, uint16_t flags = 0) {
        dbs_column* c = make<dbs_column>();
        snprintf(c->name, sizeof c->name, "%s", name);
        c->type = static_cast<uint8_t>(type);
        c->size = static_cast<int16_t>(size);
        c->dept = static_cast<uint8_t>(dept);
        c->flags = flags;
        return c;
    }
    QpExpr* expr(int oper, QPoperand* l, QPoperand* r) {
        QpExpr* e = make<QpExpr>();
        e->oper = static_cast<int16_t>(oper);
        e->left = l;
        e->right = r;
        return e;
    }
    QpEvalNode* leaf(int oper, QPoperand* l, QPoperand* r, uint8_t connector = QN_AND) {
        QpEvalNode* n = make<QpEvalNode>();
        // The leaf bit tells that child is a QpExpr; without it, as in group(), child is a list of
        // further nodes.
        n->flag = connector | QN_LEAF;
        n->child = expr(oper, l, r);
        return n;
    }
    // Chains nodes into a list whose elements carry the connector.
    QpEvalNode* chain(uint8_t connector, std::initializer_list<QpEvalNode*> nodes) {
        QpEvalNode* first = nullptr;
        QpEvalNode** tail = &first;
        for (QpEvalNode* n : nodes) {
            // Swaps the connector and keeps the leaf bit: an AND leaf, 011 in octal, becomes 012
            // in an OR chain.
            n->flag = static_cast<uint8_t>((n->flag & ~(QN_AND | QN_OR)) | connector);
            // Cuts off followers from an earlier chain. A node may appear once per list, or the
            // list would run in a circle.
            n->next = nullptr;
            *tail = n;
            tail = &n->next;
        }
        return first;
    }
    QpEvalNode* group(uint8_t connector, QpEvalNode* child) {
        QpEvalNode* n = make<QpEvalNode>();
        n->flag = connector;
        n->child = child;
        return n;
    }
    std::string error() const { return q->errmsg ? q->errmsg : ""; }
};

}  // namespace zt
