// Performance counters: references into the installation's block, the
// installation's shared instance, the update rules by counter type, and the
// exit routine's pulse (only into a block that exists).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/log/log.h"
#include "platform/os/exit_handlers.h"
#include "platform/shm/perf.h"
#include "shm_fixture.h"

using shmt::show;
using testing::HasSubstr;

// Runs its scenarios in child processes tied to a throwaway root: a child prints what it saw, and
// the parent compares that text and the logged errors with what is expected. References are taken
// by counter and object number, changed through updates and given back, and the block they point
// into outlives the child that created it. The later cases rely on that: the parent looks up or
// edits the block after one child has ended, and a further child works with the result.
TEST(Perf, CountersOutsideTheTableGiveNoReference) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        log_set_output_mask(LOG_TO_STDERR);
        // Counter numbers run on from one object to the next: object 0 has 11 (0 to 10) and object
        // 1 has 4 (11 to 14). So 15 is the first number past both, 11 is valid but not in object
        // 0, and object 2 does not exist.
        for (auto [counter, object] : {std::pair{15, 1}, {11, 0}, {0, 2}, {-1, 0}})
            show(std::string(perf_counter_ref(counter, object) ? "ref" : "none") + "\n");
        show("objects " + std::to_string(perf_object_counters(0)) + " " + std::to_string(perf_object_counters(1)) +
             " " + std::to_string(perf_object_counters(2)) + "\n");
    });
    EXPECT_EQ(r.out, "none\nnone\nnone\nnone\nobjects 11 4 0\n") << r.err;
    EXPECT_THAT(r.err, HasSubstr("Unable to initialize counter 15 in object 1\n"));
    EXPECT_THAT(r.err, HasSubstr("Unable to initialize counter 11 in object 0\n"));
    EXPECT_THAT(r.err, HasSubstr("Unable to initialize counter 0 in object 2\n"));
}

TEST(Perf, ReferencesShareTheInstallationsInstance) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        log_set_output_mask(LOG_TO_STDERR);
        perf_counter* a = perf_counter_ref(PERF_SHM_TOTAL, 1);
        perf_counter* b = perf_counter_ref(PERF_SHM_USED, 1);
        if (!a || !b) return show("no reference\n");
        show("slots " + std::to_string(a->slot) + " " + std::to_string(b->slot) + "\n");
        perf_counter_update(a, 7);
        perf_counter_update(b, 9);
        // Releasing one of two references must not free the instance, or the 9 read through b
        // would be gone.
        perf_counter_release(a);
        show("kept " + std::to_string(*b->value) + "\n");
        perf_counter_release(b);
        // The instance was freed: a new one starts from zeros.
        perf_counter* c = perf_counter_ref(PERF_SHM_TOTAL, 1);
        show("again " + std::to_string(c->slot) + " " + std::to_string(*c->value) + "\n");
        perf_counter_release_zero(c);
    });
    EXPECT_EQ(r.out, "slots 0 0\nkept 9\nagain 0 0\n") << r.err;
}

TEST(Perf, UpdatesFollowTheCounterType) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        log_set_output_mask(LOG_TO_STDERR);
        perf_counter* stamp = perf_counter_ref(PERF_SHM_STARTED, 1);
        perf_counter* count = perf_counter_ref(PERF_EXIT_COUNT, 0);
        perf_counter* value = perf_counter_ref(PERF_SHM_ATTACHES, 1);
        perf_counter_update(stamp, 1);
        int32_t now = *stamp->value;
        perf_counter_update(stamp, 5);
        // An update of 1 stores the clock rather than the 1, which the lower bound tells apart,
        // and a further non-zero update must leave the first time standing.
        show(std::string("stamp ") + (now > 1000000000 && *stamp->value == now ? "kept" : "changed") + "\n");
        perf_counter_update(stamp, 0);
        perf_counter_update(count, 2);
        perf_counter_update(count, 3);
        perf_counter_update(value, 4);
        perf_counter_update(value, 6);
        perf_counter_update(nullptr, 1);
        // The zero cleared the stamp, the count added 2 + 3 = 5, the plain value kept just the
        // last 6, and the update through a null reference did nothing.
        show("values " + std::to_string(*stamp->value) + " " + std::to_string(*count->value) + " " +
             std::to_string(*value->value) + "\n");
    });
    EXPECT_EQ(r.out, "stamp kept\nvalues 0 5 6\n") << r.err;
}

TEST(Perf, ExitRoutinePulsesOnlyAnExistingBlock) {
    shmt::Root root;
    char name[256];
    ASSERT_EQ(host_shm_name(root.dir.path().c_str(), ".perf", name, sizeof name), 0);
    struct stat st {};
    // Called directly, the routine returns, so exit code 0 also shows that a missing block is no
    // error to it.
    zt::ChildResult r = root.run([] { al_exit_routine(); });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(stat((std::string("/dev/shm") + name).c_str(), &st), 0);  // a crash creates no block

    r = root.run([] {
        log_set_output_mask(LOG_TO_STDERR);
        perf_create_block();
        al_exit_routine();
        perf_counter* count = perf_counter_ref(PERF_EXIT_COUNT, 0);
        perf_counter* mark = perf_counter_ref(PERF_EXIT_MARK, 0);
        show("after exit " + std::to_string(*count->value) + " " + std::to_string(*mark->value) + "\n");
    });
    EXPECT_EQ(r.out, "after exit 1 0\n") << r.err;
    EXPECT_EQ(stat((std::string("/dev/shm") + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

namespace {

// Changes the root's block as another version of the performance library
// might have laid it out: words of 32 bits, the object headers found by
// their lengths.
struct BlockEdit {
    // Stays null if the name, the open, the status or the mapping fails, so a test must check it
    // before editing.
    int32_t* w = nullptr;
    size_t size = 0;
    explicit BlockEdit(const shmt::Root& root) {
        char name[256];
        if (host_shm_name(root.dir.path().c_str(), ".perf", name, sizeof name) != 0) return;
        int fd = shm_open(name, O_RDWR, 0);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) return;
        size = static_cast<size_t>(st.st_size);
        // MAP_SHARED carries the edits into the named object itself, where the next child finds
        // them; a private mapping would keep them in the parent.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (p != MAP_FAILED) w = static_cast<int32_t*>(p);
    }
    ~BlockEdit() {
        if (w) munmap(w, size);
    }
    int32_t* object(int index) {
        // Word 0 of the block is the byte offset of the first object header, and word 2 of a
        // header is that object's length in bytes, so object(1) lies at w[0] plus the first
        // object's length. Walking by length keeps working after an edit has changed an object's
        // number in word 1.
        char* p = reinterpret_cast<char*>(w) + w[0];
        for (int i = 0; i < index; ++i) p += reinterpret_cast<int32_t*>(p)[2];
        return reinterpret_cast<int32_t*>(p);
    }
    int32_t* definition(int32_t* object, int index) {
        // Word 0 of an object is the byte distance to its first definition, and definitions are 28
        // bytes (seven words) apart: index 1 starts at object[0] + 28.
        return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(object) + object[0] + index * 28);
    }
};

}  // namespace

// A block above version 1 supports every counter of the layer's table; what
// the block then lacks is told by its own texts: a missing object of
// instances, a missing object or definition. The failed reference gives its
// instance back. A block of version 1 must hold the object itself.
TEST(Perf, WhatABlockLacksIsToldByItsOwnText) {
    struct Case {
        const char* name;
        std::function<void(BlockEdit&)> edit;
        int counter, object;
        std::vector<std::string> texts;  // "Unable to initialize" only where listed
    } cases[] = {
        {"object 1 missing", [](BlockEdit& b) { b.object(1)[1] = 7; }, 11, 1,
         {"Incorrect object specification", "Out of instances for object 1"}},
        {"object 0 missing", [](BlockEdit& b) { b.object(0)[1] = 7; }, 8, 0,
         {"Counter reference not initialized properly!"}},
        {"definition missing", [](BlockEdit& b) { b.definition(b.object(1), 1)[1] = 99; }, 12, 1,
         {"Counter reference not initialized properly!"}},
        {"version 1, object 1 missing",
         [](BlockEdit& b) {
             b.w[1] = 1;
             b.object(1)[1] = 7;
         },
         11, 1, {"Counter type not supported, old version of the performance DLL", "Unable to initialize counter 11 in object 1\n"}},
    };
    for (const Case& c : cases) {
        shmt::Root root;
        ASSERT_EQ(root.run([] { _exit(perf_create_block() ? 0 : 1); }).exit_code, 0);
        {
            BlockEdit b(root);
            ASSERT_TRUE(b.w);
            c.edit(b);
        }
        zt::ChildResult r = root.run([&c] {
            log_set_output_mask(LOG_TO_STDERR);
            show(perf_counter_ref(c.counter, c.object) ? "ref" : "none");
        });
        EXPECT_EQ(r.out, "none") << c.name << r.err;
        for (const std::string& t : c.texts) EXPECT_THAT(r.err, HasSubstr(t)) << c.name;
        bool unable = r.err.find("Unable to initialize counter") != std::string::npos;
        // The last listed text decides whether the general refusal is expected: rfind from
        // position 0 matches only a text that begins with it, so the other cases also assert that
        // it is absent.
        EXPECT_EQ(unable, c.texts.back().rfind("Unable", 0) == 0) << c.name << r.err;
        BlockEdit b(root);
        EXPECT_EQ(b.object(1)[3], 0) << c.name;  // no instance left in use
    }
    // A block of version 1 that holds the object serves it.
    shmt::Root root;
    ASSERT_EQ(root.run([] { _exit(perf_create_block() ? 0 : 1); }).exit_code, 0);
    BlockEdit(root).w[1] = 1;
    zt::ChildResult r = root.run([] { show(perf_counter_ref(PERF_SHM_USED, 1) ? "ref" : "none"); });
    EXPECT_EQ(r.out, "ref") << r.err;
}
