// The function expressions: the shared argument handling, CONVERT_TZ over
// the platform's time zones, CAST, EXTRACT, case folding and the
// multi-language functions.
#include "sql/expr/sqlfunction.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/lang/data_lang.h"
#include "platform/text/numtext.h"
#include "platform/time/greg.h"
#include "platform/time/tz.h"
#include "platform/vmc/uni_bridge.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/value/sqltimefields.h"

// Evaluates named scalar functions inside a SQL expression tree and supplies the argument handling
// they share. GetValueStore must bind a node first: it collects the arguments' value stores and
// hands out resultValue, which later Evaluate calls refill in place. Evaluate begins with
// EvaluateArguments, and only when that returns true does it check types, compute and write the
// result. An unbound node raises SQLExInvalidExecTree, while values that cannot be converted raise
// SQLException. CONVERT_TZ also switches the process-wide zone name while it runs, so its steps
// depend on their order.
#define FUNC_FILE "\\db\\lib\\sql\\rowsource\\sc\\sqlrsscfunction"

namespace {

// Ends in a throw, so code after a check that calls it runs only when the check has passed.
[[noreturn]] void DataError(const String& message) { throw SQLException("42I91", 318, message); }

// Folds one argument's nullability into t, which the caller starts at TV_FALSE.
void NullableOr(TruthValue& t, SQLRSSCValueExpr* e) {
    ColumnDescriptor d;
    e->GetColumnDescriptor(d);
    t = TruthOr(t, d.nullable);
}

}  // namespace

// --- shared -------------------------------------------------------------------------

void SQLRSSCFunction::EstimateCost(double& a, double& b) {
    // The function itself adds a fixed 10 to b. Two arguments costing (1, 0) and (100, 0) give a =
    // 101 and b = 10.
    a = 0, b = 10;
    for (int32_t i = 0; i < arguments.Count(); i++) {
        double x, y;
        (*arguments.At(i))->EstimateCost(x, y);
        a += x;
        b += y;
    }
}

// The walk is post-order: a visitor sees the arguments before the function that uses them.
void SQLRSSCFunction::Accept(SQLVisitor& v) {
    for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->Accept(v);
    v.Visit(this);
}

// Repeats the inherited walk because the overload of Visit is chosen by the static type of this,
// which is SQLRSSCExtract here and would be SQLRSSCFunction in the base.
void SQLRSSCExtract::Accept(SQLVisitor& v) {
    for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->Accept(v);
    v.Visit(this);
}

void SQLRSSCFold::Accept(SQLVisitor& v) {
    for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->Accept(v);
    v.Visit(this);
}

void SQLRSSCFunction::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->CollectColumnRefs(level, mode, refs);
}

TruthValue SQLRSSCFunction::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    TruthValue t = TV_FALSE;
    // There is no early exit: each argument is asked with the same ranges, even after t has become
    // TV_TRUE.
    for (int32_t i = 0; i < arguments.Count(); i++) t = TruthOr(t, (*arguments.At(i))->GetColumnDependence(level, ranges));
    return t;
}

void SQLRSSCFunction::OptimizeSubqueries() {
    for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->OptimizeSubqueries();
}

SQLValueStore* SQLRSSCFunction::GetValueStore(SQLPrepareContext& context) {
    // Without clearing, a second prepare would leave the old stores in front and make the counts
    // differ in EvaluateArguments.
    argumentValues.Clear();
    // Stores are appended in argument order, so entry i is where argument i leaves its value.
    for (int32_t i = 0; i < arguments.Count(); i++) argumentValues.Append((*arguments.At(i))->GetValueStore(context));
    return &resultValue;
}

void SQLRSSCFunction::Reset() {
    for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->Reset();
}

SQLRSSCValueExpr* SQLRSSCFunction::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    for (int32_t i = 0; i < arguments.Count(); i++) {
        RefPtr<SQLRSSCValueExpr>& cell = *arguments.At(i);
        SQLRSSCValueExpr* replacement = cell->Substitute(level, columns, parameters);
        // An argument that returns itself keeps its cell untouched; only a different node is put
        // in. The function node is changed in place and stays the same object.
        if (replacement != cell.Get()) cell.SetObject(replacement);
    }
    return this;
}

bool SQLRSSCFunction::EvaluateArguments() {
    // Catches an Evaluate before GetValueStore, and an argument added after binding.
    if (argumentValues.Count() != arguments.Count()) throw SQLExInvalidExecTree(String("function not bound"));
    for (int32_t i = 0; i < arguments.Count(); i++) {
        (*arguments.At(i))->Evaluate();
        // The value is read through the pointer collected at binding, so the test must follow the
        // argument's own Evaluate.
        if ((*argumentValues.At(i))->IsNull()) {
            resultValue.SetNull();
            return false;
        }
    }
    return true;
}

bool SQLRSSCFunction::SameArguments(SQLRSSCFunction* o) {
    // The name is compared because EqualsFunction may be handed a different function with equal
    // arguments. Equal counts keep the index valid for both lists in the loop, which compares
    // position by position.
    if (strcmp(o->GetName(), GetName()) != 0 || o->arguments.Count() != arguments.Count()) return false;
    for (int32_t i = 0; i < arguments.Count(); i++)
        if (!(*o->arguments.At(i))->Equals(arguments.At(i)->Get())) return false;
    return true;
}

// The caller owns copy only once it is returned, so a Clone method can pass a new node straight
// in.
SQLRSSCValueExpr* SQLRSSCFunction::CloneArguments(SQLRSSCFunction* copy, SQLCloneMap* map) {
    try {
        for (int32_t i = 0; i < arguments.Count(); i++) copy->AddArgument(RefPtr<SQLRSSCValueExpr>((*arguments.At(i))->Clone(map)));
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

void SQLRSSCFunction::PrintArguments() {
    SQLLogger& log = *SQLLogger::Instance();
    for (int32_t i = 0; i < arguments.Count(); i++) {
        // Only the text depends on the flags; the arguments' Print is called either way.
        if (i > 0 && log.flags) log << String(",");
        (*arguments.At(i))->Print();
    }
}

void SQLRSSCFunction::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags) log << String(GetName()) << String("(");
    PrintArguments();
    if (log.flags) log << String(")");
}

// --- CONVERT_TZ ------------------------------------------------------------------------

void SQLRSSCConvertTZ::GetColumnDescriptor(ColumnDescriptor& out) {
    TruthValue nullable = TV_FALSE;
    // The result may be NULL if any argument may be, which matches EvaluateArguments giving NULL
    // for a NULL in any position.
    for (int32_t i = 0; i < arguments.Count(); i++) NullableOr(nullable, arguments.At(i)->Get());
    out.Init("", ZSQL_TIMESTAMP, 0, 0, 1, nullable, 1);
}

namespace {

// The zone name of a STRING argument, blanks cut; at most 50 bytes.
void ZoneName(const SQLValueStore& v, char* name) {
    if (v.GetType() != ZSQL_STRING) throw SQLExInvalidExecTree(String("convert_tz(): zone name is no string"));
    // Fifty bytes and the terminator exactly fill the callers' 51-byte buffers. The length is
    // tested before blanks are cut, so 51 bytes are refused even if the last ones are blank.
    if (v.GetLength() > 50) DataError(String("convert_tz(): Timezone name too long"));
    memcpy(name, v.GetString(), v.GetLength());
    // The terminator must be there before the blanks are cut, since only the pointer is passed on.
    name[v.GetLength()] = '\0';
    strip_trailing_blanks(name);
}

[[noreturn]] void InvalidZone(const char* name) {
    DataError(String("convert_tz(): Timezone name '") + String(name) + String("' is invalid"));
}

// Restores the process zone name however the conversion ends.
struct ZoneGuard {
    char saved[51];
    // The name is saved on construction, so the guard has to exist before the first
    // tz_set_zone_name call.
    ZoneGuard() { tz_get_zone_name(saved); }
    ~ZoneGuard() { tz_set_zone_name(saved); }
};

}  // namespace

// Reads the timestamp as wall-clock time in the first zone, finds the instant it names and returns
// the wall-clock time of that instant in the second zone. For 43200 (12:00), a source zone one
// hour ahead of UTC and a target three hours ahead, the instant is 39600 and the result 50400
// (14:00).
void SQLRSSCConvertTZ::Evaluate() {
    if (!EvaluateArguments()) return;
    if (arguments.Count() != 3 || GetArgumentValue(0)->GetType() != ZSQL_TIMESTAMP)
        throw SQLExInvalidExecTree(String("convert_tz(): wrong arguments"));
    char from[51], to[51];
    ZoneName(*GetArgumentValue(1), from);
    ZoneName(*GetArgumentValue(2), to);
    int64_t ts = GetArgumentValue(0)->GetTimestamp();
    // The zone functions count 32-bit seconds: a reading outside them is
    // refused rather than wrapped.
    if (ts < INT32_MIN || ts > INT32_MAX) DataError(String("convert_tz(): Time conversion error"));
    // From here on an exception from InvalidZone or DataError also passes through the guard's
    // destructor, which puts the old zone back.
    ZoneGuard guard;
    // An all-blank argument arrives as an empty name, skips this check and is set as it is.
    if (from[0] != '\0' && !tz_check_zone_name(from)) InvalidZone(from);
    tz_set_zone_name(from);
    int32_t seconds = static_cast<int32_t>(ts);
    // This only splits the reading into calendar fields; no zone shift is meant yet. The fields
    // are copied out before further zone calls.
    tz_tm fields = *tz_gmtime(&seconds);
    // As with the C library's mktime, a negative flag leaves it to the conversion to decide
    // whether daylight saving time applies.
    fields.tm_isdst = -1;
    int32_t instant = tz_mktime(&fields);
    if (instant == -1) DataError(String("convert_tz(): Time conversion error"));
    if (to[0] != '\0' && !tz_check_zone_name(to)) InvalidZone(to);
    // The zone may change only now: tz_mktime needed the source zone, and tz_localtime below needs
    // the target zone.
    tz_set_zone_name(to);
    tz_tm local = *tz_localtime(&instant);
    // Turns the target's local fields back into seconds without a zone shift, so the result is
    // again a wall-clock reading.
    int32_t reading = tz_timegm(&local);
    resultValue.SetTimestamp(reading);
}

// --- CAST ----------------------------------------------------------------------------

void SQLRSSCCast::Accept(SQLVisitor& v) {
    // A visitor can decline the argument, but it is shown the cast itself in both cases.
    if (v.VisitCastArgument())
        for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->Accept(v);
    v.Visit(this);
}

void SQLRSSCCast::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor o;
    arguments.At(0)->Get()->GetColumnDescriptor(o);
    // Type and length come from the target, with length kind 1 for a fixed length and 3 otherwise;
    // nullability and depth come from the argument.
    out.Init("", targetType, static_cast<uint32_t>(targetLength), o.multiByte, targetFixed ? 1 : 3, o.nullable, o.depth);
}

void SQLRSSCCast::Evaluate() {
    if (!EvaluateArguments()) return;
    const SQLValueStore& v = *GetArgumentValue(0);
    int t = v.GetType();
    // Only four pairs of target and source type are handled. A cast to the same type, such as
    // integer to integer, also ends in the exception.
    if (targetType == ZSQL_INTEGER && t == ZSQL_STRING) CastToInteger(v);
    else if (targetType == ZSQL_STRING && t == ZSQL_INTEGER) CastToString(v);
    else if (targetType == ZSQL_DATE && t == ZSQL_TIMESTAMP) TimestampToDate(v);
    else if (targetType == ZSQL_TIMESTAMP && t == ZSQL_DATE) DateToTimestamp(v);
    else throw SQLExInvalidExecTree(String("cast(): unsupported types"));  // the tree's check missed it
}

void SQLRSSCCast::CastToInteger(const SQLValueStore& v) {
    char text[64];
    uint32_t n = v.GetLength();
    bool ok = n < sizeof text;  // a longer text is no integer of 32 bits and its blanks
    if (!ok) {
        // Only blanks may follow a number of this length; look without copying.
        const char* s = v.GetString();
        // For "42" followed by 100 blanks, n is 102, end drops to 2 and start stays 0, so two
        // characters are copied.
        uint32_t end = n;
        while (end > 0 && s[end - 1] == ' ') end--;
        uint32_t start = 0;
        while (start < end && (s[start] == ' ' || s[start] == '\t')) start++;
        // The strict comparison keeps one byte for the terminator, so at most 63 characters pass.
        ok = end - start < sizeof text;
        if (ok) {
            memcpy(text, s + start, end - start);
            text[end - start] = '\0';
        }
    } else {
        memcpy(text, v.GetString(), n);
        text[n] = '\0';
    }
    if (ok) {
        char* endp = nullptr;
        // strtol sets errno on overflow but does not clear it, so an old error would otherwise
        // reject a good number.
        errno = 0;
        long x = strtol(text, &endp, 10);
        // An unmoved endp means no digits were found. The bounds matter where long has 64 bits:
        // 3000000000 sets no errno there and is stopped here.
        ok = endp != text && errno == 0 && x >= INT32_MIN && x <= INT32_MAX;
        // Blanks may follow the number, nothing else: "12  " gives 12, while "12x" and "12 3" are
        // refused.
        if (ok)
            for (const char* p = endp; *p; p++)
                if (*p != ' ') ok = false;
        if (ok) {
            resultValue.SetInteger(static_cast<int32_t>(x));
            return;
        }
    }
    DataError(String("cast() as integer: Invalid string or value out of range"));
}

void SQLRSSCCast::CastToString(const SQLValueStore& v) {
    // The longest text, "-2147483648", needs 11 characters and the terminator.
    char text[16];
    int n = snprintf(text, sizeof text, "%d", v.GetInteger());
    // A number is refused rather than cut: 123 does not fit a length of 2. Length 0 turns off both
    // this check and the padding below.
    if (targetLength != 0 && targetLength < n) {
        SQLCastTarget target{targetType, targetLength, targetFixed};
        DataError(String("cast(): Cast as ") + String(SQLCastTargetText(target)) + String(" : target string too short"));
    }
    resultValue.SetString(static_cast<uint32_t>(n), text);
    // For CHAR(5) the value 42 has n = 2 and gets three blanks.
    if (targetFixed && targetLength > n) resultValue.PadWithBlanks(static_cast<uint32_t>(targetLength - n));
}

void SQLRSSCCast::TimestampToDate(const SQLValueStore& v) {
    SQLTimeFields f;
    if (!SQLTimestampToFields(v.GetTimestamp(), &f)) DataError(String("cast(): Timestamp is out of range in cast as date"));
    // Only year, month and day are passed on, so the time of day is dropped.
    resultValue.SetDate(greg_date_to_day(f.year, f.month, f.day));
}

void SQLRSSCCast::DateToTimestamp(const SQLValueStore& v) {
    int32_t y = 0, m = 0, d = 0, seconds = 0;
    // The second conversion runs only if the first gave a calendar date. The zeros set above keep
    // the error text defined when it did not.
    bool ok = greg_day_to_date(v.GetDate(), &y, &m, &d) == 0 && greg_date_to_utc(y, m, d, &seconds) == 0;
    if (!ok) {
        char date[40];
        snprintf(date, sizeof date, "'%04d-%02d-%02d'", y, m, d);
        DataError(String("cast(): Date ") + String(date) + String(" is out of range in cast as timestamp"));
    }
    resultValue.SetTimestamp(seconds);
}

void SQLRSSCCast::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags) log << String("CAST(");
    PrintArguments();
    // The return comes after PrintArguments, as the arguments' Print is called whatever the flags
    // are.
    if (log.flags == 0) return;
    SQLCastTarget target{targetType, targetLength, targetFixed};
    log << String(" AS ") << String(SQLCastTargetText(target)) << String(")");
}

// --- EXTRACT ---------------------------------------------------------------------------

void SQLRSSCExtract::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor o;
    arguments.At(0)->Get()->GetColumnDescriptor(o);
    out.Init("", ZSQL_INTEGER, 0, 0, 1, o.nullable, 1);
}

void SQLRSSCExtract::Evaluate() {
    if (!EvaluateArguments()) return;
    const SQLValueStore& v = *GetArgumentValue(0);
    // A date fills only the first three fields, so hour, minute and second of a date are 0.
    SQLTimeFields f{0, 0, 0, 0, 0, 0};
    if (v.GetType() == ZSQL_DATE) {
        if (greg_day_to_date(v.GetDate(), &f.year, &f.month, &f.day) != 0)
            DataError(String("extract(): Date is out of range"));  // no fields outside the calendar
    } else if (v.GetType() == ZSQL_TIMESTAMP) {
        if (!SQLTimestampToFields(v.GetTimestamp(), &f)) DataError(String("extract(): Timestamp is out of range"));
    } else {
        throw SQLExInvalidExecTree(String("extract(): no date or timestamp"));
    }
    // The order must match the numbering of extractField: for 2024-05-17, field 1 picks 5.
    const int32_t values[] = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    if (extractField >= 0 && extractField <= 5) resultValue.SetInteger(values[extractField]);
}

void SQLRSSCExtract::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags) log << String("EXTRACT(") << String(SQLExtractFieldName(extractField)) << String(" FROM ");
    PrintArguments();
    if (log.flags) log << String(")");
}

// --- UPPER, LOWER ------------------------------------------------------------------------

void SQLRSSCFold::GetColumnDescriptor(ColumnDescriptor& out) {
    ColumnDescriptor o;
    arguments.At(0)->Get()->GetColumnDescriptor(o);
    // Type, length and multi-byte setting follow the argument, but the length kind is 3 even for a
    // fixed-length argument.
    out.Init("", o.type, o.length, o.multiByte, 3, o.nullable, 1);
}

void SQLRSSCFold::Evaluate() {
    if (!EvaluateArguments()) return;
    const SQLValueStore& v = *GetArgumentValue(0);
    if (v.GetType() != ZSQL_STRING) throw SQLExInvalidExecTree(String("fold of no string"));
    // The conversion works in place, so it gets a copy; otherwise the argument's own store would
    // change.
    resultValue.Copy(v);
    if (resultValue.GetLength() &&
        VmcStringConvertCase(static_cast<int>(resultValue.GetLength()), resultValue.data, toUpper ? 1 : 0) < 0)
        throw SQLException("22502", 330, String(GetName()) + String("() failed"));
}

// --- multi-language functions ------------------------------------------------------------

void SQLRSSCMLFunction::AcceptArguments(SQLVisitor& v) {
    // The visitor decides whether the arguments are walked; callers visit the node itself
    // afterwards in either case.
    if (v.VisitMLArguments())
        for (int32_t i = 0; i < arguments.Count(); i++) (*arguments.At(i))->Accept(v);
}

void SQLRSSCMLFunction::Accept(SQLVisitor& v) {
    AcceptArguments(v);
    v.Visit(this);
}

void SQLRSSCMLFunction::Evaluate() {
    if (!EvaluateArguments()) return;
    const SQLValueStore& v = *GetArgumentValue(0);
    // A value that is no array is used directly, and languageIndex plays no part in choosing it.
    const SQLValueStore* e = &v;
    if (v.GetType() == ZSQL_ARRAY) {
        // The language must be one of the value's elements.
        if (languageIndex < 0 || static_cast<uint32_t>(languageIndex) >= v.GetLength())
            throw SQLExInvalidExecTree(String("language index outside the value"));
        e = &v.GetElement(static_cast<uint32_t>(languageIndex));
    }
    // EvaluateArguments tested only the value as a whole; a non-NULL array can still hold NULL for
    // this language.
    if (e->IsNull()) {
        resultValue.SetNull();
        return;
    }
    int t = e->GetType();
    if (t != ZSQL_STRING && t != ZSQL_ML_STRING) {
        // Undefined, array and unknown type numbers are shown as a question mark.
        const char* word = SQLValueTypeIdent(t) && t != ZSQL_UNDEFINED && t != ZSQL_ARRAY ? SQLTypeName(t) : "?";
        sql_internal_error(FUNC_FILE, __LINE__, "Unexpected type %s in %s::Evaluate()", word,
                           GetTokenType() == 575 ? "SQLRSSCMLOneLang" : GetTokenType() == 576 ? "SQLRSSCMLLangOf"
                                                                                              : "SQLRSSCMLCheckInLang");
    }
    FromElement(*e);
}

void SQLRSSCMLFunction::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags) {
        // The trace form is NAME(index(language),arguments).
        log << String(GetName()) << String("(") << languageIndex << String("(") << String(data_lang_name(languageIndex))
            << String("),");
    }
    PrintArguments();
    if (log.flags) log << String(")");
}

namespace {
// Compares exactly five bytes, so the language code needs no terminator.
bool BlankLanguage(const SQLValueStore& e) { return memcmp(e.GetMLLanguage(), "     ", 5) == 0; }
}  // namespace

// A plain string is copied whole; a multi-language string gives up its text without the language
// code.
void SQLRSSCMLOneLang::FromElement(const SQLValueStore& e) {
    if (e.GetType() == ZSQL_STRING) resultValue.Copy(e);
    else resultValue.SetString(e.GetLength(), e.GetMLText());
}

void SQLRSSCMLLangOf::FromElement(const SQLValueStore& e) {
    if (e.GetType() == ZSQL_STRING) {
        resultValue.SetString(5, "und  ");
    } else if (BlankLanguage(e)) {
        char code[6] = "     ";
        const char* name = data_lang_name(languageIndex);
        // A two-letter name leaves three blanks behind it. The cap of five keeps a longer name
        // from overwriting the terminator.
        memcpy(code, name, strnlen(name, 5));
        resultValue.SetString(5, code);
    } else {
        resultValue.SetString(5, e.GetMLLanguage());
    }
}

void SQLRSSCMLCheckInLang::FromElement(const SQLValueStore& e) {
    // Yields 1 in just the case where MLLangOf takes the language from languageIndex: a
    // multi-language string whose own code is blank.
    resultValue.SetInteger(e.GetType() == ZSQL_ML_STRING && BlankLanguage(e) ? 1 : 0);
}

namespace {
// With ownLength the length, multi-byte setting and length kind all come from the first argument;
// otherwise length is used with kind 1. The function must have an argument, as FirstArgument
// returns NULL for none.
void MLDescriptor(SQLRSSCFunction* f, ColumnDescriptor& out, int type, uint32_t length, bool ownLength) {
    ColumnDescriptor o;
    f->FirstArgument()->GetColumnDescriptor(o);
    out.Init("", type, ownLength ? o.length : length, ownLength ? o.multiByte : 0, ownLength ? o.lengthKind : 1,
             o.nullable, 1);
}
}  // namespace

void SQLRSSCMLOneLang::GetColumnDescriptor(ColumnDescriptor& out) { MLDescriptor(this, out, ZSQL_STRING, 0, true); }
// Five is the size of the language code that FromElement writes in each of its branches.
void SQLRSSCMLLangOf::GetColumnDescriptor(ColumnDescriptor& out) { MLDescriptor(this, out, ZSQL_STRING, 5, false); }
void SQLRSSCMLCheckInLang::GetColumnDescriptor(ColumnDescriptor& out) {
    MLDescriptor(this, out, ZSQL_INTEGER, 0, false);
}
