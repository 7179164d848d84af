// The simulated server's catalog operations, shared by the library calls,
// the SQL statements and infsim.
#include "standins/informix/sim_catalog.h"

#include <sqlite3.h>

#include <ctime>

#include "standins/informix/sim_password.h"

namespace {

// The system tables of every database, in tabid order, with the next size
// (KB) they start with.
const char* const SYSTEM_TABLES[] = {
    "systables",     "syscolumns",    "sysindices",   "systabauth",    "syscolauth",    "sysviews",
    "sysusers",      "sysdepend",     "syssynonyms",  "syssyntable",   "sysconstraints", "sysreferences",
    "syschecks",     "sysdefaults",   "syscoldepend", "sysprocedures", "sysprocbody",   "sysprocplan",
    "sysprocauth",   "sysblobs",      "sysopclstr",   "systriggers",   "systrigbody",   "sysdistrib",
    "sysfragments",  "sysobjstate",   "sysviolations", "sysfragauth",  "sysroleauth",
};
// infsim show lists a table under next_size only when its size differs from 16, so this value and
// that query have to change together; otherwise the untouched system tables of each database would
// appear there.
const int64_t DEFAULT_NEXT_SIZE = 16;

}  // namespace

// The sysdatabases row goes in first: name is its primary key, so a duplicate database fails there
// before user or table rows are written. Nothing is undone here after a later failure; rows
// already inserted are left to the caller.
bool sim_database_add(SimState* st, const std::string& name, const std::string& owner, int64_t dbsnum,
                      SimLogMode mode) {
    // The values are positional and must follow the column order of CREATE TABLE sysdatabases in
    // sim_schema.cpp. The creation time is in seconds since the epoch, and the three log flags are
    // stored as 0 or 1.
    if (!sim_exec(st, "INSERT INTO sysdatabases VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  {name, owner, int64_t(time(nullptr)), dbsnum, int32_t(mode.logging), int32_t(mode.buffered),
                   int32_t(mode.ansi)}) ||
        !sim_exec(st, "INSERT INTO db_users VALUES(?1, ?2, 'D')", {name, owner}))
        return false;
    // Numbering follows the array: systables gets 1, syscolumns 2 and so on up to 29 for
    // sysroleauth. Inserting a name in the middle shifts the tabid of those after it.
    int64_t tabid = 1;
    for (const char* table : SYSTEM_TABLES) {
        // The system tables belong to informix whoever owns the database; the owner only gets the
        // 'D' row above.
        if (!sim_exec(st, "INSERT INTO db_tables VALUES(?1, ?2, ?3, 'informix', ?4)",
                      {name, tabid++, table, DEFAULT_NEXT_SIZE}))
            return false;
    }
    return true;
}

// The schema declares no foreign keys, so the dependent rows have to be deleted one table at a
// time. A leftover db_users row would make a later sim_database_add of the same name and owner
// fail on the primary key. A DELETE that matches no row is no error in SQL, so ask
// sim_database_exists first when a missing database matters.
bool sim_database_drop(SimState* st, const std::string& name) {
    return sim_exec(st, "DELETE FROM sysdatabases WHERE name=?1", {name}) &&
           sim_exec(st, "DELETE FROM db_users WHERE dbname=?1", {name}) &&
           sim_exec(st, "DELETE FROM db_tables WHERE dbname=?1", {name}) &&
           sim_exec(st, "DELETE FROM db_roleauth WHERE dbname=?1", {name});
}

// Compare the result with 1 or 0 instead of using it as a condition, since the error value -1 also
// counts as true. The name is matched with its case, unlike dbspace names.
int sim_database_exists(SimState* st, const std::string& name) {
    int64_t one = 0;
    return sim_int(st, "SELECT 1 FROM sysdatabases WHERE name=?1", {name}, &one);
}

// These names are the ones sim_schema.cpp creates in SYSTEM_DATABASES; a name added there needs
// adding here too. The comparison is case-sensitive.
bool sim_database_system(const std::string& name) {
    return name == "sysmaster" || name == "sysutils" || name == "sysadmin";
}

// Users and roles share db_users with the key (dbname, username), so there is at most one row to
// find and a name cannot be both a user and a role in one database.
int sim_usertype(SimState* st, const std::string& db, const std::string& user, std::string* type) {
    return sim_text(st, "SELECT usertype FROM db_users WHERE dbname=?1 AND username=?2", {db, user}, type);
}

// A 'D' in sysmaster counts for whatever db is asked about: in the default state informix passes
// for a database that someone else owns. The query does not look at sysdatabases, so a yes does
// not prove that db exists.
int sim_is_dba(SimState* st, const std::string& db, const std::string& login) {
    int64_t one = 0;
    return sim_int(st,
                   "SELECT 1 FROM db_users WHERE username=?2 AND usertype='D' "
                   "AND (dbname=?1 OR dbname='sysmaster')",
                   {db, login}, &one);
}

// Fills out only when a row is found; on 0 or -1 it stays as the caller passed it.
int sim_dbspace_find(SimState* st, const char* name, SimDbspace* out) {
    // Each sum is a subquery of its own because a join would multiply rows: with one chunk and six
    // logs the chunk would be counted six times. coalesce turns the NULL sum of a dbspace without
    // chunks or logs into 0. The physical log is counted only when PHYSDBS names this dbspace,
    // ignoring case.
    sqlite3_stmt* stmt = sim_prepare(st,
                                     "SELECT d.dbsnum, d.name, d.is_temp, "
                                     "(SELECT coalesce(sum(chksize), 0) FROM syschunks c WHERE c.dbsnum=d.dbsnum), "
                                     "(SELECT coalesce(sum(size), 0) FROM syslogs l WHERE l.dbsnum=d.dbsnum), "
                                     "(SELECT coalesce(sum(CAST(f.cf_effective AS INTEGER)), 0) "
                                     " FROM sysconfig f, sysconfig s WHERE f.cf_name='PHYSFILE' "
                                     " AND s.cf_name='PHYSDBS' AND s.cf_effective=d.name COLLATE NOCASE) "
                                     "FROM sysdbspaces d WHERE d.name=?1",
                                     {name});
    if (!stmt) return -1;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        // Result columns count from 0, while the bound parameters count from 1; these indexes
        // follow the order of the SELECT list.
        out->dbsnum = sqlite3_column_int64(stmt, 0);
        const unsigned char* found = sqlite3_column_text(stmt, 1);
        // The name comes from the table, so a search for ROOTDBS gives back rootdbs. The text
        // belongs to the statement and must be copied before sqlite3_finalize.
        out->name = found ? reinterpret_cast<const char*>(found) : "";
        out->temporary = sqlite3_column_int(stmt, 2) != 0;
        out->size_kb = sqlite3_column_int64(stmt, 3);
        out->physlog_kb = sqlite3_column_int64(stmt, 5);
        // Needs physlog_kb set by the line above. For the default rootdbs this is 6 * 10240 +
        // 20000 = 81440 of 200000 KB.
        out->used_kb = sqlite3_column_int64(stmt, 4) + out->physlog_kb;
    } else if (rc != SQLITE_DONE) {
        st->error = std::string("State query failed: ") + sqlite3_errmsg(st->db);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

// Hashing comes first, so without a salt the tables stay unchanged. Administrators and OS users
// live in separate tables, so one name can exist in both with different passwords.
bool sim_account_add(SimState* st, bool admin, const char* name, const char* password) {
    std::string stored;
    if (!sim_password_hash(password, &stored)) {
        st->error = "No random salt for the password";
        return false;
    }
    return sim_exec(st,
                    admin ? "INSERT OR REPLACE INTO admins VALUES(?1, ?2)"
                          : "INSERT OR REPLACE INTO os_accounts VALUES(?1, ?2)",
                    {name, stored});
}

// An unknown account and a wrong password both give 0, so the caller cannot tell them apart; only
// -1 means that the lookup itself failed.
int sim_account_check(SimState* st, bool admin, const char* name, const char* password) {
    if (!name || !password) return 0;
    std::string stored;
    int found = sim_text(st,
                         admin ? "SELECT password FROM admins WHERE login=?1"
                               : "SELECT password FROM os_accounts WHERE username=?1",
                         {name}, &stored);
    if (found != 1) return found;
    return sim_password_check(password, stored) ? 1 : 0;
}

// A new parameter gets the value as both original and effective; a later call changes only
// cf_effective. LOCKS created with 20000 and then set to 30000 keeps 20000 as cf_original. The
// conflict clause relies on cf_name being UNIQUE.
bool sim_config_set(SimState* st, const char* name, const char* value) {
    return sim_exec(st,
                    "INSERT INTO sysconfig(cf_name, cf_original, cf_effective) VALUES(?1, ?2, ?2) "
                    "ON CONFLICT(cf_name) DO UPDATE SET cf_effective=?2",
                    {name, value});
}

int sim_config_get(SimState* st, const char* name, std::string* value) {
    int found = sim_text(st, "SELECT cf_effective FROM sysconfig WHERE cf_name=?1", {name}, value);
    // Clears what the caller's string held before, so a missing parameter does not leave an old
    // value behind. The return value still tells a missing parameter from an empty one.
    if (found == 0) value->clear();
    return found;
}
