// The logon of the SQLite driver: the driver-information reader finds the
// product user's logon and group in the users and groups files of the
// installation (lib/informix); both passwords must decipher. SQLite needs
// neither, so their plain text is wiped at once. The group names the
// database file and must be a plain name.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "qp/info/qdb_info.h"

namespace {

enum { USER_SECURITY = 514 };

void wipe(char* text, size_t size) {
    volatile char* p = text;
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

int sq_logon(dbs_server_desc* desc) {
    int r = qdb_user_security(desc);
    dbs_capability_block& caps = desc->caps;
    if (caps.logon_user) wipe(caps.logon_user->password, sizeof caps.logon_user->password);
    if (caps.logon_group) wipe(caps.logon_group->password, sizeof caps.logon_group->password);
    if (r != 0) {
        if (caps.logon_group) caps.logon_group->name[0] = 0;  // the next open tries again
        return -1;
    }
    if (!dbs_sql_name_ok(caps.logon_group->name, 64)) {
        dbs_log_printf("\nGroup name '%s' of file '%s' cannot name a database file.", caps.logon_group->name,
                       caps.users_file);
        caps.logon_group->name[0] = 0;
        dbs_errno = USER_SECURITY;
        return -1;
    }
    return 0;
}
