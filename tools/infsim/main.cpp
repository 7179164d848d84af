// infsim: sets up the simulated Informix server that the administration
// tool drives, shows its state and adds failure rules. The state database
// is the one the library uses (DBADM_INF_SIM_STATE, else
// <installation root>/tmp/infsim.db).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standins/informix/sim_admin.h"
#include "tool_help.h"

namespace {

const char USAGE[] =
    "usage: infsim init\n"
    "       infsim show\n"
    "       infsim set KEY VALUE...\n"
    "           mode N | mode_known 0|1 | version MAJOR.MINOR | warmup N | warmup_left N\n"
    "           server NAME | host NAME | port PORT\n"
    "           admin LOGIN PASSWORD | account USER PASSWORD | dba LOGIN 0|1\n"
    "       infsim fail ORDINAL [PATTERN] [COUNT] [RESULT|default] [STATUS] [MESSAGE]\n"
    "           PATTERN: a text in the call's arguments after the connection\n"
    "           (for ordinal 31, in the SQL text)\n";

int usage() { return tool_usage_error(USAGE); }

bool number(const char* text, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (!*text || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// fail ORDINAL [PATTERN] [COUNT] [RESULT|default] [STATUS] [MESSAGE]
bool parse_rule(int argc, char** argv, SimRule* rule) {
    if (argc < 1 || argc > 6 || !number(argv[0], &rule->ordinal) || !sim_rule_ordinal_valid(rule->ordinal))
        return false;
    rule->pattern = argc > 1 ? argv[1] : "";
    if (argc > 2 && (!number(argv[2], &rule->count) || rule->count < 1)) return false;
    if (argc > 3 && std::string(argv[3]) != "default") {
        if (!number(argv[3], &rule->result)) return false;
        rule->has_result = true;
    }
    if (argc > 4 && !number(argv[4], &rule->status)) return false;
    rule->message = argc > 5 ? argv[5] : "Simulated failure.";
    return true;
}

int report(bool ok, const std::string& error) {
    if (ok) return 0;
    fprintf(stderr, "infsim: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "init" && argc == 2) return report(sim_admin_init(&error), error);
    if (command == "show" && argc == 2) {
        std::string text;
        if (!sim_admin_show(&text, &error)) return report(false, error);
        fputs(text.c_str(), stdout);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "set" && argc >= 3) {
        return report(sim_admin_set(std::vector<std::string>(argv + 2, argv + argc), &error), error);
    }
    if (command == "fail") {
        SimRule rule;
        if (!parse_rule(argc - 2, argv + 2, &rule)) return usage();
        return report(sim_admin_fail(rule, &error), error);
    }
    return usage();
}
