// Opening streams and operating on files by name. A name is a plain path, a
// logical name (options, ';'-separated alternatives, typed names, ${NAME}),
// or a remote name "machine!path", optionally behind a credential part
// ":user:password:root@". Remote files and operations go to a file-server
// program on the machine over one connection (fs_node) per host and logon
// name; fs_client.h describes that protocol.
//
// Every failure sets errno and al_last_error to the same number. The last
// explode path (platform/path/path.h) is set by the openers and explosions
// here; it never keeps a credential part.
#pragma once

#include <cstdint>

#include <sys/stat.h>

#include "platform/stream/stream.h"

// --- opening ------------------------------------------------------------------

// Opens name (local, logical or remote) in mode ("r", "w+", "rt" ...): the
// exploded candidates are tried in turn, except that a permission failure
// (EACCES) of a writing mode stops the search. Local streams get buffer_size
// bytes (-1: 4096), remote streams 4088. Files are created with mode 0666
// less the umask. The stream, or null.
al_stream* sopen(const char* name, const char* mode, int32_t buffer_size);
al_stream* sopen_dflt(const char* name, const char* mode);  // buffer_size -1
// Opens path as a plain local file: no expansion, no alternatives, no
// remote names. For names that come from outside the installation's own
// configuration (a command line, a request document).
al_stream* sopen_local(const char* path, const char* mode, int32_t buffer_size);

// Explodes name once and keeps the first candidate (else the name) as the
// last explode path, opening nothing. 1, or 0 when a credential form has no
// at sign.
int get_explode_fname(const char* name);
// stream_stat of each exploded alternative in turn up to the first success;
// the last explode path becomes that alternative, else the name. 0 or -1.
int stream_stat_with_explode(const char* name, struct stat* out);

// --- traces -------------------------------------------------------------------

// Writes a trace line (at most 2047 characters) when every bit of level is
// set in debug_level: to the hook, else to the error stream. errno is kept
// and al_last_error set to it.
void strm_trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
typedef void (*strm_trace_fn)(const char* text);
void strm_set_trace_hook(strm_trace_fn hook);  // null: the error stream

// Trace levels (bits of debug_level).
enum {
    STRM_TRACE_STEPS = 0x400,  // every explode and open step
    STRM_TRACE_OPENS = 0x80000,  // successful opens
};

// --- operations by name -------------------------------------------------------
// A name is remote when it has a credential part or its ${NAME} expansion
// holds a '!'; a local name that cannot be expanded fails with EINVAL. An
// unreachable file server gives ENOENT.

int stream_access(const char* name, int mode);  // mode bits 2 write, 4 read; 0 or -1
// 1 directories made (remote: the server reports success), 0 a local
// directory existed, -1 failure.
int stream_mkdir(const char* name);
int stream_stat(const char* name, struct stat* out);  // 0 or -1
// 0 or -1; IPC and memory streams give -1 (EBADF).
int stream_fstat(al_stream* s, struct stat* out);
int stream_unlink(const char* name);  // 0 or -1
int stream_remove(const char* name);  // 1, or stream_unlink's failure
int stream_rmdir(const char* name);   // 1, or a negative failure
int stream_chmod(const char* name);   // mode 0664; 0 or -1
// Sends the name and two texts (null: empty) to the file server; for a
// local name only the expansion is done. 0 or -1.
int stream_op119(const char* name, const char* first, const char* second);
// Results: 0; -1 (a name not found or not expanded, an open failed); -2 a
// read error; -3 a write error or a failure of the server's own copy or
// move; -4 the source of a move could not be removed (the target is then
// removed too). A failed copy removes its target.
int stream_move_or_copy(const char* from, const char* to, int move);
int stream_copy(const char* from, const char* to);
int stream_move(const char* from, const char* to);
// Drive type, volume name (at most size - 1 characters; ERANGE when longer)
// and serial number of the file system whose root is named; out arguments
// may be null. 0 or -1.
int stream_drive_info(const char* root, int* drive_type, char* name, int size, uint32_t* serial);

// --- directory listings -------------------------------------------------------

struct fs_node;

// An open directory listing (zeroed, tracked, default pool).
struct stream_listing {
    int32_t number;  // a host directory slot, or the file server's handle
    fs_node* node;   // the file-server connection; null for local listings
};
enum { STREAM_ENTRY_SIZE = 2048 };  // the entry-name buffer of remote listings

stream_listing* stream_opendir(const char* name);
// A tree listing of depth levels (0: the deepest allowed).
stream_listing* stream_find(int depth, const char* name);
// The next entry whose kind (1 directory, 4 file) is in the mask (0: both),
// or null at the end. The name stays valid until the next stream_readdir;
// kind, mode and size (each may be null) are filled for an entry.
const char* stream_readdir(stream_listing* l, int kind_mask, int32_t* kind, int32_t* mode, uint32_t* size);
int stream_rewinddir(stream_listing* l);  // 0, -1, or -3 for a bad local slot
int stream_closedir(stream_listing* l);   // 0 or -1; the record is freed

// --- open streams -------------------------------------------------------------

// 1 binary, 0 text or unknown (IPC streams 0, memory streams 1).
int stream_is_binary(al_stream* s);
// Lock kinds 1 to 4. Local streams: stream_lock takes a read (3) or write
// (4) lock of the whole file; stream_lock_region applies an unlock record
// over the region (kinds 1, 2; length >= 1, offset >= 0) or the whole file
// (kinds 3, 4); stream_lock_test is not available locally (EINVAL). Remote
// streams ask the server. IPC and memory streams give -1.
int stream_lock(al_stream* s, int kind);
int stream_lock_region(al_stream* s, int kind, int32_t offset, int32_t length);
int stream_lock_test(al_stream* s, int kind, int32_t offset, int32_t length);

// --- file-server connections and remote streams -------------------------------

// The connection for a (logical) remote name, exploding it; null (ENOENT).
fs_node* host_explode_node(const char* name);
// The connection for an exploded remote name, made on first use; null.
fs_node* host_node(const char* name);
// Ends every connection (command 127) and empties the list.
void host_close_all(void);

// Opens a remote file for stream s: buffer (FS_PATH_SIZE bytes) holds the
// exploded name and receives "host!<the server's path>". 0 or -1.
enum { FS_PATH_SIZE = 256 };
int r_open(const char* name, al_stream* s, char* buffer, int32_t open_flags);
// Stream callbacks of remote files; the cookie is the stream.
int32_t r_read(intptr_t cookie, void* buffer, int32_t length);
int32_t r_write(intptr_t cookie, const void* buffer, int32_t length);
int64_t r_seek(intptr_t cookie, int64_t offset, int whence);
int r_close(intptr_t cookie);

// How the client reaches a file server: the attach function fills pair
// (pair[0] replies, pair[1] requests) for an attach text "host!program";
// 0 or -1. The default is ipc_attach.
typedef int (*fs_attach_fn)(const char* attach_text, int argc, char** argv, al_stream** pair);
// Installs fn (null: the default); gives the function installed before.
fs_attach_fn fs_set_attach(fs_attach_fn fn);
