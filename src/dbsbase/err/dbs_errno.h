// dbs_errno: the error code of the whole driver framework, and the codes
// the framework itself raises. The texts are the platform's error table
// (zdb_error_text).
#pragma once

#include <cstdint>

#include "platform/msg/zdb_error_table.h"

// 0: no error. A failing step sets it and returns -1 or NULL; the first
// cause is left for the reply.
extern int32_t dbs_errno;

enum : int32_t {
    DBS_E_ILLEGAL_ARG = 102,
    DBS_E_LOCKED = 107,
    DBS_E_ENDFILE = 110,
    DBS_E_NOREC = 111,
    DBS_E_TRANS_ON = 203,
    DBS_E_READ_ONLY = 204,
    DBS_E_STATE = 215,
    DBS_E_FILE_IO = 311,
    DBS_E_TIMEOUT = 313,
    DBS_E_MEMORY = 501,
    DBS_E_NO_SERVER = 505,
    DBS_E_NO_TABLE = 506,
    DBS_E_TABLE_EXIST = E_ZDB_TABLE_EXIST,
    DBS_E_VERSION = 511,
    DBS_E_BAD_DD = 512,
    DBS_E_NO_DD = 513,
    DBS_E_DB_NOT_ON = 510,
    DBS_E_SECURITY = 514,
    DBS_E_LOST = 522,
    DBS_E_DB_FULL = 523,
    DBS_E_NO_RESOURCE = 525,
    DBS_E_FATAL = E_ZDB_FATAL_START,
};
