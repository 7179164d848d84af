// Helpers of the driver framework's tests: a clean descriptor and error
// state, and the message blocks of a product log file as texts.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "support/tempdir.h"

// In a child process: a failed check ends the child with its text and
// dbs_errno.
#define DBS_REQUIRE(cond)                                                                \
    do {                                                                                 \
        if (!(cond)) {                                                                   \
            printf("%s:%d: %s (dbs_errno %d)\n", __FILE__, __LINE__, #cond, dbs_errno);  \
            fflush(stdout);                                                              \
            _exit(1);                                                                    \
        }                                                                                \
    } while (0)

namespace zt {

// Empties the descriptor's slots, sessions and capabilities and clears
// dbs_errno while it lives, and again when it ends.
struct DbsClean {
    DbsClean() { reset(); }
    ~DbsClean() { reset(); }
    static void reset() {
        dbs_desc.slots = dbs_slots{};
        dbs_desc.sessions = nullptr;
        dbs_desc.free_sessions = nullptr;
        dbs_errno = 0;
    }
};

// In a child: opens a session through request 2 on a server that holds a
// company-number specification; its id (the child ends when the open fails).
inline int32_t open_test_session(const char* name) {
    static char spec[] = "default";
    dbs_server.compnr_spec = spec;
    static dbs_msg m;
    m = dbs_msg{};
    snprintf(m.session_name, sizeof m.session_name, "%s", name);
    DBS_REQUIRE(dbs_exec_open_session(&m) == 0);
    return m.session_id;
}

// The message texts of the blocks in a product log file: the lines between a
// block's head (its "Windows error" line) and its end, line headers dropped,
// joined by '\n'.
inline std::vector<std::string> block_texts(const std::string& path) {
    static const std::regex header(R"(^\d{4}-\d\d-\d\d\[[^\]]*\]:[EWI]:[^:]*: )");
    std::vector<std::string> out;
    std::istringstream in(TempDir::read(path));
    std::string line;
    bool inside = false, first = false;
    while (std::getline(in, line)) {
        line = std::regex_replace(line, header, "", std::regex_constants::format_first_only);
        if (line.rfind("Windows error ", 0) == 0) {
            out.emplace_back();
            inside = first = true;
        } else if (line.rfind("******* E N D of ", 0) == 0) {
            inside = false;
        } else if (inside) {
            out.back() += first ? line : "\n" + line;
            first = false;
        }
    }
    return out;
}

}  // namespace zt
