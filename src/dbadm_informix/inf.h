// The Informix back end's shared pieces: failure messages, the
// configuration data file, the connection parameters and the server
// connection built from them, and the rule for names that go into SQL.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dbadm/dbadm.h"
#include "standins/informix/onw.h"

// Longest name that the back end puts into SQL.
enum { INF_IDENTIFIER_MAX = 128 };

// Posts a failure: code in decimal as ERROR_CODE, text as ERROR_MESSAGE; 0.
int infMessagePut(const char* message, int code);

// 1 when name is letters, digits and '_', starts with a letter or '_' and
// has 1 to INF_IDENTIFIER_MAX characters; else 0.
int infIdentifierValid(const char* name);

// The path of inf_config.dat below the installation's tmp directory (from
// the environment's QHV), built once; NULL when QHV is unset or too long.
const char* infConfigFilePath(void);
// Writes the default inf_config.dat whole; 0 or -1.
int infConfigFileWriteDefault(void);
// The number of complete (line-ended) lines of an open configuration file;
// -1 on a read error.
int infConfigLineCount(FILE* file);
// Exposes the class B records of the first count lines of inf_config.dat
// as configuration parameters of the option set; 0 or 1.
int infConfigParamsExpose(int option_set_number, int count);

// The connection parameters of the active option set.
struct infConnectParams {
    char group[DBADM_VALUE_SIZE];     // database group, also the database's name
    char server[DBADM_VALUE_SIZE];
    char port[DBADM_VALUE_SIZE];
    char host[DBADM_VALUE_SIZE];
    char login[DBADM_VALUE_SIZE];     // administrator
    char password[DBADM_VALUE_SIZE];  // administrator's, decrypted
    char infdir[DBADM_VALUE_SIZE];
};

// Reads the parameters (failures posted); 0 or 1. The caller clears them
// with infConnectParamsClear.
int infConnectParamsGet(infConnectParams* params);
void infConnectParamsClear(infConnectParams* params);

// Fills conn with private copies of the parameters; 0, or -1 when memory
// runs out (conn then holds nothing). infConnectionFree wipes the password
// and frees the copies; it may be called on an empty connection.
int infConnectionBuild(const infConnectParams* params, infConnection* conn);
void infConnectionFree(infConnection* conn);

// 1 when one line of an SQL answer is exactly text.
int infAnswerHasLine(const char* answer, const char* text);

// Chunks of a dbspace: a size in MB as KB for the 32-bit call, computed in
// 64 bits; 0, or -1 when it is not positive or does not fit. A chunk path
// must be absolute and not empty; 1 when it is, else 0.
int infChunkSizeKb(int64_t size_mb, int32_t* size_kb);
int infChunkPathValid(const char* path);
