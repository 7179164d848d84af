// Typed names (F_OBJ:name, F_FORM:name ...): the n-th physical path of a
// name from its definition-table entry, or the typed name handed on to the
// machine that holds the table or the directory.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/path/path_deps.h"
#include "platform/path/path_internal.h"
#include "platform/text/numtext.h"
#include "platform/text/snprintf.h"

const explode_kind explode_kinds[9] = {
    {"F_OBJ", F_OBJ, 5},   {"F_FORM", F_FORM, 6}, {"F_MENU", F_MENU, 6}, {"F_BRDD", F_BRDD, 6},
    {"F_SRC", F_SRC, 5},   {"F_AUD", F_AUD, 5},   {"F_TABL", F_TABL, 6}, {"F_ADDF", F_ADDF, 6},
    {"", 0, 0},
};

namespace {

enum { FORM_NAME_WIDTH = 15 };

// Formats the candidate into out (EXPLODE_PATH_SIZE bytes): 1, or 0 with
// ENAMETOOLONG.
__attribute__((format(printf, 2, 3))) int put(char* out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = al_vsnprintf(out, EXPLODE_PATH_SIZE, format, ap);
    va_end(ap);
    if (n >= 0) return 1;
    out[0] = 0;
    al_set_error(ENAMETOOLONG);
    return 0;
}

// name from its k-th character on (the end for a shorter name).
const char* from(const char* name, size_t k) {
    size_t n = strlen(name);
    return name + (n < k ? n : k);
}

const char* kind_name(int kind) {
    for (const explode_kind* k = explode_kinds; k->length; ++k) {
        if (k->bit == kind) return k->name;
    }
    return "";
}

// F_AUD and F_TABL: one candidate from the entry of the name with the
// company number.
int audit_or_table(fd_table* table, char* out, const char* name, int kind, int n, int company,
                   const char* machine) {
    if (n != 1) return 0;
    const char* key = strlen(name) == 9 ? name + 1 : name;
    if (kind == F_AUD && *machine) return put(out, "%s!{cnum=%d}F_AUD:%s", machine, company, name);
    char dir[EXPAND_PATH_SIZE];
    if (!fd_next_path(table, key, dir, 0, company)) return 0;
    bool remote = strchr(dir, '!');
    if (kind == F_AUD) {
        if (remote) return put(out, "%s{cnum=%d}F_AUD:%s", dir, company, name);
        return put(out, "%s/a%.5s/a%s%03d.inf", dir, key, from(key, 2), company);
    }
    if (remote) return 0;
    return put(out, "%s/t%.5s/t%s%03d", dir, key, from(key, 2), company);
}

}  // namespace

int explode_typed_name(fd_table* table, char* out, const char* name, int kind, int n, int company,
                       const char* machine) {
    if (strpbrk(name, "/\\")) return n == 1 ? put(out, "%s", name) : 0;
    if (strlen(name) >= EXPAND_PATH_SIZE) {
        al_set_error(ENAMETOOLONG);
        return 0;
    }
    char given[EXPAND_PATH_SIZE];  // the typed name without trailing blanks
    memcpy(given, name, strlen(name) + 1);
    strip_trailing_blanks(given);
    if (!*given) return 0;
    if (kind == F_AUD || kind == F_TABL) return audit_or_table(table, out, given, kind, n, company, machine);
    if (table->remote[0] && n != 1) return 0;

    // The prepared name N and its one-character suffix S.
    char prepared[EXPAND_PATH_SIZE];
    memcpy(prepared, given, strlen(given) + 1);
    char* N = prepared;
    char S[2] = "";
    bool dbg = false;
    size_t len = strlen(N);
    if (kind == F_FORM || kind == F_MENU) {
        if (len > FORM_NAME_WIDTH) {
            S[0] = N[len - 1];
            N[len - 1] = 0;
            strip_trailing_blanks(N);
        } else {
            S[0] = static_cast<char>(language_value());
        }
    } else if (kind == F_OBJ && N[0] == 'r' && len >= 2) {
        if (len >= 6 && !strcmp(N + len - 4, ".dbg")) {
            dbg = true;
            S[0] = N[len - 5];
            N[len - 5] = 0;
        } else {
            S[0] = N[len - 1];
            N[len - 1] = 0;
        }
        N[0] = 'o';
    }

    bool handed = (kind == F_ADDF && N[0] == 'b') || (kind == F_OBJ && N[0] == 'o') || kind == F_FORM ||
                  kind == F_MENU || kind == F_BRDD || kind == F_SRC;
    if (!handed) return n == 1 ? put(out, "%s", name) : 0;
    if (kind == F_BRDD && n != 1) return 0;

    // The typed name handed on: to the table's machine R ("R!") or to the
    // machine of a directory that is only "machine!".
    const char* P = table->package;
    char remote[sizeof table->remote + 1];
    char dir[EXPAND_PATH_SIZE];
    const char* via = nullptr;
    if (table->remote[0]) {
        al_snprintf(remote, sizeof remote, "%s!", table->remote);
        via = remote;
    } else {
        if (!fd_next_path(table, N, dir, n - 1, -1)) return 0;
        size_t dl = strlen(dir);
        if (dl > 0 && dir[dl - 1] == '!') via = dir;
    }
    if (via) {
        if (kind == F_FORM || kind == F_MENU)
            return put(out, "%s{package=%s}%s:%-*s%s", via, P, kind_name(kind), FORM_NAME_WIDTH, N, S);
        return put(out, "%s{package=%s}%s:%s", via, P, kind_name(kind), given);
    }

    // A local directory D.
    const char* D = dir;
    switch (kind) {
    case F_ADDF:
        return put(out, "%s/%.6s%s/b%s", D, N, S, from(N, 3));
    case F_OBJ:
        return put(out, "%s/%.6s%s/o%s%s%s", D, N, S, from(N, 3), S, dbg ? ".dbg" : "");
    case F_FORM:
    case F_MENU:
        return put(out, "%s/%.6s%s/%c%s%s", D, N, S, N[0], from(N, 3), S);
    case F_BRDD:
        return put(out, "%s/%.6s/%s", D, N, N);
    default:  // F_SRC
        return put(out, "%s/%.6s/%c%s", D, N, N[0], from(N, 3));
    }
}
