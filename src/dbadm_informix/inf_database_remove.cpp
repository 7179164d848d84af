// DBADM_DATABASE_UNINSTALL: drops the database.
#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf_add.h"

namespace {

enum { SQL_SIZE = 512 };

// Both statements are sent with sysmaster as the working database. The connect to the group's
// database goes first, so a failure there ends the removal with the server's own message before a
// drop is sent.
int remove_steps(const infConnection* conn, const infConnectParams* params) {
    char sql[SQL_SIZE];
    infOnwStatus status = {};
    if (infSqlFormat(sql, sizeof sql, "connect to '%s@%s'", params->group, params->server) != 0)
        return infMessagePut("Error in Getting Connection Parameters", 5008), 1;
    if (infSqlRun(conn, "sysmaster", sql, &status) != 0)
        return infMessagePut(status.message ? status.message : "", 5205), 1;
    int dropped = 0;
    // The comma expression discards the status of the drop. Success is judged by the text
    // "Database dropped." in the answer; dropped stays 0 without it.
    if (infSqlFormat(sql, sizeof sql, "drop database '%s'", params->group) != 0 ||
        (infSqlRun(conn, "sysmaster", sql, &status, "Database dropped.", &dropped), !dropped))
        return infMessagePut("Error in dropping database", 5205), 1;
    return 0;
}

}  // namespace

int infDatabaseRemove(void) {
    infConnectParams params = {};
    infConnection conn;
    int result = infConnectionOpen(&params, &conn);
    if (result == 0) result = remove_steps(&conn, &params);
    // Runs after a failure too. params starts zeroed and infConnectionOpen clears conn first.
    infConnectParamsClear(&params);
    infConnectionFree(&conn);
    return result;
}
