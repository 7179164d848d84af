// Event traces of the driver server in the binary trace log: the statement
// wrappers of the row and statement slots, session events and transaction
// events.
#pragma once

#include <cstdint>

#include "dbsbase/desc/dbs_server_desc.h"

// Bits of the statement category's level mask.
enum : int32_t {
    DBS_TRACE_SUMMARY = 0x40,
    DBS_TRACE_EVENTS = 0x80,
    DBS_TRACE_SQL_TEXT = 0x200,
};
// Event codes of the call kinds.
enum { DBS_EV_OPEN = 101, DBS_EV_EXECUTE = 102, DBS_EV_FETCH = 103, DBS_EV_BREAK = 104, DBS_EV_CLOSE = 105 };
enum { DBS_TRACE_PENDING = 9 };

// One call kind's figures, microseconds.
struct dbs_trace_figures {
    int32_t count;
    int64_t total;
    int32_t first;
    int32_t max;
};

// A begin record kept until its call ends: 24 bytes on file, the code, the
// start time, the number and the network statement id at the begin (in
// network order: the trace writer converts only the words before it).
struct dbs_trace_begin {
    int32_t event;
    int32_t sec;
    int32_t nsec;
    int32_t number;
    int32_t net_stmt_id;
    bool used;
};

struct dbs_trace_rec {
    dbs_trace_rec* next;
    intptr_t key;                 // trace number, or the owner's address
    dbs_owner_head* owner;        // at open
    dbs_stmt_head* statement;
    const char* name;             // by owner kind: the table's (3, 4) or the session's (1, 2)
    bool text_written;
    int64_t start_us[6];          // by call kind (event % 100)
    int64_t end_us[6];
    dbs_trace_figures rows;       // row calls under this owner
    int32_t open_us;
    dbs_trace_figures calls[6];   // execute 2, fetch 3, break 4
    int32_t close_us;
    dbs_trace_begin pending[DBS_TRACE_PENDING];
};

// Non-zero while the event trace is on (the wrappers are installed). The
// SQL layer then publishes the network statement id of the work in hand in
// dbs_trace_net_stmt_id (0 when done); each begin record a call keeps
// carries the id of its begin.
extern int32_t dbs_trace_on;
extern int32_t dbs_trace_net_stmt_id;

// Installs the wrappers when the statement category is on, restores the
// driver's slots when it is off.
void dbs_trace_install(void);
int dbs_trace_installed(void);
// The init step: installs the wrappers when the category is on and
// registers dbs_trace_install as the trace log's settings-changed hook.
void dbs_trace_setup(void);
int dbs_trace_exec_row(dbs_cursor* cursor, int32_t command, void* argument);
int dbs_trace_stmt_open(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* statement);
int dbs_trace_stmt_execute(dbs_stmt_head* statement, int32_t count, int32_t* result);
int dbs_trace_stmt_fetch(dbs_stmt_head* statement);
int dbs_trace_stmt_break(dbs_stmt_head* statement);
int dbs_trace_stmt_close(dbs_stmt_head* statement);
int32_t dbs_trace_next_number(void);
dbs_trace_rec* dbs_trace_entry(intptr_t key);
void dbs_trace_entry_free(intptr_t key);
void dbs_trace_text_record(int32_t number);
void dbs_trace_stamp(int32_t code, int32_t value);
void dbs_trace_set_owner(void* owner);
void dbs_trace_clear_owner(void);

// Session events. The session functions call the entry points only while
// the trace log's session category word is not 0 (dbs_trace_session_on),
// so with 0 the hook stays unchosen.
int dbs_trace_session_on(void);
void dbs_trace_open_session(int32_t session_id);   // event 5
void dbs_trace_exec_session(int32_t session_id);   // event 6
void dbs_trace_close_session(int32_t session_id);  // event 7
void dbs_trace_hook_init(int32_t event, int32_t session_id);
void dbs_trace_event(int32_t event, int32_t session_id);
void dbs_trace_none(int32_t event, int32_t session_id);
extern void (*dbs_trace_hook)(int32_t event, int32_t session_id);
