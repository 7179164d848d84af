// Request 8's reader, and the pending and missing dictionaries: large
// descriptions, truncated and over-long input, the list's cap of 256 and
// one entry per table.
#include <cstring>
#include <sstream>

#include "dd_fixture.h"

namespace {

using zt::DdTest;

// Turns a table name and extra lines into description text, which the tests either build directly
// or encode as request 8 and feed to the reader. The counters and k come first, so the first
// column added by rest is columns[3]. Rest follows the index line, so it may hold further columns
// as well as references. The later tests leave referred tables out, so that the dictionary goes on
// the pending list and the missing list can be drawn from it.
std::string table(const std::string& name, const std::string& rest) {
    return "table " + name + "\n" + zt::counters() + "column k long\nindex 1 unique k\n" + rest;
}

// The helper already contributes three columns, so n - 3 generated ones make exactly n. With n =
// 1024 the names run from c0 to c1020, so c1000 exists in both rounds.
TEST_F(DdTest, LargeDescriptionsReadLikeSmallOnes) {
    // The column limit must be raised above 1025 before building.
    dbs_desc.caps.max_columns = 2000;
    for (int n : {1024, 1025}) {
        std::ostringstream t;
        for (int i = 0; i < n - 3; ++i) t << "column c" << i << " char\n";
        // Gives each round its own eight-character name: 1024 % 1000 + 100 = 124 makes ttbig124,
        // and 1025 makes ttbig125.
        std::string name = "ttbig" + std::to_string(n % 1000 + 100).substr(0, 3);
        dbs_dd* dd = build(table(name, t.str()));
        ASSERT_NE(dd, nullptr) << n << " " << dbs_errno;
        EXPECT_EQ(dd->n_columns, n);
        EXPECT_EQ(dd->n_base_columns, n);
        EXPECT_NE(dbs_dd_find_column(dd, "c1000"), nullptr);
    }
}

TEST_F(DdTest, ReaderKeepsStepAndRefusesBadInput) {
    std::vector<uint8_t> good = zt::dbsclient::dd_request8(table("ttrd0001", "column name string 20\n"), 1);
    // Cut anywhere: the input ended (102), nothing built.
    for (size_t cut : {size_t(3), size_t(20), good.size() - 1}) {
        // The cuts fall near the start, further in and one byte before the end, so even a single
        // missing byte has to be noticed.
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(send_bytes(part), -1);
        EXPECT_EQ(dbs_errno, DBS_E_ILLEGAL_ARG) << cut;
    }
    // A column name longer than its field is read to its end and refused.
    std::vector<uint8_t> longname = zt::dbsclient::dd_request8(table("ttrd0002", "column abcdefghij long\n"), 1);
    std::vector<uint8_t> twice = longname;
    // Both requests share one buffer and one source, so the second read begins wherever the
    // refused first one stopped.
    twice.insert(twice.end(), good.begin(), good.end());
    dbs_mem_source m{twice.data(), int32_t(twice.size())};
    dbs_byte_source src = dbs_mem_source_of(&m);
    dbs_ddinfo info;
    EXPECT_EQ(dbs_ddinfo_read(&src, &info), -1);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    // What is left equals the good request exactly, which proves that the refused one was consumed
    // to its last byte and no further.
    EXPECT_EQ(m.left, int32_t(good.size()));  // the next request starts where it should
    dbs_errno = 0;
    ASSERT_EQ(dbs_ddinfo_read(&src, &info), 0);
    EXPECT_STREQ(info.tname, "ttrd0001");
    EXPECT_EQ(info.columns[3].size, 20);
    dbs_ddinfo_free(&info);
    // A multi-language column keeps one language value's length.
    std::vector<uint8_t> mlf = zt::dbsclient::dd_request8(table("ttrd0003", "column d string 10 mlf 3\n"), 1);
    dbs_mem_source m2{mlf.data(), int32_t(mlf.size())};
    src = dbs_mem_source_of(&m2);
    ASSERT_EQ(dbs_ddinfo_read(&src, &info), 0);
    // The size stays 10 and the three languages are counted in elements; the size is not
    // multiplied to 30.
    EXPECT_EQ(info.columns[3].size, 10);
    EXPECT_EQ(info.columns[3].elements, 3);
    dbs_ddinfo_free(&info);
}

TEST_F(DdTest, MissingListHoldsOneEntryPerTable) {
    std::string a = table("ttpa0001", "ref_out k ttmis001.k 4\n");
    // The first 14 characters are "table " and the eight-character name, so the replacement adds
    // the company number and leaves the rest as it was. A table name of another length would need
    // another count.
    a.replace(0, 14, "table ttpa0001 compnr 100");
    std::string b = table("ttpb0001", "ref_out k ttmis001.k 4\n");
    b.replace(0, 14, "table ttpb0001 compnr 200");
    dbs_dd* da = build(a);
    dbs_dd* db = build(b);
    ASSERT_NE(da, nullptr);
    ASSERT_NE(db, nullptr);
    // A result of 0 means a referred table is absent, and the check itself has put the dictionary
    // on the pending list. That is why adding it again below returns 1 and the count stays 2.
    EXPECT_EQ(check_dd_references_complete_for_update(da), 0);
    EXPECT_EQ(check_dd_references_complete_for_update(db), 0);
    EXPECT_EQ(add_dd_to_pending(da), 1);  // already there
    EXPECT_EQ(dbs_pending_count(), 2);
    EXPECT_EQ(detect_pending_dd(), 1);
    static char list[DBS_MISSING_MAX * DBS_MISSING_ENTRY];
    // Both dictionaries wait for ttmis001, under companies 100 and 200, yet one entry comes out:
    // the table name alone decides what counts as a duplicate.
    ASSERT_EQ(find_missing_dds(list), 1);
    EXPECT_EQ(std::string(list, 8), "ttmis001");
    // An entry is the eight-character table name followed by the company number as a short. Either
    // company is accepted, so the test does not depend on the order of the pending list.
    int16_t compnr = dbs_row_get_short(list + 8);
    EXPECT_TRUE(compnr == 100 || compnr == 200) << compnr;
    EXPECT_EQ(find_missing_dds(list), 0);  // both were asked for
    EXPECT_EQ(detect_pending_dd(), 0);     // and are not waited for any more
    EXPECT_EQ(dbs_pending_count(), 0);
}

TEST_F(DdTest, MissingListIsCappedAndTheRestComesNextRound) {
    std::ostringstream refs;
    // The sum is formed before it is streamed, giving tm100000 to tm100259, each exactly as long
    // as the name field of an entry.
    for (int i = 0; i < 260; ++i) refs << "ref_out k tm" << 100000 + i << ".k 4\n";
    dbs_dd* dd = build(table("ttcap001", refs.str()));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    EXPECT_EQ(check_dd_references_complete_for_update(dd), 0);
    static char list[DBS_MISSING_MAX * DBS_MISSING_ENTRY];
    // Entries 0 to 255 fill the list, the last being tm100255. Four references are still unasked,
    // so the flag for having asked all must stay clear.
    ASSERT_EQ(find_missing_dds(list), 256);
    EXPECT_FALSE(dd->ref_state & ASKED_ALL_REFERENCES);
    EXPECT_EQ(std::string(list + 255 * DBS_MISSING_ENTRY, 8), "tm100255");
    // The client sends what was listed; the next round lists the rest.
    for (int i = 0; i < 256; ++i) ASSERT_NE(build("table tm" + std::to_string(100000 + i) + "\n" + zt::counters() + "column k long\n"), nullptr);
    EXPECT_EQ(detect_pending_dd(), 1);
    // The remaining four, tm100256 to tm100259, are written from the start of the list again, and
    // only now is the flag set.
    ASSERT_EQ(find_missing_dds(list), 4);
    EXPECT_EQ(std::string(list, 8), "tm100256");
    EXPECT_TRUE(dd->ref_state & ASKED_ALL_REFERENCES);
}

// The dictionary is made pending first and the mode switched on afterwards, so the test shows that
// detection drops entries already waiting.
TEST_F(DdTest, NoReferencesModeEmptiesThePendingList) {
    dbs_dd* dd = build(table("ttnr0001", "ref_out k ttmis001.k 4\n"));
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(check_dd_references_complete_for_update(dd), 0);
    EXPECT_EQ(dbs_pending_count(), 1);
    dbs_server_flags |= DBS_NO_REFERENCES;
    EXPECT_EQ(detect_pending_dd(), 0);
    EXPECT_EQ(dbs_pending_count(), 0);
}

TEST_F(DdTest, ResolvedReferencesAndTheirDefects) {
    // The referred table is built first, so that both references of ttord001 can be resolved at
    // the check.
    dbs_dd* cus = build(table("ttcus001", "column a long\ncolumn b long\ncombined pair a b\n"));
    dbs_dd* ord = build(table("ttord001", "column c long\nref_out c ttcus001.pair 4\nref_out k ttcus001.k 4\n"));
    ASSERT_NE(cus, nullptr);
    ASSERT_NE(ord, nullptr);
    // The check answers 1 although one reference is defective: complete means that the tables are
    // present, and a defect is kept in the reference itself.
    EXPECT_EQ(check_dd_references_complete_for_update(ord), 1);
    dbs_reference& bad = ord->refs_out[0];
    EXPECT_EQ(bad.ref_dd, cus);
    EXPECT_EQ(bad.ref_to, dbs_dd_find_combined(cus, "pair"));
    // One column, c, refers to the combined column pair, which has two parts. The target is still
    // found and linked, and the mismatch of 1 against 2 is recorded as the error.
    EXPECT_EQ(bad.ref_err, DBS_REF_ERR_DEGREE);
    EXPECT_EQ(report_corrupt_reference(&bad, "ttcus001", "ttord001"), -1);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    dbs_reference& good = ord->refs_out[1];
    EXPECT_EQ(good.ref_to, dbs_dd_find_column(cus, "k"));
    EXPECT_EQ(report_corrupt_reference(&good, "ttcus001", "ttord001"), 0);
}

}  // namespace
