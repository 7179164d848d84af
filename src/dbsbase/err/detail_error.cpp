// The error-detail record: starting, appending with overflow, writing out,
// and internal errors.
#include "dbsbase/err/detail_error.h"

#include <cassert>
#include <cstdarg>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"

// Gathers the text of one error in a single process-wide record and writes it to the log. A start
// resets the write position and stores the context, place and current dbs_errno; appends then add
// text, and a flush logs it all. Set dbs_errno before starting a record, or the old number is
// stored. A flush does not reset the write position, so later text follows the old until the next
// start.
detail_error_rec detail_error;

namespace {

void start(const char* context, int line, const char* file, int extra) {
    detail_error.pos = detail_error.buffer;
    detail_error.left = DETAIL_ERROR_SIZE;
    // Context and file are kept as pointers, not copied, so the strings must outlive the record;
    // literals and __FILE__ do.
    detail_error.context = context;
    detail_error.file = file;
    detail_error.line = line;
    detail_error.flush_file = nullptr;
    detail_error.flush_line = 0;
    detail_error.error = dbs_errno;
    detail_error.extra = extra;
}

// Formats at the write position; the characters it advanced by. A text
// that does not fit writes out what was gathered and starts over at the
// buffer start; one longer than the whole buffer is cut and leaves the
// record full, so the next append starts over too.
int append(const char* fmt, va_list ap) {
    va_list again;
    // The first formatting uses up ap, so the second attempt after an overflow needs its own copy.
    va_copy(again, ap);
    char* at = detail_error.pos;
    int n = al_vsnprintf(at, static_cast<size_t>(detail_error.left), fmt, ap);
    detail_error.buffer[DETAIL_ERROR_SIZE - 1] = 0;
    // A negative result means the text did not fit in the space left.
    if (n < 0) {
        *at = 0;  // drop the part that did not fit; keep what was gathered
        detail_error_flush(__FILE__, __LINE__);
        // Only position and space are reset; context, file and line stay, so the next piece is
        // logged under the same heading.
        detail_error.pos = detail_error.buffer;
        detail_error.left = DETAIL_ERROR_SIZE;
        al_vsnprintf(detail_error.buffer, DETAIL_ERROR_SIZE, fmt, again);
        detail_error.buffer[DETAIL_ERROR_SIZE - 1] = 0;
        // The return value may be negative for a cut text, so the length is measured from the
        // buffer.
        n = static_cast<int>(strlen(detail_error.buffer));
    }
    va_end(again);
    // Position and space move together: 10 characters with 100 left leave 90. The last byte is
    // kept for the terminator, hence at least 1 in the assertion.
    detail_error.pos += n;
    detail_error.left -= n;
    assert(detail_error.left >= 1);
    return n;
}

int append_f(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int append_f(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = append(fmt, ap);
    va_end(ap);
    return n;
}

}  // namespace

void detail_error_set(const char* context, int line, const char* file) { start(context, line, file, 0); }

void detail_error_set_extra(const char* context, int line, const char* file, int extra) {
    start(context, line, file, extra);
}

int dbs_mesg_printf(const char* fmt, ...) {
    // A null position means that no record was ever started; the heading then names this place,
    // not the caller's.
    if (!detail_error.pos) start("Message", __LINE__, __FILE__, 0);
    va_list ap;
    va_start(ap, fmt);
    int n = append(fmt, ap);
    va_end(ap);
    return n;
}

int detail_error_flush(const char* file, int line) {
    if (!detail_error.pos) start("Message", line, file, 0);
    detail_error.flush_file = file;
    detail_error.flush_line = line;
    const char* text = detail_error.buffer;
    log_mesg_start(detail_error.file ? detail_error.file : "", detail_error.line,
                   detail_error.context ? detail_error.context : "", detail_error.extra);
    // Both numbers are logged because dbs_errno may have changed between the start of the record
    // and the flush.
    log_mesg_add("\ndbs_errno = %d, ", detail_error.error);
    log_mesg_add("Error %d occurred: %c", dbs_errno, text[0] == '\n' ? '\0' : '\n');
    log_mesg_add("%s", text);
    log_mesg_add("\nFlushed at %s : #%d.", file ? file : "", line);
    log_mesg_end();
    if (dbs_log_on(DBS_LOG_DEBUG))
        dbs_log_printf("\nFATAL %s:#%d :\n%s", detail_error.file ? detail_error.file : "", detail_error.line, text);
    // The result is constant, so a failing function can flush and return in one statement, as
    // dbs_check_capabilities does.
    return -1;
}

const char* dbs_condition_name(int kind) {
    switch (kind) {
        case DBS_ILLEGAL: return "Illegal condition";
        case DBS_UNEXPECTED: return "Unexpected condition";
        case DBS_NOT_IMPLEMENTED: return "Not implemented";
        default: return nullptr;
    }
}

int dbs_internal_error(const char* file, int line, int flags, int count, ...) {
    dbs_errno = DBS_E_STATE;
    // The low six bits of flags select the condition; an unknown one gives a null name, printed as
    // "(null)".
    const char* name = dbs_condition_name(flags & 0x3f);
    start(name, line, file, 0);
    append_f("\nInternal exception error :");
    append_f("\n%s, args [%d] : ", name ? name : "(null)", count);
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i) {
        // The arguments are count pairs of a kind and a value: DBS_ARG_INT, 5, DBS_ARG_TEXT, "ab"
        // with count 2 add "[5] [ab] ".
        int kind = va_arg(ap, int);
        switch (kind) {
            case DBS_ARG_OCT: append_f("[0%o] ", va_arg(ap, unsigned)); break;
            case DBS_ARG_INT: append_f("[%d] ", va_arg(ap, int)); break;
            case DBS_ARG_HEX: append_f("[%#x] ", va_arg(ap, unsigned)); break;
            case DBS_ARG_TEXT: {
                const char* t = va_arg(ap, const char*);
                append_f("[%s] ", t ? t : "(null)");
                break;
            }
            case DBS_ARG_DOUBLE: append_f("[%f] ", va_arg(ap, double)); break;
            case DBS_ARG_PTR: append_f("[%p] ", va_arg(ap, void*)); break;
            // A char passed through "..." arrives as an int and must be read as one.
            case DBS_ARG_CHAR: append_f("[%c] ", va_arg(ap, int)); break;
            default:
                // The size of a value of unknown kind is not known, so nothing after it can be
                // read.
                va_end(ap);
                return -1;
        }
    }
    va_end(ap);
    if (flags & DBS_FLUSH_NOW) detail_error_flush(file, line);
    return -1;
}
