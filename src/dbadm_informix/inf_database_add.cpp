// DBADM_DATABASE_ADD: prepares the server, creates (or recreates) the
// database, sets it up for the driver and proves that both database users
// can connect. DATABASE_EXISTS "TRUE" only completes the users' set-up.
#include <cstring>

#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf_add.h"

namespace {

enum { SQL_SIZE = 512 };

// Grants, the lock-timeout resource and the connection test. A failed
// grant keeps its message and skips the resource; the test still decides.
int users_complete(const infConnection* conn, const char* database, const char* user) {
    if (infRolesGrant(database, conn, user) == 0) {
        int written = infLockTimeoutResource();
        if (written != 0) return written;
    }
    return infEsqlConnectionTest();
}

// Drops ("DROP") and creates the database; 0 or 1 (posted).
int database_create(const infConnection* conn, const char* database, bool drop, const infDatabaseModes* modes) {
    char sql[SQL_SIZE];
    infOnwStatus status = {};
    if (drop) {
        if (infSqlFormat(sql, sizeof sql, "DROP DATABASE '%s'", database) != 0 ||
            infSqlRun(conn, "sysmaster", sql, &status) != 0)
            return infMessagePut("Error in Dropping database", 5205), 1;
    }
    const char* log = modes->ansi ? "WITH LOG MODE ANSI" : modes->buffered ? "WITH BUFFERED LOG" : "WITH LOG";
    if (infSqlFormat(sql, sizeof sql, "CREATE DATABASE '%s' IN %s %s", database, "qiv_dbs", log) != 0 ||
        infSqlRun(conn, "sysmaster", sql, &status) != 0)
        return infMessagePut("Error in Creating Database", 5205), 1;
    return infAlterSysTables(conn, database);
}

int add_steps(const char* exists, const infConnection* conn, const char* database, const char* user) {
    if (strcmp(exists, "TRUE") == 0) return users_complete(conn, database, user);
    infDatabaseModes modes = {};
    if (infConfigClassBApply(conn, &modes) != 0 || infConfigParamsApply(conn) != 0 ||
        infStoragePrepare(conn) != 0 || infServerRestart(conn) != 0)
        return 1;
    const bool drop = strcmp(exists, "DROP") == 0;
    if (drop || strcmp(exists, "FALSE") == 0) {
        if (database_create(conn, database, drop, &modes) != 0) return 1;
    }
    return users_complete(conn, database, user);
}

}  // namespace

int infDatabaseAdd(void) {
    char exists[DBADM_VALUE_SIZE];
    if (dbadmAttributeGet("DATABASE_EXISTS", exists) != 0)
        return infMessagePut("Error in getting DB_EXISTS param", 5018), 1;
    // The product user's name goes into SQL; its password is only checked
    // to be readable here.
    char user[DBADM_VALUE_SIZE], password[DBADM_VALUE_SIZE];
    int got = dbadmAuthParamGet(password, "ttqiv.inf.cur_user", user, nullptr);
    explicit_bzero(password, sizeof password);
    if (got != 0 || !infIdentifierValid(user)) return infMessagePut("Error in getting current user", 5007), 1;

    infConnectParams params = {};
    infConnection conn;
    int result = infConnectionOpen(&params, &conn);
    char database[DBADM_VALUE_SIZE];
    memcpy(database, params.group, sizeof database);
    infConnectParamsClear(&params);
    if (result == 0) result = add_steps(exists, &conn, database, user);
    infConnectionFree(&conn);
    return result;
}
