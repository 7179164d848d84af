// The trace configuration language: krev_yylex cuts the text into tokens
// (the longest match wins, on equal length the earlier kind), krev_yyparse
// applies each item as it is recognised, and a syntax error ends the parse
// with what came before applied.
//
//   configuration: { log-clause | [op] item | quoted-text }
//   item:   target value... | "off" | "default" | name
//   target: category | "all" | "type" integer
//   value:  ["state"] integer | ("th" | "threshold") ("off" | "default" | real | integer)
//   op:     '+' sets bits / keeps the lower threshold, '-' clears bits / keeps
//           the higher one, '=' replaces (the default)
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/trace/trace_internal.h"

namespace {

enum token_kind {
    T_END,
    T_ALL,
    T_CATEGORY,  // value: the category number
    T_LOG,
    T_OFF,
    T_DEFAULT,
    T_TH,
    T_TYPE,
    T_STATE,
    T_INT,
    T_REAL,
    T_NAME,
    T_QUOTED,  // text: between the quotes
    T_WORD,    // after "log": a run of non-space characters
    T_CHAR,    // any other single character, value: the character
    T_ERROR,   // a token too long
};

enum { TOKEN_SIZE = 1028 };

struct lexer {
    const char* p;
    char separator;
    bool after_log;
};

struct token {
    token_kind kind;
    int value;
    char text[TOKEN_SIZE];
};

struct keyword {
    const char* text;
    token_kind kind;
    int value;
};

// In the order that breaks ties.
const keyword keywords[] = {
    {"all", T_ALL, 0},        {"proc", T_CATEGORY, 0},  {"sess", T_CATEGORY, 1}, {"retry", T_CATEGORY, 2},
    {"trans", T_CATEGORY, 3}, {"sql", T_CATEGORY, 4},   {"log", T_LOG, 0},       {"logfile", T_LOG, 0},
    {"off", T_OFF, 0},        {"default", T_DEFAULT, 0}, {"th", T_TH, 0},        {"threshold", T_TH, 0},
    {"t", T_TYPE, 0},         {"type", T_TYPE, 0},      {"s", T_STATE, 0},       {"state", T_STATE, 0},
};

char separator_char(void) {
    static int sep = -1;
    if (sep < 0) {
        const char* v = getenv("KREVSEP");
        sep = v && *v ? (unsigned char)*v : ' ';
    }
    return (char)sep;
}

size_t integer_length(const char* p) {
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit((unsigned char)p[2])) {
        size_t n = 2;
        while (isxdigit((unsigned char)p[n])) ++n;
        return n;
    }
    size_t n = (*p == '+' || *p == '-') ? 1 : 0;
    size_t d = n;
    while (isdigit((unsigned char)p[d])) ++d;
    return d > n ? d : 0;
}

size_t real_length(const char* p) {
    size_t n = (*p == '+' || *p == '-') ? 1 : 0;
    size_t d = n;
    while (isdigit((unsigned char)p[d])) ++d;
    bool digits = d > n;
    if (p[d] == '.') {
        size_t f = d + 1;
        while (isdigit((unsigned char)p[f])) ++f;
        if (f > d + 1) return f;
        return digits ? d + 1 : 0;
    }
    return digits ? d : 0;
}

size_t name_length(const char* p) {
    if (!isalpha((unsigned char)*p)) return 0;
    size_t n = 1;
    while (isalnum((unsigned char)p[n])) ++n;
    return n;
}

// A quoted text: its whole length, the text between the quotes into out.
size_t quoted_length(const char* p, char* out, bool* too_long) {
    char q = *p;
    if (q != '"' && q != '\'') return 0;
    size_t i = 1, o = 0;
    while (p[i] && p[i] != q) {
        if (p[i] == '\\' && p[i + 1] == q) ++i;
        if (o + 1 >= TOKEN_SIZE) *too_long = true;
        else out[o++] = p[i];
        ++i;
    }
    if (!p[i]) return 0;
    out[o] = 0;
    return i + 1;
}

token_kind krev_yylex(lexer* lx, token* t) {
    while (*lx->p && (isspace((unsigned char)*lx->p) || *lx->p == lx->separator)) ++lx->p;
    const char* p = lx->p;
    t->value = 0;
    t->text[0] = 0;
    if (!*p) return t->kind = T_END;

    size_t best = 0;
    token_kind kind = T_CHAR;
    int value = 0;
    for (const keyword& k : keywords) {
        size_t n = strlen(k.text);
        if (n > best && strncmp(p, k.text, n) == 0) best = n, kind = k.kind, value = k.value;
    }
    if (size_t n = integer_length(p); n > best) best = n, kind = T_INT;
    if (size_t n = real_length(p); n > best) best = n, kind = T_REAL;
    if (size_t n = name_length(p); n > best) best = n, kind = T_NAME;
    char quoted[TOKEN_SIZE];
    bool too_long = false;
    if (size_t n = quoted_length(p, quoted, &too_long); n > best) best = n, kind = T_QUOTED;
    if (lx->after_log) {
        size_t n = 0;
        while (p[n] && !isspace((unsigned char)p[n])) ++n;
        if (n > best) best = n, kind = T_WORD;
    }
    if (best == 0) best = 1, value = (unsigned char)*p;
    if (best >= TOKEN_SIZE || too_long) return t->kind = T_ERROR;
    if (kind == T_QUOTED) strcpy(t->text, quoted);
    else memcpy(t->text, p, best), t->text[best] = 0;
    t->value = value;
    lx->p += best;
    lx->after_log = kind == T_LOG;
    return t->kind = kind;
}

int32_t apply_level(char op, int32_t old, int32_t value) {
    return op == '+' ? old | value : op == '-' ? old & ~value : value;
}

// Off counts as no threshold at all: '+' keeps the lower, '-' the higher.
int32_t apply_threshold(char op, int32_t old, int32_t value) {
    if (op == '+') return old < 0 ? value : value < 0 ? old : (value < old ? value : old);
    if (op == '-') return value < 0 || old < 0 ? -1 : (value > old ? value : old);
    return value;
}

// "off" and "default" as items.
void apply_table(char op, bool defaults) {
    if (op == '=') {
        for (krev_category& k : krev_settings) {
            k.level = 0;
            k.threshold = -1;
        }
    }
    for (int c = 0; c < KREV_CATEGORIES; ++c) {
        int32_t level = defaults ? krev_default_level[c] : 0;
        int32_t threshold = defaults ? krev_default_threshold[c] : -1;
        krev_settings[c].level = apply_level(op, krev_settings[c].level, level);
        krev_settings[c].threshold = apply_threshold(op, krev_settings[c].threshold, threshold);
    }
}

struct parser {
    lexer lx;
    token t;
    void next() { krev_yylex(&lx, &t); }
};

// The categories of a target: a bit per category, 0 for a type out of range.
bool parse_target(parser& ps, unsigned* mask) {
    if (ps.t.kind == T_CATEGORY) *mask = 1u << ps.t.value;
    // "all": the named categories, so that the normal form ("all 0 ...")
    // applied again leaves the process records as they are.
    else if (ps.t.kind == T_ALL) *mask = ((1u << KREV_CATEGORIES) - 1) & ~1u;
    else if (ps.t.kind == T_TYPE) {
        ps.next();
        if (ps.t.kind != T_INT) return false;
        long n = strtol(ps.t.text, nullptr, 0);
        *mask = n >= 0 && n < KREV_CATEGORIES ? 1u << n : 0;
    } else {
        return false;
    }
    ps.next();
    return true;
}

// A real number of seconds in microseconds, truncated in decimal (a binary
// double would turn "1.00002" into 1000019), -1 when it is below zero, at
// most 2147483647.
int32_t real_microseconds(const char* text) {
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    int64_t us = 0;
    bool nonzero = false;
    for (; isdigit((unsigned char)*p); ++p) {
        nonzero = nonzero || *p != '0';
        if (us <= 2147483647) us = us * 10 + (*p - '0') * 1000000;
    }
    if (*p == '.') ++p;
    for (int64_t scale = 100000; isdigit((unsigned char)*p); ++p, scale /= 10) {
        nonzero = nonzero || *p != '0';
        us += (*p - '0') * scale;
    }
    if (negative && nonzero) return -1;
    return us > 2147483647 ? 2147483647 : (int32_t)us;
}

// One value for the target; false when the token is none.
bool parse_value(parser& ps, char op, unsigned mask, bool* error) {
    if (ps.t.kind == T_STATE || ps.t.kind == T_INT) {
        if (ps.t.kind == T_STATE) {
            ps.next();
            if (ps.t.kind != T_INT) return *error = true, false;
        }
        int32_t v = (int32_t)strtoul(ps.t.text, nullptr, 0);
        if (ps.t.text[0] == '-' || ps.t.text[0] == '+') v = (int32_t)strtol(ps.t.text, nullptr, 0);
        for (int c = 0; c < KREV_CATEGORIES; ++c)
            if (mask & (1u << c)) krev_settings[c].level = apply_level(op, krev_settings[c].level, v);
        ps.next();
        return true;
    }
    if (ps.t.kind != T_TH) return false;
    ps.next();
    bool dflt = false;
    int32_t us;
    if (ps.t.kind == T_OFF) us = -1;
    else if (ps.t.kind == T_DEFAULT) dflt = true, us = 0;
    else if (ps.t.kind == T_REAL) {
        us = real_microseconds(ps.t.text);
    } else if (ps.t.kind == T_INT) {
        double v = (double)strtol(ps.t.text, nullptr, 0) * 1000000.0;
        us = v < 0 ? -1 : v >= 2147483647.0 ? 2147483647 : (int32_t)v;
    } else {
        return *error = true, false;
    }
    for (int c = 0; c < KREV_CATEGORIES; ++c)
        if (mask & (1u << c))
            krev_settings[c].threshold =
                apply_threshold(op, krev_settings[c].threshold, dflt ? krev_default_threshold[c] : us);
    ps.next();
    return true;
}

}  // namespace

int krev_parse_config(const char* text) {
    if (!text) return 0;
    parser ps;
    ps.lx = {text, separator_char(), false};
    ps.next();
    while (ps.t.kind != T_END) {
        if (ps.t.kind == T_LOG) {
            ps.next();
            if (ps.t.kind != T_WORD && ps.t.kind != T_QUOTED) return -1;
            krev_set_log_file(ps.t.text);
            ps.next();
            continue;
        }
        if (ps.t.kind == T_QUOTED) {
            krev_message(ps.t.text);
            ps.next();
            continue;
        }
        char op = '=';
        if (ps.t.kind == T_CHAR && (ps.t.value == '+' || ps.t.value == '-' || ps.t.value == '=')) {
            op = (char)ps.t.value;
            ps.next();
        }
        if (ps.t.kind == T_OFF || ps.t.kind == T_DEFAULT) {
            apply_table(op, ps.t.kind == T_DEFAULT);
            ps.next();
            continue;
        }
        if (ps.t.kind == T_NAME) {
            ps.next();
            continue;
        }
        unsigned mask = 0;
        if (!parse_target(ps, &mask)) return -1;
        bool error = false, any = false;
        while (parse_value(ps, op, mask, &error)) any = true;
        if (error || !any) return -1;
    }
    return 0;
}
