// The error-detail record: one process-wide explanation of the last
// detailed error, gathered in a 20480-byte buffer and written to the
// product log as one message block.
//
//   detail_error_set("Open", __LINE__, __FILE__);
//   dbs_mesg_printf("\nCannot open %s", name);
//   return detail_error_flush(__FILE__, __LINE__);   // -1
#pragma once

#include <cstdint>

enum { DETAIL_ERROR_SIZE = 20480 };

struct detail_error_rec {
    char* pos;                     // where the next text goes; NULL until first started
    char buffer[DETAIL_ERROR_SIZE];// the explanation, NUL-terminated
    int32_t left;                  // bytes from pos to the end of the buffer
    const char* context;           // keyword of the failing operation
    const char* file;              // where the record was started
    const char* flush_file;        // where it was written out
    int32_t line;
    int32_t flush_line;
    int32_t error;                 // dbs_errno when it was started
    int32_t extra;                 // message flags of the log block
};

extern detail_error_rec detail_error;

void detail_error_set(const char* context, int line, const char* file);
void detail_error_set_extra(const char* context, int line, const char* file, int extra);
// Appends at the write position (starting the record with context
// "Message" when it never was); the characters appended.
int dbs_mesg_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes the record to the product log (and, with the driver log's DEBUG
// category, to the driver log); -1.
int detail_error_flush(const char* file, int line);

// Kinds of the (kind, value) argument pairs of dbs_internal_error.
enum {
    DBS_ARG_OCT = 0,    // int, "[0%o] "
    DBS_ARG_INT = 1,    // int, "[%d] "
    DBS_ARG_HEX = 2,    // int, "[%#x] "
    DBS_ARG_TEXT = 3,   // const char*, "[%s] "
    DBS_ARG_DOUBLE = 4, // double, "[%f] "
    DBS_ARG_PTR = 5,    // pointer, "[%p] "
    DBS_ARG_CHAR = 6,   // int, "[%c] "
};
// Condition kinds (low six bits of the flags) and the flush-at-once flag.
enum {
    DBS_ILLEGAL = 0,
    DBS_UNEXPECTED = 1,
    DBS_NOT_IMPLEMENTED = 2,
    DBS_FLUSH_NOW = 0x40,
};

// Records an internal error: dbs_errno 215, the condition name and the
// arguments; with DBS_FLUSH_NOW written out at once. -1.
int dbs_internal_error(const char* file, int line, int flags, int count, ...);
// "Illegal condition", "Unexpected condition", "Not implemented", or NULL.
const char* dbs_condition_name(int kind);
