// SQLRSSCLike: escape check, pattern compilation and the match.
#include "sql/cond/sqllike.h"

#include <cstring>

#include "platform/expr/regex.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"

namespace {

// The NUL-terminated Vmc text of a string value; NULL for another type.
const char* TextOf(const SQLValueStore* v) {
    // A null string pointer becomes "", so an empty string still counts as text and null stays
    // free to mean a value of another type.
    if (v->GetType() == ZSQL_STRING) return v->GetString() ? v->GetString() : "";
    if (v->GetType() == ZSQL_ML_STRING) return v->GetMLText();
    return nullptr;
}

// Turns TextOf's null into an exception. Evaluate calls it after its IsNull tests, so an SQL NULL
// gives UNKNOWN and not this error; EscapeByte calls TextOf itself because it reports 319 instead.
const char* CheckedText(const SQLValueStore* v) {
    const char* t = TextOf(v);
    if (!t) throw SQLExInvalidExecTree(String("LIKE over a value that is not text"));
    return t;
}

}  // namespace

SQLRSSCLike::SQLRSSCLike(SQLRSSCValueExpr* value, SQLRSSCValueExpr* pattern, SQLRSSCValueExpr* escape, int mode)
    : value(value), pattern(pattern), valueStore(nullptr), patternStore(nullptr), patternIsConstant(0),
      escape(escape), escapeStore(nullptr), mode(mode), compilations(0) {}

SQLRSSCLike::~SQLRSSCLike() {
    delete value;
    delete pattern;
    delete escape;
}

// Each clone sits in a unique_ptr until the new node exists, so a later clone that throws does not
// leak the earlier ones. The copy starts without stores or a compiled program and needs its own
// AttachContext before Evaluate.
SQLRSSCSearchCond* SQLRSSCLike::Clone(SQLCloneMap* map) {
    std::unique_ptr<SQLRSSCValueExpr> v(value->Clone(map));
    std::unique_ptr<SQLRSSCValueExpr> p(pattern->Clone(map));
    std::unique_ptr<SQLRSSCValueExpr> e(escape ? escape->Clone(map) : nullptr);
    SQLRSSCLike* copy = new SQLRSSCLike(v.get(), p.get(), e.get(), mode);
    v.release(), p.release(), e.release();
    return copy;
}

void SQLRSSCLike::AttachContext(SQLPrepareContext& context) {
    valueStore = value->GetValueStore(context);
    patternStore = pattern->GetValueStore(context);
    if (escape) escapeStore = escape->GetValueStore(context);
    // The escape byte is compiled into the program, so both expressions must be constant before it
    // can be kept. A constant pattern with a varying escape is compiled on every evaluation.
    patternIsConstant = IsConstant(pattern) && (!escape || IsConstant(escape)) ? 1 : 0;
}

bool SQLRSSCLike::EscapeByte(int* escapeByte) {
    *escapeByte = 0;
    if (!escape) return true;
    escape->Evaluate();
    if (escapeStore->IsNull()) return false;
    const char* t = TextOf(escapeStore);
    // Only ZSQL_STRING carries its own length here; the other text type is measured up to its NUL.
    // An empty escape has length 0 and a two-byte character length 2, and both end in 319.
    uint32_t length = escapeStore->GetType() == ZSQL_STRING ? escapeStore->GetLength()
                      : t                                   ? static_cast<uint32_t>(strlen(t))
                                                            : 0;
    if (!t || length != 1) throw SQLExZDBError(319);
    *escapeByte = static_cast<unsigned char>(t[0]);
    return true;
}

int32_t SQLRSSCLike::Compile(char* buffer, const char* text, int escapeByte) {
    // The compilers take the address of the buffer's last byte, offset 16383, not one past the
    // end.
    char* last = buffer + WORK_BUFFER - 1;
    char* end;
    // Cleared first so that the code read after a failure belongs to this compile.
    expr_err = 0;
    if (mode != MODE_REGEXP) {
        end = yy_expr_compile_low_level_ansi_like_pattern(buffer, escapeByte, last, text);
    } else {
        size_t n = strlen(text);
        // Room for '^', the text, '$' and the NUL: "a.c" has n = 3 and takes 6 bytes as "^a.c$".
        std::unique_ptr<char[]> anchored(new char[n + 3]);
        anchored[0] = '^';
        memcpy(&anchored[1], text, n);
        anchored[n + 1] = '$';
        anchored[n + 2] = 0;
        end = yy_expr_compile_low_level(buffer, anchored.get(), last);
    }
    if (!end) throw SQLExZDBError(expr_err == YY_RE_ESCAPE ? 325 : 215);
    compilations++;
    return static_cast<int32_t>(end - buffer);
}

// The value comes first: when it is NULL neither pattern nor escape is evaluated, and when it is
// not text the call throws even if the pattern is NULL.
TruthValue SQLRSSCLike::Evaluate() {
    value->Evaluate();
    if (valueStore->IsNull()) return TV_UNKNOWN;
    const char* subject = CheckedText(valueStore);
    // Once a constant pattern is compiled, later calls touch only the value.
    if (compiledPattern) return yy_regexec(compiledPattern.get(), subject) ? TV_TRUE : TV_FALSE;

    char buffer[WORK_BUFFER];
    int escapeByte;
    if (patternIsConstant) {
        pattern->Evaluate();
        // A NULL here leaves compiledPattern empty, so the next call comes through this branch
        // again.
        if (!EscapeByte(&escapeByte) || patternStore->IsNull()) return TV_UNKNOWN;
        int32_t n = Compile(buffer, CheckedText(patternStore), escapeByte);
        // The program is copied out at its real length, since the work buffer is on the stack and
        // ends with the call.
        compiledPattern.reset(new char[n > 0 ? n : 1]);
        memcpy(compiledPattern.get(), buffer, static_cast<size_t>(n));
        return yy_regexec(compiledPattern.get(), subject) ? TV_TRUE : TV_FALSE;
    }
    if (!EscapeByte(&escapeByte)) return TV_UNKNOWN;
    pattern->Evaluate();
    if (patternStore->IsNull()) return TV_UNKNOWN;
    // This program lives only in the stack buffer, but it still counts in compilations.
    Compile(buffer, CheckedText(patternStore), escapeByte);
    return yy_regexec(buffer, subject) ? TV_TRUE : TV_FALSE;
}

// Resets the operands only; a compiled constant pattern survives and is not compiled again.
void SQLRSSCLike::Reset() {
    value->Reset();
    pattern->Reset();
    if (escape) escape->Reset();
}

void SQLRSSCLike::EstimateCost(double& a, double& b) {
    value->EstimateCost(a, b);
    double x = 0, y = 0;
    pattern->EstimateCost(x, y);
    a += x, b += y;
    if (escape) {
        escape->EstimateCost(x, y);
        a += x, b += y;
    }
    b += 250.0;
}

void SQLRSSCLike::Accept(SQLVisitor& visitor) {
    value->Accept(visitor);
    pattern->Accept(visitor);
    if (escape) escape->Accept(visitor);
    visitor.Visit(this);
}

void SQLRSSCLike::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    value->CollectColumnRefs(level, mode, refs);
    pattern->CollectColumnRefs(level, mode, refs);
    if (escape) escape->CollectColumnRefs(level, mode, refs);
}

// The result is a set of TruthValue bits. GetColumnDependence gives TV_TRUE for an operand that is
// surely NULL, which leaves UNKNOWN as the one outcome, and TV_FALSE for one that surely is not.
TruthValue SQLRSSCLike::PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) {
    TruthValue v = value->GetColumnDependence(level, ranges);
    if (v == TV_TRUE) return TV_UNKNOWN;
    TruthValue p = pattern->GetColumnDependence(level, ranges);
    if (p == TV_TRUE) return TV_UNKNOWN;
    if (v == TV_FALSE && p == TV_FALSE) return TV_FALSE | TV_TRUE;
    return TV_ALL;
}

SQLRSSCSearchCond* SQLRSSCLike::OptimizeSubqueries() {
    value->OptimizeSubqueries();
    pattern->OptimizeSubqueries();
    if (escape) escape->OptimizeSubqueries();
    return this;
}

SQLRSSCSearchCond* SQLRSSCLike::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    // Substitute may hand back another node, so its result has to replace the member that the
    // destructor deletes.
    value = value->Substitute(level, columns, parameters);
    pattern = pattern->Substitute(level, columns, parameters);
    if (escape) escape = escape->Substitute(level, columns, parameters);
    return this;
}

void SQLRSSCLike::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String(mode != MODE_REGEXP ? "ansi Like:" : "regexp Like:") << NewLine << Indent;
    value->Print();
    pattern->Print();
    if (escape) escape->Print();
    log << NewLine << Unindent;
}
