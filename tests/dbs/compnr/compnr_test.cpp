// Company numbers: pairs and their conflicts, lookups by table, module and
// package, request 13 read in the process and through the server (401 for
// conflicts), the first set staying, and the sets shared between two
// driver servers of one installation through the shared segment, with a
// busy flag left by a dead process taken over and a live one waited on
// for the bound only, and a shared set dropped with its segment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../server/server_fixture.h"
#include "dbs/compnr/compnr.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbsbase/wire/dbs_wire.h"
#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_server_run.h"
#include "dbsclient/dd_builder.h"
#include "fakedriver/dbs_test_support.h"
#include "platform/shm/shm.h"
#include "platform/stream/stream.h"
#include "support/child.h"
#include "support/installation.h"
#include "support/tempdir.h"

namespace {

#define REQUIRE DBS_REQUIRE

using Set = std::vector<std::pair<std::string, std::vector<std::pair<int, std::vector<int>>>>>;

// Request 13 through its receive function; dbs_errno afterwards.
int recv_set(const std::string& spec, const Set& set) {
    static dbs_msg msg;
    memset(&msg, 0, sizeof msg);
    std::string bytes = zt::encode_compnr(spec, set).substr(1);
    al_stream* s = smemopen(bytes.data(), static_cast<int32_t>(bytes.size()), "r");
    dbs_wire_in in = {s, 0, 0, 0, 0};
    dbs_errno = 0;
    dbs_recv_compnr(&msg, &in);
    int rest = sgetc(s);
    sclose(s);
    REQUIRE(rest == -1);  // read whole
    return dbs_errno;
}

void in_child(const std::function<void()>& body, const std::vector<std::string>& env = {}) {
    zt::ChildResult r = zt::run_in_child(body, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

std::vector<std::pair<int, int>> pairs_of(const compnr_map* m) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; m->pairs && i < m->pairs->count; ++i) out.emplace_back(m->pairs->pair[i].logical, m->pairs->pair[i].physical);
    return out;
}

void free_map(compnr_map* m) {
    free(m->pairs);
    for (compnr_phys* p = m->phys; p;) {
        compnr_phys* next = p->next;
        free(p->logicals);
        free(p);
        p = next;
    }
}

TEST(CompnrMap, PairsNodesAndConflicts) {
    compnr_map m = {COMPNR_MAP_MAGIC, nullptr, nullptr};
    for (int l : {100, 200, 300}) ASSERT_EQ(c_compnr_add(100, &m, l), 0);
    EXPECT_EQ(c_compnr_add(100, &m, 200), 0);  // the same pair again: once
    EXPECT_EQ(pairs_of(&m), (std::vector<std::pair<int, int>>{{100, 100}, {200, 100}, {300, 100}}));
    ASSERT_TRUE(m.phys);
    EXPECT_EQ(m.phys->physical, 100);
    EXPECT_EQ(m.phys->next, nullptr);
    const int16_t* logicals = nullptr;
    ASSERT_EQ(c_compnr_logicals(&m, 100, &logicals), 2);
    EXPECT_EQ(logicals[0], 200);
    EXPECT_EQ(logicals[1], 300);
    EXPECT_EQ(c_compnr_logicals(&m, 200, &logicals), 0);
    EXPECT_EQ(c_compnr_physical(300, &m), 100);
    EXPECT_EQ(c_compnr_physical(400, &m), 400);
    EXPECT_EQ(c_compnr_is_self(&m, 100), 1);
    EXPECT_EQ(c_compnr_is_self(&m, 200), 0);
    struct Case {
        int physical, logical;
        const char* text;
    } conflicts[] = {
        {400, 200, "logical company number already mapped to another physical company"},
        {300, 100, "logical company number already used as a physical company"},
        {200, 500, "physical company number already used as a logical company"},
        {1000, 5, "company number outside 0..999"},
        {5, -1, "company number outside 0..999"},
    };
    for (const Case& c : conflicts) {
        dbs_errno = 0;
        EXPECT_EQ(c_compnr_add(c.physical, &m, c.logical), -1);
        EXPECT_EQ(dbs_errno, DBS_E_COMPNR_MAP);
        EXPECT_STREQ(c_compnr_error_text(), c.text);
    }
    // The pair array grows past its first capacities.
    compnr_map g = {COMPNR_MAP_MAGIC, nullptr, nullptr};
    for (int l = 1; l <= 40; ++l) ASSERT_EQ(c_compnr_add(0, &g, l), 0);
    EXPECT_EQ(g.pairs->count, 40);
    EXPECT_EQ(c_compnr_physical(40, &g), 0);
    ASSERT_EQ(c_compnr_logicals(&g, 0, &logicals), 40);
    EXPECT_EQ(logicals[39], 40);
    free_map(&m);
    free_map(&g);
}

TEST(CompnrRequest, LookupsAndTheFirstSetStays) {
    in_child([] {
        dbs_res.use_shm_info = 0;
        REQUIRE(c_compnr_init("S1") == -1);  // no set, none shared: the init's 519
        REQUIRE(recv_set("S1", {}) == 0);
        REQUIRE(c_compnr_set() == nullptr);  // an empty set is no set
        // Mapping 200 onto 100 and then 100 onto 300 in one entry: 401, dropped.
        REQUIRE(recv_set("S1", {{"tt", {{100, {200}}, {300, {100}}}}}) == DBS_E_COMPNR_MAP);
        REQUIRE(c_compnr_set() == nullptr);
        REQUIRE(recv_set("S1", {{"tt", {{100, {200}}}}, {"ttqdv111", {{300, {200}}}}}) == 0);
        REQUIRE(c_compnr_physical(200, c_compnr_lookup("ttqdv111")) == 300);
        REQUIRE(c_compnr_physical(200, c_compnr_lookup("ttqdv222")) == 100);
        REQUIRE(c_compnr_physical(200, c_compnr_lookup("tfqgl001")) == 200);
        REQUIRE(c_compnr_lookup("tfqgl001")->magic == COMPNR_MAP_MAGIC);
        REQUIRE(c_compnr_init("other") == 0);  // the process has its set
        // A second set does not change the running process's mapping.
        REQUIRE(recv_set("S2", {{"tt", {{500, {200}}}}}) == 0);
        REQUIRE(c_compnr_physical(200, c_compnr_lookup("ttqdv222")) == 100);
        REQUIRE(c_compnr_set_is_shared() == 0);
    });
}

TEST(CompnrRequest, ThroughTheServerConflictsGive401) {
    zt::ServerRun run(zt::Transport::Socketpair, {"USE_SHM_INFO=0"});
    EXPECT_EQ(run.client.init(zt::InitArgs{}).err, 519);
    EXPECT_EQ(run.client.errno_only(zt::encode_compnr("default", {{"tt", {{100, {200}}, {200, {300}}}}})), 401);
    EXPECT_EQ(run.client.errno_only(zt::encode_compnr("default", {{"tt", {{100, {1000}}}}})), 401);
    EXPECT_EQ(run.client.errno_only(zt::encode_compnr("default", {{"tt", {{100, {200, 200}}}}})), 0);
    EXPECT_EQ(run.client.init(zt::InitArgs{}).err, 0);
    EXPECT_EQ(run.client.detach(), 0);
    EXPECT_NE(run.log().find("refused: physical company number already used as a logical company"), std::string::npos)
        << run.log();
}

// An installation root with a shared segment, removed at the end.
struct Installation : zt::Installation {
    Installation() : zt::Installation(SHARED_SEGMENT) {}
};

TEST(CompnrShared, TwoServersOfOneInstallationShareTheSet) {
    Installation inst;
    zt::InitArgs args;
    args.compnr_spec = "tt200on100";
    std::string log_a = inst.file("a.log"), log_b = inst.file("b.log");
    {
        zt::ServerRun a(zt::Transport::Socketpair, {"QHV=" + inst.path(), "DBSLOG=01001", "DBSLOG_NAME=" + log_a});
        EXPECT_EQ(a.client.init(args).err, 519);
        EXPECT_EQ(a.client.errno_only(zt::encode_compnr("tt200on100", {{"tt", {{100, {200}}}}})), 0);
        EXPECT_EQ(a.client.init(args).err, 0);
        // The second server starts while the first runs, and after it.
        zt::ServerRun b(zt::Transport::Socketpair, {"QHV=" + inst.path(), "DBSLOG=01001", "DBSLOG_NAME=" + log_b});
        EXPECT_EQ(b.client.init(args).err, 0);
        EXPECT_EQ(b.client.detach(), 0);
        EXPECT_EQ(a.client.detach(), 0);
    }
    std::string b_log = zt::TempDir::read(log_b);
    EXPECT_NE(b_log.find("Used company number mappings: (shared memory)"), std::string::npos) << b_log;
    EXPECT_NE(b_log.find("\t-- spec: 'tt'"), std::string::npos) << b_log;
    EXPECT_NE(b_log.find("200 --> 100"), std::string::npos) << b_log;
    zt::ServerRun c(zt::Transport::Socketpair, {"QHV=" + inst.path()});
    EXPECT_EQ(c.client.init(args).err, 0);
    zt::ServerRun d(zt::Transport::Socketpair, {"QHV=" + inst.path()});
    args.compnr_spec = "another";
    EXPECT_EQ(d.client.init(args).err, 519);
}

TEST(CompnrShared, SecondServerServesTheMappedCompanyWithoutAsking) {
    Installation inst;
    zt::InitArgs args;
    args.compnr_spec = "tt200on100";
    zt::DbsClient a = zt::dd_server_in(inst, "a");
    EXPECT_EQ(a.init(args).err, 519);
    EXPECT_EQ(a.errno_only(zt::encode_compnr("tt200on100", {{"tt", {{100, {200}}}}})), 0);
    EXPECT_EQ(a.init(args).err, 0);
    // The second never gets request 13: it finds the set at init.
    zt::DbsClient b = zt::dd_server_in(inst, "b");
    EXPECT_EQ(b.init(args).err, 0);
    int32_t session = b.open_session("s").id;
    ASSERT_GT(session, 0);
    const std::string text = "table ttqdv111 compnr 100\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                             "index 1 unique k\n";
    // Company 200 is physically 100: the dictionary sent for 100 serves it.
    ASSERT_EQ(b.errno_only(zt::dbsclient::dd_encode_request8(text, session)), 0);
    zt::ReadReply r = b.read_eq(session, "ttqdv111", 200, 0, std::string(4, '\0'));
    EXPECT_NE(r.err, 513);
    EXPECT_TRUE(r.missing.empty());
    EXPECT_EQ(b.detach(), 0);
    EXPECT_EQ(a.detach(), 0);
    b.finish();
    a.finish();
    std::string log = zt::TempDir::read(inst.file("b/dbs.log"));
    // Spread to 200 when it was built; the read found it without a search.
    EXPECT_NE(log.find("Duplicating 'ttqdv111100' to compnr 200."), std::string::npos) << log;
    EXPECT_NE(log.find("Searching for DD 'ttqdv111200'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Searching for DD with other compnr"), std::string::npos) << log;
}

TEST(CompnrShared, ADetachedProcessDropsTheSharedSetAndFindsItAgain) {
    Installation inst;
    in_child([] {
        dbs_res.use_shm_info = 1;
        REQUIRE(c_compnr_init("S") == -1);
        REQUIRE(recv_set("S", {{"tt", {{1, {2}}}}}) == 0);
    }, inst.env());
    in_child([] {
        dbs_res.use_shm_info = 1;
        REQUIRE(c_compnr_init("S") == 0 && c_compnr_set_is_shared() == 1);
        REQUIRE(c_compnr_physical(2, c_compnr_lookup("tt")) == 1);
        // The segment unmapped: lookups map nothing instead of reading it.
        REQUIRE(unlink_shm() == 0 && shm_not_attached() == 1);
        REQUIRE(c_compnr_physical(2, c_compnr_lookup("tt")) == 2);
        REQUIRE(c_compnr_set() == nullptr && c_compnr_set_is_shared() == 0);
        // Attached again, the set stored under the same company-number text is found.
        REQUIRE(shm_attach(nullptr) == 0);
        REQUIRE(c_compnr_physical(2, c_compnr_lookup("tt")) == 1);
        REQUIRE(c_compnr_set_is_shared() == 1);
        // An emptied segment holds no set any more.
        REQUIRE(shm_reset(nullptr) == 0);
        REQUIRE(c_compnr_physical(2, c_compnr_lookup("tt")) == 2);
        REQUIRE(c_compnr_init("S") == -1);
    }, inst.env());
}

// The root's layout as the module lays it out.
struct Root {
    uint16_t magic, busy;
    int32_t busy_pid;
    void* list;
};

pid_t dead_pid() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

TEST(CompnrShared, BusyFlagOfADeadOwnerIsTakenOverALiveOneWaitedOnForTheBound) {
    Installation inst;
    in_child([] {
        dbs_res.use_shm_info = 1;
        REQUIRE(c_compnr_init("none") == -1);  // makes the root
        Root* root = static_cast<Root*>(shm_slot_get(SHM_SLOT_COMPNRS));
        REQUIRE(root && root->magic == COMPNR_ROOT_MAGIC);
        root->busy = 1;
        root->busy_pid = dead_pid();
        REQUIRE(recv_set("dead", {{"tt", {{1, {2}}}}}) == 0);
        REQUIRE(root->busy == 0);
    }, inst.env());
    in_child([] {
        dbs_res.use_shm_info = 1;
        REQUIRE(c_compnr_init("dead") == 0);
        REQUIRE(c_compnr_set_is_shared() == 1);
        REQUIRE(c_compnr_physical(2, c_compnr_lookup("tt")) == 1);
        Root* root = static_cast<Root*>(shm_slot_get(SHM_SLOT_COMPNRS));
        root->busy = 1;
        root->busy_pid = static_cast<int32_t>(getppid());  // alive
    }, inst.env());
    in_child([] {
        dbs_res.use_shm_info = 1;
        compnr_wait_ms = 40;
        REQUIRE(recv_set("live", {{"tt", {{3, {4}}}}}) == 0);  // kept in the process
        REQUIRE(c_compnr_physical(4, c_compnr_lookup("tt")) == 3);
        REQUIRE(c_compnr_set_is_shared() == 0);
    }, inst.env());
    in_child([] {
        dbs_res.use_shm_info = 1;
        REQUIRE(c_compnr_init("live") == -1);
    }, inst.env());
}

}  // namespace
