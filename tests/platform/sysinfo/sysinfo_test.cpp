// System information texts, the development-tools version found through the
// object "ottqex1287" of a temporary installation, and the process getters.
// The version state is process-wide: those cases run in a child process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/os/version.h"
#include "platform/path/path.h"
#include "platform/res/res.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/trace/trace.h"
#include "platform/user/user.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

TEST(Sysinfo, Texts) {
    char b[SYSINFO_BUFFER_SIZE];
    EXPECT_STREQ(sysinfo_os_name(b), "Linux");
    EXPECT_STREQ(sysinfo_os_version(b), windows_version_name());
    EXPECT_STREQ(sysinfo_empty(b), "");
    strcpy(b, "kept");
    EXPECT_STREQ(sysinfo_release(b), get_version_field("unknown", 100, 100));
    EXPECT_STREQ(sysinfo_port_id(b), get_version_field("unknown", 0, 0));
}

// Version fields are copied only when they are not empty and fit.
TEST(Sysinfo, VersionFieldsThatDoNotFitLeaveTheBuffer) {
    const std::string marker(24, '@');
    const std::string long_text = marker + std::string(300, 'v'), short_text = marker + "4.1 build";
    const char* list[] = {"a", "b", "c", "d", long_text.c_str(), "f", "g", short_text.c_str(), nullptr};
    const char* const* saved = version_what_list;
    version_what_list = list;
    char b[SYSINFO_BUFFER_SIZE];
    strcpy(b, "kept");
    EXPECT_STREQ(sysinfo_version_field4(b), "kept");
    EXPECT_STREQ(sysinfo_version_field7(b), "4.1 build");
    version_what_list = saved;
}

TEST(Sysinfo, HostAddress) {
    zt::ChildResult r = zt::run_in_child([] {
        char b[SYSINFO_BUFFER_SIZE];
        strcpy(b, "kept");
        printf("%s|", sysinfo_host_ip(b) ? b : "null");
    }, {"QHV_HOSTNAME=localhost"});
    EXPECT_EQ(r.out, "127.0.0.1|") << r.err;
    r = zt::run_in_child([] {
        char b[SYSINFO_BUFFER_SIZE];
        strcpy(b, "kept");
        printf("%s|%s", sysinfo_host_ip(b) ? "found" : "null", b);
    }, {"QHV_HOSTNAME=no-such-host.invalid"});
    EXPECT_EQ(r.out, "null|kept") << r.err;
}

// An installation whose object table puts "ottqex1287" below dir; the
// object file is made where the explosion looks first.
struct Install {
    zt::TempDir dir;
    std::string root() const { return dir.file("root"); }
    explicit Install(const std::string& tag) {
        dir.write(std::string("root/lib/fd") + al_version_text() + ".", "*:${QHV}/dt/" + tag + "\n");
    }
    std::vector<std::string> env() const { return {"QHV=" + root(), "QHV_REM"}; }
};

// In a child: the object made (unless make is false), then the three flags,
// the tag and what was logged.
std::string flags_for(const Install& in, bool make, const char* pacc = nullptr, const char* preset = nullptr) {
    zt::ChildResult r = zt::run_in_child([&] {
        zt::LogCapture log;
        if (pacc) strcpy(pacc_value(), pacc);
        if (make) {
            explode_state st = {};
            char first[EXPLODE_PATH_SIZE];
            if (!_explode_fname(first, "{nolog}F_OBJ:ottqex1287", &st, "test", 0)) _exit(3);
            std::string path = first;
            std::string dir = path.substr(0, path.rfind('/'));
            if (system(("mkdir -p '" + dir + "' && touch '" + path + "'").c_str()) != 0) _exit(4);
        }
        if (preset) DT_set_version_flags(preset);
        printf("%d%d%d %s", DT_has_7_1(), DT_has_7_3(), DT_has_7_6(), DT_version_tag());
        if (log.has("Failed to determine Development Tools version (could not explode 'F_OBJ:ottqex1287')"))
            printf(" logged");
    }, in.env());
    return r.out + r.err;
}

TEST(Sysinfo, DevelopmentToolsVersion) {
    struct Case {
        const char* tag;
        const char* flags;
    } cases[] = {
        {"tt7.6_a", "111 tt7.6_a"},
        {"tt7.3_a", "110 tt7.3_a"},
        {"tt7.0_a", "000 tt7.0_a"},
        {"tt8.0_b", "111 tt8.0_b"},
        {"ttQ50_x", "000 ttQ50_x"},  // left as they were
    };
    for (const Case& c : cases) {
        Install in(c.tag);
        EXPECT_EQ(flags_for(in, true), c.flags) << c.tag;
    }
    Install in("tt7.6_a");
    EXPECT_EQ(flags_for(in, false), "000  logged");
    EXPECT_EQ(flags_for(in, false, "Install"), "111 ");  // no object searched
    EXPECT_EQ(flags_for(in, false, nullptr, ""), "111 ");
}

TEST(Sysinfo, ObjectsAndGetters) {
    zt::TempDir dir;
    dir.write("obj", "x");
    char b[64];
    EXPECT_EQ(_find_object(("/nowhere/obj;" + dir.file("obj")).c_str(), b, sizeof b), 1);
    EXPECT_EQ(std::string(b), dir.file("obj"));
    EXPECT_EQ(_find_object("/nowhere/obj", b, sizeof b), 0);
    EXPECT_STREQ(b, "");
    // A path longer than the buffer: found, cut to size - 1 characters.
    std::memset(b, 'x', sizeof b);
    EXPECT_EQ(_find_object(dir.file("obj").c_str(), b, 4), 1);
    EXPECT_EQ(std::string(b), dir.file("obj").substr(0, 3));
    struct stat st;
    EXPECT_EQ(al_stat_entry(dir.file("obj").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);
    EXPECT_STREQ(krev_tag(), "-+-+-");
    krev_set_tag_hook([] { return "tag"; });
    EXPECT_STREQ(krev_tag(), "tag");
    krev_set_tag_hook(nullptr);
    EXPECT_STREQ(krev_tag(), "-+-+-");
}

}  // namespace
