// The scratch installation root and the quiet logger of the fuzz harnesses.
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log/log.h"
#include "platform/vmc/vmc_init.h"

namespace zf {

namespace {

void drop_message(const char*) {}

void make_dirs(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0770);
}

void write_file(const std::string& path, const void* bytes, size_t size) {
    // A new file each time: a file truncated and written again is flushed
    // to the disk at its close, a new one is not.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0 && errno == ENOENT) {
        make_dirs(path);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    }
    if (fd < 0) {
        perror("fuzz: scratch file");
        abort();
    }
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) {
            perror("fuzz: scratch write");
            abort();
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    close(fd);
}

std::string root_path;

int remove_one(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The scratch root goes with the process.
void remove_root() {
    if (!root_path.empty()) nftw(root_path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

std::string make_root() {
    const char* base = getenv("ZELK_FUZZ_SCRATCH");
    if (!base || !*base) base = getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string pattern = std::string(base) + "/zelk-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("fuzz: mkdtemp");
        abort();
    }
    // Everything that the platform finds by installation path, its
    // temporary directory and a remote root stay below the scratch root.
    setenv("QHV", pattern.c_str(), 1);
    setenv("QHV_TMP", (pattern + "/tmp").c_str(), 1);
    unsetenv("QHV_REM");
    setenv("HOME", pattern.c_str(), 1);
    setenv("CORE", "1", 1);  // libFuzzer keeps the crash handlers
    mkdir((pattern + "/tmp").c_str(), 0770);
    mkdir((pattern + "/lib").c_str(), 0770);
    mkdir((pattern + "/log").c_str(), 0770);
    setenv("QHV_LOG", (pattern + "/log").c_str(), 1);  // the allocator's log
    log_set_output_mask(LOG_CALLBACK);
    log_set_callback(drop_message);
    root_path = pattern;
    // The locales a driver server's init sets up.
    char locales[VMC_FILE_NAME_SIZE];
    VMClocale_file(locales);
    write_file(pattern + "/" + locales, "de_DE: ISO88591, C\nen_US: ISO88591, C\n", 38);
    atexit(remove_root);
    return pattern;
}

}  // namespace

const std::string& fuzz_setup() {
    static const std::string root = make_root();
    return root;
}

std::string scratch_file(const std::string& name) { return fuzz_setup() + "/" + name; }

void scratch_write(const std::string& name, const void* bytes, size_t size) {
    write_file(scratch_file(name), bytes, size);
}

void in_child(const std::function<void()>& body, const char* what) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        body();
        fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "fuzz: %s: the child ended with status %#x\n", what, status);
        abort();
    }
}

}  // namespace zf
