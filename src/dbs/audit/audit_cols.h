// The audit-columns table: per table (or table prefix), company number and
// column, whether changes go to the audit trail. Read from lib/audit_cols or
// sent by the client with request 14; the database-specific driver asks it.
#pragma once

#include <cstdint>
#include <cstdio>

struct al_stream;
struct dbs_wire_in;

// Audit levels.
enum { AUDIT_NEVER = 0, AUDIT_SOME_COLUMN = 1, AUDIT_CHANGED = 2, AUDIT_ALWAYS = 3 };
enum { AUDIT_BUCKETS = 221, AUDIT_KEY_SIZE = 64, AUDIT_NAME_MAX = 8 };
enum : int32_t { DBS_E_AUDIT = 254 };

// Request 14's payload into the table; 0, or -1 when the table or an entry
// could not be made (the request answers 254).
int audit_cols_recv(dbs_wire_in* in);
// lib/audit_cols under the installation root; 0 or -1.
int audit_cols_read(void);
// The table in request 14's payload form.
void audit_cols_send(al_stream* out);
void audit_cols_dump(FILE* out);
// The key of a lookup level 1 to 10 into buffer (AUDIT_KEY_SIZE bytes);
// null for another level or a company number outside 0..999.
const char* audit_cols_key(char* buffer, int32_t compnr, int level, const char* table, const char* column);
// 0 not logged, 1 log when changed, 2 log always.
int audit_cols_level(const char* table, int32_t compnr, const char* column);
int audit_cols_table_audited(const char* table, int32_t compnr);
int32_t audit_cols_mtime(void);
int audit_cols_loaded(void);
// Empties the table and the loaded mark (a new installation, tests).
void audit_cols_reset(void);
