// Runs the built dbadm program in a temporary installation root, with the
// request document in a folder of its own below it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"

namespace dt {

// One installation root per test: QHV points at it, the product user is
// zelk, the log goes to <root>/log.
class Installation {
public:
    Installation() {
        root_.write("log/.keep", "");
        root_.write("docs/.keep", "");
    }
    const std::string& root() const { return root_.path(); }
    // A path in the document folder.
    std::string doc(const std::string& name) const { return root_.file("docs/" + name); }
    void write_doc(const std::string& name, const std::string& text) const { root_.write("docs/" + name, text); }
    std::string read(const std::string& path) const { return zt::TempDir::read(path); }

    std::vector<std::string> env(std::vector<std::string> extra = {}) const {
        std::vector<std::string> all = {"QHV=" + root(), "QHV_USER=zelk", "USE_LOGFILE=1", "CONFIGSPEC"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    // dbadm with the arguments, run in the document folder.
    zt::ChildResult run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> argv = {program()};
        argv.insert(argv.end(), args.begin(), args.end());
        return zt::run_program(argv, env(extra), root_.file("docs"));
    }
    // The same through argv given whole (a wrapper in front of the program).
    zt::ChildResult run_argv(const std::vector<std::string>& argv) const {
        return zt::run_program(argv, env(), root_.file("docs"));
    }
    static std::string program() { return ZELK_BIN_DIR "/dbadm"; }

private:
    zt::TempDir root_;
};

// The document a processing run starts from: an option set 10 that is
// active, the ACTION attributes given, and whatever else is passed.
inline std::string request(const std::string& actions, const std::string& more = "",
                           const std::string& current = "TRUE") {
    return "<?xml version=\"1.0\"?>\n<RDBMS_INSTALLATION QHV=\"\" RDBMS=\"\">\n<ACTION" + actions +
           "/>\n<DB_ERROR ERROR_CODE=\"\" ERROR_MESSAGE=\"\"/>\n<PRIVATE_ATTRIBUTES/>\n"
           "<OPTION_SET NAME=\"ttqiv.dba.local\" ID=\"10\" CURRENT=\"" + current + "\"/>\n" + more +
           "</RDBMS_INSTALLATION>\n";
}

}  // namespace dt
