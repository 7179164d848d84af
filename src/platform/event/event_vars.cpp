// Variables of message texts (${name} and ${name:format}), the event context
// they read (event_set_context) and the session callback.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/env/env.h"
#include "platform/event/event_internal.h"
#include "platform/host/last_error.h"
#include "platform/os/init.h"
#include "platform/msg/error_text.h"
#include "platform/msg/zdb_errno.h"
#include "platform/os/fatal.h"
#include "platform/os/hal_clock.h"
#include "platform/os/version.h"
#include "platform/res/res_main.h"
#include "platform/user/user.h"
#include "platform/vmc/vmc_init.h"

namespace {

// Turns one variable spec, a name with an optional format after a colon, into text appended to a
// caller's buffer. ev_expand_var splits the spec and looks the name up: known names go to put_var,
// unknown ones to the environment. The event variables read the process-wide ev_chan.context, so
// event_set_context has to run before an expansion that should describe that event; until then
// time comes from the clock, and source and keyword print as "<Unknown>". The two event_expand
// functions wrap this for a plain char buffer and for a returned pointer.
enum {
    CWD_SIZE = 256,         // bytes of ${cwd}
    STACKTRACE_SIZE = 256,  // bytes read of the stack-trace file
    TIME_TEXT_SIZE = 256,   // bytes of ${date} and ${time}
};

// The variables; the id is the index.
enum var_id {
    V_WIN, V_WINNT, V_PROG, V_HALVNAME, V_HALVNO, V_HALVDATE, V_MACHINEID, V_OSREL, V_DBMSREL,
    V_SESSION, V_KEYWORD, V_SOURCE, V_LINE, V_LEVEL, V_EVENT, V_CATEGORY, V_EVNUM, V_DATE, V_TIME,
    V_PID, V_USER, V_UTYPE, V_LANG, V_TTY, V_LOCALE, V_VMC, V_NLS, V_UID, V_EUID, V_GID, V_EGID,
    V_ERRNO, V_ERRNOSTR, V_ZDBERROR, V_ZDBERRSTR, V_WINERROR, V_WSAERROR, V_MSG, V_DATA,
    V_STACKTRACE, V_CWD, V_FILTER, V_FILE, V_OLDFILE, V_COUNT
};

// Scopes: 0 and 1 are computed here, 2 belongs to the event filter
// configuration.
struct var_entry {
    const char* name;
    int scope;
};

// Row order must match var_id exactly, because find_var returns the row index and put_var switches
// on it as an id. A new variable needs its enum entry and its row at the same position.
const var_entry vars[V_COUNT] = {
    {"win", 0},       {"winnt", 0},     {"prog", 0},      {"halvname", 0},  {"halvno", 0},
    {"halvdate", 0},  {"machineid", 0}, {"osrel", 0},     {"dbmsrel", 0},   {"session", 1},
    {"keyword", 1},   {"source", 1},    {"line", 1},      {"level", 1},     {"event", 1},
    {"category", 1},  {"evnum", 1},     {"date", 1},      {"time", 1},      {"pid", 1},
    {"user", 1},      {"utype", 1},     {"lang", 1},      {"tty", 1},       {"locale", 1},
    {"vmc", 1},       {"nls", 1},       {"uid", 1},       {"euid", 1},      {"gid", 1},
    {"egid", 1},      {"errno", 1},     {"errnostr", 1},  {"zdberror", 1},  {"zdberrstr", 1},
    {"winerror", 1},  {"wsaerror", 1},  {"msg", 1},       {"data", 1},      {"stacktrace", 1},
    {"cwd", 1},       {"filter", 2},    {"file", 2},      {"oldfile", 2},
};

// The current locale's character set and name ("" while none is current).
const char* charset_name(void) {
    const char* s = VMCcurrent_locale()->charset;
    return s ? s : "";
}
const char* locale_name(void) {
    const char* s = VMCcurrent_locale()->name;
    return s ? s : "";
}

// The comparison is case-sensitive. A name found here hides an environment variable of the same
// name, since only -1 leads to the environment lookup.
int find_var(const char* name) {
    for (int i = 0; i < V_COUNT; ++i)
        if (strcmp(vars[i].name, name) == 0) return i;
    return -1;
}

// A null value prints as empty text, so callers can pass on a lookup result without testing it.
void put_text(ev_text_buf* b, const char* fmt, const char* value) {
    ev_buf_value(b, fmt, EV_FMT_STRING, "%s", value ? value : "");
}

void put_int(ev_text_buf* b, const char* fmt, int value) { ev_buf_value(b, fmt, EV_FMT_INT, "%d", value); }

// A zero char becomes a blank, because "%c" with 0 would put a terminator in the middle of the
// text. The char is passed as an int, which is what "%c" takes.
void put_char(ev_text_buf* b, const char* fmt, char value) {
    ev_buf_value(b, fmt, EV_FMT_INT, "%c", static_cast<int>(value ? value : ' '));
}

// A version field, "unknown" when absent.
void put_version(ev_text_buf* b, const char* fmt, int position) {
    put_text(b, fmt, get_version_field("unknown", position, position));
}

// The context's local time with strftime.
void put_time(ev_text_buf* b, const char* fmt, const char* dflt) {
    tz_tm t = ev_chan.context.time;
    // Without a context the clock is read anew for each variable, so ${date} and ${time} of one
    // text may then come from different seconds.
    if (!ev_chan.context.set) ev_local_time(&t);
    struct tm tm = {};
    tm.tm_sec = t.tm_sec;
    tm.tm_min = t.tm_min;
    tm.tm_hour = t.tm_hour;
    tm.tm_mday = t.tm_mday;
    tm.tm_mon = t.tm_mon;
    tm.tm_year = t.tm_year;
    tm.tm_wday = t.tm_wday;
    tm.tm_yday = t.tm_yday;
    tm.tm_isdst = t.tm_isdst;
    char text[TIME_TEXT_SIZE];
    // The format is a strftime pattern here, not a printf one: ${date} on 5 March 2024 gives
    // 24-03-05, and ${date:%H} gives the hour. A result that does not fit returns 0, and then
    // nothing is appended.
    size_t n = strftime(text, sizeof text, fmt ? fmt : dflt, &tm);
    ev_buf_put(b, text, n);
}

// The text of an errno value; errno and the last error are kept.
const char* errno_text_of(int value) {
    // errno_text() has no parameter, so the value is handed over through errno itself. Restoring
    // al_last_error keeps a later ${winerror} in the same message unaffected.
    int saved_errno = errno;
    int32_t saved_last = al_last_error;
    errno = value;
    const char* text = errno_text();
    errno = saved_errno;
    al_last_error = saved_last;
    return text;
}

// The first bytes of the stack-trace file.
void put_stacktrace(ev_text_buf* b) {
    const char* name = event_stacktrace_file();
    if (!name) return;
    FILE* f = fopen(name, "re");
    if (!f) return;
    char text[STACKTRACE_SIZE];
    // At most 255 bytes are read, and they are not terminated; the length n goes along with them.
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    ev_buf_put(b, text, n);
}

void put_var(ev_text_buf* b, int id, const char* fmt) {
    const ev_context& c = ev_chan.context;
    char text[EV_VAR_SIZE];
    switch (id) {
    case V_WIN: case V_WINNT: case V_MSG: case V_DATA:
        put_text(b, fmt, "");
        break;
    case V_PROG: put_text(b, fmt, al_progname()); break;
    case V_HALVNAME: put_version(b, fmt, 100); break;
    case V_HALVNO: put_version(b, fmt, 0); break;
    case V_HALVDATE: put_version(b, fmt, 1); break;
    case V_MACHINEID: put_version(b, fmt, 3); break;
    case V_OSREL: put_version(b, fmt, 4); break;
    case V_DBMSREL: put_version(b, fmt, 7); break;
    case V_SESSION:
        // Without a callback the variable stays empty. The callback receives the raw format, which
        // is null when none was given.
        text[0] = 0;
        if (ev_chan.session) {
            ev_chan.session(fmt, text, sizeof text);
            text[sizeof text - 1] = 0;
        }
        ev_buf_puts(b, text);
        break;
    // The stored keyword is printed only when its length was given as -1; with any other length
    // the variable reads "<Unknown>".
    case V_KEYWORD: put_text(b, fmt, c.set && c.keyword_length == -1 ? c.keyword : "<Unknown>"); break;
    case V_SOURCE: put_text(b, fmt, c.set && c.source[0] ? c.source : "<Unknown>"); break;
    case V_LINE: put_int(b, fmt, c.line); break;
    case V_LEVEL: ev_buf_puts(b, event_level_text(fmt, text, c.level)); break;
    case V_EVENT: put_text(b, fmt, event_id_text(c.code, text)); break;
    // The code carries two numbers: 1230045 is category 123 and event number 45.
    case V_CATEGORY: put_text(b, fmt, event_category_text(c.code / 10000, text)); break;
    case V_EVNUM: put_text(b, fmt, event_number_text(c.code % 10000, text)); break;
    case V_DATE: put_time(b, fmt, "%y-%m-%d"); break;
    case V_TIME: put_time(b, fmt, "%H:%M:%S"); break;
    case V_PID: put_int(b, fmt, static_cast<int>(getpid())); break;
    case V_USER: put_text(b, fmt, product_user_name()); break;
    case V_UTYPE: put_char(b, fmt, main_res.usertype); break;
    case V_LANG: put_char(b, fmt, main_res.language); break;
    case V_TTY: put_text(b, fmt, terminal_name()); break;
    case V_LOCALE:
        // With neither a character set nor a name this gives just "/".
        snprintf(text, sizeof text, "%s/%s", charset_name(), locale_name());
        put_text(b, fmt, text);
        break;
    case V_VMC: put_text(b, fmt, charset_name()); break;
    case V_NLS: put_text(b, fmt, locale_name()); break;
    case V_UID: case V_EUID: case V_GID: case V_EGID: put_text(b, fmt, "0"); break;
    // This is errno as it was when event_set_context ran, whereas zdb_errno and al_last_error
    // below are read at expansion time.
    case V_ERRNO: put_int(b, fmt, c.saved_errno); break;
    case V_ERRNOSTR:
        // The format is ignored. A saved 0 gives "Errno 0" alone; another value is followed by its
        // text in parentheses.
        ev_buf_printf(b, "Errno %d", c.saved_errno);
        if (c.saved_errno) ev_buf_printf(b, " (%s)", errno_text_of(c.saved_errno));
        break;
    case V_ZDBERROR: put_int(b, fmt, zdb_errno); break;
    case V_ZDBERRSTR:
        ev_buf_printf(b, "zdb_errno %d", zdb_errno);
        if (zdb_errno) ev_buf_printf(b, " (%s)", zdb_error_text(zdb_errno));
        break;
    case V_WINERROR: case V_WSAERROR: put_int(b, fmt, static_cast<int>(al_last_error)); break;
    case V_STACKTRACE: put_stacktrace(b); break;
    case V_CWD:
        // text must hold at least CWD_SIZE bytes. A path of 256 characters or more makes getcwd
        // fail and leaves the variable empty.
        if (!getcwd(text, CWD_SIZE)) text[0] = 0;
        put_text(b, fmt, text);
        break;
    default:
        break;
    }
}

}  // namespace

// When the conversion fails, out keeps the all-zero time set at the start.
void ev_local_time(tz_tm* out) {
    *out = tz_tm{};
    int32_t now = al_time();
    if (al_startup_mode_a()) {
        time_t t = now;
        struct tm tm;
        if (!localtime_r(&t, &tm)) return;
        *out = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday, tm.tm_yday,
                tm.tm_isdst};
        return;
    }
    if (const tz_tm* t = tz_localtime(&now)) *out = *t;
}

void event_set_context(const char* source, int line, int level, int32_t code, const char* keyword,
                       int keyword_length) {
    ev_context& c = ev_chan.context;
    // errno is taken before any other call can change it, and put back at the end so that the
    // caller still sees its own value.
    c.saved_errno = errno;
    snprintf(c.source, sizeof c.source, "%s", source ? source : "");
    c.line = line;
    c.level = level;
    c.code = code;
    snprintf(c.keyword, sizeof c.keyword, "%s", keyword ? keyword : "<Unknown>");
    // Length 0 for a null keyword makes ${keyword} print "<Unknown>".
    c.keyword_length = keyword ? keyword_length : 0;
    // The time is fixed here, so a message expanded later still shows when the event was recorded.
    ev_local_time(&c.time);
    c.set = true;
    errno = c.saved_errno;
}

// A null callback switches ${session} back to empty text.
void event_set_session_callback(ev_session_fn callback) { ev_chan.session = callback; }

const char* event_stacktrace_file(void) { return nullptr; }

void ev_expand_var(ev_text_buf* b, const char* spec) {
    char name[EV_VAR_SIZE];
    // Name and format share this array, so an overlong spec loses its tail. fmt points into it and
    // is valid only during this call.
    snprintf(name, sizeof name, "%s", spec);
    // Only the first colon separates: "time:%H:%M" gives the name "time" and the format "%H:%M".
    char* colon = strchr(name, ':');
    const char* fmt = nullptr;
    if (colon) {
        *colon = 0;
        // An empty format counts as none, so "date:" expands like "date".
        if (colon[1]) fmt = colon + 1;
    }
    int id = find_var(name);
    if (id < 0)
        put_text(b, fmt, al_getenv(name, false));
    else if (vars[id].scope == 2)
        ev_buf_printf(b, "${%s: invalid scope}", name);
    else
        put_var(b, id, fmt);
}

// spec is the part between the braces, not a whole message text. The result is the length written
// to out; a null out or a size of 0 gives 0 and writes nothing.
int event_expand_vars(const char* spec, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    ev_text_buf b = {out, 0, size};
    ev_expand_var(&b, spec ? spec : "");
    return static_cast<int>(b.len);
}

const char* event_expand_current(const char* spec) {
    char text[EV_VAR_SIZE];
    int n = event_expand_vars(spec, text, sizeof text);
    // text ends with this call, so the caller gets the pointer from ev_area_put instead.
    return ev_area_put(text, static_cast<size_t>(n));
}
