// The execute request of a query (request 214): the preparation steps, the
// session's transaction, the company-number sets (made once, then applied),
// and for an UPDATE or DELETE the decision whether the database may run it
// as one statement. Only a statement under one company-number set, whose
// table permissions the database can keep, is handed over; every other
// one is refused and the query fails.
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/session/dbs_session_ops.h"
#include "qp/perm/qs_perm.h"
#include "qp/qdb/qdb_update.h"
#include "qp/qp_func.h"
#include "qp/qp_walk.h"
#include "qp/qs_fetch.h"
#include "qp/qs_state.h"
#include "qp/qs_steps.h"

namespace {

enum { E_GENERAL = 304, E_PERMISSION = 208 };
enum { PERM_NONE = 0, PERM_TABLE_DATA = 1 };

const char* const kNotSupported = "Update queries handled by driver are not supported";

// An update or delete the database cannot run: the reason as an internal
// error, 215 with the general text, and the query has failed.
void refuse(QPS* q, int line, const char* why) {
    dbs_internal_error("qs_parse", line, DBS_ILLEGAL, 1, DBS_ARG_TEXT, why);
    qs_set_errno(DBS_E_STATE);
    qs_set_errmsg("%s", kNotSupported);
    q->status = QPS_STATUS_FAILED;
}

// At preparation: the company-dependent tables marked, the other tables'
// permission conditions in WHERE. False when the query failed.
bool add_permissions(QPS* q) {
    if (q->status != QPS_STATUS_PREPARE) return true;
    if (qs_prepare_perms(q) == 0) return true;
    qs_set_errno(DBS_E_STATE);
    q->status = QPS_STATUS_FAILED;
    return false;
}

// The company-number sets, made the first time only. False when the query
// failed.
bool make_compnr_sets(QPS* q) {
    if (q->compnr_sets) return true;
    QpList* sets = nullptr;
    if (qp_extract_compnr_sets(q, &sets) < 0) {
        qs_set_errno(DBS_E_STATE);
        q->status = QPS_STATUS_FAILED;
        return false;
    }
    q->compnr_sets = sets;
    return true;
}

void change_in_database(QPS* q) {
    q->flags &= static_cast<uint16_t>(~QPS_DBMS_UPDATE);
    if (q->nr_compnr_sets != 1)
        return refuse(q, 2126, "SQL Update/Delete with multiple compnr expressions is not supported.");
    switch (qs_perm_update_allowed(q)) {
    case PERM_NONE: {
        const char* text = "No permission to execute SQL statement";
        dbs_internal_error("qs_parse", 2142, DBS_ILLEGAL, 1, DBS_ARG_TEXT, text);
        qs_set_errno(E_PERMISSION);
        qs_set_errmsg("%s", text);
        q->status = QPS_STATUS_FAILED;
        return;
    }
    case PERM_TABLE_DATA:
        return refuse(q, 2149, "SQL Update/Delete with table data permissions is not supported.");
    default:
        break;
    }
    if (!(q->flags & QPS_PERMS_APPLIED))
        return refuse(q, 2161, "SQL Update/Delete with company nr dependent data  permissions is not supported.");
    q->flags |= QPS_DBMS_UPDATE;
    q->status = driver_handle_update_query(q) == 0 ? QPS_STATUS_READY : QPS_STATUS_ERROR;
}

}  // namespace

void qs_exec_statement(QPS* q) {
    if (!resolve_steps(q) || !add_permissions(q)) return;
    const bool change = (q->query->qflags & (QQ_DELETE | QQ_UPDATE)) != 0;
    dbs_errno = 0;
    if (dbs_ensure_transaction(q->session) != 0) {
        qs_set_errno(dbs_errno ? dbs_errno : E_GENERAL);
        q->status = QPS_STATUS_ERROR;
    } else if (make_compnr_sets(q) && qs_apply_compnr_sets(q) == 0) {
        if (change) change_in_database(q);
        return;
    }
    // An execute of a select only prepares: a select it leaves in error has
    // not been optimized, so it cannot go on to an evaluation.
    if (!change && q->status == QPS_STATUS_ERROR) q->status = QPS_STATUS_FAILED;
}
