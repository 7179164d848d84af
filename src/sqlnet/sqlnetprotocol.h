// Protocol errors of the network agent: requests that a conforming peer does
// not send (an unknown tag, token or packet, an item that runs past the
// end of its packet, a tree beyond the reader's bounds). Each is written to
// the log and thrown as SQLExNetProtocol, which the agent answers as a
// diagnostic record; the process never stops for one.
#pragma once

#include "sql/common/sqlexception.h"

// "QP511", native code 511, the protocol error's text.
class SQLExNetProtocol : public SQLException {
public:
    explicit SQLExNetProtocol(const String& message);
};

// Logs the text (category "SQL", the source file given) and throws it.
[[noreturn]] void SQLNetProtocolError(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
