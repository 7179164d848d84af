// The steps of database creation, removal and the client connection test,
// and the record reader of inf_config.dat.
#pragma once

#include <cstdio>

#include "dbadm_informix/inf.h"

// One record of inf_config.dat. A field that a line lacks keeps the
// previous line's content, so one record is reused from line to line.
enum { INF_RECORD_SIZE = 256, INF_RECORD_FIELDS = 7 };
enum { INF_FIELD_KIND, INF_FIELD_NAME, INF_FIELD_VALUE, INF_FIELD_CLASS, INF_FIELD_N1, INF_FIELD_N2, INF_FIELD_TYPE };
struct infConfigRecord {
    char field[INF_RECORD_FIELDS][INF_RECORD_SIZE];
};
// Reads the next line into record; 0, or -1 for a missing, over-long or
// empty line.
int infConfigRecordRead(FILE* file, infConfigRecord* record);
// 1 when the record is of kind "C" and the given class.
int infConfigRecordIs(const infConfigRecord* record, const char* klass);

// Database and log modes noted from the class B records.
struct infDatabaseModes {
    int ansi;
    int buffered;
};
// Sets the tape parameters that the installer changed and notes the
// modes; 0 or 1 (posted).
int infConfigClassBApply(const infConnection* conn, infDatabaseModes* modes);
// Sets every class A record on the server; 0 or 1 (posted).
int infConfigParamsApply(const infConnection* conn);

// Dbspaces, physical and logical logs, restart and the on-line wait; 0 or 1
// (posted).
int infStoragePrepare(const infConnection* conn);
int infServerRestart(const infConnection* conn);

int infAlterSysTables(const infConnection* conn, const char* database);
int infRolesGrant(const char* database, const infConnection* conn, const char* user);
int infLockTimeoutResource(void);
int infEsqlConnectionTest(void);

// Reads the connection parameters and builds the connection; 0, or 1 with
// "Error in Getting Connection Parameters" posted. The caller clears params
// and frees conn on every path.
int infConnectionOpen(infConnectParams* params, infConnection* conn);

// Runs sql in database and frees the answer; the status word (status is
// filled for the caller's message). With has set, *has tells whether the
// answer held that text.
int infSqlRun(const infConnection* conn, const char* database, const char* sql, infOnwStatus* status,
              const char* text = nullptr, int* has = nullptr);
// Formats one statement with names that passed infIdentifierValid; 0, or
// -1 when it does not fit.
int infSqlFormat(char* sql, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
