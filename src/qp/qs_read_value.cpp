// Values of the query protocol: tokens, integers, texts, doubles and RDS
// images, each traced with mask 0x4000; the protocol error and the index
// check.
#include <cstring>
#include <string>

#include "dbs/err/dbs_errno.h"
#include "platform/msg/error_text.h"
#include "qp/qp_func.h"
#include "qp/qp_oper.h"
#include "qp/qp_trace.h"
#include "qp/qs_parse.h"
#include "qp/qs_state.h"

namespace {

bool ended(qs_stream* in) {
    if (in->w.eof) in->stop = 1;
    return in->stop != 0;
}

}  // namespace

void qs_protocol_error(qs_stream* in) {
    if (in->stop) return;
    in->stop = 1;
    QPS* q = in->qps;
    if (!q) return;
    QPS* saved = qps_current;
    qps_current = q;
    qs_set_errno(DBS_E_VERSION);
    if (q->errmsg) q->errmsg[0] = 0;
    qs_set_errmsg("%s", zdb_error_text(DBS_E_VERSION));
    qps_current = saved;
    q->status = QPS_STATUS_PROTOCOL;
}

int qs_check_index(qs_stream* in, int32_t value, int32_t limit) {
    if (value >= 0 && value < limit) return 1;
    if (!in->stop) qp_trace(0, "Index %d out of range (%d)\n", value, limit);
    qs_protocol_error(in);
    return 0;
}

int32_t qs_get_tok(qs_stream* in) {
    if (ended(in)) return -1;
    int32_t t = dbs_wire_i8(&in->w);
    if (ended(in)) return -1;
    if (qp_tracing(QPT_TOKENS)) {
        const char* name = t < QP_OPER_SLOTS ? qp_oper_name(t) : nullptr;
        qp_trace(0, "\n(T%d)%s ", t, name ? name : "");
    }
    return t;
}

int32_t qs_get_u8(qs_stream* in) {
    if (ended(in)) return 0;
    int32_t v = dbs_wire_i8(&in->w);
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(Bu1)%d ", v);
    return ended(in) ? 0 : v;
}

int32_t qs_get_u16(qs_stream* in) {
    if (ended(in)) return 0;
    int32_t v = dbs_wire_u16(&in->w);
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(Bu2)%d ", v);
    return ended(in) ? 0 : v;
}

int32_t qs_get_u32(qs_stream* in) {
    if (ended(in)) return 0;
    int32_t v = dbs_wire_i32(&in->w);
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(Bu4)%d ", v);
    return ended(in) ? 0 : v;
}

char* qs_get_str(qs_stream* in) {
    if (ended(in)) return nullptr;
    std::string text;
    bool over = false;
    for (;;) {
        int32_t c = dbs_wire_i8(&in->w);
        if (in->w.eof || c == 0) break;
        if (static_cast<int32_t>(text.size()) < dbs_wire_max) text.push_back(static_cast<char>(c));
        else over = true;
    }
    if (ended(in)) return nullptr;
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(S)%s ", text.c_str());
    if (over) {
        qp_trace(0, "Text longer than %d bytes\n", dbs_wire_max);
        qs_protocol_error(in);
        return nullptr;
    }
    char* copy = qp_strdup(text.c_str());
    if (!copy) {
        qs_error("No memory for a text of %zu bytes", text.size());
        qs_protocol_error(in);
    }
    return copy;
}

void qs_read_double(QPoperand* slot, qs_stream* in) {
    unsigned char bytes[8];
    dbs_wire_bytes(&in->w, bytes, 8, 8);
    if (ended(in)) return;
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(M8)%.*s ", 8, reinterpret_cast<const char*>(bytes));
    auto* d = slot->kind == QP_DOUBLE && slot->value.d ? slot->value.d
                                                         : static_cast<QpDoubleValue*>(qp_alloc(sizeof(QpDoubleValue)));
    if (!d) return qs_protocol_error(in);
    // The client's double in the server's format: IEEE, low byte first.
    memcpy(&d->value, bytes, 8);
    d->digits = static_cast<uint8_t>(qs_get_u8(in));
    d->rounding = static_cast<uint8_t>(qs_get_u8(in));
    slot->kind = QP_DOUBLE;
    slot->value.d = d;
}

QpSetImage* qs_read_image(qs_stream* in, int type, int width) {
    int32_t length = qs_get_u32(in);
    int32_t rows = qs_get_u32(in);
    if (in->stop) return nullptr;
    if (length < 0 || length > dbs_wire_max || rows < 0) {
        qp_trace(0, "RDS image of %d bytes refused\n", length);
        qs_protocol_error(in);
        return nullptr;
    }
    auto* image = static_cast<QpSetImage*>(qp_alloc(sizeof(QpSetImage)));
    char* bytes = length ? static_cast<char*>(qp_alloc(length)) : nullptr;
    if (!image || (length && !bytes)) {
        dbs_wire_skip(&in->w, length);
        qs_error("No memory for an RDS image of %d bytes", length);
        qs_protocol_error(in);
        return nullptr;
    }
    dbs_wire_bytes(&in->w, bytes, length, length);
    if (ended(in)) return nullptr;
    if (qp_tracing(QPT_TOKENS)) qp_trace(0, "(M%d) ", length);
    image->type = static_cast<int16_t>(type);
    image->width = static_cast<int16_t>(width);
    image->rows = rows;
    image->length = length;
    image->bytes = bytes;
    return image;
}
