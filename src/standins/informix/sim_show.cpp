// infsim show: the simulated server's state as text, one item a line, each
// line a kind, ':' and the item's fields separated by blanks. Passwords are
// never shown.
#include <sqlite3.h>

#include "standins/informix/sim_admin.h"
#include "standins/informix/sim_state.h"

namespace {

// Each kind of line and the query whose columns make its fields.
const char* const SHOW[][2] = {
    {"server",
     "SELECT name, 'host=' || host, 'port=' || port, 'version=' || major || '.' || minor, 'mode=' || mode,"
     " 'mode_known=' || mode_known, 'warmup=' || warmup, 'warmup_left=' || warmup_left FROM server"},
    {"admin",
     "SELECT login, 'dba=' || EXISTS(SELECT 1 FROM db_users u WHERE u.dbname='sysmaster'"
     " AND u.username=a.login AND u.usertype='D') FROM admins a ORDER BY login"},
    {"account", "SELECT username FROM os_accounts ORDER BY username"},
    {"onconfig", "SELECT cf_name || '=' || cf_effective FROM sysconfig ORDER BY cf_name"},
    {"onconfig_call", "SELECT seq, cf_name || '=' || value FROM onconfig_calls ORDER BY seq"},
    {"dbspace",
     "SELECT d.name, 'temporary=' || d.is_temp, 'size=' || s.size, 'free=' || (s.size - s.logs - s.phys)"
     " FROM sysdbspaces d, (SELECT x.dbsnum AS n,"
     " (SELECT coalesce(sum(chksize), 0) FROM syschunks c WHERE c.dbsnum=x.dbsnum) AS size,"
     " (SELECT coalesce(sum(size), 0) FROM syslogs l WHERE l.dbsnum=x.dbsnum) AS logs,"
     " (SELECT coalesce(sum(CAST(f.cf_effective AS INTEGER)), 0) FROM sysconfig f, sysconfig p"
     "  WHERE f.cf_name='PHYSFILE' AND p.cf_name='PHYSDBS' AND p.cf_effective=x.name COLLATE NOCASE) AS phys"
     " FROM sysdbspaces x) s WHERE s.n=d.dbsnum ORDER BY d.dbsnum"},
    {"chunk",
     "SELECT d.name, c.fname, c.chksize FROM syschunks c JOIN sysdbspaces d USING (dbsnum) ORDER BY c.chknum"},
    {"physical_log",
     "SELECT p.cf_effective, f.cf_effective FROM sysconfig p, sysconfig f"
     " WHERE p.cf_name='PHYSDBS' AND f.cf_name='PHYSFILE'"},
    {"logical_log",
     "SELECT l.number, d.name, l.size FROM syslogs l JOIN sysdbspaces d USING (dbsnum) ORDER BY l.number"},
    {"database",
     "SELECT b.name, 'owner=' || b.owner, 'dbspace=' || coalesce(d.name, ''), 'log=' ||"
     " CASE WHEN b.is_ansi THEN 'ansi' WHEN b.is_buff_log THEN 'buffered'"
     " WHEN b.is_logging THEN 'unbuffered' ELSE 'none' END"
     " FROM sysdatabases b LEFT JOIN sysdbspaces d USING (dbsnum) ORDER BY b.name"},
    {"user", "SELECT dbname, username, usertype FROM db_users WHERE usertype<>'G' ORDER BY dbname, username"},
    {"role", "SELECT dbname, username FROM db_users WHERE usertype='G' ORDER BY dbname, username"},
    {"role_member", "SELECT dbname, rolename, grantee FROM db_roleauth ORDER BY dbname, rolename, grantee"},
    {"next_size",
     "SELECT dbname, tabname, nextsize FROM db_tables WHERE nextsize<>16 ORDER BY dbname, tabid"},
    {"rule",
     "SELECT id, 'ordinal=' || ordinal, 'pattern=' || quote(pattern), 'count=' || count,"
     " 'result=' || coalesce(result, 'default'), 'status=' || status, 'message=' || quote(message)"
     " FROM failure_rules ORDER BY id"},
};

// Knows nothing about the kinds: the query decides the number, order and labels of the fields, so
// a new kind of line needs only a new entry in SHOW. The default dbspace comes out as "dbspace:
// rootdbs temporary=0 size=200000 free=118560". Lines are appended as they are read, so after a
// failure *text keeps those already added.
bool add_lines(SimState* st, const char* kind, const char* sql, std::string* text) {
    sqlite3_stmt* stmt = sim_prepare(st, sql, {});
    if (!stmt) return false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        *text += kind;
        *text += ':';
        // The column count comes from the statement, so queries with one field and with eight use
        // the same loop.
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char* field = sqlite3_column_text(stmt, i);
            *text += ' ';
            // A NULL column adds nothing after its blank. Since || with a NULL operand gives NULL,
            // a label would vanish with its value; the queries use coalesce where a value can be
            // missing, as for a rule without a result.
            if (field) *text += reinterpret_cast<const char*>(field);
        }
        *text += '\n';
    }
    // The loop ends on the last row and on an error alike, and only SQLITE_DONE means that all
    // rows were read. The message is fetched before sqlite3_finalize, while it still belongs to
    // this statement.
    if (rc != SQLITE_DONE) st->error = std::string("State query failed: ") + sqlite3_errmsg(st->db);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

}  // namespace

// Only runs SELECTs, so showing the failure rules does not count them down as sim_rule_take would.
// Once the state is open, both ways out go through sim_state_end; a failed open returns without
// it.
bool sim_admin_show(std::string* text, std::string* error) {
    SimState st;
    if (!sim_state_open(&st)) {
        *error = st.error;
        return false;
    }
    // Cleared only after the state has opened, so a failed open leaves the caller's text as it
    // was. If a query fails later, the text holds the lines collected up to then and should be
    // used only when the result is true.
    text->clear();
    // The order of SHOW is the order of the output. Rows of db_users are split over two entries:
    // usertype 'G' appears as role, the others as user.
    for (const auto& entry : SHOW) {
        if (!add_lines(&st, entry[0], entry[1], text)) {
            *error = st.error;
            // The error is copied out first because st is local and its text is gone once the
            // function returns.
            sim_state_end(&st, false);
            return false;
        }
    }
    sim_state_end(&st, false);
    return true;
}
