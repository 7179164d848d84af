// One script line of dbsclient: the request it names, sent and its reply
// printed as one line.
#pragma once

#include <cstdio>
#include <string>

#include "dbsclient/dbsclient.h"

// Runs the line (comments and empty lines do nothing). false for a line
// that names no request or lacks arguments (message in *error), or when the
// server has gone.
bool dbsclient_run_line(zt::DbsClient& client, const std::string& line, FILE* out, std::string* error);
// The replies so far that answered an error (a non-zero errno, a query
// error, an SQL diagnostic).
int dbsclient_failed_requests(void);
// Why path cannot be read as a file ("" when it can): the system's reason,
// "Is a directory" for a folder.
std::string file_problem(const std::string& path);
// The whole file into *text: "" on success, else the reason.
std::string read_text_file(const std::string& path, std::string* text);
