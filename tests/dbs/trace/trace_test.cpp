// Event traces: the statement wrappers installed over the fake driver and
// put back, the records they write, session events and transaction events.
// The binary trace log is a recorder here.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbs/desc/dbs_deps.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/trace/dbs_trace.h"
#include "support/child.h"
#include "support/fakedriver/dbs_records.h"
#include "support/fakedriver/dbs_test_support.h"
#include "support/fakedriver/fake_driver.h"

namespace {

// One trace record as it was written. The fields are read with memcpy because the byte vector
// promises no alignment or type. The offsets are in bytes and are not checked, so a test must know
// that the record is long enough.
struct Record {
    int type;
    std::vector<char> bytes;
    int16_t code() const {
        int16_t c;
        memcpy(&c, bytes.data(), 2);
        return c;
    }
    int32_t word(int at) const {
        int32_t w;
        memcpy(&w, bytes.data() + at, 4);
        return w;
    }
};

// The binary trace log's stand-in: settings per category and the records.
struct Recorder {
    // The hooks below are lambdas without captures, so that they fit plain function pointers. They
    // can reach only static members, which is why the settings and records are not kept per
    // object. A threshold of -1 means that there is none.
    static inline int32_t levels[5];
    static inline int32_t thresholds[5] = {-1, -1, -1, -1, -1};
    static inline std::vector<Record> records;
    static inline std::vector<std::string> timed;

    // Static data outlives a test, so a new recorder first clears what the last one left and then
    // puts its hooks into dbs_deps.
    Recorder() {
        for (int i = 0; i < 5; ++i) levels[i] = 0, thresholds[i] = -1;
        records.clear();
        timed.clear();
        dbs_deps.krev_level = [](int c) { return levels[c]; };
        dbs_deps.krev_threshold = [](int c) { return thresholds[c]; };
        // Keeps a copy of the bytes, so the record can be looked at after the writer's buffer is
        // gone.
        dbs_deps.krev_write = [](int type, void* p, int n) {
            auto* b = static_cast<char*>(p);
            records.push_back({type, std::vector<char>(b, b + n)});
            return 0;
        };
        // Of the key only word 3 is noted; for transactions it is the session id.
        dbs_deps.krev_timed_begin = [](int slot, const int32_t* key, const int32_t*) -> void* {
            timed.push_back("begin " + std::to_string(slot) + " " + std::to_string(key[3]));
            return nullptr;
        };
        dbs_deps.krev_timed_end = [](int slot) { timed.push_back("end " + std::to_string(slot)); };
    }
    // Puts the default hooks back, so later tests do not write into this recorder's lists.
    ~Recorder() { dbs_deps = dbs_deps_default; }

    // Gives one number per record. A record that starts with the escape 0x7fff has its real code
    // at byte 8, and the escape is kept in the upper half: code 103 behind the escape becomes
    // 0x7fff0067, while a plain record stays 103.
    static std::vector<int> codes() {
        std::vector<int> out;
        for (const Record& r : records) out.push_back(r.code() == 0x7fff ? (0x7fff0000 | (r.word(8) & 0xffff)) : r.code());
        return out;
    }
};

// dbs_trace_install works in both directions: it compares the level of the SQL category with what
// is installed, and puts the wrappers in or takes them out. A change of level has no effect on the
// slots until it is called.
TEST(DbsTraceWrappers, InstalledOverTheDriverAndPutBack) {
    zt::DbsClean clean;
    Recorder rec;
    zt::FakeDriver fake;
    fake.empty("db_stmt_break");
    // Copied after the break slot was emptied, so the comparison after the removal expects that
    // slot to be empty as well.
    dbs_slots driver = dbs_desc.slots;
    dbs_trace_install();  // category off: nothing changes
    EXPECT_EQ(dbs_trace_installed(), 0);
    Recorder::levels[DBS_KREV_SQL] = DBS_TRACE_SUMMARY;
    dbs_trace_install();
    EXPECT_EQ(dbs_trace_installed(), 1);
    EXPECT_EQ(dbs_desc.slots.db_stmt_fetch, &dbs_trace_stmt_fetch);
    EXPECT_EQ(dbs_desc.slots.db_exec_row, &dbs_trace_exec_row);
    EXPECT_EQ(dbs_desc.slots.db_stmt_break, nullptr);  // an empty slot stays empty
    // The transaction slot is not wrapped; its events come through hooks of their own.
    EXPECT_EQ(dbs_desc.slots.db_transaction, driver.db_transaction);
    dbs_trace_install();  // a second install does not wrap the wrappers
    Recorder::levels[DBS_KREV_SQL] = 0;
    dbs_trace_install();
    EXPECT_EQ(dbs_trace_installed(), 0);
    // Had the second install saved the wrappers as the driver's functions, this removal would put
    // wrappers back and the comparison would fail.
    EXPECT_EQ(memcmp(&dbs_desc.slots, &driver, sizeof driver), 0);
    // Calls pass through the wrappers to the driver.
    Recorder::levels[DBS_KREV_SQL] = DBS_TRACE_SUMMARY;
    dbs_trace_install();
    zt::DbsWorld w;
    int32_t result;
    dbs_stmt_head st = {};
    st.session = &w.session;
    EXPECT_EQ(dbs_desc.slots.db_stmt_open(DBS_OWNER_SELECT, nullptr, &st), 0);
    EXPECT_EQ(dbs_desc.slots.db_stmt_execute(&st, 3, &result), 0);
    EXPECT_EQ(dbs_desc.slots.db_exec_row(&w.cursor, 13, nullptr), 0);
    // Each call reaches the driver once, in the same order, with no extra calls from the wrappers.
    EXPECT_EQ(fake.sequence(), (std::vector<std::string>{"db_stmt_open", "db_stmt_execute", "db_exec_row"}));
    // Takes the wrappers off at the end. They are process state, and another test expects to begin
    // without them.
    Recorder::levels[DBS_KREV_SQL] = 0;
    dbs_trace_install();
}

// With threshold 0 every call is long enough to be kept. The begin record is written when the call
// is over, as it holds the elapsed time.
TEST(DbsTraceWrappers, ThresholdZeroWritesEveryBeginAndTheTextOnce) {
    zt::DbsClean clean;
    Recorder rec;
    zt::FakeDriver fake;
    // Makes each fetch last at least 200 microseconds, which gives the time checks below a lower
    // bound; the comma expression then returns 0.
    fake.on("db_stmt_fetch", [](const zt::FakeCall&) { return usleep(200), 0; });
    Recorder::levels[DBS_KREV_SQL] = DBS_TRACE_EVENTS | DBS_TRACE_SUMMARY | DBS_TRACE_SQL_TEXT;
    Recorder::thresholds[DBS_KREV_SQL] = 0;
    dbs_trace_install();
    zt::DbsWorld w;
    dbs_stmt_head st = {};
    st.session = &w.session;
    st.sql_text = "SELECT 1";
    dbs_desc.slots.db_stmt_open(DBS_OWNER_SELECT, nullptr, &st);
    // The open gives the statement its trace number, which ties all its records together.
    int32_t number = st.trace_no;
    EXPECT_GT(number, 0);
    dbs_desc.slots.db_stmt_fetch(&st);
    dbs_desc.slots.db_stmt_fetch(&st);
    dbs_desc.slots.db_stmt_close(&st);
    // The text comes first and once, then one escaped record each for the open, the two fetches
    // and the close. The summary comes last, at the close.
    EXPECT_EQ(Recorder::codes(), (std::vector<int>{100, 0x7fff0000 | 101, 0x7fff0000 | 103, 0x7fff0000 | 103,
                                                   0x7fff0000 | 105, 108}));
    const Record& text = Recorder::records[0];
    EXPECT_EQ(text.type, 4);
    EXPECT_EQ(text.word(8), number);
    EXPECT_STREQ(text.bytes.data() + 18, "tester");
    // Word 12 holds the place of the SQL text within the record, so the test follows it instead of
    // assuming a fixed offset.
    EXPECT_STREQ(text.bytes.data() + text.word(12), "SELECT 1");
    // The begin record behind the escape: code, start seconds and
    // nanoseconds, number, network statement id (none here), 0.
    const Record& fetch = Recorder::records[2];
    EXPECT_EQ(fetch.bytes.size(), 32u);
    EXPECT_GE(fetch.word(4), 200);       // elapsed microseconds
    // A value this large shows that the start is the time of day in seconds and not the time since
    // the machine started.
    EXPECT_GT(fetch.word(12), 1000000000);
    EXPECT_GE(fetch.word(16), 0);
    EXPECT_LT(fetch.word(16), 1000000000);
    EXPECT_EQ(fetch.word(20), number);
    EXPECT_EQ(fetch.word(24), 0);
    const Record& summary = Recorder::records[5];
    ASSERT_EQ(summary.bytes.size(), 64u);  // threshold 0: no escape
    EXPECT_EQ(summary.word(4), number);
    // The fetch count is at byte 4 + 4 * 6 = 28 and the total time at 32. Two fetches of at least
    // 200 microseconds give a total of at least 400.
    EXPECT_EQ(summary.word(4 + 4 * 6), 2);  // fetch count
    EXPECT_GE(summary.word(4 + 4 * 7), 400);  // fetch total
    Recorder::levels[DBS_KREV_SQL] = 0;
    dbs_trace_install();
}

// dbs_trace_on follows the wrappers; each kept begin record carries the
// network statement id published at its begin, in network order; no record
// beyond the text, begin and summary records is written.
TEST(DbsTraceWrappers, BeginRecordsCarryTheNetworkStatementId) {
    zt::DbsClean clean;
    Recorder rec;
    zt::FakeDriver fake;
    // Relies on earlier tests in this process having taken their wrappers off.
    EXPECT_EQ(dbs_trace_on, 0);
    Recorder::levels[DBS_KREV_SQL] = DBS_TRACE_EVENTS;
    Recorder::thresholds[DBS_KREV_SQL] = 0;
    dbs_trace_install();
    EXPECT_NE(dbs_trace_on, 0);
    zt::DbsWorld w;
    dbs_stmt_head a = {}, b = {};
    a.session = b.session = &w.session;
    // The id is a global that must be set before the driver call it belongs to, since the wrapper
    // picks it up from there.
    dbs_trace_net_stmt_id = 77;
    dbs_desc.slots.db_stmt_open(DBS_OWNER_SELECT, nullptr, &a);
    // Four different bytes, so a wrong byte order shows: unswapped on a little-endian machine, the
    // value would read as 0x04030201.
    dbs_trace_net_stmt_id = 0x01020304;
    dbs_desc.slots.db_stmt_fetch(&a);
    dbs_trace_net_stmt_id = 0;
    dbs_desc.slots.db_stmt_open(DBS_OWNER_SELECT, nullptr, &b);
    // Each statement starts with a 100 record although DBS_TRACE_SQL_TEXT is not set and neither
    // statement has a text.
    ASSERT_EQ(Recorder::codes(), (std::vector<int>{100, 0x7fff0000 | 101, 0x7fff0000 | 103, 100, 0x7fff0000 | 101}));
    // The id is the only field read through ntohl; the others are in the machine's own order.
    auto id_of = [](const Record& r) {
        uint32_t v;
        memcpy(&v, r.bytes.data() + 24, 4);
        return static_cast<int32_t>(ntohl(v));
    };
    for (int i : {1, 2, 4}) ASSERT_EQ(Recorder::records[i].bytes.size(), 32u) << i;
    EXPECT_EQ(Recorder::records[1].word(20), a.trace_no);
    EXPECT_EQ(id_of(Recorder::records[1]), 77);
    EXPECT_EQ(id_of(Recorder::records[2]), 0x01020304);
    EXPECT_EQ(Recorder::records[4].word(20), b.trace_no);
    EXPECT_EQ(id_of(Recorder::records[4]), 0);
    Recorder::levels[DBS_KREV_SQL] = 0;
    // Left non-zero on purpose: taking the wrappers off must clear the id, so that an old one
    // cannot show up in a later trace.
    dbs_trace_net_stmt_id = 5;
    dbs_trace_install();
    EXPECT_EQ(dbs_trace_on, 0);
    EXPECT_EQ(dbs_trace_net_stmt_id, 0);
}

TEST(DbsTraceWrappers, NumberAtTheFirstCallAndStampsWithoutThreshold) {
    zt::DbsClean clean;
    Recorder rec;
    zt::FakeDriver fake;
    Recorder::levels[DBS_KREV_SQL] = DBS_TRACE_EVENTS;
    Recorder::thresholds[DBS_KREV_SQL] = -1;
    dbs_trace_install();
    // The head is all zero, so its trace number is 0 and the first fetch has to assign one. The
    // second fetch must keep it, or the records of one statement would fall apart.
    dbs_stmt_head st = {};  // never opened through the wrappers
    dbs_desc.slots.db_stmt_fetch(&st);
    EXPECT_GT(st.trace_no, 0);
    int32_t first = st.trace_no;
    dbs_desc.slots.db_stmt_fetch(&st);
    EXPECT_EQ(st.trace_no, first);
    // Without a threshold each begin is a stamp record at once; no text.
    ASSERT_EQ(Recorder::codes(), (std::vector<int>{103, 103}));
    // A stamp has no escape and no elapsed time: 16 bytes with the number at byte 4, against 32
    // bytes for a begin record under a threshold.
    EXPECT_EQ(Recorder::records[0].bytes.size(), 16u);
    EXPECT_EQ(Recorder::records[0].word(4), first);
    Recorder::levels[DBS_KREV_SQL] = 0;
    dbs_trace_install();
}

// Row calls carry no statement, so they are counted under the owner set at the time. The owner is
// only an address used as a key, and any variable will do.
TEST(DbsTraceWrappers, RowCallsUnderTheCurrentOwner) {
    zt::DbsClean clean;
    Recorder rec;
    zt::FakeDriver fake;
    Recorder::levels[DBS_KREV_SQL] = DBS_TRACE_SUMMARY;
    dbs_trace_install();
    zt::DbsWorld w;
    int owner = 0;
    dbs_trace_set_owner(&owner);
    dbs_desc.slots.db_exec_row(&w.cursor, 13, nullptr);
    dbs_desc.slots.db_exec_row(&w.cursor, 13, nullptr);
    dbs_trace_clear_owner();
    // Made without an owner: it reaches the driver as the third call but does not raise the
    // owner's count, which stays at 2.
    dbs_desc.slots.db_exec_row(&w.cursor, 13, nullptr);
    EXPECT_EQ(dbs_trace_entry(reinterpret_cast<intptr_t>(&owner))->rows.count, 2);
    // Frees the entry while the variable still exists; its address could otherwise later stand for
    // a different owner.
    dbs_trace_entry_free(reinterpret_cast<intptr_t>(&owner));
    EXPECT_EQ(fake.count("db_exec_row"), 3);
    Recorder::levels[DBS_KREV_SQL] = 0;
    dbs_trace_install();
}

// Session and transaction hooks choose once per process: each case in a child.
std::string in_child(const std::function<void()>& body) {
    // The child prints each record as type, first word, word 12 and size, then the timed calls.
    // Records come before timed calls whatever order they happened in. Word 12 needs records of at
    // least 16 bytes. Error output is added to the result, so a failing child does not match the
    // expected text.
    zt::ChildResult r = zt::run_in_child([&] {
        Recorder rec;
        body();
        for (const Record& x : Recorder::records)
            printf("[%d:%d,%d,%d]", x.type, x.word(0), x.word(12), static_cast<int>(x.bytes.size()));
        for (const std::string& t : Recorder::timed) printf("(%s)", t.c_str());
    });
    return r.out + r.err;
}

TEST(DbsSessionEvents, WrittenByTheChosenHook) {
    // Reads as type 1, codes 5, 6 and 7 for open, exec and close, then the session id and the size
    // of 16 bytes.
    EXPECT_EQ(in_child([] {
        Recorder::levels[DBS_KREV_SESS] = 0x2;
        dbs_trace_open_session(4);
        dbs_trace_exec_session(4);
        dbs_trace_close_session(9);
    }), "[1:5,4,16][1:6,4,16][1:7,9,16]");
    // In no-references mode the bit 0x2 is not enough.
    EXPECT_EQ(in_child([] {
        Recorder::levels[DBS_KREV_SESS] = 0x2;
        dbs_server_flags |= DBS_NO_REFERENCES;
        dbs_trace_open_session(4);
        printf("%s", dbs_trace_hook == dbs_trace_none ? "none" : "?");
    }), "none");
    EXPECT_EQ(in_child([] {
        Recorder::levels[DBS_KREV_SESS] = 0x8;
        dbs_server_flags |= DBS_NO_REFERENCES;
        dbs_trace_open_session(3);
    }), "[1:5,3,16]");
    // Never called: the hook stays unchosen.
    EXPECT_EQ(in_child([] { printf("%s", dbs_trace_hook == dbs_trace_hook_init ? "unchosen" : "?"); }), "unchosen");
}

// The session requests call the entry points only while the category word
// is not 0: switched on at run time, the hook is chosen then.
TEST(DbsSessionEvents, CategoryZeroLeavesTheHookUnchosenUntilSwitchedOn) {
    EXPECT_EQ(in_child([] {
        zt::FakeDriver fake;
        static char spec[] = "default";
        dbs_server.compnr_spec = spec;
        static dbs_msg m;
        auto open = [] {
            memset(&m, 0, sizeof m);
            strcpy(m.session_name, "t");
            DBS_REQUIRE(dbs_exec_open_session(&m) == 0);
            return m.session_id;
        };
        auto close = [](int32_t id) {
            memset(&m, 0, sizeof m);
            m.session_id = id;
            DBS_REQUIRE(dbs_exec_close_session(&m) == 0);
        };
        // A whole open and close with the category at 0 must leave the hook alone; otherwise it
        // would be chosen now, for a category that is off, and would stay so.
        close(open());
        DBS_REQUIRE(dbs_trace_hook == dbs_trace_hook_init);
        Recorder::levels[DBS_KREV_SESS] = 0x2;
        // The later open, exec and close requests each give one record. All three show session id
        // 1, although another session was opened and closed before.
        int32_t id = open();
        memset(&m, 0, sizeof m);
        m.session_id = id;
        m.com_code = 2;
        // The data pointer refers to the message's own buffer, so it has to be set after the
        // memset. The length 7 is that of "renamed" without its closing zero.
        m.data = m.cmd;
        strcpy(m.cmd, "renamed");
        m.length = 7;
        DBS_REQUIRE(dbs_exec_session(&m) == 0);
        close(id);
    }), "[1:5,1,16][1:6,1,16][1:7,1,16]");
}

// The threshold decides the form: without one, commit and abort are written at once as records 5
// and 6; with one, they are handed to the timed calls in slots 5 and 6. The start of a transaction
// leaves nothing in either case.
TEST(DbsTransactionEvents, CommitAndAbortAtOnceOrTimed) {
    auto run = [](int32_t threshold) {
        return in_child([threshold] {
            zt::FakeDriver fake;
            zt::DbsWorld w;
            w.session.session_id = 6;
            Recorder::levels[DBS_KREV_TRANS] = 0x2;
            Recorder::thresholds[DBS_KREV_TRANS] = threshold;
            dbs_transaction_action(&w.session, D_COMMIT);
            dbs_transaction_action(&w.session, D_START_TRANS);
            dbs_transaction_action(&w.session, D_ABORT);
        });
    };
    // The end is called even where no begin was made, so the timed end must accept a slot that was
    // never begun.
    EXPECT_EQ(run(-1), "[3:5,6,16][3:6,6,16](end 5)(end 6)");
    // No plain records here. In "begin 5 6" the 5 is the slot of the commit and the 6 is the
    // session id.
    EXPECT_EQ(run(0), "(begin 5 6)(end 5)(begin 6 6)(end 6)");
}

}  // namespace
