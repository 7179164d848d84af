// Environment lookups and installation directories. The getters keep their
// answers for the process, so each case runs in a child process.
#include "platform/env/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/env/registry.h"
#include "platform/stream/stream.h"
#include "registry_fixture.h"
#include "support/log_capture.h"

namespace {

// A std::string must not be built from a null pointer. The marker also keeps "no answer" apart
// from an empty answer in the expected texts.
std::string text(const char* s) { return s ? s : "(null)"; }

}  // namespace

TEST(InstallationRoot, UsesSlashesAndDropsOneTrailingSlash) {
    struct Case {
        const char* qhv;
        const char* want;
        // What QHV_DIR_RAW gives: backslashes stay as they are, even a trailing one, while a
        // trailing forward slash is dropped. QHV_DIR_FIND, the third part of the result, gives the
        // text of QHV unchanged.
        const char* raw;
    } cases[] = {
        {"\\opt\\Zelk\\", "/opt/Zelk", "\\opt\\Zelk\\"},
        {"/opt/zelk/", "/opt/zelk", "/opt/zelk"},
        {"/", "/", "/"},
        {"\\", "/", "\\"},
    };
    for (const Case& c : cases) {
        // The getters keep their first answer, so each root needs a fresh child. The parts are
        // joined with "|" because a child hands back one text only.
        EXPECT_EQ(in_child([] {
                      return text(get_qhv_dir()) + "|" + text(get_qhv_dir_ex(QHV_DIR_RAW)) + "|" +
                             text(get_qhv_dir_ex(QHV_DIR_FIND));
                  }, {std::string("QHV=") + c.qhv}),
                  std::string(c.want) + "|" + c.raw + "|" + c.qhv)
            << c.qhv;
    }
    // An entry without "=" removes the variable from the child's environment. With no root at all
    // the getter gives an empty text, not NULL.
    EXPECT_EQ(in_child([] { return text(get_qhv_dir()); }, {"QHV"}), "");
    EXPECT_EQ(in_child([] {
                  std::string first = get_qhv_dir();
                  // Setting a root replaces the answer already kept from QHV and drops the
                  // trailing slash too. The 300-character text is refused with 0 and leaves
                  // /new/root in force, hence "10" in the result.
                  int ok = set_qhv_dir("/new/root/");
                  int refused = set_qhv_dir(std::string(300, 'x').c_str());
                  return first + " " + std::to_string(ok) + std::to_string(refused) + " " + get_qhv_dir();
              }, {"QHV=/old"}),
              "/old 10 /new/root");
}

TEST(TemporaryDirectory, QhvTmpIsCreatedElseTheRootsTmpElseTheSystems) {
    zt::TempDir d;
    mkdir(d.file("root").c_str(), 0770);
    // The root's tmp must exist beforehand, as it is the fallback that the second case below
    // expects.
    mkdir(d.file("root/tmp").c_str(), 0770);
    std::string root = "QHV=" + d.file("root");
    // A missing folder below an existing one is created.
    EXPECT_EQ(in_child([] { return text(get_qhv_tmp(0)); }, {root, "QHV_TMP=" + d.file("made/deeper")}),
              d.file("made/deeper"));
    struct stat st;
    EXPECT_EQ(stat(d.file("made/deeper").c_str(), &st), 0);
    // The mask leaves only the permission bits for others, so a created folder must give them no
    // access, whatever the umask takes from the owner and group.
    EXPECT_EQ(st.st_mode & 0777 & ~0770, 0u);

    // One that cannot be made: logged to the log file as a warning, then the
    // root's tmp.
    const std::string log = d.file("tmp.log");
    auto tmp_in_child = [&](const std::vector<std::string>& env) {
        // Removes the log of the previous run, so that the blocks read afterwards belong to this
        // run alone.
        remove(log.c_str());
        return zt::run_in_child([&] {
            zt::log_to_file(d.path(), "tmp");
            fputs(text(get_qhv_tmp(0)).c_str(), stdout);
        }, env);
    };
    auto warning = [](const std::string& message) {
        return std::vector<zt::LogBlock>{{"Warning", "try_qhv_tmp", message}};
    };
    // A plain file stands where a folder is needed, so file/sub cannot be created by anyone,
    // whatever rights the tests run with.
    d.write("file", "x");
    zt::ChildResult r = tmp_in_child({root, "QHV_TMP=" + d.file("file/sub")});
    EXPECT_EQ(r.out, d.file("root/tmp")) << r.err;
    EXPECT_EQ(zt::log_blocks(log), warning(d.file("file/sub") + ": not accessible/writable; defaulting to $QHV/tmp"));

    // No usable tmp below the root: the system's.
    r = tmp_in_child({"QHV=" + d.file("none"), "QHV_TMP", "TMPDIR=" + d.path()});
    EXPECT_EQ(r.out, d.path()) << r.err;
    EXPECT_EQ(zt::log_blocks(log),
              warning(d.file("none/tmp") + ": not accessible/writable; defaulting to TEMP directory"));
    // Now TMPDIR is missing as well: the answer is NULL, and the two warnings stand in the order
    // in which the folders were tried.
    r = tmp_in_child({"QHV=" + d.file("none"), "QHV_TMP", "TMPDIR=" + d.file("none")});
    EXPECT_EQ(r.out, "(null)") << r.err;
    std::vector<zt::LogBlock> both =
        warning(d.file("none/tmp") + ": not accessible/writable; defaulting to TEMP directory");
    both.push_back(warning(d.file("none") + ": not accessible/writable")[0]);
    EXPECT_EQ(zt::log_blocks(log), both);

    // A directory set by the caller is returned as given and takes the place of the search.
    // check_qhv_tmp, in contrast, answers NULL for a folder that does not exist.
    EXPECT_EQ(in_child([] {
                  set_qhv_tmp("/set/by/caller");
                  return text(get_qhv_tmp(0)) + " " + text(check_qhv_tmp("/no/such/dir", "%s bad"));
              }),
              "/set/by/caller (null)");
}

TEST(MakeDirPath, CreatesEveryMissingFolder) {
    zt::TempDir d;
    EXPECT_TRUE(make_dir_path(d.file("a/b/c/").c_str()));
    struct stat st;
    EXPECT_EQ(stat(d.file("a/b/c").c_str(), &st), 0);
    // False does not mean that the folder is absent: it is the answer for an existing folder, for
    // a file in the way and for an empty path. A caller that only needs the folder has to look for
    // it itself.
    EXPECT_FALSE(make_dir_path(d.file("a/b/c").c_str()));  // exists already
    d.write("plain", "x");
    EXPECT_FALSE(make_dir_path(d.file("plain/x/y").c_str()));
    EXPECT_FALSE(make_dir_path(""));
}

TEST_F(RegistryTest, GetenvReadsTheRegistryOnlyWhenForced) {
    // Each store line is type, tab, name, tab, value, and a backslash in a value is written twice
    // in the file. ZT_BACK therefore holds %QHV%\bin, and the lookup below gives it with a forward
    // slash.
    machine("[SOFTWARE\\Zelk\\Qhv]\nsz\tQHV\t/reg/root\n"
            "[SOFTWARE\\Zelk\\Qhv\\Environment]\n"
            "sz\tZT_A\tfrom-registry\n"
            "sz\tZT_BIN\t%QHV%/bin\n"
            "sz\tZT_BACK\t%QHV%\\\\bin\n"
            "sz\tZT_U\t%QHV_U%/home\n"
            "sz\tZT_U2\t%QHV_U%/other\n"
            "sz\tQHV_U\t/users/u\n");
    // Forced lookups prefer the registry and fall back to the environment, as ZT_ONLY_ENV shows.
    // QHV_NAME is unset so that the default installation name, Qhv, selects the key written above.
    EXPECT_EQ(in_child([] {
                  return text(al_getenv("ZT_A", false)) + " " + text(al_getenv("ZT_A", true)) + " " +
                         text(al_getenv("ZT_ONLY_ENV", true)) + " " + text(al_getenv("ZT_NONE", true)) +
                         " " + text(al_getenv_std("ZT_A"));
              }, {"ZT_A=from-env", "ZT_ONLY_ENV=e", "QHV", "QHV_NAME"}),
              "from-env from-registry e (null) from-env");
    // QHV and QHV_U are not in the environment here, so the references can only be filled from the
    // registry: QHV from the installation's own key, QHV_U from its Environment key.
    EXPECT_EQ(in_child([] {
                  return text(al_getenv("ZT_BIN", true)) + " " + text(al_getenv("ZT_BACK", true)) + " " +
                         text(al_getenv("ZT_U", true));
              }, {"QHV", "QHV_NAME", "QHV_U"}),
              "/reg/root/bin /reg/root/bin /users/u/home");
    // A value read once is kept, even when the registry changes.
    EXPECT_EQ(in_child([this] {
                  // The first read makes the child keep ZT_A. ZT_U2 is first read after the store
                  // was rewritten without QHV_U, so its reference stays unexpanded: values are
                  // kept name by name, not as a whole store.
                  std::string first = text(al_getenv("ZT_A", true));
                  machine("[SOFTWARE\\Zelk\\Qhv\\Environment]\nsz\tZT_A\tchanged\nsz\tZT_U2\t%QHV_U%/other\n");
                  return first + " " + text(al_getenv("ZT_A", true)) + " " + text(al_getenv("ZT_U2", true));
              }, {"QHV", "QHV_NAME", "QHV_U"}),
              "from-registry from-registry %QHV_U%/other");
    EXPECT_EQ(in_child([] {
                  std::string r;
                  for (auto [value, overwrite] : {std::pair{"one", false}, {"two", false}, {"three", true}}) {
                      // The return is 0 for all three calls, also for the second, which leaves
                      // "one" in place. A caller cannot tell from it whether the value was
                      // changed.
                      r += std::to_string(al_setenv("ZT_S", value, overwrite));
                      r += text(getenv("ZT_S"));
                  }
                  return r;
              }, {"ZT_S"}),
              "0one0one0three");
}

TEST(InstallationFiles, AlternativesAreTriedLocallyThenRemotely) {
    char list[512];
    struct Case {
        std::vector<std::string> env;
        int flags;
        // Drops the local names from the list. With no remote host either, as in the last case,
        // the list is empty and the call still succeeds.
        bool remote_only;
        // Each alternative gives its local name and then its remote one before the next
        // alternative follows. ${QHV} stays unexpanded in the list.
        const char* want;
    } cases[] = {
        {{"QHV_REM=far"}, 0, false, "${QHV}/lib/a;far!${QHV}/lib/a;${QHV}/lib/b;far!${QHV}/lib/b"},
        {{"QHV_REM=far"}, QHV_FILE_LOCAL, false, "${QHV}/lib/a;${QHV}/lib/b"},
        {{"QHV_REM=far"}, 0, true, "far!${QHV}/lib/a;far!${QHV}/lib/b"},
        {{"QHV_REM"}, 0, false, "${QHV}/lib/a;${QHV}/lib/b"},
        {{"QHV_REM="}, 0, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_child([&] {
                      set_remote_only(c.remote_only);
                      if (!qhv_file_names(list, sizeof list, c.flags, "lib/a;lib/b")) return std::string("fail");
                      return std::string(list);
                  }, c.env),
                  c.want);
    }
    EXPECT_EQ(in_child([&] {
                  // A host set by the caller wins over QHV_REM.
                  set_qhv_rem("set");
                  qhv_file_names(list, sizeof list, 0, "x");
                  std::string r = list;
                  // The first alternative alone needs 20 characters locally, a semicolon and 24
                  // with "set!", 45 in all, so 40 bytes are too few. The call gives 0 with
                  // ENAMETOOLONG. The earlier list was copied to r because this call uses the same
                  // buffer.
                  r += " " + std::to_string(qhv_file_names(list, 40, 0, "lib/long-name;lib/b"));
                  return r + std::to_string(errno == ENAMETOOLONG);
              }, {"QHV_REM=far"}),
              "${QHV}/x;set!${QHV}/x 01");
}

TEST(InstallationFiles, OpenFindsTheFirstAlternativeThatExists) {
    zt::TempDir d;
    // Only the second alternative exists, so the open has to get past the missing first one, and
    // past the remote host "far", to find it.
    d.write("lib/second", "found it\n");
    EXPECT_EQ(in_child([] {
                  al_stream* s = open_qhv_file("lib/%s;lib/%s", "first", "second");
                  if (!s) return std::string("not opened");
                  char line[64] = "";
                  // With flag 0 the line comes back without its newline, so "found it" is followed
                  // directly by "none" in the result.
                  sgets(s, line, sizeof line, 0);
                  sclose(s);
                  al_stream* none = open_qhv_file_mode("r", "lib/missing");
                  return std::string(line) + (none ? "opened" : "none") + std::to_string(errno == ENOENT);
              }, {"QHV=" + d.path(), "QHV_REM=far"}),
              "found itnone1");
    EXPECT_EQ(in_child([] {
                  // A name that is too long once formatted is reported as ENAMETOOLONG, not cut
                  // and then looked for.
                  al_stream* s = open_qhv_file("%s", std::string(300, 'n').c_str());
                  return std::to_string(s == nullptr) + std::to_string(errno == ENAMETOOLONG);
              }, {"QHV=" + d.path()}),
              "11");
}

TEST(InstallationDirectories, BinRemoteHostAndHostName) {
    EXPECT_EQ(in_child([] { return text(get_qhv_bin()); }, {"QHV=/r", "QHV_BIN=/b/in"}), "/b/in");
    // An empty QHV_BIN counts as unset: the answer is bin below the root, without a double slash
    // from the root's trailing one.
    EXPECT_EQ(in_child([] { return text(get_qhv_bin()); }, {"QHV=/r/", "QHV_BIN="}), "/r/bin");
    // This QHV_BIN has 260 characters. It is refused with NULL and ENAMETOOLONG, not cut, and the
    // root's bin does not step in.
    EXPECT_EQ(in_child([] {
                  std::string r = text(get_qhv_bin());
                  return r + std::to_string(errno == ENAMETOOLONG);
              },
                       {"QHV=/r", "QHV_BIN=/" + std::string(259, 'b')}),
              "(null)1");
    EXPECT_EQ(in_child([] {
                  std::string r = text(get_qhv_rem());
                  set_qhv_rem("other");
                  r += " " + text(get_qhv_rem());
                  // NULL takes back the caller's setting, and QHV_REM counts again.
                  set_qhv_rem(nullptr);
                  return r + " " + text(get_qhv_rem());
              }, {"QHV_REM=far"}),
              "far other far");
    EXPECT_EQ(in_child([] { return text(get_qhv_rem()); }, {"QHV_REM="}), "(null)");
    EXPECT_EQ(in_child([] { return text(get_hostname()); }, {"QHV_HOSTNAME=given"}), "given");
    char host[256];
    gethostname(host, sizeof host);
    EXPECT_EQ(in_child([] { return text(get_hostname()); }, {"QHV_HOSTNAME"}), host);
}

TEST(Version, TextAndVersionedProgramFiles) {
    zt::TempDir d;
    d.write("root/bin/prog6.2", "");
    d.write("own/prog7.1", "");
    // The version is a number whose last digit is the part after the point: 71 is shown as 7.1.
    EXPECT_EQ(in_child([] {
                  std::string r = al_version_text();
                  set_al_version(71);
                  return r + " " + al_version_text();
              }),
              "6.2 7.1");
    EXPECT_EQ(in_child([] {
                  char out[260];
                  // Version 6.2 exists only below the root and 7.1 only in QHV_BIN, so both places
                  // must be searched. The version set in between decides which file name is looked
                  // for.
                  std::string r = std::to_string(find_versioned_bin_file(out, sizeof out, "prog")) + out;
                  set_al_version(71);
                  r += " " + std::to_string(find_versioned_bin_file(out, sizeof out, "prog")) + out;
                  return r;
              }, {"QHV=" + d.file("root"), "QHV_BIN=" + d.file("own")}),
              "1" + d.file("root/bin/prog6.2") + " 1" + d.file("own/prog7.1"));
}

TEST(ClassPath, EntriesThenTheDirectoryWithItsJarsThenClasspath) {
    zt::TempDir d;
    d.write("lib/a.jar", "");
    d.write("lib/B.JAR", "");  // upper case: not a jar here
    d.write("lib/notes.txt", "");
    // A name that is nothing but the extension is not taken as a jar, so it is absent from the
    // expected path.
    d.write("lib/.jar", "");
    d.write("extra/x.jar", "");
    std::string lib = d.file("lib"), extra = d.file("extra");
    EXPECT_EQ(in_child([&] {
                  char buf[1024];
                  // The buffer carries the directory in and the finished class path out.
                  // QHV_CLASSPATH goes in front of it, each directory is followed by its jars, and
                  // CLASSPATH comes last. The returned length must match the text.
                  snprintf(buf, sizeof buf, "%s", lib.c_str());
                  int len = PrependJavaFilesToClassPath(buf, sizeof buf);
                  return std::string(buf) + "|" + std::to_string(len == static_cast<int>(strlen(buf)));
              }, {"QHV_CLASSPATH=" + extra + ":/some/file.jar", "CLASSPATH=/cp"}),
              extra + ":" + extra + "/x.jar:/some/file.jar:" + lib + ":" + lib + "/a.jar:/cp|1");
    // Too small for everything: what fits goes in and the rest is logged to
    // the log file.
    zt::ChildResult r = zt::run_in_child([&] {
        zt::log_to_file(d.path(), "cp");
        char buf[64];
        snprintf(buf, sizeof buf, "%s", lib.c_str());
        // Room for the directory, one more character and the zero byte, so neither the jar nor
        // ":/cp" fits. Each part that fails is logged by itself, and the buffer keeps the
        // directory alone.
        PrependJavaFilesToClassPath(buf, static_cast<int>(lib.size() + 2));
        fputs(buf, stdout);
    }, {"QHV_CLASSPATH", "CLASSPATH=/cp"});
    EXPECT_EQ(r.out, lib) << r.err;
    EXPECT_EQ(zt::log_blocks(d.file("cp.log")),
              (std::vector<zt::LogBlock>{
                  {"Error", "AddJarFilesFromDirToClassPath", "Unable to append " + lib + "/a.jar to classpath"},
                  {"Error", "PrependJavaFilesToClassPath", "Unable to append CLASSPATH environment var to classpath"},
              }));
}
