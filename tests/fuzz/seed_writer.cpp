// Writes the seeds of the binary-protocol harnesses from the client
// library's encoders: request streams as a client sends them (dbs_request)
// and query token streams (query). Run by hand after a format change:
//   build/dev/bin/fuzz_seed_writer tests/fuzz/corpus
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbsquery.h"
#include "dbsclient/dd_builder.h"

namespace {

using zt::QueryTokens;

void write(const std::string& dir, const std::string& name, const std::string& bytes) {
    mkdir(dir.c_str(), 0775);
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fprintf(stderr, "seed_writer: cannot write %s/%s\n", dir.c_str(), name.c_str());
}

std::string init_and_session() {
    zt::InitArgs a;
    a.langs = {{"de", 'a'}, {"en", 'b'}};
    return zt::encode_init(a) + zt::encode_open_session("shell");
}

std::vector<std::string> request_streams() {
    const std::string dd = "table ART compnr 1\ncolumn nr long\ncolumn name string 20\nindex 1 unique nr\n";
    zt::Role role{"sales", {{{"ART:*", 2, "a > 1"}, {"ART:001", 1, ""}}, {{"CUS:002", 3, ""}}}};
    zt::BlobArgs blob;
    blob.session = 1;
    blob.table = "DOC";
    blob.column = "body";
    blob.length = 4;
    blob.data = "abcd";
    QueryTokens q;
    q.sel().tables(1, {{"ART", 1}}).outcols({{0, 0, "nr"}}).where().tok(1).col(0, "nr").l(4).end_expr();
    q.end_query().fetch().end_msg();
    const std::string start = init_and_session();
    return {
        start + zt::encode_close_session(1, 2) + zt::encode_detach(),
        start + zt::dbsclient::dd_encode_request8(dd, 1) + zt::encode_table(1, "ART", 1, 8, 0, 0) +
            zt::encode_transaction(1, 1, 5) + zt::encode_read_eq(1, "ART", 1, 0, std::string("\0\0\0\4", 4)),
        start + zt::encode_roles({role, zt::Role{"empty", {}}}) + zt::encode_auditcols(0, {{"ART:000:col", 2}}) +
            zt::encode_compnr("spec", {{"ART", {{1, {2, 3}}}}}),
        start + zt::encode_update(1, {{"ART", 1, std::string(28, 'x'), 1}}) +
            zt::encode_alter_table("ART", 0x10001, 1, 1, "data"),
        start + zt::encode_blob(blob) + zt::encode_exec_session(1, 2, "abcdefghijklmnopqrst") +
            zt::encode_driver_command(1, "ping") + zt::encode_sql_packet("packet"),
        start + zt::encode_query(0, 1, q.bytes) + zt::encode_transaction(1, 0x8005),
    };
}

std::vector<std::string> query_streams() {
    std::vector<std::string> out;
    QueryTokens a;
    a.sel().tables(5, {{"kunde", 1}, {"auftrag", 2}}).query_tbl({});
    a.outcols({{0, 0, "nr"}, {7, 1, "", 3, 4, 1}}).incols({{7, 3, 4, 1}, {8, 6, 10, 1}}).map({{0, 1}});
    a.hostvar(1).subq_var(0).rds_full(3).qid(4711);
    a.where().tok(1).col(0, "nr").l(42).end_expr();
    a.group_by({0}).having().tok(3).having_col(1, "betrag", 3).l(100).end_expr();
    a.order_by({{1, 1}, {0, 0}});
    a.hints(3).i8(1).i32(10).i8(5).str("FULL(a)").i8(7);
    a.end_query().end_msg();
    out.push_back(a.bytes);
    QueryTokens b;
    b.sel().tables(0, {{"kunde", 1}}).outcols({{0, 0, "nr"}}).where();
    b.tok(1).col(0, "nr").set(3, 4, std::string("\0\0\0\1\0\0\0\2", 8), 2);
    b.tok(zt::QT_AND).tok(2).col(0, "name").s("a%").tok(zt::QT_OR).tok(1).col(0, "nr").sub(150).col(0, "nr").l(1);
    b.end_expr().end_query().hvars(1).slot(0).s("x").fetch().end_msg();
    b.nr_rows(10).fetch().end_msg();
    b.close({1}).end_msg();
    out.push_back(b.bytes);
    QueryTokens c;
    c.upd().tables(0, {{"kunde", 1}}).update_spec(1).text("name").s("neu").where().tok(1).col(0, "nr").host(0);
    c.end_expr().end_query().hvars(1).slot(0).l(7).exec().end_msg();
    out.push_back(c.bytes);
    QueryTokens d;
    d.sel().tables(0, {{"kunde", 1}}).outcols({{10, 0, ""}}).where().tok(1).col(0, "nr");
    d.subquery(1).sel().tables(0, {{"auftrag", 2}}).outcols({{0, 0, "knr"}}).end_query();
    d.end_expr().end_query().compnr(3).allowed({1, 2}).timeout(5).prepared().end_msg();
    out.push_back(d.bytes);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seed_writer CORPUS-DIR\n");
        return 2;
    }
    const std::string root = argv[1];
    std::vector<std::string> r = request_streams();
    for (size_t i = 0; i < r.size(); ++i) write(root + "/dbs_request", "seed-" + std::to_string(i), r[i]);
    std::vector<std::string> q = query_streams();
    for (size_t i = 0; i < q.size(); ++i) write(root + "/query", "seed-" + std::to_string(i), q[i]);
    return 0;
}
