// _explode_fname: the candidate paths of a logical name, one per call.
//
//   {options}alternative;alternative;...
//
// Options: {nolog} {nofdlog} {nosyslog} {package=P} {cnum=N}. An alternative
// is a path (with ${NAME} and $$), "machine!path", or a typed name
// "[machine!]F_KIND:name" whose directories come from a definition table;
// a typed name yields one candidate per directory of its entry.
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/os/hal_file.h"
#include "platform/path/path_deps.h"
#include "platform/path/path_internal.h"
#include "platform/text/numtext.h"
#include "platform/text/snprintf.h"

namespace {

enum { OPTION_TEXT_MAX = 31, COMPANY_MAX = 999 };

// Takes the value of "{name=value}" at p (value at most OPTION_TEXT_MAX
// characters) into value; the text after the brace, or null without one.
const char* option_value(const char* p, size_t prefix, char* value, int* err) {
    const char* start = p + prefix;
    const char* end = strchr(start, '}');
    if (!end) return nullptr;
    size_t n = static_cast<size_t>(end - start);
    if (n > OPTION_TEXT_MAX) {
        *err = ENAMETOOLONG;
        return end + 1;
    }
    memcpy(value, start, n);
    value[n] = 0;
    return end + 1;
}

// First call for a state: the options in front of the name. 0, or the errno
// of a bad option (the name then yields nothing).
int start_state(explode_state* st, const char* name) {
    memset(st, 0, sizeof *st);
    st->company = main_res.compnr;
    st->options = EXPLODE_INIT;
    const char* p = name;
    int err = 0;
    while (*p == '{' && !err) {
        char value[OPTION_TEXT_MAX + 1];
        const char* next = nullptr;
        if (!strncmp(p, "{nolog}", 7)) {
            st->options |= EXPLODE_NOLOG;
            next = p + 7;
        } else if (!strncmp(p, "{nosyslog}", 10)) {
            st->options |= EXPLODE_NOSYSLOG;
            next = p + 10;
        } else if (!strncmp(p, "{nofdlog}", 9)) {
            st->options |= EXPLODE_NOFDLOG;
            next = p + 9;
        } else if (!strncmp(p, "{package=", 9)) {
            if ((next = option_value(p, 9, value, &err)) && !err) memcpy(st->package, value, strlen(value) + 1);
        } else if (!strncmp(p, "{cnum=", 6)) {
            if ((next = option_value(p, 6, value, &err)) && !err) {
                char* end;
                long c = strtol(value, &end, 10);
                if (!*value || *end || c < -1 || c > COMPANY_MAX)
                    err = EINVAL;
                else
                    st->company = c == -1 ? main_res.compnr : static_cast<int32_t>(c);
            }
        }
        if (!next) break;  // any other brace ends the options
        p = next;
    }
    st->current = static_cast<int32_t>(p - name);
    if (err) {
        st->current = static_cast<int32_t>(strlen(name));
        st->tried = 1;
    }
    return err;
}

// An alternative taken apart: its kind (null for a plain path), the machine
// of a "machine!" prefix of a typed name, and the text after that prefix.
struct alternative {
    const explode_kind* kind = nullptr;
    char machine[32] = "";
    const char* body = nullptr;
};

void classify(const char* text, alternative* a) {
    a->body = text;
    if (!strchr(text, ':')) return;
    const char* rest = text;
    size_t k = 0;
    if (const char* bang = strchr(text, '!')) {
        k = static_cast<size_t>(bang - text);
        if (k >= sizeof a->machine) return;
        rest = bang + 1;
    }
    for (const explode_kind* e = explode_kinds; e->length; ++e) {
        if (!strncmp(rest, e->name, e->length) && rest[e->length] == ':') {
            a->kind = e;
            memcpy(a->machine, text, k);
            a->machine[k] = 0;
            a->body = rest;
            return;
        }
    }
}

fd_table* table_for(const explode_state* st) {
    if (st->kind->bit == F_AUD) return def_table_load("auditdef");
    if (st->kind->bit == F_TABL) return def_table_load("isamdef");
    return fd_table_for_package(st->package);
}

// No further candidate: the report, unless "{nolog}". errno is kept.
void report(const explode_state* st, const char* name, const char* context) {
    int err = errno;
    if (!(st->options & EXPLODE_NOLOG)) {
        bool missing = err == 0 || err == ENOENT || err == ESRCH || err == EEXIST ||
                       (err == EACCES && hal_is_dir(name));
        masked_text n(name), last(st->exploded);
        if (missing) {
            if (st->typed && !(st->options & EXPLODE_NOFDLOG))
                al_hook_log(path_log_source, 277, context, 0, "\nNo definition in definition file for %s(%s, %s)",
                            context, n.text, last.text);
        } else if (!(st->options & EXPLODE_NOSYSLOG)) {
            al_hook_log(path_log_source, 263, context, 0, "\nError during %s(%s, %s)", context, n.text, last.text);
        }
    }
    errno = err;
}

}  // namespace

int _explode_fname(char* out, const char* name, explode_state* st, const char* context, int retry) {
    assert(out && st);
    if (!name) name = "";
    if (!context) context = "";
    if (path_tracing(PATH_TRACE)) {
        masked_text m(name);
        strm_trace(PATH_TRACE, "_explode_fname: context '%s' (%s)\n", context, m.text);
    }
    if (!(st->options & EXPLODE_INIT)) {
        if (int err = start_state(st, name)) al_set_error(err);
    }
    char text[EXPAND_PATH_SIZE];
    char candidate[EXPAND_PATH_SIZE];
    for (;;) {
        if (retry) return 0;
        if (st->tried) {
            st->tried = 0;
            st->begun = 0;
            const char* semi = strchr(name + st->current, ';');
            if (!semi || !semi[1]) break;
            st->current = static_cast<int32_t>(semi + 1 - name);
        }
        const char* alt = name + st->current;
        size_t len = strcspn(alt, ";");
        st->tried = 1;
        if (len >= sizeof text) {
            al_set_error(ENAMETOOLONG);
            continue;
        }
        memcpy(text, alt, len);
        text[len] = 0;
        strip_trailing_blanks(text);
        if (!*text) {
            al_set_error(ENOENT);
            continue;
        }
        alternative a;
        classify(text, &a);
        if (!st->begun) {
            st->begun = 1;
            st->attempt = 0;
            st->kind = a.kind;
            memcpy(st->machine, a.machine, sizeof st->machine);
            if (a.kind) st->typed = 1;
        }
        int found;
        const char* typed_name = st->kind ? a.body + st->kind->length + 1 : nullptr;
        if (!st->kind || strpbrk(a.body, "/\\")) {
            found = expand_path_vars(candidate, st->kind ? typed_name : text, 0) != 0;
        } else {
            if (st->attempt == 0 && !(st->table = table_for(st))) return 0;
            found = 0;
            if (st->attempt < UINT8_MAX) {
                ++st->attempt;
                found = explode_typed_name(st->table, candidate, typed_name, st->kind->bit, st->attempt,
                                           st->company, st->machine);
            }
            if (found) st->tried = 0;  // the next call asks this alternative again
        }
        if (!found) continue;
        size_t n = strlen(candidate);
        if (n >= EXPLODE_PATH_SIZE) {
            al_set_error(ENAMETOOLONG);
            continue;
        }
        memcpy(out, candidate, n + 1);
        memcpy(st->exploded, candidate, n + 1);
        al_set_error(0);
        if (path_tracing(PATH_TRACE)) {
            masked_text m(candidate);
            strm_trace(PATH_TRACE, "    _explode :(%s)\n", m.text);
        }
        return 1;
    }
    report(st, name, context);
    return 0;
}

int explode_audit(int company, const char* name, char* out) {
    assert(out);
    out[0] = 0;
    char typed[EXPAND_PATH_SIZE];
    if (!name || al_snprintf(typed, sizeof typed, "{cnum=%d}F_AUD:%s", company, name) < 0) {
        al_set_error(name ? ENAMETOOLONG : EINVAL);
        return 0;
    }
    explode_state st = {};
    if (!_explode_fname(out, typed, &st, "explode_audit", 0)) return 0;
    _explode_fname(out, typed, &st, "explode_audit", 1);
    return 1;
}

namespace {
// The openers (stream/) explode names through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.explode = _explode_fname; }
}  // namespace
