// Whether an update or delete that the database carries out as a whole may
// run: per role the condition entries of the table (levels 5 and 6) and the
// plain entries of levels 7 to 14, which can deny the table outright.
#include "qp/perm/qs_perm.h"

#include "dbs/dd/dbs_dd.h"
#include "dbs/role/dbs_role.h"

namespace {


// 0 no permission, 1 only under conditions, 2 permitted; for one role and
// company number.
int role_answer(const dbs_role* role, int32_t compnr, const char* table, bool del) {
    const int limit = del ? 16 : 4;
    bool conditioned = false, granted_by_condition = false;
    for (int level = 5; level <= 6; ++level) {
        for (const dbs_perm* p = dbs_perm_lookup(compnr, level, table, role); p; p = p->next) {
            const int code = p->level & 0xff;
            if (code == 1) conditioned = true;  // a deny condition restricts the rows
            else if (code < limit) conditioned = true;
            else granted_by_condition = true;
        }
    }
    int plain = 1;  // no plain entry: no grant
    for (int level = 7; level <= DBS_PERM_LEVEL_LAST; ++level) {
        if (const dbs_perm* p = dbs_perm_lookup(compnr, level, table, role)) {
            plain = p->level & 0xff;
            break;
        }
    }
    if (plain == 1) return granted_by_condition || conditioned ? 1 : 0;
    return conditioned ? 1 : 2;
}

}  // namespace

int qs_perm_update_allowed(QPS* qps) {
    const QPS_QUERY* top = qps->query;
    if (dbs_user_unchecked() || !(top->qflags & (QQ_DELETE | QQ_UPDATE))) return 2;
    const QPS_TABLE* t = top->first_table;
    if (!t || !t->dd) return 0;
    char table[9];
    qs_perm_name(t, table);
    const bool del = (top->qflags & QQ_DELETE) != 0;
    int best = 0;
    for (const dbs_role* r = dbs_role_first(); r && best < 2; r = r->next) {
        int a = role_answer(r, t->dd->phys_compnr, table, del);
        if (t->dd->compnr != t->dd->phys_compnr) {
            int b = role_answer(r, t->dd->compnr, table, del);
            if (b < a) a = b;
        }
        if (a > best) best = a;
    }
    return best;
}
