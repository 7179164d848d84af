// The loader's host calls: dlopen, dlsym and dlclose, the lookup of an
// already loaded library, and reading a file's first bytes.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/path/path.h"
#include "platform/shlib/shlib_internal.h"

// Wraps the dynamic linker and a plain file read, reporting failure by NULL or -1 and logging
// nothing. A handle from opening or from finding a loaded library carries one reference, which the
// caller returns through sli_host_close.
void* sli_host_open(const char* path) {
    assert(path && path[0] == '/');
    return dlopen(path, RTLD_NOW);
}

void* sli_host_symbol(void* handle, const char* name) {
    assert(handle && name);
    return dlsym(handle, name);
}

void sli_host_close(void* handle) {
    assert(handle);
    dlclose(handle);
}

namespace {

struct find_by_name {
    const char* name;  // the file's name part to look for
    void* handle;      // the reference taken, or NULL
};

// A non-zero return ends the dl_iterate_phdr walk, so the first match that yields a reference
// wins. Objects without an absolute path, such as the main program's empty name, are passed over.
int match_loaded(struct dl_phdr_info* info, size_t, void* data) {
    auto* find = static_cast<find_by_name*>(data);
    const char* path = info->dlpi_name;
    if (!path || path[0] != '/' || strcmp(base_name(path), find->name) != 0) return 0;
    find->handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    return find->handle != nullptr;
}

}  // namespace

void* sli_host_find_loaded(const char* file_name) {
    assert(file_name);
    if (file_name[0] == '/') return dlopen(file_name, RTLD_NOW | RTLD_NOLOAD);
    // A relative name with a directory can never equal a bare name part, so the walk is skipped.
    if (sli_has_separator(file_name)) return nullptr;
    find_by_name find = {file_name, nullptr};
    dl_iterate_phdr(match_loaded, &find);
    return find.handle;
}

long sli_host_read_head(const char* path, unsigned char* buf, size_t size) {
    assert(path && buf);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t got = 0;
    while (got < size) {
        // A short read continues at offset got; end of file ends the loop, so a 20-byte file gives
        // 20 for size 64.
        ssize_t n = pread(fd, buf + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the read's error is kept across it.
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<long>(got);
}

const unsigned char* sli_host_own_image(void) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&sli_host_own_image), &info)) return nullptr;
    return static_cast<const unsigned char*>(info.dli_fbase);
}
