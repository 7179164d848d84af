// The shared object store: its modes, the bucket arrays, tools objects,
// node registration checked against the file's time, and the directory
// service's index blocks with contexts and full inode numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/log/log.h"
#include "platform/os/hal_clock.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_store.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "shm_fixture.h"

using shmt::show;
using testing::HasSubstr;

namespace {

// Puts objects into the shared store and finds them again, in its two forms: nodes in bucket
// arrays, or, with SHMSDS=1, index blocks sorted by key; the last cases turn to the mailbox, clock
// and timer block of the segment itself. Work on a segment happens in a child, where attach_store
// creates the segment and installs allocators that draw on it before anything is added. The stored
// objects are plain numbers made into pointers, which are compared and not followed. A file
// status, partly built by hand, decides whether a stored entry still matches.
void* store_alloc(size_t size) { return shm_brk(nullptr, size); }

// Attached to a new segment with both store allocators installed.
void attach_store(void) {
    log_set_output_mask(LOG_TO_STDERR);
    shm_create(4 << 20, 1, nullptr, 0);
    ShmSetNodeAlloc(store_alloc);
    ShmSetSdsAlloc(store_alloc);
    ShmInitGlobals();
}

void* obj(uintptr_t n) { return reinterpret_cast<void*>(n); }

// A file status of device 42 with the inode number and modification time.
struct stat status_of(uint64_t inode, time_t mtime = 100, dev_t device = 42) {
    struct stat st {};
    st.st_dev = device;
    st.st_ino = inode;
    st.st_mtime = mtime;
    return st;
}

}  // namespace

TEST(ShmStore, ModeComesFromTheEnvironment) {
    shmt::Root root;
    struct Case {
        const char* type;
        const char* sds;
        int expected;
    } cases[] = {
        {"SHMTYPE", "SHMSDS", SHM_TYPE_DYNAMIC | SHM_TYPE_NODES},
        {"SHMTYPE=static", "SHMSDS=1", SHM_TYPE_STATIC | SHM_TYPE_SDS},
        {"SHMTYPE=Static", "SHMSDS=01", SHM_TYPE_DYNAMIC | SHM_TYPE_NODES},
    };
    // The values are matched exactly: Static with a capital S is not static, and 01 is not 1, so
    // both fall back to the dynamic node store. A child of its own gives each case its
    // environment.
    for (const Case& c : cases) {
        zt::ChildResult r = root.run([] { show(std::to_string(ShmGetType()) + "\n"); }, {c.type, c.sds});
        EXPECT_EQ(r.out, std::to_string(c.expected) + "\n") << c.type << " " << c.sds;
    }
}

TEST(ShmStore, BucketArraysAndTools) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        for (uint32_t n : {0u, 3u, 300u}) {
            attach_store();
            srddInitNodeArrays(n);
            auto* root = static_cast<ShmNodeRoot*>(shm_slot_get(SHM_SLOT_OBJECTS));
            show(std::to_string(root->bucket_count) + "/" + std::to_string(root->multiplier) + " ");
            srddInitNodeArrays(1000);  // built once
            show(std::to_string(root->bucket_count) + " ");
            // As the arrays are built once, the reset has to empty the segment, or the round for
            // 300 would still meet the 2 buckets of the round before.
            shm_reset(nullptr);
            unlink_shm();
        }
        show("\n");
        for (const char* p : {"/q/dttabc/f", "/q/ottabcd/f", "/q/xttabc/f", "rtlfoo", "/dtt/f", "ab/f"})
            show(std::string(ShmIsObjectTT(p) ? "1" : "0"));
        show("\n");
    });
    EXPECT_EQ(r.out, "2/2 2 2/2 2 101/53 101 \n110100\n") << r.err;
}

TEST(ShmStore, NodesAreCheckedAgainstTheFile) {
    shmt::Root root;
    root.dir.write("lib/table", "data");
    zt::ChildResult r = root.run([&] {
        attach_store();
        ShmInitNodes(nullptr);
        struct stat st {};
        int first = ShmAddOrReplaceObject(&st, "lib/table", obj(0x1234));
        // 2 means that the name is present and still valid: the first object, 0x1234, stays and
        // 0x5678 is not taken. -1 is for a file that does not exist.
        int again = ShmAddOrReplaceObject(&st, "lib/table", obj(0x5678));
        int missing = ShmAddOrReplaceObject(&st, "lib/none", obj(0x5678));
        show(std::to_string(first) + " " + std::to_string(again) + " " + std::to_string(missing) + "\n");
        // The second lookup uses the full path with other letter case, so neither the root's
        // prefix nor case may matter to the match.
        show(shmt::hex(ShmGetVmcObject("lib/table")) + " " + shmt::hex(shmGetObjectByFN(
                 (root.dir.path() + "/LIB/Table").c_str(), nullptr)) + "\n");
        struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
        utimensat(AT_FDCWD, root.dir.file("lib/table").c_str(), times, 0);
        show(shmt::hex(ShmGetVmcObject("lib/table")) + "\n");  // changed since: not used
    });
    EXPECT_EQ(r.out, "0 2 -1\n0x1234 0x1234\n(nil)\n") << r.err;
}

TEST(ShmStore, DirectoryServiceKeepsEntriesSortedAcrossBlocks) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        attach_store();
        // Full inode numbers far above 16 bits, in random order: blocks fill,
        // split and hand entries to their neighbours.
        std::vector<uint64_t> keys;
        // The counter stands in both 32-bit halves, so i = 2 gives 0x200000002, and no key is
        // zero.
        for (uint64_t i = 1; i <= 900; ++i) keys.push_back(i * 0x100000001ULL);
        std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
        int failed = 0;
        for (uint64_t k : keys) {
            struct stat st = status_of(k);
            // The multiplier leaves 297 modulo 1000, which shares no factor with 1000, so the 900
            // names differ: f297 for i = 1, f594 for i = 2.
            std::string path = "dir/f" + std::to_string(k % 1000);
            if (sds_add(path.c_str(), &st, obj(k), nullptr) != 0) ++failed;
        }
        int wrong = 0;
        for (uint64_t k : keys) {
            struct stat st = status_of(k);
            // Added under dir/ and searched under other/: the directory plays no part, only the
            // file's base name and status.
            std::string path = "other/f" + std::to_string(k % 1000);
            if (sds_search(&st, path.c_str(), nullptr) != obj(k)) ++wrong;
        }
        show("failed " + std::to_string(failed) + " wrong " + std::to_string(wrong) + "\n");
        // Blocks in ascending key order, none over full.
        auto* m = static_cast<ShmSdsMachine*>(shm_slot_get(SHM_SLOT_OBJECTS));
        uint64_t last = 0;
        int blocks = 0, total = 0;
        bool sorted = true;
        for (ShmSdsBlock* b = m->first; b; b = b->next, ++blocks) {
            for (uint32_t i = 0; i < b->count; ++i) {
                // last carries over from block to block, so the strict comparison covers the
                // borders between blocks and rejects duplicates too.
                sorted = sorted && b->entries[i].key > last;
                last = b->entries[i].key;
            }
            total += static_cast<int>(b->count);
        }
        show("blocks " + std::string(blocks >= 4 ? "several" : "few") + " total " + std::to_string(total) +
             (sorted ? " sorted" : " unsorted") + "\n");
        // Another device, another modification time, another name: not found.
        struct stat st = status_of(keys[0], 100, 43);
        std::string name = "f" + std::to_string(keys[0] % 1000);
        void* dev = sds_search(&st, name.c_str(), nullptr);
        // The device is put right before the time is made wrong, and the time before the name, so
        // each property is tested on its own.
        st.st_dev = 42;
        st.st_mtime = 101;
        void* time = sds_search(&st, name.c_str(), nullptr);
        st.st_mtime = 100;
        void* other = sds_search(&st, "g", nullptr);
        show(std::string(dev || time || other ? "found" : "none") + "\n");
    }, {"SHMSDS=1"});
    EXPECT_EQ(r.out, "failed 0 wrong 0\nblocks several total 900 sorted\nnone\n") << r.err;
}

TEST(ShmStore, DirectoryServiceContextsAndChanges) {
    shmt::Root root;
    root.dir.write("lib/loc", "x");
    zt::ChildResult r = root.run([&] {
        attach_store();
        struct stat st = status_of(77, 10, 1);
        // The status is the same, so the context tells the entries apart. The second add for ctx1
        // gives 3 and keeps object 1; a search without context gives 0x2, the object of ctx2.
        int a = sds_add("lib/loc", &st, obj(1), "ctx1");
        int b = sds_add("lib/loc", &st, obj(2), "ctx2");
        int c = sds_add("lib/loc", &st, obj(3), "ctx1");
        show(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
             shmt::hex(sds_search(&st, "lib/loc", "ctx1")) + " " + shmt::hex(sds_search(&st, "lib/loc", "ctx2")) +
             " " + shmt::hex(sds_search(&st, "lib/loc", nullptr)) + "\n");
        st.st_mtime = 11;
        // ctx1 is then found under time 11 as well, so the change moves the time for the contexts
        // already stored and adds ctx3 to them.
        int changed = sds_change("lib/loc", &st, obj(4), "ctx3");
        show(std::to_string(changed) + " " + shmt::hex(sds_search(&st, "lib/loc", "ctx3")) + " " +
             shmt::hex(sds_search(&st, "lib/loc", "ctx1")) + "\n");
        // An inode of 0 cannot identify a file, so the add is refused with a logged error.
        st.st_ino = 0;
        show(std::to_string(sds_add("lib/loc", &st, obj(5), nullptr)) + "\n");
        // A valid inode again, so that the -1 comes from the 40-character name.
        st.st_ino = 78;
        show(std::to_string(sds_add(("lib/" + std::string(40, 'n')).c_str(), &st, obj(5), nullptr)) + "\n");
    }, {"SHMSDS=1"});
    EXPECT_EQ(r.out, "0 0 3 0x1 0x2 0x2\n0 0x4 0x1\n-1\n-1\n") << r.err;
    EXPECT_THAT(r.err, HasSubstr("can't determine inode of lib/loc"));
}

TEST(ShmStore, LookupsByStreamAndWalks) {
    shmt::Root root;
    root.dir.write("lib/one", "1");
    for (const char* sds : {"SHMSDS", "SHMSDS=1"}) {
        zt::ChildResult r = root.run([&] {
            attach_store();
            ShmInitNodes(nullptr);
            std::string file = root.dir.file("lib/one");
            struct stat st {};
            stat(file.c_str(), &st);
            int added = ShmIsSds() ? sds_add(file.c_str(), &st, obj(0x11), nullptr)
                                   : shmAddObjectToShm(nullptr, file.c_str(), "one", obj(0x11));
            al_stream* s = nullptr;
            // s is null, so the call opens the stream itself; the second lookup then goes by that
            // open stream and a status not yet filled.
            void* a = ShmOpenAndGetObjectByFN(&s, file.c_str(), nullptr);
            struct stat fresh {};
            void* b = ShmGetObjectByFN(file.c_str(), &s, &fresh, nullptr);
            if (s) sclose(s);
            int walked = ShmIsSds() ? shm_walk_sds([](const char*, uint64_t, uint64_t, int64_t, void*, void*) { return 1; },
                                                    nullptr)
                                    : shm_walk_nodes([](const ShmNode*, void*) { return 1; }, nullptr);
            show(std::to_string(added) + " " + shmt::hex(a) + " " + shmt::hex(b) + " walked " +
                 std::to_string(walked) + "\n");
            if (!ShmIsSds()) {
                int removed = shm_remove_node(file.c_str());
                show("removed " + std::to_string(removed) + " " + shmt::hex(shmGetObjectByFN(file.c_str(), nullptr)) +
                     "\n");
            }
            // An unfilled status of a missing stream: NULL, the slot stays empty.
            al_stream* none = nullptr;
            struct stat empty {};
            show(std::string(ShmGetObject(&none, "x", nullptr, &empty) ? "found" : "none") + "\n");
            // Both rounds use one root, so the segment must go, or the second form would meet the
            // store of the first.
            shm_remove(nullptr);
        }, {sds});
        EXPECT_THAT(r.out, HasSubstr("0 0x11 0x11 walked 1\n")) << sds << r.err;
        EXPECT_THAT(r.out, HasSubstr("none\n")) << sds;
        if (std::string(sds) == "SHMSDS") {
            EXPECT_THAT(r.out, HasSubstr("removed 0 (nil)\n"));
        }
    }
}

// Directory service: a logical name opens its first alternative that exists,
// and the name of that file comes back in the caller's 260-byte buffer, so the
// lookup goes by the file's own name rather than by the last alternative's.
TEST(ShmStore, OpenAndGetObjectGivesBackTheNameThatOpened) {
    shmt::Root root;
    root.dir.write("lib/one", "1");
    zt::ChildResult r = root.run([&] {
        attach_store();
        std::string file = root.dir.file("lib/one");
        struct stat st {};
        stat(file.c_str(), &st);
        int added = sds_add(file.c_str(), &st, obj(0x11), nullptr);
        char name[SHM_FILE_NAME_SIZE];
        // The first alternative exists and the second does not, so a name taken from the end of
        // the list would be the wrong file.
        snprintf(name, sizeof name, "%s;/nowhere/other", file.c_str());
        al_stream* s = nullptr;
        struct stat fresh {};
        void* found = ShmOpenAndGetObject("one", name, &s, &fresh, nullptr);
        show(std::to_string(added) + " " + shmt::hex(found) + " " + (name == file ? "opened name" : name) + "\n");
        if (s) sclose(s);
        // A stream already open: the name is left as given.
        snprintf(name, sizeof name, "%s", "given");
        s = sopen_dflt(file.c_str(), "r");
        struct stat again {};
        // The text names no file, which shows that an open stream makes the lookup leave it
        // untouched.
        ShmOpenAndGetObject("one", name, &s, &again, nullptr);
        show(std::string(name) + "\n");
        if (s) sclose(s);
        shm_remove(nullptr);
    }, {"SHMSDS=1"});
    EXPECT_EQ(r.out, "0 0x11 opened name\ngiven\n") << r.err;
}

TEST(ShmSegmentSmall, MailboxAndTimes) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        log_set_output_mask(LOG_TO_STDERR);
        int32_t command = 0, argument = 0;
        // Without a segment there is no mailbox: -1 and a logged error. Once created, it returns
        // to the sender itself the command 3 and argument 99.
        int before = shm_receive_command(&command, &argument);
        shm_create(1 << 20, 1, nullptr, 0);
        shm_send_command(SHM_CMD_USER, 99);
        int after = shm_receive_command(&command, &argument);
        // Filled with -1 so that zeros in the last two fields prove that al_times wrote them.
        int32_t t[4] = {-1, -1, -1, -1};
        int32_t ticks = al_times(t);
        show(std::to_string(before) + " " + std::to_string(after) + " " + std::to_string(command) + " " +
             std::to_string(argument) + " " + (t[0] >= 0 && t[1] >= 0 && !t[2] && !t[3] && ticks != -1 ? "times" : "-") +
             " " + std::to_string(shm_combo_table()->brk == shm_brk) + "\n");
        shm_remove(nullptr);
    });
    EXPECT_EQ(r.out, "-1 0 3 99 times 1\n") << r.err;
    EXPECT_THAT(r.err, HasSubstr("Failed to get command for SHMSERV"));
}

TEST(ShmSegmentSmall, TimerBlockDrivesAlTime) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        log_set_output_mask(LOG_TO_STDERR);
        shm_create(1 << 20, 1, nullptr, 0);
        // The first word is the time to report and the second a switch: al_time gives 12345 while
        // it is 1 and the system clock once it is 0.
        auto* timer = static_cast<uint32_t*>(shm_brk(nullptr, 8));
        timer[0] = 12345;
        timer[1] = 1;
        shm_lock();
        shm_slot_set(SHM_SLOT_TIMER, timer);
        shm_unlock();
        int32_t active = al_time();
        timer[1] = 0;
        int32_t inactive = al_time();
        // Switched on again, so the return to the system clock after removal can only come from
        // the segment being gone.
        timer[1] = 1;
        shm_remove(nullptr);
        int32_t detached = al_time();
        show(std::to_string(active) + " " + (inactive > 1000000000 ? "now" : "?") + " " +
             (detached > 1000000000 ? "now" : "?") + "\n");
    });
    EXPECT_EQ(r.out, "12345 now now\n") << r.err;
}
