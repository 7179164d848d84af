// Values of the query protocol: tokens, integers, texts, doubles and RDS
// images, each traced with mask 0x4000; the protocol error and the index
// check.
#include <cstring>
#include <string>

#include "dbsbase/err/dbs_errno.h"
#include "platform/msg/error_text.h"
#include "qp/qp_func.h"
#include "qp/qp_oper.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_parse.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/qs_rds.h"

namespace {

// Takes typed values off the wire, with in->stop as the one sticky state they share. An end of
// input seen by the wire layer is latched into that flag here. The integer and token readers test
// it before and after the read, so a value cut off halfway becomes 0, or -1 for a token. Callers
// can thus read several fields in a row and check in->stop once. Malformed values go through
// qs_protocol_error, and row images are handed to the RDS layer on the same underlying stream.
bool ended(qs_stream* in) {
    if (in->w.eof) in->stop = 1;
    return in->stop != 0;
}

}  // namespace

// Only the first error reports; once in->stop is set, further calls change nothing. Without a QPS
// the stream is stopped and no error is stored.
void qs_protocol_error(qs_stream* in) {
    if (in->stop) return;
    in->stop = 1;
    QPS* q = in->qps;
    if (!q) return;
    QPS* saved = qps_current;
    // The error setters take no QPS argument, so the stream's own becomes current for the calls
    // and the former one is put back after them.
    qps_current = q;
    qs_set_errno(DBS_E_VERSION);
    if (q->errmsg) q->errmsg[0] = 0;
    qs_set_errmsg("%s", zdb_error_text(DBS_E_VERSION));
    qps_current = saved;
    q->status = QPS_STATUS_PROTOCOL;
}

// Accepts 0 up to limit - 1: a limit of 11 passes 10 and refuses 11, and a limit of 0 refuses
// everything. A refusal stops the stream, so callers need only return.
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
        // The bound keeps a tag beyond the operator names from being looked up; it is traced by
        // number alone.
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

// Returns a copy from qp_strdup. Null comes back only with in->stop set, while an empty text gives
// a non-null empty string.
char* qs_get_str(qs_stream* in) {
    if (ended(in)) return nullptr;
    std::string text;
    bool over = false;
    for (;;) {
        int32_t c = dbs_wire_i8(&in->w);
        if (in->w.eof || c == 0) break;
        // Bytes past the limit are dropped but reading goes on to the terminator. With a limit of
        // 4, "abcd" passes and "abcde" is refused.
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
    // A slot that already holds a double keeps its storage and is overwritten in place. Otherwise
    // the slot is changed only at the end, so a failed allocation leaves it as it was.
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

// Checks type and width before opening a set, then fills it from the stream and returns it placed
// at its first row.
RDS* qs_read_set(qs_stream* in, int type, int width) {
    if (in->stop) return nullptr;
    // A number type needs its whole value in a row.
    static const int number_width[] = {0, 1, 2, 4, 4, 8};
    // The range test comes first so that an unknown type does not index the table. A type with
    // entry 8 is refused at width 4; a larger width passes.
    const bool short_number = type >= RDS_CHR && type <= RDS_DBL && width < number_width[type];
    if (type < RDS_CHR || type > RDS_VRAW || width <= 0 || width > RDS_SIZE_LIMIT || short_number) {
        qp_trace(0, "Set of type %d and width %d refused\n", type, width);
        qs_protocol_error(in);
        return nullptr;
    }
    // The type as given; sorted and kept.
    RDS* set = rds_open_set(5, width, type);
    if (!set) {
        qs_error("No memory for a set of width %d", width);
        qs_protocol_error(in);
        return nullptr;
    }
    if (in->qps) {
        // Linked before the rows are read, so a set whose reading or conversion fails is still on
        // the QPS list.
        set->next = in->qps->rds_list;
        in->qps->rds_list = set;
    }
    if (rds_read_stream(in->w.s, set) != 0) {
        qs_protocol_error(in);
        return nullptr;
    }
    const int format = rds_client_float_format();
    // Only floating types depend on the client's format; format 2 needs no conversion.
    if ((type == RDS_FLT || type == RDS_DBL) && format != 2) {
        rds_rewind(set);
        if (rds_convert_set(set, format) < 0) {
            qs_protocol_error(in);
            return nullptr;
        }
    }
    rds_rewind(set);
    return set;
}

// Relies on qs_read_statement having run, since that opens in_rds. The image is consumed even when
// unwanted, so that the stream stands behind it.
void qs_read_input_rows(QPS* qps, qs_stream* in) {
    if (in->stop) return;
    // Without input columns the image is read and dropped.
    if (!qps->in_rds) {
        char* none = rds_read_packed(0, in->w.s, 1);
        (void)none;
        return;
    }
    if (rds_read_stream(in->w.s, qps->in_rds) != 0) return qs_protocol_error(in);
    // Puts the set back at its first row for whoever reads the input next.
    rds_rewind(qps->in_rds);
}
