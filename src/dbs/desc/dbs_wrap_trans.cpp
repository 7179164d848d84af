// The transaction wrapper: trace events, the timed call, the lock-duration
// profile and the commit and rollback hooks.
#include <cstdint>

#include "dbs/desc/dbs_deps.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/trace/dbs_log_trace.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/os/getdate.h"
#include "platform/text/snprintf.h"

namespace {

// Passes a commit, abort or other transaction command to the driver and does the bookkeeping
// around it. The command is logged first; for a commit or abort, trace events enclose the driver
// call, the lock time is reported if it reached the threshold, and the session's hook runs. The
// profile's started flag is cleared after either, so one start gives at most one report.
void lock_profile(dbs_session* s, int code) {
    if (!dbs_log_on(DBS_LOG_LOCKS) || !s->lock_prof.started || (code != D_COMMIT && code != D_ABORT)) return;
    int32_t sec, nsec;
    dbs_lock_prof_time(&sec, &nsec);
    // The nanosecond part may be negative and then borrows from the seconds: from 10 s 900000000
    // ns to 12 s 100000000 ns is 2000 - 800 = 1200 ms, logged as 1.200 sec.
    double held_ms = (static_cast<double>(sec) - s->lock_prof.sec) * 1000.0 +
                     (static_cast<double>(nsec) - s->lock_prof.nsec) / 1000000.0;
    if (held_ms >= dbs_lock_prof_threshold()) {
        tz_tm n = *al_getdate();
        char clock[16];
        al_snprintf(clock, sizeof clock, "%02d:%02d:%02d", n.tm_hour, n.tm_min, n.tm_sec);
        dbs_log_printf("%s %s %s %s:Lock duration %.3f sec:%s\n", clock, dbs_platform_name(), s->name,
                       s->lock_prof.text, held_ms / 1000.0, code == D_COMMIT ? "Committed" : "Aborted");
    }
    s->lock_prof.started = 0;
}

}  // namespace

int dbs_transaction_action(dbs_session* session, int32_t command) {
    int code = command & 0xff;
    dbs_log_transaction(session->session_id, command);
    bool traced = (code == D_COMMIT || code == D_ABORT) && dbs_deps.krev_level(DBS_KREV_TRANS) != 0;
    int event = code == D_COMMIT ? 5 : 6;
    if (traced) dbs_trans_trace_event(event, session->session_id);
    int r = 0;
    if (dbs_desc.slots.db_transaction) {
        dbs_timing t = dbs_timed_begin(code);
        r = dbs_desc.slots.db_transaction(session, command);
        dbs_timed_end(t, DBS_OP_TRANS);
    }
    lock_profile(session, code);
    // The hooks go by the command code alone, so they also run when the driver slot is empty.
    if (code == D_COMMIT) Dbs_on_transaction_commit(session);
    if (code == D_ABORT) Dbs_on_transaction_rollback(session);
    if (traced) dbs_deps.krev_timed_end(event);
    if (r != 0) dbs_log_transaction_error();
    return r;
}
