// Buffered updates of a multi-language column too long for one database
// column: every part of every language value reaches the table and the
// shadow rows at insert, update and repair, checked in SQLite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using zt::RowImage;

enum : uint32_t { INS = 1, DEL = 2, SET_ROW = 3, UPD = 4, REPAIR = 11 };

// 4010 bytes of a text or multibyte text: two parts in SQLite (the first
// ends at or a few bytes before 4000).
std::string docs(const std::string& type) {
    return "table ttdoc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn docno string 10\ncolumn text " + type +
           " 4010 mlf 2\nindex 1 unique docno\n";
}
const zt::DubLayout kLayout = {{4}, {4}, {10, true}, {2 * 4011}};

// A value whose head lies in the first part and whose tail in the second.
std::string value(const std::string& head, const std::string& tail) {
    return RowImage().str(head, 4000).str(tail, 10).bytes;
}
std::string row(const std::string& en_head, const std::string& en_tail, const std::string& de_head,
                const std::string& de_tail) {
    return RowImage().i32(0).i32(0).str("d1", 10).bytes + value(en_head, en_tail) + char(0x40) +
           value(de_head, de_tail) + char(0x41);
}

struct SplitMlf : sqt::Sqlite, ::testing::WithParamInterface<const char*> {
    zt::DbsClient k;
    int32_t s = 0;
    Strings shadow_cols;

    // A server of its own with English the base language, German active
    // and French being added.
    void SetUp() override {
        sqt::Sqlite::SetUp();
        k = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server",
                                      root.env({"QHV_USER=tester", "ZELK_CIPHER_KEYS=" + sqt::keys_file()}));
        zt::InitArgs init;
        init.langs = {{"en", 'b'}, {"de", 'a'}, {"fr", '+'}};
        k.init(init);
        k.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
        s = open(&k);
        ASSERT_GT(s, 0) << log();
        ASSERT_EQ(send_dd(docs(GetParam()), s, &k), 0);
        ASSERT_EQ(k.table(s, "ttdoc001", 0, sqt::T_CRTBL).err, 0) << log();
        shadow_cols = sql("SELECT name FROM pragma_table_info('ttdoc001000_sh') ORDER BY cid");
    }
    void TearDown() override {
        k.detach();
        k.finish();
        sqt::Sqlite::TearDown();
    }
    zt::UpdateReply dubs(const std::vector<std::string>& d) {
        zt::UpdateReply r = k.update(s, {{"ttdoc001", 0, zt::dub_image(kLayout, d), int32_t(d.size())}});
        EXPECT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
        return r;
    }
    // lang:head of part 1:part 2:indicator per shadow row.
    Strings shadows() {
        return sql("SELECT trim(" + shadow_cols[1] + ") || ':' || trim(t_text_1) || ':' || trim(t_text_2) || ':' || trim(" +
                   shadow_cols[4] + ") FROM ttdoc001000_sh ORDER BY 1");
    }
    Strings base() { return sql("SELECT trim(t_text_1) || ':' || trim(t_text_2) FROM ttdoc001000"); }
};

TEST_P(SplitMlf, PartsOfEveryLanguageReachTheShadowRows) {
    ASSERT_EQ(shadow_cols.size(), 5u);  // uuid, lang, two parts, indicator
    zt::UpdateReply r = dubs({zt::dub(1, INS, 0, row("Apple", "-en", "Apfel", "-de"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(base(), Strings{"Apple:-en"});
    EXPECT_EQ(shadows(), (Strings{"de:Apfel:-de:de", "fr:Apple:-en:en"}));

    // The second part of the German value alone: its shadow row only; the
    // row read again for the checks carries the base value only.
    r = dubs({zt::dub(1, SET_ROW, 0, row("Apple", "-en", "Apfel", "-de")), zt::dub(2, UPD, 0, row("Apple", "-en", "Apfel", "-de2"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(base(), Strings{"Apple:-en"});
    EXPECT_EQ(shadows(), (Strings{"de:Apfel:-de2:de", "fr:Apple:-en:en"}));

    // The second part of the base value: the table and the language being added.
    r = dubs({zt::dub(1, SET_ROW, 0, row("Apple", "-en", "Apfel", "-de2")), zt::dub(2, UPD, 0, row("Apple", "-en2", "Apfel", "-de2"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(base(), Strings{"Apple:-en2"});
    EXPECT_EQ(shadows(), (Strings{"de:Apfel:-de2:de", "fr:Apple:-en2:en"}));

    r = dubs({zt::dub(1, DEL, 0, row("Apple", "-en2", "Apfel", "-de2"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(sql("SELECT count(*) FROM ttdoc001000_sh"), Strings{"0"});
}

// A missing shadow row made again by the repair carries both parts of the
// stored base value and the stored indicator.
TEST_P(SplitMlf, RepairAddsBothParts) {
    ASSERT_EQ(dubs({zt::dub(1, INS, 0, row("Apple", "-en", "Apfel", "-de"))}).err, 0) << log();
    sql("DELETE FROM ttdoc001000_sh WHERE trim(" + shadow_cols[1] + ") = 'de'");
    const uint32_t group1 = 1u << 16, read_and_change = 0xC, more = 0x10;
    // The first call only reports the language being added.
    zt::UpdateReply r = dubs({zt::dub(1, REPAIR, group1 | read_and_change, row("", "", "", ""))});
    EXPECT_EQ(r.action_err, 600);
    EXPECT_NE(r.detail.find(" add data language [fr   ]"), std::string::npos) << r.detail;
    r = dubs({zt::dub(1, REPAIR, group1 | read_and_change | more, row("", "", "", ""))});
    EXPECT_EQ(r.action_err, 600);
    EXPECT_NE(r.detail.find(" add missing [de   ]"), std::string::npos) << r.detail;
    EXPECT_EQ(shadows(), (Strings{"de:Apple:-en:en", "fr:Apple:-en:en"}));
}

INSTANTIATE_TEST_SUITE_P(Types, SplitMlf, ::testing::Values("string", "mbstring"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
