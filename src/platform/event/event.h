// The event channel: in event mode every message becomes an event, a record
// with an event code and up to 16 typed parameters. Reporting an event turns
// it into one text (the code's message text with its parameters and
// variables substituted) and hands it to the product's message library
// (libZelkmsg.so, loaded on the first report), or, when that library is
// absent, to the event log (syslog stands in for it).
//
// An event code holds a 7-character id, three letters and four digits:
// letter 1 is (code / 10240000) & 0x1F, letter 2 (code / 320000) & 0x1F,
// letter 3 (code / 10000) & 0x1F, each OR 0x40 (1 is 'A'); the digits are
// code % 10000. The category of a code is its first three letters.
//
// Texts of parameters and events live in one text area of EV_TEXT_AREA_SIZE
// bytes, allocated by the first event_new and freed after a report; a text
// that does not fit is cut at the end of the area. No threads: the state is
// process-wide and unguarded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/init.h"

enum {
    EV_MAX_EVENTS = 16,          // event records, beside the overflow record
    EV_MAX_PARAMS = 16,          // parameters of one event
    EV_PARAM_SLOTS = 256,        // parameter slots of the process
    EV_TEXT_AREA_SIZE = 40960,   // bytes of the text area
    EV_ID_SIZE = 8,              // an id "ABC0042" with its NUL
    EV_CATEGORY_SIZE = 4,        // three letters and the NUL
    EV_NUMBER_SIZE = 12,         // "%04d" of any int and the NUL
    EV_LEVEL_TEXT_SIZE = 32,     // out of event_level_text
    EV_FORMAT_MAX = 63,          // characters of a format in a message text
    EV_EVENTLOG_CATEGORY = 124,  // category of events sent to the event log
    EV_EVENTLOG_ID = 1000,       // event id of events sent to the event log
};

// The source under which events reach the event log (the syslog ident).
#define EV_EVENTLOG_SOURCE "Quarlen Ryx"

// Parameter types.
enum ev_param_type {
    EV_PT_FREE = 0,      // a free slot
    EV_PT_PTR = 1,       // an address, "%p"
    EV_PT_DOUBLE = 2,    // "%f"
    EV_PT_LONG = 3,      // "%ld"
    EV_PT_ULONG = 4,     // "%lu"
    EV_PT_INT = 5,       // "%d"
    EV_PT_UINT = 6,      // "%u"
    EV_PT_STRING = 7,    // a text, not copied; "%s", NULL shows "(NULLSTR)"
    EV_PT_DATA = 8,      // an address and a length; shown as "Data not implemented"
    EV_PT_EVENT = 9,     // an event record used as a parameter: its text
    EV_PT_OVERFLOW = 10, // the overflow record used as a parameter: its text
};

// Record states.
enum {
    EV_STATE_FREE = 0,
    EV_STATE_IN_USE = 9,
    EV_STATE_OVERFLOW = 10,  // the record answered when all 16 are in use
};

// Event levels; their names are the level words of the variable ${level}.
enum {
    EV_LEVEL_DEBUG = 0,
    EV_LEVEL_INFO = 1,
    EV_LEVEL_WARNING = 2,
    EV_LEVEL_ERROR = 3,
    EV_LEVEL_FATAL = 4,
};

// Channel states.
enum {
    EV_CHANNEL_OFF = 0,
    EV_CHANNEL_INIT = 1,
    EV_CHANNEL_RUNNING = 2,
};

// Report types handed to the message library and the event log.
enum {
    EV_TYPE_ERROR = 1,
    EV_TYPE_WARNING = 2,
    EV_TYPE_INFORMATION = 4,
};

// One parameter slot.
struct ev_param {
    int32_t type;   // ev_param_type; EV_PT_FREE marks a free slot
    int32_t spare;  // unused
    union {
        const void* ptr;      // EV_PT_PTR, EV_PT_DATA
        double d;             // EV_PT_DOUBLE
        long l;               // EV_PT_LONG
        unsigned long ul;     // EV_PT_ULONG
        int i;                // EV_PT_INT
        unsigned int u;       // EV_PT_UINT
        const char* s;        // EV_PT_STRING (not copied)
    } value;
    int32_t length;  // bytes of an EV_PT_DATA value
};

// One event record. A parameter reference points at a parameter slot, or at
// a record used as a parameter (EV_PT_EVENT, EV_PT_OVERFLOW); NULL when no
// slot was free when the parameter was made.
struct ev_event {
    int32_t state;                      // EV_STATE_*
    int32_t code;                       // the event code; 0 for the overflow record
    int32_t count;                      // parameters, at most EV_MAX_PARAMS
    ev_param* params[EV_MAX_PARAMS];    // parameter references
    int32_t used[EV_MAX_PARAMS];        // 1 once the message text used the parameter
    bool building;                      // its text is being built (guards a cycle)
};

// The message library's entry points.
typedef int (*ev_find_category_fn)(const char* program);
typedef int (*ev_report_fn)(int category, int type, const char* text);

// Answers the variable ${session}: the text for format into buffer (size
// bytes, NUL-terminated).
typedef void (*ev_session_fn)(const char* format, char* buffer, size_t size);

// --- the channel ------------------------------------------------------------

// The channel state (EV_CHANNEL_*).
int event_state(void);
// al_init; unless event_no_exit_handler was called, the channel's exit
// handler (it clears the spare flag) into the exit-handler table; every
// record and parameter slot free; state EV_CHANNEL_INIT.
void event_init(const char* progname);
// event_init registers no exit handler.
void event_no_exit_handler(void);
// State EV_CHANNEL_INIT becomes EV_CHANNEL_RUNNING.
void event_start(void);
// State EV_CHANNEL_OFF.
void event_stop(void);
// Clears the spare flag (set at start; nothing reads it).
void event_clear_flag(void);
// The destination setting: 1, 2 or 3 (1 at start); other values change
// nothing. Nothing reads it.
void event_set_destination(int destination);

// al_skip_affinity, which tells al_init not to apply the processor
// affinity, is in os/init.h.

// --- records and parameters -------------------------------------------------

// A record in use with the code and no parameters; when all 16 are in use
// the overflow record (state EV_STATE_OVERFLOW, code 0).
ev_event* event_new(int32_t code);
// A parameter of the type; the value follows as the type's C type:
// const void*, double, long, unsigned long, int, unsigned int, const char*,
// (const void*, int length), ev_event*. A record (EV_PT_EVENT,
// EV_PT_OVERFLOW) is answered itself. EV_PT_FREE and unknown types become
// EV_PT_STRING texts that say so. NULL when no slot is free.
ev_param* event_param(int type, ...);
// An EV_PT_STRING parameter whose text is formatted into the text area;
// NULL when no slot is free.
ev_param* event_param_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends the parameter while the record is in use and holds fewer than 16;
// a parameter that is not appended is released.
void event_add_param(ev_event* event, ev_param* param);
// event_new and event_add_param of each parameter of the NULL-ended list.
ev_event* event_new_with(int32_t code, ...);
// Releases the record and its parameters (records among them as well).
void event_free(ev_event* event);

// The full text of the event, written into the text area; the record and
// its parameters are released. Valid until the text area is freed.
const char* event_text(ev_event* event);
// event_text cut to size - 1 characters into out (size bytes); the text
// area is freed when no other event is open. Answers out.
char* event_text_copy(ev_event* event, char* out, size_t size);

// The current event: the one that logging opened for its block.
ev_event* event_current(void);
void event_set_current(ev_event* event);
// Reports the current event at a level and releases it; afterwards there
// is no current event. Levels below 0 are reported as errors, 0 and 1 as
// information, 2 as a warning, any other as an error. A report started
// while one runs releases its event unreported.
void event_report(int level);

// --- texts and variables ----------------------------------------------------

// Remembers where the next event comes from, with errno and the local time.
void event_set_context(const char* source, int line, int level, int32_t code, const char* keyword,
                       int keyword_length);
// The function that answers ${session}; NULL for none.
void event_set_session_callback(ev_session_fn callback);
// Expands one variable, "name" or "name:format", into out (size bytes);
// answers the length written. An unknown name gives the environment
// variable of that name, else the empty text.
int event_expand_vars(const char* spec, char* out, size_t size);
// The same, written into the text area.
const char* event_expand_current(const char* spec);

// The 7-character id of a code into out (EV_ID_SIZE bytes).
char* event_id_text(int32_t code, char* out);
// The three letters of bits 10 to 14, 5 to 9 and 0 to 4 of a category
// number, each OR 0x40, into out (EV_CATEGORY_SIZE bytes).
char* event_category_text(int32_t number, char* out);
// "%04d" of the number into out (EV_NUMBER_SIZE bytes).
char* event_number_text(int32_t number, char* out);
// The level word into out (EV_LEVEL_TEXT_SIZE bytes): with a format ending
// in 'c' its first letter, ending in 'd' the number, else the word; a
// format that does not fit is not used. A level outside 0 to 4 is
// "UNKNOWN".
char* event_level_text(const char* format, char* out, int level);
// The stack-trace file that ${stacktrace} shows; never set here (NULL).
const char* event_stacktrace_file(void);
