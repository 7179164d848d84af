// The ESQL/C client run-time: the calls with which the administration tool
// proves that a database user can connect. Connections go to the simulated
// server of onw.h (the same state database).
//
// The original client is bound by ordinal; each function here stands for
// one ordinal:
//   407  esql_putenv        873  esql_user_free     259  esql_message
//   871  esql_user_new      281  esql_sqlcode       283  esql_comm_area
//    64  esql_connect        66  esql_disconnect
//
// The client keeps one communication area per process; every call that
// talks to the server sets its SQL code (0 = success) and message text.
#pragma once

#include <cstdint>

extern "C" {

// The SQL communication area. The message text (the part that a message
// text's "%s" stands for) begins right after the 4-byte SQL code.
struct esqlSqlca {
    int32_t sqlcode;     // 0 success, negative: the error
    char sqlerrm[72];    // the error's detail text, NUL-terminated
    char sqlerrp[8];     // not used
    int32_t sqlerrd[6];  // not used
    char sqlwarn[8];     // not used
    char sqlstate[6];    // not used
};

// A user for a connection: its name and password (opaque).
struct esqlUser;

// SQL codes of failed connections.
enum {
    ESQL_NO_SERVER = -908,        // the server named by INFORMIXSERVER is unknown or not on-line
    ESQL_NO_DATABASE = -329,      // the database does not exist
    ESQL_BAD_USER = -951,         // unknown user or wrong password
    ESQL_NO_CONNECT_PRIV = -387,  // the user has no privilege in the database
};

// 407: puts one "NAME=value" entry into the client's environment, which is
// consulted before the process environment. entry must stay valid for the
// rest of the process (it is kept, not copied). 0, or -1 for a text without
// a name and '='.
int32_t esql_putenv(const char* entry);

// 871: a user record for a connection (a copy of name and password), or
// NULL for a missing or over-long text.
esqlUser* esql_user_new(const char* user, const char* password);
// 873: wipes and frees *user and sets it to NULL.
void esql_user_free(esqlUser** user);

// 64: connects to database as user; the SQL code tells the outcome and is
// also returned. kind, connection, reserved and options are taken and
// ignored.
int32_t esql_connect(int32_t kind, const char* connection, const char* database, const char* reserved,
                     const esqlUser* user, int32_t options);
// 66: closes every connection (kind 3 = all; the others are ignored).
int32_t esql_disconnect(int32_t kind, const char* connection, int32_t reserved, int32_t options);

// 281: the address of the current SQL code.
int32_t* esql_sqlcode(void);
// 283: the address of the communication area.
esqlSqlca* esql_comm_area(void);

// 259: the message text of an SQL code into buffer (size bytes with its
// NUL) and its length into *length. The text may hold one "%s" for the
// communication area's detail text. 0, or -1 when buffer is missing or too
// small (*length then tells the length needed).
int32_t esql_message(int32_t sqlcode, char* buffer, int32_t size, int32_t* length);

}  // extern "C"
