// The frame of the administration calls and the library's message text.
#include "standins/informix/onw_call.h"

#include <strings.h>

#include <cassert>

#include "platform/text/snprintf.h"
#include "standins/informix/sim_catalog.h"

namespace {

// The message text of the last failure; the status record points here.
char message_text[1024];

// The text goes into the shared buffer even when the caller passed no status record, so
// onw_message_text still gives it. An empty message leaves the record's pointer NULL.
void set_status(infOnwStatus* status, int32_t word, const std::string& message) {
    al_snprintf(message_text, sizeof message_text, "%s", message.c_str());
    if (!status) return;
    status->status = word;
    status->message = message.empty() ? nullptr : message_text;
}

bool text_is(const char* given, const std::string& want) { return given && want == given; }

// The connection names this server and an administrator with the right
// password: empty, else why not.
std::string connection_error(OnwCall* call, const infConnection* conn) {
    const SimServer& s = call->server;
    // Server name and port must match exactly, so a service name does not match a port stored as a
    // number; the host is compared without regard to case.
    if (!conn || !text_is(conn->server, s.name) || !conn->host || strcasecmp(conn->host, s.host.c_str()) != 0 ||
        !text_is(conn->port, s.port))
        return "Cannot connect to the database server.";
    // Negative means the check itself failed, 0 that login and password do not match.
    int login = sim_account_check(&call->st, true, conn->login, conn->password);
    if (login < 0) return call->st.error;
    return login ? "" : "Login failed: incorrect administrator login or password.";
}

}  // namespace

const char ONW_NOT_RUNNING[] = "The database server is not running.";

const char* onw_message_text(void) { return message_text; }

bool onw_begin(OnwCall* call, int32_t* result) {
    assert(!call->st.db);
    if (call->status) {
        call->status->status = 0;
        call->status->message = nullptr;
    }
    // Logged before the state is opened, so a call that then cannot open it still gets its line.
    sim_call_log(call->ordinal, &call->args);
    *result = call->fail_result;
    if (!sim_state_open(&call->st)) {
        set_status(call->status, 1, call->st.error);
        return false;
    }
    // The rule comes before the server is loaded and the connection checked, so it applies even to
    // a call whose connection is wrong.
    int taken = sim_rule_take(&call->st, call->ordinal, sim_args_own(&call->args), &call->rule);
    if (taken != 0) {
        // Taking a rule is committed although the call does no work of its own, so that whatever
        // sim_rule_take changed in the state lasts.
        if (taken < 0 || !sim_state_end(&call->st, true)) {
            set_status(call->status, 1, call->st.error);
            sim_state_end(&call->st, false);
            return false;
        }
        call->ruled = true;
        // Without a result of its own the rule leaves fail_result in place.
        if (call->rule.has_result) *result = call->rule.result;
        set_status(call->status, call->rule.status, call->rule.message);
        return false;
    }
    if (!sim_server_load(&call->st, &call->server)) {
        onw_fail(call, call->st.error);
        return false;
    }
    if (call->check_conn) {
        std::string why = connection_error(call, call->conn);
        if (!why.empty()) {
            onw_fail(call, why);
            return false;
        }
    }
    return true;
}

int32_t onw_fail(OnwCall* call, const std::string& message) {
    sim_state_end(&call->st, false);
    set_status(call->status, 1, message);
    return call->fail_result;
}

int32_t onw_finish(OnwCall* call, int32_t result) {
    if (!sim_state_end(&call->st, true)) return onw_fail(call, call->st.error);
    return result;
}
