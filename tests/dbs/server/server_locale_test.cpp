// The init's text conversion set-up: the driver's locale resource before
// the user's, the default and a locale the installation does not list (the
// built-in one),
// a locale whose run-time locale cannot be set and a missing locale file
// (both 700, with the conversion layer's text in the product log); and
// the error callback on an initialised server, where a fatal report ends
// the process in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbsclient/dbsclient.h"
#include "platform/vmc/vmc.h"
#include "support/child.h"
#include "support/installation.h"
#include "support/log_capture.h"

namespace {

struct LocaleCase {
    const char* name;
    const char* driver_locale;  // locale: line of lib/defaults/db_resource, or NULL
    const char* user_locale;    // QHV_LOCALE, or NULL
    unsigned flags;             // zt::Installation flags
    int32_t err;                // 519: init went past the locale (no company numbers sent)
    const char* logged;         // a text of the product log, or NULL
};

const LocaleCase kCases[] = {
    {"DriverLocaleListed", "de_DE", nullptr, 0, 519, nullptr},
    {"DriverLocaleBeforeTheUsers", "de_DE", "bad", 0, 519, nullptr},
    {"DefaultIsTheBuiltInOne", nullptr, nullptr, 0, 519, nullptr},
    {"UnlistedLocaleIsTheBuiltInOne", "xx_XX", nullptr, 0, 519, nullptr},
    {"RunTimeLocaleCannotBeSet", "bad", nullptr, 0, 700, "Log_mesg: (bad) *** Error in VMCsetlocale:"},
    {"NoLocaleFile", nullptr, nullptr, zt::Installation::NO_LOCALES, 700, "Can't open lib/vmc_locale"},
};

class ServerLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(ServerLocale, InitSetsTheLocaleOrFailsWith700) {
    const LocaleCase& c = GetParam();
    zt::Installation inst(c.flags);
    if (!(c.flags & zt::Installation::NO_LOCALES))
        inst.write(zt::Installation::locale_file(),
                   inst.read(inst.file(zt::Installation::locale_file())) + "bad: ISO88591, no_SUCH.locale\n");
    if (c.driver_locale) inst.write("lib/defaults/db_resource", std::string("locale: ") + c.driver_locale + "\n");
    std::vector<std::string> more = {"USR_DBS_RES"};
    more.push_back(c.user_locale ? std::string("QHV_LOCALE=") + c.user_locale : "QHV_LOCALE");
    zt::DbsClient client = zt::DbsClient::socketpair(std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare", inst.env(more));
    ASSERT_TRUE(client.ok());
    zt::InitReply r = client.init(zt::InitArgs{});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.protocol, c.err == 700 ? 0 : 10);
    // The server serves on either way.
    EXPECT_EQ(client.detach(), 0);
    EXPECT_EQ(client.finish(), 0);
    std::string log = inst.log("dbs_server_bare");
    if (c.logged) EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    else EXPECT_EQ(log.find("*** Error"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerLocale, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerLocaleCallback, AFatalReportEndsAnInitialisedServerInOrder) {
    zt::Installation inst;
    const std::string logs = inst.file("log");
    zt::ChildResult r = zt::run_in_child(
        [&] {
            zt::log_to_file(logs, "inproc");
            static dbs_msg m;
            m.protocol = 10;
            strcpy(m.tools_version, "tt7.6_a");
            strcpy(m.compnr_spec, "default");
            dbs_exec_init(&m);  // 519 without company numbers: initialised all the same
            if (!(dbs_desc.state & DBS_SERVER_INITIALISED)) return (void)printf("not initialised\n");
            printf("2 -> %d\n", vmc_error(nullptr, 2, 26, "two"));
            fflush(stdout);
            vmc_error(nullptr, 1, 26, "one");
            printf("not ended\n");
        },
        inst.env());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "2 -> 1\n");
    const std::string log = inst.log("inproc");
    EXPECT_NE(log.find("Can't set NLS locale 'two'"), std::string::npos) << log;
    EXPECT_NE(log.find("Can't set NLS locale 'one'"), std::string::npos) << log;
}

}  // namespace
