// The binary trace log and the checkpoint log.
//
// Trace log: typed records of a process in one file, each a 12-byte header
// (host address, process id, record type, payload length, all in network
// order) and a payload whose numeric fields are in network order too, so a
// trace written on one host reads on another. Five categories (record types
// 0 "proc" to 4 "sql") each have a level mask and a time threshold, set by a
// small command language in the resource "krev". The file is "krevlog",
// by default "<tmp>/krev.<pid>"; it is created new (never through a link),
// mode 0660, and may lie only in the temporary or the log directory.
//
// Checkpoint log: with CHKPNT=1, timed text lines (wall, user and system time
// since a sample, process totals, a tag and a message) in
// "<tmp>/chkpnt<pid>.log" or CHKPNT_FILE.
//
// State is process-wide and unguarded: one thread writes its own trace.
#pragma once

#include <cstdarg>
#include <cstdint>

// --- records -----------------------------------------------------------------

enum {
    KREV_HEADER_SIZE = 12,
    KREV_MAX_PAYLOAD = 0xfffd,  // longest payload of a record
    KREV_CATEGORIES = 5,
    KREV_ESCAPE = 0x7fff,       // subtype of a timed payload: elapsed time, then the real payload at 8
    KREV_TEXT_SIZE = 1024,      // bytes of the krev and krevlog resources
};

// Categories (record types).
enum { KREV_PROC = 0, KREV_SESS = 1, KREV_RETRY = 2, KREV_TRANS = 3, KREV_SQL = 4 };

// Subtypes of the process records (type 0).
enum { KREV_P_START = 0, KREV_P_STOP = 1, KREV_P_HOST = 2, KREV_P_SETTINGS = 3, KREV_P_MESSAGE = 4 };

// A time stamp inside a payload: seconds since 1970 and nanoseconds, each a
// 32-bit word of its own.
struct krev_time {
    int32_t sec;
    int32_t nsec;
};

// A timed entry (krev_timed_begin .. krev_timed_end).
struct KrevTimedSlot {
    int32_t start_sec;
    int32_t start_nsec;
    unsigned char* payload;  // 24 bytes: escape, elapsed time, then subtype and key at 8
    int32_t length;          // 24
};

// Converts the numeric fields of a payload of length bytes in place:
// direction 0 to network order, 1 from it. Fields that do not fit inside the
// length are left alone. The layout is chosen by type and subtype (the
// subtype read before converting to network order, after converting from it).
void krev_to_network(int type, void* payload, int length, int direction);
void krev_payload_to_network(int type, void* payload, int length);
void krev_payload_from_network(int type, void* payload, int length);
// The address of a payload's time stamp (after an escape), or null.
krev_time* krev_record_time(int type, void* payload);

// --- the log -----------------------------------------------------------------

// Log states.
enum { KREV_CLOSED = 0, KREV_READING = 1, KREV_WRITING = 2, KREV_FAILED = 3 };

typedef void (*krev_hook_fn)(void);
typedef void (*krev_message_hook_fn)(const char* text);

// Only the first call does anything: registers the resources, names the
// default file, writes (or queues) the start record (krev_open_recorded) or
// makes later changes of "krev" stored without being applied
// (krev_open_changeable), applies the settings, reopens an open log and
// calls the open hook.
void krev_open(int flag);
void krev_open_changeable(void);  // krev_open(1)
void krev_open_recorded(void);    // krev_open(0)

// Writes one record (queued process records first): -1 refused (over
// KREV_MAX_PAYLOAD bytes, or the log cannot be written), 0 nothing to write,
// else the write's result. The payload is converted in place.
int krev_write(int type, void* payload, int length);
// Keeps a copy of a type-0 payload until the next write; 0, -1 out of memory.
int krev_queue(int length, const void* payload);
// The next record of a category with a nonzero level mask, its payload in
// host order in a buffer of the log's: the payload length, 0 at the end,
// negative on error (type 0xffff, pid -1, host 0, length 0, no payload).
int krev_read(int* type, uint32_t* host, int32_t* pid, void** payload, int* length);
// Writes a header and a payload with one write; the write's result.
int krev_write_parts(const void* header, const void* payload, int length);

int krev_state(void);
int krev_close(void);
// Closes an open log and reopens it in the same state; then the open hook.
// The change notifier of "krevlog".
int krev_reset(void);
// At exit: the stop record and the close, when the log is open.
void krev_exit(void);
// Sets "krevlog" and reopens an open log; 0, or -1 for a name too long.
int krev_set_log_file(const char* name);
const char* krev_log_file(void);

krev_hook_fn krev_set_open_hook(krev_hook_fn hook);
krev_hook_fn krev_set_settings_hook(krev_hook_fn hook);
krev_message_hook_fn krev_set_message_hook(krev_message_hook_fn hook);

// --- settings ----------------------------------------------------------------

// Setters answer the old value; a negative threshold is stored as -1 (off).
int32_t krev_set_level(int category, int32_t mask);
int32_t krev_get_level(int category);
int32_t krev_set_threshold(int32_t microseconds, int category);
int32_t krev_get_threshold(int category);

// Parses the configuration text of "krev" (if any), writes its normal form
// back, records changed settings and calls the settings hook. The change
// notifier of "krev"; 0.
int krev_apply_settings(void);
// The configuration text ("krev"): the normal form once applied.
const char* krev_config_text(void);
// Runs the configuration language on text; 0, or -1 when it stopped at a
// syntax error (what came before stays applied).
int krev_parse_config(const char* text);

// --- process records and timed entries ---------------------------------------

int krev_start_record(void);
int krev_stop_record(void);
int krev_host_record(const char* host_name, int32_t number);
int krev_settings_record(const char* text);
int krev_message(const char* text);

// Slot n records the start time (null: now) and a 24-byte payload whose bytes
// 8 to 23 hold the four key words; the payload, or null.
unsigned char* krev_timed_begin(int slot, const int32_t key[4], const krev_time* start);
// With the "trans" threshold on and reached: the payload as a timed type-3
// record. The slot is emptied in every case.
void krev_timed_end(int slot);

// --- texts and hosts ---------------------------------------------------------

// The wall clock as a time stamp.
krev_time krev_now(void);

// The time stamp (null: now) as local time in a static 32-byte buffer: a
// strftime format plus "%s" (milliseconds) and "%Ns" (the first N digits of
// the microseconds); null format: "%Y/%m/%d %T.%s".
const char* krev_format_time(const char* format, const krev_time* stamp);
// The local host's IPv4 address in network order (127.0.0.1 when its name
// does not resolve); cached.
uint32_t krev_host_address(void);
// The address of a host (empty: the local host) in network order, 0 when unknown.
uint32_t krev_resolve(const char* name);
// The name of an address into buffer, "unknown" when it does not resolve.
const char* krev_host_name(uint32_t address, char* buffer, int size);

// A replaceable text hook: krev_default_tag gives "-+-+-"; krev_set_tag_hook
// (null: the default) answers the hook it replaced.
typedef const char* (*krev_tag_fn)(void);
const char* krev_default_tag(void);
krev_tag_fn krev_set_tag_hook(krev_tag_fn hook);
const char* krev_tag(void);

// --- checkpoint log ----------------------------------------------------------

struct ChkpntSample {
    int32_t sec;      // wall clock, seconds since 1970
    int32_t nsec;     // and nanoseconds
    int32_t user_ms;  // process user time
    int32_t sys_ms;   // process system time
    int32_t level;    // nesting level when taken
};

// Opens the log on first use; when it is on, fills the sample and raises the
// current level.
void chkpnt_sample(ChkpntSample* sample);
// When on: one line measured against the sample; sets the current level back
// to the sample's. The level.
int chkpnt_log(const ChkpntSample* sample, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int chkpnt_vlog(const ChkpntSample* sample, const char* tag, const char* format, va_list ap)
    __attribute__((format(printf, 3, 0)));
// 1 when the checkpoint log is on (opening it first).
int chkpnt_enabled(void);
