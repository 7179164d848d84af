// The query side of the driver protocol's client: an encoder of the query
// tokens that follow the query request's handle and session id, and a
// decoder of the query reply (missing dictionaries, rows with their
// continuation or end mark, success, errors).
//
//   zt::QueryTokens t;
//   t.sel().tables(0, {{"kunde", 1}}).outcols({{0, 0, "nr", 3, 4, 1}}).end_query().fetch().end_msg();
//   zt::QueryReply r = client.query(0, session, t.bytes, true);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"

namespace zt {

enum : int {
    QT_AND = 161, QT_OR = 160, QT_END_LIST = 166, QT_END_EXPR = 164, QT_END_QUERY = 178,
    QR_DD_MISSING = 220, QR_FETCH_CONT = 221, QR_FETCH_END = 222, QR_SUCCESS = 223, QR_ERROR = 229,
};

struct OutCol {
    int kind = 0;      // 0 plain .. 10 EXISTS
    int table = 0;     // index into the table list
    std::string name;
    int type = 3, width = 4, depth = 1;
};
struct InCol {
    int number = 0, type = 3, width = 4, depth = 1;
};

// Query tokens; each function appends one token and its payload.
struct QueryTokens : DbsEncoder {
    QueryTokens& i8(int v) { return DbsEncoder::i8(v), *this; }
    QueryTokens& i16(int v) { return DbsEncoder::i16(v), *this; }
    QueryTokens& i32(int32_t v) { return DbsEncoder::i32(v), *this; }
    QueryTokens& str(const std::string& v) { return DbsEncoder::str(v), *this; }
    QueryTokens& raw(const std::string& v) { return DbsEncoder::raw(v), *this; }
    QueryTokens& tok(int t) { return i8(t); }
    QueryTokens& name8(const std::string& s);
    // Requests.
    QueryTokens& sel() { return tok(200); }
    QueryTokens& del() { return tok(212); }
    QueryTokens& upd() { return tok(213); }
    QueryTokens& fetch() { return tok(203); }
    QueryTokens& exec() { return tok(214); }
    QueryTokens& end_msg() { return tok(206); }
    QueryTokens& handles(int token, const std::vector<int32_t>& list);
    QueryTokens& brk(const std::vector<int32_t>& list) { return handles(204, list); }
    QueryTokens& close(const std::vector<int32_t>& list) { return handles(205, list); }
    QueryTokens& compnr(int n) { return tok(207), i16(n), *this; }
    QueryTokens& nr_rows(int32_t n) { return tok(208), i32(n), *this; }
    QueryTokens& prepared() { return tok(209); }
    QueryTokens& allowed(const std::vector<int>& compnrs);
    QueryTokens& timeout(int32_t seconds) { return tok(215), i32(seconds), *this; }
    // A value list (201 host values, 210 subquery results): count, then
    // per value its slot and a value below.
    QueryTokens& hvars(int n) { return tok(201), i8(n), *this; }
    QueryTokens& subq_result(int n) { return tok(210), i8(n), *this; }
    QueryTokens& slot(int n) { return i8(n), *this; }
    QueryTokens& incols_rows(const std::string& image, int32_t rows);
    // Statement sections.
    QueryTokens& tables(int compnr, const std::vector<std::pair<std::string, int>>& list);
    QueryTokens& query_tbl(const std::vector<int>& indexes);
    QueryTokens& outcols(const std::vector<OutCol>& cols);
    QueryTokens& incols(const std::vector<InCol>& cols);
    QueryTokens& map(const std::vector<std::pair<int, int>>& pairs);
    QueryTokens& hostvar(int n) { return tok(175), i8(n), *this; }
    QueryTokens& subq_var(int n) { return tok(182), i8(n), *this; }
    QueryTokens& update_spec(int n) { return tok(184), i16(n), *this; }   // then n x (text, operand)
    QueryTokens& rds_full(int32_t n) { return tok(185), i32(n), *this; }
    QueryTokens& qid(int32_t n) { return tok(183), i32(n), *this; }
    QueryTokens& where() { return tok(173); }   // then a condition and end_expr()
    QueryTokens& having() { return tok(174); }
    QueryTokens& group_by(const std::vector<int>& ids);
    QueryTokens& order_by(const std::vector<std::pair<int, int>>& items);
    QueryTokens& hints(int n) { return tok(186), i8(n), *this; }          // then n hints
    QueryTokens& end_query() { return tok(QT_END_QUERY); }
    QueryTokens& end_expr() { return tok(QT_END_EXPR); }
    QueryTokens& end_list() { return tok(QT_END_LIST); }
    QueryTokens& text(const std::string& s) { return str(s), *this; }
    // Operands.
    QueryTokens& nop() { return tok(163); }
    QueryTokens& s(const std::string& v) { return tok(33), str(v), *this; }
    QueryTokens& l(int32_t v) { return tok(34), i32(v), *this; }
    QueryTokens& d(double v, int digits, int rounding);
    QueryTokens& set(int type, int width, const std::string& image, int32_t rows);
    QueryTokens& col(int table, const std::string& name) { return tok(40), i8(table), str(name), *this; }
    QueryTokens& having_col(int table, const std::string& name, int kind) {
        return tok(42), i8(table), str(name), i8(kind), *this;
    }
    QueryTokens& host(int n) { return tok(43), i8(n), *this; }
    QueryTokens& subq_slot(int n) { return tok(52), i8(n), *this; }
    QueryTokens& compnr_tbl(int table) { return tok(46), i8(table), *this; }
    QueryTokens& compnr_oper() { return tok(47); }                           // then an operand
    QueryTokens& subquery(int kind, int table = -1, const std::string& name = "");  // then a statement
    QueryTokens& combined(int n) { return tok(50), i8(n), *this; }           // then n operands
    QueryTokens& sub(int oper) { return tok(oper); }                         // then 2 (158: 4) operands
    QueryTokens& incol(int n) { return tok(165), i16(n), *this; }
};

struct QueryReply {
    int32_t handle = 0;
    int token = -1;               // -1: nothing after the handle
    std::vector<Missing> missing; // 220
    int32_t image_bytes = 0;      // 221, 222
    int32_t rows = 0;
    std::string image;
    int32_t err = 0;              // 229
    std::string text;
};

// Decodes a reply from bytes (the handle and, when more bytes follow, the body).
QueryReply decode_query_reply(const std::string& bytes);

}  // namespace zt
