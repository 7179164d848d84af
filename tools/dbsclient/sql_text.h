// The sql request of dbsclient: a small SELECT in SQL text becomes the
// row-source tree that the SQL-packet request carries.
//
//   SELECT * | COLUMN, ... FROM TABLE [WHERE COLUMN OP VALUE [AND ...]]
//     [ORDER BY COLUMN [ASC | DESC], ...]
//
// TABLE is a table whose description a dd line sent, as its name or its
// physical name (the name and three digits of the company number:
// ttitm001000); COLUMN a column of it, with or without the prefix t_; OP one
// of = <> != < <= > >=; VALUE a number or a text in single quotes. A
// column of ORDER BY is one of the selected columns. The reference
// counters (Refcntd, Refcntu) are the server's own, no columns of a
// SELECT: one naming them is refused with that reason; * is the others.
#pragma once

// What the sql request takes, for its complaints and dbsclient --help.
#define DBSCLIENT_SQL_SUBSET                                                              \
    "SELECT * | COLUMN, ... FROM TABLE [WHERE COLUMN OP VALUE [AND ...]]\n"              \
    "  [ORDER BY COLUMN [ASC | DESC], ...]\n"                                            \
    "with OP one of = <> != < <= > >= and VALUE a number or a 'text'; no functions\n"    \
    "(COUNT(*) ...), expressions, joins, OR or parentheses.\n"

#include <map>
#include <string>

#include "dbsclient/dbssql.h"
#include "dbsclient/dd_builder.h"

struct sql_select {
    zt::SqlTokens tree;  // the statement's row-source tree
    std::string kinds;   // the result columns' kinds, as DecodeSqlRows takes them
    std::string table;   // the table's name and company number
    int compnr = 0;
};

// The tree of a SELECT over the described tables: true, or false with the
// reason in *error.
bool sql_select_parse(const std::string& text, const std::map<std::string, zt::dbsclient::DdTable>& tables,
                      sql_select* out, std::string* error);
