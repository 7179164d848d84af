// The driver information files that the installation tool writes: driver
// parameters and storage clauses per table and index, the users and groups
// files of the database logon, and the maintenance rewrite of one file
// under a lock. Paths come from the driver descriptor and are relative to
// the installation root. Failures are explained in the error-detail record
// and return -1.
#pragma once

#include <cstdint>
#include <string>

struct dbs_server_desc;
struct dbs_logon_user;
struct dbs_logon_group;

// --- parameter lookups ("T" for the table, "I<n>" for index n) ---

// The octal flags of the first line that selects the table, company and
// kind; flags are left alone when no line does or its flags are invalid.
// 0, or -1 when no parameter file can be read.
int qdb_get_driver_params(const char* table, int32_t* flags, int32_t compnr, const char* kind);
// The storage clause of the first selecting line, or an empty text (size
// bytes at clause). 0, or -1 when no file can be read or the clause does
// not fit.
int qdb_get_storage_params(char* clause, int32_t size, const char* table, int32_t compnr, const char* kind);
// The clause of the first storage line whose kind field selects tables,
// whatever its other fields; empty when none.
void qdb_get_default_storage(char* clause, int32_t size);

// --- the database logon ---

// Fills the descriptor's logon records from the users and groups files.
// 0; -1 with dbs_errno 514 (user or group not listed, a file unreadable or
// malformed) or 501.
int qdb_user_security(dbs_server_desc* desc);
// The fields of the user's line in the text of a users file: the logon
// name, the stored (enciphered) password and the group name. 0 found, 2
// not listed, -1 a line of the wrong form.
int qdb_users_line(const char* text, const char* name, std::string* login, std::string* stored, std::string* group);
// The user's line: logon name and decrypted password, and the group name.
// 0 found, 2 not listed, -1 failure.
int qdb_users_lookup(const char* path, dbs_logon_user* user, dbs_logon_group* group, const char* name);
// The group's decrypted password. 0 found, 2 not listed, -1 failure.
int qdb_groups_lookup(const char* path, const char* name, dbs_logon_group* group);
// Wipes and frees the descriptor's logon records.
void qdb_user_security_free(dbs_server_desc* desc);
// The first field of the next listed line of the users (file 1) or groups
// file; restart begins at the first line. 1 with name (size bytes), 2 when
// there is none, -1 when the file cannot be read.
int qdb_info_next_name(const char* path, char* name, int32_t size, int file, int restart);

// --- the cached texts ---

// The whole text of an information file (cached; an empty file gives an
// empty text). 0, or -1 with an empty text.
int qdb_read_info_file(const char* path, const char** text);
// Drops every cached text.
void qdb_info_free(void);

// --- maintenance: begin, one edit, then commit or abort ---

enum { QDB_LOCK_TAKE = 4, QDB_LOCK_RELEASE = 0 };
enum { QDB_EDIT_APPEND = 1, QDB_EDIT_REMOVE = 2, QDB_EDIT_REPLACE = 3 };
int qdb_info_lock(int mode, const char* path);
int qdb_info_edit_begin(const char* path);
// Writes the file's copy "<path>-" with the edit applied: 1 when a line was
// appended, removed or replaced, 0 when no line began with key, -1.
int qdb_info_edit_lines(const char* path, int mode, const char* key, const char* line);
int qdb_info_edit_commit(const char* path);
int qdb_info_edit_abort(const char* path);
