// Session events and transaction events in the binary trace log. Each hook
// chooses, on its first call, whether events are written or dropped.
#include <cstring>

#include "dbs/desc/dbs_deps.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/trace/dbs_trace.h"
#include "platform/time/clock.h"

namespace {

// {event, seconds, milliseconds as nanoseconds, value}, host order.
void stamp_payload(int32_t* out, int32_t event, int32_t value) {
    al_time_pair now;
    al_coarse_time(&now);
    out[0] = event;
    out[1] = now.sec;
    // Cuts the nanoseconds down to whole milliseconds but keeps the unit: 123456789 becomes
    // 123000000.
    out[2] = (now.nsec / 1000000) * 1000000;
    out[3] = value;
}

bool chosen_bit(int category) {
    // Which bit of the category's level counts depends on the server mode: 0x8 with
    // DBS_NO_REFERENCES set, 0x2 without it. A level of 0x2 therefore switches events on only in
    // the second case.
    int32_t bit = (dbs_server_flags & DBS_NO_REFERENCES) ? 0x8 : 0x2;
    return (dbs_deps.krev_level(category) & bit) != 0;
}

void trans_chooser(int32_t event, int32_t value);

void trans_none(int32_t, int32_t) {}

void trans_record(int32_t event, int32_t value) {
    int32_t p[4];
    stamp_payload(p, event, value);
    // With a negative threshold the event is written at once; otherwise it is handed to
    // krev_timed_begin together with its code and its time.
    if (dbs_deps.krev_threshold(DBS_KREV_TRANS) < 0)
        dbs_deps.krev_write(3, p, sizeof p);
    else
        dbs_deps.krev_timed_begin(event, p, p + 1);
}

void trans_chooser(int32_t event, int32_t value) {
    // The pointer is replaced before the call through it, so the event that triggers the choice
    // reaches the chosen function and not the chooser again.
    dbs_trans_trace_event = chosen_bit(DBS_KREV_TRANS) ? trans_record : trans_none;
    dbs_trans_trace_event(event, value);
}

}  // namespace

void (*dbs_trans_trace_event)(int32_t event, int32_t value) = trans_chooser;
void (*dbs_trace_hook)(int32_t event, int32_t session_id) = dbs_trace_hook_init;

void dbs_trace_hook_init(int32_t event, int32_t session_id) {
    // Same order as in trans_chooser: the first event is passed on too, and later ones skip the
    // level test.
    dbs_trace_hook = chosen_bit(DBS_KREV_SESS) ? dbs_trace_event : dbs_trace_none;
    dbs_trace_hook(event, session_id);
}

void dbs_trace_event(int32_t event, int32_t session_id) {
    int32_t p[4];
    stamp_payload(p, event, session_id);
    dbs_deps.krev_write(1, p, sizeof p);
}

void dbs_trace_none(int32_t, int32_t) {}

int dbs_trace_session_on(void) { return dbs_deps.krev_level(DBS_KREV_SESS) != 0; }

void dbs_trace_open_session(int32_t session_id) { dbs_trace_hook(5, session_id); }
void dbs_trace_exec_session(int32_t session_id) { dbs_trace_hook(6, session_id); }
void dbs_trace_close_session(int32_t session_id) { dbs_trace_hook(7, session_id); }
