// Printers: small text sinks of the native SQL generator. StringPrinter
// collects text into a growing buffer; LoggerPrinter forwards it to the SQL
// logger while the logger's flags are on.
#pragma once

#include <cstdint>

class Printer {
public:
    virtual ~Printer() {}
    virtual void Print(const char* text);  // the base writes nothing
};

class StringPrinter : public Printer {
public:
    StringPrinter();
    StringPrinter(const StringPrinter&) = delete;
    StringPrinter& operator=(const StringPrinter&) = delete;
    ~StringPrinter() override;
    void Print(const char* text) override;
    // Writes a NUL after the collected bytes; the length.
    int32_t Terminate();
    const char* Buffer() const { return buffer; }
    int32_t Length() const { return length; }
    int32_t Capacity() const { return capacity; }

private:
    int32_t length;    // bytes collected
    int32_t capacity;  // bytes allocated; always room for the NUL
    char* buffer;      // owned
};

class LoggerPrinter : public Printer {
public:
    void Print(const char* text) override;
};
