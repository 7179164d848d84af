// The SQL call of the administration library and the release of its
// answers (ordinals 31 and 3).
#include <cstdlib>
#include <cstring>

#include "standins/informix/onw.h"
#include "standins/informix/onw_call.h"
#include "standins/informix/sim_sql.h"
#include "standins/informix/sim_sqltext.h"

namespace {

char* copy_text(const std::string& text) {
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy) memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Runs one statement inside a savepoint, so that a failed statement leaves
// nothing behind while those before it stay done.
bool run_one(SqlRun* run, const std::string& statement) {
    if (!sim_exec(run->st, "SAVEPOINT statement")) {
        run->error = run->st->error;
        return false;
    }
    bool ok = sim_sql_statement(run, statement);
    if (!ok) sim_exec(run->st, "ROLLBACK TO statement");
    sim_exec(run->st, "RELEASE statement");
    return ok;
}

}  // namespace

extern "C" char* onw_run_sql(const infConnection* conn, const char* database, const char* sql,
                             infOnwStatus* status) {
    OnwCall call = onw_call(31, conn, status);
    sim_args_text(&call.args, database);
    sim_args_own_from_here(&call.args);  // rules match the SQL text
    sim_args_text(&call.args, sql);
    int32_t result;
    if (!onw_begin(&call, &result)) {
        // A rule that leaves the status clear answers with its message.
        return call.ruled && call.rule.status == 0 ? copy_text(call.rule.message) : nullptr;
    }
    if (call.server.mode != INF_MODE_ONLINE) {
        onw_fail(&call, "The database server is not on-line.");
        return nullptr;
    }
    SqlRun run;
    run.st = &call.st;
    run.server = &call.server;
    run.login = conn->login;
    run.current = database ? database : "";
    if (!sim_sql_views(&run)) {
        onw_fail(&call, run.error);
        return nullptr;
    }
    bool ok = true;
    for (const std::string& statement : sim_sql_split(sql)) {
        if (!(ok = run_one(&run, statement))) break;
    }
    if (run.warming) {
        call.server.warmup_left--;
        if (!sim_server_save(&call.st, &call.server)) {
            onw_fail(&call, call.st.error);
            return nullptr;
        }
    }
    // The statements before a failure stay done.
    if (!sim_state_end(&call.st, true)) {
        onw_fail(&call, call.st.error);
        return nullptr;
    }
    if (!ok) {
        onw_fail(&call, run.error);
        return run.warming ? copy_text(onw_message_text()) : nullptr;
    }
    char* answer = copy_text(run.answer);
    if (!answer) onw_fail(&call, "Out of memory.");
    return answer;
}

extern "C" void onw_free_answer(char* answer) {
    SimArgs args;
    sim_call_log(3, &args);
    free(answer);
}
