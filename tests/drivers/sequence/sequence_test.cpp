// Random sequences of driver requests against a model: several servers on
// one SQLite file, sessions opened and closed, dictionaries sent or not,
// tables created, dropped and cleared, updates with DUBs of every action
// (over tables with and without a dictionary), keyed reads, queries opened,
// fetched a reply at a time and closed, transactions committed and aborted.
// Every request must be answered within a bound and its reply read whole;
// every read and query must answer the model's rows: a statement sees
// every commit that ended before it started and its own session's work,
// never aborted work.
//
// A failure names its seed and the steps up to it. ZELK_SEQ_SEEDS (a
// comma list) replays seeds; ZELK_SEQ_SECONDS runs seeds from
// ZELK_SEQ_FIRST on until that many seconds have passed (scripts/sequence);
// ZELK_SEQ_STEPS is the requests of a seed (default 400), ZELK_SEQ_REPLY_MS
// the bound of a reply (default 20000).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbsclient/dbsquery.h"
#include "dbsclient/dub_image.h"
#include "dbsclient/query_rows.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using zt::RowImage;

long env_long(const char* name, long fallback) {
    const char* v = getenv(name);
    return v && *v ? strtol(v, nullptr, 10) : fallback;
}

enum : int32_t {
    INS = 1, DEL = 2, SET_ROW = 3, UPD = 4, REFCNT = 5, CDEL = 6, CUPD = 7, READ = 8, CLEAR = 9, DROP = 10,
    F_COMMIT = 0x1, F_NOTFOUND_OK = 0x4, F_DUP_OK = 0x10,
    E_DUP = 100, E_NOTFOUND = 111, E_CHANGED = 201, E_NOTABLE = 506, E_NODD = 513, E_ACTION = 520, E_NOREF = 606,
};

// The tables: three that get dictionaries, one that never does.
const std::vector<std::string> kTables = {"ttsqa001", "ttsqb001", "ttsqc001"};
const std::string kNoDd = "ttsqz001";
std::string dd_text(const std::string& table) {
    return "table " + table + "\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k string 6\ncolumn v long\n"
           "index 1 unique k\n";
}
// The side connections a session may have: its cursors under way.
const int kCursorBound = 6;
// Company number 0 for the tables, so a session opens without 519.
const std::string kCompnrs = zt::encode_compnr("default", {{"tt", {{0, {0}}}}});
const zt::DubLayout kLayout = {{4}, {4}, {6}, {4}};
const std::vector<zt::OutCol> kOut = {{0, 0, "k", 6, 6, 1}, {0, 0, "v", 3, 4, 1}, {0, 0, "Refcntd", 3, 4, 1},
                                      {0, 0, "Refcntu", 3, 4, 1}};

struct Row {
    int32_t rd = 0, ru = 0, v = 0;
    bool operator==(const Row& o) const { return rd == o.rd && ru == o.ru && v == o.v; }
};
using Table = std::map<std::string, Row>;            // by key
using Db = std::map<std::string, std::optional<Table>>;  // nullopt: no such table

std::string row_image(const std::string& k, const Row& r) {
    return RowImage().i32(r.rd).i32(r.ru).str(k, 6).i32(r.v).bytes;
}
// A query's row as query_rows writes it.
std::string row_text(const std::string& k, const Row& r) {
    return k + "|" + std::to_string(r.v) + "|" + std::to_string(r.rd) + "|" + std::to_string(r.ru);
}
std::vector<std::string> rows_text(const Table& t) {
    std::vector<std::string> out;
    for (const auto& [k, r] : t) out.push_back(row_text(k, r));
    return out;
}

struct Dub {
    std::string table;
    int32_t action = 0;
    uint32_t flags = 0;
    std::string key;
    Row row;
    Row old;  // an update's old image (SET_ROW), as the session read the row
};

// What the server must answer to an update.
struct Expect {
    enum Kind { OK, ACTION, ANY_ACTION, NO_TABLE, ANYTHING } kind = OK;
    int32_t code = 0;  // ACTION: the 520 record's code
    int32_t action = 0;  // NO_TABLE: the action on the missing table
};

struct Query {
    int32_t handle = 0;
    std::string table;
    std::vector<std::string> want;  // the rows of its start
    size_t got = 0;                 // rows answered so far
    bool ended = false;             // its end mark came; a fetch runs it again
    bool in_txn = false;            // it started in its session's write transaction
    bool loose = false;             // its rows are not the model's to tell (see update, transaction)
    bool failed = false;            // it answered an error: fetches answer errors until a break
    bool doomed = false;            // its transaction ended without a commit: its next fetch answers 215
};

struct Session {
    int server = 0;
    int32_t id = 0;
    std::optional<Db> pending;       // its write transaction: the database as it sees it
    std::vector<Dub> waiting;        // an update kept for missing dictionaries
    std::set<std::string> named;     // and the tables it named without DUBs
    std::vector<Query> queries;
};

struct Server {
    zt::DbsClient k;
    std::set<std::string> dds;  // dictionaries the process knows
};

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

class Run {
public:
    Run(uint64_t seed, const zt::Installation& root) : rng_(seed), root_(root) {}

    // The failure, or empty.
    std::string go(int steps) {
        const int servers = 2 + pick(2);
        for (int i = 0; i < servers; ++i) start_server();
        for (const std::string& t : kTables) db_[t] = std::nullopt;
        for (step_ = 0; step_ < steps && failure_.empty(); ++step_) one_step();
        for (Server& s : servers_)
            if (s.k.ok()) {
                s.k.detach();
                s.k.finish();
            }
        return failure_;
    }
    long requests() const { return requests_; }
    const std::map<std::string, long>& kinds() const { return kinds_; }

private:
    std::mt19937_64 rng_;
    const zt::Installation& root_;
    std::vector<Server> servers_;
    std::vector<Session> sessions_;
    Db db_;  // what is committed
    std::string failure_;
    std::vector<std::string> trace_;
    int step_ = 0;
    long requests_ = 0;
    std::map<std::string, long> kinds_;
    std::map<std::string, std::set<std::string>> added_;  // columns alters added to the tables there
    int alters_ = 0;
    const int reply_ms_ = static_cast<int>(env_long("ZELK_SEQ_REPLY_MS", 20000));

    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    std::string key() { return "k" + std::to_string(pick(6)); }
    const std::string& table_any() { return chance(4) ? kNoDd : kTables[pick(static_cast<int>(kTables.size()))]; }

    void note(const std::string& what) {
        trace_.push_back("[" + std::to_string(step_) + "] " + what);
        if (trace_.size() > 400) trace_.erase(trace_.begin());
    }
    void fail(const std::string& why) {
        if (!failure_.empty()) return;
        std::string s = "step " + std::to_string(step_) + ": " + why + "\nthe last steps:\n";
        for (const std::string& t : trace_) s += "  " + t + "\n";
        s += "the file:\n" + file_text();
        s += "the process log:\n" + root_.log("dbs_server");
        if (getenv("ZELK_SEQ_DBSLOG")) {
            std::string log = zt::TempDir::read(root_.file("dbs.log"));
            s += "the driver log's end:\n" + log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
        }
        failure_ = s;
    }
    // What is committed in the database file, read beside the servers.
    Db file_db() const {
        Db out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(root_.file("db/grp1.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite_register_collations(db) == 0) {
            for (const std::string& t : kTables) {
                sqlite3_stmt* st = nullptr;
                const std::string sql = "SELECT trim(t_k), t_v, t_Refcntd, t_Refcntu FROM " + t + "000";
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                    out[t] = std::nullopt;
                    continue;
                }
                Table rows;
                while (sqlite3_step(st) == SQLITE_ROW)
                    rows[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
                        Row{sqlite3_column_int(st, 2), sqlite3_column_int(st, 3), sqlite3_column_int(st, 1)};
                sqlite3_finalize(st);
                out[t] = rows;
            }
        }
        sqlite3_close(db);
        return out;
    }
    // The tables' rows in the database file, read beside the servers.
    std::string file_text() const {
        sqlite3* db = nullptr;
        std::string out;
        if (sqlite3_open_v2(root_.file("db/grp1.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite_register_collations(db) == 0) {
            for (const std::string& t : kTables) {
                out += "  " + t + ":";
                const std::string sql = "SELECT t_k || '|' || t_v || '|' || t_Refcntd || '|' || t_Refcntu FROM " + t +
                                        "000 ORDER BY t_k";
                char* error = nullptr;
                sqlite3_exec(
                    db, sql.c_str(),
                    [](void* o, int, char** v, char**) {
                        *static_cast<std::string*>(o) += std::string(" ") + (v[0] ? v[0] : "NULL");
                        return 0;
                    },
                    &out, &error);
                if (error) out += std::string(" (") + error + ")";
                sqlite3_free(error);
                out += "\n";
            }
        }
        sqlite3_close(db);
        return out;
    }
    // Every reply came in time and whole.
    bool answered(zt::DbsClient& k, int32_t err, const char* kind) {
        ++requests_;
        ++kinds_[kind];
        if (err == -1 || !k.ok() || k.eof()) {
            fail(std::string(kind) + ": no reply" + (k.timed_out() ? " within the bound" : " (the server ended)"));
            return false;
        }
        if (!k.idle()) {
            fail(std::string(kind) + ": bytes left behind the reply");
            return false;
        }
        return true;
    }

    // ZELK_SEQ_DBSLOG: the servers' driver log categories, into dbs.log.
    std::vector<std::string> log_env() const {
        const char* mask = getenv("ZELK_SEQ_DBSLOG");
        if (!mask) return {};
        return {std::string("DBSLOG=") + mask, "DBSLOG_NAME=" + root_.file("dbs.log")};
    }
    std::vector<std::string> server_env() const {
        std::vector<std::string> env = log_env();
        env.push_back("SQLITE_CURSOR_CONNECTIONS=" + std::to_string(kCursorBound));
        return env;
    }
    void start_server() {
        Server s;
        s.k = sqt::start_server(root_, "0", server_env(), nullptr, kCompnrs);
        s.k.set_reply_timeout(reply_ms_);
        servers_.push_back(std::move(s));
    }
    Session* session_any() { return sessions_.empty() ? nullptr : &sessions_[pick(static_cast<int>(sessions_.size()))]; }
    // The session that holds the write lock, if any.
    const Session* writer() const {
        for (const Session& s : sessions_)
            if (s.pending) return &s;
        return nullptr;
    }
    const Db& view(const Session& s) const { return s.pending ? *s.pending : db_; }
    Server& server_of(const Session& s) { return servers_[static_cast<size_t>(s.server)]; }

    void one_step() {
        check_columns();
        if (!failure_.empty()) return;
        Session* s = session_any();
        const int n = pick(100);
        if (!s || n < 4) return open_session();
        // A session whose update waits for a dictionary that never comes gives up.
        if (!s->waiting.empty() && n < 30) {
            bool hopeless = s->named.count(kNoDd) > 0;
            for (const Dub& d : s->waiting) hopeless = hopeless || d.table == kNoDd;
            if (hopeless) return transaction(*s, false);
        }
        if (n < 6) return close_session(*s);
        if (n < 7) return restart_server(s->server);
        if (n < 14) return send_dd(*s, kTables[pick(static_cast<int>(kTables.size()))]);
        if (n < 22) return table_action(*s);
        if (n < 45) return update(*s);
        if (n < 58) return read(*s);
        if (n < 75) return query(*s);
        if (n < 77) return chance(50) ? many_queries(*s) : failing_commit(*s);
        if (n < 79) return alter(*s);
        if (n < 90) return transaction(*s, chance(65));
        if (!s->waiting.empty()) return update(*s);
        return read(*s);
    }

    void open_session() {
        const int server = pick(static_cast<int>(servers_.size()));
        Server& sv = servers_[static_cast<size_t>(server)];
        zt::SessionReply r = sv.k.open_session("sq");
        note("server " + std::to_string(server) + " open -> " + std::to_string(r.id) + " err " + std::to_string(r.err));
        if (!answered(sv.k, r.err, "open")) return;
        if (r.err != 0 || r.id <= 0) return fail("open answers " + std::to_string(r.err));
        Session s;
        s.server = server;
        s.id = r.id;
        sessions_.push_back(s);
    }
    void forget(const Session& s) {
        sessions_.erase(std::find_if(sessions_.begin(), sessions_.end(),
                                     [&](const Session& x) { return &x == &s; }));
    }
    void close_session(Session& s) {
        const int mode = chance(50) ? 2 : 1;
        int32_t err = server_of(s).k.close_session(s.id, mode);
        note(who(s) + " close mode " + std::to_string(mode) + " -> " + std::to_string(err));
        if (!answered(server_of(s).k, err, "close")) return;
        if (err != 0) return fail("close answers " + std::to_string(err));
        forget(s);  // its transaction is aborted
    }
    void restart_server(int server) {
        Server& sv = servers_[static_cast<size_t>(server)];
        int32_t err = sv.k.detach();
        note("server " + std::to_string(server) + " detach -> " + std::to_string(err));
        if (!answered(sv.k, err, "detach")) return;
        sv.k.finish();
        std::vector<Session> left;
        for (Session& x : sessions_)
            if (x.server != server) left.push_back(std::move(x));
        sessions_ = std::move(left);
        Server fresh;
        fresh.k = sqt::start_server(root_, "0", server_env(), nullptr, kCompnrs);
        fresh.k.set_reply_timeout(reply_ms_);
        sv = std::move(fresh);
        if (!sv.k.ok()) fail("a server did not start");
    }
    std::string who(const Session& s) const {
        return "server " + std::to_string(s.server) + " session " + std::to_string(s.id);
    }

    void send_dd(Session& s, const std::string& table) {
        int32_t err = server_of(s).k.errno_only(zt::dbsclient::dd_encode_request8(dd_text(table), s.id));
        note(who(s) + " dd " + table + " -> " + std::to_string(err));
        if (!answered(server_of(s).k, err, "dd")) return;
        if (err != 0) return fail("dd answers " + std::to_string(err));
        server_of(s).dds.insert(table);
    }

    // A missing dictionary answers 513 naming the table.
    bool check_missing(int32_t err, const std::vector<zt::Missing>& missing, const std::set<std::string>& want,
                       const char* kind) {
        std::set<std::string> got;
        for (const zt::Missing& m : missing) got.insert(m.name + ":" + std::to_string(m.compnr));
        std::set<std::string> expected;
        for (const std::string& t : want) expected.insert(t + ":0");
        if (err != E_NODD || got != expected) {
            std::string g, w;
            for (const std::string& x : got) g += x + " ";
            for (const std::string& x : expected) w += x + " ";
            fail(std::string(kind) + " answers " + std::to_string(err) + " missing [" + g + "], the model 513 [" + w + "]");
            return false;
        }
        return true;
    }

    // Create or drop, then commit, as a shell's table maintenance does.
    void table_action(Session& s) {
        const std::string& t = table_any();
        int present = 0;
        for (const auto& [name, t] : view(s)) present += t.has_value();
        const bool create = chance(present < 2 ? 85 : 40);
        zt::TableReply r = server_of(s).k.table(s.id, t, 0, create ? sqt::T_CRTBL : sqt::T_DRTBL);
        note(who(s) + (create ? " create " : " drop ") + t + " -> " + std::to_string(r.err));
        if (!answered(server_of(s).k, r.err, "table")) return;
        if (!server_of(s).dds.count(t)) {
            check_missing(r.err, r.missing, {t}, "a table request");
            return;
        }
        const Session* w = writer();
        const bool exists = view(s).at(t).has_value();
        if (w && w != &s) {
            // Another session holds the lock.
            if (r.err == 0) return fail("a table request answers 0 while another session writes");
            return transaction(s, false);
        }
        if (create == exists) {
            if (r.err == 0) return fail(std::string(create ? "a create of an existing" : "a drop of a missing") +
                                        " table answers 0");
            return transaction(s, false);
        }
        if (r.err != 0) return fail("a table request answers " + std::to_string(r.err) + ", the model 0");
        Db next = view(s);
        next[t] = create ? std::optional<Table>(Table{}) : std::nullopt;
        // A cursor of the transaction over the table sees it go (506).
        for (Query& q : s.queries)
            if (q.in_txn && q.table == t && !q.ended) q.loose = true;
        s.pending = next;
        transaction(s, true);
    }

    Dub make_dub(const Db& sim) {
        Dub d;
        d.table = table_any();
        d.key = key();
        const std::optional<Table>* t = sim.count(d.table) ? &sim.at(d.table) : nullptr;
        const Row* cur = t && *t && (*t)->count(d.key) ? &(*t)->at(d.key) : nullptr;
        const int a = pick(100);
        d.row.v = pick(1000);
        if (a < 30) {
            d.action = INS;
            d.flags = chance(30) ? F_DUP_OK : 0;
        } else if (a < 42) {
            d.action = chance(50) ? DEL : CDEL;
            d.flags = chance(30) ? F_NOTFOUND_OK : 0;
            if (cur) d.row = *cur;  // the row as the session read it
        } else if (a < 70) {
            d.action = chance(50) ? UPD : CUPD;
            d.flags = d.action == CUPD && chance(30) ? F_NOTFOUND_OK : 0;
            if (cur) d.row = Row{cur->rd, cur->ru, chance(10) ? cur->v : pick(1000)};
            d.old = cur ? *cur : d.row;
        } else if (a < 84) {
            d.action = REFCNT;
            // Add mode: even counts, not both 0.
            do {
                d.row.rd = pick(5) - 2;
                d.row.ru = pick(5) - 2;
            } while (d.row.rd == 0 && d.row.ru == 0);
        } else if (a < 88) {
            d.action = READ;
        } else if (a < 96) {
            d.action = CLEAR;
            d.flags = chance(40) ? F_COMMIT : 0;
        } else {
            d.action = DROP;
        }
        return d;
    }

    // What the DUBs do to the database the session sees, and what the
    // update answers; committed takes the view when a clear or a drop
    // commits on the way, and *open tells whether a transaction is left
    // open.
    Expect simulate(const std::vector<Dub>& dubs, Db& sim, std::optional<Db>& committed, bool* open = nullptr) {
        auto action = [](int32_t code) { return Expect{Expect::ACTION, code, 0}; };
        for (const Dub& d : dubs) {
            if (open) *open = !(d.action == CLEAR && (d.flags & F_COMMIT)) && d.action != DROP;
            std::optional<Table>& t = sim[d.table];
            if (!t) {
                // A decrement of a counter finds no row and goes on when
                // the table's cursor was made before the drop: the outcome
                // depends on what the model does not follow.
                if (d.action == REFCNT && (d.row.rd < 0 || d.row.ru < 0)) return Expect{Expect::ANYTHING, 0, 0};
                return Expect{Expect::NO_TABLE, 0, d.action};
            }
            auto it = t->find(d.key);
            const bool keyed = d.action == DEL || d.action == CDEL || d.action == UPD || d.action == CUPD;
            if (keyed && it == t->end()) {
                if (d.flags & F_NOTFOUND_OK) continue;
                return action(E_NOTFOUND);
            }
            switch (d.action) {
                case INS:
                    if (it != t->end()) {
                        if (d.flags & F_DUP_OK) break;
                        return action(E_DUP);
                    }
                    (*t)[d.key] = Row{0, 0, d.row.v};
                    break;
                case DEL:
                case CDEL:
                    // The row read is compared with the row (the counters not).
                    if (it->second.v != d.row.v) return action(E_CHANGED);
                    t->erase(it);
                    break;
                case UPD:
                case CUPD:
                    // A column changed here must not have changed since the read.
                    if (d.row.v != d.old.v && it->second.v != d.old.v) return action(E_CHANGED);
                    if (d.row.v != d.old.v) it->second.v = d.row.v;
                    break;
                case REFCNT:
                    if (it == t->end()) {
                        if (d.row.rd >= 0 && d.row.ru >= 0) return action(E_NOREF);
                        break;
                    }
                    it->second.rd += d.row.rd;
                    it->second.ru += d.row.ru;
                    break;
                case READ:
                    return Expect{Expect::ANY_ACTION, 0, 0};
                case CLEAR:
                    t->clear();
                    if (d.flags & F_COMMIT) committed = sim;
                    break;
                case DROP:
                    // The session's work is committed first, then the table
                    // dropped on its own.
                    t = std::nullopt;
                    committed = sim;
                    break;
            }
        }
        return Expect{};
    }

    std::string dub_text(const Dub& d) const {
        static const char* names[] = {"?", "ins", "del", "setrow", "upd", "refcnt", "cdel", "cupd", "read", "clear", "drop"};
        std::string s = std::string(names[d.action]) + " " + d.table + " " + d.key;
        if (d.action != REFCNT) s += "=" + std::to_string(d.row.v);
        if (d.action == REFCNT) s += " " + std::to_string(d.row.rd) + "/" + std::to_string(d.row.ru);
        if (d.flags) s += " f" + std::to_string(d.flags);
        return s;
    }

    // The request's tables, DUBs numbered from 1 across them; an update
    // pairs SET_ROW (the old image as the session sees it) with its UPDATE.
    std::vector<zt::UpdateTable> encode(const std::vector<Dub>& dubs) {
        std::map<std::string, std::vector<std::string>> per;
        std::vector<std::string> order;
        int32_t seq = 1;
        for (const Dub& d : dubs) {
            if (!per.count(d.table)) order.push_back(d.table);
            auto& rows = per[d.table];
            if (d.action == UPD || d.action == CUPD) rows.push_back(zt::dub(seq++, SET_ROW, 0, row_image(d.key, d.old)));
            const Row image = d.action == REFCNT ? Row{2 * d.row.rd, 2 * d.row.ru, 0} : d.row;
            rows.push_back(zt::dub(seq++, d.action, d.flags, row_image(d.key, image)));
        }
        std::vector<zt::UpdateTable> out;
        for (const std::string& t : order)
            out.push_back({t, 0, zt::dub_image(kLayout, per[t]), static_cast<int32_t>(per[t].size())});
        // Sometimes a table is named without DUBs (a second entry of a
        // table would replace its DUBs).
        const std::string& named = table_any();
        if (chance(10) && !per.count(named)) out.push_back({named, 0, "", 0});
        return out;
    }

    void update(Session& s) {
        std::vector<Dub> dubs;
        std::vector<zt::UpdateTable> tables;
        const bool retry = !s.waiting.empty();
        std::set<std::string> named;
        if (retry) {
            // Send what is missing, or only repeat; the kept DUBs then run.
            std::set<std::string> want;
            for (const Dub& d : s.waiting) want.insert(d.table);
            want.insert(s.named.begin(), s.named.end());
            for (const std::string& t : want)
                if (t != kNoDd && !server_of(s).dds.count(t) && chance(80)) send_dd(s, t);
            if (!failure_.empty()) return;
            dubs = s.waiting;
            named = s.named;
        } else {
            Db sim = view(s);
            std::optional<Db> unused;
            const int n = 1 + pick(5);
            for (int i = 0; i < n; ++i) {
                dubs.push_back(make_dub(sim));
                simulate({dubs.back()}, sim, unused);
            }
            tables = encode(dubs);
        }
        std::string text;
        for (const Dub& d : dubs) text += dub_text(d) + "; ";
        for (const zt::UpdateTable& t : tables)
            if (t.image.empty()) text += "named " + t.name + "; ";
        zt::UpdateReply r = server_of(s).k.update(s.id, tables);
        note(who(s) + (retry ? " update again: " : " update: ") + text + "-> " + std::to_string(r.err) +
             (r.err == E_ACTION ? " action " + std::to_string(r.action_err) + " " + r.table : ""));
        if (!answered(server_of(s).k, r.err, "update")) return;
        // Tables without a dictionary in the process keep the whole update.
        std::set<std::string> missing;
        for (const Dub& d : dubs)
            if (!server_of(s).dds.count(d.table)) missing.insert(d.table);
        for (const zt::UpdateTable& t : tables)
            if (t.image.empty()) named.insert(t.name);
        for (const std::string& t : named)
            if (!server_of(s).dds.count(t)) missing.insert(t);
        if (!missing.empty()) {
            if (!check_missing(r.err, r.missing, missing, "an update")) return;
            s.waiting = dubs;
            s.named.clear();
            for (const std::string& t : named)
                if (!server_of(s).dds.count(t)) s.named.insert(t);
            return;
        }
        s.waiting.clear();
        s.named.clear();
        const Session* w = writer();
        if (w && w != &s) {
            if (r.err == 0) fail("an update answers 0 while another session writes");
            else transaction(s, false);
            return;
        }
        Db sim = view(s);
        std::optional<Db> committed;
        bool open = true;
        const Expect want = simulate(dubs, sim, committed, &open);
        if (committed) db_ = *committed;
        if (want.kind == Expect::OK) {
            if (r.err != 0)
                return fail("an update answers " + std::to_string(r.err) + " action " + std::to_string(r.action_err) +
                            ", the model 0");
            if (open) s.pending = sim;
            else s.pending.reset();
            // A cursor of the write transaction reads on the session's
            // connection, where SQLite leaves open what a statement sees of
            // the connection's writes after its start.
            for (Query& q : s.queries)
                if (q.in_txn && !q.ended) q.loose = true;
            return;
        }
        const std::string got = std::to_string(r.err) + " action " + std::to_string(r.action_err);
        switch (want.kind) {
            case Expect::OK: break;
            case Expect::ACTION:
                if (r.err != E_ACTION || r.action_err != want.code)
                    return fail("an update answers " + got + ", the model 520 action " + std::to_string(want.code));
                break;
            case Expect::ANY_ACTION:
                if (r.err != E_ACTION) return fail("an update answers " + got + ", the model 520");
                break;
            case Expect::NO_TABLE: {
                // 506 when the table's cursor is made; a cursor made before
                // another server dropped the table finds it gone in the
                // action: 506 in the record, 606 for a counter, any code
                // for a read.
                const bool ok = r.err == E_NOTABLE ||
                                (r.err == E_ACTION && (r.action_err == E_NOTABLE || want.action == READ ||
                                                       (want.action == REFCNT && r.action_err == E_NOREF)));
                if (!ok) return fail("an update answers " + got + ", the model 506");
                break;
            }
            case Expect::ANYTHING: break;
        }
        s.pending = sim;  // not used: the abort follows
        transaction(s, false);
        // What the model could not follow may have committed on the way.
        if (want.kind == Expect::ANYTHING) db_ = file_db();
    }

    void read(Session& s) {
        const std::string& t = table_any();
        const std::string k = key();
        zt::ReadReply r = server_of(s).k.read_eq(s.id, t, 0, 0, RowImage().str(k, 6).bytes);
        note(who(s) + " read " + t + " " + k + " -> " + std::to_string(r.err));
        if (!answered(server_of(s).k, r.err, "read")) return;
        if (!server_of(s).dds.count(t)) {
            check_missing(r.err, r.missing, {t}, "a read");
            return;
        }
        const std::optional<Table>& table = view(s).at(t);
        if (!table) {
            if (r.err == 0 || r.err == E_NOTFOUND) fail("a read of a missing table answers " + std::to_string(r.err));
            return;
        }
        auto it = table->find(k);
        if (it == table->end()) {
            if (r.err != E_NOTFOUND) fail("a read answers " + std::to_string(r.err) + ", the model 111");
            return;
        }
        if (r.err != 0) return fail("a read answers " + std::to_string(r.err) + ", the model " + row_text(k, it->second));
        // The reply carries the counters as 0.
        const Row want{0, 0, it->second.v};
        if (r.row != row_image(k, want)) {
            std::string got;
            for (unsigned char ch : r.row) got += ch >= 32 && ch < 127 ? std::string(1, char(ch)) : "\\" + std::to_string(ch);
            fail("a read answers the row '" + got + "', the model's " + row_text(k, it->second));
        }
    }

    // Opens a query, or goes on with or closes one of the session's.
    void query(Session& s) {
        if (!s.queries.empty() && (chance(75) || under_way(s) >= kCursorBound - 1)) {
            size_t i = static_cast<size_t>(pick(static_cast<int>(s.queries.size())));
            if (chance(25) || (s.queries[i].ended && under_way(s) >= kCursorBound - 1)) return close_query(s, i);
            return fetch(s, i);
        }
        open_query(s);
    }
    // The session's queries that may hold a side connection: neither at
    // their end nor failed. Below the bound, no request of the session
    // lacks one.
    int under_way(const Session& s) const {
        int n = 0;
        for (const Query& q : s.queries) n += !q.ended && !q.failed;
        return n;
    }
    // Opens a query of a table: false when it answered 525 (allowed at the
    // bound only).
    bool open_query(Session& s, const std::string* named = nullptr) {
        const bool at_bound = under_way(s) >= kCursorBound;
        const std::string& t = named ? *named : table_any();
        zt::QueryTokens q;
        q.sel().tables(0, {{t, 1}}).outcols(kOut).rds_full(named ? 1 : 1 + pick(3)).order_by({{0, 0}});
        q.end_query().fetch().end_msg();
        zt::QueryReply r = server_of(s).k.query(0, s.id, q.bytes, true);
        note(who(s) + " query " + t + " -> handle " + std::to_string(r.handle) + " token " + std::to_string(r.token) +
             " rows " + std::to_string(r.rows) + (r.token == zt::QR_ERROR ? " error " + std::to_string(r.err) : ""));
        if (!answered(server_of(s).k, r.token == -1 ? -1 : 0, "query")) return false;
        // Past the bound: 525, saying what ran out.
        if (r.token == zt::QR_ERROR && r.err == 525 && server_of(s).dds.count(t) && view(s).at(t)) {
            if (!at_bound) fail("a query answers 525 with " + std::to_string(under_way(s)) + " queries under way");
            else if (r.text.find("Too many cursors") == std::string::npos) fail("a 525 without its cause: " + r.text);
            ++kinds_["525"];
            drop_handle(s, r.handle);
            return false;
        }
        Query qq;
        qq.handle = r.handle;
        qq.table = t;
        if (!server_of(s).dds.count(t)) {
            if (r.token != zt::QR_DD_MISSING || r.missing != std::vector<zt::Missing>{{t, 0}})
                fail("a query of a table without its dictionary answers token " + std::to_string(r.token));
            drop_handle(s, r.handle);
            return true;
        }
        const std::optional<Table>& table = view(s).at(t);
        if (!table) {
            if (r.token != zt::QR_ERROR) fail("a query of a missing table answers token " + std::to_string(r.token));
            drop_handle(s, r.handle);
            return true;
        }
        qq.want = rows_text(*table);
        qq.in_txn = s.pending.has_value();
        s.queries.push_back(qq);
        take(s, s.queries.size() - 1, r);
        return true;
    }
    // Many cursors at once: queries opened in a burst past the bound (those
    // past it may answer 525), a reply of each in a random order, then
    // closed until few are left.
    void many_queries(Session& s) {
        const int n = kCursorBound + 1 + pick(3);
        // The table of the most rows, a row a reply: each cursor stays open.
        std::string t = kTables[0];
        size_t most = 0;
        for (const std::string& x : kTables)
            if (view(s).at(x) && view(s).at(x)->size() >= most && server_of(s).dds.count(x)) {
                most = view(s).at(x)->size();
                t = x;
            }
        note(who(s) + " opens " + std::to_string(n) + " queries of " + t);
        for (int i = 0; i < n && failure_.empty(); ++i) open_query(s, &t);
        std::vector<size_t> order(s.queries.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng_);
        for (size_t i : order)
            if (failure_.empty() && i < s.queries.size() && !s.queries[i].ended) fetch(s, i, false);
        while (failure_.empty() && !s.queries.empty() && under_way(s) > kCursorBound / 2)
            close_query(s, static_cast<size_t>(pick(static_cast<int>(s.queries.size()))));
    }
    void drop_handle(Session& s, int32_t handle) {
        if (handle <= 0 || !failure_.empty()) return;
        server_of(s).k.query(handle, s.id, zt::QueryTokens().close({handle}).end_msg().bytes, false);
        answered(server_of(s).k, 0, "query close");
    }
    // The rows of a reply against the query's.
    void take(Session& s, size_t i, const zt::QueryReply& r) {
        Query& q = s.queries[i];
        if (r.token == zt::QR_ERROR && q.loose) {
            q.failed = true;
            return;
        }
        if (r.token != zt::QR_FETCH_CONT && r.token != zt::QR_FETCH_END)
            return fail("a fetch answers token " + std::to_string(r.token) + " error " + std::to_string(r.err) + " " +
                        r.text);
        if (q.loose) {
            q.ended = r.token == zt::QR_FETCH_END;
            return;
        }
        std::vector<std::string> rows = zt::query_rows(r, kOut, "|");
        for (const std::string& row : rows) {
            if (q.got >= q.want.size() || q.want[q.got] != row)
                return fail("a query of " + q.table + " answers row " + std::to_string(q.got) + " " + row +
                            ", the model's rows: " + join(q.want));
            ++q.got;
        }
        if (r.token == zt::QR_FETCH_END) {
            if (q.got != q.want.size())
                return fail("a query of " + q.table + " ends after " + std::to_string(q.got) + " rows, the model's: " +
                            join(q.want));
            q.ended = true;
        }
    }
    void fetch(Session& s, size_t i, bool may_break = true) {
        Query& q = s.queries[i];
        zt::QueryTokens tokens;
        // A failed query answers errors until it is broken off; then a
        // fetch runs it again, as after its end.
        const bool brk = q.failed && may_break && chance(60);
        if (brk) tokens.brk({q.handle});
        const bool again = q.ended || brk;
        zt::QueryReply r = server_of(s).k.query(q.handle, s.id, tokens.fetch().end_msg().bytes, true);
        note(who(s) + (brk ? " break and fetch " : " fetch ") + std::to_string(q.handle) + (again ? " again" : "") + " -> token " +
             std::to_string(r.token) + " rows " + std::to_string(r.rows));
        if (!answered(server_of(s).k, r.token == -1 ? -1 : 0, "fetch")) return;
        if (q.failed && !brk) {
            if (r.token != zt::QR_ERROR) fail("a failed query answers token " + std::to_string(r.token));
            return;
        }
        // A cursor of a transaction that ended without a commit answers
        // none of its rows again: 215 (or, when it read outside the
        // transaction after all, the rows of its start).
        if (q.doomed && !again) {
            q.doomed = false;
            if (r.token == zt::QR_ERROR) {
                if (r.err != 215) fail("a cursor of an ended transaction answers " + std::to_string(r.err) + " " + r.text);
                ++kinds_["215"];
                q.failed = true;
                return;
            }
        }
        if (again) {
            // A fetch after the end runs the query again: a new statement.
            const std::optional<Table>& table = view(s).at(q.table);
            if (!table) {
                if (r.token != zt::QR_ERROR) fail("a query of a missing table answers token " + std::to_string(r.token));
                return close_query(s, i);
            }
            q.want = rows_text(*table);
            q.got = 0;
            q.ended = false;
            q.loose = false;
            q.failed = false;
            q.doomed = false;
            q.in_txn = s.pending.has_value();
        }
        take(s, i, r);
    }
    void close_query(Session& s, size_t i) {
        const int32_t h = s.queries[i].handle;
        zt::QueryReply r = server_of(s).k.query(h, s.id, zt::QueryTokens().close({h}).end_msg().bytes, false);
        note(who(s) + " close query " + std::to_string(h) + " -> " + std::to_string(r.handle));
        if (!answered(server_of(s).k, 0, "query close")) return;
        s.queries.erase(s.queries.begin() + static_cast<long>(i));
    }

    // An alter adds a column (of a new name each time) to a table: a change
    // of its own, kept from its answer on whatever the session did before
    // (queries, reads) or does after (commit, abort, close, detach). It
    // answers 203 while the session's write transaction holds work, 107
    // while another session's does, 506 for a missing table, 513 for a
    // dictionary the server lacks.
    void alter(Session& s) {
        const std::string& t = table_any();
        const std::string column = "x" + std::to_string(++alters_);
        std::string upper = t;
        upper[0] = 'T';
        std::string dd = dd_text(t) + "column " + column + " long\n";
        dd.replace(dd.find(t), t.size(), upper);
        int32_t err = server_of(s).k.errno_only(zt::dbsclient::dd_encode_request8(dd, s.id));
        if (!answered(server_of(s).k, err, "dd")) return;
        if (err != 0) return fail("the new dictionary answers " + std::to_string(err));
        zt::AlterReply r = server_of(s).k.alter_table(t, 0, 2, s.id, std::string(64, '\0'));
        note(who(s) + " alter " + t + " add " + column + " -> " + std::to_string(r.err) + " result " +
             std::to_string(r.result));
        if (!answered(server_of(s).k, r.err, "alter")) return;
        if (!server_of(s).dds.count(t)) {
            // The reply has room for two entries; count says how many are.
            const size_t n = std::min(r.missing.size(), static_cast<size_t>(std::max(0, r.count)));
            check_missing(r.err, std::vector<zt::Missing>(r.missing.begin(), r.missing.begin() + long(n)), {t},
                          "an alter");
            return;
        }
        const Session* w = writer();
        const int32_t want = s.pending ? 203 : w && w != &s ? 107 : !view(s).at(t) ? E_NOTABLE : 0;
        if (r.err != want || r.result != (want ? -1 : 0))
            return fail("an alter answers " + std::to_string(r.err) + " result " + std::to_string(r.result) +
                        ", the model " + std::to_string(want));
        if (want == 0) added_[t].insert(column);
    }
    // The columns alters added are in the file while their table is there.
    void check_columns() {
        for (auto& [t, columns] : added_) {
            if (!db_.at(t)) {
                columns.clear();
                continue;
            }
            if (columns.empty()) continue;
            std::set<std::string> in_file;
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(root_.file("db/grp1.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(db, ("SELECT name FROM pragma_table_info('" + t + "000')").c_str(), -1, &st,
                                       nullptr) == SQLITE_OK)
                    while (sqlite3_step(st) == SQLITE_ROW)
                        in_file.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                sqlite3_finalize(st);
            }
            sqlite3_close(db);
            for (const std::string& c : columns)
                if (!in_file.count("t_" + c)) return fail("the column " + c + " an alter added to " + t + " is gone");
        }
    }

    void transaction(Session& s, bool commit) {
        zt::TransactionReply r = server_of(s).k.transaction(s.id, commit ? sqt::D_COMMIT : sqt::D_ABORT);
        note(who(s) + (commit ? " commit" : " abort") + " -> " + std::to_string(r.err));
        if (!answered(server_of(s).k, r.err, "transaction")) return;
        if (r.err != 0) return fail(std::string(commit ? "a commit" : "an abort") + " answers " + std::to_string(r.err));
        if (commit && s.pending) db_ = *s.pending;
        // The cursors of a committed transaction go on in its committed
        // state, which later writes of the session leave alone.
        if (commit)
            for (Query& q : s.queries) q.in_txn = false;
        if (!commit) ended_without_commit(s);
        s.pending.reset();
    }
    // An abort or a failed commit: the session's cursors of the transaction
    // end (their next fetch answers 215); an abort also ends the update kept
    // for missing dictionaries.
    void ended_without_commit(Session& s, bool abort = true) {
        if (s.pending)
            for (Query& q : s.queries)
                if (q.in_txn) {
                    q.loose = true;
                    q.doomed = !q.ended && !q.failed;
                }
        s.pending.reset();
        if (!abort) return;
        s.waiting.clear();
        s.named.clear();
    }
    // A commit that fails: the server's file-size limit, for this commit
    // only, below any frame of the WAL. One with writes answers 523 and
    // ends as an abort; one without (a transaction of reads) commits.
    void failing_commit(Session& s) {
        if (!s.pending) return transaction(s, chance(65));
        const pid_t pid = server_of(s).k.pid();
        rlimit saved{}, tiny{};
        if (prlimit(pid, RLIMIT_FSIZE, nullptr, &saved) != 0) return fail("no file-size limit to set");
        tiny = saved;
        tiny.rlim_cur = 16;
        prlimit(pid, RLIMIT_FSIZE, &tiny, nullptr);
        zt::TransactionReply r = server_of(s).k.transaction(s.id, sqt::D_COMMIT);
        prlimit(pid, RLIMIT_FSIZE, &saved, nullptr);
        note(who(s) + " commit under a file-size limit -> " + std::to_string(r.err));
        if (!answered(server_of(s).k, r.err, r.err == 523 ? "failed commit" : "transaction")) return;
        if (r.err == 0) {
            if (*s.pending != db_) return fail("a commit of writes under the file-size limit answers 0");
            s.pending.reset();
            return;
        }
        if (r.err != 523) return fail("a commit that cannot write answers " + std::to_string(r.err));
        ended_without_commit(s, false);
    }
};

struct Totals {
    long seeds = 0, requests = 0;
    std::map<std::string, long> kinds;
};

// One seed in a fresh installation: the failure, or empty.
std::string run_seed(uint64_t seed, int steps, Totals& totals) {
    zt::Installation root{zt::Installation::USERS};
    Run run(seed, root);
    std::string failure = run.go(steps);
    ++totals.seeds;
    totals.requests += run.requests();
    for (const auto& [k, n] : run.kinds()) totals.kinds[k] += n;
    return failure;
}

std::string kinds_text(const Totals& t) {
    std::string s;
    for (const auto& [k, n] : t.kinds) s += " " + k + "=" + std::to_string(n);
    return s;
}

}  // namespace

// A few seeds, and those that found faults.
TEST(Sequence, RequestsAnswerTheModelsRows) {
    std::vector<uint64_t> seeds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (const char* list = getenv("ZELK_SEQ_SEEDS")) {
        seeds.clear();
        std::stringstream in(list);
        for (std::string x; std::getline(in, x, ',');) seeds.push_back(std::stoull(x));
    }
    const int steps = static_cast<int>(env_long("ZELK_SEQ_STEPS", 400));
    const long seconds = env_long("ZELK_SEQ_SECONDS", 0);
    Totals totals;
    if (seconds > 0) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t seed = static_cast<uint64_t>(env_long("ZELK_SEQ_FIRST", 1));
        long failed = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            const long before = totals.requests;
            std::string f = run_seed(seed, steps, totals);
            printf("seed %llu: %ld requests%s\n", static_cast<unsigned long long>(seed), totals.requests - before,
                   f.empty() ? "" : " FAILED");
            if (!f.empty()) {
                ++failed;
                ADD_FAILURE() << "seed " << seed << ", " << f;
            }
            fflush(stdout);
            ++seed;
        }
        printf("%ld seeds, %ld requests, %ld failed;%s\n", totals.seeds, totals.requests, failed,
               kinds_text(totals).c_str());
        return;
    }
    for (uint64_t seed : seeds) {
        std::string f = run_seed(seed, steps, totals);
        EXPECT_TRUE(f.empty()) << "seed " << seed << ", " << f;
    }
    printf("%ld seeds, %ld requests;%s\n", totals.seeds, totals.requests, kinds_text(totals).c_str());
}

// --- sequences that found faults, kept as cases -----------------------------

namespace {

const std::string kA = kTables[0], kB = kTables[1];

// A server of its own with a bound on every reply; a session with the
// dictionaries named.
struct Peer {
    zt::DbsClient k;
    int32_t s = 0;
    Peer(const zt::Installation& root, const std::vector<std::string>& dds) {
        k = sqt::start_server(root, "0", {}, nullptr, kCompnrs);
        k.set_reply_timeout(20000);
        s = open();
        for (const std::string& t : dds) dd(t);
    }
    ~Peer() {
        if (k.ok()) {
            k.detach();
            k.finish();
        }
    }
    int32_t open() {
        zt::SessionReply r = k.open_session("sq");
        EXPECT_EQ(r.err, 0);
        return r.id;
    }
    void dd(const std::string& t) { EXPECT_EQ(k.errno_only(zt::dbsclient::dd_encode_request8(dd_text(t), s)), 0); }
    zt::UpdateTable ins(const std::string& t, int32_t seq, const std::string& key) {
        return {t, 0, zt::dub_image(kLayout, {zt::dub(seq, INS, 0, row_image(key, Row{0, 0, seq}))}), 1};
    }
    int32_t read(const std::string& t, const std::string& key) {
        return k.read_eq(s, t, 0, 0, RowImage().str(key, 6).bytes).err;
    }
    // Every reply read whole.
    void answered() {
        EXPECT_FALSE(k.eof()) << (k.timed_out() ? "no reply in time" : "the server ended");
        EXPECT_TRUE(k.idle()) << "bytes behind the reply";
    }
};

struct Kept : ::testing::Test {
    zt::Installation root{zt::Installation::USERS};
    void create(Peer& p, const std::string& t) {
        ASSERT_EQ(p.k.table(p.s, t, 0, sqt::T_CRTBL).err, 0);
        ASSERT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
    }
};

// An update naming a table without a dictionary and without rows sends
// that table's image as the count 0 alone; the server reads it so, and
// every later request is answered.
TEST_F(Kept, AnUpdateNamingATableWithoutItsDictionaryLeavesBothSidesInStep) {
    Peer p(root, {kA});
    create(p, kA);
    const std::string request = zt::encode_update(p.s, {{"nosuch", 0, "", 0}});
    EXPECT_EQ(request.substr(request.size() - 14), std::string("nosuch\0\0\0\0\0\0\0\0", 14));
    zt::UpdateReply u = p.k.update(p.s, {{"nosuch", 0, "", 0}});
    EXPECT_EQ(u.err, 513);
    EXPECT_EQ(u.missing, (std::vector<zt::Missing>{{"nosuch", 0}}));
    p.answered();
    u = p.k.update(p.s, {});
    EXPECT_EQ(u.err, 513) << "the table still waits";
    p.answered();
    EXPECT_EQ(p.read(kA, "k1"), 111);
    p.answered();
    EXPECT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
    p.answered();
    EXPECT_EQ(p.k.transaction(p.s, sqt::D_ABORT).err, 0);
    EXPECT_EQ(p.k.update(p.s, {p.ins(kA, 1, "k1")}).err, 0);
    EXPECT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(p.read(kA, "k1"), 0);
    p.answered();
}

// Kept DUBs of a table whose dictionary was there go with an abort and
// with the session's end: none of them runs later, in the same session or
// in one that takes its record.
TEST_F(Kept, KeptDubsEndWithAnAbortAndWithTheSession) {
    Peer p(root, {kA});
    create(p, kA);
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "aborted");
        zt::UpdateReply u = p.k.update(p.s, {p.ins(kA, 1, "k1"), p.ins(kB, 2, "k2")});
        ASSERT_EQ(u.err, 513);
        EXPECT_EQ(u.missing, (std::vector<zt::Missing>{{kB, 0}}));
        if (close) {
            ASSERT_EQ(p.k.close_session(p.s, 1), 0);
            const int32_t was = p.s;
            p.s = p.open();
            EXPECT_EQ(p.s, was) << "the record is taken again";
        } else {
            ASSERT_EQ(p.k.transaction(p.s, sqt::D_ABORT).err, 0);
        }
        // The next update runs its own DUBs only.
        u = p.k.update(p.s, {p.ins(kA, 1, "k3")});
        EXPECT_EQ(u.err, 0) << u.action_err;
        EXPECT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
        EXPECT_EQ(p.read(kA, "k1"), 111);
        EXPECT_EQ(p.read(kA, "k3"), 0);
        ASSERT_EQ(p.k.table(p.s, kA, 0, sqt::T_CLTBL).err, 0);
        ASSERT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
    }
}

// DUBs kept for a missing dictionary run when it comes, also after a
// commit in between (which detaches the tables' cursors) and after the
// dictionary of their own table was sent again.
TEST_F(Kept, KeptDubsRunAfterACommitAndADictionarySentAgain) {
    const std::string& kC = kTables[2];
    Peer other(root, {kB, kC});
    create(other, kB);
    create(other, kC);
    Peer p(root, {kA});
    create(p, kA);
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "the dictionary sent again" : "a commit");
        const std::string& missing = again ? kC : kB;
        const std::string key = again ? "k2" : "k1";
        zt::UpdateReply u = p.k.update(p.s, {p.ins(kA, 1, key), p.ins(missing, 2, key)});
        ASSERT_EQ(u.err, 513);
        ASSERT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
        if (again) p.dd(kA);
        p.dd(missing);
        u = p.k.update(p.s, {});
        EXPECT_EQ(u.err, 0) << u.action_err << " " << u.table;
        EXPECT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
        EXPECT_EQ(p.read(kA, key), 0);
        EXPECT_EQ(p.read(missing, key), 0);
    }
}

// A table that another server dropped after this session had used it is
// a missing table (506), in the record of an update and for a read.
TEST_F(Kept, ATableDroppedByAnotherServerIsMissing) {
    Peer p(root, {kA});
    create(p, kA);
    EXPECT_EQ(p.read(kA, "k1"), 111);
    ASSERT_EQ(p.k.update(p.s, {p.ins(kA, 1, "k1")}).err, 0);
    ASSERT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
    Peer other(root, {kA});
    ASSERT_EQ(other.k.table(other.s, kA, 0, sqt::T_DRTBL).err, 0);
    ASSERT_EQ(other.k.transaction(other.s, sqt::D_COMMIT).err, 0);
    zt::UpdateReply u = p.k.update(p.s, {p.ins(kA, 1, "k2")});
    EXPECT_TRUE(u.err == 506 || (u.err == 520 && u.action_err == 506)) << u.err << " " << u.action_err;
    ASSERT_EQ(p.k.transaction(p.s, sqt::D_ABORT).err, 0);
    EXPECT_EQ(p.read(kA, "k1"), 506);
}

// A clear or a drop that commits inside an update commits the inserts held
// back before it: no transaction is left open behind the update, and
// another server sees the rows and writes at once.
TEST_F(Kept, ACommitInsideAnUpdateTakesTheHeldInserts) {
    for (int32_t action : {CLEAR, DROP}) {
        SCOPED_TRACE(action == CLEAR ? "clear" : "drop");
        Peer p(root, {kA, kB});
        create(p, kA);
        create(p, kB);
        zt::UpdateReply u = p.k.update(
            p.s, {{kB, 0, zt::dub_image(kLayout, {zt::dub(1, INS, F_DUP_OK, row_image("k1", Row{0, 0, 1}))}), 1},
                  {kA, 0, zt::dub_image(kLayout, {zt::dub(2, action, F_COMMIT, row_image("k1", Row{}))}), 1}});
        EXPECT_EQ(u.err, 0) << u.action_err;
        Peer other(root, {kA, kB});
        EXPECT_EQ(other.read(kB, "k1"), 0);
        u = other.k.update(other.s, {other.ins(kB, 1, "k2")});
        EXPECT_EQ(u.err, 0) << u.action_err;
        EXPECT_EQ(other.k.transaction(other.s, sqt::D_COMMIT).err, 0);
        ASSERT_EQ(other.k.table(other.s, kB, 0, sqt::T_DRTBL).err, 0);
        if (action == CLEAR) {
            ASSERT_EQ(other.k.table(other.s, kA, 0, sqt::T_DRTBL).err, 0);
        }
        ASSERT_EQ(other.k.transaction(other.s, sqt::D_COMMIT).err, 0);
    }
}

// A query cursor opened in the session's write transaction goes on with
// its rows through what the session does next: a drop of another table
// (SQLite drops nothing while a statement is under way: the cursor starts
// again after it, past the rows it gave), or a commit (after which it goes
// on in the committed state) and a later abort.
TEST_F(Kept, ACursorOfTheWriteTransactionKeepsItsRows) {
    struct Case {
        const char* name;
        std::function<void(Peer&)> between;
    };
    const Case cases[] = {
        {"a drop beside it",
         [](Peer& p) {
             EXPECT_EQ(p.k.table(p.s, kB, 0, sqt::T_DRTBL).err, 0);
             EXPECT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
             EXPECT_EQ(p.read(kB, "k1"), 506);
         }},
        {"a commit, then an abort",
         [](Peer& p) {
             ASSERT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
             ASSERT_EQ(p.k.update(p.s, {p.ins(kA, 3, "k1")}).err, 520) << "a duplicate opens a transaction";
             ASSERT_EQ(p.k.transaction(p.s, sqt::D_ABORT).err, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::Installation fresh{zt::Installation::USERS};
        Peer p(fresh, {kA, kB});
        create(p, kA);
        create(p, kB);
        ASSERT_EQ(p.k.update(p.s, {p.ins(kA, 1, "k1")}).err, 0);
        ASSERT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
        ASSERT_EQ(p.k.update(p.s, {p.ins(kA, 2, "k2")}).err, 0);
        zt::QueryTokens q;
        q.sel().tables(0, {{kA, 1}}).outcols(kOut).rds_full(1).order_by({{0, 0}});
        zt::QueryReply r = p.k.query(0, p.s, q.end_query().fetch().end_msg().bytes, true);
        ASSERT_EQ(r.token, zt::QR_FETCH_CONT);
        std::vector<std::string> rows = zt::query_rows(r, kOut, "|");
        c.between(p);
        for (int i = 0; i < 3 && r.token == zt::QR_FETCH_CONT; ++i) {
            r = p.k.query(r.handle, p.s, zt::QueryTokens().fetch().end_msg().bytes, true);
            for (const std::string& row : zt::query_rows(r, kOut, "|")) rows.push_back(row);
        }
        EXPECT_EQ(r.token, zt::QR_FETCH_END) << r.err << " " << r.text;
        EXPECT_EQ(rows, (std::vector<std::string>{"k1|1|0|0", "k2|2|0|0"}));
    }
}

}  // namespace

// A query cursor of the write transaction over a table the transaction
// then drops: the commit stands (0, the table gone), and the cursor, which
// cannot go on after it, answers 506 at its next fetch.
TEST_F(Kept, ACursorOverATableItsTransactionDropsEndsAndTheCommitStands) {
    Peer p(root, {kA});
    create(p, kA);
    ASSERT_EQ(p.k.update(p.s, {p.ins(kA, 1, "k1")}).err, 0);
    ASSERT_EQ(p.k.update(p.s, {p.ins(kA, 2, "k2")}).err, 0);
    zt::QueryTokens q;
    q.sel().tables(0, {{kA, 1}}).outcols(kOut).rds_full(1).order_by({{0, 0}});
    zt::QueryReply r = p.k.query(0, p.s, q.end_query().fetch().end_msg().bytes, true);
    ASSERT_EQ(r.token, zt::QR_FETCH_CONT);
    ASSERT_EQ(p.k.table(p.s, kA, 0, sqt::T_DRTBL).err, 0);
    EXPECT_EQ(p.k.transaction(p.s, sqt::D_COMMIT).err, 0);
    r = p.k.query(r.handle, p.s, zt::QueryTokens().fetch().end_msg().bytes, true);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 506) << r.text;
    EXPECT_EQ(p.read(kA, "k1"), 506);
    p.answered();
}
