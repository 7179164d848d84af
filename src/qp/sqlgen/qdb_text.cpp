// The growing text buffer of a statement and the small writers every
// clause uses: formatted text, checked names and language codes, marks.
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "platform/lang/data_lang.h"
#include "qp/sqlgen/qdb_sqlgen.h"

// Builds SQL text in the buffer of a generator state and holds the small lookups its clauses need.
// The writers pass through reserve, which makes room for the text and its NUL, so the buffer is a
// C string after each successful write. A failure there sticks: the state is marked failed and
// later writes return -1. A caller can note the length with qdb_mark and drop what was written
// since with qdb_take_back.
int qdb_where_mark = 0;

void qdb_text_free(qdb_text* text) {
    free(text->buf);
    *text = qdb_text{};
}

namespace {

// Room for n more bytes and the NUL; 0, or -1 when the text would pass its
// ceiling or memory runs out (the state is then failed).
int reserve(qdb_gen_state* st, int32_t n) {
    qdb_text* t = st->out;
    if (st->failed) return -1;
    // Subtracting from the ceiling keeps the test from overflowing, and it ensures that len + n +
    // 1 does not exceed QDB_TEXT_MAX, which the growth loop needs to end.
    if (n < 0 || n > QDB_TEXT_MAX - t->len - 1) {
        st->failed = 1;
        dbs_mesg_printf("\nSQL text longer than %d bytes.", int(QDB_TEXT_MAX));
        dbs_errno = DBS_E_MEMORY;
        return -1;
    }
    if (t->len + n + 1 <= t->cap) return 0;
    // Capacity doubles from 1024: with len 1000 and n 1500, 2501 bytes are needed and cap goes
    // 1024, 2048, 4096, if the ceiling allows.
    int32_t cap = t->cap ? t->cap : 1024;
    while (cap < t->len + n + 1) cap = cap > QDB_TEXT_MAX / 2 ? QDB_TEXT_MAX : cap * 2;
    char* b = static_cast<char*>(realloc(t->buf, size_t(cap)));
    if (!b) {
        st->failed = 1;
        dbs_errno = DBS_E_MEMORY;
        return -1;
    }
    t->buf = b;
    t->cap = cap;
    return 0;
}

}  // namespace

int qdb_printf(qdb_gen_state* st, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char small[256];
    // vsnprintf returns the full length even when it cuts the text, so this pass also measures: up
    // to 255 bytes are copied from small, longer text is formatted again in place.
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0 || reserve(st, n) < 0) return -1;
    if (n < int(sizeof small)) {
        memcpy(st->out->buf + st->out->len, small, size_t(n) + 1);
    } else {
        va_start(ap, fmt);
        vsnprintf(st->out->buf + st->out->len, size_t(n) + 1, fmt, ap);
        va_end(ap);
    }
    st->out->len += n;
    return 0;
}

int qdb_puts(qdb_gen_state* st, const char* text) {
    int32_t n = int32_t(strlen(text));
    if (reserve(st, n) < 0) return -1;
    memcpy(st->out->buf + st->out->len, text, size_t(n) + 1);
    st->out->len += n;
    return 0;
}

int qdb_put_name(qdb_gen_state* st, const char* name) {
    if (!name || !dbs_sql_name_ok(name, QDB_NAME_MAX)) {
        st->failed = 1;
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "SQL name", DBS_ARG_TEXT,
                                  name ? name : "(null)");
    }
    return qdb_puts(st, name);
}

int qdb_lang_code(int index, char* out) {
    const char* code = data_lang_name(index);
    size_t n = strlen(code);
    while (n > 0 && code[n - 1] == ' ') --n;
    bool ok = n > 0 && n <= DATA_LANG_CODE_LEN;
    for (size_t i = 0; ok && i < n; ++i) {
        char c = code[i];
        ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    if (!ok) {
        out[0] = 0;
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "language code", DBS_ARG_INT,
                                  index);
    }
    // The check above bounds n, so out needs DATA_LANG_CODE_LEN + 1 bytes.
    memcpy(out, code, n);
    out[n] = 0;
    return 0;
}

int32_t qdb_mark(const qdb_gen_state* st) { return st->out->len; }

void qdb_take_back(qdb_gen_state* st, int32_t mark) {
    assert(mark >= 0 && mark <= st->out->len);
    // Only the length moves back; the capacity stays for reuse, and a failed state stays failed.
    st->out->len = mark;
    if (st->out->buf) st->out->buf[mark] = 0;
}

void qdb_chop(qdb_gen_state* st, int32_t n) {
    if (n > st->out->len) n = st->out->len;
    qdb_take_back(st, st->out->len - n);
}

const char* qdb_alias(const QPS_TABLE* table) { return table->alias; }

const char* qdb_table_text_of(const qdb_additions* a, int32_t table_no) {
    if (!a || !(a->aflags & QDB_ADD_TABLE_TEXTS) || !a->table_texts) return "";
    const char* deflt = nullptr;
    for (qdb_table_text** e = a->table_texts; *e; ++e) {
        // An exact table number wins wherever it stands, while -1 is a default only as the first
        // entry: with entries -1 and 7, table 7 gets its own text and table 3 the default.
        if ((*e)->table_no == table_no) return (*e)->text ? (*e)->text : "";
        if (e == a->table_texts && (*e)->table_no == -1) deflt = (*e)->text;
    }
    return deflt ? deflt : "";
}

int qdb_operand_parts(QPoperand* operand, QPoperand** parts, int max) {
    int n = 0;
    if (operand && (operand->kind == QP_COMB_ONE_TABLE || operand->kind == QP_OPERAND_LIST ||
                    operand->kind == QP_INDEX_COL)) {
        QPoperand** list = operand->kind == QP_INDEX_COL ? qp_cost_record_cols(operand) : operand->value.list;
        for (QPoperand** p = list; p && *p && n < max; ++p) parts[n++] = *p;
    } else if (operand && max > 0) {
        parts[n++] = operand;
    }
    return n;
}

// The number is kept in the pointer slot itself, so reserved[0] must not be dereferenced.
int32_t qdb_bind_number(const QpBind* bind) { return int32_t(reinterpret_cast<intptr_t>(bind->reserved[0])); }
void qdb_set_bind_number(QpBind* bind, int32_t number) { bind->reserved[0] = reinterpret_cast<void*>(intptr_t(number)); }
