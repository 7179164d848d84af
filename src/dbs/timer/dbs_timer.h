// Driver timers: the timer around each slot call, nested time samples, the
// cumulative statistics with their periodic report, the profiling log of slow
// statements, and the lock-duration clock.
#pragma once

#include <cstdint>

struct dbs_stmt_head;

// Statistics operations of dbs_timer_add.
enum {
    DBS_OP_OPEN = 1, DBS_OP_PARSE = 2, DBS_OP_BIND = 3, DBS_OP_DEFINE = 4,
    DBS_OP_EXECUTE = 5, DBS_OP_FETCH = 6, DBS_OP_CLOSE = 7, DBS_OP_BREAK = 8,
    DBS_OP_ROW = 10, DBS_OP_TABLE = 11, DBS_OP_TRANS = 12,
    DBS_OP_LOGON = 13, DBS_OP_LOGOFF = 14,
    DBS_OP_BLOB_READ = 17, DBS_OP_BLOB_APPEND = 18, DBS_OP_BLOB_SIZE = 19, DBS_OP_BLOB_CLEAR = 20,
};

enum {
    DBS_SAMPLES = 10,          // nested samples kept
    DBS_SAMPLE_NONE = DBS_SAMPLES,  // the mark of a begin that found no room
    DBS_STAT_CODES = 128,      // row, table and transaction codes counted
};

// One statistics entry: microseconds and calls.
struct dbs_stat_entry {
    uint64_t us;
    uint32_t count;
};

// Present only while statistics are on.
struct dbs_statistics_rec {
    int32_t interval;          // seconds
    int32_t start;             // interval start, 0 = not started
    dbs_stat_entry stmt[9];    // by DBS_OP_OPEN .. DBS_OP_BREAK
    dbs_stat_entry row[DBS_STAT_CODES];
    dbs_stat_entry table[DBS_STAT_CODES];
    dbs_stat_entry trans[DBS_STAT_CODES];
    dbs_stat_entry logon;
    dbs_stat_entry logoff;
    dbs_stat_entry blob[4];    // read, append, size, clear
};
extern dbs_statistics_rec* dbs_statistics;

// --- timer and samples ---------------------------------------------------
void dbs_timer_start(int operation);
int32_t dbs_timer_stop(void);
int dbs_timer_running(void);
void dbs_sample_begin(int* index);
void dbs_sample_end(int index);
int dbs_sample_depth(void);
int64_t dbs_sample_elapsed(int index);
void dbs_timer_add(int index, int operation);

// A slot call timed the wrappers' way: while statistics are on, the timer
// runs with the operation code and one sample is taken and added to
// stat_op on end.
struct dbs_timing {
    bool on;
    int sample;
};
// The test of dbs_statistics is inline: the wrappers of every fetched row
// pay no call while statistics are off.
dbs_timing dbs_timed_start(int operation);
void dbs_timed_finish(const dbs_timing& t, int stat_op);
inline dbs_timing dbs_timed_begin(int operation) {
    if (!dbs_statistics) return dbs_timing{false, DBS_SAMPLE_NONE};
    return dbs_timed_start(operation);
}
inline void dbs_timed_end(const dbs_timing& t, int stat_op) {
    if (t.on) dbs_timed_finish(t, stat_op);
}

// --- statistics and profiling -------------------------------------------
// The values of the driver's profiling resource (threshold in seconds) and
// its "%s_name" resource (the profile file).
extern double dbs_profile_value;
extern char* dbs_profile_file;
// Registers the driver's profiling and statistics resources (double,
// default "-1.0") with their "%s_name" file resources.
int dbs_register_timer_resources(void);
int dbs_statistics_open(void);
void dbs_statistics_close(void);
int dbs_write_statistics(void);
int dbs_profile_open(void);
void dbs_profile_close(void);
void dbs_profile_start(void);
void dbs_profile_stop(void);
void dbs_profile_check(int index, const dbs_stmt_head* statement, const char* label);
int dbs_profile_running(void);

// --- lock-duration clock -------------------------------------------------
void dbs_lock_prof_time(int32_t* sec, int32_t* nsec);
// The threshold in milliseconds, fixed by the first dbs_lock_prof_time.
double dbs_lock_prof_threshold(void);
