// Preparing the server for a new database: the data, index and temporary
// dbspaces, the physical and logical logs in dbspaces of their own, and the
// restart with the wait until the server answers again.
#include <time.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbadm_informix/inf_add.h"
#include "platform/env/env.h"

namespace {

enum { LOG_SIZE_KB = 10240, MOVE_WAIT = 300, QUIESCENT_WAIT = 20, RESTART_WAIT = 120 };
// The on-line wait: attempts and the pause between them, by default; the
// settings DBADM_INF_ONLINE_ATTEMPTS and DBADM_INF_ONLINE_PAUSE_MS replace
// them.
enum { ONLINE_ATTEMPTS = 240, ONLINE_PAUSE_MS = 250 };

struct space_desc {
    const char* param;      // storage parameter
    const char* dbspace;
    int temporary;
    const char* get_error;  // no usable FILEINFO
    const char* create_error;
};

const space_desc DATA = {"ttqiv.dba.data", "qiv_dbs", 0, "Error getting Data storage file",
                         "Error creating Data storage space"};
const space_desc INDEX = {"ttqiv.dba.index", "qiv_idx", 0, "Error getting Index storage file",
                          "Error creating Index storage space"};
const space_desc TEMP = {"ttqiv.dba.temporary", "qiv_tmp", 1, "Error getting Temp storage file",
                         "Error creating temp storage space"};
const space_desc PHYSICAL = {"ttqiv.dba.log_physi", "qiv_phy", 0, "Error getting Physical Storage file",
                             "Error creating Physical Storage space"};
const space_desc LOGICAL = {"ttqiv.dba.log_logic", "qiv_log", 0, "Error getting Logical Log storage file",
                            "Error creating Logical logs storage space"};

// The chunk of the parameter's first FILEINFO: an absolute path and its
// size in KB; 0 or 1 (posted).
int chunk_get(const space_desc* space, char* path, int32_t* size_kb) {
    int size = 0;
    if (dbadmStorageParamGet(&size, space->param, path) != 0 || !infChunkPathValid(path) ||
        infChunkSizeKb(size, size_kb) != 0)
        return infMessagePut(space->get_error, 5010), 1;
    return 0;
}

// Creates the dbspace with size_kb KB; 0 created, 2 already there, 1 failed
// (posted).
int space_create(const infConnection* conn, const space_desc* space, const char* path, int32_t size_kb) {
    infOnwStatus status = {};
    onw_create_dbspace(conn, space->dbspace, path, size_kb, 0, 0, 0, space->temporary, 1, 0, &status);
    if (status.status == 0) return 0;
    if (status.message && strstr(status.message, "Space already exists.")) return 2;
    infMessagePut(space->create_error, 5211);
    return 1;
}

int space_plain(const infConnection* conn, const space_desc* space) {
    char path[DBADM_VALUE_SIZE];
    int32_t size_kb = 0;
    if (chunk_get(space, path, &size_kb) != 0) return 1;
    return space_create(conn, space, path, size_kb) == 1;
}

// A log dbspace: L KB of logs and a tenth more plus 3 KB, rounded down to
// a multiple of 8 KB. 0 created, 2 already there, 1 failed (posted).
int space_log(const infConnection* conn, const space_desc* space, int32_t* logs_kb) {
    char path[DBADM_VALUE_SIZE];
    if (chunk_get(space, path, logs_kb) != 0) return 1;
    int64_t extra = ((static_cast<int64_t>(*logs_kb) + 30) / 10) & ~int64_t{7};
    int64_t total = *logs_kb + extra;
    if (total > INT32_MAX) return infMessagePut(space->get_error, 5010), 1;
    return space_create(conn, space, path, static_cast<int32_t>(total));
}

// The setting's whole number in [low, high], else fallback (unset or not
// such a number).
long setting_get(const char* name, long fallback, long low, long high) {
    const char* text = al_getenv(name, false);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) return fallback;
    return value;
}

void pause_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

int infStoragePrepare(const infConnection* conn) {
    if (space_plain(conn, &DATA) || space_plain(conn, &INDEX) || space_plain(conn, &TEMP)) return 1;
    infOnwStatus status = {};
    onw_quiescent(conn, 0, QUIESCENT_WAIT, 0, &status);
    if (status.status != 0) return infMessagePut("Error in starting server in quiscent mode", 5212), 1;

    int32_t logs_kb = 0;
    int made = space_log(conn, &PHYSICAL, &logs_kb);
    if (made == 1) return 1;
    if (made == 0) {
        status = {};
        onw_move_physical_log(conn, PHYSICAL.dbspace, logs_kb, MOVE_WAIT, &status);
        if (status.status != 0)
            return infMessagePut("Error in moving physical log from rootdbs to specified DBSPACE", 5213), 1;
    }
    made = space_log(conn, &LOGICAL, &logs_kb);
    if (made == 1) return 1;
    for (int32_t i = 0; made == 0 && i < logs_kb / LOG_SIZE_KB; ++i) {
        status = {};
        onw_add_logical_log(conn, LOGICAL.dbspace, LOG_SIZE_KB, &status);
        if (status.status != 0) return infMessagePut("Error in adding Logical Log", 5214), 1;
    }
    return 0;
}

int infServerRestart(const infConnection* conn) {
    infOnwStatus status = {};
    if (onw_offline(conn, RESTART_WAIT, &status) != 0)
        return infMessagePut("Error in bringing server to Offline mode", 5202), 1;
    status = {};
    onw_online(conn, 0, RESTART_WAIT, &status);
    if (status.status != 0) return infMessagePut("Error in bringing server to On-Line mode", 5202), 1;
    // The server answers "27002" while it warms up; a failed query counts
    // as not ready yet too.
    const long attempts = setting_get("DBADM_INF_ONLINE_ATTEMPTS", ONLINE_ATTEMPTS, 1, 1000000);
    const long pause = setting_get("DBADM_INF_ONLINE_PAUSE_MS", ONLINE_PAUSE_MS, 0, 3600000);
    for (long attempt = 0; attempt < attempts; ++attempt) {
        if (attempt) pause_ms(pause);
        status = {};
        char* answer = onw_run_sql(conn, "sysmaster", "select * from sysusers", &status);
        bool ready = status.status == 0 && answer && !strstr(answer, "27002");
        if (answer) onw_free_answer(answer);
        if (ready) return 0;
    }
    return infMessagePut("Error in bringing server to On-Line mode", 5202), 1;
}
