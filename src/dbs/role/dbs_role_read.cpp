// Request 9: the roles and their permission groups, the condition
// tokeniser, and compiling a condition into the expression engine's program.
//
// A condition travels as an unsigned int16 length n and n bytes of text (no
// NUL): the length field gives its size, so the text is read as n bytes.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/role/dbs_role.h"
#include "dbs/role/dbs_role_internal.h"
#include "dbsbase/wire/dbs_wire.h"
#include "platform/log/log.h"

namespace {

enum { NAME_SIZE = 128, KEY_SIZE = 64 };

bool ident_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool ident_char(unsigned char c) { return ident_start(c) || digit(c) || c == '$' || c == '.'; }

bool keyword(const char* p, size_t n) {
    auto is = [&](const char* k) {
        if (strlen(k) != n) return false;
        for (size_t i = 0; i < n; ++i)
            if ((p[i] | 0x20) != k[i]) return false;
        return true;
    };
    return is("and") || is("or");
}

// Compile errors: only a syntax error counts.
bool syntax_error_seen;
void note_error(const char* text) {
    if (strncmp(text, "Syntax error", 12) == 0) syntax_error_seen = true;
}
void trial_value(YyValue* result, YyValue*) {
    result->type = YY_LONG;
    result->integer = 0;
}

// Drops the "$_" the tokeniser appended to every name.
void strip_suffixes(YyProgram program) {
    const YyToken* t = yy_program_tokens(program);
    for (; t && t->code != YY_T_END; ++t) {
        if (t->code != YY_T_NAME || !t->v.text) continue;
        char* text = const_cast<char*>(t->v.text);  // the program's own constant area
        size_t n = strlen(text);
        if (n >= 2 && text[n - 2] == '$' && text[n - 1] == '_') text[n - 2] = 0;
    }
}

// The program of a tokenised condition, or 0 when it does not compile: the
// tokens are parsed once with every name 0.
YyProgram compile(const char* tokens) {
    YyProgram program = yy_compile(tokens);
    if (!program) return 0;
    yy_reference_fn old_ref;
    yy_get_reference_callback(&old_ref);
    yy_set_reference_callback(trial_value);
    yy_error_fn old_err = yy_set_error_callback(note_error);
    syntax_error_seen = false;
    yy_eval_bool(program, YY_NONE, yy_param_long(0));
    yy_set_error_callback(old_err);
    if (old_ref) yy_set_reference_callback(old_ref);
    else yy_clear_reference_callback();
    if (syntax_error_seen) {
        yy_free(program);
        return 0;
    }
    strip_suffixes(program);
    return program;
}

// The company number of a key: '*' after the colon -1, else three digits.
bool key_compnr(const char* key, int16_t* out) {
    const char* colon = strchr(key, ':');
    if (!colon || colon == key) return false;
    if (colon[1] == '*') {
        *out = -1;
        return true;
    }
    if (!digit(colon[1]) || !digit(colon[2]) || !digit(colon[3])) return false;
    *out = static_cast<int16_t>((colon[1] - '0') * 100 + (colon[2] - '0') * 10 + (colon[3] - '0'));
    return true;
}

void syntax_error(const char* key, const char* cond) {
    dbs_errno = DBS_E_ROLE_SYNTAX;
    log_mesg(__FILE__, __LINE__, "Permission syntax", 0, "Syntax error Role : %s : [%s]", key, cond);
}

// One entry after its key: level, condition. Null with *failed set when it
// cannot be kept (the request is read on all the same).
// Entries read by the current request 9 (the number a trace line shows).
int entry_number;

dbs_perm* read_entry(dbs_wire_in* in, const char* key, bool* failed) {
    ++entry_number;
    if (dbs_role_trace_on())
        dbs_role_print_fn()("LINE: read role entry line no          : % 5d             : '%s'\n", entry_number, key);
    int16_t level = static_cast<int16_t>(dbs_wire_i16(in));
    int32_t n = dbs_wire_u16(in);
    char* cond = nullptr;
    if (n > 0) {
        cond = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
        if (!cond) {
            dbs_wire_skip(in, n);
            dbs_errno = DBS_E_MEMORY;
            *failed = true;
            return nullptr;
        }
        dbs_wire_bytes(in, cond, n, n);
        cond[n] = 0;
    }
    if (in->eof || in->refused) {
        free(cond);
        *failed = true;
        return nullptr;
    }
    dbs_perm* e = static_cast<dbs_perm*>(calloc(1, sizeof(dbs_perm)));
    if (e) e->key = strdup(key);
    if (!e || !e->key) {
        free(e);
        free(cond);
        dbs_errno = DBS_E_MEMORY;
        *failed = true;
        return nullptr;
    }
    e->level = level;
    e->cond_text = cond;
    if (!key_compnr(key, &e->compnr)) {
        syntax_error(key, cond ? cond : "");
        *failed = true;
        return e;
    }
    if (cond) {
        char* tokens = dbs_role_tokenise(cond, static_cast<int32_t>(strlen(cond)));
        if (!tokens) {
            dbs_errno = DBS_E_MEMORY;
            *failed = true;
            return e;
        }
        e->program = compile(tokens);
        free(tokens);
        if (!e->program) {
            syntax_error(key, cond);
            *failed = true;
        }
    }
    if (dbs_role_trace_on())
        dbs_role_print_fn()("PERM: %-45.45s %s %c%s%c\n", key, cond ? "cond" : "    ", cond ? '[' : ' ',
                            cond ? cond : "", cond ? ']' : ' ');
    return e;
}

// The groups of one role (role null: read and dropped). 0, or -1 when the
// role failed.
int read_groups(dbs_role* role, dbs_wire_in* in) {
    char key[KEY_SIZE];
    bool failed = false;
    if (dbs_wire_string(in, key, sizeof key) == 0) return 0;
    while (!in->eof) {
        dbs_perm* group = nullptr;
        dbs_perm** tail = &group;
        // Entries of the group: a key each, an empty text ends the group.
        do {
            dbs_perm* e = read_entry(in, key, &failed);
            if (e) {
                *tail = e;
                tail = &e->next;
            }
        } while (!in->eof && dbs_wire_string(in, key, sizeof key) != 0);
        if (in->refused) failed = true;
        if (!failed && role && group && dbs_role_add_perm(group->key, role, group) == 0) group = nullptr;
        else if (group && role && !failed) failed = true;  // a key already present
        if (group) dbs_perm_free_group(group);
        if (in->eof || dbs_wire_string(in, key, sizeof key) == 0) break;  // end of the role
    }
    return failed ? -1 : 0;
}

}  // namespace

int32_t dbs_role_tokens_size(int32_t n) {
    // At most (n + 1) / 2 identifiers, each growing by "$_"; the NUL.
    return n + 2 * ((n + 1) / 2) + 3;
}

char* dbs_role_tokenise(const char* text, int32_t n) {
    int32_t size = dbs_role_tokens_size(n);
    char* out = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (!out) return nullptr;
    int32_t o = 0;
    for (int32_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (digit(c) || (c == '.' && i + 1 < n && digit(static_cast<unsigned char>(text[i + 1])))) {
            while (i < n && (digit(static_cast<unsigned char>(text[i])) || text[i] == '.')) out[o++] = text[i++];
            if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                int32_t j = i + 1;
                if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
                if (j < n && digit(static_cast<unsigned char>(text[j]))) {
                    while (i < j) out[o++] = text[i++];
                    while (i < n && digit(static_cast<unsigned char>(text[i]))) out[o++] = text[i++];
                }
            }
        } else if (c == '"' || c == '\'') {
            out[o++] = text[i++];
            while (i < n && text[i] != static_cast<char>(c)) out[o++] = text[i++];
            if (i < n) out[o++] = text[i++];
        } else if (ident_start(c)) {
            int32_t start = i;
            while (i < n && ident_char(static_cast<unsigned char>(text[i]))) out[o++] = text[i++];
            if (!keyword(text + start, static_cast<size_t>(i - start))) {
                out[o++] = '$';
                out[o++] = '_';
            }
        } else {
            out[o++] = text[i++];
        }
        assert(o < size);  // the size above bounds every text
    }
    out[o] = 0;
    return out;
}

void dbs_read_roles(dbs_msg*, dbs_wire_in* in) {
    // Each request replaces the roles: a right can be taken away.
    dbs_roles_clear();
    entry_number = 0;
    bool table = dbs_role_table_init() == 0;  // without it every role is read and dropped
    char name[NAME_SIZE];
    for (;;) {
        dbs_wire_i16(in);  // the client's buffer size for the name
        if (dbs_wire_string(in, name, sizeof name) == 0 || in->eof) break;
        dbs_role* role = nullptr;
        if (table && !in->refused && dbs_role_new(name, &role) != 0 && dbs_errno != DBS_E_MEMORY)
            // A second role of a known name: its groups are read and dropped.
            log_mesg(__FILE__, __LINE__, "dbs_read_roles", 0, "Role '%s' received twice; ignored", name);
        if (read_groups(role, in) != 0 && role) dbs_role_delete(role);
        if (in->eof) break;
    }
    // A bad role is dropped whole; the rest stands.
    in->refused = 0;
}
