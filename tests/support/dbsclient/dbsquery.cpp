// Query tokens and the query reply.
#include "dbsclient/dbsquery.h"

#include <cstring>

namespace zt {

// The name becomes exactly 8 bytes with neither length nor end mark: "kunde" is sent as its 5
// letters and three NULs, and a longer name loses all past its eighth byte.
QueryTokens& QueryTokens::name8(const std::string& s) {
    std::string n = s.substr(0, 8);
    n.resize(8, '\0');
    return raw(n), *this;
}

QueryTokens& QueryTokens::handles(int token, const std::vector<int32_t>& list) {
    // The caller's token picks the request (brk passes 204, close 205); the four-byte count tells
    // where the list ends, as the handles have no end mark.
    tok(token).i32(static_cast<int32_t>(list.size()));
    for (int32_t h : list) i32(h);
    return *this;
}

QueryTokens& QueryTokens::allowed(const std::vector<int>& compnrs) {
    tok(211).i16(static_cast<int>(compnrs.size()));
    for (int c : compnrs) i16(c);
    return *this;
}

QueryTokens& QueryTokens::incols_rows(const std::string& image, int32_t rows) {
    // The image of no rows is its byte count 0 alone.
    tok(202).i32(static_cast<int32_t>(image.size()));
    if (!image.empty()) i32(rows).raw(image);
    return *this;
}

QueryTokens& QueryTokens::tables(int compnr, const std::vector<std::pair<std::string, int>>& list) {
    // The count is one byte and i8 keeps only the low 8 bits, so list must stay within 255
    // entries: 256 would be sent as 0.
    tok(170).i16(compnr).i8(static_cast<int>(list.size()));
    for (const auto& t : list) name8(t.first).i8(t.second);
    return *this;
}

QueryTokens& QueryTokens::query_tbl(const std::vector<int>& indexes) {
    tok(179).i8(static_cast<int>(indexes.size()));
    for (int i : indexes) i8(i);
    return *this;
}

QueryTokens& QueryTokens::outcols(const std::vector<OutCol>& cols) {
    tok(171).i16(static_cast<int>(cols.size()));
    // The name is the one part of variable length, ended by its NUL. The i16(0) after it is a
    // fixed field that no OutCol member feeds, but leaving it out would shift type, width and
    // depth.
    for (const OutCol& c : cols) i8(c.kind).i8(c.table).str(c.name).i16(0).i8(c.type).i16(c.width).i16(c.depth);
    return *this;
}

QueryTokens& QueryTokens::incols(const std::vector<InCol>& cols) {
    tok(172).i16(static_cast<int>(cols.size()));
    for (const InCol& c : cols) i16(c.number).i8(c.type).i16(c.width).i16(c.depth);
    return *this;
}

QueryTokens& QueryTokens::map(const std::vector<std::pair<int, int>>& pairs) {
    tok(181).i16(static_cast<int>(pairs.size()));
    for (const auto& p : pairs) i16(p.first).i16(p.second);
    return *this;
}

QueryTokens& QueryTokens::group_by(const std::vector<int>& ids) {
    tok(177).i8(static_cast<int>(ids.size()));
    for (int id : ids) i16(id);
    return *this;
}

QueryTokens& QueryTokens::order_by(const std::vector<std::pair<int, int>>& items) {
    tok(176).i8(static_cast<int>(items.size()));
    for (const auto& it : items) i16(it.first).i8(it.second);
    return *this;
}

QueryTokens& QueryTokens::d(double v, int digits, int rounding) {
    char b[8];
    // The copy takes the host's own byte order, so it gives low byte first on a little-endian
    // host, unlike the integers around it, which go high byte first.
    memcpy(b, &v, 8);  // the server's format: IEEE, low byte first
    tok(35).raw(std::string(b, 8)).i8(digits).i8(rounding);
    return *this;
}

QueryTokens& QueryTokens::set(int type, int width, const std::string& image, int32_t rows) {
    // Here rows is written even when image is empty, whereas incols_rows stops after a byte count
    // of 0.
    tok(36).i8(type).i16(width).i32(0).i32(static_cast<int32_t>(image.size())).i32(rows).raw(image);
    return *this;
}

QueryTokens& QueryTokens::subquery(int kind, int table, const std::string& name) {
    tok(48).i8(kind);
    // Kinds 7 and 10 send neither table nor name. For any other kind the default table -1 goes out
    // as the byte 255.
    if (kind != 7 && kind != 10) i8(table).str(name);
    return *this;
}

namespace {

// A cursor that never fails: past the end the integers read as 0 and strings come out short, so a
// cut reply still decodes. It refers to the caller's bytes, which must outlive it.
struct reader {
    const std::string& b;
    size_t at = 0;
    bool more() const { return at < b.size(); }
    int32_t i8() { return more() ? static_cast<unsigned char>(b[at++]) : 0; }
    int32_t i16() {
        int32_t hi = i8();
        // The cast brings the sign back: FF FF gives 65535 and then -1. The high byte is read in a
        // statement of its own because the operands of | have no fixed order.
        return static_cast<int16_t>((hi << 8) | i8());
    }
    int32_t i32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(i8());
        return static_cast<int32_t>(v);
    }
    std::string str() {
        std::string s;
        while (more() && b[at]) s.push_back(b[at++]);
        if (more()) ++at;
        return s;
    }
    std::string bytes(int32_t n) {
        // A negative n reads nothing, and substr stops at the end, so at never passes b.size() and
        // substr cannot throw.
        std::string s = b.substr(at, static_cast<size_t>(n < 0 ? 0 : n));
        at += s.size();
        return s;
    }
};

}  // namespace

QueryReply decode_query_reply(const std::string& bytes) {
    reader r{bytes};
    QueryReply q;
    q.handle = r.i32();
    if (!r.more()) return q;
    q.token = r.i8();
    switch (q.token) {
    case QR_DD_MISSING: {
        int32_t n = r.i32();
        // The test of more() ends the loop when the entries run out, however large a count the
        // reply announced.
        for (int32_t i = 0; i < n && r.more(); ++i) {
            std::string name = r.bytes(8);
            // Cuts the padding at the first NUL; a name that fills all 8 bytes has none, hence the
            // limit.
            name.resize(strnlen(name.c_str(), 8));
            Missing m;
            m.name = name;
            m.compnr = r.i16();
            q.missing.push_back(m);
        }
        break;
    }
    case QR_FETCH_CONT: case QR_FETCH_END:
        // The image of no rows is its byte count 0 alone.
        q.image_bytes = r.i32();
        if (q.image_bytes == 0) break;
        q.rows = r.i32();
        q.image = r.bytes(q.image_bytes);
        break;
    case QR_ERROR:
        q.err = r.i32();
        q.text = r.str();
        break;
    default: break;
    }
    return q;
}

// The reply's length is known only from its tokens: read it piece by piece.
QueryReply DbsClient::query(int32_t handle, int32_t session, const std::string& tokens, bool body) {
    send(encode_query(handle, session, tokens));
    // The pieces read are encoded again into got, so that decode_query_reply alone interprets the
    // reply's layout and this method knows just the lengths.
    DbsEncoder got;
    got.i32(i32());
    if (body && !eof_) {
        int t = i8();
        got.i8(t);
        switch (t) {
        case QR_DD_MISSING: {
            int32_t n = i32();
            // An entry is 8 name bytes and a two-byte number, so 3 entries take 30 bytes.
            got.i32(n).raw(bytes(10 * n));
            break;
        }
        case QR_FETCH_CONT: case QR_FETCH_END: {
            int32_t n = i32();
            got.i32(n);
            if (n > 0) {
                int32_t rows = i32();
                got.i32(rows).raw(bytes(n));
            }
            break;
        }
        case QR_ERROR: got.i32(i32()).str(str()); break;
        default: break;
        }
    }
    QueryReply q = decode_query_reply(got.bytes);
    // After a cut connection the fields above may hold zeros, which would look like success; cut
    // makes the error -1 then.
    q.err = cut(q.err);
    return q;
}

}  // namespace zt
