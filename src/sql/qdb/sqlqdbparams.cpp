// SQLRSFetchParameters: the parameter binds and tables of one QDB fetch's
// statement. Binding writes each parameter's value into the value operand
// that the driver's input bind reads; a value of another kind than the one
// the statement was opened with (a NULL, an integer for a real) retypes the
// operand and asks for a reopen.
#include <cstdint>
#include <type_traits>
#include <cstring>

#include "platform/mem/mem.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include <new>
#include "sql/common/sqlsettings.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/qdb/sqlqdb.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluestore.h"
#include "sql/value/sqlvaluetype.h"

// Carries the current values of parameters and enclosing columns into the operands of an opened
// statement, and reports when a changed operand kind calls for a reopen. The translation registers
// binds and tables here and can undo a failed attempt with Checkpoint and Rollback. Prepare then
// finds the value stores of outer references and names the tables; it must run before BindAll if
// there are outer references. BindAll compares operand kinds with those noted by MarkOpened. The
// bind records in params, outerRefs and substrings are owned and deleted here, while tables are
// merely listed.
SQLRSFetchParameters::~SQLRSFetchParameters() {
    for (int more = params.First(); more; more = params.Next()) delete *params.Current();
    for (int more = outerRefs.First(); more; more = outerRefs.Next()) delete *outerRefs.Current();
    for (int more = substrings.First(); more; more = substrings.Next()) delete *substrings.Current();
}

// The kind is stored twice: one copy is what values are converted to, the other what the statement
// was opened with. The store stays null until Prepare finds it.
void SQLRSFetchParameters::AddOuterRefBind(int32_t level, int32_t column, QPoperand* operand, int32_t capacity) {
    outerRefs.Append(new SQLOuterCRef2QPSBind{level, column, operand, operand->kind, operand->kind, capacity, nullptr});
}

// Levels are negative, -1 being the innermost enclosing query. At depth 2 a reference of level -2
// counts (-2 + 2 = 0), but one of level -1 does not (-1 + 2 = 1).
bool SQLRSFetchParameters::IsVariable(int32_t depth) {
    for (int more = outerRefs.First(); more; more = outerRefs.Next())
        if ((*outerRefs.Current())->level + depth <= 0) return true;
    return false;
}

// Not the opposite of IsVariable: with a parameter and no outer reference both return false.
bool SQLRSFetchParameters::IsConstant(int32_t depth) {
    if (params.Count()) return false;
    for (int more = outerRefs.First(); more; more = outerRefs.Next())
        if ((*outerRefs.Current())->level + depth <= 0) return false;
    return true;
}

void SQLRSFetchParameters::AddParameterBind(SQLParameter* parameter, QPoperand* operand, QpBind* bind,
                                            int32_t capacity) {
    auto* b = new SQLParam2QPSBind{parameter, operand, bind, operand->kind, operand->kind, capacity};
    // BindParameter compares value lengths with this copy, which, unlike the 16-bit field of the
    // bind, can hold the full length.
    b->type = bind ? bind->rds_type : 0;
    b->length = bind ? bind->length : 0;
    params.Append(b);
}

// An assigned bind is converted by its column, so it is never retyped; its width governs
// truncation and padding instead. Binds are matched by operand address.
void SQLRSFetchParameters::SetAssigned(QPoperand* operand, int32_t width) {
    for (int more = params.First(); more; more = params.Next())
        if ((*params.Current())->operand == operand) {
            (*params.Current())->assigned = true;
            (*params.Current())->width = width;
        }
}

// Counts are enough to undo later additions, because entries are appended at the end. There is one
// checkpoint, and a new call replaces it.
void SQLRSFetchParameters::Checkpoint() {
    checkOuterRefs = outerRefs.Count();
    checkParams = params.Count();
    checkTables = tables.Count();
    checkSubstrings = substrings.Count();
    checkBinds = binds;
}

namespace {

template <class T>
void KeepFront(List<T>& list, int32_t keep, bool owned) {
    // Walks past the first keep entries and removes the rest: with keep 2 and 5 entries, the last
    // three go.
    int32_t i = 0;
    for (int more = list.First(); more;) {
        if (i++ < keep) {
            more = list.Next();
            continue;
        }
        // The compile-time test keeps delete from being generated for table pointers and for
        // elements that are not pointers.
        if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, QPS_TABLE*>)
            if (owned) delete *list.Current();
        list.RemoveCurrent();
        more = list.Next();
    }
}

}  // namespace

// Entries taken over from another object since the checkpoint are dropped as well. Tables leave
// the list but are not deleted.
void SQLRSFetchParameters::Rollback() {
    KeepFront(params, checkParams, true);
    KeepFront(outerRefs, checkOuterRefs, true);
    KeepFront(tables, checkTables, false);
    KeepFront(substrings, checkSubstrings, true);
    binds = checkBinds;
}

// Moves the records behind the ones already here, an order that ParameterBind's index and the
// table aliases follow. The source lists are cleared so that the other destructor does not delete
// the same records again.
void SQLRSFetchParameters::TakeOver(SQLRSFetchParameters& other) {
    for (int more = other.params.First(); more; more = other.params.Next()) params.Append(*other.params.Current());
    other.params.Clear();
    for (int more = other.outerRefs.First(); more; more = other.outerRefs.Next())
        outerRefs.Append(*other.outerRefs.Current());
    other.outerRefs.Clear();
    for (int more = other.tables.First(); more; more = other.tables.Next()) tables.Append(*other.tables.Current());
    other.tables.Clear();
    for (int more = other.substrings.First(); more; more = other.substrings.Next())
        substrings.Append(*other.substrings.Current());
    other.substrings.Clear();
    binds += other.binds;
    other.binds = 0;
}

void SQLRSFetchParameters::Prepare(SQLPrepareContext* context) {
    if (outerRefs.Count()) {
        if (!context) throw SQLExInvalidExecTree(String("an outer reference without an enclosing query"));
        context->Push(nullptr, 0);  // the fetch's own level: -1 is the innermost enclosing one
        for (int more = outerRefs.First(); more; more = outerRefs.Next()) {
            SQLOuterCRef2QPSBind& b = **outerRefs.Current();
            // If the top level is 3 after the push, a reference of level -1 reads entry 2.
            const int32_t entry = context->TopLevel() + b.level;
            SQLValueStore** stores = entry >= 0 ? context->LevelStores(entry) : nullptr;
            if (!stores || b.column < 0 || b.column >= context->LevelCount(entry) || !stores[b.column]) {
                // The pushed level is removed before throwing, so the context is left as it was
                // found.
                context->Pop();
                throw SQLExInvalidExecTree(String("an outer reference outside the statement's levels"));
            }
            // Just the pointer is kept and it is read at each BindAll, so the store must outlive
            // the binding.
            b.store = stores[b.column];
        }
        context->Pop();
    }
    int32_t i = 0;
    for (int more = tables.First(); more; more = tables.Next(), ++i) {
        QPS_TABLE* t = *tables.Current();
        // 26 letters times 10 digits give 260 aliases, from a0 to z9; table 37, counted from 0,
        // becomes d7.
        if (i >= 260) throw SQLExInvalidExecTree(String("more tables than a statement can name"));
        t->alias[0] = char('a' + i / 10);
        t->alias[1] = char('0' + i % 10);
        t->alias[2] = 0;
        t->order_no = uint8_t(i);
    }
}

namespace {

// Makes o a double operand (its record from the pool).
void ToDouble(QPoperand* o, int32_t pool, double v) {
    // The kind is tested first because value.d counts as a record only in a double operand. A
    // record already there is reused.
    if (o->kind != QP_DOUBLE || !o->value.d) {
        auto* d = static_cast<QpDoubleValue*>(mal_alloc(sizeof(QpDoubleValue), MAL_BY_ID | MAL_ZERO, pool));
        if (!d) throw std::bad_alloc();
        o->kind = QP_DOUBLE;
        o->value.d = d;
    }
    o->value.d->value = v;
}

void ToLong(QPoperand* o, int32_t v) {
    o->kind = QP_LONG;
    o->value.l = v;
}

// The bytes (NUL-ended) into the string operand, its buffer (capacity bytes
// with the NUL) grown when small.
void ToString(QPoperand* o, int32_t& capacity, int32_t pool, const char* text, uint32_t n) {
    // The sum is done in 64 bits so that a very large n cannot wrap. With a capacity of 11, ten
    // bytes fit and eleven take a new buffer of 12.
    if (o->kind != QP_STRING || !o->value.s || int64_t(n) + 1 > capacity) {
        auto* s = static_cast<char*>(mal_alloc(int32_t(n) + 1, MAL_BY_ID, pool));
        if (!s) throw std::bad_alloc();
        o->kind = QP_STRING;
        o->value.s = s;
        // The capacity is a reference into the bind, so the next value sees the grown size. The
        // old buffer stays in the pool.
        capacity = int32_t(n) + 1;
    }
    memcpy(o->value.s, text, n);
    o->value.s[n] = 0;
}

// Bytes assigned to a raw column of width bytes: the rest of it zero.
void PadBytes(QPoperand* o, int32_t& capacity, int32_t pool, uint32_t n, int32_t width) {
    // Needs n bytes already in the operand and a width above n. For n = 3, width = 8 and capacity
    // 4, a 9-byte buffer is taken and the 3 bytes are copied.
    if (width + 1 > capacity) {
        auto* s = static_cast<char*>(mal_alloc(width + 1, MAL_BY_ID, pool));
        if (!s) throw std::bad_alloc();
        memcpy(s, o->value.s, n);
        o->value.s = s;
        capacity = width + 1;
    }
    // Clears the closing NUL too: for n = 3 and width = 8 that is 6 bytes.
    memset(o->value.s + n, 0, size_t(width - int32_t(n)) + 1);
}

// Byte 155 is taken as the sign of a multibyte character; memchr compares unsigned bytes, so a
// signed char does no harm.
bool HasMultiByte(const char* text, uint32_t n) { return memchr(text, 155, n) != nullptr; }

bool DistinctMultiByteBinds() { return (dbs_desc.caps.flags1 & DBS_FLAG1_DISTINCT_MB_BINDS) != 0; }

// The type and length a bind takes for its value (the retype): numbers
// their own, a text of its length as type 9, or 6 when the driver binds
// plain texts apart and it has no multibyte character, bytes of their length.
void Retype(SQLParam2QPSBind& b, const SQLValueStore& v, int32_t pool) {
    // A NULL has no type or length to take over, so the bind keeps what it had.
    if (b.assigned || v.IsNull()) return;
    QPoperand* o = b.operand;
    auto set = [&](int16_t type, int32_t length) {
        b.type = type;
        b.length = length;
        if (b.bind) {
            b.bind->rds_type = type;
            // The driver's field is capped, but b.length keeps the full value: 40000 stays 40000
            // for later comparisons.
            b.bind->length = int16_t(length > 32767 ? 32767 : length);
        }
    };
    switch (v.GetType()) {
    case ZSQL_INTEGER:
        if (b.kind == QP_DOUBLE) {
            o->kind = b.kind = QP_LONG;
            // Flags 4 and 8 follow the kind, 4 for a long and 8 for a double, so they are switched
            // together with it.
            o->oflags = (o->oflags & ~8u) | 4u;
            set(3, 4);
        }
        break;
    case ZSQL_REAL:
        if (b.kind == QP_LONG) {
            o->kind = QP_LONG;
            ToDouble(o, pool, 0);
            b.kind = QP_DOUBLE;
            o->oflags = (o->oflags & ~4u) | 8u;
            set(5, 8);
        }
        break;
    // An empty text takes length 1, matching the single blank that BindParameter puts in its
    // place.
    case ZSQL_STRING:  // (the buffer grows when the value is copied)
        set(DistinctMultiByteBinds() && !HasMultiByte(v.GetString(), v.GetLength()) ? 6 : 9,
            int32_t(v.GetLength() ? v.GetLength() : 1));
        break;
    // No blank replaces empty bytes, so here the length can be 0.
    case ZSQL_RAW: set(8, int32_t(v.GetLength())); break;
    default: break;
    }
}

// A value that does not fit the bind: refused once the bind was bound,
// else the bind is retyped for it.
template <class Refusal>
void Mismatch(SQLParam2QPSBind& b, const SQLValueStore& v, int32_t pool) {
    // RetypeAll clears boundOnce and so allows retyping again. The caller picks the exception that
    // suits its mismatch.
    if (b.boundOnce) throw Refusal();
    Retype(b, v, pool);
}

struct QP010 : SQLException {
    QP010() : SQLException("QP010", 304, String("")) {}
};

// A parameter's value into its operand.
void BindParameter(SQLParam2QPSBind& b, int32_t pool, int32_t max) {
    const SQLValueStore& v = *b.parameter->GetValueStore();
    QPoperand* o = b.operand;
    // b.kind is left alone, so the next value that is not NULL can restore the operand. An array
    // goes on to the switch even when null and is refused there.
    if (v.IsNull() && v.GetType() != ZSQL_ARRAY) {
        o->kind = QP_NULL_VALUE;
        b.boundOnce = 1;
        return;
    }
    o->kind = b.kind;
    const bool assigned = b.assigned;
    switch (v.GetType()) {
    case ZSQL_INTEGER:
        // Mismatch may turn the operand into a long, which is why the kind is tested again on the
        // next line. A first integer 7 for a real is then stored as a long, and BindAll sees the
        // changed kind.
        if (o->kind == QP_DOUBLE && !assigned) Mismatch<QP010>(b, v, pool);
        if (o->kind == QP_DOUBLE) ToDouble(o, pool, v.GetInteger());
        else ToLong(o, v.GetInteger());
        break;
    case ZSQL_DATE: case ZSQL_INTERVAL_DAYS:
        // Dates and day intervals are converted to a double operand without a retype or refusal.
        if (o->kind == QP_DOUBLE) ToDouble(o, pool, v.GetInteger());
        else ToLong(o, v.GetInteger());
        break;
    case ZSQL_TIMESTAMP: case ZSQL_INTERVAL_SECONDS: {
        const int64_t s = v.GetTimestamp();
        // the driver's field is 32 bits: a value it cannot hold is refused
        if (s < INT32_MIN || s > INT32_MAX) throw SQLExDEDatetimeFieldOverflow();
        if (o->kind == QP_DOUBLE) ToDouble(o, pool, double(s));
        else ToLong(o, int32_t(s));
        break;
    }
    case ZSQL_REAL:
        // An assigned long turns double in the operand while b.kind stays long; BindAll notices
        // this through openedKind.
        if (o->kind != QP_DOUBLE && !assigned) Mismatch<QP010>(b, v, pool);
        ToDouble(o, pool, v.GetReal());  // (assigned: the column's type converts it)
        break;
    case ZSQL_STRING: {
        const char* text = v.GetString();
        uint32_t n = v.GetLength();
        // An empty text is bound as one blank, so the length checks below see 1.
        if (n == 0) text = " ", n = 1;
        if (assigned) {
            // With width 5, "abcde" followed by two blanks is cut to 5 bytes, while "abcdefg" is
            // refused.
            if (b.width > 0 && n > uint32_t(b.width)) {
                // assigned to a column: the blanks beyond its width go, anything else would be lost
                for (uint32_t i = uint32_t(b.width); i < n; i++)
                    if (text[i] != ' ') throw SQLExDEStringDataRightTruncation();
                n = uint32_t(b.width);
            }
        } else if (int64_t(n) > b.length) {
            // The first value sets the length, later ones must match it exactly. Opened with 10, a
            // first text of 4 bytes makes the length 4; a following one of 6 bytes is refused as
            // truncation, one of 3 as a length mismatch.
            Mismatch<SQLExDEStringDataRightTruncation>(b, v, pool);
        } else if (int64_t(n) < b.length) {
            Mismatch<SQLExDEStringDataLengthMismatch>(b, v, pool);
        } else if (DistinctMultiByteBinds() && (b.type == 6 || b.type == 9) &&
                   HasMultiByte(text, n) == (b.type == 6)) {
            // The length fits but the text class does not: type 6 with a multibyte character, or
            // type 9 without one.
            Mismatch<SQLExDEStringDataRightTruncation>(b, v, pool);
        }
        // Tested after the cut, so blanks dropped from an assigned text do not count against the
        // limit.
        if (max > 0 && int64_t(n) > max) throw SQLExDEStringDataRightTruncation();
        ToString(o, b.capacity, pool, text, n);
        break;
    }
    case ZSQL_RAW: {
        const uint32_t n = v.GetLength();
        if (assigned) {
            // bytes beyond the column would be lost
            if (b.width > 0 && n > uint32_t(b.width)) throw SQLExDEStringDataRightTruncation();
        } else if (int64_t(n) > b.length) {
            Mismatch<SQLExDEStringDataRightTruncation>(b, v, pool);
        } else if (int64_t(n) < b.length) {
            Mismatch<SQLExDEStringDataLengthMismatch>(b, v, pool);
        }
        if (max > 0 && int64_t(n) > max) throw SQLExDEStringDataRightTruncation();
        ToString(o, b.capacity, pool, reinterpret_cast<const char*>(v.GetBytes()), n);
        // Padding comes after the copy, because PadBytes reads the value from the operand when it
        // has to grow the buffer.
        if (assigned && b.width > int32_t(n)) PadBytes(o, b.capacity, pool, n, b.width);
        break;
    }
    default: throw QP010();  // a value the query processor has no operand for
    }
    // Reached only when no exception was thrown, so a refused first value leaves the bind free to
    // be retyped.
    b.boundOnce = 1;
}

// A column of an enclosing query into its operand: a NULL as a
// QpNullValue, a value into the kind the operand was made with.
void BindOuterValue(SQLOuterCRef2QPSBind& b, int32_t pool, int32_t max) {
    // Outer values may differ in length from row to row, so no length is compared here, and
    // nothing is retyped.
    const SQLValueStore& v = *b.store;
    QPoperand* o = b.operand;
    if (v.IsNull() && v.GetType() != ZSQL_ARRAY) {
        o->kind = QP_NULL_VALUE;
        return;
    }
    // Undoes the null kind that an earlier row may have left.
    o->kind = b.kind;
    switch (v.GetType()) {
    case ZSQL_INTEGER: case ZSQL_DATE: case ZSQL_INTERVAL_DAYS:
        if (b.kind == QP_DOUBLE) ToDouble(o, pool, v.GetInteger());
        else ToLong(o, v.GetInteger());
        break;
    case ZSQL_TIMESTAMP: case ZSQL_INTERVAL_SECONDS: {
        const int64_t s = v.GetTimestamp();
        if (s < INT32_MIN || s > INT32_MAX) throw SQLExDEDatetimeFieldOverflow();
        ToLong(o, int32_t(s));
        break;
    }
    // A real makes the operand double whatever b.kind says, and a changed kind then leads to a
    // reopen.
    case ZSQL_REAL: ToDouble(o, pool, v.GetReal()); break;
    case ZSQL_STRING: {
        const uint32_t n = v.GetLength();
        if (max > 0 && int64_t(n) > max) throw SQLExDEStringDataRightTruncation();
        // Empty text becomes one blank, as it does for parameters.
        if (n == 0) ToString(o, b.capacity, pool, " ", 1);
        else ToString(o, b.capacity, pool, v.GetString(), n);
        break;
    }
    case ZSQL_RAW: {
        const uint32_t n = v.GetLength();
        if (max > 0 && int64_t(n) > max) throw SQLExDEStringDataRightTruncation();
        ToString(o, b.capacity, pool, reinterpret_cast<const char*>(v.GetBytes()), n);
        break;
    }
    default: sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", v.GetType());
    }
}

}  // namespace

// The loops go on after a reopen is known to be needed, so that all operands hold current values
// by then. An exception leaves the earlier operands already overwritten.
bool SQLRSFetchParameters::BindAll() {
    bool reopen = false;
    const int32_t max = SQLSettings::Instance()->MaxStringLength();
    for (int more = params.First(); more; more = params.Next()) {
        SQLParam2QPSBind& b = **params.Current();
        BindParameter(b, pool, max);
        if (b.operand->kind != b.openedKind) reopen = true;
    }
    for (int more = outerRefs.First(); more; more = outerRefs.Next()) {
        SQLOuterCRef2QPSBind& b = **outerRefs.Current();
        if (!b.store) throw SQLExInvalidExecTree(String("an outer reference bound before its statement was prepared"));
        BindOuterValue(b, pool, max);
        if (b.operand->kind != b.openedKind) reopen = true;
    }
    // The call stands first in its own test, so it runs even if reopen is already true.
    if (BindSubstrings()) reopen = true;
    return reopen;
}

// The index follows the order of registration from 0; a negative or too large one gives null. The
// bind stays owned by this object.
const SQLParam2QPSBind* SQLRSFetchParameters::ParameterBind(int32_t i) {
    for (int more = params.First(); more; more = params.Next())
        if (i-- == 0) return *params.Current();
    return nullptr;
}

// Compares addresses, so another parameter object with the same value does not match.
bool SQLRSFetchParameters::Reads(const SQLParameter* p) {
    for (int more = params.First(); more; more = params.Next())
        if ((*params.Current())->parameter == p) return true;
    return false;
}

// Fits the binds to the values present now. Clearing boundOnce, also for assigned and NULL ones,
// lets the next BindAll adapt them once more instead of refusing.
void SQLRSFetchParameters::RetypeAll() {
    for (int more = params.First(); more; more = params.Next()) {
        SQLParam2QPSBind& b = **params.Current();
        Retype(b, *b.parameter->GetValueStore(), pool);
        b.boundOnce = 0;
    }
}

// To be called once the statement is open with the current operands. If a parameter was NULL then,
// its opened kind is QP_NULL_VALUE, and the next real value makes BindAll ask for a reopen.
void SQLRSFetchParameters::MarkOpened() {
    for (int more = params.First(); more; more = params.Next()) (*params.Current())->openedKind = (*params.Current())->operand->kind;
    for (int more = outerRefs.First(); more; more = outerRefs.Next())
        (*outerRefs.Current())->openedKind = (*outerRefs.Current())->operand->kind;
    for (int more = substrings.First(); more; more = substrings.Next())
        (*substrings.Current())->openedKind = (*substrings.Current())->startOut->kind;
}

void SQLRSFetchParameters::Dump() {
    SQLLogger& log = *SQLLogger::Instance();
    log << String("Parameters (") << int(params.Count()) << String("):");
    log.NewLine();
    log.Indent();
    for (int more = params.First(); more; more = params.Next()) {
        (*params.Current())->parameter->Print();
        log.NewLine();
    }
    log.Unindent();
    log << String("Outer references (") << int(outerRefs.Count()) << String("):");
    log.NewLine();
    log.Indent();
    for (int more = outerRefs.First(); more; more = outerRefs.Next()) {
        const SQLOuterCRef2QPSBind& b = **outerRefs.Current();
        log << String("ColumnRef(") << int(b.level) << String(",") << int(b.column) << String(")");
        // Before Prepare there is no store, and just the level and column are printed.
        if (b.store) {
            log << String(" ValueStore(");
            b.store->Print();
            log << String(")");
        }
        log.NewLine();
    }
    log.Unindent();
    log << String("Tables (") << int(tables.Count()) << String("):");
    log.NewLine();
    log.Indent();
    for (int more = tables.First(); more; more = tables.Next()) {
        // Eight name bytes are copied whether or not they end in a NUL; the ninth, zeroed byte
        // ends the string.
        char name[9] = {0};
        memcpy(name, (*tables.Current())->name, 8);
        log << String(name);
        log.NewLine();
    }
    log.Unindent();
}
