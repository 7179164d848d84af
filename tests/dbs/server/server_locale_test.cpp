// The init's text conversion set-up: the driver's locale resource before
// the user's, the default and a locale the installation does not list (the
// built-in one),
// a locale whose run-time locale cannot be set and a missing locale file
// (both 700, with the conversion layer's text in the product log).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "support/installation.h"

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
        inst.write(zt::Installation::locale_file(), std::string(zt::Installation::kLocales) +
                                                        "bad: ISO88591, no_SUCH.locale\n");
    if (c.driver_locale) inst.write("lib/defaults/db_resource", std::string("locale: ") + c.driver_locale + "\n");
    std::vector<std::string> more = {"USR_DBS_RES"};
    more.push_back(c.user_locale ? std::string("QHV_LOCALE=") + c.user_locale : "QHV_LOCALE");
    zt::DbsClient client = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server_bare", inst.env(more));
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

}  // namespace
