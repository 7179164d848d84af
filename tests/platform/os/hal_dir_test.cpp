// Directory slots: listing one directory, reading with kind masks,
// rewinding, closing, slot exhaustion and the caller's allocation function.
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/os/hal_dir.h"
#include "support/tempdir.h"

namespace {

// Exercises the directory slot functions on a small real directory made afresh for each test.
// hal_opendir answers a slot number, and read_all drains that slot into a map keyed by name, so
// the checks don't depend on the order in which the host lists entries. Slots belong to the whole
// process, and the exhaustion test expects to find all of them free, so a slot left open by one
// test would upset another. Failures are checked by return code and, where the host error matters,
// through both errno and al_last_error.
struct Seen {
    int kind;
    int mode;
    uint32_t size;
};

// Reads until hal_readdir answers null, so a second call on the same slot finds nothing until
// hal_rewinddir. A repeated name would overwrite its earlier record.
std::map<std::string, Seen> read_all(int slot, int mask = 0) {
    std::map<std::string, Seen> out;
    while (hal_dir_entry* e = hal_readdir(slot, mask)) {
        EXPECT_EQ(e->name_len, static_cast<int32_t>(std::string(e->name).size()));
        out[e->name] = {e->kind, e->mode, e->size};
    }
    return out;
}

class HalDir : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.write("a.txt", "hello");
        tmp.write("run", "#!/bin/sh\n");
        // chmod is not subject to the umask, so the execute bit is certain to be set; the mode 7
        // expected for "run" depends on it.
        chmod(tmp.file("run").c_str(), 0755);
        tmp.write("sub/inner", "x");
    }
    zt::TempDir tmp;
};

TEST_F(HalDir, ListsEveryEntryWithKindModeAndSize) {
    int slot = hal_opendir(nullptr, tmp.path().c_str(), 0);
    ASSERT_GE(slot, 0);
    auto seen = read_all(slot);
    EXPECT_EQ(seen.size(), 3u);  // never "." or ".."
    EXPECT_EQ(seen["a.txt"].kind, HAL_KIND_FILE);
    // The mode adds 1 for read, 2 for write and 4 for execute: 1 + 2 = 3 here, and 7 for "run". A
    // directory stays at 3.
    EXPECT_EQ(seen["a.txt"].mode, 3);
    EXPECT_EQ(seen["a.txt"].size, 5u);
    EXPECT_EQ(seen["run"].mode, 7);
    EXPECT_EQ(seen["sub"].kind, HAL_KIND_DIR);
    EXPECT_EQ(seen["sub"].mode, 3);
    EXPECT_EQ(seen["sub"].size, 0u);
    EXPECT_EQ(hal_closedir(slot), 0);
}

TEST_F(HalDir, KindMasksAtListingAndAtReading) {
    int files = hal_opendir(nullptr, tmp.path().c_str(), HAL_KIND_FILE);
    ASSERT_GE(files, 0);
    EXPECT_EQ(read_all(files).size(), 2u);
    hal_closedir(files);

    int slot = hal_opendir(nullptr, tmp.path().c_str(), HAL_KIND_DIR | HAL_KIND_FILE);
    ASSERT_GE(slot, 0);
    auto dirs = read_all(slot, HAL_KIND_DIR);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs.begin()->first, "sub");
    // The masked read passed over the files for good; rewinding brings them back.
    EXPECT_EQ(hal_readdir(slot, 0), nullptr);
    EXPECT_EQ(hal_rewinddir(slot), 0);
    EXPECT_EQ(read_all(slot, HAL_KIND_FILE).size(), 2u);

    errno = 0;
    // Null alone could also mean the end of the listing, so errno is cleared first to tell a
    // refused mask apart.
    EXPECT_EQ(hal_readdir(slot, 7), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(al_last_error, EINVAL);
    hal_closedir(slot);
}

TEST_F(HalDir, BadSlotsAndEmptyListings) {
    EXPECT_EQ(hal_readdir(-1, 0), nullptr);
    EXPECT_EQ(hal_readdir(HAL_DIR_SLOTS, 0), nullptr);
    EXPECT_EQ(hal_rewinddir(HAL_DIR_SLOTS), -3);
    EXPECT_EQ(hal_closedir(-1), -3);
    EXPECT_EQ(hal_closedir(HAL_DIR_SLOTS), -3);

    // An empty listing answers a slot that stays free.
    mkdir(tmp.file("empty").c_str(), 0700);
    int slot = hal_opendir(nullptr, tmp.file("empty").c_str(), 0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(hal_readdir(slot, 0), nullptr);
    // The slot holds nothing, so rewinding answers -3 as for a bad slot, yet closing it still
    // gives 0.
    EXPECT_EQ(hal_rewinddir(slot), -3);
    EXPECT_EQ(hal_closedir(slot), 0);
    int again = hal_opendir(nullptr, tmp.path().c_str(), 0);
    EXPECT_EQ(again, slot);
    hal_closedir(again);
}

TEST_F(HalDir, DirectoriesThatCannotBeListed) {
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {tmp.file("missing"), ENOENT},
        {tmp.file("a.txt"), ENOENT},  // not a directory
        {"", ENOENT},
        {std::string(3000, 'x'), EINVAL},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so an ENOENT left by the one before cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(hal_opendir(nullptr, c.path.c_str(), 0), -2) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
        EXPECT_EQ(al_last_error, c.err) << c.path;
    }
}

TEST_F(HalDir, SixtyFifthListingFails) {
    std::vector<int> open;
    for (int i = 0; i < HAL_DIR_SLOTS; ++i) {
        int slot = hal_opendir(nullptr, tmp.path().c_str(), 0);
        ASSERT_GE(slot, 0) << i;
        open.push_back(slot);
    }
    errno = 0;
    // With each slot in use the answer is -1, distinct from the -2 for a directory that cannot be
    // listed.
    EXPECT_EQ(hal_opendir(nullptr, tmp.path().c_str(), 0), -1);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(al_last_error, 24);
    for (int slot : open) EXPECT_EQ(hal_closedir(slot), 0);
    int slot = hal_opendir(nullptr, tmp.path().c_str(), 0);
    // All slots are free again, and the search for one starts at 0.
    EXPECT_EQ(slot, 0);
    hal_closedir(slot);
}

TEST_F(HalDir, RootsListing) {
    int slot = hal_opendir(nullptr, HAL_ROOTS_PATH, 0);
    ASSERT_GE(slot, 0);
    auto roots = read_all(slot);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots.begin()->first, "/");
    EXPECT_EQ(roots["/"].kind, HAL_KIND_DIR);
    EXPECT_EQ(roots["/"].mode, 3);
    hal_closedir(slot);
}

int allocations = 0;
void* counting_alloc(int32_t length) {
    ++allocations;
    return mal_alloc(length, MAL_DEFAULT | MAL_TRACKED);
}

TEST_F(HalDir, EntriesComeFromTheCallersAllocator) {
    allocations = 0;
    int slot = hal_opendir(counting_alloc, tmp.path().c_str(), 0);
    ASSERT_GE(slot, 0);
    // One allocation per entry: a.txt, run and sub.
    EXPECT_EQ(allocations, 3);
    EXPECT_EQ(read_all(slot).count("a.txt"), 1u);
    EXPECT_EQ(hal_closedir(slot), 0);
}

}  // namespace
