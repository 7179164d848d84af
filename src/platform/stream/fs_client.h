// The client side of the remote-file protocol: the connection record, the
// command codes and the request and reply helpers shared by the openers and
// the operations by name.
//
// Wire format: every request is a 16-bit command code and its arguments,
// written to the request stream and flushed; the reply is read from the
// reply stream. Integers are big-endian, texts their bytes and one NUL.
// Unless a command says otherwise a reply starts with a 16-bit error number
// (0 success, else an errno value) and its other fields follow in every
// case; only the descriptor of an open (100) is sent on success alone. The
// replies of 122 (read listing) carry no error number, 127 has no reply.
//
// Every length and text that the server sends is capped at what was asked
// and at the receiving buffer: a reply that breaks a cap, or that the stream
// cannot deliver, is a protocol error (EPROTO) and leaves the connection
// unusable, since it is out of step from then on.
#pragma once

#include <cstdint>

#include "platform/stream/sopen.h"

enum {
    FS_OPEN = 100,
    FS_CLOSE = 101,
    FS_READ = 102,
    FS_WRITE = 103,
    FS_SEEK = 104,
    FS_ACCESS = 105,
    FS_MKDIR = 106,
    FS_STAT = 107,
    FS_FSTAT = 108,
    FS_UNLINK = 109,
    FS_LOCK = 111,
    FS_LOCK_REGION = 112,
    FS_LOCK_TEST = 113,
    FS_CHMOD = 115,
    FS_RENAME = 116,
    FS_RMDIR = 117,
    FS_OP119 = 119,
    FS_OPENDIR = 120,
    FS_FIND = 121,
    FS_READDIR = 122,
    FS_REWINDDIR = 123,
    FS_CLOSEDIR = 124,
    FS_VOLUME = 125,
    FS_COPY = 126,
    FS_END = 127,
    FS_BINARY = 128,
};

enum {
    FS_HOST_SIZE = 32,     // host name with its NUL
    FS_LOGON_MAX = 256,    // characters of a logon name
    FS_PASSWORD_LEN = 32,  // characters of the password text of a credential form
    FS_STREAM_BUFFER = 4088,  // buffer of remote streams
};

// One file-server connection (zeroed, tracked, default pool), shared by every
// remote file and operation with the same host and logon name.
struct fs_node {
    char host[FS_HOST_SIZE];        // host name
    char logon[FS_LOGON_MAX + 1];   // user of the credential form; empty for plain names
    al_stream* reply;               // replies from the server
    al_stream* request;             // requests to the server
    fs_node* next;                  // next connection of the process's list (newest first)
    int32_t broken;                 // a reply was bad: every further request fails (EPROTO)
};

// --- names --------------------------------------------------------------------

// The name proper of a name: the text after the last at sign of a credential
// form (a name beginning with ':'), else the name; null (with the trace of
// the valid forms and EINVAL) for a credential form without an at sign.
const char* fs_name_proper(const char* name);
// The credential part of name put in front of candidate, into out (size
// bytes); candidate alone for other names. false (ENAMETOOLONG) when it does
// not fit.
bool fs_with_credentials(const char* name, const char* candidate, char* out, int size);
// A copy of name with the password of a credential form hidden, for traces.
struct fs_masked {
    char text[1024];
    explicit fs_masked(const char* name);
};
// The path of a request: the text after the first '!' of an exploded name.
const char* fs_remote_path(const char* exploded);

// Sorts a name for the operations by name: 1 remote, 0 local (the expanded
// path in local, PATH_EXPAND_MAX bytes), -1 (EINVAL) when it cannot be
// expanded.
int fs_classify(const char* name, char* local);
// host_explode_node that also gives the exploded candidate (FS_PATH_SIZE bytes).
fs_node* fs_explode_node(const char* name, char* exploded);

// --- requests and replies -----------------------------------------------------

// Starts a request: false (EPROTO) on a broken connection.
bool fs_begin(fs_node* n, int code);
void fs_put_short(fs_node* n, int value);
void fs_put_long(fs_node* n, int32_t value);
void fs_put_text(fs_node* n, const char* text);  // null: empty
// Flushes the request: 0, or -1 (the connection is broken).
int fs_send(fs_node* n);
int fs_get_short(fs_node* n);
int32_t fs_get_long(fs_node* n);
// Reads a text into buffer (size bytes); a longer text is read whole and
// gives false.
bool fs_get_text(fs_node* n, char* buffer, int size);
// Reads length bytes; false when fewer arrived.
bool fs_get_data(fs_node* n, void* buffer, int32_t length);
// Marks the connection broken: errno EPROTO, -1.
int fs_bad_reply(fs_node* n);
// Ends a reply: -1 (EPROTO, broken) when the reply stream failed or ended;
// -1 with errno err for a non-zero error number; else 0.
int fs_end_reply(fs_node* n, int err);

// Sends code with the path of the exploded name and, for FS_ACCESS and
// FS_CHMOD, the mode; 0 or -1.
int fs_path_command(fs_node* n, const char* exploded, int code, int mode);
// host_path_command: the node by host_explode_node (none: ENOENT, -1), then
// fs_path_command.
int host_path_command(const char* name, int code, int mode);

// Sends a stat request (107 or 108) and reads its reply: the stat record
// into out; 0 or -1 (out unchanged).
int fs_stat_reply(fs_node* n, struct stat* out);
// Command 107 for the path of an exploded name; 0 or -1.
int fs_stat_path(fs_node* n, const char* exploded, struct stat* out);
// The local stat, with one trailing separator removed (not from "/" or a
// drive root "x:/"); 0 or -1.
int stat_trimmed(const char* path, struct stat* out);

// The process's connections, newest first.
extern fs_node* fs_nodes;
