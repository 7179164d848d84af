// The dump of a search operator: a full scan by its table, company numbers
// and index; a search by its index, mode and flags, and per key part the
// equal, lower and upper bounds with the minimum and maximum in force.
#include "dbs/dd/dbs_dd.h"
#include "qp/qp_dump.h"
#include "qp/qp_oper.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"
#include "qp/search/qs_srch_int.h"

namespace {

const char* oper_name(int id) {
    const char* n = id >= 0 && id < QP_OPER_SLOTS ? qp_oper_name(id) : nullptr;
    return n ? n : "??";
}

// A company number as the dump prints it ("%03d"): 0 outside 0..999.
int shown(int nr) { return nr >= 0 && nr <= 999 ? nr : 0; }

void compnrs(const QPS_TABLE* t, int* logic, int* physic) {
    const int q = qps_current ? qps_current->compnr : 0;
    *logic = shown(t && t->dd ? t->dd->compnr : q);
    *physic = shown(t && t->dd ? t->dd->phys_compnr : q);
}

void dump_value(const QPoperand* v, int depth) {
    if (v) qp_dump_operand(v, depth);
    else qp_trace(0, " --\n");
}

}  // namespace

void qp_dump_key_cats(const SrchBound* b, int depth) {
    for (const SrchBound* c = b ? b->next_comp : nullptr; c; c = c->next_comp) {
        qp_trace(depth, "Cat: [%s] ", oper_name(c->oper));
        dump_value(c->value, depth);
    }
}

void qp_dump_key_values(const SrchBound* list, int depth, const char* label) {
    for (const SrchBound* b = list; b; b = b->next) {
        qp_trace(depth, "%s: [%s] ", label, oper_name(b->oper));
        dump_value(b->value, depth);
        qp_dump_key_cats(b, depth + 1);
    }
}

void qp_dump_srch_oper(const SrchOper* op, int depth) {
    const QPS_TABLE* t = op->table;
    int logic, physic;
    compnrs(t, &logic, &physic);
    if (op->mode == SM_SCAN) {
        const int index = op->index ? op->index->idx_no : t && t->scan_index > 0 ? t->scan_index : 0;
        qp_trace(depth, "SrchOper for FTS on %.8s compnr logic:%03d physic:%03d, index ", t ? t->name : "", logic, physic);
        if (index) qp_trace(0, "%d\n", index);
        else qp_trace(0, "unknown\n");
        return;
    }
    qp_trace(depth, "SrchOper for %.8s compnr logic:%03d physic:%03d, index %d (mode %d, flag %o)\n", t ? t->name : "",
             logic, physic, op->index ? op->index->idx_no : 0, op->mode, op->flags);
    for (int i = 0; i < op->nr_parts; ++i) {
        const SrchPart& p = op->parts[i];
        qp_trace(depth + 1, "Field %s:\n", p.column ? p.column->name : "??");
        qp_dump_key_values(p.equal, depth + 2, "Equal");
        qp_dump_key_values(p.lower, depth + 2, "Lower");
        qp_dump_key_values(p.upper, depth + 2, "Upper");
        if (p.min) {
            qp_trace(depth + 2, "Minimum value: [%s] ", oper_name(p.min->oper));
            dump_value(p.min->value, depth + 2);
        }
        if (p.max) {
            qp_trace(depth + 2, "Maximum value: [%s] ", oper_name(p.max->oper));
            dump_value(p.max->value, depth + 2);
        }
    }
}
