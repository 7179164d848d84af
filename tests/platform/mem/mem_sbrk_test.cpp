// Address space from the system: the reservation size and commit unit from
// the environment (read once per process, so each case runs in a freshly
// started copy of this program), allocation without reservations, and the
// rest of a commit going to the global free regions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mem_test_util.h"
#include "support/fresh.h"

namespace {

size_t page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Runs MemSbrkFresh.Report in a new process with the given environment and
// returns what it printed: "<reserve size> <commit unit>".
std::string fresh_report(const std::vector<std::string>& env) {
    zt::ChildResult r = zt::run_fresh("MemSbrkFresh.Report", env);
    size_t at = r.out.find("report:");
    return at == std::string::npos ? "failed: " + r.out + r.err
                                   : r.out.substr(at + 7, r.out.find('\n', at) - at - 7);
}

std::string expect(size_t reserve, size_t unit) {
    return std::to_string(reserve / page() * page()) + " " + std::to_string(unit);
}

}  // namespace

// Not a test of its own: the body of the fresh processes above.
TEST(MemSbrkFresh, Report) {
    ZT_FRESH_ONLY();
    mt::Id a(1024);
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(a.tracked(100 + i));
    for (void* p : blocks) mal_free(p);
    ASSERT_EQ(mal_id_in_use(a.id), 0);
    printf("report:%zu %zu\n", mal_reserve_size(), mal_proc.commit_unit);
}

TEST(MemSbrk, ReservationSizeAndCommitUnitFromEnvironment) {
    struct Case {
        std::vector<std::string> env;
        size_t reserve;
        size_t unit;
    } cases[] = {
        {{"ZELK_ALLOC_RESERVE_MEM", "ZELK_ALLOC_PAGE_SIZE"}, 131072ul * 1024, page()},
        {{"ZELK_ALLOC_RESERVE_MEM=1024"}, 1024ul * 1024, page()},
        {{"ZELK_ALLOC_RESERVE_MEM=0"}, 0, page()},
        {{"ZELK_ALLOC_RESERVE_MEM=4194303"}, 0xFFFFFC00ul, page()},
        {{"ZELK_ALLOC_RESERVE_MEM=9999999"}, 0xFFFFFC00ul, page()},
        {{"ZELK_ALLOC_RESERVE_MEM=junk"}, 131072ul * 1024, page()},
        {{"ZELK_ALLOC_RESERVE_MEM", "ZELK_ALLOC_PAGE_SIZE=10"},
         131072ul * 1024,
         (10240 + page() - 1) / page() * page()},
    };
    for (const Case& c : cases) EXPECT_EQ(fresh_report(c.env), expect(c.reserve, c.unit)) << c.env[0];
}

TEST(MemSbrk, CommitRestBecomesFreeRegion) {
    size_t got = 0;
    char* mem = static_cast<char*>(mal_own_sbrk(1024, &got));
    EXPECT_EQ(got, 1024u);
    EXPECT_TRUE(mt::in_free_region(mem + 1024, mal_proc.commit_unit - 1024));
    mal_region_free(mem, 1024);
}
