// Tree listings: order of a walk, depth limits, joined names and slots.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/os/hal_dir.h"
#include "support/tempdir.h"

namespace {

// Checks the tree walks of hal_find and hal_walk_dir, which collect a whole tree in one result
// slot that is then read like a plain listing. drain reads such a slot to its end and closes it,
// so the listing is gone afterwards. Entry names are joined to the start path, so the tests build
// what they expect with p. Siblings come in no promised order, hence the sorting before most
// comparisons.
std::vector<std::string> drain(int slot) {
    std::vector<std::string> names;
    while (hal_dir_entry* e = hal_readdir(slot, 0)) names.push_back(e->name);
    hal_closedir(slot);
    return names;
}

// Answers v.size() when the name is absent, so a caller that needs the name to be there must
// compare with that.
size_t index_of(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

class HalWalk : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.write("a/x", "1");
        tmp.write("a/b/y", "22");
        tmp.write("c", "333");
        // A chain deep enough to tell a depth limit from the end of the tree.
        tmp.write("d1/d2/d3/d4/d5/leaf", "");
    }
    std::string p(const std::string& rel) const { return tmp.file(rel); }
    zt::TempDir tmp;
};

TEST_F(HalWalk, EachDirectoryBeforeItsSubtree) {
    // Depth 0 does not mean an empty walk: it reaches even the leaf six levels down.
    int slot = hal_find(0, tmp.path().c_str());
    ASSERT_GE(slot, 0);
    auto names = drain(slot);
    std::vector<std::string> all = {p("a"), p("a/x"), p("a/b"), p("a/b/y"), p("c"), p("d1"),
                                    p("d1/d2"), p("d1/d2/d3"), p("d1/d2/d3/d4"),
                                    p("d1/d2/d3/d4/d5"), p("d1/d2/d3/d4/d5/leaf")};
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(sorted, all);
    // The subtree of a follows a at once: its three entries come right after it.
    size_t a = index_of(names, p("a"));
    std::vector<std::string> sub(names.begin() + a + 1, names.begin() + std::min(names.size(), a + 4));
    std::sort(sub.begin(), sub.end());
    EXPECT_EQ(sub, (std::vector<std::string>{p("a/b"), p("a/b/y"), p("a/x")}));
    // b holds nothing but y, so y must be the next entry wherever b falls among its siblings.
    EXPECT_EQ(index_of(names, p("a/b")) + 1, index_of(names, p("a/b/y")));
}

TEST_F(HalWalk, DepthLimits) {
    int top = hal_find(1, tmp.path().c_str());
    ASSERT_GE(top, 0);
    EXPECT_EQ(drain(top).size(), 3u);  // a, c, d1 and nothing below
    int three = hal_find(3, p("d1").c_str());
    ASSERT_GE(three, 0);
    // Levels count from the start directory: d2 is 1, d3 is 2 and d4 is 3, so d5 is left out. A
    // single chain has just one possible order and needs no sorting.
    EXPECT_EQ(drain(three), (std::vector<std::string>{p("d1/d2"), p("d1/d2/d3"), p("d1/d2/d3/d4")}));

    errno = 0;
    EXPECT_EQ(hal_find(HAL_FIND_MAX_DEPTH + 1, tmp.path().c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(al_last_error, 22);
    EXPECT_EQ(hal_walk_dir(tmp.path().c_str(), nullptr, -1, 0, 5), -4);
    // One past the last slot, answered with the same -3 that hal_closedir gives.
    EXPECT_EQ(hal_walk_dir(tmp.path().c_str(), nullptr, HAL_DIR_SLOTS, 1, 5), -3);
    EXPECT_EQ(hal_find(0, p("missing").c_str()), -2);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(HalWalk, JoinsWithOneSlashAndSelectsKinds) {
    std::string with_slash = p("a") + "/";
    // Slot -1 leaves the choice of slot to the walk. The slash already at the end of the path must
    // not be doubled in the names.
    int slot = hal_walk_dir(with_slash.c_str(), nullptr, -1, 5, HAL_KIND_DIR | HAL_KIND_FILE);
    ASSERT_GE(slot, 0);
    auto names = drain(slot);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{p("a/b"), p("a/b/y"), p("a/x")}));

    int dirs = hal_walk_dir(tmp.path().c_str(), nullptr, -1, 10, HAL_KIND_DIR);
    ASSERT_GE(dirs, 0);
    EXPECT_EQ(drain(dirs).size(), 7u);  // a, a/b, d1 .. d5
}

TEST_F(HalWalk, IntoAGivenFreeSlot) {
    // The working slots must not land on the result slot while it is empty.
    int slot = hal_walk_dir(p("a").c_str(), nullptr, 0, 5, 0);
    ASSERT_EQ(slot, 0);
    // Rewinding a slot without entries answers -3, so 0 shows that the result really is in slot 0.
    ASSERT_EQ(hal_rewinddir(0), 0);
    auto names = drain(0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{p("a/b"), p("a/b/y"), p("a/x")}));
    // A working slot that the walk forgot to release would still answer an entry here.
    for (int i = 0; i < HAL_DIR_SLOTS; ++i) EXPECT_EQ(hal_readdir(i, 0), nullptr) << i;
}

TEST_F(HalWalk, SymbolicLinkToADirectoryIsListedNotEntered) {
    // The link points back to the top of the tree, so a walk that entered it would meet a/loop
    // again and again.
    ASSERT_EQ(symlink(tmp.path().c_str(), p("a/loop").c_str()), 0);
    int slot = hal_find(0, p("a").c_str());
    ASSERT_GE(slot, 0);
    auto names = drain(slot);
    // x, b, y and the link itself.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_NE(index_of(names, p("a/loop")), names.size());
}

}  // namespace
