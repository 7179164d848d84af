// Running a case: a driver server with the SQLite driver on a temporary
// installation holds the case's tables; a statement goes through the
// SQL-packet request or the query request, and the same SQL runs in SQLite
// on the same file. Answers are compared under the rules of the README.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "diff_model.h"
#include "support/installation.h"

namespace zd {

// One answer: rows of canonical values ("NULL", a number as "%.6f", a text
// without its trailing blanks), or an error, or the server's end.
struct Answer {
    bool crashed = false;
    bool error = false;
    std::string sqlstate, text;  // the error
    int code = 0;                // its native code
    int diagnostics = 0;         // the server's diagnostic records
    std::vector<std::vector<std::string>> rows;
};

class Server {
public:
    explicit Server(const std::vector<Table>& tables);
    ~Server();
    bool ok() const { return ok_; }
    const std::string& failure() const { return failure_; }

    Answer Tree(const Case& c);
    Answer Query(const Case& c);
    Answer Reference(const std::string& sql, const std::vector<ColType>& types);
    // The tables' rows in the file become these (the dictionaries stay).
    void Load(const std::vector<Table>& tables);
    std::string Log();
    // The CPU time the server process has used, in seconds (its CPU clock;
    // clock ticks where that cannot be read).
    double CpuSeconds() const;

private:
    bool Start(bool create);

    zt::Installation root_{zt::Installation::USERS};
    zt::DbsClient client_;
    int32_t session_ = 0;
    int32_t nextStmt_ = 1;
    sqlite3* db_ = nullptr;
    std::vector<Table> tables_;
    bool ok_ = false;
    std::string failure_;
};

// "" when the answers agree; else what differs. ordered: the sort keys
// (column, descending) that the rows must follow.
std::string Compare(const Answer& want, const Answer& got, const std::vector<std::pair<int, bool>>& ordered,
                    const std::vector<ColType>& types);

std::string AnswerText(const Answer& a);

}  // namespace zd
