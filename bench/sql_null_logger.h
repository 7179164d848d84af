// The SQL layer's logger for the benchmarks: it takes the trace text and
// drops it, so that a case with traces on measures the tests of the flags
// and the building of the text, not a file.
#pragma once

#include "sql/common/sqllogger.h"

class BenchNullLogger : public SQLLogger {
public:
    void WriteString(const String&) override {}
    void WriteInt(int) override {}
    void WriteLong(long) override {}
    void WriteInt64(int64_t) override {}
    void NewLine() override {}
    bool Discards() const override { return true; }
};

// The process's logger, made one that drops every trace on first use.
inline BenchNullLogger* BenchSqlLogger() {
    static BenchNullLogger* l = [] {
        BenchNullLogger* n = new BenchNullLogger();
        SQLLogger::SetInstance(n);
        n->flags = 0;
        return n;
    }();
    return l;
}
