// Running SQL statements on the simulated server. A SELECT runs as SQL
// against the catalog tables (sim_select.cpp); the statements that change
// the server (DATABASE, CONNECT TO, CREATE and DROP DATABASE, CREATE ROLE,
// GRANT, ALTER TABLE ... MODIFY NEXT SIZE) are read and carried out with
// bound parameters (sim_statements.cpp). Names reach the state only as
// bound values.
#pragma once

#include <string>

#include "standins/informix/sim_state.h"

// One SQL call in progress.
struct SqlRun {
    SimState* st = nullptr;
    const SimServer* server = nullptr;
    std::string login;     // the administrator who runs the statements
    std::string current;   // the current database ("" none)
    std::string answer;    // the answers so far
    std::string error;     // why the last statement failed
    bool warming = false;  // it failed because the server warms up
};

// Runs one statement: false with run->error.
bool sim_sql_statement(SqlRun* run, const std::string& statement);
// Runs one SELECT statement; its rows go to run->answer.
bool sim_sql_select(SqlRun* run, const std::string& statement);
// Creates the per-call views of the per-database catalog tables.
bool sim_sql_views(SqlRun* run);

// Messages shared by the statements.
extern const char SQL_NO_DATABASE[];
