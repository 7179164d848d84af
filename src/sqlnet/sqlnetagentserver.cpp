// The agent's entry, dispatcher, statement packets and replies.
#include "sqlnet/sqlnetagentserver.h"

#include "sql/expr/sqltextcontent.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/handover/dbs_handover.h"
#include "dbs/trace/dbs_trace.h"
#include "platform/log/log.h"
#include "sql/common/sqllogger.h"
#include "sqlnet/sqlnetagentstatics.h"
#include "sqlnet/sqlnetprotocol.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqlparamvalue.h"

namespace {

const char SERVER_FILE[] = "sqlnetagentserver";

// Native code of a table whose schema is not available.
enum : int32_t { MISSING_SCHEMA = 513 };

// The body of one reply: a bs4 placeholder patched with the body's length.
struct ReplyPacket {
    explicit ReplyPacket(SQLTokenString& r) : reply(r), start(r.GetLength()) { reply.AppendBs4(0); }
    void End() { reply.PatchLength(start, reply.GetLength() - start - 5); }
    SQLTokenString& reply;
    int32_t start;
};

void ReplyRowsProcessed(SQLTokenString& reply, int32_t id, int32_t count) {
    ReplyPacket p(reply);
    reply.AppendToken(SQLNWTNrRowsProcessed);
    reply.AppendBs4(id);
    reply.AppendBs4(count);
    p.End();
}

void HandlePrepare(int32_t id, SQLTokenString& request) {
    int32_t kind = request.ReadBs4();
    std::unique_ptr<NetStmt> s(new NetStmt());
    int first = request.PeekToken();
    s->isQuery = first == SQLNWTETDelete || first == SQLNWTETUpdate ? 0 : 1;
    s->statement.reset(new SQLNetAgentStatement(kind, request));
    s->statement->Optimize();
    s->statement->Prepare(id);
    if (s->isQuery) {
        int32_t n = s->statement->GetNumCols();
        s->columnMap.reset(new SQLValueStore*[n > 0 ? n : 1]);
        for (int32_t i = 0; i < n; i++) s->columnMap[i] = s->statement->GetValueStoreAddr(i);
        s->rowSet.reset(new SQLNetworkRowSet(n));
        s->rows = dynamic_cast<SQLRowSource*>(&s->statement->Tree());
    }
    s->state = 0;
    SQLNetAgent().registry->Insert(id, s.get());
    s.release();  // the registry holds it
}

void HandleBindParams(NetStmt& s, SQLTokenString& request) {
    uint32_t n = static_cast<uint32_t>(request.ReadBs4());
    try {
        for (uint32_t i = 0; i < n; i++) {
            int32_t parameterId = request.ReadBs4();
            SQLValueStore value;
            ReadParamValue(value, request);
            s.statement->BindParam(parameterId, value);
        }
    } catch (...) {
        s.state = 2;
        throw;
    }
    s.state = 1;
}

// The rows are encoded straight into the result-set packet, whose count
// is filled in after them; a packet without rows is taken back, and so is
// one that a failing row leaves unfinished. Rows the tree hands out in
// blocks are encoded from where it keeps them.
void HandleFetch(int32_t id, NetStmt& s, SQLTokenString& request, SQLTokenString& reply) {
    int32_t m = request.ReadBs4();
    if (m <= 0) return;
    const int32_t start = reply.GetLength();
    int32_t i = 0;
    bool end = false;
    try {
        ReplyPacket p(reply);
        reply.AppendToken(SQLNWTResultSet);
        reply.AppendBs4(id);
        const int32_t count = reply.GetLength();
        reply.AppendBs4(0);
        s.rowSet->Reset(reply);
        SQLRSBlock block;
        block.typed = true;
        while (i < m && !end) {
            if (s.rows && !s.rowByRow) {
                const int32_t k = s.rows->FetchBlock(block, m - i);
                if (k > 0) {
                    s.rowSet->AddBlockRows(block, k);
                    i += k;
                    continue;
                }
                s.rowByRow = !block.later;
            }
            if (s.statement->Fetch()) {
                s.rowSet->AddRow(s.columnMap.get());
                i++;
            } else {
                end = true;
            }
        }
        s.rowSet->Reset();
        if (i > 0) {
            reply.PatchLength(count, i);
            p.End();
        } else {
            reply.SetLength(start);
        }
    } catch (...) {
        s.rowSet->Reset();
        reply.SetLength(start);
        throw;
    }
    if (end) {
        ReplyPacket p(reply);
        reply.AppendToken(SQLNWTEndOfSet);
        reply.AppendBs4(id);
        p.End();
    }
}

// The absolute deadline seconds from now: one that lies beyond the 32-bit
// seconds is the last of them, one before the epoch the first (it has
// passed; 0 would be none).
int32_t DeadlineAfter(int32_t seconds) {
    const int64_t at = static_cast<int64_t>(time(nullptr)) + seconds;
    return at > INT32_MAX ? INT32_MAX : at < 1 ? 1 : static_cast<int32_t>(at);
}

void HandleDestroy(int32_t id, NetStmt* s) {
    SQLNetAgent().registry->Remove(id);
    delete s;
}

// One statement packet of type type; a packet for an unknown statement or
// in the wrong state is ignored.
void HandleStmtPacket(int32_t id, int type, SQLTokenString& request, SQLTokenString& reply) {
    if (type == SQLNWTPacketPrepare) {
        HandlePrepare(id, request);
        return;
    }
    if (type < SQLNWTPacketAttach || type > SQLNWTPacketSkipRows)
        SQLNetProtocolError(SERVER_FILE, __LINE__, "Unknown packet type %d", type);
    NetStmt* s = FindNetStmt(id);
    if (!s) return;
    switch (type) {
    case SQLNWTPacketAttach:
        if (s->state != 0) return;
        s->statement->Attach(request.ReadBs4());
        s->state = 1;
        break;
    case SQLNWTPacketBindParams:
        if (s->state == 1 || s->state == 2) HandleBindParams(*s, request);
        break;
    case SQLNWTPacketSetTimeOut: {
        if (s->state != 1) return;
        int32_t seconds = request.ReadBs4();
        s->statement->SetTimeOut(seconds == 0 ? 0 : DeadlineAfter(seconds));
        break;
    }
    case SQLNWTPacketSetMaxRows: s->statement->SetMaxRows(request.ReadBs4()); break;
    case SQLNWTPacketExec: {
        if (s->state != 1) return;
        int32_t k = s->statement->Exec();
        s->rowByRow = false;
        if (s->isQuery) s->state = 3;
        else ReplyRowsProcessed(reply, id, k);
        break;
    }
    case SQLNWTPacketFetch:
        if (s->state == 3) HandleFetch(id, *s, request, reply);
        break;
    case SQLNWTPacketBreak:
        if (s->state != 3) return;
        s->statement->Break();
        s->state = 1;
        break;
    case SQLNWTPacketClose:
        if (s->state != 1) return;
        s->statement->Close();
        s->state = 0;
        break;
    case SQLNWTPacketDestroy: HandleDestroy(id, s); break;
    case SQLNWTPacketSkipRows: {
        if (s->state != 3) return;
        int32_t k = s->statement->SkipRows(request.ReadBs4());
        ReplyRowsProcessed(reply, id, k);
        break;
    }
    default: break;
    }
}

// Saves the request from start on as the pending packets.
void SavePending(SQLTokenString& request, int32_t start) {
    // Assign takes bytes of its own buffer too (a replay saved again).
    SQLTokenString& pending = *SQLNetAgent().pending;
    pending.Assign(request.GetLength() - start, request.Bytes() + start);
    pending.SetReadPos(0);
}

// A statement packet under the error handling: an SQLException is a
// diagnostic record, out of memory the preallocated one. Returns 1 when the
// packets after it wait for the peer's dictionaries.
int RunStmtPacket(int32_t id, int32_t start, SQLTokenString& request, SQLTokenString& reply) {
    int type = 0;
    try {
        type = request.ReadToken();
        if (type != SQLNWTPacketPrepare) {
            HandleStmtPacket(id, type, request, reply);
            return 0;
        }
        int32_t payload = request.GetReadPos();
        for (int attempt = 0;; attempt++) {
            try {
                HandlePrepare(id, request);
                return 0;
            } catch (const SQLException& x) {
                if (x.GetNativeCode() != MISSING_SCHEMA || attempt > 0) throw;
                request.SetReadPos(start);
                if (HandleMissingDDs(request, reply)) {
                    SavePending(request, start);
                    return 1;
                }
                // Nothing missing: one more attempt, then the ordinary road.
                request.SetReadPos(payload);
            }
        }
    } catch (const SQLException& x) {
        HandleStmtError(id, x, reply);
    } catch (const std::bad_alloc&) {
        HandleStmtError(id, *SQLNetAgent().outOfMemory, reply);
    }
    return 0;
}

}  // namespace

// Here, with the entry: a server program that starts the agent links it.
void SQLNetAgentInitStatics() {
    SQLNetAgentStatics& s = SQLNetAgent();
    if (s.initialised) return;
    s.registry = new NetStmtRegistry(600, HashIntKey, EqualIntKey);
    s.outOfMemory = new SQLException("QP501", 501, String("Out of memory"));
    s.reply = new SQLTokenString();
    s.pending = new SQLTokenString();
    s.previousHandler = std::set_new_handler(SQLNetAgentOutOfMemory);
    s.initialised = 1;
    atexit(SQLNetAgentCleanupStatics);
}

NetStmt* FindNetStmt(int32_t id) {
    try {
        return *SQLNetAgent().registry->Find(id);
    } catch (const HashExNotExists&) {
        return nullptr;
    }
}

void HandleLanguageLevel(SQLTokenString& reply, SQLTokenString& request) {
    request.ReadBs4();
    ReplyPacket p(reply);
    reply.AppendToken(SQLNWTLanguageLevel);
    reply.AppendBs4(dbs_desc.client_value);
    reply.AppendBs4(1);
    p.End();
}

void HandleStmtError(int32_t id, const SQLException& x, SQLTokenString& reply) {
    int32_t p0 = reply.GetLength();
    try {
        ReplyPacket p(reply);
        NetStmt* s = FindNetStmt(id);
        reply.AppendToken(SQLNWTDiagRec);
        reply.AppendBs4(id);
        int state = SQLNWTStmtNotCreated;
        if (s) state = s->state == 0 ? SQLNWTStmtPrepared : s->state == 1 ? SQLNWTStmtAttached : SQLNWTStmtExecuted;
        reply.AppendToken(state);
        char sqlstate[5];
        memset(sqlstate, '0', sizeof sqlstate);
        memcpy(sqlstate, x.sqlstate, strnlen(x.sqlstate, sizeof sqlstate));
        reply.AppendMemory(5, sqlstate);
        reply.AppendBs4(x.GetNativeCode());
        const String& text = x.GetMessage();
        int32_t n = static_cast<int32_t>(strlen(text.c_str()));
        reply.AppendMemory(n < 65535 ? n : 65535, text.c_str());
        p.End();
    } catch (...) {
        // A record that could not be written whole is dropped.
        reply.SetLength(p0);
        log_mesg(SERVER_FILE, __LINE__, "SQL", 0, "HandleStmtError: the diagnostic record for %d was dropped", id);
    }
}

int HandleMissingDDs(SQLTokenString& request, SQLTokenString& reply) {
    int32_t p0 = reply.GetLength();
    reply.AppendBs4(0);
    int32_t body = reply.GetLength();
    reply.AppendToken(SQLNWTMissingDDs);
    int32_t countPos = reply.GetLength();
    reply.AppendBs2(0);
    int32_t listStart = reply.GetLength();
    int count = 0;
    try {
        while (!request.AtEnd()) {
            int tag = request.PeekTag();
            char name[9];
            int16_t compnr = 0;
            bool table = false;
            switch (tag) {
            case SQLNWTbs1: request.ReadBs1(); break;
            case SQLNWTbs2: request.ReadBs2(); break;
            case SQLNWTbs4: request.ReadBs4(); break;
            case SQLNWTbs8: request.ReadBs8(); break;
            case SQLNWTdouble: request.ReadDouble(); break;
            case SQLNWTmemory: {
                const unsigned char* b;
                int32_t n;
                request.ReadMemory(&b, &n);
                break;
            }
            case SQLNWTToken: {
                int token = request.ReadToken();
                if (token == SQLNWTRSTable || token == SQLNWTETDelete || token == SQLNWTETUpdate) {
                    const unsigned char* b;
                    int32_t n;
                    request.ReadMemory(&b, &n);
                    memset(name, 0, sizeof name);
                    memcpy(name, b, static_cast<size_t>(n < 8 ? n : 8));
                    compnr = static_cast<int16_t>(request.ReadBs2());
                    table = true;
                } else if (token == SQLNWTVETextContent) {
                    memset(name, 0, sizeof name);
                    memcpy(name, "ttqtx010", 8);
                    table = true;
                }
                break;
            }
            default: SQLNetProtocolError(SERVER_FILE, __LINE__, "Unexpected SQLNWTokenType %d", tag);
            }
            if (!table || dbs_dd_get(name, compnr)) continue;
            if (dbs_errno == 0) dbs_errno = 215;
            // Each name once; the company number is not compared.
            bool listed = false;
            for (reply.SetReadPos(listStart); !listed && !reply.AtEnd();) {
                const unsigned char* b;
                int32_t n;
                reply.ReadMemory(&b, &n);
                reply.ReadBs2();
                listed = n == 8 && memcmp(b, name, 8) == 0;
            }
            if (listed) continue;
            count++;
            reply.AppendMemory(8, name);
            reply.AppendBs2(compnr);
        }
    } catch (...) {
        reply.SetLength(p0);
        request.SetReadPos(0);
        throw;
    }
    request.SetReadPos(0);
    if (count == 0) {
        reply.SetLength(p0);
        return 0;
    }
    reply.PatchLength(p0, reply.GetLength() - body);
    reply.PatchBs2(countPos, count);
    return 1;
}

// While the driver server's event trace is on, the statement id of the
// packet in hand is published for its events, and taken back afterwards
// (also when the packet ends in an exception).
struct PublishedStmtId {
    bool on;
    explicit PublishedStmtId(int32_t id) : on(dbs_trace_on != 0) {
        if (on) dbs_trace_net_stmt_id = id;
    }
    ~PublishedStmtId() {
        if (on) dbs_trace_net_stmt_id = 0;
    }
};

int HandlePackets(SQLTokenString& request, SQLTokenString& reply) {
    while (!request.AtEnd()) {
        int32_t start = request.GetReadPos();
        int32_t next = -1;
        try {
            int32_t length = request.ReadBs4();
            if (length < 0 || length > request.GetLength() - start - 5)
                SQLNetProtocolError(SERVER_FILE, __LINE__, "Packet length %d past the end of the request", length);
            next = start + 5 + length;
            int scope = request.ReadToken();
            if (scope == SQLNWTPacketForStmt) {
                int32_t id = request.ReadBs4();
                PublishedStmtId published(id);
                if (RunStmtPacket(id, start, request, reply)) return 1;
            } else if (scope == SQLNWTPacketForDriver) {
                int type = request.ReadToken();
                if (type == SQLNWTLanguageLevel) {
                    HandleLanguageLevel(reply, request);
                } else if (type == SQLNWTHandlePendingPackets) {
                    SQLTokenString& pending = *SQLNetAgent().pending;
                    // Saved again when a dictionary is still missing: that
                    // run ends, this request goes on.
                    if (!HandlePackets(pending, reply)) pending.SetReadPos(pending.GetLength());
                } else {
                    SQLNetProtocolError(SERVER_FILE, __LINE__, "Unknown packet type %d", type);
                }
            } else if (scope == SQLNWTPacketForSession) {
                SQLNetProtocolError(SERVER_FILE, __LINE__, "Unknown packet type %d", request.ReadToken());
            } else {
                SQLNetProtocolError(SERVER_FILE, __LINE__, "Unknown packet scope %d", scope);
            }
        } catch (const SQLExNetProtocol&) {
            // Logged where it was found; the packet is skipped, or the rest
            // of a request whose framing is broken.
            if (next < 0) return 0;
        }
        request.SetReadPos(next);
    }
    return 0;
}

namespace {

// The peer's byte order and float format against this machine's.
struct PeerConversion {
    // 2 is this machine's order and format; any other word converts
    bool swap = dbs_desc.client_number_format != 2;
    int peerFormat = dbs_desc.client_float_format;
    bool convert = swap || peerFormat != 2;
};

// The statement id of a request's first packet from its head, 0 when it is
// not a statement packet: a bs4 length, the scope token and a bs4 id.
int32_t FirstStatementId(const char* head, int32_t n, const PeerConversion& c) {
    if (n < 13 || head[0] != SQLNWTbs4 || head[5] != SQLNWTToken || head[8] != SQLNWTbs4) return 0;
    SQLTokenString items(13, head);
    if (c.convert) items.ConvertByteOrder(c.swap, c.peerFormat, 2, 0);
    items.ReadBs4();
    if (items.ReadToken() != SQLNWTPacketForStmt) return 0;
    return items.ReadBs4();
}

}  // namespace

void SQLNetAgentRefuseRequest(const char* head, int32_t headLength, int32_t length, int32_t limit,
                              const char** replyBytes, int32_t* replyLength) {
    *replyBytes = "";
    *replyLength = 0;
    try {
        SQLNetAgentInitStatics();
        SQLTokenString& reply = *SQLNetAgent().reply;
        reply.Clear();
        const PeerConversion c;
        char text[160];
        snprintf(text, sizeof text,
                 "SQL request of %d bytes refused: longer than the limit of %d bytes (setting dbs_wire_max)", length,
                 limit);
        HandleStmtError(FirstStatementId(head, headLength, c), SQLException("QP999", DBS_E_ILLEGAL_ARG, String(text)),
                        reply);
        if (c.convert) reply.ConvertByteOrder(c.swap, 2, c.peerFormat, 1);
        *replyBytes = reinterpret_cast<const char*>(reply.Bytes());
        *replyLength = reply.GetLength();
    } catch (...) {
        log_mesg(SERVER_FILE, __LINE__, "SQL", 0, "SQLNetAgentRefuseRequest: no reply to a refused request");
    }
}

void SQLNetAgentServerPacketsHandler(const char* packet, int32_t length, const char** replyBytes,
                                     int32_t* replyLength) {
    try {
        SQLNetAgentInitStatics();
        SQLTokenString& reply = *SQLNetAgent().reply;
        reply.Clear();
        const PeerConversion conversion;
        const bool swap = conversion.swap, convert = conversion.convert;
        const int peerFormat = conversion.peerFormat;
        try {
            SQLTokenString request(length > 0 ? length : 0, packet);
            if (convert) request.ConvertByteOrder(swap, peerFormat, 2, 0);
            if (SQLTraceFlags() & 0x80) {
                *SQLLogger::Instance() << String("Incoming packet: ");
                request.Log();
            }
            HandlePackets(request, reply);
            if (SQLTraceFlags() & 0x80) {
                *SQLLogger::Instance() << String("Return packet: ");
                reply.Log();
            }
            if (convert) reply.ConvertByteOrder(swap, 2, peerFormat, 1);
        } catch (const SQLException& x) {
            // A request whose bytes do not convert: what was replied so far stays.
            log_mesg(SERVER_FILE, __LINE__, "SQL", 0, "SQLNetAgentServerPacketsHandler: %s", x.GetMessage().c_str());
        }
        *replyBytes = reinterpret_cast<const char*>(reply.Bytes());
        *replyLength = reply.GetLength();
    } catch (const std::bad_alloc&) {
        log_mesg(SERVER_FILE, __LINE__, "SQL", 0, "SQLNetAgentServerPacketsHandler: Unexpected bad_alloc");
        *replyBytes = "";
        *replyLength = 0;
    } catch (...) {
        log_mesg(SERVER_FILE, __LINE__, "SQL", 0, "SQLNetAgentServerPacketsHandler: Unexpected exception");
        *replyBytes = "";
        *replyLength = 0;
    }
}

void SQLNetAgentEndSession(void) {
    try {
        TextContentContext::Instance()->CloseSession();
    } catch (...) {
        log_mesg(SERVER_FILE, __LINE__, "SQL", 1, "SQLNetAgentEndSession: the text-content tree did not close");
    }
}

void SQLNetAgentRegisterWithServer() {
    dbs_session_end_sql = SQLNetAgentEndSession;
}
