// The company-number leaves: the generator that switches a table through
// the numbers of its set, the check of a company number against a
// specification, number or set, and the switch of one table.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/session/dbs_session_ops.h"
#include "qp/qp_eval.h"
#include "qp/qp_eval_internal.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_valset.h"
#include "qp/qs_state.h"

namespace {

// Decides the two company-number leaves and points a table at the dictionary of another company.
// The generator yields one number per call: on the first call build_set fills or borrows a set and
// stores it in c->allowed, and later calls go on from the read position kept in that set, until it
// runs out and the leaf gives 1. Each number that qp_compnr_allowed accepts goes through
// qp_switch_compnr, which changes the table that later leaves read. The check changes no table; it
// compares a number with a text, number or set.
int internal(int line, int kind) {
    dbs_internal_error("qp_eval_compnr", line, DBS_ILLEGAL, 1, DBS_ARG_INT, kind);
    qs_set_errno(215);
    return -1;
}

// Builds the generator's set from its operand or the table's allowed
// numbers. 0 a set to walk, 2 decided at once (*result), -1 error.
int build_set(QPS_TABLE* t, QpCompnrOper* c, int* result) {
    // An existing set is reused, and since the caller comes here only with a missing or empty one,
    // nothing is added twice.
    RDS* set = c->allowed;
    if (c->operand) {
        QpScratch s;
        qp_scratch_init(&s);
        QPoperand v{};
        int r = qp_eval_operand(&v, c->operand, &s);
        if (r == 0) {
            switch (v.kind) {
            case QP_STRING:
                if (!set) set = qp_set_open_lng(c->operand->kind == QP_BINDVAR);
                if (!set) {
                    qs_error("No memory for a company-number set");
                    r = -1;
                } else {
                    r = qp_compnr_spec_add(set, v.value.s);
                }
                break;
            // A single number needs no walk. The table is switched here and c->allowed stays as it
            // was, so the operand is evaluated again on a later call.
            case QP_LONG:
                *result = qp_compnr_allowed(t, v.value.l) ? (qp_switch_compnr(v.value.l, t) == 0 ? 0 : -1) : 1;
                qp_scratch_release(&s);
                return 2;
            // The pointer is shared, not copied: the generator then walks the operand's own set
            // and moves its read position.
            case QP_SET: case QP_FIX_SET: set = v.value.set; break;
            default: r = internal(__LINE__, v.kind);
            }
        } else if (r == 1) {
            *result = 1;  // a subquery without result: no number
            qp_scratch_release(&s);
            return 2;
        }
        // The text in v lives in the scratch, so the release has to wait until qp_compnr_spec_add
        // has read it.
        qp_scratch_release(&s);
        if (r != 0) return -1;
    } else {
        // Without an operand the set must have been created beforehand; this branch only fills it.
        if (!set) {
            qp_illegal("qp_eval_compnr", __LINE__);
            qs_set_errno(215);
            return -1;
        }
        for (int i = 0; i < t->nr_allowed_compnrs; ++i)
            if (qp_set_append_long(set, t->allowed_compnrs[i]) != 0) {
                qs_error("No memory for a company-number set");
                return -1;
            }
    }
    c->allowed = set;
    // Filling, or an earlier reader of a shared set, may have moved the position, and the fetch
    // loop must begin at the first row.
    qp_set_rewind(set);
    return 0;
}

}  // namespace

int qp_eval_compnr_gen(QpExpr* e) {
    if (!e->left || e->left->kind != QP_QPS_COMPNR_TBL) return internal(__LINE__, e->left ? e->left->kind : 0);
    if (!e->right || e->right->kind != QP_COMPNR_OPER) return internal(__LINE__, e->right ? e->right->kind : 0);
    QPS_TABLE* t = e->left->value.table;
    QpCompnrOper* c = e->right->value.compnr;
    if (!c->allowed || qp_set_count(c->allowed) == 0) {
        int result = 0;
        int r = build_set(t, c, &result);
        if (r == 2) return result;
        if (r != 0) return -1;
    }
    QpSetRow buffer(c->allowed);
    while (const char* row = qp_set_fetch(c->allowed, buffer.data())) {
        int n = qp_set_row_long(c->allowed, row);
        // A number that is not allowed is passed over without ending the walk: with 1, 10 and 100
        // in the set and 10 refused, successive calls switch to 1, then to 100, then return 1.
        if (!qp_compnr_allowed(t, n)) continue;
        return qp_switch_compnr(n, t) == 0 ? 0 : -1;
    }
    return 1;
}

int qp_eval_compnr_chk(QpExpr* e) {
    if (!e->right || e->right->kind != QP_COMPNR_OPER) return internal(__LINE__, e->right ? e->right->kind : 0);
    QpCompnrOper* c = e->right->value.compnr;
    QpScratch s;
    qp_scratch_init(&s);
    QPoperand number{}, spec{};
    int result = -1;
    if (e->left && c->operand && qp_eval_operand(&number, e->left, &s) == 0 &&
        qp_eval_operand(&spec, c->operand, &s) == 0) {
        // NULL on either side makes the leaf not hold, whatever the kind of the other side.
        if (number.kind == QP_NULL_VALUE || spec.kind == QP_NULL_VALUE) {
            result = 1;
        } else {
            switch (spec.kind) {
            case QP_STRING: result = CmpComp(get_bs4_value(&number), spec.value.s) == 0 ? 0 : 1; break;
            case QP_LONG: result = do_compare(&number, &spec) == 0 ? 0 : 1; break;
            case QP_SET: case QP_FIX_SET: result = CmpLongSet(spec.value.set, &number) == 1 ? 0 : 1; break;
            default: result = internal(__LINE__, spec.kind);
            }
        }
    } else if (!e->left || !c->operand) {
        result = internal(__LINE__, 0);
    }
    qp_scratch_release(&s);
    return result;
}

int qp_switch_compnr(int compnr, QPS_TABLE* table) {
    char name[9];
    // The name is taken as eight bytes without relying on a terminator, so the ninth byte is added
    // here.
    memcpy(name, table->name, 8);
    name[8] = 0;
    if (compnr < 0 || compnr > 999) {
        qs_error("Company number %d out of range", compnr);
        return -1;
    }
    dbs_dd* dd = dbs_dd_get(name, static_cast<int16_t>(compnr));
    if (!dd) {
        qs_error("No dd for '%s%03d' found.", name, compnr);
        return -1;
    }
    // Two company numbers can share one physical company. The cursor is then kept; it is detached
    // only when the physical number differs or the table had no dictionary yet.
    if (!table->dd || dd->phys_compnr != table->dd->phys_compnr) {
        table->tflags |= QT_PHYS_CHANGED;
        if (table->cursor) {
            dbs_detach_cursor(table->cursor);
            table->cursor = 0;
        }
    }
    // Both failure returns come before any change, so a refused number leaves the table with its
    // former dictionary and cursor.
    table->dd = dd;
    // When the query selects the company number itself, its bound value must follow the switch.
    // The range check above ensures that it fits 16 bits.
    if (table->tflags & QT_COMPNR_SELECTED) {
        auto* b = static_cast<QpBinding*>(table->compnr_bind);
        if (b && b->value) dbs_row_put_short(b->value, static_cast<int16_t>(compnr));
    }
    return 0;
}
