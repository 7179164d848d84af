// The memory log (a file per program and process, opened in append mode for
// one dump or error report at a time), its line hooks, and mal_error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/hook/hook.h"
#include "platform/mem/mem_diag.h"

// Shared with the dump (mem_help.cpp).
mal_help_hook_fn mal_help_hook1 = nullptr;
mal_help_hook_fn mal_help_hook2 = nullptr;

namespace {

int log_fd = -1;

bool is_dir(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The log directory: QHV_LOG, else $QHV/log, else <installation root>/log;
// empty when none of them is set.
void log_dir(char* out, size_t cap) {
    out[0] = 0;
    const char* dir = getenv("QHV_LOG");
    if (dir) {
        snprintf(out, cap, "%s", dir);
        return;
    }
    const char* root = getenv("QHV");
    if (!root && al_hook.install_dir) root = al_hook.install_dir(0);
    if (root && *root && snprintf(out, cap, "%s/log", root) >= static_cast<int>(cap)) out[0] = 0;
}

// The current date and time as text, without a newline.
void now_text(char* out, size_t cap) {
    time_t t = time(nullptr);
    struct tm tm;
    if (!localtime_r(&t, &tm) || strftime(out, cap, "%a %b %d %H:%M:%S %Y", &tm) == 0) out[0] = 0;
}

void emit(const char* text) {
    if (log_fd >= 0) {
        size_t len = strlen(text);
        while (len > 0) {
            ssize_t n = write(log_fd, text, len);
            if (n <= 0) break;
            text += n;
            len -= static_cast<size_t>(n);
        }
    }
}

}  // namespace

const char* mem_diag_progname(void) {
    const char* name = al_hook.progname ? al_hook.progname() : nullptr;
    return name && *name ? name : "UNKNOWN";
}

const char* mal_memlog_path(void) {
    static char path[4096];
    static bool computed = false;
    if (computed) return path;
    computed = true;
    char dir[4096];
    log_dir(dir, sizeof dir);
    const char* name = mem_diag_progname();
    int pid = static_cast<int>(getpid());
    int n;
    if (is_dir(dir)) {
        n = snprintf(path, sizeof path, "%s/%s.%d.%s", dir, name, pid, "mlog");
    } else {
        char cwd[261];
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
        size_t len = strlen(cwd);
        const char* sep = len == 0 || cwd[len - 1] == '/' || cwd[len - 1] == '\\' ? "" : "/";
        n = snprintf(path, sizeof path, "%s%s%s.%d.%s", cwd, sep, name, pid, "mlog");
    }
    if (n < 0 || n >= static_cast<int>(sizeof path)) path[0] = 0;  // too long: no log file
    return path;
}

int mal_memlog_open(void) {
    const char* path = mal_memlog_path();
    // Shared with the installation group (the pipe command that asks for a
    // dump names it), never written through a link.
    if (log_fd < 0 && *path) log_fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (log_fd >= 0) {
        char when[64];
        now_text(when, sizeof when);
        char head[512];
        snprintf(head, sizeof head, "%s %.*s:\n", mem_diag_progname(), static_cast<int>(strlen(when)), when);
        emit(head);
    }
    return log_fd;
}

void mal_memlog_printf(const char* fmt, ...) {
    if (log_fd < 0 && !mal_help_hook1 && !mal_help_hook2) return;
    char line[1023];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    emit(line);
    if (mal_help_hook1 && mal_help_hook1 != mal_help_hook2) mal_help_hook1(line);
    if (mal_help_hook2) mal_help_hook2(line);
}

void mal_memlog_close(void) {
    if (log_fd >= 0) close(log_fd);
    log_fd = -1;
}

mal_help_hook_fn mal_set_help_hook(mal_help_hook_fn hook) {
    mal_help_hook_fn previous = mal_help_hook1;
    mal_help_hook1 = hook;
    return previous;
}

mal_help_hook_fn mal_set_help_hook2(mal_help_hook_fn hook) {
    mal_help_hook_fn previous = mal_help_hook2;
    mal_help_hook2 = hook;
    return previous;
}

void mal_error(const char* file, int line, int flags, const char* fmt, ...) {
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    mal_memlog_open();
    mal_memlog_printf("%s:%d ERROR:%s", file, line, message);
    mal_memlog_close();
    if (flags & MAL_ERROR_DUMP) m_help(7, file, line, "called from overleap_m_help");
    if (flags & MAL_ERROR_EXIT) {
        al_hook_fatal(__FILE__, __LINE__, "Memory error - more information is in file \"%s\"", mal_memlog_path());
        exit(1);
    }
}
