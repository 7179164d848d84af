// The event channel's process-wide state and the helpers its files share.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/event/event.h"
#include "platform/time/tz.h"

enum {
    EV_SOURCE_SIZE = 260,   // bytes of the context's source
    EV_KEYWORD_SIZE = 128,  // bytes of the context's keyword
    EV_VAR_SIZE = 1024,     // bytes of one expanded variable
};

// Where the next event comes from (event_set_context).
struct ev_context {
    bool set;                        // event_set_context ran
    char source[EV_SOURCE_SIZE];     // "" for none
    int line;
    int level;
    int32_t code;
    char keyword[EV_KEYWORD_SIZE];
    int keyword_length;              // -1: the keyword is a whole text
    int saved_errno;
    tz_tm time;                      // local time of the call
};

// The channel (one instance, unguarded: no threads).
struct ev_channel {
    int state;                   // EV_CHANNEL_*
    int destination;             // 1, 2 or 3
    bool busy;                   // a report runs
    bool loaded;                 // the message library was tried
    void* library;               // its handle, NULL when it did not load
    int category;                // its category for this program; -1 unknown
    ev_report_fn report;         // its report function, or the event log writer
    bool spare_flag;             // cleared by event_clear_flag and the exit handler
    bool no_exit_handler;        // event_no_exit_handler was called
    bool handler_registered;     // the exit handler is in the table
    ev_event* current;           // the event of logging's open block
    char* area;                  // the text area, NULL until the first event_new
    int32_t area_pos;            // next free byte of the area
    ev_session_fn session;       // answers ${session}
    ev_context context;
};
extern ev_channel ev_chan;

// The records (the last is the overflow record) and the parameter slots.
extern ev_event ev_events[EV_MAX_EVENTS + 1];
extern ev_param ev_params[EV_PARAM_SLOTS];
inline ev_event* ev_overflow(void) { return &ev_events[EV_MAX_EVENTS]; }

// The record a parameter reference points at, or NULL when it is a slot.
ev_event* ev_as_event(const void* ref);
// The slot a parameter reference points at, or NULL when it is none.
ev_param* ev_as_param(const void* ref);

// --- the text area ----------------------------------------------------------

// Allocates the area unless it exists: false when memory runs out.
bool ev_area_ensure(void);
// Copies n bytes of text (cut to the room left) into the area and ends them
// with a NUL; the copy's address. "" when there is no area.
char* ev_area_put(const char* text, size_t n);
// Formats into the area; the text's address.
char* ev_area_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
char* ev_area_vprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
// Frees the area unless an event still holds texts in it.
void ev_area_release(void);

// --- formats ----------------------------------------------------------------

// What a format's one conversion must take.
enum ev_format_kind {
    EV_FMT_INT,     // int or unsigned int (also a character for %c)
    EV_FMT_LONG,    // long or unsigned long
    EV_FMT_DOUBLE,
    EV_FMT_STRING,
    EV_FMT_PTR,
};
// Whether fmt holds exactly one conversion and it takes a value of the
// kind ("%%" aside; no '*', no positional arguments, no %n).
bool ev_format_fits(const char* fmt, ev_format_kind kind);

// A growing text of at most EV_TEXT_AREA_SIZE - 1 characters; what does
// not fit is cut.
struct ev_text_buf {
    char* text;   // NUL-terminated; NULL when memory ran out
    size_t len;
    size_t cap;   // bytes of text
};
void ev_buf_put(ev_text_buf* b, const char* text, size_t n);
void ev_buf_puts(ev_text_buf* b, const char* text);
void ev_buf_printf(ev_text_buf* b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The mark after a value whose format was refused.
#define EV_BAD_FORMAT_MARK " [bad format '%s']"

// Formats the value with fmt when it fits the kind, else with dflt followed
// by the mark that names the refused format; a NULL fmt is dflt.
template <typename T>
void ev_buf_value(ev_text_buf* b, const char* fmt, ev_format_kind kind, const char* dflt, T value) {
    bool fits = fmt && ev_format_fits(fmt, kind);
    ev_buf_printf(b, fits ? fmt : dflt, value);
    if (fmt && !fits) ev_buf_printf(b, EV_BAD_FORMAT_MARK, fmt);
}

// --- variables and reporting ------------------------------------------------

// The variable expanded into the buffer.
void ev_expand_var(ev_text_buf* b, const char* spec);
// The level word, "UNKNOWN" outside 0 to 4.
const char* ev_level_word(int level);
// The local time now (the time-zone layer; the run-time library in start-up
// mode A).
void ev_local_time(tz_tm* out);
// The event log writer: 1 when the event was written, else 0.
int report_to_eventlog(int category, int type, const char* text);
