// The process records that the platform writes itself (start, stop, host,
// settings, message) and the timed entries, recorded as type-3 records only
// when they lasted at least the "trans" threshold.
#include <arpa/inet.h>

#include <cstring>
#include <ctime>

#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/time/clock.h"
#include "platform/trace/trace_internal.h"
#include "platform/user/user.h"

namespace {

// Builds process records and timed entries as byte payloads in host order and hands them to
// krev_write, which converts them, or to krev_queue, which holds them for a later write. Timed
// entries live in a growable array: krev_timed_begin fills a slot with a start time and payload,
// and krev_timed_end measures the elapsed time and either writes the payload or drops it.
enum { TIMED_PAYLOAD = 24 };

KrevTimedSlot* slots;
int32_t slot_count;

// The put helpers copy bytes, so a field may sit at an offset that is not aligned for its type.
void put16(unsigned char* p, uint16_t v) { memcpy(p, &v, 2); }
void put32(unsigned char* p, int32_t v) { memcpy(p, &v, 4); }
void put_time(unsigned char* p, const krev_time& t) {
    put32(p, t.sec);
    put32(p + 4, t.nsec);
}

// A zeroed payload of n bytes: on the stack when small, else allocated.
struct payload {
    unsigned char small[256];
    unsigned char* p;
    explicit payload(size_t n) : small{}, p(small) {
        if (n > sizeof small)
            p = static_cast<unsigned char*>(mal_alloc((int32_t)n, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    }
    ~payload() {
        if (p != small) mal_free(p);
    }
    // Not copyable, because p may point into the object itself or own an allocated block.
    payload(const payload&) = delete;
    payload& operator=(const payload&) = delete;
};

}  // namespace

krev_time krev_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return {(int32_t)ts.tv_sec, (int32_t)ts.tv_nsec};
}

int krev_start_record(void) {
    const char* user = product_user_name();
    const char* prog = log_get_progname();
    if (!user) user = "";
    if (!prog) prog = "";
    // Both lengths include the terminator. User "ann" and program "app" give lu = 4, lp = 4 and n
    // = 24, with the program name at offset 20.
    size_t lu = strlen(user) + 1, lp = strlen(prog) + 1;
    size_t n = 16 + lu + lp;
    if (n > KREV_MAX_PAYLOAD) return -1;
    payload b(n);
    if (!b.p) return -1;
    put16(b.p, KREV_P_START);
    put16(b.p + 2, 0);
    put16(b.p + 4, (uint16_t)lu);
    put_time(b.p + 8, krev_now());
    memcpy(b.p + 16, user, lu);
    memcpy(b.p + 16 + lu, prog, lp);
    if (krev_settings[KREV_PROC].level != 0) return krev_write(KREV_PROC, b.p, (int)n);
    // With the "proc" level at 0 the record is only queued, so it does not open the log by itself.
    return krev_queue((int)n, b.p);
}

int krev_stop_record(void) {
    unsigned char b[12] = {};
    put16(b, KREV_P_STOP);
    put_time(b + 4, krev_now());
    return krev_write(KREV_PROC, b, sizeof b);
}

int krev_host_record(const char* host_name, int32_t number) {
    if (number < 1 && (!host_name || !*host_name)) return 0;
    unsigned char b[12] = {};
    put16(b, KREV_P_HOST);
    uint32_t address = host_name && *host_name ? krev_resolve(host_name) : 0;
    memcpy(b + 4, &address, 4);  // already in network order
    put32(b + 8, number);
    // Queued whatever the levels are; it reaches the file with the next krev_write that finds the
    // log writable.
    return krev_queue(sizeof b, b);
}

int krev_settings_record(const char* text) {
    if (!text) text = "";
    // Four bytes of subtype and padding plus the terminator: a text of 5 characters gives n = 10,
    // of which 6 bytes are copied.
    size_t n = strlen(text) + 5;
    if (n > KREV_MAX_PAYLOAD) return -1;
    payload b(n);
    if (!b.p) return -1;
    put16(b.p, KREV_P_SETTINGS);
    put16(b.p + 2, 0);
    memcpy(b.p + 4, text, n - 4);
    return krev_write(KREV_PROC, b.p, (int)n);
}

int krev_message(const char* text) {
    if (!text) text = "";
    size_t n = strlen(text) + 17;
    if (n > KREV_MAX_PAYLOAD) return -1;
    // The hook sees the text even if the log cannot be written, but not a text refused for its
    // length.
    if (krev_log.message_hook) krev_log.message_hook(text);
    payload b(n);
    if (!b.p) return -1;
    put16(b.p, KREV_P_MESSAGE);
    put_time(b.p + 4, krev_now());
    put32(b.p + 12, 0);
    memcpy(b.p + 16, text, n - 16);
    return krev_write(KREV_PROC, b.p, (int)n);
}

unsigned char* krev_timed_begin(int slot, const int32_t key[4], const krev_time* start) {
    if (slot < 0) return nullptr;
    if (slot >= slot_count) {
        // Grows with spare room: slot 0 makes 6 slots, slot 6 then makes 12. The new part is
        // zeroed so that a null payload marks an unused slot.
        int32_t count = slot + 6;
        void* grown = mal_realloc(slots, count * (int32_t)sizeof(KrevTimedSlot));
        if (!grown) return nullptr;
        slots = static_cast<KrevTimedSlot*>(grown);
        memset(slots + slot_count, 0, (size_t)(count - slot_count) * sizeof(KrevTimedSlot));
        slot_count = count;
    }
    KrevTimedSlot& s = slots[slot];
    // Beginning a slot again before its end discards the earlier entry, and the pointer returned
    // for it becomes invalid.
    mal_free(s.payload);
    s.payload = static_cast<unsigned char*>(mal_alloc(TIMED_PAYLOAD, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!s.payload) return nullptr;
    if (key) memcpy(s.payload + 8, key, 16);
    krev_time t = start ? *start : krev_now();
    s.start_sec = t.sec;
    s.start_nsec = t.nsec;
    s.length = TIMED_PAYLOAD;
    return s.payload;
}

void krev_timed_end(int slot) {
    if (slot < 0 || slot >= slot_count || !slots[slot].payload) return;
    KrevTimedSlot& s = slots[slot];
    int32_t threshold = krev_settings[KREV_TRANS].threshold;
    if (threshold < 0) return;  // off: the slot stays as it is
    al_time_pair now;
    al_coarse_time(&now);
    // The nanosecond part may be negative and is balanced by the seconds: from 10 s 900000000 ns
    // to 12 s 100000000 ns gives -800000 + 2000000 = 1200000 microseconds.
    int64_t elapsed = ((int64_t)now.nsec - s.start_nsec) / 1000 + ((int64_t)now.sec - s.start_sec) * 1000000;
    if (elapsed >= threshold) {
        put16(s.payload, KREV_ESCAPE);
        put32(s.payload + 4, (int32_t)elapsed);
        krev_write(KREV_TRANS, s.payload, s.length);
    }
    mal_free(s.payload);
    s.payload = nullptr;
    s.length = 0;
}
