// The description of a dd line against the table in the database
// (table_check.h).
#include "table_check.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/user/user.h"
#include "qp/info/qdb_info.h"

namespace {

using zt::dbsclient::DdColumn;
using zt::dbsclient::DdTable;


// A column of the database table as the driver makes it of a description.
struct db_column {
    // The name carries the prefix "t_", dots turned into underscores, and "_1", "_2" and so on for
    // an array or a split value.
    std::string name;
    std::string affinity;
    std::string collation;  // of a text column that is not split, else ""
    // Points into the description's own column list, so a db_column must not outlive the DdTable
    // it was made from.
    const DdColumn* from;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The storage of a client type: its affinity and, for texts, its key
// collation's family.
std::string affinity_of(int c_type, bool array) {
    // An array is stored as BLOB whatever its element type, so this test has to come before the
    // switch on the type.
    if (array) return "BLOB";
    switch (c_type) {
    case 2: case 3: case 7: case 8: case 9: case 10: case 12: return "INTEGER";
    case 4: case 5: return "REAL";
    case 6: case 14: case 17: return "TEXT";
    default: return "BLOB";
    }
}

// One dictionary column gives one database column, or several numbered from 1: an array gives one
// per element, a long value one per piece of kDriverMaxLength. The results keep the order of the
// description, so dd_table_misfit reports the first column of the description that disagrees.
std::vector<db_column> expected_columns(const DdTable& dd) {
    std::vector<db_column> out;
    for (const DdColumn& c : dd.columns) {
        std::string base = "t_" + c.name;
        for (char& ch : base)
            if (ch == '.') ch = '_';
        // Bit 0x200 cancels bit 0x1: a column with both set is handled as a single value and may
        // still be split by its size.
        bool array = (c.flags & 0x1) && !(c.flags & 0x200);
        std::string affinity = affinity_of(c.c_type, array);
        if (array) {
            for (int i = 1; i <= c.elements; ++i) out.push_back({base + "_" + std::to_string(i), affinity, "", &c});
        } else if (c.size > kDriverMaxLength) {
            // Rounds up: a size of 9000 gives (9000 + 3999) / 4000 = 3 pieces, ending in _1, _2
            // and _3. A size of exactly 4000 does not come here and stays one column.
            int parts = (c.size + kDriverMaxLength - 1) / kDriverMaxLength;
            for (int i = 1; i <= parts; ++i) out.push_back({base + "_" + std::to_string(i), affinity, "", &c});
        } else {
            std::string collation;
            // The width is part of the collation's name, which is how a differing text size is
            // noticed later: type 6 with size 30 expects zkey6_30, types 14 and 17 with that size
            // zkey9_30.
            if (affinity == "TEXT") collation = std::string(c.c_type == 6 ? "zkey6_" : "zkey9_") + std::to_string(c.size);
            out.push_back({base, affinity, collation, &c});
        }
    }
    return out;
}

// The width that a key collation zkeyN_W names (-1 for another).
int collation_width(const std::string& collation) {
    // zkey9_30 gives 30. BINARY has no underscore and gives -1, and a name without digits after
    // its last underscore gives 0, so callers take just a result above 0 as a width.
    size_t at = collation.rfind('_');
    return at == std::string::npos ? -1 : atoi(collation.c_str() + at + 1);
}

// The database of the product user's group; "" when none is found.
// The product user's line of the users file: qdb_users_line's result (0
// found, 2 not listed, else unreadable or malformed), with *group, *path.
int users_line(std::string* group, std::string* path) {
    // These checks return before *path is set, so an empty path tells logon_problem that no users
    // file was looked for.
    const char* qhv = getenv("QHV");
    const char* user = env_user_name();
    if (!qhv || !*qhv || !user) return -1;
    *path = std::string(qhv) + "/lib/informix/inf_users";
    std::ifstream file(*path);
    std::stringstream text;
    text << file.rdbuf();
    std::string login, stored;
    if (!file) return -1;
    return qdb_users_line(text.str().c_str(), user, &login, &stored, group);
}

std::string database_path() {
    const char* qhv = getenv("QHV");
    std::string group, users;
    if (users_line(&group, &users) != 0 || group.empty()) return "";
    // Building a string from qhv needs it non-null, which holds here: users_line returns 0 only
    // after it has checked QHV itself.
    std::string path = std::string(qhv) + "/db/" + group + ".sqlite";
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : "";
}

struct table_column {
    std::string name, affinity, collation;
    // Set once a described column has matched; what is still unset at the end is a column that the
    // description does not know.
    bool used = false;
};

// The columns of the table, none when it is not there.
std::vector<table_column> table_columns(sqlite3* db, const std::string& table) {
    // An empty result stands for a failed query as well as for a missing table; dd_table_misfit
    // treats both as nothing to compare.
    std::vector<table_column> out;
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT name, upper(type) FROM pragma_table_info(?1)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        table_column c;
        // SQLite's text pointers last only until the next step or the finalize, so the values are
        // copied into strings here.
        c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        c.affinity = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        out.push_back(c);
    }
    // An open statement would make the caller's sqlite3_close fail with SQLITE_BUSY and leave the
    // connection open.
    sqlite3_finalize(st);
    // table_info does not report collations, so they are asked for column by column. A column
    // declared without one reports BINARY.
    for (table_column& c : out) {
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(db, "main", table.c_str(), c.name.c_str(), nullptr, &collation, nullptr,
                                          nullptr, nullptr) == SQLITE_OK && collation)
            c.collation = collation;
    }
    return out;
}

}  // namespace

std::string dd_table_misfit(const DdTable& dd, int phys_compnr, bool* found) {
    *found = false;
    std::string path = database_path();
    if (path.empty()) return "";
    sqlite3* db = nullptr;
    // Read-only mode also keeps SQLite from creating the file if it has vanished since
    // database_path looked.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 usually hands out a handle even when it fails, and that has to be closed
        // too; closing a null one does nothing.
        sqlite3_close(db);
        return "";
    }
    // Waits up to 10 seconds for a lock held by another process before a read fails.
    sqlite3_busy_timeout(db, 10000);
    char name[24];
    // At most 8 characters of the name and at least three digits: ttitm001 with company 0 gives
    // ttitm001000. The longest int takes 11 characters, so 24 bytes are enough.
    snprintf(name, sizeof name, "%.8s%03d", dd.name.c_str(), phys_compnr);
    const std::string table = name;
    std::vector<table_column> have = table_columns(db, table);
    sqlite3_close(db);
    if (have.empty()) return "";
    *found = true;
    const std::string of = "the dd of " + dd.name + " ";
    for (const db_column& want : expected_columns(dd)) {
        table_column* match = nullptr;
        // SQLite compares column names without regard to case, so both sides are lowered.
        for (table_column& c : have)
            if (lower(c.name) == lower(want.name)) match = &c;
        if (!match)
            return of + "has the column " + want.from->name + ", which the table " + table + " lacks (no " + want.name + ")";
        match->used = true;
        if (match->affinity != want.affinity)
            return of + "gives " + want.from->name + " the type " + want.affinity + ", the table " + table + " has " +
                   match->name + " of type " + match->affinity;
        // Numbers, blobs and split texts expect no collation and are not checked for one. The
        // expected name is already in lower case.
        if (!want.collation.empty() && lower(match->collation) != want.collation) {
            int width = collation_width(match->collation);
            return of + "gives " + want.from->name + " " + std::to_string(want.from->size) + " bytes, the table " +
                   table + " has " + match->name +
                   (width > 0 ? " of " + std::to_string(width) + " bytes" : " with the collation " + match->collation);
        }
    }
    // The server's own columns (hidden ones: the prefix and "_") are not
    // the description's.
    for (const table_column& c : have)
        if (!c.used && lower(c.name).rfind("t__", 0) != 0)
            return "the table " + table + " has the column " + c.name + ", which " + of + "does not describe";
    return "";
}

std::string logon_problem() {
    std::string group, path;
    const char* user = env_user_name();
    int r = users_line(&group, &path);
    if (r == 0) return "";
    std::string who = std::string("the product user ") + (user ? user : "") + " (QHV_USER)";
    if (path.empty()) return "";
    if (r == 2) return who + " is not in " + path + " (mkroot --user NAME lays a root out for another user)";
    // users_line's result does not tell an unreadable file from a malformed line here, so the file
    // is opened again to choose the message.
    std::ifstream file(path);
    if (!file) return "cannot read " + path + ": " + strerror(errno);
    return "the line of " + who + " in " + path + " is not a user, a login and a group";
}
