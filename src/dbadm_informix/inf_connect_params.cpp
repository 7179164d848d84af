// The connection parameters of the active option set and the server
// connection built from them. Names that go into SQL must be identifiers;
// the decrypted password is wiped when the caller is done with it.
#include <cstdlib>
#include <cstring>

#include "dbadm_informix/inf.h"

namespace {

// Reads a connection parameter; with identifier set (a name that goes into
// SQL) the value must also be an identifier. Failures are posted.
int connect_get(const char* name, char* value, bool identifier, const char* error, int code) {
    if (dbadmConnectParamGet(name, value) != 0 || (identifier && !infIdentifierValid(value))) {
        infMessagePut(error, code);
        return 1;
    }
    return 0;
}

char* copy(const char* text) { return strdup(text); }

}  // namespace

void infConnectParamsClear(infConnectParams* params) { explicit_bzero(params, sizeof *params); }

int infConnectParamsGet(infConnectParams* params) {
    if (dbadmAuthParamGet(nullptr, "ttqiv.inf.dbgrp", params->group, nullptr) != 0 ||
        !infIdentifierValid(params->group)) {
        infMessagePut("Error in Getting Zelk Group ID/Database Name", 5007);
        return 1;
    }
    if (connect_get("ttqiv.inf.infsvr", params->server, true, "Error in Getting Informix Server", 5008) != 0 ||
        connect_get("ttqiv.inf.port", params->port, false, "Error in Getting Port number", 5008) != 0 ||
        connect_get("ttqiv.inf.host", params->host, false, "Error in Getting Host Name", 5008) != 0)
        return 1;
    if (dbadmAuthParamGet(params->password, "ttqiv.inf.sysadm", params->login, nullptr) != 0 ||
        !infIdentifierValid(params->login)) {
        explicit_bzero(params->password, sizeof params->password);
        infMessagePut("Error in Getting Informix Admin login/passwd", 5007);
        return 1;
    }
    return connect_get("ttqiv.inf.infdir", params->infdir, false, "Error in Getting Informix Path", 5008);
}

int infConnectionBuild(const infConnectParams* params, infConnection* conn) {
    conn->server = copy(params->server);
    conn->host = copy(params->host);
    conn->port = copy(params->port);
    conn->login = copy(params->login);
    conn->password = copy(params->password);
    if (conn->server && conn->host && conn->port && conn->login && conn->password) return 0;
    infConnectionFree(conn);
    return -1;
}

void infConnectionFree(infConnection* conn) {
    if (conn->password) explicit_bzero(conn->password, strlen(conn->password));
    char* texts[] = {conn->server, conn->host, conn->port, conn->login, conn->password};
    for (char* text : texts) free(text);
    *conn = infConnection{};
}
