// The product log of the server that dbsclient talks to: where the server
// writes it, and the messages that one server process wrote into it, so
// that a refusal whose reply carries no text, or a server that ended, is
// told with the server's own reason.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The log file of the server program at path, as the server forms it in
// this environment: with USE_LOGFILE=1, <QHV_LOG, else $QHV/log>/<the
// program's name>.log; "" when its messages go to the system log.
std::string server_log_path(const std::string& server);
// The size of the log now (0 when there is none): a mark for what follows.
off_t server_log_size(const std::string& log);
// The texts of the messages that process pid wrote into the log after the
// mark, in order, each on one line.
std::vector<std::string> server_log_messages(const std::string& log, off_t mark, pid_t pid);
// Where the messages of the server program at path are, for a line that
// sends the reader there: its log file, or the system log.
std::string server_log_place(const std::string& server);
