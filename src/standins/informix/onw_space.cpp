// The administration calls that change the server's configuration and
// storage: onconfig parameters, dbspaces, the physical log and logical logs
// (ordinals 18, 22, 26, 27).
#include <cctype>
#include <cstring>

#include "standins/informix/onw.h"
#include "standins/informix/onw_call.h"
#include "standins/informix/sim_catalog.h"

namespace {

// The limits count bytes without the terminator and are inclusive: a name of 128 bytes passes, one
// of 129 fails.
const size_t NAME_MAX_LEN = 128;
const size_t PATH_MAX_LEN = 256;
const size_t VALUE_MAX_LEN = 512;

// A name of letters, digits and '_' that begins with a letter or '_'.
bool valid_name(const char* name) {
    // NULL and empty are ruled out before strlen and name[0] are reached. The casts matter because
    // isdigit and isalnum are undefined for negative char values. "log_2" passes, "2log" does not.
    if (!name || !*name || strlen(name) > NAME_MAX_LEN || isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (const char* p = name; *p; ++p) {
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    }
    return true;
}

// Finds the dbspace that is to hold a log of size_kb: empty, else why not.
std::string log_space(OnwCall* call, const char* name, int32_t size_kb, bool physical, SimDbspace* space) {
    // The checks run from the server's mode to the size to the space, and the first that fails
    // gives the message. On success *space holds the dbspace found, which both callers go on to
    // use.
    if (!sim_mode_running(call->server.mode)) return ONW_NOT_RUNNING;
    if (size_kb <= 0) return "Invalid log size.";
    // A NULL name counts as not found, so it ends in the same message as an unknown one.
    int found = name ? sim_dbspace_find(&call->st, name, space) : 0;
    if (found < 0) return call->st.error;
    if (found == 0) return "Space not found.";
    if (space->temporary) return "A log cannot be placed in a temporary dbspace.";
    // Moving the physical log gives up its present place, so what it occupies in this dbspace
    // counts as free again. With size 1000, used 900 and a physical log of 300 in it, a logical
    // log may take 100 KB but the moved physical log 400 KB.
    int64_t free_kb = space->size_kb - space->used_kb + (physical ? space->physlog_kb : 0);
    if (size_kb > free_kb) return "Not enough space in the dbspace for the log.";
    return "";
}

}  // namespace

extern "C" int32_t onw_set_parameter(const infConnection* conn, const char* name, const char* value,
                                     infOnwStatus* status) {
    OnwCall call = onw_call(18, conn, status);
    // Arguments must be added before onw_begin, which logs them and matches failure rules against
    // them.
    sim_args_text(&call.args, name);
    sim_args_text(&call.args, value);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    // Arguments are judged after onw_begin, so a bad call is still logged, and a wrong connection
    // is reported before a bad name.
    if (!valid_name(name)) return onw_fail(&call, "Invalid configuration parameter name.");
    // An empty value is accepted; NULL and more than 512 bytes are not.
    if (!value || strlen(value) > VALUE_MAX_LEN) return onw_fail(&call, "Invalid configuration parameter value.");
    // The parameter and its history row belong to one transaction: if either write fails, onw_fail
    // rolls back both.
    if (!sim_config_set(&call.st, name, value) ||
        !sim_exec(&call.st, "INSERT INTO onconfig_calls(cf_name, value) VALUES(?1, ?2)", {name, value}))
        return onw_fail(&call, call.st.error);
    return onw_finish(&call, 0);
}

extern "C" int32_t onw_create_dbspace(const infConnection* conn, const char* name, const char* path,
                                      int32_t size_kb, int32_t offset_kb, int32_t mirror,
                                      int32_t mirror_offset_kb, int32_t temporary, int32_t flag, int32_t options,
                                      infOnwStatus* status) {
    OnwCall call = onw_call(22, conn, status);
    sim_args_text(&call.args, name);
    sim_args_text(&call.args, path);
    // The order follows the parameter list, and patterns of failure rules depend on it. The values
    // that the call ignores appear here too.
    for (int32_t v : {size_kb, offset_kb, mirror, mirror_offset_kb, temporary, flag, options})
        sim_args_int(&call.args, v);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    if (!sim_mode_running(call.server.mode)) return onw_fail(&call, ONW_NOT_RUNNING);
    if (!valid_name(name)) return onw_fail(&call, "Invalid dbspace name.");
    if (!path || !*path || strlen(path) > PATH_MAX_LEN) return onw_fail(&call, "Invalid chunk path.");
    if (size_kb <= 0) return onw_fail(&call, "Invalid chunk size.");
    SimDbspace space;
    int found = sim_dbspace_find(&call.st, name, &space);
    if (found < 0) return onw_fail(&call, call.st.error);
    // Callers can recognise this case by its text, which onw.h promises, so the wording must stay.
    if (found) return onw_fail(&call, "Space already exists.");
    // This just receives the selected 1; whether a row exists is told by the return value.
    int64_t used = 0;
    found = sim_int(&call.st, "SELECT 1 FROM syschunks WHERE fname=?1", {path}, &used);
    if (found < 0) return onw_fail(&call, call.st.error);
    if (found) return onw_fail(&call, "The chunk path is already in use.");
    // The chunk finds its dbspace through last_insert_rowid(), so no other insert may come between
    // these two. A temporary flag of 5 is stored as 1.
    if (!sim_exec(&call.st, "INSERT INTO sysdbspaces(name, owner, is_temp) VALUES(?1, ?2, ?3)",
                  {name, conn->login, int32_t(temporary != 0)}) ||
        !sim_exec(&call.st, "INSERT INTO syschunks(dbsnum, chksize, fname) VALUES(last_insert_rowid(), ?1, ?2)",
                  {size_kb, path}))
        return onw_fail(&call, call.st.error);
    return onw_finish(&call, 0);
}

extern "C" int32_t onw_move_physical_log(const infConnection* conn, const char* dbspace, int32_t size_kb,
                                         int32_t wait_seconds, infOnwStatus* status) {
    OnwCall call = onw_call(26, conn, status);
    sim_args_text(&call.args, dbspace);
    sim_args_int(&call.args, size_kb);
    sim_args_int(&call.args, wait_seconds);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    SimDbspace space;
    std::string why = log_space(&call, dbspace, size_kb, true, &space);
    if (!why.empty()) return onw_fail(&call, why);
    // The move consists of two onconfig values: the dbspace name as the lookup filled it in, and
    // the size in KB as decimal text.
    if (!sim_config_set(&call.st, "PHYSDBS", space.name.c_str()) ||
        !sim_config_set(&call.st, "PHYSFILE", std::to_string(size_kb).c_str()))
        return onw_fail(&call, call.st.error);
    return onw_finish(&call, 0);
}

extern "C" int32_t onw_add_logical_log(const infConnection* conn, const char* dbspace, int32_t size_kb,
                                       infOnwStatus* status) {
    OnwCall call = onw_call(27, conn, status);
    sim_args_text(&call.args, dbspace);
    sim_args_int(&call.args, size_kb);
    int32_t result;
    if (!onw_begin(&call, &result)) return result;
    SimDbspace space;
    std::string why = log_space(&call, dbspace, size_kb, false, &space);
    if (!why.empty()) return onw_fail(&call, why);
    if (!sim_exec(&call.st, "INSERT INTO syslogs(dbsnum, size) VALUES(?1, ?2)", {space.dbsnum, size_kb}))
        return onw_fail(&call, call.st.error);
    return onw_finish(&call, 0);
}
