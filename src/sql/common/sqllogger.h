// SQLLogger: the one process-wide trace writer of the SQL layer, a stream
// with indentation over the driver log. Its flags are the SQL trace mask,
// computed from the driver resources zelk_sql_trace and tt_sql_trace; trace
// sites test them before building any text.
#pragma once

#include <cstdint>

#include "sql/common/sqlstring.h"

struct ColumnDescriptor;

class SQLLogger {
public:
    SQLLogger();
    SQLLogger(const SQLLogger&) = delete;
    SQLLogger& operator=(const SQLLogger&) = delete;

    // The process-wide logger, made on first use; SetInstance replaces the
    // pointer (the old logger is the caller's).
    static SQLLogger* Instance() { return instance ? instance : Create(); }
    static void SetInstance(SQLLogger* logger);
    static bool LogIsOpen();
    static void StartLog();  // dbslog = 0x400, then the driver log starts

    virtual void Indent();
    virtual void Unindent();
    virtual void ResetIndent();
    virtual void NewLine();
    virtual ~SQLLogger();
    virtual void WriteHex(uint32_t value);
    virtual void WriteTruthValue(int value);
    virtual void WriteBool(int value);
    virtual void WriteInt64(int64_t value);
    virtual void WriteDouble(double value);
    virtual void WriteLong(long value);
    virtual void WriteInt(int value);
    virtual void WriteInt(unsigned value);
    virtual void WriteColumnDescriptor(const ColumnDescriptor& descriptor);
    virtual void WriteString(const String& text);

    void RefreshFlags();
    bool TraceOn(int mask) const { return (flags & mask) != 0; }
    // True when text written through this logger reaches nowhere: the
    // driver log takes none of the layer's categories. A logger that
    // writes elsewhere answers for its own sink.
    virtual bool Discards() const;
    // A bit of mask is set and the text goes somewhere: the test of the
    // trace sites that run once per row, which then build no text.
    bool Traces(int mask) const { return (flags & mask) != 0 && !Discards(); }
    int Flags() const { return flags; }
    int Level() const { return level; }
    int IndentDepth() const { return indent; }

    int32_t flags;  // the SQL trace mask

protected:
    void StartOfLine();  // the indentation blanks when a line begins

    int32_t level;        // 1; no trace decision uses it
    int32_t indent;       // never below 0
    int32_t atLineStart;  // 1 when the next output begins a line

private:
    static SQLLogger* Create();  // the first Instance
    static SQLLogger* instance;
};

// Trace-mask bits.
enum : int32_t {
    SQL_TRACE_EXEC = 0x4,
    SQL_TRACE_PACKETS = 0x80,
    SQL_TRACE_COLUMNS = 0x100,
    SQL_TRACE_OPTIMIZE = 0x102,
    SQL_TRACE_SIMPLIFY = 0x1000,
};

// The SQL trace mask from the driver resources.
int SQLTraceMask(void);
// Refreshes the process-wide logger's flags.
void SQLLoggerRefreshFlags(void);
// Writes to the driver log when its category mask has any of 0x3ffff.
void SQLLogPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The process-wide logger's flags, and a line written through it.
int SQLTraceFlags(void);
void SQLTraceLine(const String& text);

// A value wrapper that the output operator writes in hexadecimal.
struct SQLHex {
    uint32_t value;
};
// A TruthValue for the output operator (a plain int would print as a number).
struct SQLTruth {
    int value;
};

// Output operators: each calls the write operation of the process-wide
// logger, whatever logger the left operand names, and returns the operand.
SQLLogger& operator<<(SQLLogger& logger, const String& text);
SQLLogger& operator<<(SQLLogger& logger, const ColumnDescriptor& descriptor);
SQLLogger& operator<<(SQLLogger& logger, int value);
SQLLogger& operator<<(SQLLogger& logger, long value);
SQLLogger& operator<<(SQLLogger& logger, long long value);
SQLLogger& operator<<(SQLLogger& logger, double value);
SQLLogger& operator<<(SQLLogger& logger, bool value);
SQLLogger& operator<<(SQLLogger& logger, SQLTruth value);
SQLLogger& operator<<(SQLLogger& logger, SQLHex value);
SQLLogger& operator<<(SQLLogger& logger, SQLLogger& (*manipulator)(SQLLogger&));

// Manipulators.
SQLLogger& Indent(SQLLogger& logger);
SQLLogger& Unindent(SQLLogger& logger);
SQLLogger& ResetIndent(SQLLogger& logger);
SQLLogger& NewLine(SQLLogger& logger);
