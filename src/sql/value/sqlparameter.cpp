// Statement parameters: declaration, the checked binding of a value, the
// typed setters and the trace dump.
#include "sql/value/sqlparameter.h"

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"

namespace {
int32_t nextSequence = 0;  // process-wide, one per constructed parameter
}  // namespace

SQLParameter::SQLParameter() : type(0), hasValue(0), length(0), depth(1), sequence(nextSequence++) {}

// The pointer leads into the store's own buffer, so it holds only until the parameter is next set
// or destroyed.
void SQLParameter::GetData(const char** data, uint32_t* len) {
    *data = value.data;
    *len = value.value.buffer.length;
}

// Must come before any binding, since the setters and CheckAndAssign test against this type. A
// value already held is left as it is.
void SQLParameter::Declare(int t, int32_t len, int32_t d) {
    type = t;
    length = len;
    depth = d;
}

void SQLParameter::CheckAndAssign(const SQLValueStore& v, SQLParameter& p) {
    bool array = v.GetType() == ZSQL_ARRAY;
    uint32_t n = array ? v.GetLength() : 1;
    // An array is judged by its first element alone, whose type and nullness stand for the whole
    // array. An empty array has no such element and gets the undefined type below.
    const SQLValueStore* e = array ? (n > 0 ? &v.GetElement(0) : nullptr) : &v;
    bool eNull = e && e->IsNull();
    if (!e || !eNull) {
        int et = e ? e->GetType() : ZSQL_UNDEFINED;
        bool typeOk = et == p.type || (et == ZSQL_INTEGER && p.type == ZSQL_REAL) ||
                      (et == ZSQL_STRING && p.type == ZSQL_ML_STRING);
        // Thrown before anything is written, which keeps p unchanged on a mismatch. Three elements
        // bound to a parameter of depth 1 end here.
        if (!typeOk || static_cast<int32_t>(n) != p.depth) throw SQLExInvalidParameterType();
        // The string test also protects e, which is null only when et is undefined.
        p.length = (et == ZSQL_STRING || et == ZSQL_RAW) ? static_cast<int32_t>(e->GetLength()) : 0;
    }
    // The value is copied without conversion, so an INTEGER bound to a REAL parameter stays an
    // INTEGER in the store while the declared type remains REAL.
    p.value.Copy(v);
    p.hasValue = eNull ? 0 : 1;
}

void SQLParameter::Require(int declared) {
    if (type != declared) throw SQLExInvalidParameterType();
}

// The declared type, not the argument, picks the store's setter, so one integer can become a date,
// an interval or a timestamp. String and raw parameters refuse it.
void SQLParameter::SetInteger(int32_t v) {
    switch (type) {
    case ZSQL_INTEGER: case ZSQL_REAL: value.SetInteger(v); break;
    case ZSQL_DATE: value.SetDate(v); break;
    case ZSQL_INTERVAL_DAYS: value.SetIntervalDays(v); break;
    case ZSQL_TIMESTAMP: value.SetTimestamp(v); break;
    case ZSQL_INTERVAL_SECONDS: value.SetIntervalSeconds(v); break;
    default: throw SQLExInvalidParameterType();
    }
    hasValue = 1;
}

namespace {

// v truncated toward zero, refused (22008) when the result does not fit
// (NaN included).
int32_t Truncated32(double v) {
    // The bounds are open and one beyond the integer range because the fraction is dropped:
    // 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648. The negated test also
    // catches NaN, which fails every comparison.
    if (!(v > -2147483649.0 && v < 2147483648.0)) throw SQLExDEDatetimeFieldOverflow();
    return static_cast<int32_t>(v);
}

int64_t Truncated64(double v) {
    // Here the lower bound is inclusive, since a double cannot hold a fraction near -2^63 and the
    // next smaller one is already out of range.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) throw SQLExDEDatetimeFieldOverflow();
    return static_cast<int64_t>(v);
}

}  // namespace

// Date and time types take the truncated number; a declared INTEGER is refused.
void SQLParameter::SetDouble(double v) {
    switch (type) {
    case ZSQL_REAL: value.SetReal(v); break;
    case ZSQL_DATE: value.SetDate(Truncated32(v)); break;
    case ZSQL_INTERVAL_DAYS: value.SetIntervalDays(Truncated32(v)); break;
    case ZSQL_TIMESTAMP: value.SetTimestamp(Truncated64(v)); break;
    case ZSQL_INTERVAL_SECONDS: value.SetIntervalSeconds(Truncated64(v)); break;
    default: throw SQLExInvalidParameterType();
    }
    hasValue = 1;
}

void SQLParameter::SetChar(char c) {
    Require(ZSQL_STRING);
    value.SetString(1, &c);
    length = 1;
    hasValue = 1;
}

void SQLParameter::SetRaw(uint32_t len, const void* bytes) {
    Require(ZSQL_RAW);
    // Checked before the store is touched, so the previous value survives the refusal.
    if (len == 0) throw SQLExZeroLengthRawBound();
    value.SetRaw(len, bytes);
    length = static_cast<int32_t>(len);
    hasValue = 1;
}

void SQLParameter::SetDate(int32_t v) {
    Require(ZSQL_DATE);
    value.SetDate(v);
    hasValue = 1;
}

void SQLParameter::SetTimestamp(int64_t v) {
    Require(ZSQL_TIMESTAMP);
    value.SetTimestamp(v);
    hasValue = 1;
}

void SQLParameter::SetIntervalDays(int32_t v) {
    Require(ZSQL_INTERVAL_DAYS);
    value.SetIntervalDays(v);
    hasValue = 1;
}

void SQLParameter::SetIntervalSeconds(int64_t v) {
    Require(ZSQL_INTERVAL_SECONDS);
    value.SetIntervalSeconds(v);
    hasValue = 1;
}

// Needs no type check, as NULL fits every declaration. The declared type and the length stay.
void SQLParameter::SetNull() {
    value.SetNull();
    hasValue = 0;
}

void SQLParameter::Print() const {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("Parameter(") << String("id=") << sequence << String(",");
    value.Print();
    log << String(",");
    SQLValueStore::TypeName(log, type);
    if (type == ZSQL_STRING) log << String(",strLength=") << length;
    log << String(")");
}
