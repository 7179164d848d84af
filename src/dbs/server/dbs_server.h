// The driver server process: start-up, the request loop, init and detach,
// process end, and the administrative commands of the message pipe.
#pragma once

#include <cstdint>

struct al_stream;
struct msg_pipe;

// The server's own state beside the descriptor.
struct dbs_server_state {
    al_stream* input;           // requests
    al_stream* output;          // replies
    char name[32];              // "db.%d" for checkpoint lines
    char err_file[512];         // "%s/%s%d.err", empty when not redirected
    char* compnr_spec;          // copy of the init's company-number specification
    char* root;                 // copy of the client's installation root
    int32_t init_count;
    int32_t current_type;       // request type being served
    int combo;                  // 1 in a combined (in-process) driver
    int registered;             // the input is in the IPC wait loop
    msg_pipe* pipe;
};
extern dbs_server_state dbs_server;

// Connects the streams and prepares the server (see the README). With
// register_loop the input joins the IPC wait loop and the message pipe is
// made.
int dbs_server_startup(int argc, char** argv, int register_loop);
// Whether a client started the process: DB_MANUAL is set, or the command
// line carries the transport arguments of an IPC connection (a server
// started by hand would wait for ever for its requests).
int dbs_started_by_client(int argc, char** argv);
// Signals, program name, environment and the stderr file of a stand-alone
// driver.
void dbs_process_start(int argc, char** argv);
// Serves exactly one request; 0, or -1 when the connection must end (end of
// input, a type byte that names no request, a request that cannot be read).
int dbs_serve_request(al_stream* in, al_stream* out);
// The wait loop's handler: one request; the end of the connection ends the
// process through dbs_on_sigterm.
void dbs_handle_request(al_stream* in, void* out);
// An in-process caller's turn on the two global streams.
int dbs_serve_one(void);
// Serves requests until the input ends or SIGTERM marks the stop, then ends
// the process in order (exit 0).
[[noreturn]] void dbs_server_loop(void);
int dbs_exec_XXX(struct dbs_msg* msg);
// 1 once SIGTERM marked the stop.
int dbs_stop_requested(void);
// Makes the reads of the request input end when the stop is marked, also
// in the middle of a request (dbs_stop_read.cpp).
void dbs_input_stops_on_sigterm(al_stream* in);
int dbs_detach_server(void);
[[noreturn]] void dbs_on_sigterm(int sig);

// --- administrative commands ---
enum { DBS_ADMIN_RECORD = 536, DBS_ADMIN_USER = 264, DBS_ADMIN_ARG = 256, DBS_ADMIN_COMBO = 0x100 };
// The command record of the message pipe.
struct dbs_admin_record {
    int32_t word;
    int32_t status;
    char user[DBS_ADMIN_USER];  // for logging only
    int32_t command;            // host byte order
    char argument[DBS_ADMIN_ARG];
    int32_t result;
};
static_assert(sizeof(dbs_admin_record) == DBS_ADMIN_RECORD, "the pipe's command record");
// Handles one command; the record is answered in place. A text the command
// sends on the pipe (its only other answer) goes to *text. peer_uid is the
// real user of the pipe's client (from the socket), logged beside the user
// name the record claims; -1 when unknown.
void dbs_admin_command(dbs_admin_record* record, const char** text, long peer_uid = -1);
// The handler of the message pipe's connect event (msgpipe_set_handler):
// takes the client, reads one message and answers a command record.
void dbs_msg_pipe_handler(int event, void* pipe);
// The administrative driver commands by com_code on a buffer with a 16-bit
// count (the buffer holds at least DBS_CMD_MAX bytes). 0 or -1.
int dbs_exec_admin(uint16_t* count, int32_t com_code, char* data);
// A driver command as a database driver hands it on: a big-endian com_code
// and the administrative command's bytes, given to dbs_exec_admin in place
// (count in and out). Fewer than four bytes: nothing to do (0).
int dbs_exec_admin_command(char* buffer, uint16_t* count);
void* dbs_combo_smoketest(void* block, int32_t* out_id);
