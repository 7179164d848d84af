// The dictionary builder: text description -> table record -> request 8.
#include "dbsclient/dd_builder.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace zt::dbsclient {

namespace {

// One row of the type vocabulary that dd_parse searches for a column's type word. A row with size
// 0 leaves the column unsized, so its line is refused unless a size follows, as in "string 10".
struct type_name {
    const char* name;
    int c_type;
    int size;  // 0: the size must be given
};
const type_name types[] = {
    {"char", 1, 1},   {"short", 2, 2}, {"long", 3, 4},   {"float", 4, 4},     {"double", 5, 8},
    {"string", 6, 0}, {"date", 7, 4},  {"time", 8, 4},   {"mbstring", 14, 0}, {"tstring", 17, 0}, {"blob", 18, 0},
    {"raw", 13, 0},  // no client type of its own: one the server stores as raw
};

// Base 0 lets the prefix choose the radix: "0x24" gives 36 and "010" gives 8. Trailing characters,
// as in "12ab", are refused, and the exceptions std::stol throws for non-numbers and overflow
// become false. On failure out keeps its value, which dd_parse relies on when it tries an optional
// size.
bool number(const std::string& s, int& out) {
    try {
        size_t used = 0;
        long v = std::stol(s, &used, 0);
        if (used != s.size() || v < INT32_MIN || v > INT32_MAX) return false;
        out = static_cast<int>(v);
        return true;
    } catch (...) {
        return false;
    }
}

// High byte first: 0x1234 becomes 12 34. Only the low 16 bits are written, so -1 and 65535 both
// give ff ff, and range checks belong to the caller.
void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    out.push_back(static_cast<uint8_t>(v & 0xff));
}
void put32(std::vector<uint8_t>& out, int32_t v) {
    put16(out, (v >> 16) & 0xffff);
    put16(out, v & 0xffff);
}
void text(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

}  // namespace

// The 0x200 flag is tested first and so wins when 0x1 is set as well. A size of 30 with 3 language
// slots gives 3 * 31 = 93, one extra byte per slot; a double array of 4 gives 32. With either flag
// set and elements 0 the result is 0.
int DdColumn::wire_size() const {
    if (flags & 0x200) return elements * (size + 1);
    if (flags & 0x1) return elements * size;
    return size;
}
int DdColumn::row_bytes() const { return wire_size(); }

// The furthest column end, not the sum of sizes, because explicit offsets may leave gaps, overlap
// or run out of order. A table without columns gives 0.
int DdTable::row_len() const {
    int end = 0;
    for (const DdColumn& c : columns) end = std::max(end, c.offset + c.row_bytes());
    return end;
}

// The pointer refers into columns, so adding or removing columns can invalidate it. With duplicate
// names the first one is found.
const DdColumn* DdTable::column(const std::string& n) const {
    for (const DdColumn& c : columns)
        if (c.name == n) return &c;
    return nullptr;
}

// Reads in a single pass, so a column must be declared before a line that names it. The table is
// reset at the start, and after a failure it holds whatever the earlier lines built; error is
// written only on failure.
bool dd_parse(const std::string& input, DdTable& t, std::string& error) {
    t = DdTable{};
    std::istringstream lines(input);
    std::string line;
    int line_no = 0, next_offset = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    // Yields the zero-based position in declaration order, which is the number dd_payload sends
    // for a key part.
    auto column_no = [&](const std::string& n, int& out) {
        for (size_t i = 0; i < t.columns.size(); ++i)
            if (t.columns[i].name == n) return out = int(i), true;
        return false;
    };
    while (std::getline(lines, line)) {
        ++line_no;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string s; in >> s;) w.push_back(s);
        if (w.empty()) continue;
        const std::string& kw = w[0];
        if (kw == "table") {
            if (w.size() < 2) return fail("table without a name");
            t.name = w[1];
            if (t.name.size() > 8) return fail("table name " + t.name + " is longer than 8 characters");
            for (size_t i = 2; i + 1 < w.size(); i += 2) {
                int v;
                if (!number(w[i + 1], v)) return fail("bad number " + w[i + 1]);
                // Accepts both the signed and the unsigned reading of 16 bits, since put16 writes
                // the same bytes for either.
                if (v < -32768 || v > 0xffff) return fail(w[i] + " " + w[i + 1] + " does not fit its field (-32768 to 65535)");
                if (w[i] == "compnr") t.compnr = v;
                else if (w[i] == "refmode") t.ref_mode = v;
                else return fail("unknown table option " + w[i]);
            }
        } else if (kw == "column") {
            if (w.size() < 3) return fail("column needs a name and a type");
            DdColumn c;
            c.name = w[1];
            size_t i = 2;
            bool sized = false;
            if (w[i] == "type") {
                if (i + 1 >= w.size() || !number(w[i + 1], c.c_type)) return fail("type needs a number");
                i += 2;
            } else {
                bool found = false;
                for (const type_name& tn : types)
                    if (w[i] == tn.name) c.c_type = tn.c_type, c.size = tn.size, sized = tn.size > 0, found = true;
                if (!found) return fail("unknown type " + w[i]);
                ++i;
                // A bare number right after the type word sets the size, even for a type that has
                // a default. If the word is an option instead, number leaves c.size alone and the
                // option loop below reads it.
                if (i < w.size() && number(w[i], c.size)) ++i, sized = true;
            }
            bool has_offset = false;
            for (; i < w.size(); ++i) {
                const std::string& o = w[i];
                int v = 0;
                // An option that takes a value must be listed here, or its number would be read as
                // the next option.
                bool valued = o == "size" || o == "array" || o == "mlf" || o == "flags" || o == "digits" || o == "offset";
                if (valued && (i + 1 >= w.size() || !number(w[i + 1], v))) return fail(o + " needs a number");
                if (o == "size") c.size = v, sized = true;
                else if (o == "array") c.flags |= 0x1, c.elements = v;
                else if (o == "mlf") c.flags |= 0x200, c.elements = v;
                else if (o == "flags") c.flags |= v;
                else if (o == "digits") c.digits = v;
                else if (o == "offset") c.offset = v, has_offset = true;
                else if (o == "audit") c.flags |= 0x80;
                else if (o == "cdf") c.flags |= 0x400;
                else return fail("unknown column option " + o);
                if (valued) ++i;
            }
            if (!sized) return fail("column " + c.name + " needs a size");
            // The fields of request 8 that carry them, signed or not: 16
            // bits, bytes.
            const struct {
                const char* what;
                int value, top;
            } fields[] = {{"size", c.size, 0xffff}, {"offset", c.offset, 0xffff}, {"type", c.c_type, 0xff},
                          {"flags", c.flags, 0xffff}, {"elements", c.elements, 0xff}, {"digits", c.digits, 0xff}};
            // The lower bound is the signed minimum of the same width: a top of 0xff allows -128
            // to 255, 0xffff allows -32768 to 65535. Running before the wire_size check, this also
            // keeps that product small enough for an int.
            for (const auto& f : fields)
                if (f.value < -(f.top + 1) / 2 || f.value > f.top)
                    return fail("column " + c.name + ": " + f.what + " " + std::to_string(f.value) + " does not fit its field (" +
                                std::to_string(-(f.top + 1) / 2) + " to " + std::to_string(f.top) + ")");
            if (c.wire_size() > 0xffff || c.wire_size() < -32768)
                return fail("column " + c.name + ": its " + std::to_string(c.wire_size()) +
                            " bytes do not fit the size field (0 to 65535)");
            // Offsets continue from the previous column declared, explicit or not, with no
            // alignment padding: a long at offset 100 puts the next column at 104.
            if (!has_offset) c.offset = next_offset;
            next_offset = c.offset + c.row_bytes();
            t.columns.push_back(c);
        } else if (kw == "combined" || kw == "index" || kw == "relation") {
            DdParts p;
            size_t i = 1;
            if (kw == "combined") {
                if (w.size() < 2) return fail("combined without a name");
                p.name = w[i++];
            } else if (kw == "index") {
                if (w.size() < 2 || !number(w[1], p.idx_no)) return fail("index needs its number");
                i = 2;
                if (i < w.size() && (w[i] == "unique" || w[i] == "dupl")) p.dupl = w[i++] == "dupl";
            }
            for (; i < w.size(); ++i) {
                int n;
                // Names are tried first; a word that matches no column is taken as a position if
                // it is a number.
                if (!column_no(w[i], n) && !number(w[i], n)) return fail("no column " + w[i]);
                p.cols.push_back(n);
            }
            if (kw == "index") p.defined = !p.cols.empty();
            (kw == "combined" ? t.combined : kw == "index" ? t.indexes : t.relations).push_back(p);
        } else if (kw == "ref_in") {
            if (w.size() != 3) return fail("ref_in needs a column text and a rule");
            DdRef r;
            r.from = w[1];
            if (!number(w[2], r.rule)) return fail("bad rule " + w[2]);
            t.refs_in.push_back(r);
        } else if (kw == "ref_out") {
            if (w.size() != 4) return fail("ref_out needs a column, a referenced column and a rule");
            DdRef r;
            // A bare column is qualified with this table's name, so "custno" in ttcus001 becomes
            // "ttcus001.custno". The table line therefore has to come first.
            r.from = w[1].find('.') == std::string::npos ? t.name + "." + w[1] : w[1];
            r.to = w[2];
            if (!number(w[3], r.rule)) return fail("bad rule " + w[3]);
            t.refs_out.push_back(r);
        } else {
            return fail("unknown statement " + kw);
        }
    }
    if (t.name.empty()) return fail("no table line");
    return true;
}

// Writes a header with the counts, then the sections in a fixed order. Values are cut to their
// field widths without a check here.
std::vector<uint8_t> dd_payload(const DdTable& t, int32_t session_id) {
    std::vector<uint8_t> out;
    put32(out, session_id);
    // Always 9 bytes: at most 8 characters, padded so that at least one NUL ends the name.
    std::string name = t.name.substr(0, 8);
    name.resize(9, '\0');
    out.insert(out.end(), name.begin(), name.end());
    // Length of the relation section in 16-bit words: one for the number of relations, then one
    // plus its columns for each. A single relation of two columns gives 1 + 1 + 2 = 4. It must
    // match what the relation block below writes; 0 means the section is left out entirely.
    int words = 0;
    if (!t.relations.empty()) {
        words = 1;
        for (const DdParts& r : t.relations) words += 1 + int(r.cols.size());
    }
    for (int v : {int(t.columns.size()), int(t.combined.size()), int(t.indexes.size()), words, t.compnr,
                  int(t.refs_in.size()), int(t.refs_out.size()), t.ref_mode})
        put16(out, v);
    for (const DdColumn& c : t.columns) {
        text(out, c.name);
        put16(out, c.wire_size());
        put16(out, c.offset);
        out.push_back(static_cast<uint8_t>(c.c_type));
        put16(out, c.flags);
        out.push_back(static_cast<uint8_t>(c.elements));
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(c.digits));
    }
    for (const DdParts& p : t.combined) {
        text(out, p.name);
        put16(out, int(p.cols.size()));
        for (int n : p.cols) put16(out, n);
    }
    for (const DdParts& p : t.indexes) {
        out.push_back(static_cast<uint8_t>(p.idx_no));
        out.push_back(p.dupl ? 1 : 0);
        out.push_back(p.defined ? 1 : 0);
        put16(out, int(p.cols.size()));
        for (int n : p.cols) put16(out, n);
    }
    if (words) {
        put16(out, int(t.relations.size()));
        for (const DdParts& r : t.relations) {
            put16(out, int(r.cols.size()));
            for (int n : r.cols) put16(out, n);
        }
    }
    // Incoming references carry one text, outgoing ones two, so the two loops cannot be merged.
    for (const DdRef& r : t.refs_in) {
        text(out, r.from);
        put16(out, r.rule);
    }
    for (const DdRef& r : t.refs_out) {
        text(out, r.from);
        text(out, r.to);
        put16(out, r.rule);
    }
    return out;
}

// Throwing on a parse error keeps a half-filled table from reaching dd_payload.
std::vector<uint8_t> dd_request8(const std::string& text_in, int32_t session_id) {
    DdTable t;
    std::string error;
    if (!dd_parse(text_in, t, error)) throw std::invalid_argument(error);
    return dd_payload(t, session_id);
}

std::string dd_encode_request8(const std::string& text_in, int32_t session_id) {
    std::vector<uint8_t> payload = dd_request8(text_in, session_id);
    // Built from iterators because the payload contains NUL bytes, which would end a C string
    // early.
    return std::string(1, '\x08') + std::string(payload.begin(), payload.end());
}

}  // namespace zt::dbsclient
