// The driver log: the framework's own trace file, guarded by category bits
// of its mask. Writers of all driver processes serialise on an OFD write
// lock of the log's lock file ("<log>.lock"); within a process a nesting
// depth makes the outermost write one unit, so a dump of many lines is never
// interleaved with another process's lines. The kernel drops the lock when
// a writer dies.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

struct dbs_column;
struct dbs_cursor;
struct dbs_dd;

// Categories (bits of the mask).
enum : int32_t {
    DBS_LOG_DICT = 0x1,
    DBS_LOG_QUERY = 0x2,
    DBS_LOG_PLAN = 0x4,
    DBS_LOG_ROW = 0x8,
    DBS_LOG_TABLE = 0x10,
    DBS_LOG_DB = 0x20,
    DBS_LOG_DBMS = 0x40,
    DBS_LOG_ADMIN = 0x80,
    DBS_LOG_SQL = 0x100,
    DBS_LOG_DEBUG = 0x200,
    DBS_LOG_QPS = 0x400,
    DBS_LOG_DUB = 0x800,
    DBS_LOG_LOCKS = 0x10000,
};

// The active category mask that callers test; 0 while the log is off.
extern int32_t dbs_log_active;
inline bool dbs_log_on(int32_t bits) { return (dbs_log_active & bits) != 0; }

// --- the file ---------------------------------------------------------------
int dbs_log_start(void);   // reads dbslog; 0, or -1 when the file cannot be opened
int dbs_log_open(void);    // 0 or -1
void dbs_log_close(void);
int dbs_log_is_open(void);
int32_t dbs_log_mask(void);
// The path the log opens ("$$" replaced by the process id), into buffer: 0,
// or -1 (buffer empty) when it does not fit.
int dbs_log_path(char* buffer, int size);
// Opens a file of the driver's logs (driver log, statistics, profile,
// log.sql) for appending: never through a link, only the user's own file,
// mode 0600 (they hold row values and SQL). NULL with errno.
FILE* dbs_log_open_private(const char* path);
// Mode 2 enters a write unit, mode 0 leaves it; the outermost takes and
// releases the lock.
void dbs_log_lock(int mode);

// --- writing ----------------------------------------------------------------
int dbs_log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int dbs_log_vprintf(const char* fmt, va_list ap);
int dbs_log_category(int32_t bits, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int dbs_log_debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends "SQL> %s\n" to "log.sql" in the current directory.
void dbs_log_sql(const char* text);

// --- dumps ------------------------------------------------------------------
void dbs_log_dd(const dbs_dd* dd, const char* label);
void dbs_log_column(const dbs_column* column, const char* row);
void dbs_log_column_record(const dbs_column* record, const char* value);
void dbs_log_value(int type, const char* value, int size);
void dbs_log_host_value(int type, const void* value, int length);

// One statement parameter, as the statement layer and the query processor
// hand them to the driver.
struct dbs_bind {
    int32_t type;           // storage type; 14 and 15 carry a lock kind
    int32_t flags;          // DBS_BIND_*
    const char* name;       // column name, or NULL ("Special")
    const void* value;      // host form; NULL: [NULL]
    int32_t length;
};
enum : int32_t {
    DBS_BIND_NULL = 0x1,
    DBS_BIND_ERROR = 0x2,
    DBS_BIND_CLEAR = 0x4,
    DBS_BIND_UNREF = 0x8,
};

// --- names (one process buffer that the next call overwrites) -------------
const char* dbs_row_command_name(int code);
const char* dbs_table_command_name(int code);
const char* dbs_transaction_command_name(int code);
const char* dbs_type_name(int type);
const char* dbs_lock_kind_name(int kind);
const char* dbs_errno_names(int32_t code);

// The transaction event hook of the binary trace log: event 5 with the
// session id at a commit, 6 at an abort.
extern void (*dbs_trans_trace_event)(int32_t event, int32_t value);
