// Setting up a new database: the next sizes of its system tables, the
// roles and privileges of the group and the product user, and the driver's
// lock-timeout resource.
#include <cstring>

#include "dbadm_informix/inf_add.h"
#include "platform/env/env.h"

namespace {

enum { SQL_SIZE = 1024 };

// Joined with semicolons, the nine statements take 415 characters, well within SQL_SIZE. A further
// entry also needs another %s and another argument in infAlterSysTables.
const char* const ALTER_STATEMENTS[] = {
    "ALTER TABLE syscoldepend MODIFY NEXT SIZE 5856", "ALTER TABLE syscolumns MODIFY NEXT SIZE 6720",
    "ALTER TABLE sysconstraints MODIFY NEXT SIZE 26528", "ALTER TABLE sysdistrib MODIFY NEXT SIZE 6944",
    "ALTER TABLE sysfragments MODIFY NEXT SIZE 4352", "ALTER TABLE sysindices MODIFY NEXT SIZE 17600",
    "ALTER TABLE sysobjstate MODIFY NEXT SIZE 23328", "ALTER TABLE systabauth MODIFY NEXT SIZE 2720",
    "ALTER TABLE systables MODIFY NEXT SIZE 1472",
};

}  // namespace

int infAlterSysTables(const infConnection* conn, const char* database) {
    // Any non-null result skips the step and counts as success; the value itself is not looked at.
    if (al_getenv("DISABLE_ALTER_SYSTABLES", false)) return 0;
    const char* const* s = ALTER_STATEMENTS;
    char sql[SQL_SIZE];
    if (infSqlFormat(sql, sizeof sql, "%s;%s;%s;%s;%s;%s;%s;%s;%s", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7],
                     s[8]) != 0)
        return infMessagePut("Error in alter systables", 5205), 1;
    infOnwStatus status = {};
    // The nine statements go out as one batch, so a single status and a single message cover them
    // all.
    if (infSqlRun(conn, database, sql, &status) != 0) return infMessagePut("Error in alter systables", 5205), 1;
    return 0;
}

// Both names are put between quotes in SQL, so they are checked as identifiers first; a null name
// is refused too. With database "zelkdb" and user "qiv" the steps create role 'zelkdbr', make
// 'zelkdb' a DBA, then grant the role, connect and resource to 'qiv'. The role has to exist before
// it can be granted, so the order of the table matters.
int infRolesGrant(const char* database, const infConnection* conn, const char* user) {
    if (!infIdentifierValid(database) || !infIdentifierValid(user))
        return infMessagePut("Error in Creating Role", 5205), 1;
    struct {
        const char* format;
        const char* first;
        const char* second;
        const char* error;
    } const steps[] = {
        {"create role '%sr';", database, nullptr, "Error in Creating Role"},
        {"grant dba to '%s';", database, nullptr, "Error in granting dba  to the group user"},
        {"grant '%sr' to '%s';", database, user, "Error in granting role to user"},
        {"grant connect to '%s';", user, nullptr, "Error in granting connect to user "},
        {"grant resource to '%s';", user, nullptr, "Error in granting resource to user "},
    };
    // The first failing step ends the loop with its own message. Steps already done are not undone
    // here.
    for (const auto& step : steps) {
        char sql[SQL_SIZE];
        // A null second name marks a format with one %s. The two calls keep the number of
        // arguments equal to the number of placeholders.
        int formatted = step.second ? infSqlFormat(sql, sizeof sql, step.format, step.first, step.second)
                                    : infSqlFormat(sql, sizeof sql, step.format, step.first);
        infOnwStatus status = {};
        if (formatted != 0 || infSqlRun(conn, database, sql, &status) != 0)
            return infMessagePut(step.error, 5205), 1;
    }
    return 0;
}

int infLockTimeoutResource(void) {
    int result = dbadmResourceLockTimeoutSet();
    if (result != 0) infMessagePut("Error in adding resource", 5019);
    return result;
}
