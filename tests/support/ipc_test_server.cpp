// A tiny server for the IPC tests, started through lib/ipc_info (or by the
// test boot program). It connects to its client with ipc_server_init, says
// "hello" followed by its own arguments, then answers every NUL-ended text:
// "quit" ends it, "hop" gives its hop path, "pid" its process id, "fds" its
// open descriptors (blank-separated, in order), anything
// else comes back as "echo:<text>". A first own argument "die" makes it end
// (status 3) before it connects.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_transport.h"

namespace {

void put(al_stream* s, const std::string& text) {
    swrite(s, text.c_str(), static_cast<int32_t>(text.size()) + 1);
    sflush(s);
}

std::string open_descriptors(void) {
    std::vector<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return "?";
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d)) fds.push_back(atoi(e->d_name));
    closedir(d);
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (int fd : fds) text += (text.empty() ? "" : " ") + std::to_string(fd);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0, skipped = 0;
    char** own = ipc_skip_transport_args(argc, argv, &count, &skipped);
    if (count > 1 && strcmp(own[1], "die") == 0) return 3;
    if (skipped == 0) {
        fputs("ipc_test_server: the IPC tests' server; started by their client only\n", stderr);
        return 1;
    }
    al_stream* pair[2];
    if (ipc_server_init(pair, argc, argv) != 0) return 2;
    std::string hello = "hello";
    for (int i = 1; i < count; ++i) hello += std::string(" ") + own[i];
    put(pair[1], hello);
    char text[SGET_STRING_MAX];
    while (sget_string(text, pair[0]) >= 0 && !(pair[0]->flags & AL_S_EOF)) {
        if (strcmp(text, "quit") == 0) break;
        if (strcmp(text, "hop") == 0) put(pair[1], ipc_hop_path());
        else if (strcmp(text, "fds") == 0) put(pair[1], open_descriptors());
        else if (strcmp(text, "pid") == 0) put(pair[1], std::to_string(getpid()));
        else put(pair[1], std::string("echo:") + text);
    }
    sclose(pair[0]);
    sclose(pair[1]);
    return 0;
}
