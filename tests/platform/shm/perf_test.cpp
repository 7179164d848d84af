// Performance counters: references into the installation's block, the
// installation's shared instance, the update rules by counter type, and the
// exit routine's pulse (only into a block that exists).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/log/log.h"
#include "platform/os/exit_handlers.h"
#include "platform/shm/perf.h"
#include "shm_fixture.h"

using shmt::show;
using testing::HasSubstr;

TEST(Perf, CountersOutsideTheTableGiveNoReference) {
    shmt::Root root;
    zt::ChildResult r = root.run([] {
        log_set_output_mask(LOG_TO_STDERR);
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
        show(std::string("stamp ") + (now > 1000000000 && *stamp->value == now ? "kept" : "changed") + "\n");
        perf_counter_update(stamp, 0);
        perf_counter_update(count, 2);
        perf_counter_update(count, 3);
        perf_counter_update(value, 4);
        perf_counter_update(value, 6);
        perf_counter_update(nullptr, 1);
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
