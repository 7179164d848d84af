// Zone files are opened through the stream layer: an installation root given
// as a logical name or on a remote host finds its lib/zoneinfo like any other
// installation file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/env/env.h"
#include "platform/time/tz.h"
#include "support/child.h"
#include "support/file_server.h"
#include "zone_root.h"

namespace {

TEST(ZoneFilesThroughStreams, LogicalAndRemoteRoots) {
    const std::string root = tzt::zone_root();
    struct Case {
        const char* name;
        std::string qhv;
        bool remote;
    } cases[] = {
        {"plain root", root, false},
        {"root through ${NAME}", "${ZT_TZ_ROOT}", false},
        {"root on another host", "tzhost!" + root, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::ChildResult r = zt::run_in_child(
            [&] {
                zt::FileServerHub hub;  // serves the remote names
                if (set_qhv_dir(c.qhv.c_str()) != 1) printf("root refused ");
                // A name with a point is checked for reading first.
                int zone = tz_check_zone_name("Europe/Amsterdam");
                int gmt = tz_check_zone_name("Etc/GMT");
                int missing = tz_check_zone_name("No/Such.Zone");
                printf("%d %d %d served %d\n", zone, gmt, missing, static_cast<int>(hub.servers()));
            },
            {"ZT_TZ_ROOT=" + root});
        EXPECT_EQ(r.out, std::string("1 1 0 served ") + (c.remote ? "1" : "0") + "\n") << r.err;
    }
}

}  // namespace
