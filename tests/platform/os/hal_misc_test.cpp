// The small host services: al_strpos, the clock and time functions, user
// names, the version codes, floating-point traps and the select sets.
#include <fenv.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/os/hal_clock.h"
#include "platform/os/hal_fp.h"
#include "platform/os/hal_os_version.h"
#include "platform/os/hal_select_sets.h"
#include "platform/os/hal_strpos.h"
#include "platform/os/hal_user.h"
#include "support/child.h"

namespace {

// Checks small, independent host services, one test for each, with no shared fixture. Expected
// values come from the C library where it can answer the same question and are fixed numbers
// elsewhere. The floating-point test runs in a child so that its traps don't stay on for later
// tests. The select set test is one long sequence on a single record, where each step relies on
// the state left by the one before.
TEST(HalMisc, Strpos) {
    struct Case {
        const char* text;
        const char* part;
        // Positions count from 1, so 0 is free to mean not found: "ca" starts at index 2 of
        // "abcabc" and gives 3. An empty part and a null text give 0 too.
        int want;
    } cases[] = {
        {"abcabc", "ca", 3}, {"abcabc", "abc", 1}, {"abc", "", 0},   {"", "a", 0},
        {"abc", "abcd", 0},  {"abc", "c", 3},      {nullptr, "a", 0}, {"abc", "x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(al_strpos(c.text, c.part), c.want) << (c.text ? c.text : "(null)") << " " << c.part;
}

TEST(HalMisc, ClockAndTimeFunctions) {
    int32_t before = static_cast<int32_t>(time(nullptr));
    int32_t now = al_time();
    int32_t out = 0;
    EXPECT_EQ(hal_time(&out), out);
    EXPECT_GE(now, before);
    EXPECT_LE(now, out);

    // 1970 has 365 days, and 3661 is 3600 + 60 + 1 seconds.
    int32_t t = 86400 * 365 + 3661;  // 1971-01-01 01:01:01 UTC
    struct tm* tm = hal_gmtime(&t);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_year, 71);
    EXPECT_EQ(tm->tm_mon, 0);
    EXPECT_EQ(tm->tm_hour, 1);
    struct tm local = *hal_localtime(&t);
    EXPECT_EQ(hal_mktime(&local), t);

    struct tm far = {};
    far.tm_year = 200;  // 2100
    far.tm_mday = 1;
    far.tm_isdst = -1;
    // -1 is also a real time, one second before 1970, so errno has to show the failure. A signed
    // 32-bit count of seconds ends in January 2038, and 2100 is refused instead of wrapping.
    errno = 0;
    EXPECT_EQ(hal_mktime(&far), -1);
    EXPECT_EQ(errno, EOVERFLOW);

    hal_sleep_ms(1);
    hal_sleep_us(1000);
    hal_sleep_us(0);
}

TEST(HalMisc, UserNames) {
    struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    char buf[HAL_USER_NAME_SIZE];
    EXPECT_EQ(hal_user_name(buf), buf);
    EXPECT_STREQ(buf, pw->pw_name);
    char* own = hal_user_name(nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own, pw->pw_name);

    char host[256];
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    // Without a dot, strcspn gives the full length and this merely rewrites the terminator.
    host[strcspn(host, ".")] = 0;
    std::string want = std::string(host) + "\\" + pw->pw_name;
    char sam[512];
    int32_t size = sizeof sam;
    EXPECT_EQ(hal_user_name_sam(sam, &size), 0);
    EXPECT_EQ(sam, want);
    EXPECT_EQ(size, static_cast<int32_t>(want.size()));

    // size works both ways: room on entry, and on return the length without terminator, or after
    // ERANGE the room needed with it. A name of 8 characters given room for 8 fails and asks for
    // 9.
    size = static_cast<int32_t>(want.size());  // no room for the terminator
    EXPECT_EQ(hal_user_name_sam(sam, &size), ERANGE);
    EXPECT_STREQ(sam, "");
    EXPECT_EQ(size, static_cast<int32_t>(want.size()) + 1);
    EXPECT_EQ(al_last_error, ERANGE);
}

TEST(HalMisc, VersionCodes) {
    EXPECT_EQ(hal_platform_id(), HAL_PLATFORM_NT);
    int want[] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0};  // codes 0 .. 11
    for (int code = 0; code <= 11; ++code) EXPECT_EQ(hal_os_version_is(code), want[code]) << code;
}

TEST(HalMisc, FloatingPointTraps) {
    auto r = zt::run_in_child([] {
        // Leaves a flag pending; the 0 printed below shows that hal_fp_traps_on clears old flags
        // as well as setting the traps.
        feraiseexcept(FE_INEXACT);
        hal_fp_traps_on();
        printf("%d %d", fegetexcept(), fetestexcept(FE_ALL_EXCEPT));
    });
    EXPECT_EQ(r.out, std::to_string(FE_DIVBYZERO | FE_OVERFLOW) + " 0");
}

TEST(HalMisc, SelectSets) {
    al_select_sets_clear();
    AlSelectSets* own = al_select_sets_own();
    // No record has been selected on yet: the current-record operations do nothing.
    al_fd_add_read(5);
    EXPECT_EQ(own->read.count, 0u);
    EXPECT_EQ(al_fd_ready_read(5), 0);

    al_select_sets_set_current(own);
    // Duplicates are kept, so 3 is stored twice. The limit is the highest descriptor plus one: 9 +
    // 1 = 10.
    for (int fd : {7, 3, 9, 3}) al_fd_add_read(fd);
    EXPECT_EQ(own->read_limit, 10);
    al_fd_remove_read(3);  // the first 3 only; the order of the rest stays
    ASSERT_EQ(own->read.count, 3u);
    EXPECT_EQ(own->read.fd[0], 7);
    EXPECT_EQ(own->read.fd[1], 9);
    EXPECT_EQ(own->read.fd[2], 3);
    al_fd_remove_read(9);
    // Removal lowers the limit again: 7 is now the highest, so it becomes 8.
    EXPECT_EQ(own->read_limit, 8);
    al_fd_remove_read(7);
    al_fd_remove_read(3);
    EXPECT_EQ(own->read_limit, 0);

    // Tries one descriptor more than the set holds; the last is dropped without harm to the rest.
    for (int fd = 0; fd < AL_FD_SET_SIZE + 1; ++fd) al_fd_add_write(200 + fd);
    EXPECT_EQ(own->write.count, static_cast<uint32_t>(AL_FD_SET_SIZE));
    al_fd_remove_write(200 + AL_FD_SET_SIZE - 1);
    // The highest left is 200 + AL_FD_SET_SIZE - 2, and the limit is one above it.
    EXPECT_EQ(own->write_limit, 200 + AL_FD_SET_SIZE - 1);

    // The al_sets functions act on the record they are given and the al_fd functions on the
    // current one. Both are the same record here, so each side sees the other's changes.
    al_fdset_add(&own->ready_read, 4);
    al_sets_add_ready_write(own, 6);
    EXPECT_EQ(al_fd_ready_read(4), 1);
    EXPECT_EQ(al_fd_ready_write(6), 1);
    al_fd_remove_ready_read(4);
    al_sets_remove_ready_write(own, 6);
    EXPECT_EQ(al_fd_ready_read(4), 0);
    EXPECT_EQ(al_fd_ready_write(6), 0);

    al_sets_add_except(own, 12);
    al_sets_add_except(own, 2);
    EXPECT_EQ(own->except_limit, 13);
    al_sets_remove_except(own, 12);
    EXPECT_EQ(own->except_limit, 3);
    al_sets_add_ready_except(own, 2);
    EXPECT_EQ(al_sets_ready_except(own, 2), 1);
    al_sets_clear_ready_except(own);
    EXPECT_EQ(al_sets_ready_except(own, 2), 0);

    al_select_sets_clear();
    EXPECT_EQ(own->write.count, 0u);
    EXPECT_EQ(own->write_limit, 0);
    EXPECT_EQ(own->except_limit, 0);
    // The record stays current until told otherwise, so it is detached before the test ends.
    al_select_sets_set_current(nullptr);
}

}  // namespace
