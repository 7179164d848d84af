// The universal logger: every part of the system reports errors, warnings
// and information through log_mesg.
#pragma once

// Output flags of log_mesg.
enum {
    LOG_TO_FILE = 0x1,     // the log file, or an event in event mode
    LOG_TO_STDERR = 0x2,
    LOG_TO_STDOUT = 0x4,
    LOG_TO_SECOND = 0x8,
    LOG_FLUSH = 0x10,
    LOG_ERRNO_TEXT = 0x20,
    LOG_CALLBACK = 0x40,
    LOG_WARNING = 0x80,
    LOG_INFO = 0x100,
};

// Logs one message. errno is the same after the call as before.
void log_mesg(const char* file, int line, const char* category, int flags, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
