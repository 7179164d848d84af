// The SQL network protocol's client side (the remote driver's part): an
// encoder of token-string items and of execution trees in the reader's
// prefix order, and a decoder of result rows. Written apart from the agent's
// token string, so the two check each other.
//
//   zt::SqlTokens t = zt::sqlt::Project(false, {zt::sqlt::Col(0, 1)},
//                         zt::sqlt::Table("ttabc", 1));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// Items, integers low byte first.
struct SqlTokens {
    std::string bytes;
    SqlTokens& bs1(int v);
    SqlTokens& bs2(int v);
    SqlTokens& bs4(int32_t v);
    SqlTokens& bs8(int64_t v);
    SqlTokens& dbl(double v);
    SqlTokens& mem(const std::string& s);
    SqlTokens& token(int t);
    SqlTokens& boolean(bool b) { return bs1(b ? 1 : 0); }
    SqlTokens& add(const SqlTokens& other) { return bytes += other.bytes, *this; }
    // Lowercase hexadecimal, two digits a byte.
    std::string hex() const;
    static SqlTokens FromHex(const std::string& hex);  // blanks are skipped
    // One request of several packets, in their order.
    static SqlTokens Join(const std::vector<SqlTokens>& packets);
};

// Execution-tree nodes: each returns the node's items with its operands.
namespace sqlt {
using E = SqlTokens;
using List = std::vector<SqlTokens>;

E Null();  // token 40: no condition, no expression
// Value expressions.
E Int(int32_t v);
E Str(const std::string& s);
E Real(double v);
E Date(int32_t day);
E Timestamp(int64_t seconds);
E Raw(const std::string& bytes);
E Col(int level, int index);
E Param(int32_t id, int typeToken, int32_t length = 0, int32_t depth = 1);
E Binary(int token, const E& left, const E& right);  // 500..504, 510, 520
E Substr(const E& source, const E& start, const E& length);
E Trim(int specToken, const E& character, const E& source);
E ReinterpretCast(int typeToken, const E& operand);
E Cast(int typeToken, int32_t length, bool fixed, const List& args);
E Extract(int fieldToken, const List& args);
E Function(int token, const List& args);               // 570, 573, 574
E MLFunction(int token, int32_t language, const List& args);  // 575..577
E SimpleCase(const E& operand, const std::vector<std::pair<E, E>>& whens, const E& elseExpr);
E SearchedCase(const std::vector<std::pair<E, E>>& whens, const E& elseExpr);
E Coalesce(const List& exprs);
E ScalarSubquery(const E& rs);
E TextContent(const E& a, const E& b, int32_t c);
E PTFunc(const std::string& name, const List& args);
// Search conditions.
E And(const List& conds);
E Or(const List& conds);
E Not(const E& cond);
E Compare(int token, const List& left, const List& right);  // 410..415
E Between(const List& value, const List& low, const List& high);
E InSet(const E& value, const List& set);
E LikeRegexp(const E& value, const E& pattern);
E LikeAnsi(const E& value, const E& pattern, const E& escape);
E InSubquery(const E& value, const E& rs);
E Exists(const E& rs);
E IsNull(const E& value);
// Row sources.
E Project(bool distinct, const List& exprs, const E& child);
E Prepare(const E& child);
E Filter(const E& cond, const E& child);
struct SortSpec {
    int column, language;
    bool descending;
};
E Sort(const std::vector<SortSpec>& specs, const E& child);
struct GroupSpec {
    int token;     // 60 column, 61 COUNT(*), 62..66 set functions
    int column = 0, language = 0;
    E expr;
};
E Group(const std::vector<std::pair<int, int>>& columns, const std::vector<GroupSpec>& specs, const E& child);
E ConstLeftOuterJoin(const E& cond, const E& child);
E Join(int joinTypeToken, const E& cond, const E& left, const E& right);
// Without key parts: token 1003; with them: 1002, the parts and the
// direction token (40, 50 or 51).
E Table(const std::string& name, int compnr, const std::vector<int>& keyParts = {}, int directionToken = 40);
E Union(bool all, const E& left, const E& right);
// hints: the items between 310 and the terminator.
E Hints(const E& hints, const E& child);
// Data-changing statements.
E Delete(const std::string& name, int compnr, const E& where);
E Update(const std::string& name, int compnr, const std::vector<std::pair<int32_t, E>>& sets, const E& where);
}  // namespace sqlt

// Typed values of bound parameters.
namespace sqlv {
using E = SqlTokens;
E Null();
E Str(const std::string& s);
E Int(int32_t v);
E Real(double v);
E Date(int32_t day);
E Timestamp(int64_t seconds);
E IntervalDays(int32_t days);
E IntervalSeconds(int64_t seconds);
E Raw(const std::string& bytes);
E Array(const std::vector<SqlTokens>& elements);
}  // namespace sqlv

// One value of a result row: NULL, or by its kind ('i' and 'l' in i, 'd'
// in d, 's' bytes in s, 'm' its language up to the first NUL in lang and
// its text in s), the bytes borrowed from the reply.
struct SqlValue {
    bool null = true;
    char kind = 0;
    int64_t i = 0;
    double d = 0;
    std::string_view s, lang;
};
// The row at pos of bytes into values, one per column of kinds (as for
// DecodeSqlRows); a repeated value keeps what values holds from the row
// before, which first says there is none of. The position after the row.
// Throws std::runtime_error on bytes that do not follow the encoding.
size_t DecodeSqlRow(std::string_view bytes, size_t pos, const std::string& kinds, SqlValue* values, bool first);

// Result rows: the values of n columns, each by its column's kind: 'i'
// bs4, 'l' bs8, 'd' double, 's' memory, 'm' language and text, '?' by
// the value's own item tag (one of the first four). A value is
// "NULL" or its text ("7", "abc", "de:text"); repeated values are resolved.
// Throws std::runtime_error on bytes that do not follow the encoding.
std::vector<std::vector<std::string>> DecodeSqlRows(const std::string& bytes, int32_t rowCount,
                                                    const std::string& kinds, size_t* used = nullptr);

// Packets of an SQL-packet request: a bs4 body length, then the body.
namespace sqlp {
SqlTokens Stmt(int32_t id, int type, const SqlTokens& payload = SqlTokens());  // scope 1
SqlTokens Driver(int type, const SqlTokens& payload = SqlTokens());            // scope 3
SqlTokens Prepare(int32_t id, const SqlTokens& tree, int32_t kind = 0);
SqlTokens Attach(int32_t id, int32_t session = 1);
// (parameter id, typed value) pairs (sqlv).
SqlTokens BindParams(int32_t id, const std::vector<std::pair<int32_t, SqlTokens>>& values);
SqlTokens Exec(int32_t id);
SqlTokens Fetch(int32_t id, int32_t maxRows);
SqlTokens SkipRows(int32_t id, int32_t n);
}  // namespace sqlp

// One reply packet, by its token: 7 level; 27 tables ("name/compnr");
// 29 stmt, state, sqlstate, code, text; 200 stmt, count, rows (the row
// bytes); 201 stmt; 210 stmt, count.
struct SqlReply {
    int token = 0;
    int32_t stmt = 0, count = 0, state = 0, code = 0, level = 0;
    std::string sqlstate, text, rows;
    std::vector<std::string> tables;
};
// Throws std::runtime_error on bytes that do not follow the framing.
std::vector<SqlReply> DecodeSqlReplies(const std::string& bytes);

}  // namespace zt
