// The fields of dub and read lines against a table's dd (dub_check.h).
#include "dub_check.h"

#include "table_check.h"

namespace {

using zt::dbsclient::DdColumn;
using zt::dbsclient::DdTable;

// Bits tested in DdColumn::flags. A column with both kMlf and kArray counts as multi-language,
// because expect() tests kMlf first.
const int kArray = 0x1, kCompress = 0x20, kMlf = 0x200;

// The field that a column takes in a DUB row: its letter ('f': any fixed
// field of its bytes) and width; 0 for a column these fields do not model.
struct expected {
    // Zero is what the empty braces in expect() yield, and dub_fields_misfit() takes it as a
    // reason to skip the whole table.
    char kind = 0;
    int width = 0;
};

expected expect(const DdColumn& c) {
    // A blob brings a column of the server's own; a tstring without mlf
    // takes the server's language slots.
    if (c.c_type == 18 || (c.c_type == 17 && !(c.flags & kMlf)) || (c.flags & kCompress) || c.size > kDriverMaxLength ||
        c.size <= 0)
        return {};
    // Past the guard above, size lies between 1 and kDriverMaxLength. The width here is that of
    // one language value, not of all of them together.
    if (c.flags & kMlf) return {'m', c.size};
    // An array is one field over all its elements: size 4 with 5 elements gives 'f' with width 20.
    if (c.flags & kArray) return {'f', c.size * c.elements};
    switch (c.c_type) {
    // The letter 'l' needs exactly 4 bytes; the same type with size 2 becomes 'f' with width 2.
    case 3: case 7: case 8: case 9: case 10: case 12: return c.size == 4 ? expected{'l', 4} : expected{'f', c.size};
    case 5: return c.size == 8 ? expected{'d', 8} : expected{'f', c.size};
    case 1: case 2: case 4: case 11: case 16: return {'f', c.size};
    // A size of 8 still gives 's', 9 gives 'v'.
    default: return {c.size > 8 ? 'v' : 's', c.size};  // texts and raw bytes
    }
}

// What a column is and the field it takes, for a complaint.
std::string takes(const DdColumn& c, const expected& e, int langs) {
    const std::string w = std::to_string(e.width);
    switch (e.kind) {
    case 'l': return "a long: l:N";
    case 'd': return "a double: d:X";
    case 's': case 'v': return "a text of " + w + " bytes: " + e.kind + w + ":TEXT";
    case 'm': {
        std::string values = langs > 0 ? std::to_string(langs) + " language values" : "a value a language";
        return "a multi-language text of " + w + " bytes, " + values + ": m" + w + ":T1/T2...";
    }
    default:
        // The 's' form is suggested even above 8 bytes, since fits() refuses 'v' and 'm' for an
        // 'f' column.
        return std::string(c.flags & kArray ? "an array of " : "") + w + " bytes: s" + w + ":TEXT";
    }
}

// A langs of zero or less leaves the number of language slots unchecked. For 'f' only the byte
// total counts; the other kinds need the same letter and width, so s12 does not fit a column that
// takes v12.
bool fits(const expected& e, const dub_field& f, int langs) {
    switch (e.kind) {
    case 'm': return f.kind == 'm' && f.width == e.width && (langs <= 0 || f.slots == langs);
    case 'f': return f.kind != 'v' && f.kind != 'm' && f.bytes() == e.width;
    default: return f.kind == e.kind && f.width == e.width;
    }
}

std::string names(const DdTable& dd) {
    std::string t;
    for (const DdColumn& c : dd.columns) t += (t.empty() ? "" : " ") + c.name;
    return t;
}

}  // namespace

// An empty result means either that all fields fit or that some column is not modelled, so it does
// not prove a match.
std::string dub_fields_misfit(const DdTable& dd, const std::vector<dub_field>& fields, int langs) {
    std::vector<expected> want;
    for (const DdColumn& c : dd.columns) {
        want.push_back(expect(c));
        if (want.back().kind == 0) return "";
    }
    const std::string of = " of " + dd.name;
    // Stops at the shorter list and reports the first misfit, ahead of any difference in count.
    for (size_t i = 0; i < fields.size() && i < want.size(); ++i)
        if (!fits(want[i], fields[i], langs))
            return "field " + std::to_string(i + 1) + " (" + fields[i].text + "): the column " + dd.columns[i].name + of +
                   " is " + takes(dd.columns[i], want[i], langs) + " is expected";
    if (fields.size() != want.size()) {
        std::string counts = std::to_string(fields.size()) + " field(s) for the " + std::to_string(want.size()) +
                             " columns" + of + " (" + names(dd) + ")";
        if (fields.size() > want.size())
            return counts + ": field " + std::to_string(want.size() + 1) + " (" + fields[want.size()].text + ") is one too many";
        // The fields present all fit, so their count is the index of the first column without one:
        // 2 fields for 3 columns name columns[2].
        const DdColumn& c = dd.columns[fields.size()];
        return counts + ": " + c.name + " is missing, " + takes(c, want[fields.size()], langs) + " is expected";
    }
    return "";
}

std::string read_key_misfit(const DdTable& dd, const std::vector<dub_field>& fields, const std::string& key) {
    const zt::dbsclient::DdParts* index = nullptr;
    // Picks the defined index with the lowest idx_no; on a tie the earlier one stays.
    for (const auto& i : dd.indexes)
        if (i.defined && (!index || i.idx_no < index->idx_no)) index = &i;
    if (!index) return "";
    std::vector<const DdColumn*> parts;
    int bytes = 0;
    std::string part_names;
    for (int n : index->cols) {
        // Index columns are zero-based positions in dd.columns; one out of range ends the check
        // without a complaint.
        if (n < 0 || static_cast<size_t>(n) >= dd.columns.size()) return "";
        parts.push_back(&dd.columns[static_cast<size_t>(n)]);
        bytes += parts.back()->row_bytes();
        part_names += (part_names.empty() ? "" : " ") + parts.back()->name;
    }
    const std::string index_text = "the key of " + dd.name + " (index " + std::to_string(index->idx_no) + ": " + part_names + ")";
    // Without fields the key is plain text and must fill all key parts exactly. The hint appears
    // only for a single part, as several parts need one field each.
    if (fields.empty()) {
        if (static_cast<int>(key.size()) == bytes) return "";
        std::string hint = parts.size() == 1 ? ": pad it with _ or give it as s" + std::to_string(bytes) + ":TEXT" : "";
        return "the key '" + (key.size() > 40 ? key.substr(0, 40) + "..." : key) + "' has " + std::to_string(key.size()) +
               " bytes, " + index_text + " " + std::to_string(bytes) + hint;
    }
    if (fields.size() != parts.size())
        return std::to_string(fields.size()) + " key field(s), " + index_text + " has " + std::to_string(parts.size()) +
               " part(s)";
    // Unlike fits(), this compares byte counts only, so the field's letter does not matter by
    // itself.
    for (size_t i = 0; i < parts.size(); ++i)
        if (fields[i].bytes() != parts[i]->row_bytes())
            return "field " + std::to_string(i + 1) + " (" + fields[i].text + "): the key part " + parts[i]->name + " of " +
                   dd.name + " has " + std::to_string(parts[i]->row_bytes()) + " bytes";
    return "";
}
