// SQLRSGroup: the running accumulators of the hashed groups packed in their
// prefixRows entries. Each one follows Accumulate to the bit: a first value
// is taken as it is, integer sums and counts wrap at 32 bits, a real sum
// adds the value on the left, MIN and MAX replace as Compare decides (a
// real MAX also on an unordered pair).
#include <algorithm>
#include <cstring>
#include <optional>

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

uint64_t RealBits(double d) {
    uint64_t w;
    memcpy(&w, &d, sizeof w);
    return w;
}
double BitsReal(uint64_t w) {
    double d;
    memcpy(&d, &w, sizeof d);
    return d;
}

// A map this small stays in the first-level cache: its lookups wait for
// nothing, and the rows are packed as they come.
const size_t DIRECT_BYTES = 32 * 1024;

}  // namespace

// Rows taken from the child but not yet packed: per row its key's prefix
// and, per argument, its value (an integer's low half or a real's bits)
// and whether it is NULL.
struct SQLRSGroup::PackedBlock {
    static const int ROWS = 16;
    explicit PackedBlock(size_t args) : args(args), values(ROWS * args), nulls(ROWS * args) {}
    size_t args;
    int rows = 0;
    uint64_t prefix[ROWS];
    std::vector<uint64_t> values;
    std::vector<uint32_t> nulls;
    // The values of row i, as Pack reads them.
    struct Row {
        const uint64_t* values;
        const uint32_t* nulls;
        bool Null(const Packed& p) const { return nulls[p.arg] != 0; }
        int32_t Integer(const Packed& p) const { return IntOf(values[p.arg]); }
        double Real(const Packed& p) const { return BitsReal(values[p.arg]); }
    };
    Row At(int i) const {
        const size_t at = static_cast<size_t>(i) * args;
        return {values.data() + at, nulls.data() + at};
    }
};

// The values of the child's current row, as Pack reads them.
struct SQLRSGroup::StoreValues {
    bool Null(const Packed& p) const { return p.argument->IsNull(); }
    int32_t Integer(const Packed& p) const { return p.argument->GetInteger(); }
    double Real(const Packed& p) const { return p.argument->GetReal(); }
};

void SQLRSGroup::PlanPacked() {
    packed.clear();
    packedArgs.clear();
    packedWords = 0;
    packable = 0;
    packedInPlace = 0;
    if (keyStores.size() != 1) return;  // only a one-column key is hashed
    int32_t word = 0;
    for (const Accumulator& a : accumulators) {
        Packed p{PACK_COUNT_ALL, word, -1, a.argumentStore};
        int32_t type = 0;
        if (a.kind == SQL_GROUP_SET_FUNCTION && a.setFunction == SQL_SET_COUNT) {
            p.op = PACK_COUNT;
        } else if (a.kind == SQL_GROUP_SET_FUNCTION) {
            ColumnDescriptor d;
            a.argument->GetColumnDescriptor(d);
            if (d.depth != 1 || (d.type != ZSQL_INTEGER && d.type != ZSQL_REAL)) {
                packed.clear();
                packedArgs.clear();
                return;
            }
            int32_t base = d.type == ZSQL_REAL ? PACK_SUM_REAL : PACK_SUM_INT;
            p.op = base + (a.setFunction == SQL_SET_SUM ? 0 : a.setFunction == SQL_SET_MIN ? 1 : 2);
            type = d.type;
        }
        if (p.op != PACK_COUNT_ALL) {
            // AVG's SUM and COUNT, or several functions, over one argument read it once
            size_t i = 0;
            while (i < packedArgs.size() && packedArgs[i].store != a.argumentStore) i++;
            if (i == packedArgs.size()) packedArgs.push_back({a.argumentStore, 0});
            if (!packedArgs[i].type) packedArgs[i].type = type;
            p.arg = static_cast<int32_t>(i);
        }
        packed.push_back(p);
        word += p.op >= PACK_SUM_REAL ? 2 : 1;
    }
    packedWords = word;
    packable = 1;
    packedInPlace = keyExpressions.empty() && evaluated.empty();
    for (const PackedArg& a : packedArgs)
        if (a.type && a.type != ZSQL_INTEGER) packedInPlace = 0;
    inPlaceArgs.assign(packedArgs.size(), nullptr);
}

[[gnu::always_inline]] inline uint64_t SQLRSGroup::PackedPrefix(uint64_t* values, uint32_t* nulls) const {
    const PackedArg* args = packedArgs.data();
    for (size_t a = 0, n = packedArgs.size(); a < n; a++) {
        const SQLValueStore& v = *args[a].store;
        const bool null = v.IsNull();
        if (args[a].type && !null && v.GetType() != args[a].type) return 0;
        if (!values) continue;
        nulls[a] = null;
        values[a] = args[a].type == ZSQL_REAL ? RealBits(v.GetReal()) : static_cast<uint32_t>(v.GetInteger());
    }
    return SQLRSOrderPrefix(*keyStores[0]);
}

bool SQLRSGroup::ConsumePacked() {
    const Packed* begin = packed.data();
    const Packed* end = begin + packed.size();
    const StoreValues current;
    std::optional<PackedBlock> block;  // made once the map is past the small size
    bool inPlace = packedInPlace;
    for (;;) {
        if (inPlace) {
            int32_t from = 0;
            if (const SQLRSBlock* b = childRows.Pending(*child, from)) {
                if (PackInPlace(*b, from)) {
                    childRows.Pass(b->rows - from);
                    continue;
                }
                inPlace = false;
            }
        }
        if (prefixRows.Bytes() <= DIRECT_BYTES) {
            for (int i = 0; i < PackedBlock::ROWS; i++) {
                if (!NextChildRow()) return false;
                uint64_t prefix = PackedPrefix();
                if (!prefix) {
                    UnpackAll();  // the row goes the way of the stores
                    return true;
                }
                uint64_t* e = prefixRows.FindEntry(prefix);
                Pack(begin, end, e ? SQLRSPrefixMap::Payload(e) : AddPacked(prefix, true), current);
            }
            continue;
        }
        if (!block) block.emplace(packedArgs.size());
        int state = FillBlock(*block);
        PackBlock(*block);
        if (state == BLOCK_END) return false;
        if (state == BLOCK_UNPACKED) {
            UnpackAll();
            return true;
        }
    }
}

uint64_t* SQLRSGroup::AddPacked(uint64_t prefix, bool current) {
    if (!current) {
        SQLRSPrefixValue(prefix, blockKey);
        packedRow[0] = &blockKey;
    }
    SQLRSRowKey key{-1, packedRow.data(), prefix};
    uint64_t* words = AddGroup(key, packedRow.data());
    packedRow[0] = keyStores[0];
    return words;
}

int SQLRSGroup::FillBlock(PackedBlock& block) {
    const size_t n = block.args;
    block.rows = 0;
    while (block.rows < PackedBlock::ROWS) {
        if (!NextChildRow()) return BLOCK_END;
        const size_t at = static_cast<size_t>(block.rows) * n;
        uint64_t prefix = PackedPrefix(block.values.data() + at, block.nulls.data() + at);
        if (!prefix) return BLOCK_UNPACKED;
        block.prefix[block.rows++] = prefix;
        if (prefix == SQL_RS_NULL_PREFIX) break;  // its new group would take the key from the child's store
        prefixRows.Prefetch(prefix);
    }
    return BLOCK_FULL;
}

void SQLRSGroup::PackBlock(const PackedBlock& block) {
    const Packed* begin = packed.data();
    const Packed* end = begin + packed.size();
    for (int i = 0; i < block.rows; i++) {
        uint64_t prefix = block.prefix[i];
        uint64_t* e = prefixRows.FindEntry(prefix);
        // the child's store holds the key of a NULL, the block's last row
        uint64_t* words = e ? SQLRSPrefixMap::Payload(e) : AddPacked(prefix, prefix == SQL_RS_NULL_PREFIX);
        Pack(begin, end, words, block.At(i));
    }
}

// A row of a block in place, as Pack reads it: integers, never NULL.
template <bool BigEndian>
struct SQLRSGroup::InPlaceValues {
    const int32_t* const* args;  // per packed argument: its column from the block's first row
    int64_t row;
    static int32_t At(const int32_t* column, int64_t r) {
        if constexpr (BigEndian) return SQLRSBlock::IntegerAt(reinterpret_cast<const char*>(column + r));
        else return column[r];
    }
    bool Null(const Packed&) const { return false; }
    int32_t Integer(const Packed& p) const { return At(args[p.arg], row); }
    double Real(const Packed& p) const { return Integer(p); }  // not asked: every argument is an integer one
};

bool SQLRSGroup::PackInPlace(const SQLRSBlock& block, int32_t from) {
    // the block column whose store is s
    auto column = [&block](const SQLValueStore* s) -> const int32_t* {
        const int32_t c = block.ColumnOf(s);
        return c >= 0 ? block.values[c] + block.first : nullptr;
    };
    const int32_t* key = column(keyStores[0]);
    if (!key) return false;
    for (size_t a = 0; a < packedArgs.size(); a++)
        if (!(inPlaceArgs[a] = column(packedArgs[a].store))) return false;
    if (block.bigEndian) PackInPlace<true>(block, from, key, inPlaceArgs.data());
    else PackInPlace<false>(block, from, key, inPlaceArgs.data());
    return true;
}

template <bool BigEndian>
void SQLRSGroup::PackInPlace(const SQLRSBlock& block, int32_t from, const int32_t* key, const int32_t* const* args) {
    const Packed* begin = packed.data();
    const Packed* end = begin + packed.size();
    const int32_t rows = block.rows;
    auto prefixOf = [key](int32_t j) { return SQLRSIntegerPrefix(InPlaceValues<BigEndian>::At(key, j)); };
    // each row's entry is loaded this many rows ahead of its lookup
    const int32_t ahead = 16;
    SQLRSPrefixMap::Table table = prefixRows.Now();
    for (int32_t j = from; j < rows && j < from + ahead; j++) table.Prefetch(prefixOf(j));
    for (int32_t j = from; j < rows; j++) {
        if (j + ahead < rows) table.Prefetch(prefixOf(j + ahead));
        const uint64_t prefix = prefixOf(j);
        uint64_t* words;
        if (uint64_t* e = table.FindEntry(prefix)) {
            words = SQLRSPrefixMap::Payload(e);
        } else {
            words = AddPacked(prefix, false);
            table = prefixRows.Now();
        }
        Pack(begin, end, words, InPlaceValues<BigEndian>{args, j});
    }
}

template <class Values>
inline void SQLRSGroup::Pack(const Packed* begin, const Packed* end, uint64_t* words, const Values& values) {
    for (const Packed* p = begin; p != end; p++) {
        uint64_t* w = words + p->word;
        if (p->op == PACK_COUNT_ALL) {
            *w = static_cast<uint32_t>(*w + 1);
            continue;
        }
        if (values.Null(*p)) continue;
        switch (p->op) {
        case PACK_COUNT: *w = static_cast<uint32_t>(*w + 1); break;
        case PACK_SUM_INT:
            *w = Int(static_cast<int32_t>(static_cast<uint32_t>(values.Integer(*p)) + static_cast<uint32_t>(*w)));
            break;
        case PACK_MIN_INT:
            if (!*w || values.Integer(*p) < IntOf(*w)) *w = Int(values.Integer(*p));
            break;
        case PACK_MAX_INT:
            if (!*w || values.Integer(*p) > IntOf(*w)) *w = Int(values.Integer(*p));
            break;
        case PACK_SUM_REAL: SetRealIn(w, *w ? values.Real(*p) + RealOf(w + 1) : values.Real(*p)); break;
        case PACK_MIN_REAL:
            if (!*w || values.Real(*p) < RealOf(w + 1)) SetRealIn(w, values.Real(*p));
            break;
        default: {  // PACK_MAX_REAL
            double d = values.Real(*p), x = RealOf(w + 1);
            if (!*w || !(d < x || d == x)) SetRealIn(w, d);
        }
        }
    }
}

void SQLRSGroup::UnpackOne(const Packed& p, const uint64_t* words, SQLValueStore& into) {
    const uint64_t* w = words + p.word;
    if (p.op <= PACK_COUNT) into.SetInteger(IntOf(*w));
    else if (p.op < PACK_SUM_REAL) {
        if (*w & SET) into.SetInteger(IntOf(*w));
        else into.SetNull();
    } else if (*w) {
        into.SetReal(RealOf(w + 1));
    } else {
        into.SetNull();
    }
}

void SQLRSGroup::Unpack(const uint64_t* words, SQLValueStore* into) const {
    for (size_t i = 0; i < packed.size(); i++) UnpackOne(packed[i], words, into[i]);
}

void SQLRSGroup::ProducePacked(const uint64_t* entry) {
    const uint64_t prefix = SQLRSPrefixMap::Prefix(entry);
    if (keyOutput[0] >= 0) SQLRSPrefixValue(prefix, output[keyOutput[0]]);
    for (const auto& [at, first] : keyRepeats) output[at].Copy(output[first]);
    const uint64_t* words = SQLRSPrefixMap::Payload(entry);
    for (const AccOutput& x : accOutputs) {
        SQLValueStore& out = output[x.output];
        const Packed& p = packed[static_cast<size_t>(x.acc)];
        if (!x.average) {
            UnpackOne(p, words, out);
            continue;
        }
        const uint64_t* w = words + p.word;  // the SUM, then its COUNT
        const double count = IntOf(words[packed[static_cast<size_t>(x.acc) + 1].word]);
        if (p.op == PACK_SUM_INT) {
            if (*w & SET) out.SetReal(IntOf(*w) / count);
            else out.SetNull();
        } else if (*w) {
            out.SetReal(RealOf(w + 1) / count);
        } else {
            out.SetNull();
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
