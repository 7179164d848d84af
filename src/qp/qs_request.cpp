// The query request: find or create the QPS of the handle, then read and
// act on request tokens until DBV_SEND_END_MSG. A request for an unknown
// handle reads its tokens into a scratch QPS that nothing acts on, so the
// stream keeps step.
#include <cstring>
#include <ctime>

#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_handle.h"
#include "qp/qs_parse.h"
#include "qp/dbexpr/db_expr.h"
#include "rds/rds.h"
#include "qp/qs_state.h"

QPS* qs_new_qps(int32_t session);
void qs_free_qps(QPS* q);

namespace {

struct request {
    qs_stream in;
    int32_t* handle;
    int unknown;        // the handle named no query of the session
    int discard;        // the tokens are read, not acted on
};

// The QPS that the next token works on, created at the first token that
// needs one when the request asked for a new query.
QPS* need_qps(request* r) {
    if (r->in.qps) return r->in.qps;
    r->in.qps = *r->handle == 0 && !r->discard ? get_qps_top(r->handle, r->in.session) : nullptr;
    if (!r->in.qps) {
        r->discard = 1;
        r->in.qps = qs_new_qps(r->in.session);
        qps_current = r->in.qps;
    } else {
        qs_clear_error();
    }
    if (!r->in.qps) r->in.stop = 1;
    return r->in.qps;
}

void read_handles(request* r, bool close) {
    int32_t n = qs_get_u32(&r->in);
    if (r->in.stop) return;
    if (n < 0 || n > dbs_wire_max / 4) {
        qp_trace(0, "%d query handles refused\n", n);
        need_qps(r);
        return qs_protocol_error(&r->in);
    }
    for (int32_t i = 0; i < n && !r->in.stop; ++i) {
        int32_t h = qs_get_u32(&r->in);
        if (r->in.stop || r->unknown) continue;
        QPS* q = qs_find_query(h, r->in.session);
        if (!q) continue;  // an unknown handle changes nothing
        if (!close) {
            qs_break_query(q);
            continue;
        }
        bool self = q == r->in.qps;
        QPS* current = qps_current;
        qs_close_query(q, h);
        if (current != q) qps_current = current;
        if (self) {
            // The request's own query is gone: what follows is read only.
            r->in.qps = nullptr;
            r->discard = 1;
        }
    }
}

// Host values and subquery results alike: a set for the database becomes a
// fix set, constants the generator binds.
void read_values_for(QPS* q, QPoperand* slots, int count, qs_stream* in) {
    qs_read_hostvars(slots, count, in);
    for (int i = 0; !in->stop && (q->flags & QPS_FIX_SETS) && i < count; ++i)
        if (slots[i].kind == QP_SET && qs_dexpr_fix_set(&slots[i], slots[i].value.set) != 0) return;
}

}  // namespace

void qs_read_hostvars(QPoperand* slots, int count, qs_stream* in) {
    int32_t n = qs_get_u8(in);
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t slot = qs_get_u8(in);
        int32_t token = qs_get_tok(in);
        if (in->stop || !qs_check_index(in, slot, count)) return;
        QPoperand* op = &slots[slot];
        switch (token) {
        case QP_STRING: {
            char* text = qs_get_str(in);
            if (!text) return;
            if (op->kind == QP_STRING && op->value.s && strlen(op->value.s) >= strlen(text)) strcpy(op->value.s, text);
            else op->value.s = text;
            op->kind = QP_STRING;
            break;
        }
        case QP_LONG:
            op->value.l = qs_get_u32(in);
            op->kind = QP_LONG;
            break;
        case QP_DOUBLE: qs_read_double(op, in); break;
        case QP_SET: {
            int32_t type = qs_get_u8(in), width = qs_get_u16(in);
            qs_get_u32(in);
            RDS* set = qs_read_set(in, type, width);
            if (!set) return;
            op->kind = QP_SET;
            op->value.set = set;
            break;
        }
        default:
            qp_illegal("qs_parse", 1866);
            return qs_protocol_error(in);
        }
    }
}

void qs_read_allowed_compnrs(QPS* qps, qs_stream* in) {
    int32_t n = qs_get_u16(in);
    auto* numbers = static_cast<int16_t*>(qp_alloc(static_cast<int32_t>(sizeof(int16_t)) * (n ? n : 1)));
    for (int i = 0; i < n && !in->stop; ++i) {
        int32_t v = qs_get_u16(in);
        if (numbers) numbers[i] = static_cast<int16_t>(v);
    }
    if (in->stop) return;
    if (!numbers || qps->nr_tables == 0) return qp_illegal("qs_parse", 1934);
    QPS_TABLE* first = &qps->tables[0];
    if (first->tflags & QT_COMPNR_TBL) {
        first->allowed_compnrs = numbers;
        first->nr_allowed_compnrs = n;
        return;
    }
    auto* left = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    auto* right = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    auto* spec = static_cast<QpCompnrOper*>(qp_alloc(sizeof(QpCompnrOper)));
    auto* e = static_cast<QpExpr*>(qp_alloc(sizeof(QpExpr)));
    QpEvalNode* node = e ? qs_new_node(QN_AND | QN_LEAF, e) : nullptr;
    if (!left || !right || !spec || !node) return qp_illegal("qs_parse", 1986);
    left->kind = QP_QPS_COMPNR_TBL;
    left->value.table = first;
    spec->mode = 2;
    // The numbers as 4-byte lng rows of a set of the query.
    RDS_COL col{RDS_LNG, RDS_VALUE, 0, 4, 0, 1};
    spec->allowed = rds_open(RDS_PLAIN | RDS_KEPT, qps->mem_id, 4, 4, 1, &col);
    if (!spec->allowed) return qp_illegal("qs_parse", 1960);
    spec->allowed->next = qps->rds_list;
    qps->rds_list = spec->allowed;
    for (int i = 0; i < n; ++i) {
        char row[4] = {0, 0, static_cast<char>(numbers[i] >> 8), static_cast<char>(numbers[i])};
        if (rds_append(spec->allowed, row) != 0) return qp_illegal("qs_parse", 1970);
    }
    rds_rewind(spec->allowed);
    right->kind = QP_COMPNR_OPER;
    right->value.compnr = spec;
    *e = {left, right, QP_COMPNR};
    QPS_QUERY* top = qps->query;
    if (top->where && (top->where->flag & QN_OR)) {
        QpEvalNode* wrap = qs_new_node(QN_AND, top->where);
        if (!wrap) return qp_illegal("qs_parse", 1986);
        top->where = wrap;
    }
    node->next = top->where;
    top->where = node;
}

int qs_handle_request(int32_t* handle, int32_t session_id, al_stream* s) {
    request r = {};
    r.in.w = {s, 0, 0, 0, 0};
    r.in.session = session_id;
    r.handle = handle;
    qps_current = nullptr;
    bool acted = false;  // a break or close came (a new query is then not made for it)
    if (*handle != 0) {
        r.in.qps = get_qps_top(handle, session_id);
        if (r.in.qps) qs_clear_error();
        else r.unknown = 1, need_qps(&r);
    }
    while (!r.in.stop) {
        int32_t t = qs_get_tok(&r.in);
        if (r.in.stop) break;
        if (t == DBV_SEND_END_MSG) {
            if (!acted) need_qps(&r);
            break;
        }
        if (t == DBV_SEND_BREAK || t == DBV_SEND_CLOSE) {
            acted = true;
            read_handles(&r, t == DBV_SEND_CLOSE);
            continue;
        }
        QPS* q = need_qps(&r);
        if (!q) break;
        qps_current = q;
        switch (t) {
        case DBV_SEND_SEL_STATEMENT: case DBV_SEND_DEL_STATEMENT: case DBV_SEND_UPD_STATEMENT:
            // A query has one statement; a second would chain its tables again.
            if (q->query->qflags & (QQ_SELECT | QQ_DELETE | QQ_UPDATE)) {
                qp_trace(0, "Second statement for one query\n");
                qs_protocol_error(&r.in);
                break;
            }
            q->query->qflags |= t == DBV_SEND_SEL_STATEMENT ? QQ_SELECT : t == DBV_SEND_DEL_STATEMENT ? QQ_DELETE : QQ_UPDATE;
            qs_read_statement(q, q->query, &r.in);
            break;
        case DBV_SEND_HVARS: read_values_for(q, q->hostvars, q->nr_hostvars, &r.in); break;
        case DBV_SEND_SUBQ_RESULT: read_values_for(q, q->subq_vars, q->nr_subq_vars, &r.in); break;
        case DBV_SEND_INCOLS: qs_read_input_rows(q, &r.in); break;
        case DBV_SEND_FETCH: if (!r.discard) qs_fetch(q); break;
        case DBV_SEND_EXEC: if (!r.discard) qs_exec_statement(q); break;
        case DBV_SEND_COMPNR: {
            int32_t n = qs_get_u16(&r.in);
            if (!r.in.stop && !r.discard) qs_set_compnr(q, n);
            break;
        }
        case DBV_SEND_NR_ROWS: q->nr_rows = qs_get_u32(&r.in); break;
        case DBV_SEND_PREPARED: q->flags |= QPS_PREPARED; break;
        case QP_ALLOWED_COMPNRS: qs_read_allowed_compnrs(q, &r.in); break;
        case DBV_SEND_TIMEOUT: {
            int32_t seconds = qs_get_u32(&r.in);
            q->deadline = static_cast<int64_t>(time(nullptr)) + seconds;
            break;
        }
        default:
            qp_illegal("qs_parse", 183);
            qp_trace(0, "Read undefined token %d\n", t);
            qs_protocol_error(&r.in);
        }
    }
    QPS* q = r.in.qps;
    const bool lost = r.in.stop;
    if (q && q->status == QPS_STATUS_PROTOCOL) {
        // Answered with 511; the connection ends after the reply.
        qps_current = q;
        return QS_STREAM_LOST;
    }
    if (r.discard && q) {
        qs_free_qps(q);
        q = nullptr;
    }
    qps_current = r.discard ? nullptr : q;
    if (lost) return QS_STREAM_LOST;
    return r.unknown ? -1 : 0;
}
