// Process memory figures from the kernel: virtual memory in use and private
// (writable, not shared) bytes, both from /proc/self/statm.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/mem/mem_diag.h"
#include "platform/mem/mem_internal.h"

namespace {

// Field i (0-based) of /proc/self/statm in bytes, or 0.
size_t statm_field(int i) {
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    char* p = buf;
    unsigned long long pages = 0;
    for (int k = 0; k <= i; ++k) {
        char* end = nullptr;
        pages = strtoull(p, &end, 10);
        if (end == p) return 0;
        p = end;
    }
    long page = sysconf(_SC_PAGESIZE);
    return static_cast<size_t>(pages) * static_cast<size_t>(page > 0 ? page : 4096);
}

}  // namespace

size_t mal_vm_in_use(void) { return statm_field(0); }

// Private bytes: the data field (private writable mappings, committed only).
size_t mal_private_bytes(void) { return statm_field(5); }

void mal_mem_info(size_t* sys_peak, size_t* vm_grown, size_t* private_bytes) {
    size_t vm = mal_vm_in_use();
    if (sys_peak) *sys_peak = mal_proc.sys_peak;
    if (vm_grown) *vm_grown = vm > mal_proc.vm_baseline ? vm - mal_proc.vm_baseline : 0;
    if (private_bytes) *private_bytes = mal_private_bytes();
}

size_t mal_bytes_in_use(void) {
    size_t bytes = 0;
    for (const mem_group* g = &mal_global_pool; g; g = g->next) {
        for (const mal_chunk* c = g->chunks; c; c = c->next) bytes += c->size - MAL_CHUNK_HDR;
        bytes -= g->carve_room + g->free_sum;
    }
    return bytes;
}
