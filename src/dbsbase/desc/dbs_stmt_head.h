// The heads that every statement owner and every statement record handed to
// the driver's statement slots begin with. The owner's kind tag lets the
// framework and the driver tell a row-action statement from the query
// processor's select, update and delete descriptions.
#pragma once

#include <cstdint>

struct dbs_session;
struct dbs_session_table;

// Owner kinds of db_stmt_open.
enum : int32_t {
    DBS_OWNER_SELECT = 1,  // the query processor's select description, or a key select
    DBS_OWNER_TABLE = 2,   // a row-action statement of a session table
    DBS_OWNER_UPDATE = 3,  // an update description
    DBS_OWNER_DELETE = 4,  // a delete description
};

// First member of every owner record.
struct dbs_owner_head {
    int32_t kind;                // DBS_OWNER_*; checked against the kind passed with it
    dbs_session* session;        // kinds 1, 3 and 4: the owner's session
    dbs_session_table* table;    // kind 2: the session-table record (its session is used)
};

// First member of every statement record.
struct dbs_stmt_head {
    int32_t kind;                // the owner kind it was opened with
    dbs_session* session;        // set at open
    dbs_owner_head* owner;       // set at open
    const char* sql_text;        // the statement's SQL text, or NULL
    void* driver_data;           // the driver's word (dbs_stmt_driver_data)
    int32_t trace_no;            // event-trace number, 0 until given
    int32_t skip;                // 1 while dbs_stmt_fetch_skip fetches
};
