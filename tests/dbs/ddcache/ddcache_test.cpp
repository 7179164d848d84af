// The shared dictionary cache across processes of one installation: the
// stored form taken over by another process (columns in the segment, the
// shadow's links and rcd_utc_col inside the copy, references unresolved),
// invalidation through the administrative command, a root of another
// data-language count switched off for all, the "Cache size limit
// reached" report, a killed holder of the busy lock and a live one, and a
// root left in the making, each waited on for the bound only; and two driver servers, the second serving a
// mapped company number from the cache and, after an invalidation, asking.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "../dd/dd_fixture.h"
#include "dbs/ddcache/ddcache.h"
#include "dbs/ddcache/ddcache_internal.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_server_run.h"
#include "platform/shm/shm.h"
#include "support/child.h"
#include "support/installation.h"
#include "support/log_capture.h"

namespace {

#define REQUIRE DBS_REQUIRE

const char* kTable =
    "table ttmlf111\n"
    "column Refcntd long\ncolumn Refcntu long\n"
    "column k long\ncolumn rcd_utc time\ncolumn d string 10 mlf 2\ncolumn x long\n"
    "index 1 unique k\nindex 2 dupl x\n"
    "ref_out k ttoth001.k 4\n";

bool in_segment(const void* p) {
    const AlShmSegmentHeader* h = shm_get_base();
    const char* base = reinterpret_cast<const char*>(h);
    return h && p >= base && static_cast<const char*>(p) < base + h->segment_size;
}

template <class T>
bool inside(const T* p, const T* first, int n) {
    return p && p >= first && p < first + n;
}

ddc_root* root() { return static_cast<ddc_root*>(shm_slot_get(SHM_SLOT_DBDD)); }

struct DdCache : zt::DdTest {
    zt::Installation inst{zt::Installation::SHARED_SEGMENT};
    // Runs body in a child attached to the installation's segment with the
    // cache bound; the child's failure shows here.
    zt::ChildResult child(const std::function<void()>& body) {
        zt::ChildResult r = zt::run_in_child(
            [&] {
                REQUIRE(shm_attach(nullptr) == 0);
                dbs_res.use_shm_info = 1;
                dbs_ddcache_bind();
                body();
            },
            inst.env());
        return r;
    }
    void in_child(const std::function<void()>& body) {
        zt::ChildResult r = child(body);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
};

TEST_F(DdCache, AnotherProcessTakesTheStoredFormOver) {
    in_child([] {
        REQUIRE(build(kTable) != nullptr);
        REQUIRE(root() && root()->n_alloc_dd == 1);
    });
    in_child([] {
        dbs_dd* dd = dbs_dd_get("ttmlf111", 0);
        REQUIRE(dd && !in_segment(dd) && dd->compnr == 0 && dd->phys_compnr == 0);
        REQUIRE(strcmp(dd->dd_key, "ttmlf111000") == 0);
        REQUIRE(dbs_dd_find_local(0, "ttmlf111") == dd);
        // Shared with the segment: the columns and what points into them.
        REQUIRE(in_segment(dd->columns) && in_segment(dd->sorted_columns));
        const int n = dd->n_total_columns;
        REQUIRE(inside<dbs_column>(dd->rcd_utc_col, dd->columns, n));
        REQUIRE(strcmp(dd->rcd_utc_col->name, "rcd_utc") == 0);
        REQUIRE(inside<dbs_column>(dd->refcntd_col, dd->columns, n));
        REQUIRE(inside<dbs_column>(dd->uuid_col, dd->columns, n));
        for (int i = 0; i < dd->n_base_columns; ++i) REQUIRE(inside<dbs_column>(dd->sorted_columns[i], dd->columns, n));
        // The index array is the process's own, its parts in the copy.
        REQUIRE(!in_segment(dd->indexes));
        for (int i = 0; i < dd->n_indexes; ++i)
            for (int p = 0; p < dd->indexes[i].n_parts; ++p)
                REQUIRE(inside<dbs_column>(dd->indexes[i].parts[p], dd->columns, n));
        // The shadow table and the links between the two.
        dbs_dd* sh = dd->shadow;
        REQUIRE(sh && sh->shadow == dd && !in_segment(sh));
        dbs_column* d = dbs_dd_find_column(dd, "d");
        REQUIRE(d && inside<dbs_column>(d->mlf_shadow, sh->columns, sh->n_total_columns));
        REQUIRE(d->mlf_shadow->mlf_shadow == d);
        REQUIRE(inside<dbs_column>(d->mlf_trin, dd->columns, n));
        REQUIRE(inside<dbs_column>(sh->uuid_col, sh->columns, sh->n_total_columns));
        REQUIRE(inside<dbs_column>(sh->lang_col, sh->columns, sh->n_total_columns));
        // The reference is unresolved, its own side a column of the copy.
        REQUIRE(dd->n_refs_out == 1 && !in_segment(dd->refs_out));
        const dbs_reference& r = dd->refs_out[0];
        REQUIRE(r.ref_dd == nullptr && r.to_kind == DBS_REF_SIDE_TEXT);
        REQUIRE(strcmp(static_cast<const char*>(r.ref_to), "ttoth001.k") == 0 && !in_segment(r.ref_to));
        REQUIRE(r.from_kind == DBS_REF_SIDE_COLUMN &&
                r.ref_from == static_cast<void*>(dbs_dd_find_column(dd, "k")));
        REQUIRE(root()->hits == 1);
    });
    // Detached (the segment unmapped) the process forgets the cache, and
    // finds it again once attached.
    in_child([] {
        REQUIRE(dbs_dd_shm_statistics() == 0);
        REQUIRE(unlink_shm() == 0 && shm_not_attached() == 1);
        REQUIRE(dbs_dd_shm_invalidate("ttmlf111") == 0);
        dbs_res.use_shm_info = 1;
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) == nullptr);
        REQUIRE(shm_attach(nullptr) == 0);
        dbs_res.use_shm_info = 1;
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) != nullptr);
        REQUIRE(root()->hits == 2 && root()->n_inval_dd == 0);
    });
    // A client that ignores references ("NO REFS") neither searches nor
    // stores; nor does a server in its no-references mode.
    for (bool client : {true, false})
    in_child([client] {
        if (client) dbs_desc.client_no_refs = 1;
        else dbs_server_flags |= DBS_NO_REFERENCES;
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) == nullptr);
        REQUIRE(build("table ttsec001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n"));
        REQUIRE(root()->hits == 2 && root()->misses == 0 && root()->n_alloc_dd == 1);
    });
}

TEST_F(DdCache, InvalidatedByTheAdminCommandAndNeverStoredAgain) {
    in_child([] { REQUIRE(build(kTable) != nullptr); });
    in_child([] {
        char data[DBS_CMD_MAX] = "ttmlf111";
        uint16_t n = 8;
        REQUIRE(dbs_exec_admin(&n, 8, data) == 0 && n == 0);
        REQUIRE(root()->n_inval_dd == 1);
        REQUIRE(dbs_dd_shm_invalidate("ttmlf111") == 0 && root()->n_inval_dd == 1);  // once
        // Sent again with a lower-case name: built, not stored.
        REQUIRE(build(kTable) != nullptr);
        REQUIRE(root()->n_alloc_dd == 1);
    });
    in_child([] {
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) == nullptr);
        REQUIRE(root()->invalid == 1 && root()->hits == 0);
        REQUIRE(dbs_dd_get("ttmlf111", 0) == nullptr && dbs_errno == DBS_E_NO_DD);
    });
}

TEST_F(DdCache, ARootOfAnotherLanguageCountIsSwitchedOffForAllOnTheFirstInvalidation) {
    in_child([] {
        REQUIRE(build(kTable) != nullptr);
        root()->no_data_langs = 3;  // as made by processes with three data languages
    });
    in_child([] {
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) == nullptr);  // not attached: another count
        REQUIRE(dbs_dd_shm_invalidate("ttmlf111") == 0);
        REQUIRE(shm_slot_get(SHM_SLOT_DBDD) == DDC_SLOT_OFF);
    });
    in_child([] {
        dbs_res.use_shm_info = 1;
        REQUIRE(dbs_dd_shm_statistics() == 1);
        REQUIRE(dbs_dd_shm_store(dbs_dd_find_local(0, "ttmlf111")) == 0);
    });
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(DdCache, SizeLimitIsReportedOnceAndNothingMoreIsStored) {
    const std::string logs = inst.file("log");
    in_child([&] {
        zt::log_to_file(logs, "first");
        dbs_res.shm_max_dd_cache_size = 1000;  // the creator's limit holds for all
        REQUIRE(build(kTable) != nullptr);
        REQUIRE(build("table ttsec001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n"));
        REQUIRE(dbs_dd_shm_is_full() == 1 && root()->n_alloc_dd == 0 && root()->max_cache_size == 1000);
        REQUIRE(dbs_dd_get("ttmlf111", 0) != nullptr);  // the process's own copy serves on
    });
    in_child([&] {
        zt::log_to_file(logs, "second");
        REQUIRE(build("table ttthr001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n"));
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) == nullptr);
    });
    const std::string first = inst.log("first"), second = inst.log("second");
    EXPECT_EQ(count_of(first, "Cache size limit reached. (resource shm_max_dd_cache_size)"), 1) << first;
    EXPECT_NE(first.find("Allocated 56 bytes. (# dbs_dd: 0)"), std::string::npos) << first;
    EXPECT_NE(first.find("dbs_errno = 501"), std::string::npos) << first;
    EXPECT_EQ(count_of(second, "Cache size limit reached."), 0) << second;
}

TEST_F(DdCache, AKilledBusyLockHolderDoesNotBlockALiveOneIsWaitedOnForTheBound) {
    zt::ChildResult killed = child([] {
        REQUIRE(dbs_dd_shm_attach() == 0);
        REQUIRE(dbs_dd_shm_lock() == 0);
        raise(SIGKILL);
    });
    EXPECT_EQ(killed.signal, SIGKILL) << killed.out;
    in_child([] {
        dbs_dd_shm_wait_ms = 10000;
        REQUIRE(root()->owner != 0);
        REQUIRE(dbs_dd_shm_attach() == 0);  // takes the dead owner's lock over
        REQUIRE(root()->owner == 0);
        REQUIRE(build(kTable) != nullptr && root()->n_alloc_dd == 1);
        root()->owner = static_cast<int32_t>(getppid());  // alive
    });
    in_child([] {
        dbs_dd_shm_wait_ms = 60;
        REQUIRE(dbs_dd_shm_attach() == -1);
        REQUIRE(dbs_dd_shm_statistics() == 1);  // unusable for this process
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) == nullptr);
        REQUIRE(build("table ttsec001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n"));
        REQUIRE(root()->n_alloc_dd == 1);
    });
}

TEST_F(DdCache, ARootLeftInTheMakingIsWaitedOnForTheBoundOnly) {
    in_child([] {
        REQUIRE(shm_lock() == 0);
        shm_slot_set(SHM_SLOT_DBDD, DDC_SLOT_CREATING);  // as a creator that died would leave it
        REQUIRE(shm_unlock() == 0);
    });
    in_child([] {
        dbs_dd_shm_wait_ms = 50;
        REQUIRE(dbs_dd_shm_statistics() == 1);
        REQUIRE(dbs_dd_shm_search("ttmlf111", 0) == nullptr);
        REQUIRE(build(kTable) != nullptr);  // the server works on without the cache
        REQUIRE(shm_slot_get(SHM_SLOT_DBDD) == DDC_SLOT_CREATING);
    });
}

// --- two driver servers -----------------------------------------------------------

TEST(DdCacheServers, SecondServerServesAMappedCompanyFromTheCacheUntilInvalidated) {
    zt::Installation inst(zt::Installation::SHARED_SEGMENT);
    zt::InitArgs args;
    args.compnr_spec = "tt200on100";
    zt::DbsClient a = zt::dd_server_in(inst, "a");
    EXPECT_EQ(a.init(args).err, 519);
    EXPECT_EQ(a.errno_only(zt::encode_compnr("tt200on100", {{"tt", {{100, {200}}}}})), 0);
    EXPECT_EQ(a.init(args).err, 0);
    int32_t sa = a.open_session("a").id;
    const std::string text = "table ttqdv111 compnr 100\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                             "index 1 unique k\n";
    ASSERT_EQ(a.errno_only(zt::dbsclient::dd_encode_request8(text, sa)), 0);
    // B never gets the dictionary: company 200 is physically 100.
    zt::DbsClient b = zt::dd_server_in(inst, "b");
    EXPECT_EQ(b.init(args).err, 0);
    int32_t sb = b.open_session("b").id;
    zt::ReadReply r = b.read_eq(sb, "ttqdv111", 200, 0, std::string(4, '\0'));
    EXPECT_NE(r.err, 513);
    EXPECT_TRUE(r.missing.empty());
    // A invalidates it through the administrative driver command.
    zt::CommandReply k = a.driver_command(sa, std::string("\0\0\0\x08", 4) + "ttqdv111");
    EXPECT_EQ(k.err, 0);
    zt::DbsClient c = zt::dd_server_in(inst, "c");
    EXPECT_EQ(c.init(args).err, 0);
    int32_t sc = c.open_session("c").id;
    zt::ReadReply rc = c.read_eq(sc, "ttqdv111", 200, 0, std::string(4, '\0'));
    EXPECT_EQ(rc.err, 513);
    // The later servers hold the earlier clients' ends too: the last first.
    for (zt::DbsClient* s : {&c, &b, &a}) {
        EXPECT_EQ(s->detach(), 0);
        EXPECT_EQ(s->finish(), 0);
    }
    std::string log_b = zt::Installation::read(inst.file("b/dbs.log"));
    EXPECT_NE(log_b.find("Search DBS_DD in shared memory for 'ttqdv111200'  - Found "), std::string::npos) << log_b;
    EXPECT_NE(log_b.find("Retrieving DBS_DD from shared memory completed successfully"), std::string::npos) << log_b;
    EXPECT_NE(log_b.find("\n\tn_alloc_dd       = 1"), std::string::npos) << log_b;
    std::string log_c = zt::Installation::read(inst.file("c/dbs.log"));
    EXPECT_NE(log_c.find("'ttqdv111200'  - Found but invalidated "), std::string::npos) << log_c;
}

TEST(DdCacheServers, AClientThatIgnoresReferencesNeitherSearchesNorStores) {
    zt::Installation inst(zt::Installation::SHARED_SEGMENT);
    zt::InitArgs args;
    const std::string cached = "table ttqdv111\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                               "index 1 unique k\n";
    args.compnr_spec = "tt0";
    // The first init of a server meets no company numbers yet (519).
    auto start = [&](const std::string& name, const zt::InitArgs& init) {
        zt::DbsClient k = zt::dd_server_in(inst, name);
        k.init(init);
        EXPECT_EQ(k.errno_only(zt::encode_compnr("tt0", {{"tt", {{0, {0}}}}})), 0);
        EXPECT_EQ(k.init(init).err, 0);
        return k;
    };
    zt::DbsClient a = start("a", args);
    int32_t sa = a.open_session("a").id;
    ASSERT_EQ(a.errno_only(zt::dbsclient::dd_encode_request8(cached, sa)), 0);
    // B sends "NO REFS": the cached table is asked for, and what B builds
    // is not stored.
    zt::InitArgs norefs = args;
    norefs.no_refs = true;
    zt::DbsClient b = start("b", norefs);
    int32_t sb = b.open_session("b").id;
    EXPECT_EQ(b.read_eq(sb, "ttqdv111", 0, 0, std::string(4, '\0')).err, 513);
    ASSERT_EQ(b.errno_only(zt::dbsclient::dd_encode_request8(
                  "table ttnew111\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n", sb)),
              0);
    // C does use the cache: A's table is there, B's is not.
    zt::DbsClient c = start("c", args);
    int32_t sc = c.open_session("c").id;
    EXPECT_NE(c.read_eq(sc, "ttqdv111", 0, 0, std::string(4, '\0')).err, 513);
    EXPECT_EQ(c.read_eq(sc, "ttnew111", 0, 0, std::string(4, '\0')).err, 513);
    for (zt::DbsClient* s : {&c, &b, &a}) {
        EXPECT_EQ(s->detach(), 0);
        EXPECT_EQ(s->finish(), 0);
    }
    std::string log_b = zt::Installation::read(inst.file("b/dbs.log"));
    EXPECT_EQ(log_b.find("Search DBS_DD in shared memory"), std::string::npos) << log_b;
    EXPECT_NE(log_b.find("Shared memory can not be used : client ignores all references"), std::string::npos) << log_b;
}

}  // namespace
