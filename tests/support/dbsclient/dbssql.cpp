// The SQL network protocol's client side: items, tree nodes, row decoding.
#include "dbsclient/dbssql.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace zt {

namespace {

// Writes the low n bytes of v, lowest first: 552 (hex 0228) in two bytes is 28 02. This is the
// reverse of DbsEncoder's order.
void le(std::string& out, uint64_t v, int n) {
    for (int i = 0; i < n; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The count of a list, a signed two-byte item: a longer list cannot be said.
int Count2(size_t n) {
    // The check comes before the narrowing, since 40000 entries would otherwise read back as a
    // negative count.
    if (n > 32767)
        throw std::length_error("a list of " + std::to_string(n) + " entries: a list holds at most 32767 entries");
    return static_cast<int>(n);
}

}  // namespace

// Every item starts with a tag byte that fixes its kind and width: 1, 2, 3 and 4 for integers of
// 1, 2, 4 and 8 bytes, 5 for a double, 6 for memory, 7 for a token. Reader::at checks the same
// tags when decoding.
SqlTokens& SqlTokens::bs1(int v) { return bytes.push_back(1), bytes.push_back(static_cast<char>(v)), *this; }
SqlTokens& SqlTokens::bs2(int v) { return bytes.push_back(2), le(bytes, static_cast<uint16_t>(v), 2), *this; }
SqlTokens& SqlTokens::bs4(int32_t v) { return bytes.push_back(3), le(bytes, static_cast<uint32_t>(v), 4), *this; }
SqlTokens& SqlTokens::bs8(int64_t v) { return bytes.push_back(4), le(bytes, static_cast<uint64_t>(v), 8), *this; }
SqlTokens& SqlTokens::dbl(double v) {
    uint64_t bits;
    // Going through the integer's bits lets le fix the byte order, so the result does not depend
    // on the host's.
    memcpy(&bits, &v, sizeof bits);
    return bytes.push_back(5), le(bytes, bits, 8), *this;
}
SqlTokens& SqlTokens::mem(const std::string& s) {
    // The length field is two unsigned bytes. Throwing before the first push_back leaves the
    // tokens as they were.
    if (s.size() > 65535)
        throw std::length_error("a memory item of " + std::to_string(s.size()) + " bytes: it holds at most 65535");
    bytes.push_back(6);
    le(bytes, static_cast<uint16_t>(s.size()), 2);
    return bytes += s, *this;
}
// Same two bytes as bs2 but under tag 7, so a token cannot be taken for a number: token(40) is 07
// 28 00.
SqlTokens& SqlTokens::token(int t) { return bytes.push_back(7), le(bytes, static_cast<uint16_t>(t), 2), *this; }

std::string SqlTokens::hex() const {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: with a signed char, bytes from 80 up would give negative
    // indexes into digits.
    for (unsigned char c : bytes) out.push_back(digits[c >> 4]), out.push_back(digits[c & 15]);
    return out;
}

SqlTokens SqlTokens::Join(const std::vector<SqlTokens>& packets) {
    SqlTokens r;
    for (const SqlTokens& x : packets) r.add(x);
    return r;
}

SqlTokens SqlTokens::FromHex(const std::string& hex) {
    SqlTokens t;
    // The first digit of a pair waits here, -1 meaning none. A single digit left at the end is
    // dropped.
    int high = -1;
    for (char c : hex) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        // Whatever is not 0-9 or a-f is skipped, so "07 28 00" may have spaces; capital A-F are
        // skipped too, which shifts the pairing of the digits after them.
        if (v < 0) continue;
        if (high < 0) high = v;
        else t.bytes.push_back(static_cast<char>(high * 16 + v)), high = -1;
    }
    return t;
}

namespace sqlt {

namespace {

E Tok(int t) { return E().token(t); }
// Writes the elements without a count. The caller puts the count first, because its width differs:
// two bytes through Count2 in most lists, four in Coalesce and PTFunc.
E Items(const List& list) {
    E out;
    for (const E& e : list) out.add(e);
    return out;
}
// Fixes the name at 8 bytes, NUL-padded or cut. Since it then goes through mem, a length of 8
// still precedes it, unlike in QueryTokens::name8.
std::string Name8(const std::string& name) {
    std::string n = name.substr(0, 8);
    n.resize(8, '\0');
    return n;
}

}  // namespace

E Null() { return Tok(40); }
E Int(int32_t v) { return Tok(552).bs4(v); }
E Str(const std::string& s) { return Tok(551).mem(s); }
E Real(double v) { return Tok(553).dbl(v); }
E Date(int32_t day) { return Tok(554).bs4(day); }
E Timestamp(int64_t seconds) { return Tok(555).bs8(seconds); }
E Raw(const std::string& bytes) { return Tok(558).mem(bytes); }
E Col(int level, int index) { return Tok(540).bs2(level).bs2(index); }
E Param(int32_t id, int typeToken, int32_t length, int32_t depth) {
    return Tok(541).bs4(id).token(typeToken).bs4(length).bs4(depth);
}
// Trees are written in prefix order, the node's token before its operands. Binary(t, Int(1),
// Int(2)) gives t, 552, 1, 552, 2, with no count because the number of operands is fixed.
E Binary(int token, const E& left, const E& right) { return Tok(token).add(left).add(right); }
E Substr(const E& source, const E& start, const E& length) { return Tok(511).add(source).add(start).add(length); }
E Trim(int specToken, const E& character, const E& source) {
    return Tok(512).token(specToken).add(character).add(source);
}
E ReinterpretCast(int typeToken, const E& operand) { return Tok(530).token(typeToken).add(operand); }
E Cast(int typeToken, int32_t length, bool fixed, const List& args) {
    return Tok(571).token(typeToken).bs4(length).bs1(fixed ? 1 : 0).bs2(Count2(args.size())).add(Items(args));
}
E Extract(int fieldToken, const List& args) {
    return Tok(572).token(fieldToken).bs2(Count2(args.size())).add(Items(args));
}
E Function(int token, const List& args) { return Tok(token).bs2(Count2(args.size())).add(Items(args)); }
E MLFunction(int token, int32_t language, const List& args) {
    return Tok(token).bs4(language).bs2(Count2(args.size())).add(Items(args));
}
// The count is of pairs, not expressions: two branches give 2 and then four expressions. elseExpr
// follows without a mark of its presence, so the caller must always supply a complete expression.
E SimpleCase(const E& operand, const std::vector<std::pair<E, E>>& whens, const E& elseExpr) {
    E out = Tok(559).add(operand).bs4(static_cast<int32_t>(whens.size()));
    for (const auto& w : whens) out.add(w.first).add(w.second);
    return out.add(elseExpr);
}
E SearchedCase(const std::vector<std::pair<E, E>>& whens, const E& elseExpr) {
    E out = Tok(562).bs4(static_cast<int32_t>(whens.size()));
    for (const auto& w : whens) out.add(w.first).add(w.second);
    return out.add(elseExpr);
}
E Coalesce(const List& exprs) { return Tok(563).bs4(static_cast<int32_t>(exprs.size())).add(Items(exprs)); }
E ScalarSubquery(const E& rs) { return Tok(550).add(rs); }
E TextContent(const E& a, const E& b, int32_t c) { return Tok(560).add(a).add(b).bs4(c); }
E PTFunc(const std::string& name, const List& args) {
    return Tok(561).mem(name).bs4(static_cast<int32_t>(args.size())).add(Items(args));
}

E And(const List& conds) { return Tok(400).bs2(Count2(conds.size())).add(Items(conds)); }
E Or(const List& conds) { return Tok(401).bs2(Count2(conds.size())).add(Items(conds)); }
E Not(const E& cond) { return Tok(402).add(cond); }
// One count serves both sides, so right must have as many entries as left; this is not checked.
// Comparing two columns with two values writes 2 and then four expressions.
E Compare(int token, const List& left, const List& right) {
    return Tok(token).bs2(Count2(left.size())).add(Items(left)).add(Items(right));
}
// As in Compare, the single count is taken from value, and low and high must match its size.
E Between(const List& value, const List& low, const List& high) {
    return Tok(420).bs2(Count2(value.size())).add(Items(value)).add(Items(low)).add(Items(high));
}
E InSet(const E& value, const List& set) { return Tok(421).add(value).bs2(Count2(set.size())).add(Items(set)); }
E LikeRegexp(const E& value, const E& pattern) { return Tok(422).add(value).add(pattern); }
E LikeAnsi(const E& value, const E& pattern, const E& escape) { return Tok(426).add(value).add(pattern).add(escape); }
E InSubquery(const E& value, const E& rs) { return Tok(423).add(value).add(rs); }
E Exists(const E& rs) { return Tok(424).add(rs); }
E IsNull(const E& value) { return Tok(425).add(value); }

E Project(bool distinct, const List& exprs, const E& child) {
    return Tok(300).token(distinct ? 81 : 80).bs2(Count2(exprs.size())).add(Items(exprs)).add(child);
}
E Prepare(const E& child) { return Tok(301).add(child); }
E Filter(const E& cond, const E& child) { return Tok(304).add(cond).add(child); }
E Sort(const std::vector<SortSpec>& specs, const E& child) {
    E out = Tok(302).bs2(Count2(specs.size()));
    for (const SortSpec& s : specs) out.bs2(s.column).bs2(s.language).token(s.descending ? 51 : 50);
    return out.add(child);
}
// Two counted lists precede the child: the column pairs, then the specs, whose payload depends on
// their token. Token 60 carries a column and a language, 61 nothing, and any other an expression.
E Group(const std::vector<std::pair<int, int>>& columns, const std::vector<GroupSpec>& specs, const E& child) {
    E out = Tok(303).bs2(Count2(columns.size()));
    for (const auto& c : columns) out.bs2(c.first).bs2(c.second);
    out.bs2(Count2(specs.size()));
    for (const GroupSpec& s : specs) {
        out.token(s.token);
        if (s.token == 60) out.bs2(s.column).bs2(s.language);
        else if (s.token != 61) out.add(s.expr);
    }
    return out.add(child);
}
E ConstLeftOuterJoin(const E& cond, const E& child) { return Tok(305).add(cond).add(child); }
E Join(int joinTypeToken, const E& cond, const E& left, const E& right) {
    return Tok(306).token(joinTypeToken).add(cond).add(left).add(right);
}
E Table(const std::string& name, int compnr, const std::vector<int>& keyParts, int directionToken) {
    E out = Tok(308).mem(Name8(name)).bs2(compnr);
    // Without key parts the node ends at 1003 and directionToken is not sent. With parts {1, 2} it
    // is 1002, the count 2, 1, 2 and then the direction.
    if (keyParts.empty()) return out.token(1003);
    out.token(1002).bs1(static_cast<int>(keyParts.size()));
    for (int k : keyParts) out.bs1(k);
    return out.token(directionToken);
}
// The choice of all is a two-byte number here, while Project expresses distinct as a token.
E Union(bool all, const E& left, const E& right) { return Tok(309).bs2(all ? 1 : 0).add(left).add(right); }
E Hints(const E& hints, const E& child) { return Tok(310).add(hints).token(41).add(child); }
E Delete(const std::string& name, int compnr, const E& where) {
    return Tok(330).mem(Name8(name)).bs2(compnr).add(where);
}
E Update(const std::string& name, int compnr, const std::vector<std::pair<int32_t, E>>& sets, const E& where) {
    // The count is of assignments, each a four-byte number followed by its expression. The
    // condition comes last and has no presence mark.
    E out = Tok(331).mem(Name8(name)).bs2(compnr).bs2(Count2(sets.size()));
    for (const auto& s : sets) out.bs4(s.first).add(s.second);
    return out.add(where);
}

}  // namespace sqlt

namespace sqlv {

E Null() { return E().token(40); }
// Values have token numbers of their own, apart from the tree's literals: a string is 101 here and
// 551 in sqlt. Only the null token 40 is common to both.
E Str(const std::string& s) { return E().token(101).mem(s); }
E Int(int32_t v) { return E().token(102).bs4(v); }
E Real(double v) { return E().token(103).dbl(v); }
E Date(int32_t day) { return E().token(104).bs4(day); }
E Timestamp(int64_t seconds) { return E().token(105).bs8(seconds); }
E IntervalDays(int32_t days) { return E().token(106).bs4(days); }
E IntervalSeconds(int64_t seconds) { return E().token(107).bs8(seconds); }
E Raw(const std::string& bytes) { return E().token(108).mem(bytes); }
E Array(const std::vector<SqlTokens>& elements) {
    E out = E().token(110).bs2(Count2(elements.size()));
    for (const E& e : elements) out.add(e);
    return out;
}

}  // namespace sqlv

namespace {

// A checked cursor over encoded items: unlike the reader of the query reply, it throws on a wrong
// tag or a short buffer. It holds a view, so the bytes must outlive it and whatever view()
// returned.
struct Reader {
    std::string_view b;
    size_t pos;
    const unsigned char* at(size_t n, int tag) {
        // Tag and payload must both fit before pos moves. For a four-byte integer at 0 that takes
        // 5 bytes and leaves pos at 5; on a throw pos stays on the offending item.
        if (pos + 1 + n > b.size() || static_cast<unsigned char>(b[pos]) != tag)
            throw std::runtime_error("row bytes: no item of tag " + std::to_string(tag) + " at " + std::to_string(pos));
        const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + pos + 1;
        pos += 1 + n;
        return p;
    }
    uint64_t num(int n, int tag) {
        const unsigned char* p = at(static_cast<size_t>(n), tag);
        uint64_t v = 0;
        // Runs from the last byte to the first because the low byte comes first: 28 02 gives 02,
        // then hex 0228, which is 552. The result is unsigned, and callers cast it to get the
        // sign.
        for (int i = n - 1; i >= 0; i--) v = (v << 8) | p[i];
        return v;
    }
    std::string_view view() {
        size_t n = static_cast<size_t>(num(2, 6));
        if (pos + n > b.size()) throw std::runtime_error("row bytes: memory item past the end");
        std::string_view s = b.substr(pos, n);
        pos += n;
        return s;
    }
    std::string mem() { return std::string(view()); }
};

}  // namespace

// Decodes one row from pos and returns where the next begins. A column may say "same as before",
// so the caller must pass the same values array, unchanged, for consecutive rows, and set first on
// the row that has no predecessor.
size_t DecodeSqlRow(std::string_view bytes, size_t pos, const std::string& kinds, SqlValue* values, bool first) {
    Reader r{bytes, pos};
    size_t n = kinds.size();
    std::string_view states = r.view();
    // Two bits for each column, four columns to a byte, rounded up: 5 columns need 2 bytes.
    if (states.size() != (n + 3) / 4) throw std::runtime_error("row bytes: wrong state count");
    for (size_t i = 0; i < n; i++) {
        // The first column sits in the top two bits. The byte 98 (binary 10 01 10 00) gives three
        // columns the states 2, 1 and 2: a value, a null, a value.
        int state = (static_cast<unsigned char>(states[i / 4]) >> (6 - 2 * (i % 4))) & 3;
        SqlValue& v = values[i];
        // Only the flag changes; kind and the old value stay behind, so null must be tested before
        // they are used.
        if (state == 1) v.null = true;
        else if (state == 3) {
            // State 3 has no item in the row and leaves values[i] as the previous row set it, a
            // null included. In the first row there is nothing to repeat.
            if (first) throw std::runtime_error("row bytes: a repeated value in the first row");
        } else if (state == 2) {
            char kind = kinds[i];
            if (kind == '?') {
                // by the item's own tag
                int tag = r.pos < bytes.size() ? static_cast<unsigned char>(bytes[r.pos]) : 0;
                // Tags 3, 4 and 5 choose a number; any other falls to 's', where view() throws
                // unless the tag is 6. Kind 'm' cannot be found this way and must be named in
                // kinds.
                kind = tag == 3 ? 'i' : tag == 4 ? 'l' : tag == 5 ? 'd' : 's';
            }
            v.null = false;
            v.kind = kind;
            switch (kind) {
            // The cast to int32_t comes before the store so that FF FF FF FF becomes -1 and not
            // 4294967295.
            case 'i': v.i = static_cast<int32_t>(r.num(4, 3)); break;
            case 'l': v.i = static_cast<int64_t>(r.num(8, 4)); break;
            case 'd': {
                uint64_t bits = r.num(8, 5);
                memcpy(&v.d, &bits, sizeof v.d);
                break;
            }
            case 's': v.s = r.view(); break;
            case 'm': {
                std::string_view lang = r.view();
                // Drops the NUL padding after the language; without a NUL, find gives npos and
                // substr keeps the whole.
                v.lang = lang.substr(0, lang.find('\0'));
                v.s = r.view();
                break;
            }
            default: throw std::runtime_error("row bytes: unknown column kind");
            }
        } else throw std::runtime_error("row bytes: state 0");
    }
    return r.pos;
}

std::vector<std::vector<std::string>> DecodeSqlRows(const std::string& bytes, int32_t rowCount,
                                                    const std::string& kinds, size_t* used) {
    std::vector<std::vector<std::string>> rows;
    size_t n = kinds.size(), pos = 0;
    // Lives outside the loop because a repeated column takes its value from the row before.
    std::vector<SqlValue> values(n);
    for (int32_t row = 0; row < rowCount; row++) {
        pos = DecodeSqlRow(bytes, pos, kinds, values.data(), row == 0);
        std::vector<std::string> text(n);
        for (size_t i = 0; i < n; i++) {
            const SqlValue& v = values[i];
            // Null comes first, as v.kind may be left from an earlier row. Doubles go through
            // to_string and get six decimals: 1.5 becomes "1.500000".
            if (v.null) text[i] = "NULL";
            else if (v.kind == 'i' || v.kind == 'l') text[i] = std::to_string(v.i);
            else if (v.kind == 'd') text[i] = std::to_string(v.d);
            else if (v.kind == 'm') text[i] = std::string(v.lang) + ":" + std::string(v.s);
            else text[i] = std::string(v.s);
        }
        rows.push_back(std::move(text));
    }
    // The number of bytes consumed, which lets the caller see whether anything follows the last
    // row.
    if (used) *used = pos;
    return rows;
}


namespace sqlp {

static SqlTokens Framed(const SqlTokens& body) {
    SqlTokens out;
    // The length counts the body and not the 5 bytes of this item itself. Exec(1) has a body of 3
    // + 5 + 3 = 11 bytes, so the packet says 11 and is 16 bytes long.
    out.bs4(static_cast<int32_t>(body.bytes.size()));
    return out.add(body);
}
SqlTokens Stmt(int32_t id, int type, const SqlTokens& payload) {
    // Token 1 opens a packet about a statement and is followed by its id; Driver's packets open
    // with 3 and carry no id.
    return Framed(SqlTokens().token(1).bs4(id).token(type).add(payload));
}
SqlTokens Driver(int type, const SqlTokens& payload) { return Framed(SqlTokens().token(3).token(type).add(payload)); }
SqlTokens Prepare(int32_t id, const SqlTokens& tree, int32_t kind) {
    return Stmt(id, 11, SqlTokens().bs4(kind).add(tree));
}
SqlTokens Attach(int32_t id, int32_t session) { return Stmt(id, 12, SqlTokens().bs4(session)); }
SqlTokens BindParams(int32_t id, const std::vector<std::pair<int32_t, SqlTokens>>& values) {
    SqlTokens p;
    // The count is of pairs; each value follows its four-byte number, so the values need not come
    // in numeric order.
    p.bs4(static_cast<int32_t>(values.size()));
    for (const auto& v : values) p.bs4(v.first).add(v.second);
    return Stmt(id, 13, p);
}
SqlTokens Exec(int32_t id) { return Stmt(id, 16); }
SqlTokens Fetch(int32_t id, int32_t maxRows) { return Stmt(id, 17, SqlTokens().bs4(maxRows)); }
SqlTokens SkipRows(int32_t id, int32_t n) { return Stmt(id, 21, SqlTokens().bs4(n)); }

}  // namespace sqlp

// Walks packets laid end to end, each a length item and a body that starts with its token. Empty
// input gives an empty list; one malformed packet throws and the replies decoded before it are
// lost.
std::vector<SqlReply> DecodeSqlReplies(const std::string& bytes) {
    std::vector<SqlReply> out;
    Reader r{bytes, 0};
    while (r.pos < bytes.size()) {
        size_t length = static_cast<size_t>(r.num(4, 3));
        // After this item r.pos is at the body, so end is reckoned from there, matching the length
        // that Framed writes.
        size_t end = r.pos + length;
        if (end > bytes.size()) throw std::runtime_error("reply: packet past the end");
        SqlReply x;
        x.token = static_cast<int>(r.num(2, 7));
        switch (x.token) {
        case 7:
            x.level = static_cast<int32_t>(r.num(4, 3));
            x.count = static_cast<int32_t>(r.num(4, 3));
            break;
        case 27: {
            int c = static_cast<int>(r.num(2, 2));
            for (int i = 0; i < c; i++) {
                std::string name = r.mem();
                name = name.substr(0, name.find('\0'));
                // The number is signed, so FF FF is shown as -1; the table "kunde" with 2 becomes
                // "kunde/2".
                x.tables.push_back(name + "/" + std::to_string(static_cast<int16_t>(r.num(2, 2))));
            }
            break;
        }
        case 29:
            x.stmt = static_cast<int32_t>(r.num(4, 3));
            x.state = static_cast<int>(r.num(2, 7));
            x.sqlstate = r.mem();
            x.code = static_cast<int32_t>(r.num(4, 3));
            x.text = r.mem();
            break;
        case 200:
            x.stmt = static_cast<int32_t>(r.num(4, 3));
            x.count = static_cast<int32_t>(r.num(4, 3));
            // The rows stay encoded, since the packet does not name the column kinds:
            // DecodeSqlRows needs them from the caller, along with count.
            x.rows = bytes.substr(r.pos, end - r.pos);
            break;
        case 201: x.stmt = static_cast<int32_t>(r.num(4, 3)); break;
        case 210:
            x.stmt = static_cast<int32_t>(r.num(4, 3));
            x.count = static_cast<int32_t>(r.num(4, 3));
            break;
        default: throw std::runtime_error("reply: unknown token " + std::to_string(x.token));
        }
        // Goes to the announced end and not to where reading stopped: the row bytes of token 200
        // were copied without moving r.pos, and items left over in other packets are skipped.
        r.pos = end;
        out.push_back(std::move(x));
    }
    return out;
}

}  // namespace zt
