// The client connection test: with the client run-time, the database group
// and then the product user connect to the new database.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbadm_informix/inf_add.h"
#include "platform/text/snprintf.h"
#include "standins/informix/esql.h"

namespace {

// Proves that two users can log on to the new database through the ESQL client library. The
// settings are read first and exported to the client's environment, which must be in place before
// the first connect; then each user connects and disconnects in turn. The product user is tried
// only after the database group's user got through. A failed read or connect posts one message and
// yields 1.
enum { MESSAGE_SIZE = 1024, REPORT_SIZE = 2049 };

// Holds no password: that stays in a separate buffer, which infEsqlConnectionTest wipes.
struct client_settings {
    char infdir[DBADM_VALUE_SIZE];
    char server[DBADM_VALUE_SIZE];
    char group[DBADM_VALUE_SIZE];
    char dbloc[DBADM_VALUE_SIZE];
    char clloc[DBADM_VALUE_SIZE];
};

// Puts NAME=value into the client's environment; the entry stays for the
// rest of the process, as the client keeps it.
void client_putenv(const char* name, const char* value) {
    std::string entry = std::string(name) + "=" + value;
    char* kept = strdup(entry.c_str());
    if (kept) esql_putenv(kept);
}

// The SQL code's message with its "%s" replaced by the communication
// area's text (the message is never used as a format).
std::string sql_message(int32_t code) {
    char text[MESSAGE_SIZE] = "";
    int32_t length = 0;
    if (esql_message(code, text, sizeof text, &length) != 0) text[0] = '\0';
    std::string message = text;
    size_t at = message.find("%s");
    if (at != std::string::npos) {
        const esqlSqlca* ca = esql_comm_area();
        // Only the first "%s" is replaced. strnlen bounds the read, since sqlerrm need not end in
        // a NUL within its array.
        message.replace(at, 2, ca ? std::string(ca->sqlerrm, strnlen(ca->sqlerrm, sizeof ca->sqlerrm)) : "");
    }
    return message;
}

// Connects as user; 0, or 1 with the failure posted.
int try_connect(const client_settings* s, const char* user, const char* password) {
    esqlUser* record = esql_user_new(user, password);
    esql_connect(1, nullptr, s->group, nullptr, record, 0);
    esql_user_free(&record);
    const int32_t* sqlcode = esql_sqlcode();
    // Copied at once, because later ESQL calls may change the value behind the pointer. No code at
    // all counts as a failure, -1.
    int32_t code = sqlcode ? *sqlcode : -1;
    if (code == 0) {
        esql_disconnect(3, nullptr, 0, 0);
        return 0;
    }
    // Built before the disconnect, as it draws on the communication area of the failed connect.
    std::string message = sql_message(code);
    char report[REPORT_SIZE];
    al_snprintf(report, sizeof report,
                "Informix ESQL connection test failed. Connection settings INFORMIXDIR=%s INFORMIXSERVER=%s "
                "DATABASE=%s USER=%s . Error information SQLCODE=%d MESSAGE= %s ",
                s->infdir, s->server, s->group, user, static_cast<int>(code), message.c_str());
    esql_disconnect(3, nullptr, 0, 0);
    infMessagePut(report, 5218);
    return 1;
}

// Stops at the first value that cannot be read. infMessagePut returns 0, so the comma expression
// supplies the 1. The name stored in group is both the first user and the database that both users
// connect to.
int settings_get(client_settings* s, char* password) {
    if (dbadmConnectParamGet("ttqiv.inf.infdir", s->infdir) != 0)
        return infMessagePut("Error in Getting Informix Path", 5008), 1;
    if (dbadmConnectParamGet("ttqiv.inf.infsvr", s->server) != 0)
        return infMessagePut("Error in Getting Informix Server", 5008), 1;
    if (dbadmAuthParamGet(password, "ttqiv.inf.dbgrp", s->group, nullptr) != 0)
        return infMessagePut("Error in getting database group user", 5007), 1;
    if (dbadmConnectParamGet("ttqiv.inf.dbloc", s->dbloc) != 0)
        return infMessagePut("Error in Getting DB_LOCALE", 5008), 1;
    if (dbadmConnectParamGet("ttqiv.inf.clloc", s->clloc) != 0)
        return infMessagePut("Error in Getting CLIENT_LOCALE", 5008), 1;
    return 0;
}

}  // namespace

int infEsqlConnectionTest(void) {
    client_settings s = {};
    char password[DBADM_VALUE_SIZE] = "";
    int result = settings_get(&s, password);
    if (result == 0) {
        client_putenv("INFORMIXDIR", s.infdir);
        client_putenv("INFORMIXSERVER", s.server);
        client_putenv("DB_LOCALE", s.dbloc);
        client_putenv("CLIENT_LOCALE", s.clloc);
        result = try_connect(&s, s.group, password);
    }
    // Wiped before result is looked at, since settings_get may fail on a locale after it has
    // already filled the password.
    explicit_bzero(password, sizeof password);
    if (result != 0) return result;

    char user[DBADM_VALUE_SIZE] = "";
    if (dbadmAuthParamGet(password, "ttqiv.inf.cur_user", user, nullptr) != 0) {
        explicit_bzero(password, sizeof password);
        return infMessagePut("Error in getting current user", 5007), 1;
    }
    // The database is still s.group; only the user and password differ from the first attempt.
    result = try_connect(&s, user, password);
    explicit_bzero(password, sizeof password);
    return result;
}
