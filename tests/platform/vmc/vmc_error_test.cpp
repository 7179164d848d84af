// vmc_error: the message table, the text given to the callback or written to
// the error stream, the callback slots, exit on fatal errors and VMCABORT.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>

#include "platform/os/init.h"
#include "platform/vmc/vmc.h"
#include "support/child.h"
#include "vmc_error_capture.h"

namespace {

using vt::META;

class VmcError : public vt::VmcTest {};

int other_callback(int, const char*) { return 42; }

TEST(VmcErrorText, MessagesOfTheTable) {
    const std::pair<int, const char*> cases[] = {
        {0, "Error 0"},
        {21, "*** Error in %s:\n"},
        {25, "Can't find VMC characterset '%s' for locale '%s'\n"},
        {40, "Incomplete multibyte character\n"},
        {53, "Database error %d while opening ttqad110 in company 000\n"},
        {54, "Unknown error code\n"},
        {-1, "Unknown error code\n"},
        {1000, "Unknown error code\n"},
    };
    for (auto [code, text] : cases) EXPECT_STREQ(VMCerror_text(code), text) << code;
}

TEST_F(VmcError, CallbackGetsTheFormattedText) {
    EXPECT_EQ(vmc_error("VMCread_locales", VMC_SEV_ERROR, 23, "lib/x"), 7);
    EXPECT_EQ(vmc_error(nullptr, VMC_SEV_FATAL, 27, "f", "de"), 7);
    EXPECT_EQ(vmc_error("", VMC_SEV_ERROR, 99), 7);
    const std::vector<vt::Report> expected = {
        {VMC_SEV_ERROR, "*** Error in VMCread_locales:\nCan't open lib/x\n"},
        {VMC_SEV_FATAL, "Bad line in f (de)\n"},
        {VMC_SEV_ERROR, "Unknown error code\n"},
    };
    EXPECT_EQ(vt::reports(), expected);
}

TEST_F(VmcError, LongTextIsCutAfterAWholeCharacter) {
    std::string arg = "x";
    for (int i = 0; i < 200; ++i) arg += META;
    zt::ChildResult r = zt::run_in_child([&arg] {
        VMCset_error_locale(nullptr);
        VMCset_error_callback([](int, const char* text) {
            fputs(text, stdout);
            return 0;
        });
        vmc_error("f", VMC_SEV_ERROR, 23, arg.c_str());
    });
    // The prefix, "*** Error in f:\n", "Can't open x", then the whole
    // characters that fit in 515 bytes.
    std::string head = vt::prefix() + "*** Error in f:\nCan't open x";
    EXPECT_EQ(r.out.size(), head.size() + (515 - head.size()) / 4 * 4);
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - 4), META);
}

TEST(VmcErrorPrefix, LocaleNameOrFallbackBeforeTheText) {
    zt::ChildResult r = zt::run_in_child([] {
        VMCset_error_locale(nullptr);
        VMCset_error_callback([](int, const char* text) {
            fputs(text, stdout);
            return 0;
        });
        vmc_error("f", VMC_SEV_ERROR, 46);
        VMCset_error_locale("de_DE");
        vmc_error(nullptr, VMC_SEV_ERROR, 46);
    });
    EXPECT_EQ(r.out, vt::prefix() + "*** Error in f:\nBad range\n" + vt::prefix("de_DE") + "Bad range\n");
}

TEST(VmcErrorStream, WithoutCallbackWritesAndEndsOnFatal) {
    zt::ChildResult r = zt::run_in_child([] {
        if (vmc_error("f", VMC_SEV_ERROR, 46) != 0) exit(5);
        vmc_error(nullptr, 3, 40);  // bit 0 set: fatal
        exit(6);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "*** Error in f:\nBad range\nIncomplete multibyte character\n");
}

TEST(VmcErrorSlots, SaveRestoreAndExitOnFatal) {
    zt::ChildResult r = zt::run_in_child([] {
        VMCset_error_locale(nullptr);
        VMCset_error_callback(vt::collect);
        VMCsave_error_callback();
        VMCset_error_callback(other_callback);
        VMCsave_error_callback();  // the slot is taken: stays collect
        VMCrestore_error_callback();
        if (vmc_error(nullptr, VMC_SEV_ERROR, 46) != 7) exit(10);
        VMCrestore_error_callback();  // empty slot: nothing changes
        if (vmc_error(nullptr, VMC_SEV_ERROR, 46) != 7) exit(11);

        VMCexit_on_fatal(1);
        if (vmc_error(nullptr, VMC_SEV_ERROR, 46) != 1) exit(12);  // severity - 1, silent
        VMCexit_on_fatal(0);
        if (vmc_error(nullptr, VMC_SEV_ERROR, 46) != 7) exit(13);

        VMCkeep_error_callback(1);
        VMCexit_on_fatal(1);  // kept: nothing changes
        if (vmc_error(nullptr, VMC_SEV_ERROR, 46) != 7) exit(14);
        VMCkeep_error_callback(0);

        // Without any callback before, switching off puts "none" back.
        VMCset_error_callback(nullptr);
        VMCexit_on_fatal(1);
        VMCexit_on_fatal(0);
        vmc_error("g", VMC_SEV_ERROR, 46);

        VMCexit_on_fatal(1);
        vmc_error("h", VMC_SEV_FATAL, 23, "x");
        exit(15);
    });
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "*** Error in g:\nBad range\n" + vt::prefix() + "*** Error in h:\nCan't open x\n");
}

// VMCABORT is read at the first report of a process, so each case runs in a
// fresh process: this program itself, running only the helper below (a
// *Fresh suite, which ctest does not list).
zt::ChildResult run_helper(const char* mode, const char* abort_value) {
    return zt::run_program({ZELK_TEST_BIN_DIR "/test_platform_vmc", "--gtest_filter=VmcAbortFresh.*"},
                           {std::string("VMC_ABORT_HELPER=") + mode, abort_value, "CORE=1"});
}

TEST(VmcAbortFresh, ThreeReports) {
    const char* mode = getenv("VMC_ABORT_HELPER");
    if (!mode) GTEST_SKIP() << "runs only as the helper of VmcAbort";
    if (strcmp(mode, "callback") == 0) {
        al_init("vmcabort");
        VMCset_error_callback([](int, const char* text) {
            fputs(text, stderr);
            return 0;
        });
    }
    for (int i = 0; i < 3; ++i) vmc_error(nullptr, VMC_SEV_ERROR, 46);
}

TEST(VmcAbort, AbortsAtTheNthReport) {
    zt::ChildResult r = run_helper("callback", "VMCABORT=2");
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, "(Unknown locale) Bad range\n(Unknown locale) Bad range\n"
                     "vmcabort: vmc_error: aborting process...\n");

    r = run_helper("stream", "VMCABORT=1");
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, "Bad range\n: vmc_error: aborting process...\n");

    // Empty, not positive, or 0 as a signed byte: no abort.
    for (const char* value : {"VMCABORT=", "VMCABORT=0", "VMCABORT=-1", "VMCABORT=256", "VMCABORT"}) {
        r = run_helper("callback", value);
        EXPECT_EQ(r.exit_code, 0) << value;
        EXPECT_EQ(r.err, "(Unknown locale) Bad range\n(Unknown locale) Bad range\n(Unknown locale) Bad range\n")
            << value;
    }
}

}  // namespace
