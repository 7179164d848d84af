// The simulated Informix server's state: one SQLite database that holds the
// server (name, host, port, version, mode, warm-up), the administrator and
// OS accounts (passwords as salted hashes), the onconfig parameters and
// their call history, dbspaces with chunks, the physical and logical logs,
// databases with their users, roles and system-table next sizes, and the
// failure rules. Its catalog tables mirror sysmaster (sysdatabases,
// sysdbspaces, syschunks, syslogs, sysconfig; per database sysusers,
// systables, sysroleauth) so that SQL sent to the server runs against it.
//
// Settings: DBADM_INF_SIM_STATE names the database file (default
// <installation root>/tmp/infsim.db, created with the default state on
// first use); DBADM_INF_SIM_LOG names the call log (sim_calllog.h).
//
// Warm-up: a start from off-line (onw_online from a mode that is not
// intermediate) sets warmup_left to the server's warm-up count; while it is
// above 0 each query of sysusers fails with "27002" and counts it down.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One open state database inside the transaction of one call.
struct SimState {
    sqlite3* db = nullptr;  // the connection, or NULL when closed
    std::string error;      // why the last step failed
};

// A value bound to a statement parameter (?1, ?2 ...).
struct SimValue {
    SimValue(const char* t) : text(t), is_text(true) {}
    SimValue(const std::string& t) : text(t.c_str()), is_text(true) {}
    SimValue(int64_t n) : number(n) {}
    SimValue(int32_t n) : number(n) {}
    const char* text = nullptr;  // the text (NULL binds SQL NULL) when is_text
    int64_t number = 0;          // the number otherwise
    bool is_text = false;
};
using SimParams = std::initializer_list<SimValue>;

// The server row.
struct SimServer {
    std::string name;      // the server name (INFORMIXSERVER)
    std::string host;      // its host
    std::string port;      // its port or service
    int32_t major = 0;     // version
    int32_t minor = 0;
    int32_t mode = 0;      // any integer (onw.h's INF_MODE_*)
    bool mode_known = true;  // false: the mode cannot be obtained
    int32_t warmup = 0;      // sysusers queries refused after a start from off-line
    int32_t warmup_left = 0; // of those, still to come
};

// The state database's path from the settings; false with error when there
// is neither a setting nor an installation root.
bool sim_state_path(std::string* path, std::string* error);

// Opens the state database (creating it, mode 0660, with the default state
// when it is new or empty) and begins an immediate transaction. false with
// st->error; the state is then closed.
bool sim_state_open(SimState* st);
// Commits (or rolls back) and closes. A failed commit rolls back and gives
// false with st->error.
bool sim_state_end(SimState* st, bool commit);

// Prepares one statement with its parameters bound; NULL with st->error.
sqlite3_stmt* sim_prepare(SimState* st, const char* sql, SimParams params);
// Runs a statement to its end: false with st->error.
bool sim_exec(SimState* st, const char* sql, SimParams params = {});
// The first column of the first row: 1 found, 0 no row, -1 error.
int sim_int(SimState* st, const char* sql, SimParams params, int64_t* out);
int sim_text(SimState* st, const char* sql, SimParams params, std::string* out);

// Reads and writes the server row.
bool sim_server_load(SimState* st, SimServer* server);
bool sim_server_save(SimState* st, const SimServer* server);

// Mode classes.
bool sim_mode_intermediate(int32_t mode);  // 2 to 5
bool sim_mode_running(int32_t mode);       // intermediate or on-line

// Creates the tables and writes the default state (sim_schema.cpp); drops
// every table first when wipe is set.
bool sim_schema_create(SimState* st);
bool sim_schema_wipe(SimState* st);
