// The call log of the Informix stand-in.
#include "standins/informix/sim_calllog.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/env/env.h"
#include "standins/informix/onw.h"

namespace {

void add(SimArgs* args, const std::string& text) {
    if (!args->text.empty()) args->text += " | ";
    args->text += text;
}

}  // namespace

void sim_args_text(SimArgs* args, const char* text) {
    std::string shown = text ? text : "(null)";
    // Each line end character becomes one blank, so a call stays on one line: "a\r\nb" is shown
    // with two blanks.
    for (char& c : shown) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    add(args, shown);
}

void sim_args_int(SimArgs* args, int64_t value) { add(args, std::to_string(value)); }

void sim_args_secret(SimArgs* args) { add(args, "***"); }

// A NULL connection adds a single "(null)" instead of five texts, but the part for failure rules
// still begins after it.
void sim_args_conn(SimArgs* args, const infConnection* conn) {
    if (!conn) {
        sim_args_text(args, nullptr);
        sim_args_own_from_here(args);
        return;
    }
    sim_args_text(args, conn->server);
    sim_args_text(args, conn->host);
    sim_args_text(args, conn->port);
    sim_args_text(args, conn->login);
    sim_args_secret(args);
    sim_args_own_from_here(args);
}

void sim_args_own_from_here(SimArgs* args) { args->own_from = args->text.size(); }

// After a connection this part begins with the separator, because add writes it after own_from was
// set: for a dbspace named dbs1 it starts " | dbs1".
std::string sim_args_own(const SimArgs* args) { return args->text.substr(args->own_from); }

void sim_call_log(int32_t ordinal, const SimArgs* args) {
    const char* path = al_getenv_std("DBADM_INF_SIM_LOG");
    if (!path || !*path) return;
    // O_APPEND puts each write at the current end of the file, even when several processes have it
    // open.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) return;  // the log is a test aid; the call goes on without it
    std::string line = std::to_string(ordinal);
    if (!args->text.empty()) line += " | " + args->text;
    line += '\n';
    // One write per line, so lines of concurrent processes do not mix.
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}
