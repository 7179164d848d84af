// infsim's operations on the simulated server's state: init, set and fail.
#include "standins/informix/sim_admin.h"

#include <netdb.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "standins/informix/sim_catalog.h"
#include "standins/informix/sim_state.h"

namespace {

// The databases in which set_dba changes an administrator's rights.
const char* const SYSTEM_DATABASES[] = {"sysmaster", "sysutils", "sysadmin"};

// Runs work on the open state and commits when it succeeds.
template <typename Work>
bool with_state(std::string* error, Work work) {
    // Work reports failure by returning false with its reason in st.error, which is copied out
    // before the rollback touches the state again.
    SimState st;
    if (!sim_state_open(&st)) {
        *error = st.error;
        return false;
    }
    if (!work(&st)) {
        *error = st.error;
        sim_state_end(&st, false);
        return false;
    }
    if (!sim_state_end(&st, true)) {
        *error = st.error;
        return false;
    }
    return true;
}

// A whole number as written: an optional '-' and digits, nothing around them.
bool parse_int(const std::string& text, int32_t* out) {
    const size_t digits = text.compare(0, 1, "-") == 0 ? 1 : 0;
    // This refuses an empty text and a lone "-", and also "+5" and " 5", which strtol alone would
    // accept.
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, 2147483648 sets no errno, so the range needs its own check. *out is
    // left untouched on failure.
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool parse_version(const std::string& text, int32_t* major, int32_t* minor) {
    // The parts are whole numbers, not a decimal fraction: "7.31" gives 7 and 31, and "7.05" gives
    // minor 5. In "1.2.3" the second part is "2.3", which parse_int refuses.
    size_t dot = text.find('.');
    return dot != std::string::npos && parse_int(text.substr(0, dot), major) &&
           parse_int(text.substr(dot + 1), minor) && *major >= 0 && *minor >= 0;
}

// A port number (digits only, 1 to 65535, no leading zero) or a service
// that the system's services know (a name that begins with a letter).
bool port_valid(const std::string& text) {
    if (text.empty()) return false;
    if (isdigit(static_cast<unsigned char>(text[0]))) {
        int32_t n = 0;
        // At most five digits are let through: "1526" passes, "01526" and "65536" do not.
        return text[0] != '0' && text.size() <= 5 && parse_int(text, &n) && n <= 65535;
    }
    // The answer depends on the services database of the machine that runs this.
    return isalpha(static_cast<unsigned char>(text[0])) && getservbyname(text.c_str(), "tcp") != nullptr;
}

// Changes one field of the server row.
bool set_server(SimState* st, const std::string& key, const std::string& value) {
    SimServer s;
    // The whole row is loaded first because sim_server_save takes a complete record; the other
    // fields go back as they were.
    if (!sim_server_load(st, &s)) return false;
    int32_t n = 0;
    bool number = parse_int(value, &n);
    // This default serves the text keys server and host; the branches for the other keys set their
    // own condition.
    bool ok = !value.empty();
    if (key == "mode") {
        // Any int32_t is taken, so modes outside the INF_MODE values can be set too.
        ok = number;
        s.mode = n;
    } else if (key == "mode_known") {
        ok = number && (n == 0 || n == 1);
        s.mode_known = n == 1;
    } else if (key == "version") {
        ok = parse_version(value, &s.major, &s.minor);
    } else if (key == "warmup" || key == "warmup_left") {
        ok = number && n >= 0;
        (key == "warmup" ? s.warmup : s.warmup_left) = n;
    } else if (key == "server") {
        s.name = value;
    } else if (key == "host") {
        s.host = value;
    } else if (key == "port") {
        ok = port_valid(value);
        s.port = value;
    }
    // A bad value may already be in s, but s is dropped here without being saved.
    if (!ok) {
        st->error = "Bad value for " + key + ": " + value;
        if (key == "port")
            st->error += " (a number from 1 to 65535 in digits, without a sign, blanks or a leading zero, or a service "
                         "name)";
        return false;
    }
    return sim_server_save(st, &s);
}

// Gives an administrator DBA rights in the system databases, or takes them.
bool set_dba(SimState* st, const std::string& login, const std::string& value) {
    std::string stored;
    int found = sim_text(st, "SELECT login FROM admins WHERE login=?1", {login}, &stored);
    if (found <= 0) {
        if (found == 0) st->error = "No administrator " + login;
        return false;
    }
    if (value != "0" && value != "1") {
        st->error = "Bad value for dba: " + value;
        return false;
    }
    // Taking the rights away does not delete the row but stores "C" in place of "D". The values
    // bind by position, so they depend on the column order of db_users. If one database fails,
    // with_state rolls back those before it.
    for (const char* db : SYSTEM_DATABASES) {
        if (!sim_exec(st, "INSERT OR REPLACE INTO db_users VALUES(?1, ?2, ?3)", {db, login, value == "1" ? "D" : "C"}))
            return false;
    }
    return true;
}

}  // namespace

// Wipe and creation share one transaction, so a failed creation is not committed as an empty
// state.
bool sim_admin_init(std::string* error) {
    return with_state(error, [](SimState* st) { return sim_schema_wipe(st) && sim_schema_create(st); });
}

bool sim_admin_set(const std::vector<std::string>& words, std::string* error) {
    const std::string key = words.empty() ? "" : words[0];
    // The count leaves out the key and stays 0 for an empty list, which the check below then
    // refuses before the state is opened.
    const size_t values = words.size() - (words.empty() ? 0 : 1);
    bool server_key = key == "mode" || key == "mode_known" || key == "version" || key == "warmup" ||
                      key == "warmup_left" || key == "server" || key == "host" || key == "port";
    bool account_key = key == "admin" || key == "account" || key == "dba";
    if (!(server_key && values == 1) && !(account_key && values == 2)) {
        *error = "Unknown setting or wrong number of values: " + key;
        return false;
    }
    // The counts checked above guarantee words[1], and words[2] for the account keys.
    return with_state(error, [&](SimState* st) {
        if (server_key) return set_server(st, key, words[1]);
        if (key == "dba") return set_dba(st, words[1], words[2]);
        return sim_account_add(st, key == "admin", words[1].c_str(), words[2].c_str());
    });
}

bool sim_admin_fail(const SimRule& rule, std::string* error) {
    return with_state(error, [&](SimState* st) { return sim_rule_add(st, &rule); });
}
