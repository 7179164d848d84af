// Address space from the system: large reservations (PROT_NONE, no swap
// reserved) committed piecewise with mprotect, and the reservation size.
// Nothing is ever mapped at a fixed address and nothing is given back.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/hook/hook.h"
#include "platform/mem/mem_internal.h"
#include "platform/mem/mem_poison.h"

namespace {

constexpr size_t default_reserve_kb = 131072;
constexpr unsigned long windows_reserve = 0x2000;  // allocation type codes in messages
constexpr unsigned long windows_commit = 0x1000;

size_t granularity() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

size_t round_up(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// A decimal count of kilobytes from the environment, or -1 when absent or
// not a number.
long long kilobytes(const char* text) {
    if (!text || !*text) return -1;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno || *end || *text == '-') return -1;
    return v > 0x7FFFFFFFull ? 0x7FFFFFFFll : static_cast<long long>(v);
}

[[noreturn]] void out_of_table() {
    al_hook_fatal(__FILE__, __LINE__, "Malloc failed for memory administration");
    exit(1);
}

void add_reservation(char* base, size_t committed, size_t size) {
    if (mal_proc.reserved_count == mal_proc.reserved_cap) {
        int cap = mal_proc.reserved_cap + 10;
        void* t = realloc(mal_proc.reserved, sizeof(mal_reservation) * static_cast<size_t>(cap));
        if (!t) out_of_table();
        mal_proc.reserved = static_cast<mal_reservation*>(t);
        mal_proc.last_reservation = nullptr;
        mal_proc.hot_base = nullptr;
        mal_proc.hot_limit = 0;
        mal_proc.reserved_cap = cap;
    }
    mal_proc.reserved[mal_proc.reserved_count++] = {base, base + committed, size - committed};
    mal_proc.reserved_total += size;
}

[[noreturn]] void commit_failed(size_t n, void* at, unsigned long type, int err) {
    al_hook_fatal(__FILE__, __LINE__,
                  "Can't commit virtual memory of %zu bytes on address %p, type = %lu, error = %lu", n, at, type,
                  static_cast<unsigned long>(err));
    exit(1);
}

// Reservation 0: every request is its own mapping, committed at once.
char* map_committed(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) commit_failed(n, nullptr, windows_reserve | windows_commit, errno);
    add_reservation(static_cast<char*>(p), n, n);
    return static_cast<char*>(p);
}

// The reservation with n uncommitted bytes, reserving a new one when none has.
mal_reservation* reservation_for(size_t n) {
    for (int i = 0; i < mal_proc.reserved_count; ++i)
        if (mal_proc.reserved[i].left >= n) return &mal_proc.reserved[i];
    size_t size = mal_proc.reserve_size > n ? mal_proc.reserve_size : n;
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        al_hook_fatal(__FILE__, __LINE__, "Can't reserve virtual memory of %zu bytes, error = %lu", size,
                      static_cast<unsigned long>(errno));
        exit(1);
    }
    add_reservation(static_cast<char*>(p), 0, size);
    return &mal_proc.reserved[mal_proc.reserved_count - 1];
}

// The fast test of mal_free covers the committed part of r.
void set_hot(const mal_reservation* r) {
    mal_proc.hot_base = r->base;
    mal_proc.hot_limit = static_cast<size_t>(r->next - r->base) - MAL_HDR + 1;
}

}  // namespace

// A value of the installation's registry environment, or null. The lookup
// allocates only from the run-time heap, so it may run inside the first sbrk.
const char* mal_registry_env(const char* name) {
    static char value[64];
    return al_hook.registry_value && al_hook.registry_value(name, value, sizeof value) ? value : nullptr;
}

size_t mal_reserve_size(void) {
    static bool computed = false;
    static size_t size = 0;
    if (computed) return size;
    computed = true;
    long long kb = -1;
    if (!(al_hook.module_start && al_hook.module_start())) {
        kb = kilobytes(getenv("ZELK_ALLOC_RESERVE_MEM"));
        if (kb < 0) kb = kilobytes(mal_registry_env("ZELK_ALLOC_RESERVE_MEM"));
    }
    if (kb < 0) kb = default_reserve_kb;
    size_t bytes = kb >= 0x3FFFFF ? size_t(0xFFFFFC00u) : static_cast<size_t>(kb) * 1024;
    size = bytes / granularity() * granularity();
    return size;
}

void* mal_own_sbrk(size_t request, size_t* granted) {
    if (request == 0 || !granted) {
        al_hook_fatal(__FILE__, __LINE__, "mal_own_sbrk called with parameter '0' or NULL");
        exit(1);
    }
    if (mal_proc.commit_unit == 0) {
        size_t unit = granularity();
        long long kb = kilobytes(getenv("ZELK_ALLOC_PAGE_SIZE"));
        if (kb > 0) unit = round_up(static_cast<size_t>(kb) * 1024, unit);
        mal_proc.commit_unit = unit;
        mal_proc.reserve_size = mal_reserve_size();
    }
    size_t n = round_up(request, mal_proc.commit_unit);
    char* mem;
    if (mal_proc.reserve_size == 0) {
        mem = map_committed(n);
    } else {
        mal_reservation* r = reservation_for(n);
        mem = r->next;
        if (mprotect(mem, n, PROT_READ | PROT_WRITE) != 0) commit_failed(n, mem, windows_commit, errno);
        r->next += n;
        r->left -= n;
        if (r == mal_proc.last_reservation) set_hot(r);
    }
    mal_poison(mem, n);
    size_t keep = (request + 7) & ~size_t(7);
    if (n - keep > sizeof(mal_region)) {
        mal_region_free(mem + keep, n - keep);
        *granted = keep;
    } else {
        *granted = n;
    }
    return mem;
}

const mal_reservation* mal_find_reservation(const void* p, size_t n) {
    for (int i = 0; i < mal_proc.reserved_count; ++i) {
        const mal_reservation* r = &mal_proc.reserved[i];
        if (mal_in_reservation(r, p, n)) {
            mal_proc.last_reservation = r;
            set_hot(r);
            return r;
        }
    }
    return nullptr;
}
