// A boot program for the IPC tests, in place of the product's ipc_boot on a
// remote host: started by a test logon peer with the connected socket as its
// only argument, it reads the boot arguments (an optional "debug", the
// count, then the arguments last first), appends what it read to the file
// named by IPC_BOOT_RECORD (one argument a line), answers "ipc_boot oke"
// and runs the server named by the first argument with the socket as its
// fourth and fifth argument. IPC_BOOT_ANSWER replaces its answer.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool read_text(int fd, std::string* text) {
    text->clear();
    char c;
    for (;;) {
        if (read(fd, &c, 1) != 1) return false;
        if (c == 0) return true;
        *text += c;
    }
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long given = argc == 2 ? strtol(argv[1], &end, 10) : -1;
    if (given < 0 || given > INT_MAX || !end || *end || fcntl(int(given), F_GETFD) < 0) {
        fputs("ipc_boot_peer: the IPC tests' boot program; started by their logon peer with its socket only\n",
              stderr);
        return 2;
    }
    const int fd = int(given);
    std::string first, text;
    if (!read_text(fd, &first)) return 2;
    std::vector<std::string> record;
    if (first == "debug") {
        record.push_back(first);
        if (!read_text(fd, &first)) return 2;
    }
    record.push_back(first);
    const int count = atoi(first.c_str());
    std::vector<std::string> args(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = count - 1; i >= 0; --i) {
        if (!read_text(fd, &args[static_cast<size_t>(i)])) return 2;
        record.push_back(args[static_cast<size_t>(i)]);
    }
    if (const char* path = getenv("IPC_BOOT_RECORD")) {
        if (FILE* f = fopen(path, "a")) {
            for (const std::string& r : record) fprintf(f, "%s\n", r.c_str());
            fclose(f);
        }
    }
    const char* answer = getenv("IPC_BOOT_ANSWER");
    const std::string oke = answer ? answer : "ipc_boot oke";
    if (write(fd, oke.c_str(), oke.size() + 1) != static_cast<ssize_t>(oke.size() + 1)) return 2;
    if (answer || count < 9) return 0;
    // server name, client pid, flags, root, user, remote user, flag 1, flag 2, caller tag, caller arguments
    std::vector<std::string> server = {args[0], args[1], args[2], argv[1], argv[1]};
    for (size_t i = 9; i < args.size(); ++i) server.push_back(args[i]);
    std::vector<char*> list;
    for (std::string& s : server) list.push_back(s.data());
    list.push_back(nullptr);
    fcntl(fd, F_SETFD, 0);
    execv(args[0].c_str(), list.data());
    return 127;
}
