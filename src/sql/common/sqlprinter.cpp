// The printers: the do-nothing base, the collecting string printer and the
// printer into the SQL logger.
#include "sql/common/sqlprinter.h"

#include <cassert>
#include <cstring>

#include "sql/common/sqllogger.h"

// Callers print through the base interface and the object decides where the text goes: nowhere,
// into a buffer or into the SQL logger. The string printer keeps its bytes without a NUL, so
// Terminate must run before Buffer is read as a C string.
void Printer::Print(const char*) {}

StringPrinter::StringPrinter() : length(0), capacity(100), buffer(new char[100]) {}

StringPrinter::~StringPrinter() { delete[] buffer; }

void StringPrinter::Print(const char* text) {
    int32_t n = static_cast<int32_t>(strlen(text));
    // The >= keeps a byte for the NUL of Terminate. An empty printer with capacity 100 takes 99
    // bytes as it is; 100 bytes make it grow to 300.
    if (length + n >= capacity) {
        int32_t grown = capacity + n + 100;
        char* fresh = new char[grown];
        memcpy(fresh, buffer, length);
        delete[] buffer;
        buffer = fresh;
        capacity = grown;
    }
    memcpy(buffer + length, text, n);
    length += n;
    assert(length < capacity);
}

int32_t StringPrinter::Terminate() {
    buffer[length] = '\0';
    return length;
}

void LoggerPrinter::Print(const char* text) {
    SQLLogger* logger = SQLLogger::Instance();
    // The String is built only when some trace bit is on.
    if (logger->flags != 0) *logger << String(text);
}
