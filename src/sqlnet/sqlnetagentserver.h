// The network agent's server: the SQL-packet request's entry, the packet
// dispatcher, the per-statement state machine and its replies (rows, row
// counts, diagnostic records), and the missing-dictionaries road with its
// pending-packet replay. A request is packets (a bs4 body length, then the
// body); each body starts with its scope token.
#pragma once

#include <cstdint>

class SQLTokenString;
class SQLException;
struct NetStmt;

// The SQL request's entry, called by the server program's request loop
// (src/loop). Every failure travels inside the reply; the entry returns
// normally.
void SQLNetAgentServerPacketsHandler(const char* packet, int32_t length, const char** reply,
                                     int32_t* reply_length);
// The reply to a request of length bytes, longer than limit (dbs_wire_max),
// whose bytes were dropped but for its head: a diagnostic record that names
// the limit, for the statement of its first packet (0 when that is not a
// statement packet). Its packets do not run.
void SQLNetAgentRefuseRequest(const char* head, int32_t headLength, int32_t length, int32_t limit,
                              const char** reply, int32_t* reply_length);
// Sets the driver server's call into the agent (dbs/handover): the end of a
// session. Run by the server program's start-up (dbs_loop_serve_sql).
void SQLNetAgentRegisterWithServer();

// Runs every packet of request from its read position to its end; 1 when
// it stopped at a Prepare whose dictionaries the peer must send (the rest
// is saved as the pending packets).
int HandlePackets(SQLTokenString& request, SQLTokenString& reply);
// The registered statement of id, or NULL.
NetStmt* FindNetStmt(int32_t id);
// Appends a diagnostic record for id (its state, SQLSTATE, code, text).
void HandleStmtError(int32_t id, const SQLException& x, SQLTokenString& reply);
// 1 when a missing-dictionaries reply was appended for the tables of the
// request from its read position on.
int HandleMissingDDs(SQLTokenString& request, SQLTokenString& reply);
// The SQL-packet request's reply of the language level (driver packet 7).
void HandleLanguageLevel(SQLTokenString& reply, SQLTokenString& request);
