// Reference work over the recording fake driver: the existence check of a
// referring key (the lock read of the referred row and its texts), the
// counter deltas of do_act_refcnt (what a missing row means, the texts of
// the lock read) and the company numbers a restrict check searches in.
// Each case runs in a child: the descriptor, the handle table, the
// dictionaries and the log are process-wide.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../dd/dd_fixture.h"
#include "dbs/handover/dbs_handover.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/refs/dbs_refs.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "dbsbase/res/dbs_resources.h"
#include "support/child.h"
#include "support/fakedriver/fake_driver.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

using Blocks = std::vector<zt::LogBlock>;

enum { RESTRICT = 0x90, COUNTED = 0x24, COMPANY_SPECIFIC = 0x1000 };

std::string customers(int compnr, int rule) {
    return "table ttcus001 refmode 3 compnr " + std::to_string(compnr) + "\n" + zt::counters() +
           "column custno string 6\ncolumn name string 10\nindex 1 unique custno\nref_in ttord001.custno " +
           std::to_string(rule) + "\n";
}
std::string orders(int compnr, int rule) {
    return "table ttord001 refmode 3 compnr " + std::to_string(compnr) + "\n" + zt::counters() +
           "column ordno string 6\ncolumn custno string 6\nindex 1 unique ordno\nref_out custno ttcus001.custno " +
           std::to_string(rule) + "\n";
}

// In the child: a session of the fake driver; its record.
dbs_session* open_session() { return dbs_session_checked(zt::open_test_session("refs")); }

// Row images: counters, then the key columns.
std::string order_row(const char* ordno, const char* custno) {
    std::string r(8, '\0');
    char a[7], b[7];
    snprintf(a, sizeof a, "%-6s", ordno);
    snprintf(b, sizeof b, "%-6s", custno);
    return r + std::string(a, 6) + std::string(b, 6);
}
std::string customer_row(int32_t d, int32_t u, const char* custno) {
    std::string r(8, '\0');
    for (int i = 0; i < 4; ++i) r[size_t(i)] = char(uint32_t(d) >> (24 - 8 * i)), r[size_t(4 + i)] = char(uint32_t(u) >> (24 - 8 * i));
    char c[7];
    snprintf(c, sizeof c, "%-6s", custno);
    return r + std::string(c, 6) + std::string(10, ' ');
}

// The kind-1 and kind-3 statements opened on a table, as "kind:option".
std::vector<std::string>* opened = nullptr;
void record_opens(zt::FakeDriver& fake, const char* table) {
    static std::string name;
    name = table;
    static std::vector<std::string> list;
    opened = &list;
    fake.on("db_stmt_open", [](const zt::FakeCall& c) {
        const dbs_owner_head* owner = c.ptr<dbs_owner_head>(1);
        if (owner && owner->table && name == owner->table->dd->tname) {
            char text[32];
            snprintf(text, sizeof text, "%d:%x", int(c.arg(0)), c.ptr<dbs_stmt>(2)->options);
            opened->push_back(text);
        }
        return 0;
    });
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

// --- the existence check -------------------------------------------------

struct ExistCase {
    const char* name;
    int dbsinit;
    zt::FakeAnswer exec, fetch;
    int result;
    int32_t err;
    Blocks log;
};
void PrintTo(const ExistCase& c, std::ostream* os) { *os << c.name; }

struct ExistenceCheck : zt::DdTest, ::testing::WithParamInterface<ExistCase> {};

// An insert of an order whose customer reference counts nothing locks the
// customer with the reference lock read; its failures have their own texts.
TEST_P(ExistenceCheck, LocksTheReferredRowWithTheReferenceRead) {
    const ExistCase& k = GetParam();
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        zt::FakeDriver fake;
        DBS_REQUIRE(build(customers(0, RESTRICT)));
        DBS_REQUIRE(build(orders(0, RESTRICT)));
        dbs_session* s = open_session();
        dbs_cursor* c = dbs_attach_dub_cursor(s, "ttord001", 0);
        DBS_REQUIRE(c);
        record_opens(fake, "ttcus001");
        fake.script("db_stmt_execute", {k.exec});
        fake.script("db_stmt_fetch", {k.fetch});
        dbs_res.dbsinit = k.dbsinit;
        zt::log_to_file(dir.path(), "refs");
        std::string row = order_row("O1", "C1");
        int got = check_and_update_reference(c, nullptr, row.data(), 1, 0);
        printf("%d %d %s", got, got ? int(dbs_errno) : 0, joined(*opened).c_str());
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::to_string(k.result) + " " + std::to_string(k.err) + " " +
                         (k.dbsinit & 1 ? "1:288" : "1:688"));
    EXPECT_EQ(zt::log_blocks(dir.file("refs.log")), k.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistenceCheck,
    ::testing::Values(
        ExistCase{"Found", 1, {0}, {0}, 0, 0, {}},
        ExistCase{"FoundWithoutInitBit", 0, {0}, {0}, 0, 0, {}},
        ExistCase{"NoRow", 1, {0}, {-1, 110}, -1, 606,
                  {{"Error", "Reference", "Reference does not exist: FROM ttord001[000] TO ttcus001[000] [C1    ]"}}},
        ExistCase{"NoTable", 1, {-1, 506}, {0}, -1, 606,
                  {{"Error", "No table", "Reference table ttcus001[000] does not exist"}}},
        ExistCase{"Locked", 1, {-1, 107}, {0}, -1, 601,
                  {{"Error", "Reference", "Reference locked: table ttcus001000 key [C1    ]"}}},
        ExistCase{"OtherFailureIsNoError", 1, {-1, 313}, {0}, 0, 0, {}}),
    [](const ::testing::TestParamInfo<ExistCase>& i) { return std::string(i.param.name); });

// An employee whose manager changes: the counters of both managers change
// through the table's own cursor, whose row buffer holds the employee's old
// image (the update goes on from it).
struct SelfReference : zt::DdTest {};

TEST_F(SelfReference, CountersKeepTheOldImageInTheCursor) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::FakeDriver fake;
        DBS_REQUIRE(build(std::string("table ttemp001 refmode 3\n") + zt::counters() +
                          "column empno string 6\ncolumn manager string 6\nindex 1 unique empno\n"
                          "ref_out manager ttemp001.empno " + std::to_string(COUNTED) + "\nref_in ttemp001.manager " +
                          std::to_string(COUNTED) + "\n"));
        dbs_session* s = open_session();
        dbs_cursor* c = dbs_attach_dub_cursor(s, "ttemp001", 0);
        DBS_REQUIRE(c);
        std::string before = order_row("E3", "E1"), after = order_row("E3", "E2");
        memcpy(c->row, before.data(), before.size());
        fake.script("db_stmt_execute", {zt::FakeAnswer(0).with_count(1), zt::FakeAnswer(0).with_count(1)});
        DBS_REQUIRE(check_and_update_reference(c, c->row, after.data(), 4, 0) == 0);
        DBS_REQUIRE(memcmp(c->row, before.data(), before.size()) == 0);
        DBS_REQUIRE(fake.count("db_stmt_execute") == 2);  // E2 up, E1 down
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// --- counter deltas ----------------------------------------------------------

struct DeltaCase {
    const char* name;
    int32_t d, u;  // the delta row's codes: twice the change, plus 1 to set
    zt::FakeAnswer exec, fetch;
    int result;
    int32_t err;
    const char* opened;
    const char* detail;
    Blocks log;
};
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

struct RefcntDeltas : zt::DdTest, ::testing::WithParamInterface<DeltaCase> {};

// ttcus001 of company 100 lives in company 200.
int16_t cus_physical(const char* tname, int16_t compnr) {
    return strncmp(tname, "ttcus001", 8) == 0 && compnr == 100 ? 200 : compnr;
}

TEST_P(RefcntDeltas, MissingRowsAndTheLockRead) {
    const DeltaCase& k = GetParam();
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        zt::FakeDriver fake;
        dbs_dd_svc.compnr_physical = cus_physical;
        DBS_REQUIRE(build(customers(100, RESTRICT)));
        dbs_session* s = open_session();
        dbs_cursor* c = dbs_attach_dub_cursor(s, "ttcus001", 100);
        DBS_REQUIRE(c && c->table->dd->phys_compnr == 200);
        record_opens(fake, "ttcus001");
        fake.script("db_stmt_execute", {k.exec});
        fake.script("db_stmt_fetch", {k.fetch});
        dbs_res.dbsinit = 1;
        dbs_res.enable_refmsg = 1;
        zt::log_to_file(dir.path(), "refs");
        std::string delta = customer_row(k.d, k.u, "C1");
        int got = do_act_refcnt(delta.data(), c);
        printf("%d %d %s|%s", got, int(dbs_errno), joined(*opened).c_str(), dbs_upd_detail);
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::to_string(k.result) + " " + std::to_string(k.err) + " " + k.opened + "|" + k.detail);
    EXPECT_EQ(zt::log_blocks(dir.file("refs.log")), k.log);
}

const char* kGone200 = "Reference in ttcus001200 does not exist [C1    ]";
const char* kGone100 = "Reference in ttcus001100 does not exist [C1    ]";
const char* kLocked = "table: ttcus001100; primary key: custno; value: C1    ;";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefcntDeltas,
    ::testing::Values(
        // A decrement whose row is gone is no error, also beside an increment.
        DeltaCase{"DecrementOfAMissingRow", -2, -2, {-1, 111}, {0}, 0, 0, "3:d", "", {}},
        DeltaCase{"MixedDeltasOfAMissingRow", -2, 2, {-1, 111}, {0}, 0, 0, "3:d", "", {}},
        DeltaCase{"MixedDeltasOfAMissingTable", 2, -2, {-1, 506}, {0}, 0, 0, "3:d", "", {}},
        DeltaCase{"IncrementOfAMissingRow", 2, 0, {-1, 111}, {0}, -1, 606, "3:d", kGone200,
                  {{"Error", "Reference", kGone200}}},
        DeltaCase{"SetOfAMissingRow", -3, 1, {-1, 110}, {0}, -1, 606, "3:9", kGone200,
                  {{"Error", "Reference", kGone200}}},
        DeltaCase{"IncrementOfALockedRow", 2, 2, {-1, 107}, {0}, -1, 601, "3:d", kLocked,
                  {{"Error", "Reference", "Reference locked: table ttcus001[100] key [C1    ]"}}},
        // Both deltas 0: a lock read; its fetch names the logical number.
        DeltaCase{"LockReadFindsTheRow", 0, 0, {0}, {0}, 0, 0, "1:288", "", {}},
        DeltaCase{"LockReadWithoutTheRow", 0, 0, {0}, {-1, 110}, -1, 606, "1:288", kGone100,
                  {{"Error", "Reference", kGone100}}},
        DeltaCase{"LockReadOfALockedRow", 0, 0, {0}, {-1, 107}, -1, 601, "1:288", kLocked,
                  {{"Warning", "Reference", "Reference in ttcus001100 locked, key [C1    ]"}}},
        DeltaCase{"LockReadWithoutTheTable", 0, 0, {-1, 506}, {0}, -1, 606, "1:288", kGone200,
                  {{"Error", "Reference", kGone200}}}),
    [](const ::testing::TestParamInfo<DeltaCase>& i) { return std::string(i.param.name); });

// --- the company numbers of a restrict check ---------------------------------

// ttcus001: 300 on 100; ttord001: 300 on 200.
int16_t mapped_physical(const char* tname, int16_t compnr) {
    if (compnr != 300) return compnr;
    return strncmp(tname, "ttcus001", 8) == 0 ? 100 : strncmp(tname, "ttord001", 8) == 0 ? 200 : compnr;
}
int16_t mapped_logicals(const char* tname, int16_t physical, const int16_t** list) {
    static const int16_t three[] = {300};
    bool cus = strncmp(tname, "ttcus001", 8) == 0 && physical == 100;
    bool ord = strncmp(tname, "ttord001", 8) == 0 && physical == 200;
    *list = cus || ord ? three : nullptr;
    return cus || ord ? 1 : 0;
}

// The internal query: records the company number of each search and finds
// no referring row.
std::vector<std::string>* searched = nullptr;
char bind_area[256];
int q_open(dbs_session_table*, int32_t* handle, const void*, dbs_dd* dd, dbs_column* const*, int32_t compnr, char** area,
           int) {
    searched->push_back(std::string(dd->tname) + ":" + std::to_string(compnr));
    *handle = 1;
    *area = bind_area;
    return 0;
}
int32_t q_find(dbs_session_table*, const void*, char**) { return 0; }
void q_release(dbs_session_table*, int32_t) {}
int q_bind(int32_t, dbs_column* const*, int, const char*, char*) { return 0; }
int q_exec(int32_t, int32_t) { return 0; }
int q_fetch(int32_t, char*) { return dbs_errno = DBS_E_ENDFILE, -1; }
int q_break(int32_t) { return 0; }

struct SearchCase {
    const char* name;
    int rule;
    const char* searched;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

struct RestrictSearch : zt::DdTest, ::testing::WithParamInterface<SearchCase> {};

// A customer deleted through company 300 lives in company 100, which
// company 300 shares: orders of both numbers may refer to it, each
// searched where ttord001's own mapping puts it.
TEST_P(RestrictSearch, NumbersComeFromThePhysicalDictionaryAndTheReferringMapping) {
    const SearchCase& k = GetParam();
    zt::ChildResult r = zt::run_in_child([&] {
        zt::FakeDriver fake;
        dbs_dd_svc.compnr_physical = mapped_physical;
        dbs_dd_svc.compnr_logicals = mapped_logicals;
        dbs_ref_query = {q_open, q_find, q_release, q_bind, q_exec, q_fetch, q_break};
        static std::vector<std::string> list;
        searched = &list;
        DBS_REQUIRE(build(customers(100, k.rule)));
        DBS_REQUIRE(build(orders(100, k.rule)));
        dbs_session* s = open_session();
        dbs_cursor* c = dbs_attach_dub_cursor(s, "ttcus001", 300);
        DBS_REQUIRE(c && c->table->dd->compnr == 300);
        std::string row = customer_row(0, 0, "C1");
        int got = check_runtime_references(c, row.data(), 3, 0, 0);
        printf("%d %s", got, joined(list).c_str());
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::string("0 ") + k.searched);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestrictSearch,
                         ::testing::Values(SearchCase{"Plain", RESTRICT, "ttord001:100,ttord001:200"},
                                           SearchCase{"CompanySpecific", RESTRICT | COMPANY_SPECIFIC, "ttord001:100"}),
                         [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

}  // namespace
