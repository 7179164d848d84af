// Multi-language fields at insert: the translation indicators behind the
// uuid column, and one shadow row per data language being added or active
// (a language being added gets the base value).
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "platform/lang/data_lang.h"

namespace {

int value_size(const dbs_column* c) { return c->elem > 0 ? c->elem : c->size; }

bool is_mlf_base(const dbs_column* c) {
    return (c->flags & DBS_COL_MLF) && (c->flags & DBS_COL_BASE) && c->mlf_trin && c->mlf_shadow;
}

// The code of the language a status byte names (five blanks for none).
void status_code(char status, char* out) {
    if (status & 0x80) {
        memset(out, ' ', 5);
        return;
    }
    const char* code = data_lang_name(status & 0x3f);
    size_t n = strnlen(code, 5);
    memset(out, ' ', 5);
    memcpy(out, code, n);
}

}  // namespace

void mlf_shadow_row(dbs_session_table* t, const char* row, const char* code, int position, char* shadow) {
    const dbs_dd* dd = t->dd;
    const dbs_dd* sd = t->shadow->dd;
    memset(shadow, 0, size_t(server_row_bytes(sd)));
    memcpy(shadow + sd->uuid_col->offset, row + dd->uuid_col->offset, 22);
    memset(shadow + sd->lang_col->offset, ' ', 5);
    memcpy(shadow + sd->lang_col->offset, code, strnlen(code, 5));
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column* c = &dd->columns[i];
        if (!is_mlf_base(c)) continue;
        int vs = value_size(c);
        int at = c->offset + (position < c->dept ? position : 0) * (vs + 1);
        memcpy(shadow + c->mlf_shadow->offset, row + at, size_t(c->mlf_shadow->size));
        if (c->mlf_trin->mlf_shadow) status_code(row[at + vs], shadow + c->mlf_trin->mlf_shadow->offset);
    }
}

void mlf_write_indicators(const dbs_dd* dd, char* row) {
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column* c = &dd->columns[i];
        if (!is_mlf_base(c)) continue;
        status_code(row[c->offset + value_size(c)], row + c->mlf_trin->offset);
    }
}

int mlf_insert_shadows(dbs_session_table* t, const char* row, uint32_t flags, int32_t option) {
    dbs_session_table* sh = t->shadow;
    const dbs_dd* dd = t->dd;
    if (!sh || !dd->uuid_col || !sh->dd->uuid_col || !sh->dd->lang_col) return 0;
    std::vector<char> shadow(size_t(server_row_bytes(sh->dd)) + 1);
    char code[DATA_LANG_CODE_SIZE];
    char status = 0;
    int result = 0;
    int32_t failed = 0;
    for (int next = 0, index = 0; data_lang_next(code, &next, &status) == 1; index = next) {
        if (status == 'b' || status == '-') {
            dbs_log_debug("\nInsert into the shadow table for language [%s] ('%c') -- skip %s", code, status,
                          status == 'b' ? "base language" : "being deleted");
            continue;
        }
        if (status != '+' && status != 'a') {
            dbs_log_debug("\nIllegal status [%c] encountered for data language [%s]", status, code);
            return dbs_errno = DBS_E_STATE, -1;
        }
        dbs_log_debug("\nInsert into the shadow table for language [%s] ('%c')", code, status);
        mlf_shadow_row(t, row, code, status == '+' ? 0 : index, shadow.data());
        dbs_stmt* st = find_sql_stmt(nullptr, sh, nullptr, 0, 0, 2, 0x2);
        int r = st ? exec_stmt_profiled(nullptr, sh, st, shadow.data(), option) : -1;
        if (st) stmt_break_keep(st);
        if (r != 0 && !(dbs_errno == DBS_E_DUP && (flags & DUB_F_DUP_OK))) {
            failed = dbs_errno;
            result = -1;
        }
        dbs_log_debug("\nDone inserting into the shadow table");
    }
    if (result) dbs_errno = failed;
    return result;
}
