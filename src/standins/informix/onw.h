// The server administration library: the calls with which the
// administration tool drives an Informix server. This one drives a
// simulated server whose state lives in an SQLite database (sim_state.h);
// every call opens it, works inside one transaction and closes it again, so
// separate processes see each other's work.
//
// The original library is bound by ordinal; each function here stands for
// one ordinal:
//   1  onw_initialise          14  onw_online             26  onw_move_physical_log
//   3  onw_free_answer         15  onw_quiescent          27  onw_add_logical_log
//   6  onw_major_version       17  onw_offline            31  onw_run_sql
//   7  onw_minor_version       18  onw_set_parameter
//   8  onw_server_mode         22  onw_create_dbspace
//
// Every call with a connection first clears the status record, then checks
// the connection (server name, host and port of the simulated server, an
// administrator login and its password). On failure the status word is set
// and its message points to a text that the library keeps until its next
// call; the result says so too where the call has one: -1 (0 for
// onw_server_mode, NULL for onw_run_sql). Success returns 0 unless stated.
#pragma once

#include <cstdint>

extern "C" {

// The connection: five texts that the caller owns; the library only reads
// them.
struct infConnection {
    char* server;    // server name (INFORMIXSERVER)
    char* host;      // host name of the server
    char* port;      // port or service
    char* login;     // administrator login
    char* password;  // administrator password in the clear; never logged
};

// The status record, written by every call that takes one.
struct infOnwStatus {
    int32_t reserved[2];  // not used by the library
    int32_t status;       // 0: the call succeeded; else it failed
    const char* message;  // the failure's text, or NULL; valid until the next call
};

// Server modes of onw_server_mode.
enum {
    INF_MODE_UNKNOWN = 0,
    INF_MODE_OFFLINE = 1,    // also 6
    INF_MODE_QUIESCENT = 2,  // 2 to 5 are intermediate modes
    INF_MODE_ONLINE = 7,     // above 7: invalid
};

// 1: readies the library and the state database (created with the default
// state on first use). 0, or -1 when the state cannot be opened.
int32_t onw_initialise(int32_t flag);
// 3: frees an answer of onw_run_sql (NULL is ignored).
void onw_free_answer(char* answer);

// 6, 7: the server's major and minor version number.
int32_t onw_major_version(const infConnection* conn, infOnwStatus* status);
int32_t onw_minor_version(const infConnection* conn, infOnwStatus* status);
// 8: 1 when the mode was obtained (stored in *mode), else 0 (*mode = 0).
int32_t onw_server_mode(const infConnection* conn, int32_t* mode, infOnwStatus* status);

// 14: brings the server on-line from any mode. A start from a mode that is
// not intermediate leaves the server warming up (sim_state.h).
int32_t onw_online(const infConnection* conn, int32_t flags, int32_t wait_seconds, infOnwStatus* status);
// 15: brings a running server (intermediate or on-line) to quiescent mode.
int32_t onw_quiescent(const infConnection* conn, int32_t flags, int32_t wait_seconds, int32_t grace,
                      infOnwStatus* status);
// 17: takes the server off-line.
int32_t onw_offline(const infConnection* conn, int32_t wait_seconds, infOnwStatus* status);
// 18: sets one onconfig parameter (name of letters, digits and '_') and
// records the call in the parameter history.
int32_t onw_set_parameter(const infConnection* conn, const char* name, const char* value,
                          infOnwStatus* status);

// 22: creates a dbspace with one chunk of size_kb KB on a running server;
// temporary non-zero makes it a temporary dbspace. offset_kb, mirror,
// mirror_offset_kb, flag and options are taken and ignored. A name in use
// fails with a message that contains "Space already exists.".
int32_t onw_create_dbspace(const infConnection* conn, const char* name, const char* path, int32_t size_kb,
                           int32_t offset_kb, int32_t mirror, int32_t mirror_offset_kb, int32_t temporary,
                           int32_t flag, int32_t options, infOnwStatus* status);
// 26: moves the physical log into a (not temporary) dbspace with size_kb
// KB, which must fit in the dbspace's free space. wait_seconds is ignored.
int32_t onw_move_physical_log(const infConnection* conn, const char* dbspace, int32_t size_kb,
                              int32_t wait_seconds, infOnwStatus* status);
// 27: adds one logical log of size_kb KB in a (not temporary) dbspace with
// room for it.
int32_t onw_add_logical_log(const infConnection* conn, const char* dbspace, int32_t size_kb,
                            infOnwStatus* status);

// 31: runs the statements of sql (separated by ';' outside quotes) in
// order, in the named database, on an on-line server, stopping at the
// first failure (the statements before it stay done). The answer is a text
// to free with onw_free_answer: the answers of the statements, each ending
// in a line end; a SELECT answers its rows, one a line with the columns
// separated by '|'. Answers never repeat the statement. NULL on failure,
// except while the server warms up: a query of sysusers then fails with an
// answer and message holding "27002".
char* onw_run_sql(const infConnection* conn, const char* database, const char* sql, infOnwStatus* status);

}  // extern "C"
