// SQLException: an error that a statement can cause, thrown by value and
// caught by class. It carries an SQLSTATE (five characters and a NUL), a
// native error code of the driver framework (0 for none) and a message;
// messages default to the code's text in the driver error table. The
// subclasses add no fields: each sets its own state, code and message.
#pragma once

#include <cstdint>

#include "sql/common/sqlstring.h"

class SQLException {
public:
    // "QP999", the code and its text.
    explicit SQLException(int32_t code);
    // The state, the code and its text.
    SQLException(const char* state, int32_t code);
    // The state, the code and the message (the code's text when empty).
    SQLException(const char* state, int32_t code, const String& message);
    SQLException(const SQLException& other);
    SQLException& operator=(const SQLException& other);
    ~SQLException();

    // A parameter value of a query-processor fetch cannot be bound:
    // "QP010", 304, no message.
    static SQLException BindingError();

    int32_t GetNativeCode() const { return nativeCode; }
    const String& GetMessage() const { return message; }

    char sqlstate[6];

protected:
    void SetState(const char* state);

private:
    int32_t nativeCode;
    String message;
};

// A driver, dictionary or database call failed: the code's text and the
// state of StateOfCode.
class SQLExZDBError : public SQLException {
public:
    explicit SQLExZDBError(int32_t code);
    // "22012", "22001", "22011", "21000", "22027", "22019", "22025" for
    // 306, 307, 309, 310, 317, 319, 325; "QP999" for every other code.
    static const char* StateOfCode(int32_t code);
};

class SQLExCardinalityViolation : public SQLException {
public:
    SQLExCardinalityViolation();
};

class SQLExDataException : public SQLException {
public:
    explicit SQLExDataException(int32_t code);

protected:
    SQLExDataException(const char* state, int32_t code);
};

class SQLExDEDatetimeFieldOverflow : public SQLExDataException {
public:
    SQLExDEDatetimeFieldOverflow();
};

class SQLExDEDivisionByZero : public SQLExDataException {
public:
    SQLExDEDivisionByZero();
};

class SQLExDEStringDataRightTruncation : public SQLExDataException {
public:
    SQLExDEStringDataRightTruncation();
};

class SQLExDESubstringError : public SQLExDataException {
public:
    SQLExDESubstringError();
};

class SQLExDETrimError : public SQLExDataException {
public:
    SQLExDETrimError();
};

class SQLExDEStringDataLengthMismatch : public SQLExDataException {
public:
    SQLExDEStringDataLengthMismatch();
};

class SQLExZelk : public SQLException {
public:
    explicit SQLExZelk(int32_t code);

protected:
    SQLExZelk(const char* state, int32_t code);
};

class SQLExFileIOError : public SQLExZelk {
public:
    SQLExFileIOError();
};

class SQLExInvalidParameterType : public SQLExZelk {
public:
    SQLExInvalidParameterType();
};

class SQLExZeroLengthRawBound : public SQLExZelk {
public:
    SQLExZeroLengthRawBound();
};

// "QP511", 511: the tree reader met a token it does not know.
class SQLExUnknownNetWorkToken : public SQLException {
public:
    explicit SQLExUnknownNetWorkToken(const String& message);
};

// "QP999", 215: cannot be expressed as native SQL. Traced under 0x102.
class SQLExUnsupported : public SQLException {
public:
    explicit SQLExUnsupported(const String& reason);
};

// "QP999", 0: a native statement asks for a new text. Traced under 0x4.
class SQLExReprepareRequested : public SQLException {
public:
    explicit SQLExReprepareRequested(const String& reason);
};

// "QP999", 0: the execution tree is not valid. Traced under 0x4.
class SQLExInvalidExecTree : public SQLException {
public:
    explicit SQLExInvalidExecTree(const String& reason);
};
