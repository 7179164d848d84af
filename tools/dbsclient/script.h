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
// The server program's path, whose product log tells why an open was
// refused when its reply cannot (server_log.h).
void dbsclient_set_server(const std::string& server);
// The server's process: the client's child, else what init answered.
pid_t dbsclient_server_pid(const zt::DbsClient& client);
// The replies so far that answered an error (a non-zero errno, a query
// error, an SQL diagnostic).
int dbsclient_failed_requests(void);
// Why path cannot be read as a file ("" when it can): the system's reason,
// "Is a directory" for a folder.
std::string file_problem(const std::string& path);
// The whole file into *text: "" on success, else the reason.
std::string read_text_file(const std::string& path, std::string* text);
