// The frame that every administration call runs in: clear the status, log
// the call, open the state, take a failure rule, check the connection; then
// either commit the call's work or fail it with a message.
#pragma once

#include <cstdint>
#include <string>

#include "standins/informix/onw.h"
#include "standins/informix/sim_calllog.h"
#include "standins/informix/sim_rules.h"
#include "standins/informix/sim_state.h"

// One call in progress.
struct OnwCall {
    int32_t ordinal = 0;             // which call
    infOnwStatus* status = nullptr;  // the caller's status record (may be NULL)
    int32_t fail_result = -1;        // what the call returns when it fails
    const infConnection* conn = nullptr;  // the connection to check
    bool check_conn = true;          // false for the call without one
    SimArgs args;                    // the call's arguments as logged
    SimState st;                     // open while the call runs
    SimServer server;                // the server, loaded
    bool ruled = false;              // a failure rule ended the call
    SimRule rule;                    // that rule
};

// A call of an ordinal on a connection that reports to status; its logged
// arguments begin with the connection.
inline OnwCall onw_call(int32_t ordinal, const infConnection* conn, infOnwStatus* status, int32_t fail_result = -1) {
    OnwCall call;
    call.ordinal = ordinal;
    call.status = status;
    call.fail_result = fail_result;
    call.conn = conn;
    sim_args_conn(&call.args, conn);
    return call;
}

// Starts a call. true: the call goes on (state open, server loaded, the
// connection checked). false: the call is over (status written, state
// closed) and *result is what it returns.
bool onw_begin(OnwCall* call, int32_t* result);
// Fails a running call with a message: rolls back, closes, sets the status;
// gives the call's failure result.
int32_t onw_fail(OnwCall* call, const std::string& message);
// Ends a running call that succeeded: commits (a failed commit fails the
// call) and gives result.
int32_t onw_finish(OnwCall* call, int32_t result);
// The message of calls that need a running server.
extern const char ONW_NOT_RUNNING[];

// The text that the status record's message points to now.
const char* onw_message_text(void);
