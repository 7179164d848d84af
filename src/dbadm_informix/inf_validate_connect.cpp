// The connection check: the server is reachable and on-line, the database's
// existence, the server version, the administrator's DBA privilege, and the
// configuration and storage choices offered in the option set.
#include <cassert>
#include <cstdint>

#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf.h"
#include "platform/text/snprintf.h"

namespace {

// INF_VERSION_FLOOR is in the form major * 100 + minor, so 724 stands for version 7.24.
enum { INF_SQL_SIZE = 512, INF_ONLINE_WAIT = 20, INF_VERSION_FLOOR = 724 };

const char* text_of(const char* message) { return message ? message : ""; }

// Asks the server mode and brings an off-line or intermediate server
// on-line; 0 or 1 (posted).
int server_online(const infConnection* conn) {
    infOnwStatus status = {};
    int32_t mode = 0;
    int32_t got = onw_server_mode(conn, &mode, &status);
    // Two different failures: an error status from the call, and a call that reports no error but
    // delivers no mode.
    if (status.status != 0) return infMessagePut("Error in getting server Mode", 5200), 1;
    if (got == 0)
        return infMessagePut("Error: Can't get Informix Server Mode - check your ISA configuration ", 5204), 1;
    if (mode > INF_MODE_ONLINE || mode < 0) return infMessagePut("Error: Invalid Server Mode", 5204), 1;
    if (mode == INF_MODE_UNKNOWN) return infMessagePut("Server Mode Unknown", 5201), 1;
    // An on-line server needs no change. The modes that remain are brought on-line below, and
    // offline merely selects which error text is posted.
    if (mode == INF_MODE_ONLINE) return 0;
    const bool offline = mode == INF_MODE_OFFLINE || mode == 6;
    status = {};
    if (onw_online(conn, 0, INF_ONLINE_WAIT, &status) != 0) {
        infMessagePut(offline ? "Mode Change Error: From Offline to Online"
                              : "Mode Change Error: From Intermediate to Online",
                      5202);
        return 1;
    }
    return 0;
}

// Runs sql in database; *answer is the answer (NULL when none), to free
// with onw_free_answer. The status word.
int run_sql(const infConnection* conn, const char* database, const char* sql, char** answer,
            infOnwStatus* status) {
    *status = {};
    *answer = onw_run_sql(conn, database, sql, status);
    return status->status;
}

// Names are identifiers (infConnectParamsGet): they need no quoting and fit.
void sql_format(char* sql, const char* format, const char* name) {
    // n is read only by the assert, which disappears when NDEBUG is defined; the attribute keeps
    // such a build free of an unused-variable warning.
    [[maybe_unused]] int n = al_snprintf(sql, INF_SQL_SIZE, format, name);
    assert(n >= 0 && n < INF_SQL_SIZE);
}

// The checks that talk to the server; 0 or 1 (posted).
int server_checks(const infConnection* conn, const infConnectParams* params) {
    // The mode check comes first because the queries below need a server that is on-line.
    if (server_online(conn) != 0) return 1;
    char sql[INF_SQL_SIZE];
    char* answer = nullptr;
    infOnwStatus status = {};
    sql_format(sql, "connect to 'sysmaster@%s'", params->server);
    // A trial connection. The answer's content does not matter, so it is freed before the result
    // is tested, and a failure posts the server's own message.
    int failed = run_sql(conn, "sysutils", sql, &answer, &status);
    if (answer) onw_free_answer(answer);
    if (failed) return infMessagePut(text_of(status.message), 5205), 1;

    sql_format(sql, "database sysmaster; select name from sysdatabases where name='%s'", params->group);
    // The status is deliberately not tested: a database that does not exist yet is a valid
    // outcome. With no answer infAnswerHasLine returns 0, and the database is reported as absent
    // instead of ending the check.
    run_sql(conn, params->group, sql, &answer, &status);
    int exists = infAnswerHasLine(answer, params->group);
    if (answer) onw_free_answer(answer);
    if (dbadmDatabaseExists(exists) != 0) return infMessagePut("Error in calling dbadmDatabaseExists", 5017), 1;

    // The query above may have left an error in status. It is cleared before each version call so
    // that an old error is not taken for a new one.
    status = {};
    int32_t major = onw_major_version(conn, &status);
    if (status.status != 0) return infMessagePut("Error in getting Major version", 5206), 1;
    status = {};
    int32_t minor = onw_minor_version(conn, &status);
    if (status.status != 0) return infMessagePut("Error in getting Minor version", 5206), 1;
    // 7 and 24 give 724 and pass, 7 and 23 give 723 and are refused. The 64-bit product cannot
    // overflow, whatever major the server reports.
    if (static_cast<int64_t>(major) * 100 + minor < INF_VERSION_FLOOR)
        return infMessagePut("Invalid Informix Version", 5207), 1;

    // In sysusers the type 'D' marks a user with the DBA privilege. A failed query and a query
    // that does not list the login get different messages below.
    sql_format(sql, "select username from sysusers where usertype='D' and username='%s'", params->login);
    failed = run_sql(conn, "sysmaster", sql, &answer, &status);
    int dba = infAnswerHasLine(answer, params->login);
    if (answer) onw_free_answer(answer);
    if (failed) return infMessagePut("Error in getting Username from SMI tables", 5205), 1;
    if (!dba) return infMessagePut("User does not have DBA privileges", 5208), 1;
    return 0;
}

// Exposes the configuration data file's class B records; 0 or 1 (posted).
int config_expose(int option_set_number) {
    // A null path is handled like a file that cannot be opened.
    const char* path = infConfigFilePath();
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file) return infMessagePut("Error in opening Config User-Data file", 5209), 1;
    // The file is opened here just to count its lines and is closed again before
    // infConfigParamsExpose gets the count. A negative count is a read error.
    int count = infConfigLineCount(file);
    fclose(file);
    if (count < 0 || infConfigParamsExpose(option_set_number, count) != 0)
        return infMessagePut("Error in Reading from inf_config.dat file", 5209), 1;
    return 0;
}

// The five names are the ones infStoragePrepare later reads through its space table, so a rename
// has to be made in both places. The three sizes are passed on in array order.
int storage_expose(int option_set_number) {
    static const struct {
        const char* name;
        int sizes[3];
        const char* error;
    } params[] = {
        {"ttqiv.dba.data", {2000, 850, 2047}, "Error in Exposing Data Storage Param"},
        {"ttqiv.dba.index", {2000, 300, 2047}, "Error in Exposing Index Storage Param"},
        {"ttqiv.dba.temporary", {300, 5, 2047}, "Error in Exposing Tempdbspace Storage Param"},
        {"ttqiv.dba.log_logic", {300, 30, 300}, "Error in Exposing Logical Log Storage Param"},
        {"ttqiv.dba.log_physi", {300, 5, 1843}, "Error in Exposing Physical Log Storage Param"},
    };
    for (const auto& p : params)
        if (dbadmStorageParamAdd(option_set_number, p.name, p.sizes[0], p.sizes[1], p.sizes[2]) != 0)
            return infMessagePut(p.error, 5004), 1;
    return 0;
}

}  // namespace

// Each stage runs only if the ones before it succeeded, with result carrying the outcome: build
// the connection, check the server, then expose the choices. Nothing is offered in the option set
// for a server that failed its checks.
int infValidateConnect(int option_set_number) {
    infConnectParams params;
    if (infConnectParamsGet(&params) != 0) {
        infConnectParamsClear(&params);
        infMessagePut("Error in Getting Connection Parameters", 5008);
        return 1;
    }
    infConnection conn = {};
    int result = infConnectionBuild(&params, &conn) != 0;
    if (result) infMessagePut("Error in Getting Connection Parameters", 5008);
    if (!result) result = server_checks(&conn, &params);
    // server_checks is the last user of params, so they are cleared here on success and failure
    // alike, before the configuration file is opened.
    infConnectParamsClear(&params);
    // The || reduces both results to 0 or 1 and skips the storage parameters when the
    // configuration could not be exposed.
    if (!result) result = config_expose(option_set_number) || storage_expose(option_set_number);
    infConnectionFree(&conn);
    return result;
}
