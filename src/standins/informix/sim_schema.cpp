// The state database's tables and the default state that a new state
// database holds: server ol_zelk on dbhost port 9088, version 11.50,
// on-line; administrator informix (DBA); OS accounts zelkdb and zelk01;
// dbspace rootdbs with the physical log and six logical logs; the system
// databases sysmaster, sysutils and sysadmin.
#include <sqlite3.h>

#include "standins/informix/sim_catalog.h"
#include "standins/informix/sim_state.h"

namespace {

// Several INSERTs here and in sim_catalog.cpp give values by position, so adding or moving a
// column means changing them as well. SELECT statements on sysmaster read sysdatabases,
// sysdbspaces, syschunks, syslogs and sysconfig directly, which makes their column names visible
// to clients. The CHECK on id keeps server to one row, and NOCASE lets dbspace names match in any
// case.
const char SCHEMA[] =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE server(id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT NOT NULL, host TEXT NOT NULL,"
    " port TEXT NOT NULL, major INTEGER NOT NULL, minor INTEGER NOT NULL, mode INTEGER NOT NULL,"
    " mode_known INTEGER NOT NULL, warmup INTEGER NOT NULL, warmup_left INTEGER NOT NULL);"
    "CREATE TABLE admins(login TEXT PRIMARY KEY, password TEXT NOT NULL);"
    "CREATE TABLE os_accounts(username TEXT PRIMARY KEY, password TEXT NOT NULL);"
    "CREATE TABLE sysconfig(cf_id INTEGER PRIMARY KEY, cf_name TEXT NOT NULL UNIQUE,"
    " cf_original TEXT NOT NULL, cf_effective TEXT NOT NULL);"
    "CREATE TABLE onconfig_calls(seq INTEGER PRIMARY KEY, cf_name TEXT NOT NULL, value TEXT NOT NULL);"
    "CREATE TABLE sysdbspaces(dbsnum INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " owner TEXT NOT NULL, is_temp INTEGER NOT NULL);"
    "CREATE TABLE syschunks(chknum INTEGER PRIMARY KEY, dbsnum INTEGER NOT NULL, chksize INTEGER NOT NULL,"
    " fname TEXT NOT NULL UNIQUE);"
    "CREATE TABLE syslogs(number INTEGER PRIMARY KEY, dbsnum INTEGER NOT NULL, size INTEGER NOT NULL);"
    "CREATE TABLE sysdatabases(name TEXT PRIMARY KEY, owner TEXT NOT NULL, created INTEGER NOT NULL,"
    " dbsnum INTEGER NOT NULL, is_logging INTEGER NOT NULL, is_buff_log INTEGER NOT NULL,"
    " is_ansi INTEGER NOT NULL);"
    "CREATE TABLE db_tables(dbname TEXT NOT NULL, tabid INTEGER NOT NULL, tabname TEXT NOT NULL,"
    " owner TEXT NOT NULL, nextsize INTEGER NOT NULL, PRIMARY KEY (dbname, tabname));"
    "CREATE TABLE db_users(dbname TEXT NOT NULL, username TEXT NOT NULL, usertype TEXT NOT NULL,"
    " PRIMARY KEY (dbname, username));"
    "CREATE TABLE db_roleauth(dbname TEXT NOT NULL, rolename TEXT NOT NULL, grantee TEXT NOT NULL,"
    " PRIMARY KEY (dbname, rolename, grantee));"
    "CREATE TABLE failure_rules(id INTEGER PRIMARY KEY, ordinal INTEGER NOT NULL, pattern TEXT NOT NULL,"
    " count INTEGER NOT NULL, result INTEGER, status INTEGER NOT NULL, message TEXT NOT NULL);";

// The sizes repeat DEFAULT_CONFIG and should change with it: the chunk of 200000 is ROOTSIZE, and
// the six logs of 10240 are LOGFILES and LOGSIZE. The space functions add up the chunk and log
// rows but take the physical log from PHYSFILE, leaving 200000 - 61440 - 20000 = 118560 KB free.
// The logs get the numbers 1 to 6 from SQLite.
const char DEFAULT_STATE[] =
    "INSERT INTO meta VALUES('layout', '1');"
    "INSERT INTO server VALUES(1, 'ol_zelk', 'dbhost', '9088', 11, 50, 7, 1, 1, 0);"
    "INSERT INTO sysdbspaces VALUES(1, 'rootdbs', 'informix', 0);"
    "INSERT INTO syschunks VALUES(1, 1, 200000, '/opt/informix/dbspaces/rootdbs');"
    "INSERT INTO syslogs(dbsnum, size) VALUES(1, 10240), (1, 10240), (1, 10240), (1, 10240), (1, 10240),"
    " (1, 10240);";

// onconfig parameters of the default state.
const char* const DEFAULT_CONFIG[][2] = {
    {"ROOTNAME", "rootdbs"}, {"ROOTPATH", "/opt/informix/dbspaces/rootdbs"}, {"ROOTSIZE", "200000"},
    {"PHYSDBS", "rootdbs"},  {"PHYSFILE", "20000"},     {"LOGFILES", "6"},
    {"LOGSIZE", "10240"},    {"SERVERNUM", "0"},        {"TAPEDEV", "/dev/null"},
    {"LTAPEDEV", "/dev/null"}, {"DBSPACETEMP", ""},     {"MULTIPROCESSOR", "0"},
    {"SINGLE_CPU_VP", "0"},  {"LOCKS", "20000"},        {"OPTCOMPIND", "2"},
    {"SHMVIRTSIZE", "32656"}, {"FILLFACTOR", "90"},
};

// sim_database_system in sim_catalog.cpp repeats these names and must agree with them.
const char* const SYSTEM_DATABASES[] = {"sysmaster", "sysutils", "sysadmin"};

// Runs a text of several fixed statements of our own.
bool exec_all(SimState* st, const char* sql) {
    // sqlite3_exec stops at the first statement that fails and allocates the message, which has to
    // be released with sqlite3_free. The message can stay null, hence the test before it is
    // appended.
    char* message = nullptr;
    if (sqlite3_exec(st->db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    st->error = std::string("Cannot create the server's state: ") + (message ? message : "");
    sqlite3_free(message);
    return false;
}

}  // namespace

// Expects a database without these tables, because a plain CREATE TABLE fails on an existing one;
// sim_schema_wipe gets it there. The tables must exist before the rows, and the helpers called
// below write into them. A failure returns at once and undoes nothing here.
bool sim_schema_create(SimState* st) {
    if (!exec_all(st, SCHEMA) || !exec_all(st, DEFAULT_STATE)) return false;
    // The table is still empty, so each call inserts a row with the same original and effective
    // value.
    for (const auto& entry : DEFAULT_CONFIG) {
        if (!sim_config_set(st, entry[0], entry[1])) return false;
    }
    for (const char* db : SYSTEM_DATABASES) {
        // Dbspace 1 is the rootdbs inserted by DEFAULT_STATE, and the mode is unbuffered logging.
        // Owning sysmaster gives informix its 'D' there, which is what makes it DBA of the whole
        // server in sim_is_dba.
        if (!sim_database_add(st, db, "informix", 1, SimLogMode{true, false, false})) return false;
    }
    // These go through sim_account_add so that hashes are stored; the random salts make the stored
    // texts differ between two new state databases. informix becomes an administrator only, not an
    // OS account.
    return sim_account_add(st, true, "informix", "adminpw") && sim_account_add(st, false, "zelkdb", "grppw") &&
           sim_account_add(st, false, "zelk01", "userpw");
}

// Leaves the database without tables, so sim_schema_create has to run before the state can be used
// again. The names are read from SQLite's own table list, so a table added to SCHEMA is dropped
// without a change here.
bool sim_schema_wipe(SimState* st) {
    sqlite3_stmt* stmt = sim_prepare(st, "SELECT name FROM sqlite_schema WHERE type='table'", {});
    if (!stmt) return false;
    // The DROP statements are collected first and run after the loop, because SQLite refuses to
    // drop a table while a SELECT is still running on the connection.
    std::string drops;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Table names come from our own schema; quote them all the same.
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // %w doubles any double quote inside the name, so a table called a"b becomes "a""b". The
        // text comes from SQLite's allocator and goes back through sqlite3_free.
        char* drop = sqlite3_mprintf("DROP TABLE \"%w\";", name);
        if (drop) drops += drop;
        sqlite3_free(drop);
    }
    // Must come before exec_all: the open SELECT would block the drops.
    sqlite3_finalize(stmt);
    return exec_all(st, drops.c_str());
}
