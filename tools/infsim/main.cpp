// infsim: sets up the simulated Informix server that the administration
// tool drives, shows its state and adds failure rules. The state database
// is the one the library uses (DBADM_INF_SIM_STATE, else
// <installation root>/tmp/infsim.db).
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standins/informix/sim_admin.h"
#include "tool_help.h"

namespace {

// Serves both the help output and the complaints about wrong usage, so a new key or argument needs
// describing just here.
const char USAGE[] =
    "usage: infsim init\n"
    "       infsim show\n"
    "       infsim set KEY VALUE...\n"
    "           mode N | mode_known 0|1 | version MAJOR.MINOR | warmup N | warmup_left N\n"
    "           server NAME | host NAME | port PORT (1 to 65535) or SERVICE\n"
    "           admin LOGIN PASSWORD | account USER PASSWORD | dba LOGIN 0|1\n"
    "       infsim fail ORDINAL [PATTERN] [COUNT] [RESULT|default] [STATUS] [MESSAGE]\n"
    "           PATTERN: a text in the call's arguments after the connection\n"
    "           (for ordinal 31, in the SQL text)\n";

int usage(const std::string& complaint) { return tool_usage_error(USAGE, "infsim", complaint); }

// A whole number as written: an optional '-' and digits, nothing around them.
bool number(const char* text, int32_t* out) {
    // strtol alone would skip leading blanks and accept a '+', so the first character is checked
    // before it is called.
    if (!isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    long v = strtol(text, &end, 10);
    // Stopping before the end refuses "12x" and a lone "-". A long may have 64 bits, so the range
    // test is what turns 2147483648 away before the cast.
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// fail ORDINAL [PATTERN] [COUNT] [RESULT|default] [STATUS] [MESSAGE]; what
// is wrong with the words, or "".
std::string parse_rule(int argc, char** argv, SimRule* rule) {
    // The words are positional: to give a STATUS, the pattern, count and result must be written
    // too. Here argv[0] is the ordinal, not the program's name.
    if (argc < 1) return "fail needs an ORDINAL";
    if (argc > 6) return "fail takes at most ORDINAL PATTERN COUNT RESULT STATUS MESSAGE";
    const auto quoted = [](const char* text) { return std::string(" '") + text + "'"; };
    if (!number(argv[0], &rule->ordinal)) return "the ordinal is a number, not" + quoted(argv[0]);
    if (!sim_rule_ordinal_valid(rule->ordinal)) return "no call of ordinal" + quoted(argv[0]) + " can fail";
    rule->pattern = argc > 1 ? argv[1] : "";
    // Without a COUNT word the rule keeps the count that SimRule starts with.
    if (argc > 2 && (!number(argv[2], &rule->count) || rule->count < 1))
        return "the count is a number of at least 1, not" + quoted(argv[2]);
    // The word "default" holds the place of RESULT so that a status and message can follow;
    // has_result is then left as it was.
    if (argc > 3 && std::string(argv[3]) != "default") {
        if (!number(argv[3], &rule->result)) return "the result is a number or default, not" + quoted(argv[3]);
        rule->has_result = true;
    }
    if (argc > 4 && !number(argv[4], &rule->status)) return "the status is a number, not" + quoted(argv[4]);
    rule->message = argc > 5 ? argv[5] : "Simulated failure.";
    return "";
}

// Turns a library result into the exit status: 0, or 1 with the reason on stderr. Mistakes in the
// command line go through usage instead.
int report(bool ok, const std::string& error) {
    if (ok) return 0;
    fprintf(stderr, "infsim: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    if (argc < 2) return usage("no command given");
    const std::string command = argv[1];
    std::string error;
    if (command == "init" || command == "show") {
        if (argc > 2) return usage(command + " takes no arguments");
        if (command == "init") return report(sim_admin_init(&error), error);
        std::string text;
        if (!sim_admin_show(&text, &error)) return report(false, error);
        fputs(text.c_str(), stdout);
        // Output to a file or pipe is buffered, so a full disk may show up only at the flush; the
        // exit status reports it.
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "set") {
        // Checks just that some word follows "set". Keys and values are judged by sim_admin_set,
        // whose complaint comes back through report without the usage text.
        if (argc < 3) return usage("set needs a KEY and its VALUE");
        return report(sim_admin_set(std::vector<std::string>(argv + 2, argv + argc), &error), error);
    }
    if (command == "fail") {
        SimRule rule;
        // Skips the program's name and "fail": for "infsim fail 31 x 2" argc is 5 and parse_rule
        // gets 3 words. A bare "fail" passes 0 and is refused there.
        const std::string complaint = parse_rule(argc - 2, argv + 2, &rule);
        if (!complaint.empty()) return usage(complaint);
        return report(sim_admin_fail(rule, &error), error);
    }
    if (command[0] == '-') return usage("unknown option " + command);
    return usage("unknown command " + command);
}
