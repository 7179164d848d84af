// Weak stand-ins for the services in log_deps.h, until the event channel and
// the multibyte layer define them.
#include "platform/log/log_deps.h"

#include <cstring>

#include "platform/os/init.h"

namespace {

// Gives logging weak definitions of the event-channel and multibyte calls, which the linker
// replaces by ordinary ones where they exist. The event state moves from 0 to 1 in event_init and
// to 2 in event_start, but no event is ever created. Both text converters share copy_bytes, which
// reports its counts in the caller's record.
int channel_state = 0;
// Only exchanged by VMCset_store_mode; the converters below do not look at it.
int store_mode = 0;

}  // namespace

// --- event channel: no records, nothing reported ----------------------------

__attribute__((weak)) int event_state(void) { return channel_state; }

__attribute__((weak)) void event_init(const char* progname) {
    al_init(progname);
    // Also takes a started channel back to 1, so event_start is needed again.
    channel_state = 1;
}

__attribute__((weak)) void event_start(void) {
    // Has no effect before event_init or on a second call.
    if (channel_state == 1) channel_state = 2;
}

__attribute__((weak)) void event_clear_flag(void) {}
__attribute__((weak)) void event_set_destination(int) {}
__attribute__((weak)) ev_event* event_new(int32_t) { return nullptr; }
__attribute__((weak)) ev_param* event_param(int, ...) { return nullptr; }
__attribute__((weak)) ev_param* event_param_printf(const char*, ...) { return nullptr; }
__attribute__((weak)) void event_add_param(ev_event*, ev_param*) {}
// With NULL here log_mesg_add adds no parameter and log_mesg_end skips the report.
__attribute__((weak)) ev_event* event_current(void) { return nullptr; }
__attribute__((weak)) void event_set_current(ev_event*) {}
__attribute__((weak)) void event_report(int) {}

// --- multibyte layer: the classic store mode, bytes copied as they are -------

__attribute__((weak)) int VMCprotect_format(int n, const char* fmt, char* out, int protect) {
    // Without room for even the final NUL, out is left untouched.
    if (n <= 0) return 0;
    if (!fmt) {
        out[0] = 0;
        return 0;
    }
    int changed = 0;
    int inside = 0;  // bytes of a multibyte character still to come
    int i = 0;
    for (; i < n - 1 && fmt[i]; ++i) {
        char c = fmt[i];
        if (inside > 0) {
            --inside;
            // A '%' among the three bytes after 0x9B would look like a conversion to printf, so it
            // becomes byte 1 and is turned back when protect is 0. In 0x9B 'a' '%' 'b' "%d" only
            // the first '%' changes, and the result is 1.
            if (protect && c == '%') c = 1, ++changed;
            else if (!protect && c == 1) c = '%', ++changed;
        } else if (static_cast<unsigned char>(c) == 0x9B) {
            inside = 3;
        }
        out[i] = c;
    }
    out[i] = 0;
    return changed;
}

__attribute__((weak)) int VMCset_store_mode(int mode) {
    int old = store_mode;
    store_mode = mode;
    return old;
}

// log_convert_text calls the converter only in state 2, so here it copies the text itself.
__attribute__((weak)) int VmcConvertState(void) { return 0; }
__attribute__((weak)) void VmcConvertInitialize(void) {}

namespace {

// Copies bytes under the record's limits; one byte is one character.
int copy_bytes(const char* source, char* destination, int32_t* record) {
    int32_t n = record[VMC_REC_SOURCE_LENGTH];
    // A negative source length means a NUL-ended source; a negative limit or capacity below means
    // no bound.
    if (n < 0) n = static_cast<int32_t>(strlen(source));
    int32_t take = n;
    if (record[VMC_REC_CHAR_LIMIT] >= 0 && record[VMC_REC_CHAR_LIMIT] < take) take = record[VMC_REC_CHAR_LIMIT];
    bool room = record[VMC_REC_DEST_CAPACITY] < 0 || record[VMC_REC_DEST_CAPACITY] >= take;
    // Copies what fits and still reports the shortage: 10 bytes into a capacity of 4 give counts
    // of 4 and VMC_CONV_NO_ROOM. No NUL is added; that is left to the caller.
    if (!room) take = record[VMC_REC_DEST_CAPACITY];
    memcpy(destination, source, static_cast<size_t>(take));
    record[VMC_REC_CONSUMED] = take;
    record[VMC_REC_UNREAD] = 0;
    record[VMC_REC_PRODUCED] = take;
    return room ? take : VMC_CONV_NO_ROOM;
}

}  // namespace

__attribute__((weak)) int VmcConvertVmcToNative(const char* source, char* destination, int32_t* record) {
    return copy_bytes(source, destination, record);
}

__attribute__((weak)) int VmcConvertVmcToUtf8(const char* source, char* destination, int32_t* record) {
    return copy_bytes(source, destination, record);
}

__attribute__((weak)) int VmcConvertUtf16ToVmc(const uint16_t*, char*, int32_t* record) {
    record[VMC_REC_CONSUMED] = record[VMC_REC_UNREAD] = record[VMC_REC_PRODUCED] = 0;
    return 0;
}

__attribute__((weak)) vmc_utft_mode_fn VmcSetUtftModeHandler(vmc_utft_mode_fn) { return nullptr; }
