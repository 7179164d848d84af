// Reading and changing the simulated server's catalog: databases with their
// users and system tables, dbspaces with their space, accounts and onconfig
// parameters. Functions that answer a question give 1 (yes / found), 0 (no)
// or -1 (error in st->error); the others give false with st->error.
#pragma once

#include <cstdint>
#include <string>

#include "standins/informix/sim_state.h"

// The log modes of a database.
struct SimLogMode {
    bool logging;   // the database is logged
    bool buffered;  // with buffered logging
    bool ansi;      // an ANSI database (unbuffered logging)
};

// Adds a database (owner gets 'D') with its system tables.
bool sim_database_add(SimState* st, const std::string& name, const std::string& owner, int64_t dbsnum,
                      SimLogMode mode);
// Removes a database with its users, roles and tables.
bool sim_database_drop(SimState* st, const std::string& name);
int sim_database_exists(SimState* st, const std::string& name);
// True for sysmaster, sysutils and sysadmin.
bool sim_database_system(const std::string& name);

// A user's or role's usertype in a database: 'D', 'R', 'C' or 'G' (role).
int sim_usertype(SimState* st, const std::string& db, const std::string& user, std::string* type);
// DBA in the database, or DBA of the server (DBA in sysmaster).
int sim_is_dba(SimState* st, const std::string& db, const std::string& login);

// A dbspace with the size of its chunks and the space its logs take.
struct SimDbspace {
    int64_t dbsnum = 0;
    std::string name;        // as created
    bool temporary = false;
    int64_t size_kb = 0;     // all chunks
    int64_t used_kb = 0;     // logical logs, and the physical log when it is here
    int64_t physlog_kb = 0;  // the physical log's part of used_kb
};
int sim_dbspace_find(SimState* st, const char* name, SimDbspace* out);

// Accounts: administrators (admin) or OS users. Adding replaces the
// password of an existing account.
bool sim_account_add(SimState* st, bool admin, const char* name, const char* password);
int sim_account_check(SimState* st, bool admin, const char* name, const char* password);

// onconfig parameters (sysconfig), without the call history.
bool sim_config_set(SimState* st, const char* name, const char* value);
int sim_config_get(SimState* st, const char* name, std::string* value);
