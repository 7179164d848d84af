// Host services behind the product registry layer (see registry_host.h).
#include "platform/host/registry_host.h"

#include <dlfcn.h>
#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"

namespace {
// Answers questions about the process and its host (rights, module path, machine name) and reads
// or sets CPU affinity. The functions are independent and share only fail, which records the error
// and gives -1; the two yes-or-no tests return 1 or 0 instead.
int fail(int err) {
    al_set_error(err);
    return -1;
}
}  // namespace

int host_is_administrator(void) { return geteuid() == 0; }

int host_module_path(const void* module, char* buf, size_t size) {
    assert(buf && size > 0);
    char path[PATH_MAX];
    if (!module) {
        // readlink adds no terminator, so one byte is kept back for it.
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n < 0) return fail(errno);
        path[n] = 0;
    } else {
        Dl_info info;
        if (!dladdr(module, &info) || !info.dli_fname || !*info.dli_fname) return fail(ENOENT);
        if (!realpath(info.dli_fname, path)) return fail(errno);
    }
    size_t len = strlen(path);
    // The terminator needs a byte too: a path of 10 characters wants a size of at least 11.
    if (len >= size) return fail(ENAMETOOLONG);
    memcpy(buf, path, len + 1);
    return 0;
}

int host_is_this_machine(const char* name) {
    if (!name) return 1;
    if ((name[0] == '\\' && name[1] == '\\') || (name[0] == '/' && name[1] == '/')) name += 2;
    if (!*name || strcmp(name, ".") == 0 || strcasecmp(name, "localhost") == 0) return 1;
    char host[256];
    if (gethostname(host, sizeof host) != 0) return 0;
    // gethostname may leave a cut name unterminated.
    host[sizeof host - 1] = 0;
    return strcasecmp(name, host) == 0;
}

int host_get_affinity(uint32_t* mask) {
    assert(mask);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return fail(errno);
    uint32_t m = 0;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set)) m |= 1u << cpu;
    }
    *mask = m;
    return 0;
}

int host_set_affinity(uint32_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (mask & (1u << cpu)) CPU_SET(cpu, &set);
    }
    // A mask of 0 leaves the set empty, and the kernel refuses that with EINVAL.
    if (sched_setaffinity(0, sizeof set, &set) != 0) return fail(errno);
    return 0;
}
