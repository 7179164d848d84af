// Restrict checks under a company-number mapping: the referring table of
// company 100 may live in another physical company; a company-specific
// reference searches it only where it maps back to the referred table's
// physical number, any other reference in the number itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using zt::RowImage;

enum : uint32_t { INS = 1, DEL = 2, F_RUNTIME = 0x100000 };
// Both rule fields of 0x90 (bits 5-7 and bits 2-4) hold 4. COMPANY_SPECIFIC is bit 12, clear of
// both fields, so the two can be or-ed: 0x1090, which goes into the dictionary text as decimal
// 4240.
enum { RESTRICT = 0x90, COMPANY_SPECIFIC = 0x1000 };

// Byte widths of the columns in dictionary order. The row images built in the test must have the
// same widths: 34 bytes for a customer, 20 for an order.
const zt::DubLayout kCus = {{4}, {4}, {6}, {20, true}};
const zt::DubLayout kOrd = {{4}, {4}, {6}, {6}};

struct Case {
    const char* name;
    int rule;
    bool mapped;       // ttord001 of company 100 lives in company 200 (else 100)
    int32_t expected;  // the delete's action code (0: done)
};

// GoogleTest finds this through argument-dependent lookup and prints the case's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct RefsCompnr : sqt::Sqlite, ::testing::WithParamInterface<Case> {};

TEST_P(RefsCompnr, RestrictSearchFollowsTheMapping) {
    const Case& t = GetParam();
    const int ord_physical = t.mapped ? 200 : 100;
    zt::DbsClient k = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server",
                                                root.env({"QHV_USER=tester", "ZELK_CIPHER_KEYS=" + sqt::keys_file()}));
    zt::InitArgs init;
    // The entry puts company 100 of the named table into physical company 200. In the unmapped
    // case it names ttxxx001, which the test does not use, so the same kind of request is sent
    // while ttord001 stays in 100.
    ASSERT_EQ(k.errno_only(zt::encode_compnr(init.compnr_spec, {{t.mapped ? "ttord001" : "ttxxx001", {{200, {100}}}}})), 0);
    k.init(init);
    k.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
    int32_t s = open(&k);
    ASSERT_GT(s, 0) << log();
    std::string rule = std::to_string(t.rule);
    ASSERT_EQ(send_dd("table ttcus001 refmode 3 compnr 100\ncolumn Refcntd long\ncolumn Refcntu long\n"
                      "column custno string 6\ncolumn name string 20\nindex 1 unique custno\nref_in ttord001.custno " + rule + "\n",
                      s, &k), 0) << log();
    ASSERT_EQ(send_dd("table ttord001 refmode 3 compnr 100\ncolumn Refcntd long\ncolumn Refcntu long\n"
                      "column ordno string 6\ncolumn custno string 6\nindex 1 unique ordno\n"
                      "ref_out custno ttcus001.custno " + rule + "\n",
                      s, &k), 0) << log();
    ASSERT_EQ(k.table(s, "ttcus001", 100, sqt::T_CRTBL).err, 0) << log();
    ASSERT_EQ(k.table(s, "ttord001", 100, sqt::T_CRTBL).err, 0) << log();
    std::string cus = RowImage().i32(0).i32(0).str("C1", 6).str("Ann", 20).bytes;
    std::string ord = RowImage().i32(0).i32(0).str("O1", 6).str("C1", 6).bytes;
    zt::UpdateReply r = k.update(s, {{"ttcus001", 100, zt::dub_image(kCus, {zt::dub(1, INS, 0, cus)}), 1},
                                     {"ttord001", 100, zt::dub_image(kOrd, {zt::dub(2, INS, 0, ord)}), 1}});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    // The order is where the mapping put it.
    EXPECT_EQ(sql("SELECT trim(t_custno) FROM ttord001" + std::to_string(ord_physical)), Strings{"C1"});

    // The order refers to C1 in every case; what differs is whether the search reaches it. In
    // SpecificElsewhere the order is in ttord001200, the search passes it by and the delete goes
    // through.
    r = k.update(s, {{"ttcus001", 100, zt::dub_image(kCus, {zt::dub(1, DEL, F_RUNTIME, cus)}), 1}});
    EXPECT_EQ(r.err, t.expected ? 520 : 0) << log();
    EXPECT_EQ(r.action_err, t.expected) << r.detail;
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(sql("SELECT count(*) FROM ttcus001100"), Strings{t.expected ? "1" : "0"});
    k.detach();
    k.finish();
}

// SpecificElsewhere and SpecificSame differ in the mapping alone (0 against 605), PlainElsewhere
// and SpecificElsewhere in the rule bit alone (605 against 0), so a wrong result points at one of
// the two.
INSTANTIATE_TEST_SUITE_P(Cases, RefsCompnr,
                         ::testing::Values(Case{"PlainElsewhere", RESTRICT, true, 605},
                                           Case{"SpecificElsewhere", RESTRICT | COMPANY_SPECIFIC, true, 0},
                                           Case{"SpecificSame", RESTRICT | COMPANY_SPECIFIC, false, 605}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
