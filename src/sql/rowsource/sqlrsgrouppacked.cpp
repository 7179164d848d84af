// SQLRSGroup: the running accumulators of the hashed groups packed in their
// prefixRows entries. Each one follows Accumulate to the bit: a first value
// is taken as it is, integer sums and counts wrap at 32 bits, a real sum
// adds the value on the left, MIN and MAX replace as Compare decides (a
// real MAX also on an unordered pair).
#include <cstring>

#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsproject.h"

namespace {

enum : int32_t {
    PACK_COUNT_ALL,
    PACK_COUNT,
    PACK_SUM_INT,
    PACK_MIN_INT,
    PACK_MAX_INT,
    PACK_SUM_REAL,
    PACK_MIN_REAL,
    PACK_MAX_REAL,
};

// An integer word: the value in the low half, SET once it holds one (0:
// NULL); a count is the low half alone. A real one: a set flag, then the
// double.
const uint64_t SET = 1ull << 32;

uint64_t Int(int32_t v) { return SET | static_cast<uint32_t>(v); }
int32_t IntOf(uint64_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }

double RealOf(const uint64_t* w) {
    double d;
    memcpy(&d, w, sizeof d);
    return d;
}
void SetRealIn(uint64_t* w, double d) {
    w[0] = 1;
    memcpy(w + 1, &d, sizeof d);
}

}  // namespace

void SQLRSGroup::PlanPacked() {
    packed.clear();
    packedChecks.clear();
    packedWords = 0;
    packable = 0;
    if (keyStores.size() != 1) return;  // only a one-column key is hashed
    int32_t word = 0;
    for (const Accumulator& a : accumulators) {
        Packed p{PACK_COUNT_ALL, word, 0, a.argumentStore};
        if (a.kind == SQL_GROUP_SET_FUNCTION && a.setFunction == SQL_SET_COUNT) {
            p.op = PACK_COUNT;
        } else if (a.kind == SQL_GROUP_SET_FUNCTION) {
            ColumnDescriptor d;
            a.argument->GetColumnDescriptor(d);
            if (d.depth != 1 || (d.type != ZSQL_INTEGER && d.type != ZSQL_REAL)) {
                packed.clear();
                return;
            }
            bool real = d.type == ZSQL_REAL;
            int32_t base = real ? PACK_SUM_REAL : PACK_SUM_INT;
            p.op = base + (a.setFunction == SQL_SET_SUM ? 0 : a.setFunction == SQL_SET_MIN ? 1 : 2);
            p.type = d.type;
            bool checked = false;  // AVG's SUM and COUNT, or several functions, over one argument
            for (const Packed& c : packedChecks) checked = checked || c.argument == p.argument;
            if (!checked) packedChecks.push_back(p);
        }
        packed.push_back(p);
        word += p.op >= PACK_SUM_REAL ? 2 : 1;
    }
    packedWords = word;
    packable = 1;
}

bool SQLRSGroup::ConsumePacked() {
    const Packed* begin = packed.data();
    const Packed* end = begin + packed.size();
    const Packed* checks = packedChecks.data();
    const Packed* checksEnd = checks + packedChecks.size();
    const SQLValueStore& keyStore = *keyStores[0];
    while (NextChildRow()) {
        uint64_t prefix = SQLRSOrderPrefix(keyStore);
        bool fits = prefix != 0;
        for (const Packed* p = checks; p != checksEnd && fits; p++)
            fits = p->argument->IsNull() || p->argument->GetType() == p->type;
        if (!fits) {
            UnpackAll();  // the row goes the way of the stores
            return true;
        }
        uint64_t* words;
        if (uint64_t* e = prefixRows.FindEntry(prefix)) {
            words = SQLRSPrefixMap::Payload(e);
        } else {
            SQLRSRowKey key{-1, keyStores.data(), prefix};
            words = AddGroup(key, packedRow.data());
        }
        Pack(begin, end, words);
    }
    return false;
}

inline void SQLRSGroup::Pack(const Packed* begin, const Packed* end, uint64_t* words) {
    for (const Packed* p = begin; p != end; p++) {
        uint64_t* w = words + p->word;
        if (p->op == PACK_COUNT_ALL) {
            *w = static_cast<uint32_t>(*w + 1);
            continue;
        }
        const SQLValueStore& v = *p->argument;
        if (v.IsNull()) continue;
        switch (p->op) {
        case PACK_COUNT: *w = static_cast<uint32_t>(*w + 1); break;
        case PACK_SUM_INT: *w = Int(static_cast<int32_t>(static_cast<uint32_t>(v.GetInteger()) + static_cast<uint32_t>(*w))); break;
        case PACK_MIN_INT:
            if (!*w || v.GetInteger() < IntOf(*w)) *w = Int(v.GetInteger());
            break;
        case PACK_MAX_INT:
            if (!*w || v.GetInteger() > IntOf(*w)) *w = Int(v.GetInteger());
            break;
        case PACK_SUM_REAL: SetRealIn(w, *w ? v.GetReal() + RealOf(w + 1) : v.GetReal()); break;
        case PACK_MIN_REAL:
            if (!*w || v.GetReal() < RealOf(w + 1)) SetRealIn(w, v.GetReal());
            break;
        default: {  // PACK_MAX_REAL
            double d = v.GetReal(), x = RealOf(w + 1);
            if (!*w || !(d < x || d == x)) SetRealIn(w, d);
        }
        }
    }
}

void SQLRSGroup::Unpack(const uint64_t* words, SQLValueStore* into) const {
    for (size_t i = 0; i < packed.size(); i++) {
        const Packed& p = packed[i];
        const uint64_t* w = words + p.word;
        if (p.op <= PACK_COUNT) into[i].SetInteger(IntOf(*w));
        else if (p.op < PACK_SUM_REAL) {
            if (*w & SET) into[i].SetInteger(IntOf(*w));
            else into[i].SetNull();
        } else if (*w) {
            into[i].SetReal(RealOf(w + 1));
        } else {
            into[i].SetNull();
        }
    }
}

void SQLRSGroup::UnpackAll() {
    if (!packing) return;
    size_t k = keyStores.size();
    prefixRows.ForEachEntry([this, k](const uint64_t* e) {
        Unpack(SQLRSPrefixMap::Payload(e), groupRows->GetForUpdate(SQLRSPrefixMap::Row(e)) + k);
    });
    packing = 0;
}

SQLValueStore* SQLRSGroup::HashedRow(const uint64_t* entry) {
    if (!packing) return groupRows->Get(SQLRSPrefixMap::Row(entry));
    SQLRSPrefixValue(SQLRSPrefixMap::Prefix(entry), unpacked[0]);  // the stored key, without reading it
    Unpack(SQLRSPrefixMap::Payload(entry), &unpacked[1]);
    return unpacked.values.get();
}
