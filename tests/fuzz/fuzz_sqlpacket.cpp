// The SQL network agent's whole requests: the input is packets as a peer
// sends them (a bs4 body length, then the body) after a first byte that
// sets the peer's words (bit 0: byte order 1, the bytes swapped, else 2;
// bit 1: float format 1, IEEE high byte first, else 2). The packets go
// through the agent's entry, over in-memory table leaves whose tables
// named "x..." have no dictionary (the missing-dictionaries reply and the
// saved packets), except in a request that replays the saved packets.
// A packet that runs a statement (Exec, Fetch, SkipRows) or replays the
// saved packets starts a request of its own, which holds the packets after
// it up to the next such packet; before each request every statement gets
// the harness's deadline (but a table leaf alone, whose rows the leaf
// bounds), so that what a statement costs is bounded in work: the
// harness's clock passes the deadline after a budget of reads, as in the
// tree harness (a peer's own time-out still goes through its
// packet, and is replaced before the next request). Bytes whose framing or
// conversion is broken go as one request. Every reply must be whole
// packets. Afterwards every statement is destroyed, the saved packets are
// dropped and the session ends, so the next input starts on an empty agent.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dbsbase/desc/dbs_server_desc.h"
#include "fuzz_support.h"
#include "sql/common/sqlclock.h"
#include "sql/common/sqlexception.h"
#include "sqlnet/sql_agent.h"
#include "sqlnet/sqlnetagentserver.h"
#include "sqlnet/sqlnetagentstatics.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"
#include "support/memrowsource/memrowsource.h"

extern int32_t test_leaf_max_rows;
extern int (*test_leaf_missing)(const char* name);

namespace {

constexpr int64_t kDeadline = 1700000000;
constexpr int64_t kClockReads = 4096;
int64_t clockReads = 0;
bool missing = true;

int Missing(const char* name) { return missing && name[0] == 'x'; }

enum Kind { PLAIN, RUNS, REPLAYS };

// What the packet at pos of the native bytes does: its body's end into
// *next, or -1 when the framing breaks.
Kind PacketKind(SQLTokenString& native, int32_t pos, int32_t* next) {
    *next = -1;
    try {
        native.SetReadPos(pos);
        const int32_t length = native.ReadBs4();
        if (length < 0 || length > native.GetLength() - pos - 5) return PLAIN;
        *next = pos + 5 + length;
        const int scope = native.ReadToken();
        if (scope == SQLNWTPacketForDriver) return native.ReadToken() == SQLNWTHandlePendingPackets ? REPLAYS : PLAIN;
        if (scope != SQLNWTPacketForStmt) return PLAIN;
        native.ReadBs4();
        const int type = native.ReadToken();
        return type == SQLNWTPacketExec || type == SQLNWTPacketFetch || type == SQLNWTPacketSkipRows ? RUNS : PLAIN;
    } catch (const SQLException&) {
        return PLAIN;
    }
}

struct Request {
    int32_t start;
    bool replays;
};

// The requests of the packets, in order.
std::vector<Request> Requests(const uint8_t* data, int32_t size, bool swap, int format) {
    std::vector<Request> requests{{0, false}};
    SQLTokenString native(size, data);
    try {
        if (swap || format != 2) native.ConvertByteOrder(swap, format, 2, 0);
    } catch (const SQLException&) {
        return requests;
    }
    for (int32_t pos = 0, next = 0; pos < size; pos = next) {
        const Kind kind = PacketKind(native, pos, &next);
        if (next < 0) break;
        if (kind == PLAIN) continue;
        if (pos > 0) requests.push_back({pos, false});
        requests.back().replays = kind == REPLAYS;
    }
    return requests;
}

// A statement whose tree is a table leaf alone costs its rows, which the
// leaf bounds: it goes without, so that its rows take the block road.
void SetDeadlines() {
    NetStmtRegistry* registry = SQLNetAgent().registry;
    if (!registry) return;
    for (int more = registry->First(); more; more = registry->Next()) {
        NetStmt* s = *registry->Current();
        if (!dynamic_cast<MemRowSource*>(s->rows)) s->statement->SetTimeOut(static_cast<int32_t>(kDeadline));
    }
}

// A reply is whole packets: bs4 body lengths that add up to its length.
void CheckReply(const char* bytes, int32_t n) {
    SQLTokenString reply(n, bytes);
    try {
        for (int32_t pos = 0; pos < n;) {
            reply.SetReadPos(pos);
            const int32_t length = reply.ReadBs4();
            if (length < 0 || length > n - pos - 5) abort();
            pos += 5 + length;
        }
    } catch (const SQLException&) {
        abort();
    }
}

void EndAgent() {
    SQLNetAgentStatics& agent = SQLNetAgent();
    if (!agent.initialised) return;
    while (agent.registry->First()) {
        const int32_t id = *agent.registry->CurrentKey();
        NetStmt* s = *agent.registry->Current();
        agent.registry->Remove(id);
        delete s;
    }
    agent.pending->Clear();
    SQLNetAgentEndSession();
}

}  // namespace

// In place of the library's wall clock (linked before it).
int64_t SQLCurrentSeconds(void) { return ++clockReads > kClockReads ? kDeadline + 1 : kDeadline; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    test_leaf_max_rows = 16;
    test_leaf_missing = Missing;
    clockReads = 0;
    if (size < 1 || size > 1 << 16) return 0;
    const uint8_t mode = data[0];
    const bool swap = mode & 1;
    const int format = mode & 2 ? 1 : 2;
    const uint8_t* packets = data + 1;
    const int32_t n = static_cast<int32_t>(size - 1);
    dbs_desc.client_number_format = swap ? 1 : 2;
    dbs_desc.client_float_format = static_cast<int16_t>(format);
    std::vector<Request> requests = Requests(packets, n, swap, format);
    for (size_t i = 0; i < requests.size(); ++i) {
        const int32_t at = requests[i].start;
        const int32_t end = i + 1 < requests.size() ? requests[i + 1].start : n;
        SetDeadlines();
        // The request that replays the saved packets finds their tables.
        missing = !requests[i].replays;
        const char* reply = nullptr;
        int32_t length = -1;
        SQLNetAgentServerPacketsHandler(reinterpret_cast<const char*>(packets + at), end - at, &reply, &length);
        if (!reply || length < 0) abort();
        if (!swap && format == 2) CheckReply(reply, length);
    }
    EndAgent();
    dbs_desc.client_number_format = 2;
    dbs_desc.client_float_format = 2;
    return 0;
}
