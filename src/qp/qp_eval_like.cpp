// LIKE and NOT LIKE through the platform's pattern programs. Each query
// keeps the program of every LIKE condition with the pattern text and escape
// it was compiled from, and compiles again only when they change.
#include <cstring>

#include "platform/expr/regex.h"
#include "qp/qp_eval.h"
#include "qp/qp_eval_internal.h"
#include "qp/qp_func.h"
#include "qp/qs_state.h"

// Matches a text against a compiled pattern and keeps the compiled program for the next row.
// qp_eval_like evaluates value, pattern and escape, program_for finds the condition's cache entry
// on the current query or compiles anew, and the program is then run on the value. Without a query
// or a cache entry, the program is built in a buffer on the caller's stack.
enum { LIKE_PROGRAM = 1024 };

struct QpLikeCache {
    QpLikeCache* next;
    // The address of the condition is the key, so two LIKE conditions with equal patterns still
    // have separate entries.
    const QpExpr* expr;
    char* pattern;
    // Size of the pattern buffer including the terminator; it only grows, so a shorter pattern
    // reuses it.
    int32_t capacity;
    int escape;
    uint8_t valid;
    char program[LIKE_PROGRAM];
};

namespace {

bool compile(char* program, int oper, const char* pattern, int escape) {
    char* end = program + LIKE_PROGRAM - 1;
    const bool ansi = oper == QP_LIKE2 || oper == QP_NOT_LIKE2;
    // Cleared first, so that the code examined after a failure comes from this compilation.
    expr_err = 0;
    char* done = ansi ? yy_expr_compile_low_level_ansi_like_pattern(program, escape, end, pattern)
                      : yy_expr_compile_low_level(program, pattern, end);
    if (done) return true;
    if (expr_err == YY_RE_ESCAPE) qs_error("Invalid escape sequence");
    else qs_error("yy_expr_compile_low_level%s failed (expr_err = %d)", ansi ? "_ansi_like_pattern" : "", expr_err);
    return false;
}

QpLikeCache* entry_of(const QpExpr* e) {
    QPS* q = qps_current;
    for (QpLikeCache* c = q->like_cache; c; c = c->next)
        if (c->expr == e) return c;
    // The caller reads valid and capacity of a new entry at once, although they are not set here:
    // this counts on qp_alloc returning zeroed memory.
    auto* c = static_cast<QpLikeCache*>(qp_alloc(sizeof(QpLikeCache)));
    if (!c) return nullptr;
    c->expr = e;
    c->next = q->like_cache;
    q->like_cache = c;
    return c;
}

// The program for the pattern, or NULL (the error recorded).
const char* program_for(QpExpr* e, const char* pattern, int escape, char* local) {
    QpLikeCache* c = qps_current ? entry_of(e) : nullptr;
    if (!c) return compile(local, e->oper, pattern, escape) ? local : nullptr;
    if (c->valid && c->escape == escape && strcmp(c->pattern, pattern) == 0) return c->program;
    // Dropped before pattern and program are overwritten, and set again only after a successful
    // compilation. After a failure the same text is compiled again instead of matching a
    // half-built program.
    c->valid = 0;
    const int32_t n = static_cast<int32_t>(strlen(pattern)) + 1;
    if (n > c->capacity) {
        c->pattern = static_cast<char*>(qp_alloc(n));
        c->capacity = c->pattern ? n : 0;
        if (!c->pattern) {
            qs_error("No memory for a pattern of %d bytes", n);
            return nullptr;
        }
    }
    memcpy(c->pattern, pattern, static_cast<size_t>(n));
    c->escape = escape;
    if (!compile(c->program, e->oper, pattern, escape)) return nullptr;
    c->valid = 1;
    return c->program;
}

}  // namespace

int qp_eval_like(QpExpr* e) {
    QPoperand* pattern_op = e->right;
    QPoperand* escape_op = nullptr;
    // A pattern with an escape arrives as a pair: the pattern in op[0], the escape in op[1].
    if (pattern_op && pattern_op->kind == QP_SUBEXPR) {
        escape_op = pattern_op->value.sub->op[1];
        pattern_op = pattern_op->value.sub->op[0];
    }
    if (!e->left || !pattern_op) {
        qs_error("LIKE without %s", e->left ? "pattern" : "value");
        return -1;
    }
    QpScratch s;
    qp_scratch_init(&s);
    QPoperand value{}, pattern{}, escape{};
    int result = -1;
    if (qp_eval_operand(&value, e->left, &s) == 0 && qp_eval_operand(&pattern, pattern_op, &s) == 0 &&
        (!escape_op || qp_eval_operand(&escape, escape_op, &s) == 0)) {
        // NULL fails LIKE and NOT LIKE alike, so it cannot be left to the comparison of match and
        // like below.
        if (value.kind == QP_NULL_VALUE || pattern.kind == QP_NULL_VALUE) {
            result = 1;
        } else if (value.kind != QP_STRING || pattern.kind != QP_STRING) {
            qs_error("LIKE needs texts, found types %d and %d", value.kind, pattern.kind);
        } else {
            // The backslash applies unless a non-empty escape text is given, of which the first
            // byte counts. The unsigned cast keeps bytes above 127 positive.
            int esc = '\\';
            if (escape.kind == QP_STRING && escape.value.s[0]) esc = static_cast<unsigned char>(escape.value.s[0]);
            char local[LIKE_PROGRAM];
            if (const char* program = program_for(e, pattern.value.s, esc, local)) {
                const bool match = yy_regexec(program, value.value.s) == 1;
                const bool like = e->oper == 11 || e->oper == QP_LIKE2;
                // NOT LIKE turns the answer round: no match gives false == false, so the leaf
                // holds.
                result = match == like ? 0 : 1;
            }
        }
    }
    qp_scratch_release(&s);
    return result;
}
