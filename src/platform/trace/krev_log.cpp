// The trace file: opening it for writing or reading on first use, writing
// records (queued process records first) with one write each, reading them
// back in host order, reopening on a change of "krevlog", the stop at exit.
#include <arpa/inet.h>

#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/trace/trace_internal.h"

// Moves records between the process and one descriptor, driven by the state in krev_log. The first
// krev_write or krev_read on a closed log opens it; a failed open leaves KREV_FAILED, which blocks
// further tries until krev_reset or krev_close sets the state back to closed. Written records pass
// through write_record, which builds the header and converts the payload, and then
// krev_write_parts; payloads held by krev_queue take the same path ahead of the next record.
// Readers get a pointer into a shared buffer that the next krev_read may overwrite.
krev_log_state krev_log = {KREV_CLOSED, -1, 0, false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, nullptr, 0, false, 0, 0};

namespace {

// Opens the log in the given state; KREV_FAILED when that cannot be done.
int open_log(int want) {
    assert(krev_log.fd < 0);
    int fd = -1;
    if (want == KREV_WRITING) {
        if (!*krev_logfile) {
            // An empty file name means standard output. Duplicating it to a descriptor of 3 or
            // above lets krev_close close the copy and leave descriptor 1 open.
            fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
        } else if (!krev_path_allowed(krev_logfile)) {
            log_mesg(__FILE__, __LINE__, "krev", LOG_WARNING,
                     "Trace file %s refused: not in the temporary or the log directory", krev_logfile);
        } else {
            fd = krev_create_private(krev_logfile, O_RDWR | O_APPEND, &krev_log.created, &krev_log.created_dev,
                                     &krev_log.created_ino);
        }
    } else {
        fd = *krev_logfile ? open(krev_logfile, O_RDONLY | O_CLOEXEC) : fcntl(0, F_DUPFD_CLOEXEC, 3);
        // Reading starts at the beginning even if standard input was already advanced, as the
        // duplicate shares its offset. A pipe cannot seek (ESPIPE) and is read from where it
        // stands.
        if (fd >= 0 && lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
            close(fd);
            fd = -1;
        }
    }
    krev_log.fd = fd;
    krev_log.state = fd >= 0 ? want : KREV_FAILED;
    return krev_log.state;
}

// Grows a buffer of the log to at least n bytes; false when out of memory.
bool reserve(unsigned char** buf, int32_t* size, int32_t n) {
    if (*size >= n) return true;
    void* b = mal_realloc(*buf, n);
    // Pointer and size change only after success, so they keep describing the same block.
    if (!b) return false;
    *buf = static_cast<unsigned char*>(b);
    *size = n;
    return true;
}

// Converts the payload in place, so the caller's numeric fields are in network order afterwards.
// The host address already is and gets copied unchanged.
int write_record(int type, void* payload, int length) {
    unsigned char header[KREV_HEADER_SIZE];
    uint32_t host = krev_host_address();
    uint32_t pid = htonl((uint32_t)getpid());
    uint16_t t = htons((uint16_t)type), l = htons((uint16_t)length);
    memcpy(header, &host, 4);
    memcpy(header + 4, &pid, 4);
    memcpy(header + 8, &t, 2);
    memcpy(header + 10, &l, 2);
    krev_to_network(type, payload, length, 0);
    return krev_write_parts(header, payload, length);
}

// Reads exactly n bytes across short reads. at_end becomes true only when the input ends before
// the first byte; an end after part of the data counts as an error.
bool read_all(int fd, void* dst, int32_t n, bool* at_end) {
    unsigned char* p = static_cast<unsigned char*>(dst);
    int32_t got = 0;
    while (got < n) {
        ssize_t k = read(fd, p + got, (size_t)(n - got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            *at_end = k == 0 && got == 0;
            return false;
        }
        got += (int32_t)k;
    }
    return true;
}

}  // namespace

int krev_state(void) { return krev_log.state; }

// Header and payload are joined in one buffer so that a single write carries both. The result
// counts the header: a 12-byte payload written in full gives 24.
int krev_write_parts(const void* header, const void* payload, int length) {
    int32_t total = KREV_HEADER_SIZE + length;
    if (!reserve(&krev_log.record, &krev_log.record_size, total)) return -1;
    memcpy(krev_log.record, header, KREV_HEADER_SIZE);
    if (length > 0) memcpy(krev_log.record + KREV_HEADER_SIZE, payload, (size_t)length);
    ssize_t k;
    do k = write(krev_log.fd, krev_log.record, (size_t)total);
    while (k < 0 && errno == EINTR);
    return (int)k;
}

int krev_write(int type, void* payload, int length) {
    if (krev_log.state == KREV_CLOSED) {
        if (krev_log.open_hook) krev_log.open_hook();
        open_log(KREV_WRITING);
    }
    if (length > KREV_MAX_PAYLOAD || length < 0 || krev_log.state != KREV_WRITING) return -1;
    // Each entry is unlinked before it is written and freed whatever the write returns, so a
    // failed write loses it. Taking the last one also clears the tail, which would otherwise point
    // at freed memory for krev_queue.
    while (krev_queued* q = krev_log.queue_head) {
        krev_log.queue_head = q->next;
        if (!q->next) krev_log.queue_tail = nullptr;
        write_record(KREV_PROC, q->data, q->length);
        mal_free(q);
    }
    // Reached after the queue is emptied, so a call without a payload serves to flush it.
    if (!payload || length == 0) return 0;
    return write_record(type, payload, length);
}

int krev_queue(int length, const void* payload) {
    if (length < 0 || length > KREV_MAX_PAYLOAD) return -1;
    // Entry and payload share one block, with the bytes starting at data. They stay in host order
    // until write_record converts them.
    krev_queued* q = static_cast<krev_queued*>(
        mal_alloc((int32_t)(offsetof(krev_queued, data) + (size_t)length), MAL_DEFAULT | MAL_TRACKED));
    if (!q) return -1;
    q->next = nullptr;
    q->length = length;
    memcpy(q->data, payload, (size_t)length);
    if (krev_log.queue_tail) krev_log.queue_tail->next = q;
    else krev_log.queue_head = q;
    krev_log.queue_tail = q;
    return 0;
}

int krev_read(int* type, uint32_t* host, int32_t* pid, void** payload, int* length) {
    if (krev_log.state == KREV_CLOSED) open_log(KREV_READING);
    for (;;) {
        unsigned char header[KREV_HEADER_SIZE];
        bool at_end = false;
        // An end exactly between two records gives 0; one inside a header, or a log not open for
        // reading, gives -1.
        if (krev_log.state != KREV_READING || !read_all(krev_log.fd, header, KREV_HEADER_SIZE, &at_end)) {
            int result = at_end ? 0 : -1;
            *type = 0xffff;
            *pid = -1;
            *host = 0;
            *length = 0;
            *payload = nullptr;
            return result;
        }
        uint32_t h, p;
        uint16_t t, l;
        memcpy(&h, header, 4);
        memcpy(&p, header + 4, 4);
        memcpy(&t, header + 8, 2);
        memcpy(&l, header + 10, 2);
        t = ntohs(t);
        l = ntohs(l);
        // At least one byte is reserved, so an empty payload still has a buffer to point to.
        if (!reserve(&krev_log.read_buf, &krev_log.read_size, l > 0 ? 2 * (int32_t)l : 1) ||
            !read_all(krev_log.fd, krev_log.read_buf, l, &at_end)) {
            *type = 0xffff;
            *pid = -1;
            *host = 0;
            *length = 0;
            *payload = nullptr;
            return -1;
        }
        // Skipping comes after the payload is read, which leaves the descriptor at the next
        // header. The range test must precede the index, since the type comes from the file.
        if (t >= KREV_CATEGORIES || krev_settings[t].level == 0) continue;
        krev_payload_from_network(t, krev_log.read_buf, l);
        *type = t;
        *host = h;
        *pid = (int32_t)ntohl(p);
        *payload = krev_log.read_buf;
        *length = l;
        // A record with an empty payload returns 0 as well; the type 0xffff tells the end apart
        // from it.
        return l;
    }
}

int krev_close(void) {
    int r = 0;
    if (krev_log.fd >= 0) r = close(krev_log.fd);
    krev_log.fd = -1;
    krev_log.state = KREV_CLOSED;
    return r;
}

int krev_reset(void) {
    if (krev_log.state == KREV_READING || krev_log.state == KREV_WRITING) {
        // Saved first because krev_close overwrites the state.
        int state = krev_log.state;
        krev_close();
        open_log(state);
    } else if (krev_log.state == KREV_FAILED) {
        krev_log.state = KREV_CLOSED;  // another name gets another try
    }
    if (krev_log.open_hook) krev_log.open_hook();
    return 0;
}

void krev_exit(void) {
    if (krev_log.state != KREV_WRITING) return;
    // Must come before the close: on a closed log krev_write would open it again.
    krev_stop_record();
    krev_close();
}

int krev_set_log_file(const char* name) {
    if (!name || strlen(name) >= sizeof krev_logfile) return -1;
    // An unchanged name leaves an open log alone and does not call the open hook.
    if (strcmp(name, krev_logfile) == 0) return 0;
    strcpy(krev_logfile, name);
    krev_reset();
    return 0;
}

const char* krev_log_file(void) { return krev_logfile; }

krev_hook_fn krev_set_open_hook(krev_hook_fn hook) {
    krev_hook_fn old = krev_log.open_hook;
    krev_log.open_hook = hook;
    return old;
}

krev_hook_fn krev_set_settings_hook(krev_hook_fn hook) {
    krev_hook_fn old = krev_log.settings_hook;
    krev_log.settings_hook = hook;
    return old;
}

krev_message_hook_fn krev_set_message_hook(krev_message_hook_fn hook) {
    krev_message_hook_fn old = krev_log.message_hook;
    krev_log.message_hook = hook;
    return old;
}
