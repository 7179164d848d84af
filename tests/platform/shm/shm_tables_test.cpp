// The tables that the platform keeps in the installation's segment: the
// multibyte locale table (registered in the object store by shmadm create)
// and the date and currency table (slot 9, filled by the first process that
// reads it). Two processes of one installation use one copy; another
// installation has its own.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/lang/datecurr.h"
#include "platform/log/log.h"
#include "platform/shm/shm.h"
#include "platform/vmc/vmc_init.h"
#include "shm_fixture.h"

using shmt::show;
using testing::HasSubstr;

namespace {

int quiet_error(int, const char* text) {
    printf("vmc error: %s", text);
    return 0;
}

// What one process finds: where the tables lie and what they say.
void report(void) {
    log_set_output_mask(LOG_TO_STDERR);
    int linked = link_shm(nullptr);
    VMCinitialize(quiet_error);
    const VmcLocale* de = VMCfind_locale("de_DE");
    char out[DATECURR_FIELD_SIZE] = "";
    get_format_entry(UDF_CURRENCY, 0, "EUR", out);
    const char* base = reinterpret_cast<const char*>(shm_get_base());
    AlShmInfo info;
    shm_get_info(&info);
    auto inside = [&](const void* p) {
        auto* c = static_cast<const char*>(p);
        return base && c >= base && c < base + info.total_size ? "shared" : "private";
    };
    show("link " + std::to_string(linked) + " locales " +
         ((VMClocale_source_flags() & VMC_LOCALES_SHARED) ? "found shared" : "own") + " " + inside(de) + " " +
         shmt::hex(de) + " " + (de ? de->charset : "none") + "\n");
    show(std::string("datecurr ") + inside(shm_slot_get(SHM_SLOT_DATECURR)) + " " +
         shmt::hex(shm_slot_get(SHM_SLOT_DATECURR)) + " " + out + "\n");
}

struct Installation {
    shmt::Root root;
    Installation(const std::string& charset, const std::string& currency) {
        root.dir.write("lib/vmc_locale6.2", "de_DE: " + charset + ", C\nhe: ISO88591, NULL\n");
        root.dir.write("lib/datecurr", "C|EUR|" + currency + "\n");
    }
};

}  // namespace

TEST(ShmTables, SharedByTheProcessesOfOneInstallationOnly) {
    Installation one("ISO88591", "x"), two("ISO885915", "y");
    zt::ChildResult made = one.root.shmadm({"create"});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    EXPECT_THAT(made.err, HasSubstr("shmadm: Creating shared memory "));  // the log names the program
    zt::ChildResult a = one.root.run(report), b = one.root.run(report);
    EXPECT_THAT(a.out, HasSubstr("link 0 locales found shared shared 0x"));
    EXPECT_THAT(a.out, HasSubstr(" ISO88591\ndatecurr shared 0x"));
    EXPECT_EQ(a.out, b.out) << a.err << b.err;  // the same copies at the same addresses

    // Another installation: its own segment with its own contents.
    ASSERT_EQ(two.root.shmadm({"create"}).exit_code, 0);
    zt::ChildResult c = two.root.run(report);
    EXPECT_THAT(c.out, HasSubstr("link 0 locales found shared shared 0x"));
    EXPECT_THAT(c.out, HasSubstr(" ISO885915\ndatecurr shared 0x"));
    EXPECT_THAT(c.out, HasSubstr(" y\n"));
    EXPECT_THAT(a.out, HasSubstr(" x\n"));

    // An installation without a segment keeps everything in the process.
    Installation three("ISO88591", "z");
    zt::ChildResult d = three.root.run(report);
    EXPECT_THAT(d.out, HasSubstr("link -1 locales own private"));
    EXPECT_THAT(d.out, HasSubstr("datecurr private (nil) z\n"));

    EXPECT_EQ(one.root.shmadm({"remove"}).exit_code, 0);
    EXPECT_EQ(two.root.shmadm({"remove"}).exit_code, 0);
}

TEST(ShmTables, AChangedDatecurrIsReadPrivately) {
    Installation one("ISO88591", "x");
    ASSERT_EQ(one.root.shmadm({"create"}).exit_code, 0);
    zt::ChildResult a = one.root.run(report);
    EXPECT_THAT(a.out, HasSubstr("datecurr shared"));
    // A newer file: the shared copy no longer matches, the process reads its own.
    one.root.dir.write("lib/datecurr", "C|EUR|new\n");
    std::string path = one.root.dir.file("lib/datecurr");
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    zt::ChildResult b = one.root.run(report);
    EXPECT_THAT(b.out, HasSubstr(" new\n")) << b.out << b.err;
    one.root.shmadm({"remove"});
}
