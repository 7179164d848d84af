// The server's product log, read back: the message blocks of the log file
// that the platform's logging writes (a header before each line; a block
// from its START line to its END line, naming the process in its "Pid"
// line and its text in the "Log_mesg:" line and those after it).
#include "server_log.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/log/log.h"

namespace {

enum { TAIL_BYTES = 1 << 20 };  // what is read of a log that grew a lot

// The line without its header "date[time(zone)]:L:user: ".
std::string body(const std::string& line) {
    size_t at = line.find("]:");
    if (at == std::string::npos || line.size() < at + 5 || line[at + 3] != ':') return line;
    size_t user_end = line.find(": ", at + 4);
    return user_end == std::string::npos ? line : line.substr(user_end + 2);
}

}  // namespace

std::string server_log_path(const std::string& server) {
    const char* use = getenv("USE_LOGFILE");
    const char* dir = log_get_dir();
    if (!use || strcmp(use, "1") != 0 || !dir) return "";
    return std::string(dir) + "/" + server.substr(server.rfind('/') + 1) + ".log";
}

off_t server_log_size(const std::string& log) {
    struct stat st;
    return !log.empty() && stat(log.c_str(), &st) == 0 ? st.st_size : 0;
}

std::vector<std::string> server_log_messages(const std::string& log, off_t mark, pid_t pid) {
    std::vector<std::string> texts;
    if (log.empty() || pid <= 0) return texts;
    std::ifstream in(log);
    off_t end = server_log_size(log);
    if (!in || end <= mark) return texts;
    in.seekg(end - mark > TAIL_BYTES ? end - TAIL_BYTES : mark);
    const std::string own = "Pid " + std::to_string(pid) + " ";
    bool mine = false, in_text = false;
    for (std::string line; std::getline(in, line);) {
        line = body(line);
        if (line.rfind("******* S T A R T of ", 0) == 0) {
            mine = in_text = false;
        } else if (line.rfind("******* E N D of ", 0) == 0) {
            in_text = false;
        } else if (line.rfind(own, 0) == 0) {
            mine = true;
        } else if (mine && line.rfind("Log_mesg: ", 0) == 0) {
            texts.push_back(line.substr(10));
            in_text = true;
        } else if (mine && in_text && !line.empty()) {
            texts.back() += " " + line;
        }
    }
    return texts;
}

std::string server_log_place(const std::string& server) {
    std::string log = server_log_path(server);
    if (!log.empty()) return log;
    const char* dir = log_get_dir();
    return "the system log (with USE_LOGFILE=1 the file " + std::string(dir ? dir : "$QHV/log") + "/" +
           server.substr(server.rfind('/') + 1) + ".log)";
}
