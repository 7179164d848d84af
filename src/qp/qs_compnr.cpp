// The company-number switch of a query and the distinct-key collections of
// its tables.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "qp/qp_func.h"
#include "qp/qs_state.h"

namespace {

// Moves a query to another company number by replacing the dictionaries of its tables.
// qs_set_compnr first looks up a dictionary for each table that switched accepts, then installs
// them all, so a failed lookup leaves the old number and dictionaries in force. QT_PHYS_CHANGED
// tells afterwards which tables changed physical company.
void table_name(const QPS_TABLE* t, char out[9]) {
    memcpy(out, t->name, 8);
    out[8] = 0;
}

bool switched(const QPS_TABLE* t) { return t->dd && !(t->tflags & (QT_COMPNR_COND | QT_COMPNR_SET)); }

}  // namespace

int qs_set_compnr(QPS* qps, int compnr) {
    if (compnr < 0 || compnr > 999) {
        dbs_errno = DBS_E_ILLEGAL_ARG;
        qs_error("Company number %d out of range", compnr);
        qps->status = QPS_STATUS_ERROR;
        return -1;
    }
    if (compnr == qps->compnr) {
        // With the same number no dictionary is replaced, so marks left by an earlier switch must
        // go.
        for (int i = 0; i < qps->nr_tables; ++i) qps->tables[i].tflags &= ~QT_PHYS_CHANGED;
        return 0;
    }
    // Every dictionary is found first, so a missing one changes no table.
    dbs_dd* found[256] = {};
    for (int i = 0; i < qps->nr_tables; ++i) {
        QPS_TABLE* t = &qps->tables[i];
        if (!switched(t)) continue;
        char name[9];
        table_name(t, name);
        found[i] = dbs_dd_get(name, static_cast<int16_t>(compnr));
        if (!found[i]) {
            qs_error("No DD for '%s%03d' found.", name, compnr);
            qps->status = QPS_STATUS_ERROR;
            return -1;
        }
    }
    for (int i = 0; i < qps->nr_tables; ++i) {
        QPS_TABLE* t = &qps->tables[i];
        if (!found[i]) {
            t->tflags &= ~QT_PHYS_CHANGED;
            continue;
        }
        // The comparison needs the old dictionary, so it comes before the assignment. Two company
        // numbers sharing physical company 100 leave the mark off.
        if (found[i]->phys_compnr != t->dd->phys_compnr) t->tflags |= QT_PHYS_CHANGED;
        else t->tflags &= ~QT_PHYS_CHANGED;
        t->dd = found[i];
    }
    qps->compnr = static_cast<int16_t>(compnr);
    return 0;
}
