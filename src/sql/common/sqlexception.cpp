// The SQLException catalogue: states, native codes and messages, and the
// trace lines of the reason-carrying classes.
#include "sql/common/sqlexception.h"

#include <cassert>
#include <cstring>

#include "platform/msg/error_text.h"
#include "sql/common/sqllogger.h"

namespace {

// The code's text of the driver error table, copied at once (the table may
// answer a static buffer).
String CodeText(int32_t code) { return String(zdb_error_text(code)); }

// An empty message counts as none given, so a reason-carrying class built with an empty reason
// shows the text of its code instead.
String OrCodeText(const String& message, int32_t code) {
    return message.Length() > 0 ? message : CodeText(code);
}

// Any one bit of mask is enough: 0x102 traces when either 0x100 or 0x2 is set. The line is only
// put together when tracing is on, and it shows the reason as passed, even where the message fell
// back to the code's text.
void TraceReason(int mask, const char* cls, const String& reason) {
    if (SQLTraceFlags() & mask) SQLTraceLine(String(cls) + String(" thrown with reason '") + reason + String("'"));
}

}  // namespace

SQLException::SQLException(int32_t code) : nativeCode(code), message(CodeText(code)) { SetState("QP999"); }

SQLException::SQLException(const char* state, int32_t code) : nativeCode(code), message(CodeText(code)) {
    SetState(state);
}

SQLException::SQLException(const char* state, int32_t code, const String& msg)
    : nativeCode(code), message(OrCodeText(msg, code)) {
    SetState(state);
}

SQLException::SQLException(const SQLException& other) : nativeCode(other.nativeCode), message(other.message) {
    memcpy(sqlstate, other.sqlstate, sizeof sqlstate);
}

SQLException& SQLException::operator=(const SQLException& other) {
    message = other.message;
    nativeCode = other.nativeCode;
    memcpy(sqlstate, other.sqlstate, sizeof sqlstate);
    return *this;
}

SQLException::~SQLException() {}

SQLException SQLException::BindingError() {
    SQLException e("QP010", 304);
    // The message has to be cleared afterwards. Passing an empty one to the three-argument
    // constructor would bring back the text of 304.
    e.message = String("");
    return e;
}

void SQLException::SetState(const char* state) {
    // Exactly five characters are copied, so the state must have at least that many; anything
    // beyond them is dropped.
    assert(state && strlen(state) >= 5);
    memcpy(sqlstate, state, 5);
    sqlstate[5] = 0;
}

// Several of these pairs also stand in the constructors of the dedicated classes below, so a
// change must be made in both places. The class still differs: SQLExZDBError(306) carries "22012"
// but is not caught as SQLExDEDivisionByZero.
const char* SQLExZDBError::StateOfCode(int32_t code) {
    switch (code) {
    case 306: return "22012";
    case 307: return "22001";
    case 309: return "22011";
    case 310: return "21000";
    case 317: return "22027";
    case 319: return "22019";
    case 325: return "22025";
    default: return "QP999";
    }
}

SQLExZDBError::SQLExZDBError(int32_t code) : SQLException(StateOfCode(code), code) {}

SQLExCardinalityViolation::SQLExCardinalityViolation() : SQLException("21000", 310) {}

SQLExDataException::SQLExDataException(int32_t code) : SQLException("22000", code) {}
// Lets a subclass set a narrower state than "22000" while handlers for SQLExDataException still
// catch it.
SQLExDataException::SQLExDataException(const char* state, int32_t code) : SQLException(state, code) {}

SQLExDEDatetimeFieldOverflow::SQLExDEDatetimeFieldOverflow() : SQLExDataException("22008", 205) {}
SQLExDEDivisionByZero::SQLExDEDivisionByZero() : SQLExDataException("22012", 306) {}
SQLExDEStringDataRightTruncation::SQLExDEStringDataRightTruncation() : SQLExDataException("22001", 307) {}
SQLExDESubstringError::SQLExDESubstringError() : SQLExDataException("22011", 309) {}
SQLExDETrimError::SQLExDETrimError() : SQLExDataException("22027", 317) {}
SQLExDEStringDataLengthMismatch::SQLExDEStringDataLengthMismatch() : SQLExDataException("22026", 315) {}

SQLExZelk::SQLExZelk(int32_t code) : SQLException("QP000", code) {}
SQLExZelk::SQLExZelk(const char* state, int32_t code) : SQLException(state, code) {}

SQLExFileIOError::SQLExFileIOError() : SQLExZelk("QP020", 311) {}
SQLExInvalidParameterType::SQLExInvalidParameterType() : SQLExZelk("QP010", 312) {}
SQLExZeroLengthRawBound::SQLExZeroLengthRawBound() : SQLExZelk("QP011", 316) {}

SQLExUnknownNetWorkToken::SQLExUnknownNetWorkToken(const String& msg) : SQLException("QP511", 511, msg) {}

// The trace line is written on construction, after the base has its message; copying the exception
// does not write it again.
SQLExUnsupported::SQLExUnsupported(const String& reason) : SQLException("QP999", 215, reason) {
    TraceReason(0x102, "SQLExUnsupported", reason);
}

SQLExReprepareRequested::SQLExReprepareRequested(const String& reason) : SQLException("QP999", 0, reason) {
    TraceReason(0x4, "SQLExReprepareRequested", reason);
}

// State and native code are the same as those of SQLExReprepareRequested, so a handler can tell
// the two apart by class but not by these values.
SQLExInvalidExecTree::SQLExInvalidExecTree(const String& reason) : SQLException("QP999", 0, reason) {
    TraceReason(0x4, "SQLExInvalidExecTree", reason);
}
