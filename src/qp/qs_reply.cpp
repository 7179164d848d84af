// The reply of the query request, by the status of the current query:
// the missing dictionaries, rows with their continuation or end mark, the
// success of an update or delete, or an error number and text.
#include <cstring>

#include "dbsbase/wire/dbs_wire.h"
#include "platform/msg/error_text.h"
#include "platform/stream/stream.h"
#include "qp/qp_oper.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_handle.h"
#include "qp/qs_state.h"
#include "rds/rds.h"

void qs_free_qps(QPS* q);

namespace {

void put_tok(al_stream* out, int t) {
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "\n(t%d)%s ", t, qp_oper_name(t) ? qp_oper_name(t) : "");
    dbs_wire_put_i8(out, t);
}
void put_u4(al_stream* out, int32_t v) {
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(bu4)%d ", v);
    dbs_wire_put_i32(out, v);
}
void put_str(al_stream* out, const char* s) {
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(s)%s ", s);
    dbs_wire_put_string(out, s);
}

void put_missing(al_stream* out, const QPS* q) {
    const QPS_TABLE* listed[256];
    int n = 0;
    for (int i = 0; i < q->nr_tables; ++i) {
        const QPS_TABLE* t = &q->tables[i];
        if (t->dd) continue;
        bool seen = false;
        for (int j = 0; j < n && !seen; ++j) seen = memcmp(listed[j]->name, t->name, 8) == 0;
        if (!seen) listed[n++] = t;
    }
    put_tok(out, DBV_RCV_DD_MISSING);
    put_u4(out, n);
    for (int i = 0; i < n; ++i) {
        char name[9];
        memcpy(name, listed[i]->name, 8);
        name[8] = 0;
        if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(m%d)%.*s ", 8, 8, name);
        dbs_wire_put_missing(out, name, q->compnr);
    }
}

// The output rows as an RDS image, then emptied for the next batch (a
// query without an output RDS sends the empty image).
void put_rows(al_stream* out, QPS* q, const char* title) {
    RDS* rows = q->out_rds;
    if (!rows) {
        put_u4(out, 0);
        return;
    }
    if (qp_tracing(QPT_ERRORS)) {
        qp_trace(0, "%s", title);
        rds_dump(rows);
    }
    rds_write_stream(rows, out);
    rds_clear(rows, 1);
}

void put_error(al_stream* out, const QPS* q) {
    // A failing query never answers 0.
    int32_t nr = q->error_nr != 0 ? q->error_nr : 304;
    const char* text = q->errmsg && q->errmsg[0] ? q->errmsg : q->error_nr == 0 ? zdb_error_text(304) : "";
    put_tok(out, DBV_RCV_ERROR);
    put_u4(out, nr);
    put_str(out, text);
}

}  // namespace

int qs_send_query_reply(al_stream* out) {
    QPS* q = qps_current;
    if (!q) return 0;
    switch (q->status) {
    case QPS_STATUS_DD_MISSING: put_missing(out, q); break;
    case QPS_STATUS_EVAL:
        put_tok(out, DBV_RCV_FETCH_CONT);
        put_rows(out, q, "Result after QPS_STATUS_EVAL:\n");
        break;
    case QPS_STATUS_READY:
        if (q->query->qflags & (QQ_DELETE | QQ_UPDATE)) {
            put_tok(out, DBV_RCV_SUCCESS);
        } else {
            put_tok(out, DBV_RCV_FETCH_END);
            put_rows(out, q, "Result after QPS_STATUS_READY:\n");
        }
        break;
    case QPS_STATUS_BROKEN:
        if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Came at break\n");
        break;
    case QPS_STATUS_ERROR: case QPS_STATUS_FAILED: case QPS_STATUS_PROTOCOL:
        put_error(out, q);
        if (q->status == QPS_STATUS_PROTOCOL) sflush(out);
        break;
    default: qp_illegal("qs_parse", 3122); break;
    }
    // A scratch query (an unknown handle's) lives for one request only.
    if (q->handle == 0) qs_free_qps(q);
    return 0;
}

void qs_send_reply(int32_t, al_stream* out) { qs_send_query_reply(out); }
