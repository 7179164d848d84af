// Initialisation and locales: loading lib/vmc_locale6.2 with its bad lines
// and errors, making locales current with their NLS locales, the built-in
// locale, the extremes that follow from the store mode, start-up mode A and
// the tracing. The layer initialises once per process, so each case runs in
// a child with its own installation root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/fatal.h"
#include "platform/res/debug_level.h"
#include "platform/res/res.h"
#include "platform/res/res_main.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
#include "platform/vmc/vmc_init_deps.h"
#include "vmc_init_fixture.h"

using testing::HasSubstr;
using vmct::show;
using vmct::show_error;

namespace {

// Good lines only, with comments.
const char LOCALES[] =
    "# locales of the installation\n"
    "! another comment\n"
    "\n"
    "  de_DE: ISO88591, C\n"
    "jp: CP932, NULL, 33088, 64764, 33089, 64700, 1, 126, 33, 125, 0, 2, 3\n"
    "he: ISO88591; NULL; 0;0;0;0; 0; 0 ;0;0; 1\n"
    "ISO-8859-1: ISO88591, NULL\n"
    "latin9:ISO885915,,,,,,,,,,,\n"
    "nonls: ISO88591, xx_XX.no-such-locale\n";

// Lines that load nothing.
const char BAD_LINES[] =
    "a line without a colon\n"
    "bad: ISO88591\n"
    "unk: NOSUCHSET, NULL\n"
    "de_DE: ISO885915, NULL\n";

// Writes each extreme as vmc/native in hex, in index order: first the four for multibyte strings,
// then the four for single-byte strings. Each four are database minimum and maximum, then forms
// minimum and maximum.
std::string extremes(const VmcLocale* r) {
    std::string out;
    char piece[32];
    for (int i = 0; i < VMC_EXT_COUNT; ++i) {
        snprintf(piece, sizeof piece, "%s%x/%x", i ? " " : "", r->vmc_ext[i], r->native_ext[i]);
        out += piece;
    }
    return out;
}

// The expected strings below depend on this layout. An empty NLS name leaves two blanks in a row,
// as in the latin9 line.
std::string describe(const VmcLocale* r) {
    if (!r) return "none";
    return std::string(r->name) + " " + r->charset + " " + r->nls_name + " " + std::to_string(r->converter) + " " +
           std::to_string(r->internal_factor) + "/" + std::to_string(r->database_factor) + " bidi " +
           std::to_string(r->flags & VMC_LOCALE_BIDI) + " [" + extremes(r) + "]";
}

// Names, converter and factors.
std::string head(const VmcLocale* r) {
    // For a null record describe gives "none", which has no " bidi"; find then returns npos and
    // substr keeps the whole word.
    std::string d = describe(r);
    return d.substr(0, d.find(" bidi"));
}

// The number of reports in a child's output.
int errors(const std::string& out) {
    // Counts the heading that names the reporting function, so a report made without a function
    // name would not be counted.
    int n = 0;
    for (size_t at = out.find("*** Error"); at != std::string::npos; at = out.find("*** Error", at + 1)) ++n;
    return n;
}

// Returns 1 so that the walk goes on to the next record; the total of 6 in the test depends on it.
int count_one(VmcLocale*, void* data) {
    ++*static_cast<int*>(data);
    return 1;
}

TEST(VmcLocales, LoadsEveryGoodLineAndReportsTheBadOnes) {
    vmct::Root root;
    root.lib("vmc_locale6.2", std::string(LOCALES) + BAD_LINES);
    zt::ChildResult r = root.run([] {
        show("init " + std::to_string(VMCinitialize(show_error)) + "\n");
        // The last two names come from rejected lines and must not be found, which gives the two
        // "none" lines.
        for (const char* name : {"de_DE", "jp", "he", "latin9", "bad", "unk"})
            show(describe(VMCfind_locale(name)) + "\n");
        int n = 0;
        // Six good lines are stored; comments, the blank line, the rejected lines and the second
        // de_DE add nothing.
        VMCwalk_locales(count_one, &n);
        show(std::to_string(n) + " locales\n");
        // Records are never reloaded.
        int again = VMCread_locales(false, false);
        show("again " + std::to_string(again) + "\n");
        // Converter numbers are looked up here: a lookup in the test process
        // would set up state that later children inherit.
        show("converters " + std::to_string(VmcFindConverter("CP932")) + " " +
             std::to_string(VmcFindConverter("ISO885915")) + "\n");
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // These are the default extremes. The he line gives zeros and latin9 leaves the fields empty,
    // and both end up with these values, as does de_DE, which stops after the NLS name.
    const std::string dflt = "1/1 ff/ff 20/20 7a/7a 1/1 ff/ff 20/20 7a/7a";
    // The question marks stay when the child dies before its last line, so the comparisons below
    // fail with readable text and no position is taken from a missing match.
    std::string cp932 = "?", iso885915 = "?";
    size_t at = r.out.find("converters ");
    if (at != std::string::npos) {
        // Skips the 11 characters of "converters " to reach the first number.
        at += 11;
        size_t blank = r.out.find(' ', at), end = r.out.find('\n', at);
        cp932 = r.out.substr(at, blank - at);
        iso885915 = r.out.substr(blank + 1, end - blank - 1);
    }
    EXPECT_THAT(r.out, HasSubstr("init 0\n"
                                 "de_DE ISO88591 C 0 1/1 bidi 0 [" + dflt + "]\n"));
    // The last two fields of the jp line are the internal and database factors, 2 and 3; the 0
    // before them is the bidi flag. Its multibyte extremes are not compared here.
    EXPECT_THAT(r.out, HasSubstr("jp CP932 NULL " + cp932 + " 2/3 bidi 0 ["));
    // The file's 1, 126, 33, 125 are 0x1, 0x7e, 0x21 and 0x7d in the order of extremes, and appear
    // equal on the vmc and native sides.
    EXPECT_THAT(r.out, HasSubstr(" 1/1 7e/7e 21/21 7d/7d]\n"));  // single-byte natives as given
    EXPECT_THAT(r.out, HasSubstr("he ISO88591 NULL 0 1/1 bidi 1 [" + dflt + "]\n"
                                 "latin9 ISO885915  " + iso885915 + " 1/1 bidi 0 [" + dflt + "]\n"
                                 "none\nnone\n"
                                 "6 locales\n"));
    EXPECT_THAT(r.out, HasSubstr("[2] *** Error in VMCread_locales:\nBad line in lib/vmc_locale6.2 (bad)\n"));
    EXPECT_THAT(r.out, HasSubstr("[2] *** Error in VMCread_locales:\n"
                                 "Can't find VMC characterset 'NOSUCHSET' for locale 'unk'\n"));
    // The duplicate de_DE and the line without a colon say nothing; the bad
    // lines are reported again by the second read.
    EXPECT_THAT(r.out, HasSubstr("again 0\n"));
    // Each of the two reads reports the lines bad and unk once, so 2 * 2 = 4.
    EXPECT_EQ(errors(r.out), 4) << r.out;
}

TEST(VmcLocales, MissingFileAndBadFactorsFailTheInitialisation) {
    vmct::Root root;
    // One child can call VMCinitialize three times because a failed call does not count as the
    // initialisation. The file is written between the calls, so root is captured by reference.
    zt::ChildResult r = root.run([&] {
        show(std::to_string(VMCinitialize(show_error)) + "\n");
        // The factor 0 in line x ends the read: line y has a database factor of -1, yet no report
        // of it appears in the expected output.
        root.lib("vmc_locale6.2", "ok: ISO88591, NULL\n"
                                  "x: ISO88591, NULL, 0,0,0,0, 0,0,0,0, 0, 0, 1\n"
                                  "y: ISO88591, NULL, 0,0,0,0, 0,0,0,0, 0, 1, -1\n");
        show(std::to_string(VMCinitialize(show_error)) + "\n");
        root.lib("vmc_locale6.2", "ok: ISO88591, NULL\n"
                                  "z: ISO88591, NULL, 0,0,0,0, 0,0,0,0, 0, 4, 4\n");
        // The same process now succeeds with a corrected file, and the factors 4 and 4 are taken
        // as given.
        int result = VMCinitialize(show_error);
        show(std::to_string(result) + " " + head(VMCfind_locale("z")) + "\n");
    });
    EXPECT_EQ(r.out,
              "[2] *** Error in VMCread_locales:\nCan't open lib/vmc_locale6.2\n-1\n"
              "[1] *** Error in VMCread_locales:\nInvalid internal factor: 0\n-1\n"
              "0 z ISO88591 NULL 0 4/4\n")
        << r.err;
}

// Line x has the internal factor 0, which fails the initialisation in classic mode. Here both
// factors become 16 before they matter, so the line loads without a report.
TEST(VmcLocales, UtftModeReplacesEveryFactor) {
    vmct::Root root;
    root.lib("vmc_mbstore6.2", "UTF-T:3\n");
    root.lib("vmc_locale6.2", "x: ISO88591, NULL, 0,0,0,0, 0,0,0,0, 0, 0, 1\ny: ISO88591, NULL\n");
    zt::ChildResult r = root.run([] {
        int result = VMCinitialize(show_error);
        show(std::to_string(result) + "\n" + head(VMCfind_locale("x")) + "\n" + head(VMCfind_locale("y")) + "\n");
    });
    EXPECT_EQ(r.out, "0\nx ISO88591 NULL 0 16/16\ny ISO88591 NULL 0 16/16\n") << r.err;
}

TEST(VmcLocales, SetLocaleWithItsNlsLocale) {
    vmct::Root root;
    root.lib("vmc_locale6.2", LOCALES);
    zt::ChildResult r = root.run([] {
        register_resource_table(main_resource_table);
        VMCinitialize(show_error);
        // The NLS name C of the record replaces the LANG given to the child. The order counts: the
        // NULL locales set afterwards take theirs from the environment, where LANG is now C.
        int result = VMCsetlocale("de_DE");
        show(std::to_string(result) + " " + VMCcurrent_locale()->name + " LANG=" + getenv("LANG") + " iso " +
             std::to_string(VMCiso88591_locale()) + "\n");
        // The installation's own record of this name is used, hence builtin 0. The iso answer is 1
        // here and 0 for de_DE, although both have the characterset ISO88591.
        result = VMCsetlocale("ISO-8859-1");
        show(std::to_string(result) + " " + VMCcurrent_locale()->name + " builtin " +
             std::to_string(VMCbuiltin_current()) + " iso " + std::to_string(VMCiso88591_locale()) + "\n");
        // An NLS locale named in the file that cannot be set is an error of severity 1 and the
        // call fails; the next call shows that another locale can still be set after it.
        result = VMCsetlocale("nonls");
        show(std::to_string(result) + "\n");
        result = VMCsetlocale("he");
        show(std::to_string(result) + " bidi " + std::to_string(VMCis_bidi()) + "\n");
    }, {"LC_ALL", "LANG=en_US.none"});
    EXPECT_EQ(r.out,
              "0 de_DE LANG=C iso 0\n"
              "0 ISO-8859-1 builtin 0 iso 1\n"
              "[1] *** Error in VMCsetlocale:\nCan't set NLS locale 'xx_XX.no-such-locale'\n-1\n"
              "0 bidi 1\n")
        << r.err;
}

// With NULL as its NLS name the locale relies on the environment. A bad value there gives severity
// 2 and the call still returns 0, unlike a bad name in the locale file.
TEST(VmcLocales, EnvironmentLocaleThatCannotBeSetIsOnlyReported) {
    vmct::Root root;
    root.lib("vmc_locale6.2", LOCALES);
    zt::ChildResult r = root.run([] {
        VMCinitialize(show_error);
        int result = VMCsetlocale("he");
        show(std::to_string(result) + "\n");
    }, {"LC_ALL=yy_YY.bogus", "LANG=zz"});
    EXPECT_EQ(r.out,
              "[2] *** Error in VMCsetlocale:\nCan't set NLS locale 'LC_ALL=yy_YY.bogus, LANG=zz'\n0\n")
        << r.err;
}

TEST(VmcLocales, BuiltinLocale) {
    vmct::Root root;
    root.lib("vmc_locale6.2", LOCALES);
    zt::ChildResult r = root.run([] {
        register_resource_table(main_resource_table);
        VMCinitialize(show_error);
        set_resource_by_name("locale", "de_DE", 0);
        char text[RES_TEXT_SIZE];
        // A null name and two names that the file does not hold lead to the same result: the
        // built-in locale, result 0 and no report.
        for (const char* name : {static_cast<const char*>(nullptr), "unk", "nowhere"}) {
            // Each round starts from de_DE with the resource set to match, so the built-in locale
            // and the resource text seen afterwards must come from the call under test.
            VMCsetlocale("de_DE");
            set_resource_by_name("locale", "de_DE", 0);
            int result = VMCsetlocale(name);
            resource_to_text(text, "locale");
            show(std::to_string(result) + " " + describe(VMCcurrent_locale()) + " builtin " +
                 std::to_string(VMCbuiltin_current()) + " iso " + std::to_string(VMCiso88591_locale()) +
                 " locale=" + text + "\n");
        }
        // The built-in locale is current when these steps begin, so using it gives 0. Leaving
        // gives 0 the first time and -1 the second, and using it after that gives 1, so the order
        // of the steps matters.
        for (int (*step)(void) : {VMCuse_builtin_locale, VMCbuiltin_locale, VMCleave_builtin_locale,
                                  VMCleave_builtin_locale, VMCuse_builtin_locale})
            show(std::to_string(step()) + " ");
        show("\n");
    });
    const std::string builtin = "ISO-8859-1 ISO88591 NULL 0 1/1 bidi 0 [1/1 ff/ff 20/20 7a/7a 1/1 ff/ff 20/20 7a/7a]"
                                " builtin 1 iso 1 locale=ISO-8859-1\n";
    EXPECT_EQ(r.out, "0 " + builtin + "0 " + builtin + "0 " + builtin + "0 0 0 -1 1 \n") << r.err;
}

// The current locale's single-byte maxima and its not-multibyte flag after
// VMCinitialize_locale.
// VMCinitialize_locale; the multibyte extremes only in UTF-T mode (in
// classic mode they are the converter's own).
std::string current_maxima(void) {
    const VmcLocale* c = VMCcurrent_locale();
    char text[128];
    // n is the write position, carried through the three calls so that each piece follows the one
    // before and the room left shrinks with it.
    int n = snprintf(text, sizeof text, "flag %d ", c->flags & VMC_LOCALE_NOT_MULTIBYTE);
    if (VMCget_store_mode() == VMC_STORE_UTFT)
        n += snprintf(text + n, sizeof text - n, "mb %x %x..%x/%x ", c->vmc_ext[VMC_EXT_MB_DB_MIN],
                      c->vmc_ext[VMC_EXT_MB_FORMS_MIN], c->vmc_ext[VMC_EXT_MB_DB_MAX], c->vmc_ext[VMC_EXT_MB_FORMS_MAX]);
    // The first pair mixes two entries, the vmc database minimum and the native forms minimum:
    // "1/20" means 0x1 and 0x20. The pairs after it are the vmc and native values of one entry.
    snprintf(text + n, sizeof text - n, "sb %x/%x %x..%x/%x %x/%x", c->vmc_ext[VMC_EXT_SB_DB_MIN],
             c->native_ext[VMC_EXT_SB_FORMS_MIN], c->vmc_ext[VMC_EXT_SB_FORMS_MIN], c->vmc_ext[VMC_EXT_SB_DB_MAX],
             c->native_ext[VMC_EXT_SB_DB_MAX], c->vmc_ext[VMC_EXT_SB_FORMS_MAX], c->native_ext[VMC_EXT_SB_FORMS_MAX]);
    return text;
}

// With the tolerance at 0 in classic mode, de_DE drops from ff and 7a to 7e for both maxima. In
// UTF-T mode with the tolerance at 1, the maxima come from the resources below: 200 is 0xc8 for
// ISO88591 and 150 is 0x96 for ISO885915.
TEST(VmcLocales, ExtremesFollowTheStoreModeAndTheTolerance) {
    struct Case {
        const char* store;
        int tolerance;  // -1: the default
        const char* locale;
        const char* expected;
    } cases[] = {
        // Classic: kept with the tolerance, '~' without it or with a multibyte converter.
        {"*:0", -1, "de_DE", "flag 2 sb 1/20 20..ff/ff 7a/7a"},
        {"*:0", 0, "de_DE", "flag 2 sb 1/20 20..7e/7e 7e/7e"},
        {"*:0", 1, "jp", "flag 0 sb 1/21 21..7e/7e 7e/7e"},  // file 7e/7d, then '~'
        // UTF-T: minima 32, the meta-maximum, the collating point or 'Z'.
        {"UTF-T:1", -1, "de_DE", "flag 2 mb 20 20..9bbffff8/9bbffff8 sb 20/20 20..5a/5a 5a/5a"},
        {"UTF-T:1", 1, "de_DE", "flag 2 mb 20 20..9bbffff8/9bbffff8 sb 20/20 20..c8/c8 c8/c8"},
        {"UTF-T:1", 1, "latin9", "flag 2 mb 20 20..9bbffff8/9bbffff8 sb 20/20 20..96/96 96/96"},
    };
    for (const Case& c : cases) {
        // The store mode is read from a file in the root, so each case needs its own root as well
        // as its own child.
        vmct::Root root;
        root.lib("vmc_mbstore6.2", std::string(c.store) + "\n");
        root.lib("vmc_locale6.2", LOCALES);
        zt::ChildResult r = root.run([&] {
            // Each array holds the three digits of its default and the NUL, so 4 bytes are just
            // enough.
            static char own[4] = "", general[4] = "";
            static resource_desc table[] = {
                {"MaximallyCollatingIso88591Point", own, RES_ARRAY, sizeof own, "200", nullptr, nullptr, nullptr},
                {"MaximallyCollatingIso8859Point", general, RES_ARRAY, sizeof general, "150", nullptr, nullptr, nullptr},
                {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
            };
            // The table must be registered before the locale is initialised, since the extremes
            // are worked out then and read the collating points from it.
            register_resource_table(table);
            // A case with -1 makes no call, so it tests the default: classic mode keeps ff with
            // it, while UTF-T mode ends at 5a.
            if (c.tolerance >= 0) VMCset_high_ascii_tolerance(c.tolerance);
            int result = VMCinitialize_locale(show_error, c.locale);
            show(std::to_string(result) + " " + current_maxima());
        }, {"LC_ALL", "LANG=C"});
        EXPECT_EQ(r.out, std::string("0 ") + c.expected) << c.store << " " << c.locale << r.err;
    }
}

TEST(VmcLocales, SharedLoadWithoutSharedMemoryKeepsTheProcessTable) {
    vmct::Root root;
    root.lib("vmc_locale6.2", LOCALES);
    zt::ChildResult r = root.run([] {
        // VMCinitialize is not called here, so the callback has to be installed by hand.
        VMCset_error_callback(show_error);
        // The result is -1 because there is no shared memory, but the records are still loaded and
        // he is found in the process table.
        int result = VMCload_locales_shm(true);
        show(std::to_string(result) + " " + head(VMCfind_locale("he")) + " " +
             std::to_string(VMClocale_source_flags()) + "\n");
        // Marking changes the source flags from 0 to 2 and loads nothing.
        VMCmark_locales_shared();
        show(std::to_string(VMClocale_source_flags()) + "\n");
    });
    EXPECT_EQ(r.out, "VMC: no shared memory\n-1 he ISO88591 NULL 0 1/1 0\n2\n") << r.err;
}

TEST(VmcLocales, StartupModeAMakesOneLocaleFromTheName) {
    vmct::Root root;
    zt::ChildResult r = root.run([] {
        // The mode must be set before the file name is asked for and the layer initialised. The
        // root holds no locale file at all, and VMCinitialize still returns 0.
        al_set_startup_mode_a();
        char file[VMC_FILE_NAME_SIZE];
        VMClocale_file(file);
        int result = VMCinitialize(show_error);
        show(std::string(file) + " " + std::to_string(result) + "\n");
        show(describe(VMCfind_locale("ISO")) + "\n");
        // The first lookup made the single record from its name. A lookup of another name reports
        // severity 1 and still returns that record, so the caller gets ISO and not null.
        const VmcLocale* again = VMCfind_locale("other");
        show(std::string(again ? again->name : "none") + "\n");
    });
    EXPECT_EQ(r.out,
              "lib/vmc_loc6.2 0\n"
              "ISO ISO88591 NULL 0 1/1 bidi 0 [1/1 ff/ff 20/20 7a/7a 1/1 ff/ff 20/20 7a/7a]\n"
              "[1] *** Error in VMCfind_locale:\nCan't find locale 'other' in lib/vmc_loc6.2\n"
              "ISO\n")
        << r.err;
}

TEST(VmcLocales, TracingShowsTheLoadAndTheRecords) {
    vmct::Root root;
    root.lib("vmc_locale6.2", "de_DE: ISO88591, NULL\nde_DE: ISO88591, NULL\n");
    zt::ChildResult r = root.run([] {
        // Set before the initialisation, as the trace of the load is written while the file is
        // read.
        debug_level = 0x100000;
        VMCinitialize(show_error);
        VMCsetlocale("de_DE");
        // The child prints the converter's description so that the expected trace does not fix its
        // wording. It must be the sole output there: a report from show_error would end up in it
        // and break the comparison.
        fputs(VmcGetConverterDescription(0), stdout);
    }, {"LC_ALL", "LANG=C"});
    const std::string description = r.out;
    // The trace goes to the error stream. The record is printed once, after the first de_DE line;
    // the duplicate gives just the note that it is already loaded.
    EXPECT_EQ(r.err,
              "VMCinitialize: no shared memory available\n"
              "\tCharactersets and locales will be loaded in process memory\n"
              "de_DE ... set 0 (ISO88591: " + description + ") ...stored.\n"
              "VMC locale         : de_DE\n"
              "VMC characterset   : ISO88591\n"
              "NLS locale         : NULL\n"
              "Internal Factor    : 1\n"
              "Database Factor    : 1\n"
              "Multi byte strings (external):\n"
              " Database min.     : 0x1\n Database max.     : 0xff\n Forms min.        : 0x20\n Forms max.        : 0x7a\n"
              "Single byte strings (external):\n"
              " Database min.     : 0x1\n Database max.     : 0xff\n Forms min.        : 0x20\n Forms max.        : 0x7a\n"
              "Multi byte strings (vmc):\n"
              " Database min.     : 0x1\n Database max.     : 0xff\n Forms min.        : 0x20\n Forms max.        : 0x7a\n"
              "Single byte strings (vmc):\n"
              " Database min.     : 0x1\n Database max.     : 0xff\n Forms min.        : 0x20\n Forms max.        : 0x7a\n"
              " BIDI              : 0\n"
              "-------------------------------------\n"
              "de_DE ... already loaded.\n"
              "Current locale = de_DE\n");
}

}  // namespace
