// What the information-file modules share: the cache of the logon texts,
// the error record's report, and the line walk.
#pragma once

#include <string>

enum { QDB_E_SECURITY = 514 };

// Overwrites a text that may hold a password, then empties it.
void qdb_wipe(std::string* s);
// Drops the cached users and groups texts (wiped first).
void qdb_info_drop_logon_texts(void);
// Starts the error record with context, appends the message; -1.
int qdb_info_fail(const char* context, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// The lines of a text one after another, without their line ends (a
// carriage return before the line end goes with it).
struct qdb_line_walk {
    const char* at;
    bool next(std::string* line);
};
