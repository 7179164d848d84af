// The driver timer and its nested time samples.
#include "dbs/timer/dbs_timer.h"

#include <cassert>

#include "platform/os/hal_clock.h"
#include "platform/time/clock.h"

dbs_statistics_rec* dbs_statistics = nullptr;

namespace {

bool running = false;
int current_op = 0;
int depth = 0;
al_time_pair starts[DBS_SAMPLES];
al_time_pair ends[DBS_SAMPLES];

dbs_stat_entry* code_entry(dbs_stat_entry* table, int code) {
    return code >= 0 && code < DBS_STAT_CODES ? &table[code] : nullptr;
}

// Expects dbs_statistics to be set, which dbs_timer_add checks first. Blob operations map to 0 to
// 3, so DBS_OP_BLOB_SIZE gives 19 - 17 = 2. An unknown operation, or a current code outside 0 to
// 127, gives null and is not counted.
dbs_stat_entry* entry(int operation) {
    dbs_statistics_rec* s = dbs_statistics;
    if (operation >= DBS_OP_OPEN && operation <= DBS_OP_BREAK) return &s->stmt[operation];
    switch (operation) {
        case DBS_OP_ROW: return code_entry(s->row, current_op);
        case DBS_OP_TABLE: return code_entry(s->table, current_op);
        case DBS_OP_TRANS: return code_entry(s->trans, current_op);
        case DBS_OP_LOGON: return &s->logon;
        case DBS_OP_LOGOFF: return &s->logoff;
        case DBS_OP_BLOB_READ:
        case DBS_OP_BLOB_APPEND:
        case DBS_OP_BLOB_SIZE:
        case DBS_OP_BLOB_CLEAR: return &s->blob[operation - DBS_OP_BLOB_READ];
        default: return nullptr;
    }
}

}  // namespace

// A start while the timer runs is ignored, so the first caller's operation code stays.
void dbs_timer_start(int operation) {
    if (running) return;
    depth = 0;
    current_op = operation;
    if (dbs_statistics && dbs_statistics->start == 0) dbs_statistics->start = al_time();
    running = true;
}

// A report can fall due at a stop: with interval 60 and start 1000, a stop at 1059 returns 59 and
// one at 1060 writes. After a good write, start 0 lets the next timer start open a new interval; a
// failed write deletes the record and so turns statistics off.
int32_t dbs_timer_stop(void) {
    if (!running) return 0;
    int32_t result = 0;
    if (dbs_statistics && dbs_statistics->interval != 0) {
        int32_t elapsed = al_time() - dbs_statistics->start;
        result = elapsed;
        if (elapsed >= dbs_statistics->interval) {
            result = dbs_write_statistics();
            if (result < 0) {
                delete dbs_statistics;
                dbs_statistics = nullptr;
            } else {
                dbs_statistics->start = 0;
            }
        }
    }
    running = false;
    return result;
}

int dbs_timer_running(void) { return running ? 1 : 0; }

// With all 10 places taken the index becomes DBS_SAMPLE_NONE, which end, elapsed and add ignore.
void dbs_sample_begin(int* index) {
    assert(index);
    if (depth >= DBS_SAMPLES) {
        *index = DBS_SAMPLE_NONE;
        return;
    }
    al_coarse_time(&starts[depth]);
    *index = depth++;
}

// Ending an outer sample also drops inner ones still open, as depth goes back to index.
void dbs_sample_end(int index) {
    if (index < 0 || index >= DBS_SAMPLES) return;
    depth = index;
    al_coarse_time(&ends[index]);
}

int dbs_sample_depth(void) { return depth; }

// The nanosecond part may be negative: 2.9 s to 3.1 s gives 1000000 - 800000 = 200000
// microseconds.
int64_t dbs_sample_elapsed(int index) {
    if (index < 0 || index >= DBS_SAMPLES) return 0;
    return (int64_t{ends[index].sec} - starts[index].sec) * 1000000 +
           (int64_t{ends[index].nsec} - starts[index].nsec) / 1000;
}

void dbs_timer_add(int index, int operation) {
    if (!running || !dbs_statistics || index < 0 || index >= DBS_SAMPLES) return;
    dbs_stat_entry* e = entry(operation);
    if (!e) return;
    e->us += static_cast<uint64_t>(dbs_sample_elapsed(index) > 0 ? dbs_sample_elapsed(index) : 0);
    e->count += 1;
}

dbs_timing dbs_timed_start(int operation) {
    dbs_timing t{true, DBS_SAMPLE_NONE};
    dbs_timer_start(operation);
    dbs_sample_begin(&t.sample);
    return t;
}

// The order matters: the add needs the end time and a running timer, and the stop may delete the
// statistics.
void dbs_timed_finish(const dbs_timing& t, int stat_op) {
    dbs_sample_end(t.sample);
    dbs_timer_add(t.sample, stat_op);
    dbs_timer_stop();
}
