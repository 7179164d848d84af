// The administration calls about the server itself: initialise, version,
// mode and the mode changes (ordinals 1, 6, 7, 8, 14, 15, 17).
#include "standins/informix/onw.h"
#include "standins/informix/onw_call.h"

namespace {

// Runs a call that only reads the server: the field's value, or the
// failure result.
int32_t read_server(int32_t ordinal, const infConnection* conn, infOnwStatus* status, int32_t SimServer::*field) {
    OnwCall call = onw_call(ordinal, conn, status);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    return onw_finish(&call, call.server.*field);
}

// Changes the server's mode (and warm-up left) and ends the call.
int32_t change_mode(OnwCall* call, int32_t mode, int32_t warmup_left) {
    call->server.mode = mode;
    call->server.warmup_left = warmup_left;
    if (!sim_server_save(&call->st, &call->server)) return onw_fail(call, call->st.error);
    return onw_finish(call, 0);
}

}  // namespace

extern "C" int32_t onw_initialise(int32_t flag) {
    OnwCall call = onw_call(1, nullptr, nullptr);
    call.check_conn = false;
    call.args = SimArgs();
    sim_args_int(&call.args, flag);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    return onw_finish(&call, 0);
}

extern "C" int32_t onw_major_version(const infConnection* conn, infOnwStatus* status) {
    return read_server(6, conn, status, &SimServer::major);
}

extern "C" int32_t onw_minor_version(const infConnection* conn, infOnwStatus* status) {
    return read_server(7, conn, status, &SimServer::minor);
}

extern "C" int32_t onw_server_mode(const infConnection* conn, int32_t* mode, infOnwStatus* status) {
    OnwCall call = onw_call(8, conn, status, 0);
    int32_t result;
    if (mode) *mode = INF_MODE_UNKNOWN;
    if (!onw_begin(&call, &result)) return result;
    if (!call.server.mode_known) return onw_finish(&call, 0);
    if (mode) *mode = call.server.mode;
    return onw_finish(&call, 1);
}

extern "C" int32_t onw_online(const infConnection* conn, int32_t flags, int32_t wait_seconds,
                              infOnwStatus* status) {
    OnwCall call = onw_call(14, conn, status);
    sim_args_int(&call.args, flags);
    sim_args_int(&call.args, wait_seconds);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    const SimServer& s = call.server;
    // Only a start from off-line (or from an unknown or invalid mode) has
    // the server warm up; an on-line server goes on warming up.
    int32_t warmup_left = !sim_mode_running(s.mode) ? s.warmup : s.mode == INF_MODE_ONLINE ? s.warmup_left : 0;
    return change_mode(&call, INF_MODE_ONLINE, warmup_left);
}

extern "C" int32_t onw_quiescent(const infConnection* conn, int32_t flags, int32_t wait_seconds, int32_t grace,
                                 infOnwStatus* status) {
    OnwCall call = onw_call(15, conn, status);
    sim_args_int(&call.args, flags);
    sim_args_int(&call.args, wait_seconds);
    sim_args_int(&call.args, grace);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    if (!sim_mode_running(call.server.mode)) return onw_fail(&call, ONW_NOT_RUNNING);
    return change_mode(&call, INF_MODE_QUIESCENT, 0);
}

extern "C" int32_t onw_offline(const infConnection* conn, int32_t wait_seconds, infOnwStatus* status) {
    OnwCall call = onw_call(17, conn, status);
    sim_args_int(&call.args, wait_seconds);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    return change_mode(&call, INF_MODE_OFFLINE, 0);
}
