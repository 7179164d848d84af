// The SQL statements that change the simulated server: DATABASE, CONNECT
// TO, CREATE DATABASE, DROP DATABASE, CREATE ROLE, GRANT and ALTER TABLE
// ... MODIFY NEXT SIZE. Each is read from its tokens; names go into the
// state only as bound values. Answers never repeat the statement.
#include <cstdint>
#include <vector>

#include "standins/informix/sim_catalog.h"
#include "standins/informix/sim_sql.h"
#include "standins/informix/sim_sqltext.h"

// Runs one SQL statement against the simulated state. sim_sql_statement tokenizes the text, picks
// a handler by the leading keywords and hands it the cursor just behind them; a SELECT goes to
// sim_sql_select as text. Each handler reads its grammar through to sql_end before it consults the
// state, so a syntax error changes nothing. SqlRun carries the login, the current database, the
// answer and the error between them, and a handler that returns false has put its reason in
// run->error.
const char SQL_NO_DATABASE[] = "Database not found or no system permission.";

namespace {

const char SYNTAX_ERROR[] = "Syntax error";
const char NO_PERMISSION[] = "No DBA permission in the database.";

// The result is false in every case, so a handler can record the reason and leave in a single
// return.
bool fail(SqlRun* run, const std::string& message) {
    run->error = message;
    return false;
}

bool state_failed(SqlRun* run) { return fail(run, run->st->error); }

// Goes on for a found (1); fails with if_not for 0 and with the state's
// error for -1.
bool check(SqlRun* run, int found, const char* if_not) {
    if (found < 0) return state_failed(run);
    if (found == 0) return fail(run, if_not);
    return true;
}

// The current database exists and the administrator is DBA in it.
bool need_dba(SqlRun* run) {
    // The name is empty after the current database has been dropped. Existence is tested before
    // the DBA right, so that a missing database gets its own message.
    if (run->current.empty()) return fail(run, SQL_NO_DATABASE);
    return check(run, sim_database_exists(run->st, run->current), SQL_NO_DATABASE) &&
           check(run, sim_is_dba(run->st, run->current, run->login), NO_PERMISSION);
}

// DATABASE name [EXCLUSIVE]
bool do_database(SqlRun* run, SqlCursor* c) {
    std::string name;
    if (!sql_name(c, &name)) return fail(run, SYNTAX_ERROR);
    // EXCLUSIVE is optional and changes nothing here, so the result is ignored. Any other word
    // stays unread and fails at sql_end.
    sql_keyword(c, "exclusive");
    if (!sql_end(c)) return fail(run, SYNTAX_ERROR);
    if (!check(run, sim_database_exists(run->st, name), SQL_NO_DATABASE)) return false;
    run->current = name;
    return true;
}

// CONNECT TO 'database@server' (also unquoted, or either part alone)
bool do_connect(SqlRun* run, SqlCursor* c) {
    std::string target, server;
    if (!sql_keyword(c, "to")) return fail(run, SYNTAX_ERROR);
    // A quoted 'db@srv' arrives as one token, while an unquoted db@srv arrives as three, because
    // '@' is punctuation. Both end up joined in target.
    if (sql_punct(c, '@')) {
        if (!sql_name(c, &server)) return fail(run, SYNTAX_ERROR);
        target = "@" + server;
    } else if (!sql_name(c, &target)) {
        return fail(run, SYNTAX_ERROR);
    }
    if (sql_punct(c, '@')) {
        if (!sql_name(c, &server)) return fail(run, SYNTAX_ERROR);
        target += "@" + server;
    }
    if (!sql_end(c)) return fail(run, SYNTAX_ERROR);
    // Without an '@' the position is npos, so substr takes the whole target as the database and
    // the server test is skipped. With '@srv' the database part is empty: only the server name is
    // compared and the current database stays.
    size_t at = target.rfind('@');
    std::string db = target.substr(0, at);
    if (at != std::string::npos && target.substr(at + 1) != run->server->name)
        return fail(run, "Cannot connect to the database server.");
    if (!db.empty()) {
        if (!check(run, sim_database_exists(run->st, db), SQL_NO_DATABASE)) return false;
        run->current = db;
    }
    return true;
}

// CREATE DATABASE name [IN dbspace] [WITH LOG | WITH BUFFERED LOG | WITH LOG MODE ANSI]
bool do_create_database(SqlRun* run, SqlCursor* c) {
    std::string name, dbspace = "rootdbs";
    if (!sql_name(c, &name)) return fail(run, SYNTAX_ERROR);
    if (sql_keyword(c, "in") && !sql_name(c, &dbspace)) return fail(run, SYNTAX_ERROR);
    // Without a WITH clause all three flags stay false, which creates the database without
    // logging.
    SimLogMode mode{false, false, false};
    if (sql_keyword(c, "with")) {
        mode.buffered = sql_keyword(c, "buffered");
        if (!sql_keyword(c, "log")) return fail(run, SYNTAX_ERROR);
        mode.logging = true;
        // MODE is tried only without BUFFERED, so WITH BUFFERED LOG MODE ANSI leaves MODE unread
        // and fails at sql_end.
        if (!mode.buffered && sql_keyword(c, "mode")) {
            if (!sql_keyword(c, "ansi")) return fail(run, SYNTAX_ERROR);
            mode.ansi = true;
        }
    }
    if (!sql_end(c)) return fail(run, SYNTAX_ERROR);
    // Here a found database is the failure, so the result cannot go through check, which fails for
    // 0.
    int exists = sim_database_exists(run->st, name);
    if (exists < 0) return state_failed(run);
    if (exists) return fail(run, "Database already exists.");
    SimDbspace space;
    if (!check(run, sim_dbspace_find(run->st, dbspace.c_str(), &space), "Space not found.")) return false;
    if (space.temporary) return fail(run, "A database cannot be created in a temporary dbspace.");
    if (!sim_database_add(run->st, name, run->login, space.dbsnum, mode)) return state_failed(run);
    // The new database becomes the current one, so the statements that follow work in it.
    run->current = name;
    run->answer += "Database created.\n";
    return true;
}

// DROP DATABASE name
bool do_drop_database(SqlRun* run, SqlCursor* c) {
    std::string name;
    if (!sql_name(c, &name) || !sql_end(c)) return fail(run, SYNTAX_ERROR);
    if (!check(run, sim_database_exists(run->st, name), SQL_NO_DATABASE)) return false;
    // Tested before the DBA right, so that even a DBA of a system database is refused.
    if (sim_database_system(name)) return fail(run, "A system database cannot be dropped.");
    if (!check(run, sim_is_dba(run->st, name, run->login), NO_PERMISSION)) return false;
    if (!sim_database_drop(run->st, name)) return state_failed(run);
    // Leaves no current database, so need_dba stops later statements that would work in the
    // dropped one.
    if (run->current == name) run->current.clear();
    run->answer += "Database dropped.\n";
    return true;
}

// CREATE ROLE name
bool do_create_role(SqlRun* run, SqlCursor* c) {
    std::string name, type;
    if (!sql_name(c, &name) || !sql_end(c)) return fail(run, SYNTAX_ERROR);
    if (!need_dba(run)) return false;
    // Roles and users share db_users, where type 'G' marks a role, so within one database a name
    // can be only one of them.
    int found = sim_usertype(run->st, run->current, name, &type);
    if (found < 0) return state_failed(run);
    if (found) return fail(run, "A role or user of that name already exists.");
    if (!sim_exec(run->st, "INSERT INTO db_users VALUES(?1, ?2, 'G')", {run->current, name}))
        return state_failed(run);
    run->answer += "Role created.\n";
    return true;
}

// The rank of a database privilege: C < R < D.
int rank(const std::string& type) { return type == "D" ? 3 : type == "R" ? 2 : type == "C" ? 1 : 0; }

// Gives one user a database privilege (kept when the user has a higher one).
bool grant_privilege(SqlRun* run, const std::string& user, const char* type) {
    std::string have;
    int found = sim_usertype(run->st, run->current, user, &have);
    if (found < 0) return state_failed(run);
    // Must come before the rank test: 'G' ranks 0, so the replacing insert below would turn the
    // role into a user.
    if (found && have == "G") return fail(run, "A database privilege cannot be granted to a role.");
    // A user with 'D' who is granted CONNECT has 3 against 1 and keeps 'D'. One with 'C' who is
    // granted RESOURCE has 1 against 2, so the row is replaced with 'R'.
    if (found && rank(have) >= rank(type)) return true;
    if (!sim_exec(run->st, "INSERT OR REPLACE INTO db_users VALUES(?1, ?2, ?3)", {run->current, user, type}))
        return state_failed(run);
    return true;
}

// GRANT {DBA | RESOURCE | CONNECT | role} TO name [, name ...]
bool do_grant(SqlRun* run, SqlCursor* c) {
    // A keyword that does not match leaves the cursor in place, so the three are tried in turn. A
    // null type means that a role is granted; a role named dba can be reached by quoting it, since
    // sql_keyword ignores quoted texts.
    const char* type = sql_keyword(c, "dba") ? "D" : sql_keyword(c, "resource") ? "R"
                       : sql_keyword(c, "connect")                         ? "C"
                                                                           : nullptr;
    std::string role;
    if (!type && !sql_name(c, &role)) return fail(run, SYNTAX_ERROR);
    if (!sql_keyword(c, "to")) return fail(run, SYNTAX_ERROR);
    // The whole list is read before the first grant, so a syntax error at its end leaves no user
    // changed.
    std::vector<std::string> users;
    do {
        std::string user;
        if (!sql_name(c, &user)) return fail(run, SYNTAX_ERROR);
        users.push_back(user);
    } while (sql_punct(c, ','));
    if (!sql_end(c)) return fail(run, SYNTAX_ERROR);
    if (!need_dba(run)) return false;
    if (!type) {
        std::string have;
        int found = sim_usertype(run->st, run->current, role, &have);
        if (found < 0) return state_failed(run);
        if (!found || have != "G") return fail(run, "Role not found.");
    }
    // When a later user fails, the grants to earlier ones are already written in the open
    // transaction and disappear only if it is rolled back.
    for (const std::string& user : users) {
        if (type) {
            if (!grant_privilege(run, user, type)) return false;
        } else if (!sim_exec(run->st, "INSERT OR IGNORE INTO db_roleauth VALUES(?1, ?2, ?3)",
                             {run->current, role, user})) {
            return state_failed(run);
        }
    }
    run->answer += "Permission granted.\n";
    return true;
}

// ALTER TABLE name MODIFY NEXT SIZE n
bool do_alter_table(SqlRun* run, SqlCursor* c) {
    std::string table;
    long long size = 0;
    if (!sql_name(c, &table) || !sql_keyword(c, "modify") || !sql_keyword(c, "next") || !sql_keyword(c, "size") ||
        !sql_number(c, &size) || !sql_end(c))
        return fail(run, SYNTAX_ERROR);
    // sql_number reads a long long, but the size must fit 32 bits: 2147483647 passes, while
    // 2147483648 and 0 are refused. A negative size never gets this far, as its '-' is already a
    // syntax error.
    if (size <= 0 || size > INT32_MAX) return fail(run, "Invalid next size.");
    if (!need_dba(run)) return false;
    // The value read is not used; the query only tells whether the table exists. An UPDATE that
    // matches no row succeeds, so it could not report a missing table itself.
    int64_t one = 0;
    if (!check(run, sim_int(run->st, "SELECT 1 FROM db_tables WHERE dbname=?1 AND tabname=?2",
                            {run->current, table}, &one),
               "Table not found."))
        return false;
    if (!sim_exec(run->st, "UPDATE db_tables SET nextsize=?3 WHERE dbname=?1 AND tabname=?2",
                  {run->current, table, int64_t(size)}))
        return state_failed(run);
    run->answer += "Table altered.\n";
    return true;
}

}  // namespace

bool sim_sql_statement(SqlRun* run, const std::string& statement) {
    std::vector<SqlToken> tokens;
    if (!sim_sql_tokens(statement, &tokens)) return fail(run, SYNTAX_ERROR);
    SqlCursor c{&tokens};
    // sim_sql_select gets the full text, not the cursor. An unterminated quote in a SELECT has
    // already been refused above.
    if (sql_keyword(&c, "select")) return sim_sql_select(run, statement);
    if (sql_keyword(&c, "database")) return do_database(run, &c);
    if (sql_keyword(&c, "connect")) return do_connect(run, &c);
    if (sql_keyword(&c, "create")) {
        if (sql_keyword(&c, "database")) return do_create_database(run, &c);
        if (sql_keyword(&c, "role")) return do_create_role(run, &c);
    } else if (sql_keyword(&c, "drop")) {
        if (sql_keyword(&c, "database")) return do_drop_database(run, &c);
    } else if (sql_keyword(&c, "grant")) {
        return do_grant(run, &c);
    } else if (sql_keyword(&c, "alter")) {
        if (sql_keyword(&c, "table")) return do_alter_table(run, &c);
    }
    // Unknown first words end here, and so do CREATE, DROP and ALTER followed by a word that has
    // no handler.
    return fail(run, SYNTAX_ERROR);
}
