// The conversion functions of the user-related resources, set by name as a
// resource file would set them, and the date formats made from dateformat
// and datesep.
#include <gtest/gtest.h>

#include "platform/res/res.h"
#include "platform/res/res_main.h"
#include "platform/user/user.h"
#include "user_fixture.h"

namespace {

// Registers the main table first, so that set_resource_by_name finds the names the bodies use.
// Each body runs in a child, so what it sets in main_res does not reach the next test or case.
zt::ChildResult with_main_table(const std::function<void()>& body) {
    ut::Install inst;
    return inst.run([&] {
        register_resource_table(main_resource_table);
        body();
    });
}

TEST(UserConversions, ExecPerms) {
    zt::ChildResult r = with_main_table([] {
        ut::show(std::to_string(main_res.exec_perms) + ":");
        // The expected values fit digits weighted 1, 4 and 8 from the left, with a non-digit
        // counting as 0 and a fourth digit ignored: "201" gives 2 + 0 + 8 = 10, "0011" gives 8 and
        // "1x1" gives 1 + 8 = 9.
        for (const char* v : {"2", "x", "11", "111", "201", "0011", "1x1"}) {
            set_resource_by_name("exec_perms", v, 1);
            ut::show(" " + std::to_string(main_res.exec_perms));
        }
    });
    EXPECT_EQ(r.out, "1: 2 0 5 13 10 8 9") << r.err;
}

TEST(UserConversions, CompanyAuthorisation) {
    zt::ChildResult r = with_main_table([] {
        set_resource_by_name("usertype", "N", 1);
        // The value is read in groups of three digits, so this authorises companies 1 and 20.
        int ok = set_resource_by_name("compauth", "001020", 1);
        // Fails on the group 12x, but the 999 before it has already been taken and stays
        // authorised. Companies 1 and 20 from the first call remain too, so calls add to the list.
        int bad = set_resource_by_name("compauth", "99912x", 1);
        ut::show(std::to_string(ok) + std::to_string(bad) + ":");
        for (int c : {1, 20, 2, 999, 0, -1, 1000}) ut::show(std::to_string(company_authorised(c)));
        // With user type S the list does not decide: company 2 was refused a moment ago and is now
        // authorised.
        set_resource_by_name("usertype", "S", 1);
        ut::show(":" + std::to_string(company_authorised(2)));
    });
    EXPECT_EQ(r.out, "0-1:1101000:1") << r.err;
    EXPECT_NE(r.err.find("Invalid company number '12x' in compauth '99912x'"), std::string::npos) << r.err;
}

// The list ends at a null pointer and may itself be null, which gives an empty string here.
std::string list(void) {
    std::string out;
    if (const char* const* l = vrc_path_list())
        for (; *l; ++l) out += std::string("[") + *l + "]";
    return out;
}

TEST(UserConversions, ComponentPaths) {
    zt::ChildResult r = with_main_table([] {
        set_resource_by_name("n_vrc_path", "2", 1);
        set_resource_by_name("n_vrc_path", "5", 1);  // only the first count is taken
        int a = set_resource_by_name("vrc_path", "a", 1);
        // A repeated path returns 0 but uses no slot. If it did, b would be the third entry and be
        // refused by the maximum of 2.
        int again = set_resource_by_name("vrc_path", "a", 1);
        int b = set_resource_by_name("vrc_path", "b", 1);
        ut::show(std::to_string(main_res.n_vrc_path) + list() + std::to_string(a) + std::to_string(again) +
                 std::to_string(b));
        // One path too many returns -1 and leaves the list as it was.
        int c = set_resource_by_name("vrc_path", "c", 1);
        ut::show(" " + std::to_string(c) + list());
    });
    EXPECT_EQ(r.out, "2[a][b]000 -1[a][b]") << r.err;
    EXPECT_NE(r.err.find("Too many or changed vrc_path entries, maximum 2 according to n_vrc_path\n"),
              std::string::npos)
        << r.err;

    // Without n_vrc_path first: 20 slots.
    r = with_main_table([] {
        // Entries 0 to 19 fill the slots and 20 is refused. The length shows it: ten entries of 3
        // characters and ten of 4, brackets included, make 70.
        for (int i = 0; i < 21; ++i) set_resource_by_name("vrc_path", std::to_string(i).c_str(), 1);
        ut::show(list().substr(0, 8) + " " + std::to_string(list().size()));
    });
    EXPECT_EQ(r.out, "[0][1][2 70") << r.err;
    EXPECT_NE(r.err.find("resource n_vrc_path should be defined before vrc_path\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("maximum 20 according"), std::string::npos) << r.err;
}

TEST(DateFormats, FromDateformatAndDatesep) {
    // A null leaves the resource unset, and a format that is too short, such as YYMM, gives the
    // same forms as the default. The YMDDMY row tells the forms apart: the short form goes by the
    // first letter of each pair (YY/DD/MM), while the long forms keep the pairs and widen only a
    // YY to YYYY.
    struct Case {
        const char* format;
        const char* sep;
        const char* want;
    } cases[] = {
        {nullptr, nullptr, "YY/MM/DD YYYYMMDD YYYY/MM/DD"},
        {"DDMMYY", "-", "DD-MM-YY DDMMYYYY DD-MM-YYYY"},
        {"MMDDYY", ".", "MM.DD.YY MMDDYYYY MM.DD.YYYY"},
        {"YMDDMY", "/", "YY/DD/MM YMDDMY YM/DD/MY"},
        {"YYMM", "/", "YY/MM/DD YYYYMMDD YYYY/MM/DD"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = with_main_table([&] {
            if (c.format) set_resource_by_name("dateformat", c.format, 1);
            if (c.sep) set_resource_by_name("datesep", c.sep, 1);
            // Must follow both settings, since the forms are built here from their current values
            // and date_formats only hands out the result.
            make_date_formats();
            const user_date_formats* d = date_formats();
            ut::show(std::string(d->short_form) + " " + d->long_form + " " + d->long_sep_form);
        });
        EXPECT_EQ(r.out, c.want) << r.err;
    }
}

}  // namespace
