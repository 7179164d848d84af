// The ESQL/C client stand-in: its environment, user records, connections to
// the simulated server, the SQL code and communication area, and message
// texts (ordinals 407, 871, 873, 64, 66, 281, 283, 259).
#include "standins/informix/esql.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/snprintf.h"
#include "standins/informix/onw.h"
#include "standins/informix/sim_calllog.h"
#include "standins/informix/sim_catalog.h"
#include "standins/informix/sim_rules.h"

// Simulates a database client whose connection attempts are decided by looking things up in a
// shared state database. Each exported call logs its arguments, and those that go through
// client_begin first let a failure rule replace their outcome. Connecting finds the server name
// through the client environment, so INFORMIXSERVER must be set there or in the process
// environment beforehand. It then checks server, database, account and privilege, and leaves the
// result in the one static communication area, which the accessors expose by address and the next
// connect or disconnect overwrites. Message texts are looked up separately, and their "%s" is left
// for the caller to fill.
struct esqlUser {
    char name[256];      // the user's name
    char password[256];  // the password in the clear; wiped when freed
};

namespace {

// NAME_LEN_MAX is one less than the arrays in esqlUser, leaving room for the terminating NUL.
enum { ENV_MAX = 64, NAME_LEN_MAX = 255 };

// The client's environment: entries put by esql_putenv (kept, not copied).
const char* client_env[ENV_MAX];
int client_env_count;
// The communication area.
esqlSqlca sqlca;

// Message texts of the SQL codes this client sets.
struct CodeText {
    int32_t code;
    const char* text;
};
const CodeText CODE_TEXTS[] = {
    {ESQL_NO_SERVER, "Attempt to connect to database server (%s) failed."},
    {ESQL_NO_DATABASE, "Database not found or no system permission. (%s)"},
    {ESQL_BAD_USER, "Incorrect password or user %s is not known on the database server."},
    {ESQL_NO_CONNECT_PRIV, "No connect permission. (%s)"},
};

// Gives 0 both for a text without '=' and for one that starts with it, so 0 means that there is no
// usable name. "AB=1" gives 2.
size_t name_length(const char* entry) {
    const char* eq = strchr(entry, '=');
    return eq ? static_cast<size_t>(eq - entry) : 0;
}

// The value of a variable: the client's environment first, then the
// process's.
const char* client_getenv(const char* name) {
    size_t n = strlen(name);
    for (int i = client_env_count - 1; i >= 0; --i) {
        // Comparing lengths first keeps "A" from matching "AB=1". The value starts after the '=':
        // for "AB=1", n is 2 and the result points at index 3. An entry "AB=" yields an empty text
        // and still hides the process's variable.
        if (name_length(client_env[i]) == n && strncmp(client_env[i], name, n) == 0) return client_env[i] + n + 1;
    }
    return getenv(name);
}

void set_code(int32_t code, const char* detail) {
    // Clearing everything first keeps an earlier call's detail from lingering. For the same reason
    // detail must not point into sqlca itself.
    memset(&sqlca, 0, sizeof sqlca);
    sqlca.sqlcode = code;
    al_snprintf(sqlca.sqlerrm, sizeof sqlca.sqlerrm, "%s", detail ? detail : "");
}

// Opens the state and takes a failure rule for a call. 1: the rule decides
// (rule filled), 0: go on with the state open, -1: the state failed (its
// text in *error).
int client_begin(SimState* st, int32_t ordinal, const SimArgs& args, SimRule* rule, std::string* error) {
    // Logged before the state is opened, so a call is recorded even when the state fails.
    sim_call_log(ordinal, &args);
    if (!sim_state_open(st)) {
        *error = st->error;
        return -1;
    }
    int taken = sim_rule_take(st, ordinal, sim_args_own(&args), rule);
    if (taken < 0) {
        *error = st->error;
        sim_state_end(st, false);
        return -1;
    }
    // A taken rule ends the state here, and a failure to end it turns the outcome into -1. Only on
    // 0 is the state left open, and then the caller must end it.
    if (taken && !sim_state_end(st, true)) {
        *error = st->error;
        return -1;
    }
    return taken;
}

// Takes a rule for a call that needs no state otherwise: true when a rule
// decided (its result in *result).
bool client_rule(int32_t ordinal, const SimArgs& args, int32_t* result) {
    // A failed state counts as no rule, so the call goes on with its normal work. *result is
    // written only when a rule decided, and is -1 if the rule carries no result.
    SimState st;
    SimRule rule;
    std::string error;
    int taken = client_begin(&st, ordinal, args, &rule, &error);
    if (taken == 0) sim_state_end(&st, true);
    if (taken == 1) *result = rule.has_result ? rule.result : -1;
    return taken == 1;
}

// Why the user cannot connect to the database: 0, or the SQL code with
// its detail text.
int32_t connect_check(SimState* st, const char* database, const esqlUser* user, std::string* detail) {
    // The first failing check decides the code. Before each check the detail is set to the item
    // under test, so the message names the server, database or user at fault.
    SimServer server;
    if (!sim_server_load(st, &server)) {
        *detail = st->error;
        return ESQL_NO_SERVER;
    }
    const char* name = client_getenv("INFORMIXSERVER");
    *detail = name ? name : "";
    if (!name || server.name != name || server.mode != INF_MODE_ONLINE) return ESQL_NO_SERVER;
    *detail = database ? database : "";
    if (!database || sim_database_exists(st, database) != 1) return ESQL_NO_DATABASE;
    *detail = user ? user->name : "";
    // Any answer but 1 counts as a refusal, so a lookup that itself fails is also reported as a
    // bad user; the database and privilege checks work the same way.
    if (!user || sim_account_check(st, false, user->name, user->password) != 1) return ESQL_BAD_USER;
    std::string type;
    *detail = database;
    if (sim_usertype(st, database, user->name, &type) != 1 || type == "G") return ESQL_NO_CONNECT_PRIV;
    return 0;
}

}  // namespace

extern "C" int32_t esql_putenv(const char* entry) {
    SimArgs args;
    sim_args_text(&args, entry);
    int32_t result;
    if (client_rule(407, args, &result)) return result;
    // Has to precede the search, since name_length reads the text and a nameless entry could not
    // be looked up later.
    if (!entry || name_length(entry) == 0) return -1;
    size_t n = name_length(entry);
    for (int i = 0; i < client_env_count; ++i) {
        if (name_length(client_env[i]) == n && strncmp(client_env[i], entry, n) == 0) {
            // Replacing in place keeps one entry per name and works even when the table is full;
            // only a new name beyond the 64th is refused.
            client_env[i] = entry;
            return 0;
        }
    }
    if (client_env_count == ENV_MAX) return -1;
    client_env[client_env_count++] = entry;
    return 0;
}

extern "C" esqlUser* esql_user_new(const char* user, const char* password) {
    SimArgs args;
    sim_args_text(&args, user);
    // The password itself is not handed over, so the logged arguments hold only the user name.
    sim_args_secret(&args);
    int32_t result;
    // A rule makes the call fail whatever result it carries, because null is the only failure this
    // function can return.
    if (client_rule(871, args, &result)) return nullptr;
    // A text of 255 characters still fits with its NUL; one of 256 is refused rather than cut.
    if (!user || !password || strlen(user) > NAME_LEN_MAX || strlen(password) > NAME_LEN_MAX) return nullptr;
    esqlUser* record = static_cast<esqlUser*>(calloc(1, sizeof(esqlUser)));
    if (!record) return nullptr;
    memcpy(record->name, user, strlen(user) + 1);
    memcpy(record->password, password, strlen(password) + 1);
    return record;
}

extern "C" void esql_user_free(esqlUser** user) {
    SimArgs args;
    sim_args_text(&args, user && *user ? (*user)->name : nullptr);
    // Only logged, with no rule consulted, so releasing a record cannot be made to fail.
    sim_call_log(873, &args);
    if (!user || !*user) return;
    // A plain memset just before free may be optimized away; explicit_bzero is not, so the
    // password is really erased.
    explicit_bzero(*user, sizeof(esqlUser));
    free(*user);
    *user = nullptr;
}

extern "C" int32_t esql_connect(int32_t kind, const char* connection, const char* database, const char* reserved,
                                const esqlUser* user, int32_t options) {
    SimArgs args;
    sim_args_int(&args, kind);
    sim_args_text(&args, connection);
    sim_args_text(&args, database);
    sim_args_text(&args, reserved);
    sim_args_text(&args, user ? user->name : nullptr);
    sim_args_int(&args, options);
    SimState st;
    SimRule rule;
    std::string error;
    int taken = client_begin(&st, 64, args, &rule, &error);
    if (taken < 0) {
        // A state that cannot be used looks to the caller like an unreachable server, with the
        // state's error text as detail.
        set_code(ESQL_NO_SERVER, error.c_str());
    } else if (taken) {
        // A rule may also carry 0, which makes the connection succeed without any check.
        set_code(rule.has_result ? rule.result : ESQL_NO_SERVER, rule.message.c_str());
    } else {
        std::string detail;
        int32_t code = connect_check(&st, database, user, &detail);
        // Only this branch ends the state, since client_begin has already done so in the other
        // two.
        sim_state_end(&st, false);
        // On success the detail still holds the database name from the last check, so it is
        // replaced by an empty text.
        set_code(code, code ? detail.c_str() : "");
    }
    return sqlca.sqlcode;
}

extern "C" int32_t esql_disconnect(int32_t kind, const char* connection, int32_t reserved, int32_t options) {
    SimArgs args;
    sim_args_int(&args, kind);
    sim_args_text(&args, connection);
    sim_args_int(&args, reserved);
    sim_args_int(&args, options);
    int32_t result;
    if (client_rule(66, args, &result)) {
        set_code(result, "");
        return result;
    }
    // Connecting keeps nothing open in this client, so there is nothing to close and only the code
    // is reset.
    set_code(0, "");
    return 0;
}

extern "C" int32_t* esql_sqlcode(void) {
    SimArgs args;
    sim_call_log(281, &args);
    // The area is static, so a caller may fetch the address once and read later outcomes through
    // it.
    return &sqlca.sqlcode;
}

extern "C" esqlSqlca* esql_comm_area(void) {
    SimArgs args;
    sim_call_log(283, &args);
    return &sqlca;
}

extern "C" int32_t esql_message(int32_t sqlcode, char* buffer, int32_t size, int32_t* length) {
    SimArgs args;
    sim_args_int(&args, sqlcode);
    sim_args_int(&args, size);
    int32_t result;
    if (client_rule(259, args, &result)) {
        if (buffer && size > 0) buffer[0] = 0;
        if (length) *length = 0;
        return result;
    }
    // Declared outside the branch that fills it because text may point into it until the final
    // copy.
    char unknown[64];
    const char* text = nullptr;
    for (const CodeText& entry : CODE_TEXTS) {
        if (entry.code == sqlcode) text = entry.text;
    }
    if (!text) {
        // The doubled percent sign leaves a literal "%s" in the result: code -100 gives "SQL error
        // -100: %s".
        al_snprintf(unknown, sizeof unknown, "SQL error %d: %%s", static_cast<int>(sqlcode));
        text = unknown;
    }
    int32_t n = static_cast<int32_t>(strlen(text));
    if (length) *length = n;
    // The length excludes the NUL, so a text of 18 characters needs a size of at least 19. On
    // failure a usable buffer is left holding an empty text, not a cut one.
    if (!buffer || size <= n) {
        if (buffer && size > 0) buffer[0] = 0;
        return -1;
    }
    memcpy(buffer, text, n + 1);
    return 0;
}
