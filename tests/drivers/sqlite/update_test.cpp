// Buffered updates (request 11) through the client over SQLite: the order
// of the DUBs across tables, the error reply, delayed-lock conflicts,
// reference counters, restrict checks, cascades and nullify, and the
// reference checks of request 12.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using zt::RowImage;

// Actions go into the second argument of zt::dub and flags into the third, so equal numbers in the
// two groups do not clash. F_DUP accepts a duplicate insert, F_CHANGED a row changed since it was
// read, and F_REFCNT makes an action keep or check the counters.
enum : uint32_t {
    INS = 1, DEL = 2, SET_ROW = 3, UPD = 4, CDEL = 6, CUPD = 7, CLEAR = 9,
    F_DUP = 0x10, F_CHANGED = 0x40, F_RUNTIME = 0x100000, F_REFCNT = 0x200000,
};
// Rule words: delete rule in bits 5-7, update rule in bits 2-4.
enum { COUNTED = 0x24, CASCADE = 0x48, NULLIFY = 0x6c, RESTRICT = 0x90 };

// The rule goes into the text in decimal: COUNTED is 36, CASCADE 72, NULLIFY 108 and RESTRICT 144,
// with 1, 2, 3 and 4 in both rule fields. The referred table names its referring column in ref_in.
std::string cus_dd(int rule) {
    return "table ttcus001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
           "column name string 20\nindex 1 unique custno\nref_in ttord001.custno " + std::to_string(rule) + "\n";
}
// The other end of the same reference: ref_out must name the column that cus_dd lists as its
// index, and tables() gives both ends the same rule word.
std::string ord_dd(int rule) {
    return "table ttord001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ordno string 6\n"
           "column custno string 6\nindex 1 unique ordno\nref_out custno ttcus001.custno " + std::to_string(rule) + "\n";
}
const zt::DubLayout kCus = {{4}, {4}, {6}, {20, true}};
// Later tests use this layout for ttaaa001, ttbbb001 and ttchn001 as well, because those tables
// also have two longs followed by two strings of 6.
const zt::DubLayout kOrd = {{4}, {4}, {6}, {6}};

// Both counters are zero in the image whatever the table holds. A delete sent with such an image
// for a row counted twice is answered with 605, not with a conflict.
std::string cus(const std::string& no, const std::string& name) {
    return RowImage().i32(0).i32(0).str(no, 6).str(name, 20).bytes;
}
std::string ord(const std::string& no, const std::string& cust) {
    return RowImage().i32(0).i32(0).str(no, 6).str(cust, 6).bytes;
}

struct Update : sqt::Sqlite {
    // Both dictionaries are sent before either table is created, since each names the other table
    // in its reference line.
    void tables(int rule) {
        ASSERT_EQ(send_dd(cus_dd(rule), s1), 0);
        ASSERT_EQ(send_dd(ord_dd(rule), s1), 0);
        ASSERT_EQ(c.table(s1, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
        ASSERT_EQ(c.table(s1, "ttord001", 0, sqt::T_CRTBL).err, 0) << log();
    }
    // Groups the DUBs by table and leaves out a table with none. The order in which they run comes
    // from their sequence numbers, not from this grouping. Session 0 stands for s1 and a null
    // client for the fixture's own. The transaction stays open, so a caller that wants to keep the
    // rows must call commit().
    zt::UpdateReply run(const std::vector<std::string>& cus_dubs, const std::vector<std::string>& ord_dubs,
                        int32_t session = 0, zt::DbsClient* k = nullptr) {
        std::vector<zt::UpdateTable> t;
        if (!cus_dubs.empty()) t.push_back({"ttcus001", 0, zt::dub_image(kCus, cus_dubs), int32_t(cus_dubs.size())});
        if (!ord_dubs.empty()) t.push_back({"ttord001", 0, zt::dub_image(kOrd, ord_dubs), int32_t(ord_dubs.size())});
        return (k ? k : &c)->update(session ? session : s1, t);
    }
    void commit(int32_t session = 0, zt::DbsClient* k = nullptr) {
        ASSERT_EQ((k ? k : &c)->transaction(session ? session : s1, sqt::D_COMMIT).err, 0) << log();
    }
    // Gives one string per row, such as "C1:Ann:2", whose last part is the stored counter Refcntd.
    // The trim removes the blanks that pad the string columns, and the ORDER BY makes the list
    // comparable as a whole.
    Strings customers() { return sql("SELECT trim(t_custno) || ':' || trim(t_name) || ':' || t_Refcntd FROM ttcus001000 ORDER BY t_custno"); }
    // A server of its own with data languages (code, status).
    zt::DbsClient with_languages(std::vector<std::pair<std::string, char>> langs) {
        zt::DbsClient k = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server",
                                                    root.env({"QHV_USER=tester", "ZELK_CIPHER_KEYS=" + sqt::keys_file()}));
        zt::InitArgs init;
        // The languages are part of the init arguments, so they must be set before init(). The
        // status is 'b' for the base language, 'a' for an active one and '+' for one being added.
        // The caller opens its own session on the returned client and ends with detach() and
        // finish().
        init.langs = std::move(langs);
        k.init(init);
        k.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
        return k;
    }
    Strings orders() { return sql("SELECT trim(t_ordno) || ':' || trim(t_custno) FROM ttord001000 ORDER BY t_ordno"); }
};

TEST_F(Update, DubsOfTwoTablesRunInSequenceOrder) {
    tables(COUNTED);
    // Run table by table, the order insert would find no customer C1 (606).
    zt::UpdateReply r = run({zt::dub(1, INS, 0, cus("C1", "Ann")), zt::dub(4, INS, 0, cus("C2", "Bob")),
                             zt::dub(5, DEL, F_REFCNT, cus("C1", "Ann"))},
                            {zt::dub(2, INS, F_REFCNT, ord("O1", "C1")), zt::dub(3, DEL, F_REFCNT, ord("O1", "C1"))});
    // In sequence: C1 is inserted, O1 raises its counter to 1, the delete of O1 takes it back to
    // 0, C2 is inserted, and then C1 can be deleted because nothing counts on it.
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    commit();
    EXPECT_EQ(customers(), Strings{"C2:Bob:0"});
    EXPECT_EQ(orders(), Strings{});
}

TEST_F(Update, CountersAndTheirRefusals) {
    tables(COUNTED);
    // The customer goes in with a zero counter and without F_REFCNT. The 2 expected below comes
    // from the two order inserts, each of which adds 1 to the customer it names.
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann"))}, {zt::dub(2, INS, F_REFCNT, ord("O1", "C1")),
                                                          zt::dub(3, INS, F_REFCNT, ord("O2", "C1"))}).err, 0) << log();
    commit();
    EXPECT_EQ(customers(), Strings{"C1:Ann:2"});
    // A referenced row cannot be deleted; the failed DUB stops the batch.
    zt::UpdateReply r = run({zt::dub(1, DEL, F_REFCNT, cus("C1", "Ann")), zt::dub(2, INS, 0, cus("C9", "X"))}, {});
    // In an update reply 520 says that an action failed; action_err holds the reason and table the
    // place. Here 605 means that the row is still referred to.
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 605);
    EXPECT_EQ(r.table, "ttcus001");
    // A referring row needs its referred row.
    r = run({}, {zt::dub(1, INS, F_REFCNT, ord("O3", "C7"))});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 606);
    EXPECT_NE(r.detail.find("Reference does not exist"), std::string::npos) << r.detail;
    // Re-keying an order moves the count.
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C2", "Bob"))},
                  {zt::dub(2, SET_ROW, 0, ord("O1", "C1")), zt::dub(3, UPD, F_REFCNT, ord("O1", "C2"))}).err, 0) << log();
    // The pair of SET_ROW and UPD gives the old and the new image, and the difference in custno
    // takes C1 from 2 to 1 and C2 from 0 to 1. C2 has the lowest sequence number, as the new
    // reference needs its row to exist.
    commit();
    EXPECT_EQ(customers(), (Strings{"C1:Ann:1", "C2:Bob:1"}));
    EXPECT_EQ(customers().size(), 2u);
    // C9 stood behind the refused delete in the same batch. Its absence after the commit shows
    // that the DUBs after a failed one do not run.
    EXPECT_EQ(sql("SELECT count(*) FROM ttcus001000 WHERE trim(t_custno) = 'C9'"), Strings{"0"});
}

TEST_F(Update, DuplicatesAreErrorsUnlessAccepted) {
    tables(COUNTED);
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann"))}, {}).err, 0);
    // The first insert is not committed yet, so the duplicate is met inside one transaction. The
    // refusal does not undo that insert: C1 is still there at the commit below.
    zt::UpdateReply r = run({zt::dub(1, INS, 0, cus("C1", "Other"))}, {});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 100);
    EXPECT_EQ(r.compnr, 0);
    EXPECT_EQ(r.detail, "");
    EXPECT_EQ(run({zt::dub(1, INS, F_DUP, cus("C1", "Other"))}, {}).err, 0);
    commit();
    // F_DUP turns the duplicate into a success but does not overwrite: the row keeps Ann, not
    // Other.
    EXPECT_EQ(customers(), Strings{"C1:Ann:0"});
}

TEST_F(Update, DelayedLockConflictBetweenTwoSessions) {
    tables(COUNTED);
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann"))}, {}).err, 0);
    // Session 2 reads this row on its own, so the insert has to be committed before it starts.
    commit();
    int32_t s2 = open();
    ASSERT_GT(s2, 0);
    // Session 2 changes the name; session 1 still holds the old image.
    ASSERT_EQ(run({zt::dub(1, SET_ROW, 0, cus("C1", "Ann")), zt::dub(2, UPD, 0, cus("C1", "Bea"))}, {}, s2).err, 0) << log();
    // Session 2 must finish first: SQLite allows one writing transaction at a time, and session 1
    // is to find the changed row, not a lock.
    commit(s2);
    // The old image says Ann while the table now says Bea. The update compares the two, refuses
    // with 201 and names the column that differs.
    zt::UpdateReply r = run({zt::dub(1, SET_ROW, 0, cus("C1", "Ann")), zt::dub(2, UPD, 0, cus("C1", "Cid"))}, {});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 201);
    EXPECT_NE(r.detail.find("ttcus001000.name changed"), std::string::npos) << r.detail;
    // Flag 0x40 accepts the change; an unchanged image writes nothing.
    EXPECT_EQ(run({zt::dub(1, SET_ROW, 0, cus("C1", "Ann")), zt::dub(2, UPD, F_CHANGED, cus("C1", "Cid"))}, {}).err, 0);
    // The row holds Cid by now, so this old image is out of date too. The reply is 0 and not 201
    // because the old and new images are equal and there is nothing to write.
    EXPECT_EQ(run({zt::dub(1, SET_ROW, 0, cus("C1", "Bea")), zt::dub(2, UPD, 0, cus("C1", "Bea"))}, {}).err, 0);
    commit();
    EXPECT_EQ(customers(), Strings{"C1:Cid:0"});
}

// A session ended with mode 1 stays logged on and its record is reused by
// the next open, on a new connection: the row actions' cached statements
// of the old connection went with it, so the new session's writes are in
// its own transaction (an abort takes them back).
TEST_F(Update, RowActionsAfterASessionEndRunOnTheNewConnection) {
    tables(COUNTED);
    // Runs an insert, a row read and an update once, so that the session has used the statements
    // for all three before it is closed.
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann")), zt::dub(2, SET_ROW, 0, cus("C1", "Ann")),
                   zt::dub(3, UPD, 0, cus("C1", "Bea"))}, {}).err, 0) << log();
    commit();
    // The abort at the end of each round puts the row back to Bea, so the same images fit the
    // second round, which closes a session that was itself opened after a close.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(c.close_session(s1, 1), 0) << round;
        // The new session replaces s1, which run() and commit() use by default.
        s1 = open();
        ASSERT_GT(s1, 0) << log();
        zt::UpdateReply r = run({zt::dub(1, INS, 0, cus("C2", "Bob")), zt::dub(2, SET_ROW, 0, cus("C1", "Bea")),
                                 zt::dub(3, UPD, 0, cus("C1", "Cid"))}, {});
        ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
        ASSERT_EQ(c.transaction(s1, sqt::D_ABORT).err, 0);
        // Had the writes gone through another connection, the abort would not reach them, and C2
        // or the name Cid would show up here.
        EXPECT_EQ(customers(), Strings{"C1:Bea:0"}) << round;
    }
    // The counterpart to the aborted rounds: writes of the reopened session, now with a delete
    // among them, last once they are committed.
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C3", "Cy")), zt::dub(2, DEL, 0, cus("C1", "Bea"))}, {}).err, 0) << log();
    commit();
    EXPECT_EQ(customers(), Strings{"C3:Cy:0"});
}

TEST_F(Update, RestrictRefusesWhileAReferringRowExists) {
    tables(RESTRICT);
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann")), zt::dub(2, INS, 0, cus("C2", "Bob"))},
                  {zt::dub(3, INS, 0, ord("O1", "C1"))}).err, 0) << log();
    // O1 refers to C1, so its delete is refused; C2 has no order and goes.
    zt::UpdateReply r = run({zt::dub(1, DEL, F_RUNTIME, cus("C1", "Ann"))}, {});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 605);
    EXPECT_EQ(run({zt::dub(1, DEL, F_RUNTIME, cus("C2", "Bob"))}, {}).err, 0);
    commit();
    // The counter is 0 although O1 refers to C1, since the order was inserted without F_REFCNT.
    // The refusal therefore came from a search for referring rows, not from the counter.
    EXPECT_EQ(customers(), Strings{"C1:Ann:0"});
}

TEST_F(Update, CascadeDeleteRemovesReferringRows) {
    tables(CASCADE);
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann")), zt::dub(2, INS, 0, cus("C2", "Bob"))},
                  {zt::dub(3, INS, 0, ord("O1", "C1")), zt::dub(4, INS, 0, ord("O2", "C1")),
                   zt::dub(5, INS, 0, ord("O3", "C2"))}).err, 0) << log();
    // CDEL carries the delete on to the orders: O1 and O2 go with C1, while O3 belongs to C2 and
    // stays.
    ASSERT_EQ(run({zt::dub(1, CDEL, 0, cus("C1", "Ann"))}, {}).err, 0) << log();
    commit();
    EXPECT_EQ(customers(), Strings{"C2:Bob:0"});
    EXPECT_EQ(orders(), Strings{"O3:C2"});
    // A re-keyed customer takes its orders along.
    ASSERT_EQ(run({zt::dub(1, SET_ROW, 0, cus("C2", "Bob")), zt::dub(2, CUPD, 0, cus("C5", "Bob"))}, {}).err, 0) << log();
    commit();
    // The order itself was not sent. CUPD found it through the old key C2 and wrote the new key C5
    // into it.
    EXPECT_EQ(orders(), Strings{"O3:C5"});
    // Clearing the customers clears the orders too.
    ASSERT_EQ(run({zt::dub(1, CLEAR, 0, cus("", ""))}, {}).err, 0) << log();
    commit();
    EXPECT_EQ(orders(), Strings{});
    EXPECT_EQ(customers(), Strings{});
}

TEST_F(Update, ReadEqModesCheckReferringRows) {
    tables(RESTRICT);
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann")), zt::dub(2, INS, 0, cus("C2", "Bob"))},
                  {zt::dub(3, INS, 0, ord("O1", "C1"))}).err, 0) << log();
    commit();
    // The key is sent as it is stored, padded with blanks to the 6 bytes of custno.
    std::string c1 = std::string("C1    "), c2 = std::string("C2    ");
    // Each of these modes looks for referring rows as well as for the row itself. The 605 comes
    // directly in err here, without the 520 of a failed update action.
    for (int mode : {3, 4, 7, 8}) {
        EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, mode, c1).err, 605) << mode << log();
        EXPECT_EQ(c.read_eq(s1, "ttcus001", 0, mode, c2).err, 0) << mode << log();
    }
}

// Two tables whose rows refer to each other under cascade rules.
TEST_F(Update, CascadeCycleEndsWith600) {
    // The literal 72 is the CASCADE rule word (0x48). A row of ttaaa001 names a ttbbb001 row in
    // bref, which in turn names a ttaaa001 row in aref.
    const char* a = "table ttaaa001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ano string 6\n"
                    "column bref string 6\nindex 1 unique ano\nref_out bref ttbbb001.bno 72\nref_in ttbbb001.aref 72\n";
    const char* b = "table ttbbb001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn bno string 6\n"
                    "column aref string 6\nindex 1 unique bno\nref_out aref ttaaa001.ano 72\nref_in ttaaa001.bref 72\n";
    ASSERT_EQ(send_dd(a, s1), 0);
    ASSERT_EQ(send_dd(b, s1), 0);
    ASSERT_EQ(c.table(s1, "ttaaa001", 0, sqt::T_CRTBL).err, 0) << log();
    ASSERT_EQ(c.table(s1, "ttbbb001", 0, sqt::T_CRTBL).err, 0) << log();
    std::vector<zt::UpdateTable> t = {
        {"ttaaa001", 0, zt::dub_image(kOrd, {zt::dub(1, INS, 0, ord("A1", "B1"))}), 1},
        {"ttbbb001", 0, zt::dub_image(kOrd, {zt::dub(2, INS, 0, ord("B1", "A1"))}), 1}};
    // A1 goes in before the B1 it names. That works because the inserts carry no F_REFCNT; with it
    // a missing referred row is answered with 606.
    ASSERT_EQ(c.update(s1, t).err, 0) << log();
    // Deleting A1 leads to B1, whose aref is A1, and from B1 back to A1, whose bref is B1. The
    // walk has to notice that A1 is already being deleted.
    zt::UpdateReply r = c.update(s1, {{"ttaaa001", 0, zt::dub_image(kOrd, {zt::dub(1, CDEL, 0, ord("A1", "B1"))}), 1}});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 600);
    EXPECT_NE(r.detail.find("Reference cycle"), std::string::npos) << r.detail;
}

TEST_F(Update, MissingDictionaryWaitsAndRunsLater) {
    ASSERT_EQ(send_dd(cus_dd(COUNTED), s1), 0);
    // The order table's dictionary is not there: its DUBs wait.
    zt::UpdateReply r = run({}, {zt::dub(1, INS, 0, ord("O1", "C1"))});
    // Code 513 asks for dictionaries, and missing lists the tables concerned. The DUB is kept by
    // the server, not refused.
    EXPECT_EQ(r.err, 513);
    ASSERT_EQ(r.missing.size(), 1u);
    EXPECT_EQ(r.missing[0].name, "ttord001");
    ASSERT_EQ(send_dd(ord_dd(COUNTED), s1), 0);
    ASSERT_EQ(c.table(s1, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
    ASSERT_EQ(c.table(s1, "ttord001", 0, sqt::T_CRTBL).err, 0) << log();
    // An update without tables sends nothing new and makes the waiting insert run, so the
    // dictionary and the table must both be in place by now. The order goes in without its
    // customer C1 because it carries no F_REFCNT.
    r = c.update(s1, {});
    EXPECT_EQ(r.err, 0) << (r.missing.empty() ? std::string("-") : r.missing[0].name) << log();
    commit();
    EXPECT_EQ(orders(), Strings{"O1:C1"});
}

}  // namespace

namespace {

// A key of a string, a date and a time; deleting it nullifies the
// referring columns: blanks and zeros, the date and the time included.
TEST_F(Update, NullifySetsBlanksAndZerosDateAndTimeIncluded) {
    // The reference joins two combined columns of three parts each, _index1 here and fkey in the
    // other table. Its rule word 108 is NULLIFY (0x6c).
    const char* key = "table ttkey001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn kno string 4\n"
                      "column kday date\ncolumn ktim time\ncombined _index1 kno kday ktim\nindex 1 unique kno kday ktim\n"
                      "ref_in ttref001.fkey 108\n";
    const char* ref = "table ttref001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn rno string 4\n"
                      "column fno string 4\ncolumn fday date\ncolumn ftim time\ncombined fkey fno fday ftim\n"
                      "index 1 unique rno\nref_out fkey ttkey001._index1 108\n";
    ASSERT_EQ(send_dd(key, s1), 0);
    ASSERT_EQ(send_dd(ref, s1), 0);
    ASSERT_EQ(c.table(s1, "ttkey001", 0, sqt::T_CRTBL).err, 0) << log();
    ASSERT_EQ(c.table(s1, "ttref001", 0, sqt::T_CRTBL).err, 0) << log();
    // The combined columns have no field in the DUB row. It holds the two counters and the
    // separate parts, each 4 bytes wide.
    const zt::DubLayout k = {{4}, {4}, {4}, {4}, {4}};
    const zt::DubLayout r = {{4}, {4}, {4}, {4}, {4}, {4}};
    // The date and the time are not zero, so that the zeros found at the end must have been
    // written by the nullify.
    std::string k1 = RowImage().i32(0).i32(0).str("K1", 4).i32(730000).i32(3600).bytes;
    std::string r1 = RowImage().i32(0).i32(0).str("R1", 4).str("K1", 4).i32(730000).i32(3600).bytes;
    ASSERT_EQ(c.update(s1, {{"ttkey001", 0, zt::dub_image(k, {zt::dub(1, INS, 0, k1)}), 1},
                            {"ttref001", 0, zt::dub_image(r, {zt::dub(2, INS, 0, r1)}), 1}}).err, 0) << log();
    // The action is CDEL, as for a cascade; the rule word of the reference decides that the
    // referring row is kept and its columns are emptied.
    ASSERT_EQ(c.update(s1, {{"ttkey001", 0, zt::dub_image(k, {zt::dub(1, CDEL, 0, k1)}), 1}}).err, 0) << log();
    commit();
    EXPECT_EQ(sql("SELECT count(*) FROM ttkey001000"), Strings{"0"});
    // The string is left untrimmed between brackets to show its four blanks, and ifnull would
    // print 'null' for a missing value, so 0:0 proves stored zeros.
    EXPECT_EQ(sql("SELECT trim(t_rno) || ':[' || t_fno || ']:' || ifnull(t_fday, 'null') || ':' || ifnull(t_ftim, 'null') FROM ttref001000"),
              Strings{"R1:[    ]:0:0"});
}

}  // namespace

namespace {

// A blob column's locator: bytes 19 to 26 may change, any other byte not.
TEST_F(Update, ChangedBlobLocatorAnswers526) {
    const char* t = "table ttdoc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn dno string 4\n"
                    "column body blob 49\nindex 1 unique dno\n";
    ASSERT_EQ(send_dd(t, s1), 0);
    ASSERT_EQ(c.table(s1, "ttdoc001", 0, sqt::T_CRTBL).err, 0) << log();
    const zt::DubLayout d = {{4}, {4}, {4}, {49, true}};
    std::string locator(49, 'L');
    auto row = [&](const std::string& loc) { return RowImage().i32(0).i32(0).str("D1", 4).bytes + loc; };
    auto send = [&](std::vector<std::string> dubs) {
        return c.update(s1, {{"ttdoc001", 0, zt::dub_image(d, dubs), int32_t(dubs.size())}});
    };
    ASSERT_EQ(send({zt::dub(1, INS, 0, row(locator))}).err, 0) << log();
    std::string inner = locator, outer = locator;
    // Offset 20 lies inside the range that may change, offset 0 outside it. The two copies differ
    // from the locator in one byte each.
    inner[20] = 'X';
    outer[0] = 'X';
    EXPECT_EQ(send({zt::dub(1, SET_ROW, 0, row(locator)), zt::dub(2, UPD, 0, row(inner))}).err, 0) << log();
    // The old image is the first locator again, after an update that changed byte 20 was accepted.
    // The reply is about the changed byte 0 (526), not about a conflict (201).
    zt::UpdateReply r = send({zt::dub(1, SET_ROW, 0, row(locator)), zt::dub(2, UPD, 0, row(outer))});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 526);
}

}  // namespace

namespace {

// Languages en (base), de (active) and fr (being added): an insert writes
// one shadow row for de with its own value and one for fr with the base
// value; the delete takes them along.
TEST_F(Update, MultiLanguageInsertWritesShadowRows) {
    zt::DbsClient k = with_languages({{"en", 'b'}, {"de", 'a'}, {"fr", '+'}});
    int32_t s = open(&k);
    ASSERT_GT(s, 0) << log();
    ASSERT_EQ(send_dd(sqt::kTable, s, &k), 0);
    ASSERT_EQ(k.table(s, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
    // custno, name in two languages (value, status byte), rate.
    const zt::DubLayout layout = {{4}, {4}, {10, true}, {62}, {8}};
    std::string name = RowImage().str("Apple", 30).bytes + char(0x40) + RowImage().str("Apfel", 30).bytes + char(0x41);
    std::string rate(8, '\0');
    std::string row = RowImage().i32(0).i32(0).str("c1", 10).bytes + name + rate;
    zt::UpdateReply r = k.update(s, {{"ttcus001", 0, zt::dub_image(layout, {zt::dub(1, INS, 0, row)}), 1}});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << log();
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    // The names come from the table itself and are used by position: 0 links a shadow row to its
    // base row, 1 is the language, 2 the text and 3 the indicator. The size check below guards
    // these indexes.
    Strings cols = sql("SELECT name FROM pragma_table_info('ttcus001000_sh') ORDER BY cid");
    ASSERT_EQ(cols.size(), 4u);
    // The last part tells which language the text is in: the German row has its own value and says
    // de, the French one was filled from the base value and says en.
    EXPECT_EQ(sql("SELECT trim(" + cols[1] + ") || ':' || trim(t_name) || ':' || trim(" + cols[3] +
                  ") FROM ttcus001000_sh ORDER BY 1"),
              (Strings{"de:Apfel:de", "fr:Apple:en"}));
    EXPECT_EQ(sql("SELECT trim(t_name) FROM ttcus001000"), Strings{"Apple"});
    // Both shadow rows must find the base row through the shared first column; a wrong link would
    // lower the count.
    EXPECT_EQ(sql("SELECT count(*) FROM ttcus001000_sh s JOIN ttcus001000 b ON s." + cols[0] + " = b." + cols[0]),
              Strings{"2"});
    r = k.update(s, {{"ttcus001", 0, zt::dub_image(layout, {zt::dub(1, DEL, 0, row)}), 1}});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(sql("SELECT count(*) FROM ttcus001000_sh"), Strings{"0"});
    k.detach();
    k.finish();
}

}  // namespace

namespace {

// The repair walks the rows a group at a time (600 each call, 110 at the
// end) and adds the shadow row a row lacks.
TEST_F(Update, MultiLanguageRepairAnswers600Then110) {
    zt::DbsClient k = with_languages({{"en", 'b'}, {"de", 'a'}});
    int32_t s = open(&k);
    ASSERT_GT(s, 0) << log();
    ASSERT_EQ(send_dd(sqt::kTable, s, &k), 0);
    ASSERT_EQ(k.table(s, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
    const zt::DubLayout layout = {{4}, {4}, {10, true}, {62}, {8}};
    auto row = [](const std::string& no) {
        return RowImage().i32(0).i32(0).str(no, 10).str("Apple", 30).bytes + char(0x40) + RowImage().str("Apfel", 30).bytes +
               char(0x41) + std::string(8, '\0');
    };
    auto send = [&](int32_t action, uint32_t flags, const std::string& r) {
        return k.update(s, {{"ttcus001", 0, zt::dub_image(layout, {zt::dub(1, action, flags, r)}), 1}});
    };
    // With one active language besides the base, each insert makes one shadow row, so two exist
    // before the delete below.
    ASSERT_EQ(send(INS, 0, row("c1")).err, 0) << log();
    ASSERT_EQ(send(INS, 0, row("c2")).err, 0) << log();
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    Strings shadow = sql("SELECT name FROM pragma_table_info('ttcus001000_sh') ORDER BY cid");
    // Takes away the shadow row of c1 alone, leaving c2 complete, so that the repair has one row
    // to mend and one to pass over.
    sql("DELETE FROM ttcus001000_sh WHERE " + shadow[0] + " = (SELECT " + shadow[0] +
        " FROM ttcus001000 WHERE trim(t_custno) = 'c1')");
    ASSERT_EQ(sql("SELECT count(*) FROM ttcus001000_sh"), Strings{"1"});
    // The upper 16 bits hold the group size, here one row a call. The first call sends 0x1000C,
    // and the later ones add the bit 0x10 to continue the run. For inserts that bit is F_DUP; for
    // the repair it means something else.
    const uint32_t repair = 11, group1 = 1u << 16, read_and_change = 0xC, more = 0x10;
    // The row image has a blank key because the repair finds its rows by itself. The 600 inside
    // the 520 reports a group done and not a failure, and the change it made is kept by the
    // commit.
    zt::UpdateReply r = send(repair, group1 | read_and_change, row(""));
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 600);
    EXPECT_EQ(r.table, "ttcus001");
    // The detail opens with a number, left-aligned in 11 characters: 1 after this call and 2 after
    // the next.
    EXPECT_EQ(r.detail.substr(0, 11), "1          ") << r.detail;
    EXPECT_NE(r.detail.find(" add missing [de   ]"), std::string::npos) << r.detail;
    r = send(repair, group1 | read_and_change | more, row(""));
    EXPECT_EQ(r.action_err, 600);
    EXPECT_EQ(r.detail.substr(0, 11), "2          ") << r.detail;
    EXPECT_EQ(r.detail.substr(r.detail.size() - 2), " -") << r.detail;  // nothing to repair
    // Both rows have been visited, so this call finds none left and answers 110, which also ends
    // the run.
    r = send(repair, group1 | read_and_change | more, row(""));
    EXPECT_EQ(r.action_err, 110);
    // A continuation without a run is refused.
    r = send(repair, group1 | read_and_change | more, row(""));
    EXPECT_EQ(r.action_err, 215);
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    // Two rows again: the one put back for c1 and the untouched one of c2.
    EXPECT_EQ(sql("SELECT count(*) FROM ttcus001000_sh"), Strings{"2"});
    k.detach();
    k.finish();
}

}  // namespace

namespace {

// Changing only the German value updates only its shadow row; a new base
// value goes into the table and into the shadow row of a language being
// added.
TEST_F(Update, MultiLanguageUpdateTouchesTheChangedLanguages) {
    zt::DbsClient k = with_languages({{"en", 'b'}, {"de", 'a'}, {"fr", '+'}});
    int32_t s = open(&k);
    ASSERT_GT(s, 0) << log();
    ASSERT_EQ(send_dd(sqt::kTable, s, &k), 0);
    ASSERT_EQ(k.table(s, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
    const zt::DubLayout layout = {{4}, {4}, {10, true}, {62}, {8}};
    // The images differ in the two texts alone, so any change that an update finds lies in one of
    // the language slots.
    auto row = [](const std::string& en, const std::string& de) {
        return RowImage().i32(0).i32(0).str("c1", 10).str(en, 30).bytes + char(0x40) + RowImage().str(de, 30).bytes +
               char(0x41) + std::string(8, '\0');
    };
    auto dubs = [&](std::vector<std::string> d) {
        return k.update(s, {{"ttcus001", 0, zt::dub_image(layout, d), int32_t(d.size())}});
    };
    ASSERT_EQ(dubs({zt::dub(1, INS, 0, row("Apple", "Apfel"))}).err, 0) << log();
    Strings sh = sql("SELECT name FROM pragma_table_info('ttcus001000_sh') ORDER BY cid");
    // Gives language and text of each shadow row, sorted by language; sh[1] is the language
    // column.
    auto shadows = [&] {
        return sql("SELECT trim(" + sh[1] + ") || ':' || trim(t_name) FROM ttcus001000_sh ORDER BY 1");
    };
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    zt::UpdateReply r = dubs({zt::dub(1, SET_ROW, 0, row("Apple", "Apfel")), zt::dub(2, UPD, 0, row("Apple", "Apfelchen"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    // French follows the base value, which did not change, so its row still says Apple.
    EXPECT_EQ(shadows(), (Strings{"de:Apfelchen", "fr:Apple"}));
    // The old image has to carry Apfelchen, the German value just stored, or it would not match
    // the row.
    r = dubs({zt::dub(1, SET_ROW, 0, row("Apple", "Apfelchen")), zt::dub(2, UPD, 0, row("Pear", "Apfelchen"))});
    ASSERT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(sql("SELECT trim(t_name) FROM ttcus001000"), Strings{"Pear"});
    // The new base value reaches the French row, while the German row keeps its own text.
    EXPECT_EQ(shadows(), (Strings{"de:Apfelchen", "fr:Pear"}));
    k.detach();
    k.finish();
}

}  // namespace

namespace {

// A chain of rows of one table, each referring to the one before it under
// a cascade rule: deleting the first stops at the depth bound with 600.
TEST_F(Update, CascadeDepthIsBounded) {
    // The table refers to itself, so it has both a ref_out and a ref_in line, with the CASCADE
    // word 72 in each.
    const char* t = "table ttchn001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn cno string 6\n"
                    "column parent string 6\nindex 1 unique cno\nref_out parent ttchn001.cno 72\nref_in ttchn001.parent 72\n";
    ASSERT_EQ(send_dd(t, s1), 0);
    ASSERT_EQ(c.table(s1, "ttchn001", 0, sqt::T_CRTBL).err, 0) << log();
    // R0 has an empty parent and each later row names the one before it: link(3) is R3 with parent
    // R2.
    auto link = [](int i) { return ord("R" + std::to_string(i), i ? "R" + std::to_string(i - 1) : ""); };
    std::vector<std::string> rows;
    // Makes 41 rows, R0 to R40, with sequence numbers from 1. Deleting R0 would have to go 40
    // levels down, past the bound of 32.
    for (int i = 0; i <= 40; ++i) rows.push_back(zt::dub(i + 1, INS, 0, link(i)));
    ASSERT_EQ(c.update(s1, {{"ttchn001", 0, zt::dub_image(kOrd, rows), int32_t(rows.size())}}).err, 0) << log();
    zt::UpdateReply r = c.update(s1, {{"ttchn001", 0, zt::dub_image(kOrd, {zt::dub(1, CDEL, 0, link(0))}), 1}});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 600);
    EXPECT_NE(r.detail.find("Cascade deeper than 32 levels"), std::string::npos) << r.detail;
    // A short chain goes whole.
    ASSERT_EQ(c.transaction(s1, sqt::D_ABORT).err, 0);
    // Keeps R0 to R4, four levels below the first row and well within the bound.
    rows.resize(5);
    ASSERT_EQ(c.update(s1, {{"ttchn001", 0, zt::dub_image(kOrd, rows), int32_t(rows.size())}}).err, 0) << log();
    ASSERT_EQ(c.update(s1, {{"ttchn001", 0, zt::dub_image(kOrd, {zt::dub(1, CDEL, 0, link(0))}), 1}}).err, 0) << log();
    commit();
    EXPECT_EQ(sql("SELECT count(*) FROM ttchn001000"), Strings{"0"});
}

// A client's own delta row (action 5): +1 adds, an odd code sets.
TEST_F(Update, DeltaRowsAddToOrSetTheCounters) {
    // In a delta row the two counter fields hold codes: an even code 2n adds n, an odd code 2n+1
    // sets n. The key picks the row; the blank name is not written, as Ann stays in the table.
    tables(COUNTED);
    auto delta = [](int32_t d, int32_t u) { return RowImage().i32(d).i32(u).str("C1", 6).str("", 20).bytes; };
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C1", "Ann")), zt::dub(2, 5, 0, delta(2, 0)), zt::dub(3, 5, 0, delta(2, 0))}, {}).err, 0)
        << log();
    commit();
    // Two deltas with code 2 add 1 each to the counter that the insert left at 0.
    EXPECT_EQ(customers(), Strings{"C1:Ann:2"});
    // Code 15 sets the first counter to 7 in place of the 2 it held, and code 1 sets the second to
    // 0.
    ASSERT_EQ(run({zt::dub(1, 5, 0, delta(2 * 7 + 1, 1))}, {}).err, 0) << log();
    commit();
    EXPECT_EQ(customers(), Strings{"C1:Ann:7"});
    // A delta needs an existing row: no customer C9 is there, so the reply is 606 and no row is
    // made for it.
    zt::UpdateReply r = run({zt::dub(1, 5, 0, RowImage().i32(2).i32(0).str("C9", 6).str("", 20).bytes)}, {});
    EXPECT_EQ(r.action_err, 606);
}

}  // namespace
