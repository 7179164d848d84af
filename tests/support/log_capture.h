// What the logger reports, seen as a caller sees it: the texts handed to the
// message callback (messages whose flags name no output, or 0x40), and, in a
// child process in file mode, the blocks of the log file with their level and
// category (messages logged to the file only).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/log.h"
#include "support/tempdir.h"

namespace zt {

// Collects the text of every message logged while it lives.
class LogCapture {
public:
    LogCapture() {
        texts().clear();
        log_set_callback(add);
    }
    ~LogCapture() { log_set_callback(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& messages() const { return texts(); }
    // How many messages had exactly this text.
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& t : texts()) n += t == text;
        return n;
    }
    // Whether any message holds this part.
    bool has(const std::string& part) const { return all().find(part) != std::string::npos; }
    // Every text, each followed by '\n' (for failure output).
    std::string all() const {
        std::string s;
        for (const std::string& t : texts()) s += t + "\n";
        return s;
    }

private:
    static std::vector<std::string>& texts() {
        static std::vector<std::string> list;
        return list;
    }
    static void add(const char* text) { texts().push_back(text); }
};

// In a child process: from now on the text of every message is written to
// the error stream at once as "LOG[<text>]" (see logged()), so it is seen
// also when the process then ends by a signal.
inline void log_to_stderr() {
    log_set_callback([](const char* text) { fprintf(stderr, "LOG[%s]", text); });
}

// What log_to_stderr writes for a message with this text.
inline std::string logged(const std::string& text) { return "LOG[" + text + "]"; }

// In a child process: names it for logging in file mode, with the log file
// "<dir>/<name>.log" as the only output. What the naming itself logged (for
// instance a missing user file) is dropped from the file.
inline void log_to_file(const std::string& dir, const char* name) {
    setenv("USE_LOGFILE", "1", 1);
    setenv("QHV_LOG", dir.c_str(), 1);
    log_set_progname(false, name, LOG_TO_FILE, 1);
    if (truncate((dir + "/" + name + ".log").c_str(), 0) != 0) perror("log_to_file");
}

// One message block of a log file.
struct LogBlock {
    std::string level;     // "Error", "Warning" or "Information"
    std::string category;  // the block's keyword
    std::string text;      // the message, its lines joined by '\n'
    bool operator==(const LogBlock&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LogBlock& b) {
    return os << "{" << b.level << ", " << b.category << ", [" << b.text << "]}";
}

// The message blocks of a log file, line headers dropped.
inline std::vector<LogBlock> log_blocks(const std::string& path) {
    static const std::regex header(R"(^\d{4}-\d\d-\d\d\[[^\]]*\]:[EWI]:[^:]*: )");
    static const std::regex start(R"(^\*{7} S T A R T of (\w+) message \*{7}$)");
    static const std::regex caller(R"(^Log message called from .*: #\d+ keyword: (.*)$)");
    std::vector<LogBlock> blocks;
    std::istringstream in(TempDir::read(path));
    std::string line;
    bool in_text = false;
    while (std::getline(in, line)) {
        line = std::regex_replace(line, header, "", std::regex_constants::format_first_only);
        std::smatch m;
        if (std::regex_match(line, m, start)) {
            blocks.push_back({m[1], "", ""});
            in_text = false;
        } else if (blocks.empty()) {
            continue;
        } else if (line.rfind("******* E N D of ", 0) == 0) {
            in_text = false;
        } else if (std::regex_match(line, m, caller)) {
            blocks.back().category = m[1];
        } else if (line.rfind("Log_mesg: ", 0) == 0) {
            blocks.back().text = line.substr(10);
            in_text = true;
        } else if (in_text) {
            blocks.back().text += "\n" + line;
        }
    }
    return blocks;
}

}  // namespace zt
