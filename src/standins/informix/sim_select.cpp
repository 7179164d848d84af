// SELECT statements on the simulated server. They run as SQL on the state
// database, one statement per prepare, under an authorizer that lets them
// read only the catalog: sysdatabases, sysdbspaces, syschunks, syslogs and
// sysconfig in sysmaster, and in every database the views sysusers,
// systables and sysroleauth, which show the current database's rows of the
// state's tables. Nothing else can be read and nothing can be changed.
#include <sqlite3.h>
#include <strings.h>

#include <cstring>

#include "standins/informix/sim_catalog.h"
#include "standins/informix/sim_sql.h"

namespace {

const char TABLE_NOT_FOUND[] = "Table not found.";
const char WARMING_UP[] = "-27002: The database server is starting up; try again later.";

const char VIEWS[] =
    "CREATE TEMP TABLE cur(dbname TEXT);"
    "INSERT INTO temp.cur VALUES(NULL);"
    "CREATE TEMP VIEW sysusers AS SELECT username, usertype, 5 AS priority FROM main.db_users"
    " WHERE dbname=(SELECT dbname FROM temp.cur);"
    "CREATE TEMP VIEW systables AS SELECT tabname, owner, tabid, nextsize FROM main.db_tables"
    " WHERE dbname=(SELECT dbname FROM temp.cur);"
    "CREATE TEMP VIEW sysroleauth AS SELECT rolename, grantee FROM main.db_roleauth"
    " WHERE dbname=(SELECT dbname FROM temp.cur);";

// Each view and the tables it reads.
const char* const VIEW_TABLES[][2] = {
    {"sysusers", "db_users"}, {"systables", "db_tables"}, {"sysroleauth", "db_roleauth"},
};
const char* const SYSMASTER_TABLES[] = {"sysdatabases", "sysdbspaces", "syschunks", "syslogs", "sysconfig"};

// What the authorizer knows and found out.
struct SelectAuth {
    bool in_sysmaster;     // the current database is sysmaster
    bool reads_users;      // the statement reads sysusers
};

// A view of ours, or a table that one of them reads for it.
bool catalog_view(const char* table, const char* view, SelectAuth* auth) {
    for (const auto& entry : VIEW_TABLES) {
        if (view ? strcmp(view, entry[0]) == 0 && (strcmp(table, entry[1]) == 0 || strcmp(table, "cur") == 0)
                 : strcmp(table, entry[0]) == 0) {
            if (strcmp(entry[0], "sysusers") == 0) auth->reads_users = true;
            return true;
        }
    }
    return false;
}

bool sysmaster_table(const char* table, const SelectAuth* auth) {
    if (!auth->in_sysmaster) return false;
    for (const char* name : SYSMASTER_TABLES) {
        if (strcasecmp(table, name) == 0) return true;
    }
    return false;
}

// Reads (SQLITE_READ: table, column, schema, view) are allowed for the
// catalog only; a column of count(*) comes without a schema.
int authorize(void* data, int action, const char* table, const char*, const char* schema, const char* view) {
    SelectAuth* auth = static_cast<SelectAuth*>(data);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
        return SQLITE_OK;
    case SQLITE_READ:
        if (!table) return SQLITE_DENY;
        if (view) return catalog_view(table, view, auth) ? SQLITE_OK : SQLITE_DENY;
        if (schema && strcmp(schema, "temp") == 0) return catalog_view(table, nullptr, auth) ? SQLITE_OK : SQLITE_DENY;
        if (schema && strcmp(schema, "main") != 0) return SQLITE_DENY;
        return sysmaster_table(table, auth) || (!schema && catalog_view(table, nullptr, auth)) ? SQLITE_OK
                                                                                                : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

// Appends one row: the columns separated by '|', NULL as empty.
void add_row(std::string* answer, sqlite3_stmt* stmt) {
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        if (i) *answer += '|';
        const unsigned char* text = sqlite3_column_text(stmt, i);
        if (text) *answer += reinterpret_cast<const char*>(text);
    }
    *answer += '\n';
}

bool only_blanks(const char* text) {
    while (*text && strchr(" \t\r\n", *text)) ++text;
    return !*text;
}

}  // namespace

bool sim_sql_views(SqlRun* run) {
    char* message = nullptr;
    if (sqlite3_exec(run->st->db, VIEWS, nullptr, nullptr, &message) == SQLITE_OK) return true;
    run->error = std::string("Cannot prepare the catalog: ") + (message ? message : "");
    sqlite3_free(message);
    return false;
}

bool sim_sql_select(SqlRun* run, const std::string& statement) {
    if (run->current.empty()) {
        run->error = SQL_NO_DATABASE;
        return false;
    }
    int exists = sim_database_exists(run->st, run->current);
    if (exists != 1) {
        run->error = exists < 0 ? run->st->error : SQL_NO_DATABASE;
        return false;
    }
    sqlite3* db = run->st->db;
    sqlite3_stmt* cur = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE temp.cur SET dbname=?1", -1, &cur, nullptr) != SQLITE_OK) {
        run->error = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(cur, 1, run->current.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(cur);
    sqlite3_finalize(cur);
    if (rc != SQLITE_DONE) {
        run->error = sqlite3_errmsg(db);
        return false;
    }

    SelectAuth auth{run->current == "sysmaster", false};
    sqlite3_set_authorizer(db, authorize, &auth);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, &tail);
    bool ok = rc == SQLITE_OK && stmt && only_blanks(tail) && sqlite3_stmt_readonly(stmt);
    if (!ok) {
        run->error = rc == SQLITE_AUTH || strstr(sqlite3_errmsg(db), "no such table") ? TABLE_NOT_FOUND
                                                                                      : "Syntax error";
    } else if (auth.reads_users && run->server->warmup_left > 0) {
        run->warming = true;
        run->error = WARMING_UP;
        ok = false;
    } else {
        std::string rows;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) add_row(&rows, stmt);
        ok = rc == SQLITE_DONE;
        if (ok) run->answer += rows;
        else run->error = std::string("The query failed: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    return ok;
}
