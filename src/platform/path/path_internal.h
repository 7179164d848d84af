// Records and functions shared by the files of the path module: the
// file-definition tables, their lookup, and the masking of passwords in
// traces and reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/path/path.h"

struct al_stream;

enum {
    FD_KEY_MAX = 63,        // characters of a key with its user prefix and company suffix
    FD_LINE_MAX = 4094,     // characters of a definition-file line
    FD_NAME_MAX = 31,       // characters of a package or remote machine name
    PATH_TRACE = 0x400,     // debug_level bit of the explode traces
};

// Flags of fd_table_parse.
enum {
    FD_PARSE_COMPANY = 1,  // isamdef/auditdef: a company field follows the keys
};

// Expansion result of an entry's path list.
enum {
    FD_PLAIN = 1,  // used as it stands
    FD_DYN = 2,    // contains ${DYN_PATH_ELEMS}
};

// One key of a definition table.
struct fd_entry {
    const char* paths;    // path list, ':'-separated (shared by entries with equal lists)
    const char* key;      // "[{user}]key[|field]"
    int32_t expansion;    // FD_PLAIN or FD_DYN
    char* buffer;         // FD_DYN: the path list with the elements put in
    int32_t buffer_size;  // bytes of buffer
    char* dyn_text;       // the DYN_PATH_ELEMS text buffer was built for
};

// One definition file, read once.
struct fd_table {
    fd_entry* entries;  // sorted by key (byte order)
    int32_t count;      // entries; -1 while not read (or when it could not be read)
    char remote[32];    // machine the file lies on (no entries then); empty: local
    char package[32];   // package combination of an fd table
    uint8_t loaded;     // a read was attempted
    fd_table* next;     // next table of the package chain
};

// --- tables (fd_tables.cpp) -------------------------------------------------

// The fd table of a package (empty or null: the process's package
// combination), read on first use; null when it cannot be read.
fd_table* fd_table_for_package(const char* package);
// The isamdef or auditdef table ("isamdef", "auditdef"), read on first use;
// null when it cannot be read.
fd_table* def_table_load(const char* which);
// Reads "lib/fd<version>.<package>" into table; 0, or -1 (logged).
int fd_table_load(fd_table* table, const char* package);
// Reads the definitions of stream into table (see the flags); 0 or -1.
int fd_table_parse(fd_table* table, al_stream* stream, int flags);

// --- lookup (fd_lookup.cpp) -------------------------------------------------

int fd_entry_compare(const void* a, const void* b);
// The entry with exactly this key, or null.
fd_entry* fd_search_key(const fd_table* table, const char* key);
// Finds the entry of name (company number C, -1: none) and points the path
// cursor at its path list; 1, or 0 when there is none.
int fd_lookup(const char* name, fd_table* table, int company);
// The next path of the current entry into out (EXPAND_PATH_SIZE bytes);
// index 0 looks name up first. 1 when a path was copied, else 0.
int fd_next_path(fd_table* table, const char* name, char* out, int index, int company);
// Frees what lookups built in the entries of a table of the caller's own
// (the entries and their texts are left to their pool) and forgets the
// path cursor when it is on that table.
void fd_table_release(fd_table* table);

// --- typed names (explode_typed.cpp) ----------------------------------------

// The n-th (from 1) candidate of a typed name into out (EXPLODE_PATH_SIZE
// bytes); machine is the "machine!" prefix of the name, or empty. 1, else 0.
int explode_typed_name(fd_table* table, char* out, const char* name, int kind, int n, int company,
                       const char* machine);

// --- masking and traces (path_mask.cpp) -------------------------------------

// A copy of text with the password of every credential form
// (":user:password:root@") replaced by "****"; cut to the buffer.
struct masked_text {
    char text[EXPAND_PATH_SIZE];
    explicit masked_text(const char* source);
};
// True when traces of level would be written.
bool path_tracing(int level);
// The source file shown in the path module's reports.
extern const char path_log_source[];
