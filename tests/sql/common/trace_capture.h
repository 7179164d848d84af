// A capturing SQL logger for the test programs: the flags a test sets and
// every line written through the logger (text up to each NewLine).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sql/common/sqllogger.h"

class CaptureLogger : public SQLLogger {
public:
    bool Discards() const override { return false; }  // every line is kept
    void WriteString(const String& text) override { Put(text.c_str()); }
    void WriteInt(int v) override { Put(std::to_string(v)); }
    void WriteLong(long v) override { Put(std::to_string(v)); }
    void WriteHex(uint32_t v) override {
        char t[12];
        snprintf(t, sizeof t, "%x", v);
        Put(t);
    }
    void WriteDouble(double v) override {
        char t[64];
        snprintf(t, sizeof t, "%lf", v);
        Put(t);
    }
    void NewLine() override {
        lines.push_back(current);
        current.clear();
        atLineStart = 1;
    }
    // The indentation blanks at the start of a line, as the logger writes them.
    void Put(const std::string& text) {
        if (atLineStart == 1) {
            current += std::string(static_cast<size_t>(indent) * 3, ' ');
            atLineStart = 0;
        }
        current += text;
    }
    std::vector<std::string> lines;
    std::string current;
};

// Installs the capturing logger as the process-wide one (once) and sets
// its flags.
void set_trace_flags(int flags);
extern std::vector<std::string>& trace_lines;
