// The own road of the query processor on the recording fake driver: a
// session, a dictionary "ART" (k1 long, k2 long, name 8 chars; index 1 on
// k1, k2 unique, index 2 on name with duplicates) and a fake table per
// cursor whose rows the fake's row slot reads in index order by the R_*
// command it receives. Use it in a child process (the handle table and
// the descriptor are process-wide).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbs/rows/dbs_rows.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "fakedriver/dbs_test_support.h"
#include "fakedriver/fake_driver.h"
#include "platform/container/hash.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"
#include "qp_tree.h"
#include "support/child.h"

#define REQUIRE DBS_REQUIRE
// In a child process: a failed equality ends the child with both values.
#define REQUIRE_EQ(a, b)                                                                               \
    do {                                                                                               \
        auto va = (a);                                                                                 \
        auto vb = (b);                                                                                 \
        if (!(va == vb)) {                                                                             \
            printf("%s:%d: %s != %s\n", __FILE__, __LINE__, ::testing::PrintToString(va).c_str(),      \
                   ::testing::PrintToString(vb).c_str());                                              \
            fflush(stdout);                                                                            \
            _exit(1);                                                                                  \
        }                                                                                              \
    } while (0)

namespace zt {

// Runs body in a child; its failures fail the test.
inline void in_child(const std::function<void()>& body) {
    // EXPECT and not ASSERT: a failed child marks the test as failed but lets a loop over cases go
    // on to the next one. The child's output is added to the message, since that is where
    // REQUIRE_EQ prints its values.
    ChildResult r = run_in_child(body);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A row in readable form; image() turns it into the 16 bytes the driver would deliver.
struct FakeRow {
    int32_t k1, k2;
    std::string name;
};

// The dictionary, the driver and its rows in one object. Its members point at one another and the
// driver callbacks hold this, so it must stay where it was built and outlive the tables and
// operators that use it. Tests fill rows and fail_at before evaluating and look at reads or
// commands() afterwards.
struct SearchWorld {
    FakeDriver fake;
    char spec[8] = "default";
    dbs_dd dd{};
    dbs_column cols[3]{};
    dbs_column* key1[2];
    dbs_column* by_name[3];  // the columns in name order, for the name search
    dbs_column* key2[1];
    dbs_index idx[2]{};
    std::vector<FakeRow> rows;
    // Set only by a read that succeeded; a cursor not read before starts at -1, in front of the
    // first row.
    std::map<intptr_t, int> pos;           // cursor -> position of its last row
    std::map<intptr_t, int> order;         // cursor -> index number
    // The key text is taken from the row buffer before the read, also for commands such as R_NEXT
    // that do not use it.
    std::vector<std::pair<int, std::string>> reads;  // command and the key it was given
    // Read numbers start at 1 and run over all cursors together; a failed read counts too.
    std::map<int, int32_t> fail_at;        // read number -> error to answer
    int32_t session = 0;
    QpTree* tree = nullptr;

    // Builds the dictionary and enters it in the process-wide descriptor before the session is
    // opened. The pointer arrays must be filled before the indexes and dd refer to them for a
    // search.
    SearchWorld() {
        dbs_server.compnr_spec = spec;
        strcpy(dd.tname, "ART");
        strcpy(dd.dd_key, "ART001");
        dd.compnr = dd.phys_compnr = 1;
        dd.row_len = 16;
        column(0, "k1", DBS_T_LONG, 4, 0);
        column(1, "k2", DBS_T_LONG, 4, 4);
        column(2, "name", DBS_T_STRING, 8, 8);
        dd.columns = cols;
        dd.n_columns = dd.n_total_columns = dd.n_base_columns = 3;
        by_name[0] = &cols[0], by_name[1] = &cols[1], by_name[2] = &cols[2];
        dd.sorted_columns = by_name;
        key1[0] = &cols[0];
        key1[1] = &cols[1];
        key2[0] = &cols[2];
        // Index 1 has the parts k1 then k2, index 2 has name alone; the parts' order is the sort
        // order that cmp() follows.
        idx[0] = {key1, nullptr, 0, 2, 1, 0, 1};
        idx[1] = {key2, nullptr, 0, 1, 2, 1, 1};
        dd.indexes = idx;
        dd.n_indexes = 2;
        dbs_desc.dictionaries = hash_create(HASH_KEY_INLINE, &dd.dd_link, dd.dd_key, &dd, 257, nullptr);
        hash_insert(dbs_desc.dictionaries, &dd);
        static dbs_msg msg;
        // The message is static and would keep the contents of an earlier use, so it is cleared
        // before the name goes in.
        memset(&msg, 0, sizeof msg);
        strcpy(msg.session_name, "qp");
        DBS_REQUIRE(dbs_exec_open_session(&msg) == 0);
        session = msg.session_id;
        fake.on("db_table_action", [this](const FakeCall& c) {
            // Only the action with 3 in its low byte sets an order, with the index number as third
            // argument. Other actions succeed without effect.
            if ((c.arg(1) & 0xff) == 3) order[c.arg(0)] = static_cast<int>(c.arg(2));
            return 0;
        });
        fake.on("db_exec_row", [this](const FakeCall& c) { return read(c); });
    }
    // The offsets given here must agree with the layout image() writes, or comparisons and key
    // texts would look at the wrong bytes.
    void column(int i, const char* name, int type, int size, int offset) {
        snprintf(cols[i].name, sizeof cols[i].name, "%s", name);
        cols[i].type = static_cast<uint8_t>(type);
        cols[i].size = static_cast<int16_t>(size);
        cols[i].offset = static_cast<int16_t>(offset);
        cols[i].dept = 1;
        cols[i].flags = DBS_COL_BASE;
    }
    // k1 is at byte 0, k2 at 4 and name at 8. The name is filled with blanks or cut to 8
    // characters, so "b" becomes a b and seven blanks.
    std::string image(const FakeRow& r) const {
        std::string b(16, '\0');
        dbs_row_put_long(&b[0], r.k1);
        dbs_row_put_long(&b[4], r.k2);
        std::string n = r.name;
        n.resize(8, ' ');
        memcpy(&b[8], n.data(), 8);
        return b;
    }
    // A cursor with no order set, or with a number other than 2, reads by index 1.
    const dbs_index* index_of(intptr_t cursor) const {
        auto o = order.find(cursor);
        return &idx[o != order.end() && o->second == 2 ? 1 : 0];
    }
    // The row images sorted by the cursor's index.
    std::vector<std::string> sorted(intptr_t cursor) const {
        std::vector<std::string> out;
        for (const FakeRow& r : rows) out.push_back(image(r));
        const dbs_index* x = index_of(cursor);
        // A stable sort keeps rows with equal keys in the order of rows, which makes the result
        // for the duplicate names of index 2 predictable.
        std::stable_sort(out.begin(), out.end(), [x](const std::string& a, const std::string& b) {
            return cmp(x, a.data(), b.data()) < 0;
        });
        return out;
    }
    // Negative, zero or positive, decided by the first part that differs: (3,8) and (3,9) agree on
    // k1, so k2 decides. Both arguments are whole row images, not packed keys.
    static int cmp(const dbs_index* x, const char* a, const char* b) {
        for (int i = 0; i < x->n_parts; ++i) {
            dbs_column* c = x->parts[i];
            if (int r = _compare_cols(a + c->offset, b + c->offset, &c, 1)) return r;
        }
        return 0;
    }
    // The parts are joined by commas in index order. A part that is not a string is read as LONG,
    // which suits the columns of this dictionary.
    static std::string key_text(const dbs_index* x, const char* row) {
        std::string out;
        for (int i = 0; i < x->n_parts; ++i) {
            const dbs_column* c = x->parts[i];
            if (!out.empty()) out += ",";
            if (c->type == DBS_T_STRING) out += std::string(row + c->offset, 8);
            else out += std::to_string(dbs_row_get_long(row + c->offset));
        }
        return out;
    }
    // The fake's row slot. The row buffer carries the search key in and the row found out; the
    // result is 0, or -1 with dbs_errno set. A failure leaves both the buffer and the cursor's
    // position unchanged.
    int read(const FakeCall& c) {
        const intptr_t cursor = c.arg(0);
        const int cmd = static_cast<int>(c.arg(1));
        char* row = c.ptr<char>(2);
        const dbs_index* x = index_of(cursor);
        // Recorded ahead of the failure check, so that failed reads appear in commands() and
        // size() is already the number of this read.
        reads.emplace_back(cmd, key_text(x, row));
        if (auto f = fail_at.find(static_cast<int>(reads.size())); f != fail_at.end()) {
            dbs_errno = f->second;
            return -1;
        }
        std::vector<std::string> all = sorted(cursor);
        const int n = static_cast<int>(all.size());
        int at = -1;
        // Held by reference so that a successful read can store its position below. From the
        // initial -1 a first R_NEXT reads row 0.
        int& p = pos.try_emplace(cursor, -1).first->second;
        switch (cmd) {
        case R_FIRST: at = 0; break;
        case R_LAST: at = n - 1; break;
        case R_NEXT: at = p + 1; break;
        case R_PREV: at = p - 1; break;
        // Stops at the first row above the key: with (3,7) on the test's five rows it passes (2,9)
        // and (3,5) and stops at position 2, (3,8). R_GTEQ differs only in also accepting an equal
        // key.
        case R_GREAT: for (at = 0; at < n && cmp(x, all[at].data(), row) <= 0; ++at) {} break;
        case R_GTEQ: for (at = 0; at < n && cmp(x, all[at].data(), row) < 0; ++at) {} break;
        // Searches from the end, so it finds the last row below the key; at becomes -1 when there
        // is none.
        case R_LESS: for (at = n - 1; at >= 0 && cmp(x, all[at].data(), row) >= 0; --at) {} break;
        case R_EQLE: for (at = n - 1; at >= 0 && cmp(x, all[at].data(), row) > 0; --at) {} break;
        case R_EQUAL:
            for (at = 0; at < n && cmp(x, all[at].data(), row) != 0; ++at) {}
            break;
        default: at = -1;
        }
        // Covers a step past either end, a key that was not found (at is then n or -1) and an
        // empty table, where R_FIRST gives 0 with n = 0.
        if (at < 0 || at >= n) {
            dbs_errno = 110;
            return -1;
        }
        p = at;
        memcpy(row, all[at].data(), 16);
        return 0;
    }
    // The commands read, as "R_GREAT(3,7)" etc.
    std::vector<std::string> commands() const {
        static const std::map<int, std::string> names = {
            {R_FIRST, "R_FIRST"}, {R_LAST, "R_LAST"}, {R_NEXT, "R_NEXT"}, {R_PREV, "R_PREV"}, {R_GREAT, "R_GREAT"},
            {R_GTEQ, "R_GTEQ"}, {R_LESS, "R_LESS"}, {R_EQLE, "R_EQLE"}, {R_EQUAL, "R_EQUAL"}};
        std::vector<std::string> out;
        for (auto& [cmd, key] : reads) {
            auto n = names.find(cmd);
            std::string name = n != names.end() ? n->second : std::to_string(cmd);
            // Commands that move without a key are shown by name alone, as the key text recorded
            // with them is just what the buffer held.
            out.push_back(cmd == R_FIRST || cmd == R_LAST || cmd == R_NEXT || cmd == R_PREV ? name : name + "(" + key + ")");
        }
        return out;
    }
};

// A table of the query on the world's dictionary.
inline QPS_TABLE* art_table(QpTree& t, SearchWorld& w, int n = 1) {
    // The n tables are chained through next and share the one dictionary of w. The query gets the
    // world's session, so w must live as long as t is evaluated.
    QPS_TABLE* tabs = t.tables(n);
    for (int i = 0; i < n; ++i) {
        memcpy(tabs[i].name, "ART", 4);
        tabs[i].dd = &w.dd;
        if (i + 1 < n) tabs[i].next = &tabs[i + 1];
    }
    t.q->session = w.session;
    return tabs;
}

// k1 and k2 of the row a table's search delivered last.
inline std::string row_keys(const QPS_TABLE* t) {
    // Reads k1 at byte 0 and k2 at byte 4 of the row buffer, so it fits tables on this dictionary
    // only.
    return std::to_string(dbs_row_get_long(t->row_buf)) + "," + std::to_string(dbs_row_get_long(t->row_buf + 4));
}

}  // namespace zt
