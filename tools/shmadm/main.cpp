// shmadm: manages the shared memory of the installation that QHV names:
//   shmadm create [size]   create the segment (or reuse it), the performance
//                          block, and load the multibyte locale tables into it
//   shmadm show            the segment's figures and its directory
//   shmadm reset           empty the segment (refused while others are attached)
//   shmadm remove          remove segment and performance block (refused while
//                          others are attached)
// Exit codes: 0 done, 1 failed, 2 usage.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/host/shm_posix.h"
#include "platform/log/log.h"
#include "platform/shm/perf.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_store.h"
#include "platform/vmc/vmc_init.h"
#include "tool_help.h"

namespace {

const char USAGE[] =
    "usage: shmadm create [size] | show | reset | remove\n"
    "Manages the shared memory of the installation that QHV names:\n"
    "  create [size]  create the segment (or reuse it), the performance block,\n"
    "                 and load the multibyte locale tables into it\n"
    "  show           the segment's figures and its directory\n"
    "  reset          empty the segment (refused while others are attached)\n"
    "  remove         remove segment and performance block (refused while\n"
    "                 others are attached)\n";

int usage(const std::string& complaint) { return tool_usage_error(USAGE, "shmadm", complaint); }

int print_stdout(void*, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vprintf(format, ap);
    va_end(ap);
    return n;
}

void* store_alloc(size_t size) { return shm_brk(nullptr, size); }

// Loads the locale tables into the segment when the installation has them.
void load_tables(void) {
    char file[VMC_FILE_NAME_SIZE];
    VMClocale_file(file);
    if (access((std::string(get_qhv_dir()) + "/" + file).c_str(), R_OK) != 0) return;
    ShmSetNodeAlloc(store_alloc);
    ShmSetSdsAlloc(store_alloc);
    ShmInitGlobals();
    ShmInitNodes(nullptr);
    if (VMCload_locales_shm(true) != 0) fputs("shmadm: the locale tables stay unshared\n", stderr);
}

// A size in bytes (decimal, 0x hex or 0 octal), read whole.
bool read_size(const char* text, uint64_t* size) {
    char* end = nullptr;
    errno = 0;
    *size = strtoull(text, &end, 0);
    return *text && !*end && *text != '-' && errno == 0;
}

int create(int argc, char** argv) {
    shm_settings s;
    shm_read_settings(&s);
    uint64_t size = s.size;
    if (argc == 3) read_size(argv[2], &size);
    if (!shm_create(size, s.segments, nullptr, 0)) {
        fputs("shmadm: the shared memory cannot be created\n", stderr);
        return 1;
    }
    if (!perf_create_block() && errno == EPERM) {  // another user's block, named in the log
        fputs("shmadm: the performance block cannot be created\n", stderr);
        unlink_shm();
        return 1;
    }
    load_tables();
    AlShmInfo info;
    shm_get_info(&info);
    printf("shared memory of %s at 0x%llx, %llu bytes, %llu free\n", get_qhv_dir(),
           static_cast<unsigned long long>(info.attach_address), static_cast<unsigned long long>(info.total_size),
           static_cast<unsigned long long>(info.free_bytes));
    unlink_shm();  // the segment stays until removed
    return 0;
}

int show(void) {
    char name[256];
    if (host_shm_name(get_qhv_dir(), "", name, sizeof name) != 0) {
        fprintf(stderr, "shmadm: no shared memory name for '%s'\n", get_qhv_dir());
        return 1;
    }
    if (shm_attach(nullptr) != 0) {
        fprintf(stderr, "shmadm: no shared memory for %s\n", get_qhv_dir());
        return 1;
    }
    AlShmInfo info;
    shm_get_info(&info);
    printf("installation  %s\nobject        %s\nkey           %d\naddress       0x%llx\nsize          %llu\n"
           "free          %llu\nattached      %lld\n\n",
           get_qhv_dir(), name, ShmGetKey(), static_cast<unsigned long long>(info.attach_address),
           static_cast<unsigned long long>(info.total_size), static_cast<unsigned long long>(info.free_bytes),
           static_cast<long long>(info.attach_count - 1));
    shm_print_status(nullptr, print_stdout, nullptr);
    unlink_shm();
    return 0;
}

int reset(void) {
    if (shm_attach(nullptr) != 0) {
        fprintf(stderr, "shmadm: no shared memory for %s\n", get_qhv_dir());
        return 1;
    }
    int r = shm_reset(nullptr);
    unlink_shm();
    if (r != 0) fputs("shmadm: the shared memory was not reset\n", stderr);
    return r == 0 ? 0 : 1;
}

int remove_segment(void) {
    if (!shm_exists(0, nullptr)) {
        fprintf(stderr, "shmadm: no shared memory for %s\n", get_qhv_dir());
        return 1;
    }
    if (shm_remove(nullptr) != 0) {
        fputs("shmadm: the shared memory was not removed\n", stderr);
        return 1;
    }
    perf_remove_block();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    if (argc < 2) return usage("no command given");
    std::string cmd = argv[1];
    if (cmd != "create" && cmd != "show" && cmd != "reset" && cmd != "remove")
        return usage((cmd.size() > 1 && cmd[0] == '-' ? "unknown option " : "unknown command ") + cmd);
    if (cmd == "create" ? argc > 3 : argc > 2)
        return usage(cmd + (cmd == "create" ? " takes one size only" : " takes no arguments"));
    uint64_t size = 0;
    if (argc == 3 && !read_size(argv[2], &size))
        return usage(std::string("the size is a number of bytes, not '") + argv[2] + "'");
    log_set_output_mask(LOG_TO_STDERR);
    if (!*get_qhv_dir()) {
        fputs("Error: QHV not set\n", stderr);
        return 2;
    }
    // Named for its log lines ("shmadm: Creating shared memory ..."); the
    // root's own store mode is passed on, so that no product user is needed.
    log_set_progname(false, argv[0], LOG_TO_STDERR, VMCget_store_mode());
    if (cmd == "create") return create(argc, argv);
    if (cmd == "show") return show();
    if (cmd == "reset") return reset();
    return remove_segment();
}
