// _explode_fname over a temporary installation root with definition files:
// alternatives, typed names and their tables, options and reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "path_fixture.h"
#include "platform/host/last_error.h"
#include "platform/res/debug_level.h"
#include "platform/res/res.h"
#include "platform/res/res_main.h"
#include "platform/user/user.h"

namespace {

// Drives _explode_fname over definition files in a temporary root and compares the candidates it
// yields. One call gives one candidate, explode_state carries the position to the next call, and a
// result of 0 ends the run; pt::explode_all wraps that loop. Names typed F_OBJ, F_SRC and the like
// are looked up in the fd table of their package, F_AUD in auditdef and F_TABL in isamdef. The
// explode tests run in children because loaded tables stay for the life of a process.
std::string fd_t1() {
    return "# objects and forms\n"
           "#commented:/bad\n"
           "ocustm:${QHV}/o1:${QHV}/o2:/skip/__SKIPDIR__/x:${QHV}/o3\n"
           "custform,custmenu:${QHV}/forms\n"
           "report1:/r1:/r2\n"
           "srcmod:/src\r\n"
           "bfile:/addf\n"
           "{zelk}userk:/mine\n"
           "{u1,u2}userk:/theirs\n"
           "userk:/general\n"
           "{u1}onlyu1:/u1\n"
           "drive:C:/a:D:/b\n"
           "remote:pc9!\n"
           "dyn:/a${DYN_PATH_ELEMS}/b:/last\n"
           "badline:${ZT_UNSET}/x\n"
           "longk:/" + std::string(5000, 'L') + "\n"
           "after:/aft\n"
           "oabcde:/six\n"
           "oab:/three\n"
           "?bcdef:/q5\n"
           "x:/one\n"
           "*:/star\n";
}

// Table t1 has a '*' line that catches unknown keys, while t2 has one key and no '*', so a lookup
// there can end with no definition. The table with the empty package name serves names that carry
// no {package=...}.
struct Fixture {
    pt::Install in;
    Fixture() {
        in.fd("t1", fd_t1());
        in.fd("t2", "only:/only\n");
        in.fd("", "*:/proc\n");  // the process's package combination (none set)
        // The middle field is a three-digit number, or '*' for any number. A '#' in the directory
        // is replaced by the number, so /aud/# becomes /aud/007 for 7.
        in.def("auditdef",
               "ustaudit:007:/aud/#\n"
               "custo:*:/aud5\n"
               "remaud:007:pc5!\n"
               "bad:12:/never\n");
        in.def("isamdef",
               "orders:000:/data\n"
               "or:*:/dor\n"
               "remtab:000:pc5!\n");
    }
    // ZT_UNSET is added to every environment so that a value inherited from the caller's shell
    // cannot make ${ZT_UNSET} expand.
    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        more.push_back("ZT_UNSET");
        return in.env(more);
    }
};

// A name and every candidate it yields, each followed by '|'.
struct Candidates {
    const char* name;
    std::string want;
};

// Each name gets a child of its own, so no case sees tables or state left by another. The error
// stream is not compared here; the Reports test covers it.
void expect_candidates(const Fixture& f, const std::vector<Candidates>& cases) {
    for (const Candidates& c : cases)
        EXPECT_EQ(pt::run([&] { return pt::explode_all(c.name); }, f.env()).out, c.want) << c.name;
}

TEST(Explode, AlternativesInTurn) {
    Fixture f;
    std::string r = f.in.root();
    // Alternatives are split at ';', trailing blanks are cut and empty ones are passed over, so
    // "${QHV}/one;;two" yields two names. A host in front keeps ${QHV} unexpanded, an absolute
    // path loses its F_OBJ: type, and an alternative that cannot be expanded does not stop the
    // next one.
    expect_candidates(f, {
        {"a/x;b/y", "a/x|b/y|"},
        {"{nolog}a/x  ;b/y  ;", "a/x|b/y|"},
        {"${QHV}/one;;two", r + "/one|two|"},
        {"pc1!${QHV}/x", "pc1!${QHV}/x|"},
        {"F_OBJ:/abs/obj", "/abs/obj|"},
        {"{nolog}${ZT_UNSET}/x;b", "b|"},
    });
}

// The path is built from the name: rcustmX becomes the object ocustmX, whose first six characters
// find the line ocustm. The directory keeps ocustmX, while the file drops the second and third
// characters and becomes ostmX. In the same way srcmod gives srcmod/smod, and a suffix such as
// .dbg goes on the file but not on the directory.
TEST(Explode, TypedNamesFromTheFdTable) {
    Fixture f;
    std::string r = f.in.root();
    // Other rules show in single rows. F_BRDD stops after the first directory, so report1 never
    // yields /r2. The colon in C:/a belongs to the drive and does not end the element. A directory
    // that is just a host, pc9!, is put in front of the whole name as it was given. The srcmod
    // line ends in a carriage return, which must not reach the path.
    expect_candidates(f, {
        // Three directories (one skipped), then the next alternative.
        {"{package=t1}F_OBJ:rcustmX;/plain",
         r + "/o1/ocustmX/ostmX|" + r + "/o2/ocustmX/ostmX|" + r + "/o3/ocustmX/ostmX|/plain|"},
        {"{package=t1}F_OBJ:rcustmX.dbg  ", r + "/o1/ocustmX/ostmX.dbg|" + r + "/o2/ocustmX/ostmX.dbg|" + r +
                                                "/o3/ocustmX/ostmX.dbg|"},
        {"{package=t1}F_OBJ:zobj", "zobj|"},  // not an object name: as it stands
        {"{package=t1}F_FORM:custform       X", r + "/forms/custfoX/ctformX|"},
        {"{package=t1}F_BRDD:report1", "/r1/report/report1|"},  // one only
        {"{package=t1}F_SRC:srcmod", "/src/srcmod/smod|"},
        {"{package=t1}F_ADDF:bfile", "/addf/bfile/ble|"},
        {"{package=t1}F_ADDF:zfile", "zfile|"},
        {"{package=t1}F_SRC:drive", "C:/a/drive/dve|D:/b/drive/dve|"},
        {"F_BRDD:abc", "/proc/abc/abc|"},
        {"{package=t1}F_SRC:remote", "pc9!{package=t1}F_SRC:remote|"},
        // User filters: the user's own line first, others' lines do not count.
        {"{package=t1}F_BRDD:userk", "/mine/userk/userk|"},
        {"{package=t1}F_BRDD:onlyu1", "/star/onlyu1/onlyu1|"},
        // Key fall-backs: first 6, first 3, "?" and 2 to 6, first character, "*".
        {"{package=t1}F_BRDD:oabcdefgh", "/six/oabcde/oabcdefgh|"},
        {"{package=t1}F_BRDD:oabzzz", "/three/oabzzz/oabzzz|"},
        {"{package=t1}F_BRDD:zbcdefz", "/q5/zbcdef/zbcdefz|"},
        {"{package=t1}F_BRDD:xyz", "/one/xyz/xyz|"},
        {"{package=t1}F_BRDD:qqq", "/star/qqq/qqq|"},
        // Comments, unexpandable and over-long lines are passed over.
        {"{package=t1}F_BRDD:commented", "/star/commen/commented|"},
        {"{package=t1}F_BRDD:badline", "/star/badlin/badline|"},
        {"{package=t1}F_BRDD:longk", "/star/longk/longk|"},
        {"{package=t1}F_BRDD:after", "/aft/after/after|"},
    });
}

TEST(Explode, ShortFormNamesTakeTheLanguageLetter) {
    Fixture f;
    std::string r = f.in.root();
    zt::ChildResult c = pt::run([] {
        // The table has to be registered before the first name is exploded. custform then gives
        // custfo2/ctform2, and for a remote host the name is padded to 15 characters so that the
        // letter stands in column 16.
        register_resource_table(main_resource_table);  // language "2"
        return pt::explode_all("{package=t1}F_FORM:custform") + pt::explode_all("{package=t1}F_MENU:custmenu") +
               pt::explode_all("{package=t1}F_FORM:remote");
    }, f.env());
    EXPECT_EQ(c.out, r + "/forms/custfo2/ctform2|" + r + "/forms/custme2/ctmenu2|" +
                         "pc9!{package=t1}F_FORM:remote         2|");
}

TEST(Explode, UserFilteredLinesFollowTheProductUser) {
    Fixture f;
    zt::ChildResult c = pt::run([] {
        // The user name is set up before any lookup because the {user} filters are matched against
        // it. As u1, userk now takes the {u1,u2} line, whereas the table test above, which sets up
        // no user, gets the {zelk} one.
        std::string user = initZelkUserName(false) ? product_user_name() : "(none)";
        return user + " " + pt::explode_all("{package=t1}F_BRDD:onlyu1") +
               pt::explode_all("{package=t1}F_BRDD:userk");
    }, f.env({"QHV_USER=u1"}));
    EXPECT_EQ(c.out, "u1 /u1/onlyu1/onlyu1|/theirs/userk/userk|");
}

TEST(Explode, AuditAndTableNames) {
    Fixture f;
    // The nine-character names here lose their first character: custaudit is looked up as ustaudit
    // and gives austau/ataudit007.inf, while custom keeps all six and gives acusto/astom003.inf. A
    // line naming a host yields a candidate for an audit name but none for a table name. The bad
    // line is for number 12, so 7 finds nothing.
    expect_candidates(f, {
        {"{cnum=7}F_AUD:custaudit", "/aud/007/austau/ataudit007.inf|"},
        {"{cnum=3}F_AUD:custom", "/aud5/acusto/astom003.inf|"},
        {"{cnum=4}pc7!F_AUD:custom", "pc7!{cnum=4}F_AUD:custom|"},
        {"{cnum=7}F_AUD:remaud", "pc5!{cnum=7}F_AUD:remaud|"},
        {"{nolog}{cnum=7}F_AUD:bad", ""},
        {"{cnum=0}F_TABL:orders", "/data/torder/tders000|"},
        {"{cnum=5}F_TABL:xorders12", "/dor/torder/tders12005|"},
        {"{nolog}{cnum=0}F_TABL:remtab", ""},
    });

    zt::ChildResult r = pt::run([] {
        // d starts with a text so that the last call can be seen to empty it when it finds no
        // line.
        char a[EXPLODE_PATH_SIZE], b[EXPLODE_PATH_SIZE], c[EXPLODE_PATH_SIZE], d[EXPLODE_PATH_SIZE] = "x";
        int ka = explode_audit(7, "custaudit", a);
        int kb = isamdef_path("orders", b);
        // isamdef_path works with number 000. Even so orders12 does not take the orders:000 line
        // but the or:* one, and the file ends in the name's 12 followed by 000.
        int kc = isamdef_path("xorders12", c);
        int kd = isamdef_path("zz", d);
        return std::to_string(ka) + a + "|" + std::to_string(kb) + b + "|" + std::to_string(kc) + c + "|" +
               std::to_string(kd) + d + "|";
    }, f.env());
    EXPECT_EQ(r.out, "1/aud/007/austau/ataudit007.inf|1/data/torder/tders000|1/dor/torder/tders12000|0|");
}

TEST(Explode, DynPathElemsFollowTheElements) {
    Fixture f;
    zt::ChildResult r = pt::run([] {
        // The directory is repeated once for each element of the list, so /a${DYN_PATH_ELEMS}/b
        // with e1:e2 gives /ae1/b and /ae2/b before /last.
        std::string a = pt::explode_all("{package=t1}F_SRC:dyn");
        set_dyn_path_elems_hook([] { return "z"; });
        std::string b = pt::explode_all("{package=t1}F_SRC:dyn");
        // An empty text from the hook drops the directory altogether. It does not fall back to the
        // environment, which still holds e1:e2.
        set_dyn_path_elems_hook([] { return ""; });
        std::string c = pt::explode_all("{package=t1}F_SRC:dyn");
        return a + "\n" + b + "\n" + c;
    }, f.env({"DYN_PATH_ELEMS=e1:e2"}));
    EXPECT_EQ(r.out,
              "/ae1/b/dyn/d|/ae2/b/dyn/d|/last/dyn/d|\n"
              "/az/b/dyn/d|/last/dyn/d|\n"
              "/last/dyn/d|")
        << r.err << r.exit_code << "/" << r.signal;
}

TEST(Explode, RetryEndsAtOnceAndSuccessClearsErrno) {
    Fixture f;
    zt::ChildResult r = pt::run([] {
        // The state has to be zeroed before the first call for a name and then passed on
        // unchanged, since it records which candidate comes next.
        explode_state st = {};
        char out[EXPLODE_PATH_SIZE];
        // errno is set beforehand so that its clearing by a successful call can be seen. The
        // expected "100" is the result 1, errno 0 and al_last_error 0.
        errno = ENOENT;
        int a = _explode_fname(out, "{package=t1}F_OBJ:rcustmX", &st, "test", 0);
        std::string s = std::to_string(a) + std::to_string(errno) + std::to_string(al_last_error) + " " +
                        st.exploded;
        // With a last argument of 1 the run ends at once, although o2 and o3 have not been given
        // out yet, and nothing is reported.
        int b = _explode_fname(out, "{package=t1}F_OBJ:rcustmX", &st, "test", 1);
        return s + " " + std::to_string(b);
    }, f.env());
    EXPECT_EQ(r.out, "100 " + f.in.root() + "/o1/ocustmX/ostmX 0");
    EXPECT_EQ(r.err, "");
}

TEST(Explode, Reports) {
    Fixture f;
    // When the candidates run out, errno picks the report for a typed name: 0 or ENOENT gives "No
    // definition", another value such as EIO gives "Error during". An untyped name that just ends
    // with ENOENT stays silent. {nofdlog} silences the first kind but not an expansion error. The
    // text after the comma is the last candidate, empty if there was none.
    struct Case {
        const char* name;
        int err;           // errno before the call
        const char* want;  // the report, or "" for none
        int errno_after;
    } cases[] = {
        {"{package=t2}F_SRC:nothing", 0, "\nNo definition in definition file for test({package=t2}F_SRC:nothing, )", 0},
        {"{nofdlog}{package=t2}F_SRC:nothing", 0, "", 0},
        {"{nolog}{package=t2}F_SRC:nothing", 0, "", 0},
        {"plain/missing", ENOENT, "", ENOENT},
        {"{package=t1}F_BRDD:report1", ENOENT, "\nNo definition in definition file for test({package=t1}F_BRDD:report1, /r1/report/report1)", ENOENT},
        {"{package=t1}F_BRDD:report1", EIO, "\nError during test({package=t1}F_BRDD:report1, /r1/report/report1)", EIO},
        {"${ZT_UNSET}/x", 0, "\nError during test(${ZT_UNSET}/x, )", EINVAL},
        {"{nosyslog}${ZT_UNSET}/x", 0, "", EINVAL},
        {"{nofdlog}${ZT_UNSET}/x", 0, "\nError during test({nofdlog}${ZT_UNSET}/x, )", EINVAL},
        {"{package=none}F_SRC:x", 0, "Can not open 'lib/fd", ENOENT},
        {"{package=../x}F_SRC:x", 0, "Can not open 'lib/fd", EINVAL},
        {"{package=0123456789012345678901234567890123}F_SRC:x", 0, "\nError during test(", ENAMETOOLONG},
        {"{cnum=abc}F_AUD:x", 0, "\nError during test(", EINVAL},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = pt::run([&] {
            // Every candidate fails to open with the case's errno.
            explode_state st = {};
            char out[EXPLODE_PATH_SIZE];
            int k;
            do {
                // This has to be inside the loop. A successful call clears errno, and the call
                // that ends the run looks at the value left by the caller's failed open.
                errno = c.err;
                k = _explode_fname(out, c.name, &st, "test", 0);
            } while (k);
            return std::to_string(k) + ":" + std::to_string(errno);
        }, f.env());
        EXPECT_EQ(r.out, "0:" + std::to_string(c.errno_after)) << c.name;
        // A case that expects a report looks for part of it, while a case without one requires the
        // error stream to be completely empty.
        if (*c.want)
            EXPECT_NE(r.err.find(c.want), std::string::npos) << c.name << "\n" << r.err;
        else
            EXPECT_EQ(r.err, "") << c.name;
    }
    // The package file's name in the open failure.
    zt::ChildResult r = pt::run([] { return pt::explode_all("{package=none}F_SRC:x"); }, f.env());
    // The message names the file with the version text and the package, and ends in 2, the number
    // of ENOENT.
    EXPECT_NE(r.err.find(std::string("Can not open 'lib/fd") + al_version_text() + ".none' error 2"),
              std::string::npos)
        << r.err;
}

TEST(Explode, OverLongCandidateIsRefused) {
    Fixture f;
    // The first alternative is longer than the output buffer. It is refused whole, not cut, and
    // the run goes on to "short".
    std::string name = "/" + std::string(EXPLODE_PATH_SIZE, 'p') + ";short";
    zt::ChildResult r = pt::run([&] {
        std::string all = pt::explode_all(name.c_str());
        explode_state st = {};
        char out[EXPLODE_PATH_SIZE];
        // Here the long alternative stands alone with a fresh state, so the run ends with 0 and
        // ENAMETOOLONG is still in errno to be seen.
        int k = _explode_fname(out, name.substr(0, name.find(';')).c_str(), &st, "test", 0);
        return all + " " + std::to_string(k) + ":" + std::to_string(errno);
    }, f.env());
    EXPECT_EQ(r.out, "short| 0:" + std::to_string(ENAMETOOLONG));
    EXPECT_NE(r.err.find("\nError during test(/ppp"), std::string::npos);
}

TEST(Explode, PasswordsAreMaskedAndNeverKept) {
    Fixture f;
    zt::ChildResult r = pt::run([] {
        debug_level = 0x400;
        // The second alternative cannot be expanded, which forces an error report quoting both the
        // full name and the last candidate. The password has to be masked in each of them.
        std::string all = pt::explode_all(":usr:SECRETPW:root@pc1!/x;${ZT_UNSET}");
        char out[EXPAND_PATH_SIZE];
        // This expansion fails as well, so the trace written by expand_path_vars itself also comes
        // under the masking check.
        expand_path_vars(out, ":usr:SECRETPW:root@pc1!${ZT_UNSET}:${ZT_UNSET}", 0);
        return all;
    }, f.env());
    // The candidate handed to the caller keeps the password, because masking applies to traces and
    // reports and not to the result.
    EXPECT_EQ(r.out, ":usr:SECRETPW:root@pc1!/x|");
    EXPECT_EQ(r.err.find("SECRETPW"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("_explode_fname: context 'test' (:usr:****:root@pc1!/x;${ZT_UNSET})\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("    _explode :(:usr:****:root@pc1!/x)\n"), std::string::npos);
    EXPECT_NE(r.err.find("\nError during test(:usr:****:root@pc1!/x;${ZT_UNSET}, :usr:****:root@pc1!/x)"),
              std::string::npos);
}

TEST(Explode, SkippedDirectoriesAreTraced) {
    Fixture f;
    zt::ChildResult r = pt::run([] {
        // Bit 0x400 turns the path traces on. Without it a directory containing __SKIPDIR__ would
        // be passed over with no sign on the error stream.
        debug_level = 0x400;
        return pt::explode_all("{package=t1}F_OBJ:rcustmX");
    }, f.env());
    EXPECT_NE(r.err.find("    file_path skipped (/skip/__SKIPDIR__/x)\n"), std::string::npos) << r.err;
}

TEST(LastExplodePath, SlashesNoCredentialsNoCutting) {
    struct Case {
        std::string in;
        int result;
        const char* want;
    } cases[] = {
        {"a\\b\\c", 0, "a/b/c"},
        {":usr:SECRETPW:root@pc1!/x", 0, "pc1!/x"},
        {std::string(300, 'x'), -1, ""},
    };
    // The order of the cases matters. This test runs in its own process, so the over-long text
    // follows a stored pc1!/x, and the empty result shows that a refused text also clears the
    // previous one.
    for (const Case& c : cases) {
        EXPECT_EQ(set_last_explode_path(c.in.c_str()), c.result);
        EXPECT_STREQ(last_explode_path(), c.want);
    }
    set_last_explode_path("/abc/def");
    char small[5];
    // Reading into a small buffer cuts where setting refuses: five bytes hold four characters and
    // the terminating zero, so /abc/def comes back as /abc.
    get_last_explode_path(small, sizeof small);
    EXPECT_STREQ(small, "/abc");
}

}  // namespace
