// The request record that the receive, execute and send functions of one
// request share, the request types, and the receive, execute and send
// tables. Each receive function fills the fields its type uses; the record
// is not cleared between requests.
#pragma once

#include <cstdint>

#include "dbs/dd/dbs_dd.h"  // DBS_MISSING_MAX: entries of a missing-dictionary list
#include "dbsbase/wire/dbs_wire.h"

struct al_stream;
struct dbs_session;

enum dbs_msg_type : int32_t {
    DBS_MSG_INIT = 0,
    DBS_MSG_DETACH_SERVER = 1,
    DBS_MSG_OPEN_SESSION = 2,
    DBS_MSG_CLOSE_SESSION = 3,
    DBS_MSG_TABLE = 4,
    DBS_MSG_TRANSACTION = 5,
    DBS_MSG_EXEC_SESSION = 6,
    DBS_MSG_DRIVER_COMMAND = 7,
    DBS_MSG_DDINFO = 8,
    DBS_MSG_ROLES = 9,
    DBS_MSG_SQL_PACKET = 10,
    DBS_MSG_UPDATE = 11,
    DBS_MSG_READ_EQ = 12,
    DBS_MSG_COMPNR = 13,
    DBS_MSG_AUDITCOLS = 14,
    DBS_MSG_ALTER_TABLE = 15,
    DBS_MSG_QUERY = 17,
    DBS_MSG_BLOB = 18,
    DBS_MSG_TYPES = 19,  // table size; 16 names no request
};

enum {
    DBS_CMD_MAX = 4096,      // bytes of a session or driver command
    DBS_BLOB_LOCATOR = 22,
};
// Blob actions.
enum { DBS_BLOB_READ = 110, DBS_BLOB_APPEND = 111, DBS_BLOB_CLEAR = 112, DBS_BLOB_SIZE = 113 };

// One missing dictionary of a reply.
struct dbs_missing {
    char name[9];
    int16_t compnr;
};

struct dbs_msg {
    int32_t type;
    int32_t result;           // dbs_errno after execution
    int32_t session_id;
    int lost;                 // the request could not be read whole: end the connection after the reply

    // init
    int32_t client_value;
    int16_t float_format;
    int16_t number_format;
    int32_t protocol;
    char client_name[9];
    char tools_version[16];
    char compnr_spec[256];
    char root[256];
    int no_refs;              // "NO REFS" came before the root
    char* langs;              // "%s:%c\n" lines, or NULL (kept across requests)
    int32_t langs_capacity;
    // init reply
    int32_t max_sessions;
    int32_t pid;
    int32_t flags;
    int32_t reply_protocol;
    int32_t schedule;

    // open and close session
    char session_name[16];
    int32_t mode;             // close mode; read-by-key and alter-table mode

    // table, read by key, alter table, blob
    char table[9];
    int32_t compnr;
    int32_t command;          // table and transaction command word
    int32_t argument;
    int32_t session_value;
    int32_t trans_values[3];

    // session and driver command
    int32_t com_code;
    uint16_t length;
    char* data;               // the bytes; the driver may replace the pointer
    char cmd[DBS_CMD_MAX];

    // grown buffers (SQL packet, key row, alter data, blob data)
    char* packet;
    int32_t packet_capacity;
    int32_t packet_length;
    // a packet block longer than dbs_wire_max: its length (0 none); only
    // its head (packet_length bytes) was kept, for the refusal's reply
    int32_t packet_refused;
    // the SQL layer's reply, sent from its own buffer (valid until the
    // layer's next packet)
    const char* sql_reply;
    int32_t sql_reply_length;
    char* key;
    int32_t key_capacity;
    int32_t key_length;
    char* alter;
    int32_t alter_capacity;
    int32_t alter_length;
    int32_t alter_result;

    // blob
    int32_t action;
    char column[9];
    int32_t offset;
    int32_t blob_flag;
    int32_t blob_length;
    char locator[DBS_BLOB_LOCATOR];
    char* blob;
    int32_t blob_capacity;
    int32_t blob_size;

    // query
    int32_t query_handle;

    // update
    int32_t n_update_tables;

    // missing dictionaries of the table, read, update and alter replies
    int32_t n_missing;
    dbs_missing missing[DBS_MISSING_MAX];
};

typedef void (*dbs_recv_fn)(dbs_msg* msg, dbs_wire_in* in);
typedef int (*dbs_exec_fn)(dbs_msg* msg);
typedef void (*dbs_send_fn)(dbs_msg* msg, al_stream* out);

// Indexed by request type; a type that names no request has NULL entries.
extern dbs_recv_fn dbs_recv_fns[DBS_MSG_TYPES];
extern dbs_exec_fn dbs_exec_fns[DBS_MSG_TYPES];
extern dbs_send_fn dbs_send_fns[DBS_MSG_TYPES];
// Installs the three tables (start-up). An entry already set, by the request
// loop above the core (src/loop), stays.
void dbs_install_tables(void);
// 1 when type names a request.
int dbs_msg_type_known(int32_t type);

// Adds a missing dictionary to the request's list (once per name and number).
void dbs_msg_add_missing(dbs_msg* msg, const char* name, int32_t compnr);
// While dictionaries are pending: their missing tables into the request's
// list, dbs_errno 513 and 1; else 0.
int dbs_msg_pending(dbs_msg* msg);

// --- receive and send functions, by type ---
void dbs_recv_init(dbs_msg*, dbs_wire_in*);
void dbs_recv_nothing(dbs_msg*, dbs_wire_in*);
void dbs_recv_open_session(dbs_msg*, dbs_wire_in*);
void dbs_recv_close_session(dbs_msg*, dbs_wire_in*);
void dbs_recv_table(dbs_msg*, dbs_wire_in*);
void dbs_recv_transaction(dbs_msg*, dbs_wire_in*);
void dbs_recv_exec_session(dbs_msg*, dbs_wire_in*);
void dbs_recv_driver_command(dbs_msg*, dbs_wire_in*);
void dbs_recv_ddinfo(dbs_msg*, dbs_wire_in*);
void dbs_recv_sql_packet(dbs_msg*, dbs_wire_in*);
void dbs_recv_update(dbs_msg*, dbs_wire_in*);
void dbs_recv_read_eq(dbs_msg*, dbs_wire_in*);
void dbs_recv_auditcols(dbs_msg*, dbs_wire_in*);
void dbs_recv_alter_table(dbs_msg*, dbs_wire_in*);
void dbs_recv_query(dbs_msg*, dbs_wire_in*);
void dbs_recv_blob(dbs_msg*, dbs_wire_in*);

void dbs_send_init(dbs_msg*, al_stream*);
void dbs_send_errno(dbs_msg*, al_stream*);          // the errno as the only field
void dbs_send_open_session(dbs_msg*, al_stream*);
void dbs_send_table(dbs_msg*, al_stream*);
void dbs_send_transaction(dbs_msg*, al_stream*);
void dbs_send_command(dbs_msg*, al_stream*);        // types 6 and 7
void dbs_send_sql_packet(dbs_msg*, al_stream*);
void dbs_send_update(dbs_msg*, al_stream*);
void dbs_send_read_eq(dbs_msg*, al_stream*);
void dbs_send_alter_table(dbs_msg*, al_stream*);
void dbs_send_query(dbs_msg*, al_stream*);
void dbs_send_blob(dbs_msg*, al_stream*);

// --- execute functions ---
int dbs_exec_init(dbs_msg*);
int dbs_exec_detach_server(dbs_msg*);
int dbs_exec_open_session(dbs_msg*);
int dbs_exec_close_session(dbs_msg*);
int dbs_exec_table(dbs_msg*);
int dbs_exec_transaction(dbs_msg*);
int dbs_exec_session(dbs_msg*);
int dbs_exec_driver_command_msg(dbs_msg*);
int dbs_exec_done(dbs_msg*);                         // work done while receiving
int dbs_exec_sql_packet(dbs_msg*);
// The SQL request's reply block, sent from the layer's own buffer (valid
// until the layer's next packet); none answers an empty block. 0.
int dbs_sql_packet_reply(dbs_msg* msg, const char* reply, int32_t length);
int dbs_exec_update(dbs_msg*);
int dbs_exec_read_eq(dbs_msg*);
int dbs_exec_alter_table(dbs_msg*);
int dbs_exec_blob(dbs_msg*);
