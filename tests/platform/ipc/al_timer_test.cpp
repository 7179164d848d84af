// Interval timers: ids, order, alarms and repeating timers with missed
// intervals, the kill operations, refused settings, and timers run by the
// wait loop.
#include <unistd.h>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/al_timer.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/res/debug_level.h"
#include "support/child.h"

namespace {

// Drives the interval timers by calling al_timer_expire directly and, in the last test, through
// ipc_wait. Callbacks append their timer's id to this shared list, so its content shows which
// timers ran, how often and in what order. The fixture empties it and starts a new timer list
// before each test, then ends the list afterwards.
std::vector<int> ran;  // ids in the order their callbacks ran
void record(al_timer* t) { ran.push_back(t->id); }

class AlTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ran.clear();
        al_timer_init();
    }
    void TearDown() override { al_timer_end(); }
};

TEST(AlTimerFreshTest, TheFirstTimerOfAProcessHasId11AndTracesGoToStderr) {
    // Ids count up within a process, so only a new one can show the first id. The child hands it
    // back as its exit status.
    zt::ChildResult r = zt::run_in_child([] {
        debug_level = 0x80;
        al_timer_init();
        const int id = al_timer_create(7, 10, AL_TIMER_ALARM, nullptr, nullptr);
        al_timer_kill(id);
        _exit(id);
    });
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_EQ(r.err,
              "Timer 11: created (type: Alarm Timer, interval: 10, process 7)\n"
              "Timer 11: killed (type: Alarm Timer, interval: 10, process 7)\n");
}

TEST_F(AlTimerTest, DueTimersRunInExpiryThenCreationOrderAndAlarmsGo) {
    const int late = al_timer_create(1, 5, AL_TIMER_ALARM, record, nullptr);
    const int a = al_timer_create(1, 0, AL_TIMER_ALARM, record, nullptr);
    const int b = al_timer_create(1, 0, AL_TIMER_ALARM_SIGNAL, record, nullptr);
    const int future = al_timer_create(1, 60000, AL_TIMER_ALARM, record, nullptr);
    EXPECT_EQ(b, a + 1);
    usleep(10000);
    al_timer_expire();
    // After 10 ms all three are due. The two with interval 0 expire first, in the order they were
    // created; late was created before them but expires 5 ms after its start.
    EXPECT_EQ(ran, (std::vector<int>{a, b, late}));
    EXPECT_TRUE(al_timer_active());  // only the future one is left
    // The alarm is given as the time left, here 60000 less the few milliseconds already gone.
    EXPECT_GT(al_timer_next_alarm(), 50000u);
    al_timer_kill(future);
    EXPECT_FALSE(al_timer_active());
    EXPECT_EQ(al_timer_first_expiry(), 0u);
    EXPECT_EQ(al_timer_next_alarm(), 0u);
}

TEST_F(AlTimerTest, ARepeatingTimerRunsOnceForEveryMissedInterval) {
    const int id = al_timer_create(1, 20, AL_TIMER_REPEATING, record, nullptr);
    const uint32_t first = al_timer_first_expiry();
    usleep(70000);  // three intervals and a half
    al_timer_expire();
    const uint32_t now = al_clock_ms();
    const uint32_t next = al_timer_first_expiry();
    // A lower bound only, as usleep may sleep longer than asked.
    EXPECT_GE(ran.size(), 3u);
    EXPECT_EQ(ran, std::vector<int>(ran.size(), id));
    // With three runs, at 20, 40 and 60 ms, the next expiry is at 80, which is 60 or 3 * 20 after
    // the first.
    EXPECT_EQ(next - first, 20u * ran.size());  // each run moved it one interval on
    EXPECT_GT(next + 20, now);                  // and none is missed now
    ran.clear();
    al_timer_expire();
    // Nothing runs the second time, unless the clock has reached the next expiry in between.
    EXPECT_TRUE(ran.empty() || next <= al_clock_ms());
}

TEST_F(AlTimerTest, ARepeatingTimerNeedsAnIntervalAndATypeFrom1To4) {
    EXPECT_EQ(al_timer_create(1, 0, AL_TIMER_REPEATING, record, nullptr), -1);
    EXPECT_EQ(al_timer_create(1, 0, AL_TIMER_REPEATING_SIGNAL, record, nullptr), -1);
    EXPECT_EQ(al_timer_create(1, -5, AL_TIMER_ALARM, record, nullptr), -1);
    EXPECT_EQ(al_timer_create(1, 10, 0, record, nullptr), -1);
    EXPECT_EQ(al_timer_create(1, 10, 5, record, nullptr), -1);
    // A refused setting leaves nothing on the list.
    EXPECT_FALSE(al_timer_active());
    al_timer_end();
    EXPECT_EQ(al_timer_create(1, 10, AL_TIMER_ALARM, record, nullptr), -1);  // no list
}

TEST_F(AlTimerTest, KillsByIdProcessAndSignalType) {
    const int p1_timer = al_timer_create(1, 0, AL_TIMER_REPEATING, record, nullptr);
    (void)p1_timer;
    al_timer_create(1, 0, AL_TIMER_ALARM_SIGNAL, record, nullptr);
    const int p2_timer = al_timer_create(2, 0, AL_TIMER_ALARM, record, nullptr);
    const int p2_signal = al_timer_create(2, 0, AL_TIMER_REPEATING_SIGNAL, record, nullptr);
    al_timer_kill_signals(2);
    al_timer_kill_process(1);
    al_timer_kill(12345);  // none: no effect
    al_timer_expire();
    // Process 2's plain alarm survives both kills, since one takes only signal types and the other
    // only process 1.
    EXPECT_EQ(ran, std::vector<int>{p2_timer});
    (void)p2_signal;
    EXPECT_FALSE(al_timer_active());
}

void kill_self(al_timer* t) {
    ran.push_back(t->id);
    al_timer_kill(t->id);
}

TEST_F(AlTimerTest, ACallbackMayKillItsOwnTimer) {
    const int id = al_timer_create(1, 1, AL_TIMER_REPEATING, kill_self, nullptr);
    usleep(5000);
    al_timer_expire();
    // Several 1 ms intervals were missed, yet the callback runs once: after the kill the remaining
    // ones must not be made up, nor the timer touched.
    EXPECT_EQ(ran, std::vector<int>{id});
    EXPECT_FALSE(al_timer_active());
}

void wait_inside(al_timer* t) {
    ran.push_back(t->id);
    EXPECT_FALSE(al_timer_active());  // while expiring
    ipc_wait(0);                      // runs no timers
}

TEST_F(AlTimerTest, ACallbackThatWaitsRunsNoTimers) {
    const int id = al_timer_create(1, 0, AL_TIMER_ALARM, wait_inside, nullptr);
    al_timer_create(1, 0, AL_TIMER_ALARM, record, nullptr);
    al_timer_expire();
    // The second timer was due during the nested wait, but it runs only after the first callback
    // has returned, and once.
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], id);
}

TEST_F(AlTimerTest, TheWaitLoopWaitsUntilTheNextTimerAndRunsIt) {
    // The clock starts before the timer, so the wait is measured from no
    // later than the timer's own start.
    const auto t0 = std::chrono::steady_clock::now();
    const int id = al_timer_create(1, 40, AL_TIMER_ALARM, record, nullptr);
    // The caller sets no limit, so the timer alone ends the wait; that still counts as 0, a
    // time-out.
    EXPECT_EQ(ipc_wait(-1), 0);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(ran, std::vector<int>{id});
    // One millisecond of slack, because the timer clock counts whole milliseconds.
    EXPECT_GE(waited, std::chrono::milliseconds(39));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    // A shorter time-out of the caller's stays.
    al_timer_create(1, 60000, AL_TIMER_ALARM, record, nullptr);
    // The wait ends after the caller's second, long before the timer is due, so nothing more is
    // recorded.
    EXPECT_EQ(ipc_wait(1000), 0);
    EXPECT_EQ(ran.size(), 1u);
}

}  // namespace
