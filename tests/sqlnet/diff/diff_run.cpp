// The server of the differential test and the comparison of answers.
#include "diff_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "dbsclient/dbsquery.h"
#include "dbsclient/dbssql.h"
#include "dbsclient/dd_builder.h"
#include "dbsclient/query_rows.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace zd {

namespace {

namespace p = zt::sqlp;

enum { T_CRTBL = 4, D_COMMIT = 1, TOKEN_DIAG = 29, TOKEN_ROWS = 200, TOKEN_END = 201, TOKEN_DESTROY = 20 };

// zdiv(a, b): a / b as a real, NULL when either is NULL (a first), an
// error for a zero divisor: the layer's division.
void Divide(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    double b = sqlite3_value_double(argv[1]);
    if (b == 0.0) {
        sqlite3_result_error(ctx, "division by zero", -1);
        return;
    }
    sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) / b);
}

// zmod(a, b): the remainder of integers (the sign of a), NULL and zero as zdiv.
void Remainder(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_int64 b = sqlite3_value_int64(argv[1]);
    if (b == 0) {
        sqlite3_result_error(ctx, "division by zero", -1);
        return;
    }
    sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]) % b);
}

std::string RTrim(std::string s) {
    size_t end = s.find_last_not_of(std::string(" \0", 2));
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

std::string Number(double d) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.6f", d);
    std::string s = buf;
    if (s == "-0.000000") s = "0.000000";
    return s;
}

// A value as the wire or the query image gave it, canonical by its type.
std::string Canonical(const std::string& v, const ColType& t) {
    if (v == "NULL") return v;
    if (t.type == S) return RTrim(v);
    char* end = nullptr;
    double d = strtod(v.c_str(), &end);
    if (end == v.c_str() || *end) return "?" + v;
    return Number(d);
}

std::string Dd(const Table& t) {
    std::string s = "table " + t.name + "\ncolumn Refcntd long\ncolumn Refcntu long\n";
    for (const Column& c : t.columns)
        s += "column " + c.name + " " + c.kind + (c.kind == "string" ? " " + std::to_string(c.width) : "") + "\n";
    return s + "index 1 unique nr\n";
}

zt::SqlTokens ParamValue(const Param& p) {
    if (p.value.null) return zt::sqlv::Null();
    if (p.type.type == I) return zt::sqlv::Int(static_cast<int32_t>(p.value.num));
    if (p.type.type == D) return zt::sqlv::Real(p.value.num);
    return zt::sqlv::Str(p.value.text);
}

int CompareValues(const std::string& a, const std::string& b, bool text, bool nullsLow) {
    bool an = a == "NULL", bn = b == "NULL";
    if (an || bn) {
        if (an && bn) return 0;
        return (an ? -1 : 1) * (nullsLow ? 1 : -1);
    }
    if (text) return a < b ? -1 : a > b ? 1 : 0;
    double x = atof(a.c_str()), y = atof(b.c_str());
    return x < y ? -1 : x > y ? 1 : 0;
}

bool Ordered(const std::vector<std::vector<std::string>>& rows, const std::vector<std::pair<int, bool>>& keys,
             const std::vector<ColType>& types, bool nullsLow) {
    for (size_t i = 1; i < rows.size(); i++) {
        for (const auto& k : keys) {
            size_t c = static_cast<size_t>(k.first);
            int r = CompareValues(rows[i - 1][c], rows[i][c], types[c].type == S, nullsLow);
            if (k.second) r = -r;
            if (r < 0) break;
            if (r > 0) return false;
            // reals equal to six decimals may differ beyond: the later keys say nothing
            if (types[c].type == D && rows[i][c] != "NULL") break;
        }
    }
    return true;
}

}  // namespace

Server::Server(const std::vector<Table>& tables) : tables_(tables) {
    if (!Start(true)) return;
    if (sqlite3_open(root_.file("db/grp1.sqlite").c_str(), &db_) != SQLITE_OK || sqlite_register_collations(db_) != 0 ||
        sqlite3_create_function(db_, "zdiv", 2, SQLITE_UTF8, nullptr, Divide, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function(db_, "zmod", 2, SQLITE_UTF8, nullptr, Remainder, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failure_ = "the reference connection: " + std::string(db_ ? sqlite3_errmsg(db_) : "no file");
        return;
    }
    Load(tables);
    ok_ = failure_.empty();
}

Server::~Server() {
    if (db_) sqlite3_close(db_);
    if (client_.ok()) {
        client_.detach();
        client_.finish();
    }
}

bool Server::Start(bool create) {
    if (client_.ok()) client_.finish();
    std::vector<std::string> more;
    // ZELK_DIFF_TRACE=1: the driver logs its statements (Server::Log)
    if (getenv("ZELK_DIFF_TRACE")) more = {"DBSLOG=0400", "DBSLOG_NAME=" + root_.file("dbs.log"), "ZELK_SQL_TRACE=" + std::string(getenv("ZELK_DIFF_TRACE"))};
    client_ = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server", root_.env(more));
    if (!client_.ok()) return failure_ = "the server did not start", false;
    client_.init(zt::InitArgs{});
    client_.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
    session_ = client_.open_session("diff").id;
    if (session_ <= 0) return failure_ = "no session: " + Log(), false;
    for (const Table& t : tables_) {
        if (client_.errno_only(zt::dbsclient::dd_encode_request8(Dd(t), session_)) != 0)
            return failure_ = "dictionary of " + t.name + ": " + Log(), false;
        if (create && client_.table(session_, t.name, 0, T_CRTBL).err != 0)
            return failure_ = "create " + t.name + ": " + Log(), false;
    }
    return true;
}

std::string Server::Log() {
    std::string log = root_.log("dbs_server");
    if (getenv("ZELK_DIFF_TRACE")) log += zt::Installation::read(root_.file("dbs.log"));
    return log;
}

void Server::Load(const std::vector<Table>& tables) {
    std::string sql = "BEGIN;";
    for (const Table& t : tables) {
        sql += "DELETE FROM " + t.sqlName() + ";";
        for (const std::vector<Value>& row : t.rows) {
            std::string cols = "t_Refcntd, t_Refcntu", vals = "0, 0";
            for (size_t i = 0; i < t.columns.size(); i++) {
                cols += ", t_" + t.columns[i].name;
                Value v = row[i];
                if (v.isText) v.text.resize(static_cast<size_t>(t.columns[i].width), ' ');
                vals += ", " + SqlLiteral(v);
            }
            sql += "INSERT INTO " + t.sqlName() + " (" + cols + ") VALUES (" + vals + ");";
        }
    }
    sql += "COMMIT;";
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) failure_ = "load: " + std::string(error);
    sqlite3_free(error);
    tables_ = tables;
    // the session's next read sees the new rows
    if (client_.ok()) client_.transaction(session_, D_COMMIT);
}

Answer Server::Reference(const std::string& sql, const std::vector<ColType>& types) {
    Answer a;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(st)) != SQLITE_ROW) break;
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); i++) {
            int type = sqlite3_column_type(st, i);
            if (type == SQLITE_NULL) row.push_back("NULL");
            else if (i < static_cast<int>(types.size()) && types[static_cast<size_t>(i)].type == S)
                row.push_back(RTrim(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) row.push_back(Number(sqlite3_column_double(st, i)));
            else row.push_back("?" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
        }
        a.rows.push_back(row);
    }
    if (rc != SQLITE_DONE) {
        a.error = true;
        a.text = sqlite3_errmsg(db_);
        a.sqlstate = a.text == "division by zero" ? "22012" : "reference";
        a.rows.clear();
    }
    sqlite3_finalize(st);
    return a;
}

Answer Server::Tree(const Case& c) {
    Answer a;
    int32_t id = nextStmt_++;
    std::string kinds(c.tree.cols.size(), '?');
    // the parameters the tree refers to (a shrunk tree may have lost some)
    std::vector<bool> used(c.params.size());
    std::vector<const Node*> nodes = {&c.tree};
    std::vector<const Expr*> exprs;
    std::vector<const Cond*> conds;
    for (size_t i = 0; i < nodes.size(); i++) {
        for (const Node& k : nodes[i]->kids) nodes.push_back(&k);
        if (nodes[i]->kind == Node::FILTER || (nodes[i]->kind == Node::JOIN && nodes[i]->hasCond))
            conds.push_back(&nodes[i]->cond);
        for (const Expr& e : nodes[i]->exprs) exprs.push_back(&e);
        for (const GroupSpec& g : nodes[i]->groupSpecs) exprs.push_back(&g.arg);
    }
    for (size_t i = 0; i < conds.size(); i++) {
        for (const Cond& k : conds[i]->kids) conds.push_back(&k);
        for (const std::vector<Expr>* v : {&conds[i]->left, &conds[i]->right, &conds[i]->high})
            for (const Expr& e : *v) exprs.push_back(&e);
    }
    for (size_t i = 0; i < exprs.size(); i++) {
        if (exprs[i]->kind == Expr::PARAM) used[static_cast<size_t>(exprs[i]->col)] = true;
        for (const Expr& a : exprs[i]->args) exprs.push_back(&a);
    }
    std::vector<std::pair<int32_t, zt::SqlTokens>> binds;
    for (size_t i = 0; i < c.params.size(); i++)
        if (used[i]) binds.push_back({c.params[i].id, ParamValue(c.params[i])});
    zt::SqlTokens tree;
    tree.bytes = TreeBytes(c.tree, c.tables, c.params);
    std::vector<zt::SqlTokens> packets = {p::Prepare(id, tree), p::Attach(id, session_)};
    if (!binds.empty()) packets.push_back(p::BindParams(id, binds));
    packets.push_back(p::Exec(id));
    packets.push_back(p::Fetch(id, 5000));
    packets.push_back(p::Stmt(id, TOKEN_DESTROY));
    zt::SqlTokens request;
    for (const zt::SqlTokens& x : packets) request.add(x);
    std::string reply = client_.sql_packet(request.bytes);
    if (client_.eof() || !client_.ok()) {
        a.crashed = true;
        Start(false);
        return a;
    }
    try {
        bool end = false;
        for (const zt::SqlReply& x : zt::DecodeSqlReplies(reply)) {
            if (x.token == TOKEN_DIAG && !a.error) {
                a.error = true;
                a.sqlstate = x.sqlstate;
                a.text = std::to_string(x.code) + " " + x.text;
            }
            if (x.token == TOKEN_ROWS)
                for (const std::vector<std::string>& row : zt::DecodeSqlRows(x.rows, x.count, kinds)) {
                    std::vector<std::string> out;
                    for (size_t i = 0; i < row.size(); i++) out.push_back(Canonical(row[i], c.tree.cols[i]));
                    a.rows.push_back(out);
                }
            end = end || x.token == TOKEN_END;
        }
        if (!end && !a.error) {
            a.error = true;
            a.sqlstate = "no end";
            a.text = "the rows did not end in one fetch";
        }
    } catch (const std::exception& e) {
        a.error = true;
        a.sqlstate = "framing";
        a.text = e.what();
    }
    if (a.error) a.rows.clear();
    return a;
}

Answer Server::Query(const Case& c) {
    Answer a;
    std::vector<std::pair<int, int>> types = QueryOutTypes(c.query, c.tables);
    std::vector<zt::OutCol> out;
    std::vector<ColType> model;
    for (const auto& t : types) {
        out.push_back(zt::OutCol{0, 0, "", t.first, t.second, 1});
        model.push_back(ColType{t.first == 6 ? S : t.first == 5 ? D : I, t.second});
    }
    zt::QueryReply r = client_.query(0, session_, QueryBytes(c.query, c.tables), true);
    for (int i = 0; !client_.eof(); i++) {
        if (r.token == zt::QR_ERROR || r.token == zt::QR_DD_MISSING || r.token < 0 || i > 100) {
            a.error = true;
            a.sqlstate = std::to_string(r.token) + "/" + std::to_string(r.err);
            a.text = r.text;
            break;
        }
        for (const std::string& line : zt::query_rows(r, out, "\x01")) {
            std::vector<std::string> row;
            size_t start = 0;
            for (size_t k = 0; k < out.size(); k++) {
                size_t sep = line.find('\x01', start);
                std::string v = line.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
                row.push_back(Canonical(v, model[k]));
                start = sep == std::string::npos ? line.size() : sep + 1;
            }
            a.rows.push_back(row);
        }
        if (r.token == zt::QR_FETCH_END) break;
        r = client_.query(r.handle, session_, zt::QueryTokens().fetch().end_msg().bytes, true);
    }
    if (client_.eof() || !client_.ok()) {
        a.crashed = true;
        Start(false);
        return a;
    }
    if (r.handle) client_.query(0, session_, zt::QueryTokens().close({r.handle}).end_msg().bytes, false);
    if (a.error) a.rows.clear();
    return a;
}

std::string AnswerText(const Answer& a) {
    if (a.crashed) return "(the server ended)\n";
    if (a.error) return "(error " + a.sqlstate + ": " + a.text + ")\n";
    std::string s;
    for (const std::vector<std::string>& row : a.rows) {
        for (size_t i = 0; i < row.size(); i++) s += (i ? " | " : "  ") + row[i];
        s += "\n";
    }
    return s.empty() ? "(no rows)\n" : s;
}

std::string Compare(const Answer& want, const Answer& got, const std::vector<std::pair<int, bool>>& ordered,
                    const std::vector<ColType>& types) {
    if (got.crashed) return "the server ended";
    if (want.error && want.sqlstate != "22012") return "the reference SQL failed: " + want.text;
    if (want.error) return got.error && got.sqlstate == "22012" ? "" : "SQLite's answer is division by zero";
    if (got.error) return "a diagnostic where SQLite answers";
    std::vector<std::vector<std::string>> a = want.rows, b = got.rows;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return "other rows";
    if (!ordered.empty() && !Ordered(got.rows, ordered, types, true) && !Ordered(got.rows, ordered, types, false))
        return "rows out of order";
    return "";
}

}  // namespace zd
