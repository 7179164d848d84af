// Discovery: the default configuration data file, the two option sets with
// the parameters the installer must fill in, and the help identifiers.
#include "dbadm/dbadm_backend.h"
#include "dbadm_informix/inf.h"

namespace {

// Adds the parameters of every option set in order; 0 or 1.
int params_add(void) {
    // One row per parameter. The function pointer lets connection and authentication parameters
    // share a table, so their order across both kinds is simply the order of the rows; error and
    // code are posted when the row's call fails.
    struct step {
        int (*add)(const char* name, const char* value, int kind);
        const char* name;
        const char* value;
        int kind;
        const char* error;
        int code;
    };
    // The wrappers take name before value and swap them for the dbadm calls, which want the value
    // first. They capture nothing, which is what lets them convert to the plain pointer in step.
    // The kind is dropped here, so connection rows carry 0.
    auto connect = [](const char* name, const char* value, int) { return dbadmConnectParamAdd(value, name); };
    auto auth = [](const char* name, const char* value, int kind) { return dbadmAuthParamAdd(value, name, kind); };
    const step steps[] = {
        {connect, "ttqiv.inf.port", "", 0, "Error in exposing Port number", 5002},
        {connect, "ttqiv.inf.dbloc", "en_US.819", 0, "Error in exposing DB_LOCALE", 5002},
        {connect, "ttqiv.inf.clloc", "en_US.819", 0, "Error in exposing CLIENT_LOCALE", 5002},
        {auth, "ttqiv.inf.sysadm", "informix", DBADM_AUTH_DBA, "Error in exposing Informix Admin LoginID", 5001},
        {auth, "ttqiv.inf.cur_user", "", DBADM_AUTH_CURRENT_USER, "Error in adding connect attribute", 5002},
        {auth, "ttqiv.inf.dbgrp", "zelkdb", DBADM_AUTH_GROUP, "Error in exposing Zelk Group Auth param", 5001},
        {connect, "ttqiv.inf.host", "", 0, "Error in exposing Host Name param", 5002},
        {connect, "ttqiv.inf.infdir", "", 0, "Error in exposing Informix Dir Param", 5002},
        {connect, "ttqiv.inf.infsvr", "", 0, "Error in exposing Informix Server Param", 5002},
    };
    for (const step& s : steps) {
        // Stops at the first refusal. Parameters added by earlier rows stay added.
        if (s.add(s.name, s.value, s.kind) != 0) {
            infMessagePut(s.error, s.code);
            return 1;
        }
    }
    return 0;
}

// The help identifiers in order; 0, or 1 after the help-identifier error.
int help_ids_put(void) {
    // Each pair is a help topic and the number stored for it.
    static const int ids[][2] = {
        {DBADM_HELP_OPTION_SET, 5201},    {DBADM_HELP_AUTHENTICATION, 5202}, {DBADM_HELP_CONNECT, 5203},
        {DBADM_HELP_CONFIGURATION, 5204}, {DBADM_HELP_STORAGE, 5205},        {DBADM_HELP_STORAGE_FILE, 5206},
        {DBADM_HELP_RESOURCE, 5207},      {DBADM_HELP_PARAM_FILE, 5208},
    };
    for (const auto& id : ids) {
        if (dbadmHelpIdPutValue(id[0], id[1]) != 0) {
            // Failures here are reported through the dbadm layer's own help error, not through
            // infMessagePut as elsewhere in discovery.
            dbadmHelpIdError();
            return 1;
        }
    }
    return 0;
}

}  // namespace

int infDiscovery(void) {
    // Done first, so a failure to write the file returns before any option set has been created.
    if (infConfigFileWriteDefault() != 0) {
        infMessagePut("Error in generating inf_config.dat file ", 5209);
        return 1;
    }
    if (dbadmOptionSetCreate(DBADM_OPTION_SET_LOCAL) != 0) {
        infMessagePut("Error in exposing Local option set", 5000);
        return 1;
    }
    if (dbadmOptionSetCreate(DBADM_OPTION_SET_REMOTE) != 0) {
        infMessagePut("Error in exposing Remote option set", 5000);
        return 1;
    }
    // The || stops early: help identifiers are stored only after every parameter was added. Both
    // helpers have posted their own error by then, so nothing more is posted here.
    return params_add() != 0 || help_ids_put() != 0 ? 1 : 0;
}
