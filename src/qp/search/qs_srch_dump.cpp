// The dump of a search operator: its table, mode, flags and each key part
// with the bounds in force.
#include "dbs/dd/dbs_dd.h"
#include "qp/qp_dump.h"
#include "qp/qp_trace.h"
#include "qp/search/qs_srch_int.h"

namespace {

void dump_bound(const char* title, const SrchBound* b, int depth) {
    if (!b) return;
    qp_trace(depth, "%s: [%d] \n", title, b->oper);
    for (; b; b = b->next_comp) qp_dump_operand(b->value, depth + 1);
}

}  // namespace

void qs_dump_srch_oper(const SrchOper* op, int depth) {
    qp_trace(depth, "SrchOper on %.8s: mode %d state %d flags 0x%x index %d\n", op->table->name, op->mode, op->state,
             op->flags, op->index ? op->index->idx_no : 0);
    for (int i = 0; i < op->nr_parts; ++i) {
        const SrchPart& p = op->parts[i];
        qp_trace(depth + 1, "Part %d: %s flags 0x%x state %d\n", i, p.column ? p.column->name : "?", p.part_flags,
                 p.part_state);
        dump_bound("Minimum value", p.min, depth + 2);
        dump_bound("Maximum value", p.max, depth + 2);
    }
}
