// Writes the seeds of the binary-protocol harnesses from the client
// library's encoders: request streams as a client sends them (dbs_request),
// query token streams (query) and RDS stream images (rds_image). Run by hand after a format change:
//   build/dev/tests/bin/fuzz_seed_writer tests/fuzz/corpus
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbsquery.h"
#include "dbsclient/dd_builder.h"
#include "platform/stream/stream.h"
#include "qp/qs_rds.h"
#include "rds/rds.h"

namespace {

using zt::QueryTokens;

// Builds sample inputs in memory with the client library's encoders and stores each as a numbered
// file in a folder per harness. main gathers three lists of byte strings, and an entry's place in
// its list becomes the number in its file name, so moving an entry renames its seed. The request
// streams share one opening, the query streams come from token builders, and the images come from
// RDSs that are filled, written out and closed. mkdir makes one level, so the corpus directory
// itself must exist already; a failed write is reported on stderr and the run goes on.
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

// A big-endian 32-bit number, as the administrative driver commands read it.
std::string be32(uint32_t v) {
    // Each cast keeps the low eight bits of the shifted value, so the result does not depend on
    // the host's byte order: 107 gives the bytes 0, 0, 0, 107 and 1025 gives 0, 0, 4, 1.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Driver commands as a database driver hands them to the administrative
// commands: a com_code, then the command's bytes.
std::string admin_commands() {
    // The 02001 below is octal, 1025 in decimal. The length 25 counts three control bytes and 22
    // printable characters, without the literal's closing NUL; it has to follow any change of that
    // text.
    std::string out;
    for (const std::string& c : {be32(1) + "tt_sql_trace=1", be32(1) + "FUZZ_SEED=1", be32(5) + be32(02001),
                                 be32(5) + be32(1), be32(6) + std::string("\2xyFUZZ_A=1\1FUZZ_B=2\1none", 25),
                                 be32(8) + "ARTTABLE", be32(8) + "ART", be32(9) + be32(102), be32(9) + be32(107),
                                 be32(42)})
        out += zt::encode_driver_command(1, c);
    return out;
}

std::vector<std::string> request_streams() {
    const std::string dd = "table ART compnr 1\ncolumn nr long\ncolumn name string 20\nindex 1 unique nr\n";
    zt::Role role{"sales", {{{"ART:*", 2, "a > 1"}, {"ART:001", 1, ""}}, {{"CUS:002", 3, ""}}}};
    zt::BlobArgs blob;
    blob.session = 1;
    blob.table = "DOC";
    blob.column = "body";
    // Set by hand to the four bytes of data, so the two must change together.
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
        start + admin_commands() + zt::encode_detach(),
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
    // The eight bytes are two four-byte values, 1 and 2 in big-endian order, matching the 4 and
    // the 2 passed around them.
    b.tok(1).col(0, "nr").set(3, 4, std::string("\0\0\0\1\0\0\0\2", 8), 2);
    b.tok(zt::QT_AND).tok(2).col(0, "name").s("a%").tok(zt::QT_OR).tok(1).col(0, "nr").sub(150).col(0, "nr").l(1);
    b.end_expr().end_query().hvars(1).slot(0).s("x").fetch().end_msg();
    // The same builder goes on after end_msg, so this seed holds three messages in a row: the
    // query with its first fetch, a further fetch, and the close.
    b.nr_rows(10).fetch().end_msg();
    b.close({1}).end_msg();
    out.push_back(b.bytes);
    QueryTokens c;
    c.upd().tables(0, {{"kunde", 1}}).update_spec(1).text("name").s("neu").where().tok(1).col(0, "nr").host(0);
    // The condition names host 0, and slot 0 gives the value 7 for it before exec.
    c.end_expr().end_query().hvars(1).slot(0).l(7).exec().end_msg();
    out.push_back(c.bytes);
    QueryTokens d;
    d.sel().tables(0, {{"kunde", 1}}).outcols({{10, 0, ""}}).where().tok(1).col(0, "nr");
    // The inner query is closed by its own end_query here; the outer expression and the outer
    // query are still open and end on the next line.
    d.subquery(1).sel().tables(0, {{"auftrag", 2}}).outcols({{0, 0, "knr"}}).end_query();
    d.end_expr().end_query().compnr(3).allowed({1, 2}).timeout(5).prepared().end_msg();
    out.push_back(d.bytes);
    return out;
}

// Stream images of RDSs of the harness's layouts: the choice byte, then
// the image.
std::string image_of(int choice, RDS* rds, const std::vector<std::string>& rows) {
    for (const std::string& r : rows) (rds->flags & RDS_SORTED) ? rds_add_distinct(rds, r.data()) : rds_append(rds, r.data());
    al_stream* out = smemopen_grow(256, 0, "w");
    rds_write_stream(rds, out);
    // Flushed before the buffer is asked for, so that bytes still held by the stream are counted
    // in n.
    sflush(out);
    unsigned char* start = nullptr;
    int32_t n = 0;
    smem_get_buffer(out, &start, &n);
    // The digit is right for choices 0 to 9. The image is copied by pointer and length, as it may
    // contain NULs, and before sclose, since start points into the stream's memory.
    std::string bytes(1, static_cast<char>('0' + choice));
    bytes.append(reinterpret_cast<char*>(start), static_cast<size_t>(n));
    sclose(out);
    rds_close(rds);
    return bytes;
}

// Lays the columns end to end without padding: widths 4, 8 and 8 give the offsets 0, 4 and 12 and
// a row length of 20. A size of 0 means that the row length is used as the size.
RDS* open_layout(uint32_t flags, std::vector<std::pair<int, int>> cols, int32_t size) {
    std::vector<RDS_COL> c;
    int32_t len = 0;
    for (auto [type, width] : cols) {
        RDS_COL col{};
        col.type = type;
        col.width = static_cast<uint16_t>(width);
        col.dept = 1;
        col.offset = static_cast<uint16_t>(len);
        len += width;
        c.push_back(col);
    }
    return rds_open(flags, 0, size > 0 ? size : len, len, static_cast<int32_t>(c.size()), c.data());
}

std::vector<std::string> rds_images() {
    // Row bytes are written out by hand and handed on without a length, so each row must fill its
    // layout exactly.
    const std::string lng1("\0\0\0\1", 4), lng2("\0\0\1\0", 4);
    std::vector<std::string> out;
    // Rows of 4 + 8 + 8 = 20 bytes, while the size passed is 37. The first two rows are identical.
    out.push_back(image_of(0, open_layout(RDS_PACKED, {{RDS_LNG, 4}, {RDS_VSTR, 8}, {RDS_VRAW, 8}}, 4 + 20 + 9 + 4),
                           {lng1 + "AB  C   " + std::string("\1\0\2\0\0\0\0\0", 8),
                            lng1 + "AB  C   " + std::string("\1\0\2\0\0\0\0\0", 8),
                            lng2 + "xyz     " + std::string(8, '\0')}));
    // The eight bytes ending in f0 3f are the double 1.0 as a little-endian machine stores it; the
    // second row holds 0.0.
    out.push_back(image_of(1, open_layout(RDS_PLAIN, {{RDS_LNG, 4}, {RDS_DBL, 8}}, 0),
                           {lng1 + std::string("\0\0\0\0\0\0\xf0\x3f", 8), lng2 + std::string(8, '\0')}));
    out.push_back(image_of(2, open_layout(RDS_PLAIN | RDS_BITMAP, {{RDS_SHT, 2}, {RDS_STR, 6}}, 0),
                           {std::string("\0\7abcdef", 8), std::string("\0\1      ", 8)}));
    out.push_back(image_of(3, rds_open_set(5, 4, RDS_LNG), {lng2, lng1}));
    // Both strings are padded to the width of 10, and they are added against alphabetical order.
    out.push_back(image_of(4, rds_open_set(5, 10, RDS_STR), {"second    ", "first     "}));
    return out;
}

}  // namespace

void write_peer_seeds(const std::string& root);  // seed_writer_peers.cpp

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
    std::vector<std::string> images = rds_images();
    for (size_t i = 0; i < images.size(); ++i) write(root + "/rds_image", "seed-" + std::to_string(i), images[i]);
    write_peer_seeds(root);
    return 0;
}
