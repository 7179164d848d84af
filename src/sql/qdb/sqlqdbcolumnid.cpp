// The column-id stack of the QDB fetch and its translations, and the
// allocation helpers of the query-processor records they build.
#include <cassert>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "platform/log/log.h"
#include "qp/qdb/qdb_cursor.h"
#include "qp/sqlgen/qdb_sqlgen.h"
#include "platform/mem/mem.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include <new>
#include "platform/lang/data_lang.h"
#include "sql/common/sqlsettings.h"
#include "sql/native/sqlnatnodes.h"
#include "sql/qdb/sqlqdb.h"
#include "sql/value/sqlvaluetype.h"

// Turns a column id into the parts a fetch binds for it, keeps the column ids of nested queries in
// a bounded stack, and builds the operand records a statement is made of. SQLQDBColumnShape says
// how many parts a column has, and SQLQDBColumnPart and SQLQDBColumnLanguage then say which record
// and which language part i belongs to, so the three must agree on the order of parts. Operands
// and binds come zeroed from the translation's pool and are released with it, while the statement
// head is created and deleted on the heap.
int32_t SQLQDBLanguageCount() {
    const int n = data_lang_active_count();
    return n < 1 ? 1 : n;
}

namespace {

// The bytes of a record and the records that continue it.
int32_t ChainBytes(const dbs_column* c) {
    // The flag on a record says that another follows, so the size of the next one is added before
    // moving on. Sizes 200, 200 and 50 with the flag on the first two give 450.
    int32_t n = c->size;
    for (; c->flags & DBS_COL_CONT; ++c) n += c[1].size;
    return n;
}

// Such an entry has no stored column of its own to read, so its column flags must not decide its
// layout.
bool Computed(const SQLQDBColumnId& e) {
    return !e.column || (e.flags & (SQL_CID_CONSTANT | SQL_CID_PSEUDO_TIME)) || (e.flags & SQL_CID_AGGREGATED);
}

}  // namespace

// SQL_CID_LANGUAGE is a mask that also contains SQL_CID_ELEMENT, so an entry fixed to one language
// or one element is not multi-language here.
bool SQLQDBIsMLColumn(const SQLQDBColumnId& e) {
    return !Computed(e) && (e.flags & SQL_CID_LANGUAGE) == 0 && (e.column->flags & DBS_COL_MLF);
}

// Unlike Computed, this does not exempt aggregates: MIN over a split column is judged by the flags
// of that column.
bool SQLQDBIsSingleRecord(const SQLQDBColumnId& e) {
    if (!e.column || (e.flags & (SQL_CID_CONSTANT | SQL_CID_PSEUDO_TIME))) return true;
    if (e.flags & SQL_CID_LANGUAGE) return false;
    const dbs_column* c = e.column;
    return !(c->flags & (DBS_COL_ARRAY | DBS_COL_SPLIT | DBS_COL_COMPR | DBS_COL_CONT | DBS_COL_MLF)) &&
           c->type != DBS_T_BLOB;
}

// The order of the tests matters: the cases that need no column come first, and a fixed language
// or element wins over the layout flags of the column.
SQLQDBShape SQLQDBColumnShape(const SQLQDBColumnId& e) {
    const int32_t f = e.flags;
    const dbs_column* c = e.column;
    if (f & SQL_CID_PSEUDO_TIME) return {1, 4, 1, DBS_T_TIME};
    if ((f & SQL_CID_CONSTANT) || f == SQL_CID_COUNT_ALL) return {1, 4, 1, DBS_T_LONG};
    if (f & SQL_CID_AGGREGATED) {
        // Bits 6 to 8 hold the function number. MIN and MAX keep the column's type, while SUM
        // widens, so a short is summed into a 4-byte long and a float into an 8-byte double.
        switch ((f >> 6) & 7) {
        case 1: case 2: return {1, c ? c->size : 0, 1, c ? c->type : 0};  // MIN, MAX
        case 3: {                                                          // SUM
            const int t = c ? c->type : 0;
            if (t == DBS_T_CHAR || t == DBS_T_SHORT || t == DBS_T_LONG) return {1, 4, 1, DBS_T_LONG};
            if (t == DBS_T_FLOAT || t == DBS_T_DOUBLE) return {1, 8, 1, DBS_T_DOUBLE};
            sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", t);
        }
        case 4: return {1, 8, 1, DBS_T_DOUBLE};  // AVG
        case 5: return {1, 4, 1, DBS_T_LONG};    // COUNT
        default: sql_internal_error(__FILE__, __LINE__, "Unexpected _flags %d", int(f));
        }
    }
    if (!c) return {1, 0, 1, 0};
    if ((f & SQL_CID_LANGUAGE) == SQL_CID_LANGUAGE) return {NatChainLength(c), ChainBytes(c), 1, c->type};
    if (f & SQL_CID_ELEMENT) {
        const dbs_column* el = SQLQDBColumnPart(e, 0);
        return {1, el->size, 1, el->type};
    }
    if (c->flags & DBS_COL_MLF) {
        // Each language has one leading record plus its chain. With 3 languages and a chain of 2
        // that makes 3 * (1 + 2) = 9 parts holding 3 values.
        const int32_t n = SQLQDBLanguageCount(), p = NatChainLength(c);
        return {n * (1 + p), 5 + ChainBytes(c), n, c->type};
    }
    // Tested before the array flag, so a column with both reports the size and type of its
    // element, not of its stored record.
    if (c->flags & DBS_COL_COMPR) return {NatChainLength(c), c->elem, c->dept, c->el_type};
    if (c->flags & DBS_COL_ARRAY) return {NatChainLength(c), c->size, c->dept, c->type};
    if (c->flags & DBS_COL_SPLIT) return {NatChainLength(c), ChainBytes(c), 1, c->type};
    return {1, c->size, 1, c->type};
}

dbs_column* SQLQDBColumnPart(const SQLQDBColumnId& e, int32_t i) {
    const int fn = (e.flags >> 6) & 7;
    if (!e.column || (e.flags & (SQL_CID_CONSTANT | SQL_CID_PSEUDO_TIME))) return nullptr;
    if (e.flags & SQL_CID_AGGREGATED) return fn == 1 || fn == 2 ? e.column : nullptr;
    if ((e.flags & SQL_CID_LANGUAGE) == SQL_CID_ELEMENT) {
        // Elements count from 1 and lie in consecutive records, so extra 3 is the record at column
        // + 2.
        assert(e.extra >= 1 && e.extra <= e.column->dept);
        return e.column + (e.extra - 1);
    }
    if (SQLQDBIsMLColumn(e)) {
        // Parts run language by language, the mlf_trin record first. With a chain of 2, part 4
        // gives k = 1, the first data record of the second language.
        const int32_t k = i % (1 + NatChainLength(e.column));
        return k == 0 ? e.column->mlf_trin : e.column + (k - 1);
    }
    return e.column + i;
}

// Uses the same grouping as SQLQDBColumnPart: with a chain of 2, parts 0 to 2 are language 0 and
// parts 3 to 5 are language 1.
int32_t SQLQDBColumnLanguage(const SQLQDBColumnId& e, int32_t i) {
    if (!Computed(e) && (e.flags & SQL_CID_LANGUAGE) == SQL_CID_LANGUAGE) return e.extra;
    if (SQLQDBIsMLColumn(e)) return i / (1 + NatChainLength(e.column));
    return 0;
}

SQLQDBColumnIdStack::~SQLQDBColumnIdStack() { PopTo(-1); }

// Takes ownership of the map even when it fails: a full stack deletes it, so the caller must not
// touch it after false.
bool SQLQDBColumnIdStack::Push(SQLQDBColumnId* map, int32_t count) {
    if (top + 1 >= MAX_MAPS) {
        delete[] map;
        return false;
    }
    ++top;
    maps[top] = map;
    counts[top] = count;
    return true;
}

// Hands the array to the caller, who must delete[] it; an empty stack gives null.
SQLQDBColumnId* SQLQDBColumnIdStack::Pop() {
    if (top < 0) return nullptr;
    return maps[top--];
}

void SQLQDBColumnIdStack::PopTo(int32_t level) {
    while (top > level) delete[] Pop();
}

// The old array is deleted first, so the new map must not be the same array.
void SQLQDBColumnIdStack::ReplaceTop(SQLQDBColumnId* map, int32_t count) {
    assert(top >= 0);
    delete[] maps[top];
    maps[top] = map;
    counts[top] = count;
}

// Levels count down from the top: with top at 2, level 0 is the newest map and level 2 the oldest.
// A negative level lands above top and gives null.
SQLQDBColumnId* SQLQDBColumnIdStack::Entry(int32_t level, int32_t i) const {
    const int32_t at = top - level;
    if (at < 0 || at > top || i < 0 || i >= counts[at]) return nullptr;
    return &maps[at][i];
}

int32_t SQLQDBColumnIdStack::Count(int32_t level) const {
    const int32_t at = top - level;
    return at < 0 || at > top ? 0 : counts[at];
}

void* SQLQPAlloc(const SQLQPTranslation& t, int32_t size) {
    void* p = mal_alloc(size, MAL_BY_ID | MAL_ZERO, t.pool);
    if (!p) throw std::bad_alloc();
    return p;
}

// Bind operands must be made here, or the count kept in the translation's parameters misses them.
QPoperand* SQLQPOperand(const SQLQPTranslation& t, int16_t kind) {
    auto* o = static_cast<QPoperand*>(SQLQPAlloc(t, sizeof(QPoperand)));
    o->kind = kind;
    if (kind == QP_BINDVAR && t.parameters) t.parameters->CountBind();
    return o;
}

int32_t SQLQPMaxBinds() { return qdb_max_binds(); }

QPoperand* SQLQPPlaceholder(const SQLQPTranslation& t, int valueType, int32_t length) {
    const int32_t max = SQLSettings::Instance()->MaxStringLength();
    // A limit of zero or less means no limit. The null return comes before any allocation.
    if ((valueType == ZSQL_STRING || valueType == ZSQL_RAW) && max > 0 && length > max) return nullptr;
    auto* b = static_cast<QpBind*>(SQLQPAlloc(t, sizeof(QpBind)));
    QPoperand* v = nullptr;
    switch (valueType) {
    case ZSQL_UNDEFINED:
        v = SQLQPOperand(t, 0);
        break;
    case ZSQL_INTEGER: case ZSQL_INTERVAL_DAYS: case ZSQL_INTERVAL_SECONDS: case ZSQL_DATE: case ZSQL_TIMESTAMP:
        v = SQLQPOperand(t, QP_LONG);
        b->rds_type = valueType == ZSQL_DATE ? 7 : valueType == ZSQL_TIMESTAMP ? 12 : 3;
        b->length = 4;
        break;
    case ZSQL_REAL:
        v = SQLQPOperand(t, QP_DOUBLE);
        v->value.d = static_cast<QpDoubleValue*>(SQLQPAlloc(t, sizeof(QpDoubleValue)));
        b->rds_type = 5;
        b->length = 8;
        break;
    case ZSQL_STRING: case ZSQL_RAW: {
        v = SQLQPOperand(t, QP_STRING);
        // An empty value still gets one byte plus the NUL, so length 0 allocates 2 bytes and binds
        // a length of 1.
        const int32_t n = length > 0 ? length : 1;
        v->value.s = static_cast<char*>(SQLQPAlloc(t, n + 1));
        b->rds_type = valueType == ZSQL_RAW ? 8 : 9;
        // The bind's length field has 16 bits: a length of 40000 is bound as 32767, though the
        // buffer holds 40001 bytes.
        b->length = int16_t(n > 32767 ? 32767 : n);
        break;
    }
    default: sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", valueType);
    }
    b->value = v;
    QPoperand* o = SQLQPOperand(t, QP_BINDVAR);
    o->value.bind = b;
    return o;
}

// On failure the pool is emptied too, so operands built in it for this statement are gone when
// null comes back.
dbs_stmt_head* SQLQDBOpenStatement(int32_t kind, dbs_owner_head* owner, dbs_session* session, int32_t memId) {
    auto* st = new dbs_stmt_head{};
    st->kind = kind;
    st->session = session;
    st->owner = owner;
    dbs_errno = 0;
    if (dbs_sql_open_cursor(kind, owner, st) < 0) {
        delete st;
        if (memId > 0) mal_reset_id(memId);
        // The errno was cleared before the open, so a zero here means the driver gave no reason;
        // 215 keeps the caller from reading success.
        if (!dbs_errno) dbs_errno = 215;
        return nullptr;
    }
    return st;
}

// Nulls the caller's pointer, which makes a second call harmless. A failed close is logged, and
// the memory is released all the same.
void SQLQDBCloseStatement(dbs_stmt_head*& statement, int32_t memId) {
    if (!statement) return;
    if (dbs_sql_close_cursor(statement) < 0)
        log_mesg(__FILE__, __LINE__, "dbs_sql_close_cursor", 1, "dbs_sql_close_cursor() failed (dbs_errno=%d)",
                 int(dbs_errno));
    delete statement;
    statement = nullptr;
    if (memId > 0) mal_reset_id(memId);
}
