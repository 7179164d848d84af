// The back end's library initialisation and the SQL helpers of database
// creation and removal.
#include <cstdarg>
#include <cstring>

#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf_add.h"
#include "platform/text/snprintf.h"

int infLibraryInit(int value) { return onw_initialise(value); }

void infRegisterBackend(void) {
    // The entries are matched by position, so their order has to follow the members of
    // dbadm_backend.
    dbadm_backend = {infLibraryInit,   infDiscovery,   infValidateConnect, infValidateInput,
                     infGenerateStorage, infDatabaseAdd, infDatabaseRemove};
}

// conn is zeroed before anything can fail, so the caller can free it on either result. The caller
// also clears params.
int infConnectionOpen(infConnectParams* params, infConnection* conn) {
    *conn = {};
    if (infConnectParamsGet(params) == 0 && infConnectionBuild(params, conn) == 0) return 0;
    infMessagePut("Error in Getting Connection Parameters", 5008);
    return 1;
}

int infSqlRun(const infConnection* conn, const char* database, const char* sql, infOnwStatus* status,
              const char* text, int* has) {
    *status = {};
    char* answer = onw_run_sql(conn, database, sql, status);
    // The search has to come before the answer is freed. Without an answer or a text, *has becomes
    // 0.
    if (has) *has = answer && text && strstr(answer, text) ? 1 : 0;
    if (answer) onw_free_answer(answer);
    return status->status;
}

int infSqlFormat(char* sql, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = al_vsnprintf(sql, size, format, args);
    va_end(args);
    // A result of exactly size is already too long, as the terminator needs a byte: 511 characters
    // fit in 512. The buffer is emptied so that a cut statement cannot be run by mistake.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size) sql[0] = '\0';
        return -1;
    }
    return 0;
}
