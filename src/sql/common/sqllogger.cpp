// The SQL logger: the trace mask, indentation, the typed writers and the
// output operators, all written into the driver log.
#include "sql/common/sqllogger.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>

#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "sql/common/sqlutil.h"

namespace {

// Bits of tt_sql_trace and the SQL trace bits each adds.
struct TracePair {
    int32_t from;
    int32_t to;
};
// The entry with from 0 ends the table, so a new pair goes before it. Example: tt_sql_trace 0x810
// has bits 0x10 and 0x800, which add 0x3c and 0x103, together 0x13f.
const TracePair translation[] = {{0x10, 0x3c}, {0x800, 0x103}, {0x4000, 0x80}, {0, 0}};

}  // namespace

int SQLTraceMask(void) {
    int32_t mask = dbs_res.zelk_sql_trace;
    int32_t tt = dbs_res.tt_sql_trace;
    // A zero or negative tt_sql_trace adds nothing, whatever bits it has set.
    if (tt > 0)
        for (const TracePair* p = translation; p->from != 0; p++)
            if (tt & p->from) mask |= p->to;
    return mask;
}

void SQLLogPrintf(const char* fmt, ...) {
    // The same test as in Discards. The two must stay equal, or Traces would answer wrongly about
    // whether text reaches the log.
    if ((dbs_log_mask() & 0x3ffff) == 0) return;
    va_list ap;
    va_start(ap, fmt);
    dbs_log_vprintf(fmt, ap);
    va_end(ap);
}

// The mask is taken once here; later changes to the driver resources show only after RefreshFlags.
// atLineStart begins at 0, so the first output has no indentation until a NewLine has been
// written.
SQLLogger::SQLLogger() : flags(SQLTraceMask()), level(1), indent(0), atLineStart(0) {
    if (flags != 0 && !LogIsOpen()) StartLog();
}

SQLLogger::~SQLLogger() {}

SQLLogger* SQLLogger::instance = nullptr;

SQLLogger* SQLLogger::Create() {
    if (!instance) instance = new SQLLogger();
    return instance;
}

bool SQLLogger::Discards() const { return (dbs_log_mask() & 0x3ffff) == 0; }

// With nullptr, the next Instance call makes a new logger.
void SQLLogger::SetInstance(SQLLogger* logger) { instance = logger; }

bool SQLLogger::LogIsOpen() { return dbs_log_is_open() != 0; }

void SQLLogger::StartLog() {
    dbs_res.dbslog = 0x400;
    dbs_log_start();
}

void SQLLogger::RefreshFlags() { flags = SQLTraceMask(); }

void SQLLoggerRefreshFlags(void) { SQLLogger::Instance()->RefreshFlags(); }

void SQLLogger::Indent() { indent++; }

void SQLLogger::Unindent() {
    // Stopping at 0 matters to StartOfLine: a negative width for "%*s" means left-justified, so
    // indent -1 would still print three blanks.
    if (indent > 0) indent--;
}

void SQLLogger::ResetIndent() { indent = 0; }

void SQLLogger::StartOfLine() {
    if (atLineStart == 1) {
        // An empty string padded to the width: indent 2 gives six blanks, indent 0 gives nothing.
        SQLLogPrintf("%*s", indent * 3, "");
        // Cleared at once, so later pieces of the same line are not indented. The writers that
        // call StartOfLine and then WriteString, which calls it again, depend on this.
        atLineStart = 0;
    }
}

void SQLLogger::NewLine() {
    WriteString(String("\n"));
    // Set after the write. Set before it, WriteString would use the flag up on the newline itself
    // and the next line would start without its blanks.
    atLineStart = 1;
}

void SQLLogger::WriteHex(uint32_t value) {
    StartOfLine();
    SQLLogPrintf("%x", value);
}

void SQLLogger::WriteTruthValue(int value) {
    StartOfLine();
    WriteString(String(TruthValueName(value)));
}

void SQLLogger::WriteBool(int value) {
    StartOfLine();
    WriteString(String(value == 1 ? "True" : "False"));
}

void SQLLogger::WriteInt64(int64_t value) {
    StartOfLine();
    // Int64ToText returns a static buffer; the String copies it before another call can overwrite
    // it.
    WriteString(String(Int64ToText(value)));
}

void SQLLogger::WriteDouble(double value) {
    StartOfLine();
    SQLLogPrintf("%lf", value);
}

void SQLLogger::WriteLong(long value) {
    StartOfLine();
    SQLLogPrintf("%ld", value);
}

void SQLLogger::WriteInt(int value) {
    StartOfLine();
    SQLLogPrintf("%d", value);
}

void SQLLogger::WriteInt(unsigned value) {
    StartOfLine();
    SQLLogPrintf("%d", static_cast<int>(value));
}

void SQLLogger::WriteColumnDescriptor(const ColumnDescriptor& descriptor) {
    StartOfLine();
    descriptor.Dump();
}

void SQLLogger::WriteString(const String& text) {
    StartOfLine();
    SQLLogPrintf("%s", text.c_str());
}

int SQLTraceFlags(void) { return SQLLogger::Instance()->flags; }

void SQLTraceLine(const String& text) { *SQLLogger::Instance() << text << NewLine; }

// The operators write through the process-wide logger.
#define SQL_LOGGER_OUT(type, call)                             \
    SQLLogger& operator<<(SQLLogger& logger, type value) {     \
        assert(SQLLogger::Instance() != nullptr);              \
        SQLLogger::Instance()->call;                           \
        return logger;                                         \
    }
// Each expansion takes its value to the current Instance and returns the left operand unchanged,
// so chains keep working when the two differ.
SQL_LOGGER_OUT(const String&, WriteString(value))
SQL_LOGGER_OUT(const ColumnDescriptor&, WriteColumnDescriptor(ColumnDescriptor(value)))
SQL_LOGGER_OUT(int, WriteInt(value))
SQL_LOGGER_OUT(long, WriteLong(value))
SQL_LOGGER_OUT(long long, WriteInt64(value))
SQL_LOGGER_OUT(double, WriteDouble(value))
SQL_LOGGER_OUT(bool, WriteBool(value ? 1 : 0))
SQL_LOGGER_OUT(SQLTruth, WriteTruthValue(value.value))
SQL_LOGGER_OUT(SQLHex, WriteHex(value.value))
#undef SQL_LOGGER_OUT

SQLLogger& operator<<(SQLLogger& logger, SQLLogger& (*manipulator)(SQLLogger&)) { return manipulator(logger); }

// The manipulators act on the logger they are given, not on Instance. With some other logger on
// the left, the indentation changes there while the values still go to the process-wide one.
SQLLogger& Indent(SQLLogger& logger) {
    logger.Indent();
    return logger;
}

SQLLogger& Unindent(SQLLogger& logger) {
    logger.Unindent();
    return logger;
}

SQLLogger& ResetIndent(SQLLogger& logger) {
    logger.ResetIndent();
    return logger;
}

SQLLogger& NewLine(SQLLogger& logger) {
    logger.NewLine();
    return logger;
}
