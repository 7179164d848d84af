// SUBSTRING bounds bound at each execution: the start and length values
// (parameters or columns of an enclosing query, already bound into their
// operands) brought to the database's form, from the source column's
// declared length, and written into the operands the statement reads.
#include "sql/common/sqlexception.h"
#include "sql/qdb/sqlqdb.h"

bool SQLQPSubstringBounds(int64_t textLength, int64_t& start, int64_t& length, bool hasLength) {
    const int64_t a = textLength;
    int64_t b = start;
    int64_t n = hasLength ? length : a - b + 1;
    if (hasLength && n < 0) return false;
    if (n < 0) n = 0;
    if (a < b || b + n <= 0) {
        b = 1, n = 0;
    } else if (b <= 0) {
        n = n + b - 1;
        b = 1;
    }
    if (n > a - b + 1) n = a - b + 1;
    start = b;
    length = n;
    return true;
}

void SQLRSFetchParameters::AddSubstringBind(const SQLSubstr2QPSBind& bind) {
    substrings.Append(new SQLSubstr2QPSBind(bind));
}

namespace {

// The integer a bound operand holds; false for NULL.
bool BoundInteger(const QPoperand* o, int64_t& v) {
    if (o->kind == QP_LONG) return v = o->value.l, true;
    if (o->kind == QP_DOUBLE && o->value.d) return v = int64_t(o->value.d->value), true;
    return false;
}

}  // namespace

bool SQLRSFetchParameters::BindSubstrings() {
    bool reopen = false;
    for (int more = substrings.First(); more; more = substrings.Next()) {
        SQLSubstr2QPSBind& s = **substrings.Current();
        int64_t b = 0, n = 0;
        if (!BoundInteger(s.start, b) || (s.length && !BoundInteger(s.length, n))) {
            // a NULL bound: the substring is NULL (the driver binds NULL for a text without bytes)
            s.startOut->kind = s.lengthOut->kind = QP_STRING;
            s.startOut->value.s = s.lengthOut->value.s = nullptr;
        } else {
            // a negative length: the statement's error (a length is bound
            // only in a data change, whose whole condition the database takes)
            if (!SQLQPSubstringBounds(s.textLength, b, n, s.length != nullptr)) throw SQLExDESubstringError();
            s.startOut->kind = s.lengthOut->kind = QP_LONG;
            s.startOut->value.l = int32_t(b);
            s.lengthOut->value.l = int32_t(n);
        }
        if (s.startOut->kind != s.openedKind) reopen = true;
    }
    return reopen;
}
