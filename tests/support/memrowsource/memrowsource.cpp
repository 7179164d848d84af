// MemRowSource: the rows, the counters and the refused push-downs.
#include "support/memrowsource/memrowsource.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"

// Serves rows kept column by column in memory through the fetch hooks of SQLRSFetch. AddRow and
// AddIntRows fill parallel vectors and switch off the fast roads; DoExec rewinds the cursor, lets
// Columns() rebuild the views if the row count changed, and sets how far each fast road reaches.
// DoFetch and DoFetchBlock then advance the same cursor, and rows off the fast roads go through
// FetchOther and FetchCells. The push-down hooks hand everything back to the caller.
MemRowSource::MemRowSource(std::vector<int> t)
    : types(std::move(t)), names(types.size()), descriptors(types.size()), stores(new SQLValueStore[types.empty() ? 1 : types.size()]),
      ints(types.size()), reals(types.size()), texts(types.size()), nulls(types.size()), nullCount(types.size(), 0), width(types.size()) {
    for (size_t c = 0; c < types.size(); c++) {
        const int t = types[c];
        assert(t == ZSQL_INTEGER || t == ZSQL_STRING || t == ZSQL_REAL || t == ZSQL_DATE || t == ZSQL_TIMESTAMP ||
               t == ZSQL_INTERVAL_DAYS || t == ZSQL_INTERVAL_SECONDS || t == ZSQL_RAW || t == ZSQL_BLOB ||
               t == ZSQL_ML_STRING || t == ZSQL_ARRAY);
        // names already has its final size, so the pointer given to the descriptor stays valid
        // while the leaf lives.
        names[c] = std::string("c").append(std::to_string(c));
        const bool array = t == ZSQL_ARRAY;
        // An array column is described by its element type and a count of 2, which must match the
        // two elements SetCell writes.
        descriptors[c].Init(names[c].c_str(), array ? ZSQL_ML_STRING : t, NumberColumn(c) ? 0u : 200u, 0, 3,
                            TV_TRUE | TV_FALSE, array ? 2 : 1);
    }
}

// Decides whether a column's cells live in ints or in texts. AddRow and SetCell both rely on it,
// so a new numeric type must be added here as well as in SetCell.
bool MemRowSource::NumberColumn(size_t c) const {
    const int t = types[c];
    return t == ZSQL_INTEGER || t == ZSQL_REAL || t == ZSQL_DATE || t == ZSQL_TIMESTAMP || t == ZSQL_INTERVAL_DAYS ||
           t == ZSQL_INTERVAL_SECONDS;
}

MemRowSource::~MemRowSource() {}

int64_t MemRowSource::typedBlockRows = 0;

void MemRowSource::AddRow(const std::vector<MemCell>& row) {
    assert(row.size() == types.size());
    for (size_t c = 0; c < types.size(); c++) {
        const MemCell& cell = row[c];
        // A NULL cell still pushes a placeholder value below, which keeps row r at index r in
        // every vector of the column.
        nulls[c].push_back(cell.kind == MemCell::NUL ? 1 : 0);
        if (cell.kind == MemCell::NUL) nullCount[c]++;
        if (NumberColumn(c)) ints[c].push_back(cell.i);
        else texts[c].push_back(cell.s);
        // An integer cell 3 in a REAL column is stored as 3.25.
        if (types[c] == ZSQL_REAL) reals[c].push_back(cell.kind == MemCell::REAL ? cell.d : cell.i + 0.25);
    }
    rows++;
    // push_back may have moved the vectors, so the old views must not be used: with both ends at
    // 0, DoFetch takes the slow road, where FetchCells rebuilds them.
    plainIntegers = typedColumns = false;
    plainEnd = typedEnd = 0;
}

void MemRowSource::AddIntRows(int64_t n, int32_t (*value)(int64_t, int32_t)) {
    for (size_t c = 0; c < types.size(); c++) {
        assert(types[c] == ZSQL_INTEGER);
        ints[c].reserve(ints[c].size() + static_cast<size_t>(n));
        nulls[c].resize(nulls[c].size() + static_cast<size_t>(n), 0);
        // Row numbers continue from the rows already held: after 10 rows the first call gets 10.
        // That is why rows grows only after the loop.
        for (int64_t r = 0; r < n; r++) ints[c].push_back(value(rows + r, static_cast<int32_t>(c)));
    }
    rows += n;
    plainIntegers = typedColumns = false;
    plainEnd = typedEnd = 0;
}

// The whole condition goes to rest, so the filtering stays with the caller.
SQLRowSourcePtr MemRowSource::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    rest = std::move(condition);
    return self;
}

SQLRowSourcePtr MemRowSource::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    condition.reset();
    return self;
}

SQLRowSourcePtr MemRowSource::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    columns = nullptr;
    condition.reset();
    return self;
}

SQLRowSourcePtr MemRowSource::PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) {
    accepted = 0;
    return self;
}

// Whatever list was asked for, it is replaced by one reference per column of the leaf in their own
// order, matching the rows that are still delivered whole.
SQLRowSourcePtr MemRowSource::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    list.Clear();
    for (int32_t i = 0; i < DoGetNumCols(); i++)
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(descriptors[static_cast<size_t>(i)], i, 0)));
    distinct = 0;
    return self;
}

SQLRowSourcePtr MemRowSource::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*&, int32_t&,
                                          pSQLRSSCSearchCondList*, int& combined) {
    combined = 0;
    return self;
}

// Cells and the settings copied below carry over; counters, failAt and failWalks start afresh, so
// a clone does not inherit a planned failure. The views are not copied, as they point into this
// leaf's vectors; the clone's columnsRows of -1 makes its first Exec build its own.
SQLRowSourcePtr MemRowSource::DoClone(SQLCloneMap*) {
    MemRowSource* c = new MemRowSource(types);
    c->ints = ints;
    c->reals = reals;
    c->texts = texts;
    c->nulls = nulls;
    c->nullCount = nullCount;
    c->rows = rows;
    c->outerLevel = outerLevel;
    c->bindsParameter = bindsParameter;
    c->blocks = blocks;
    return SQLRowSourcePtr(c);
}

void MemRowSource::DoExec() {
    execs++;
    cursor = 0;
    if (columnsRows != rows) Columns();
    // The fast roads stop before the failing row: with 10 rows and failAt 5 they serve rows 0 to
    // 4, and row 5 reaches FetchOther, which throws.
    const int64_t end = failAt >= 0 && failAt < rows ? failAt : rows;
    plainEnd = plainIntegers ? end : 0;
    typedEnd = typedColumns ? end : 0;
}

int MemRowSource::DoFetch() {
    fetches++;
    if (cursor >= plainEnd) return FetchOther();
    size_t r = static_cast<size_t>(cursor++);
    const int32_t* const* ic = intCol.data();
    SQLValueStore* st = stores.get();
    for (size_t c = 0, n = width; c < n; c++) {
        SQLValueStore& v = st[c];
        // SetIntegerInPlace is used only on a store that is already an integer. Otherwise
        // FetchCells writes row r again from its first column, so a half-filled row does no harm.
        if (v.type != ZSQL_INTEGER) return FetchCells(r);  // the first row: the stores take their type
        v.SetIntegerInPlace(ic[c][r]);
    }
    return 1;
}

int32_t MemRowSource::DoFetchBlock(SQLRSBlock& block, int32_t n) {
    // integers in the host's order, or a typed block's columns
    int64_t left = (block.typed ? typedEnd : plainEnd) - cursor;
    // 0 means no block, not necessarily the end: with 10 rows, failAt 7 and n 5, the calls give 5,
    // 2 and 0, and the next DoFetch throws.
    if (left <= 0 || !blocks) return 0;
    int32_t m = left < n ? static_cast<int32_t>(left) : n;
    block.rows = m;
    block.columns = static_cast<int32_t>(width);
    // Nothing is copied: the block points at whole columns, and first tells where its rows begin.
    block.values = intCol.data();
    block.typedColumns = block.typed ? typedViews.data() : nullptr;
    if (block.typed) typedBlockRows += m;
    block.first = cursor;
    block.stores = stores.get();
    cursor += m;
    fetches += m;
    return m;
}

int MemRowSource::FetchOther() {
    // The end is tested first, so a failAt equal to the row count never throws. The failing row
    // does not advance the cursor, and fetching again throws again.
    if (cursor >= rows) return 0;
    if (cursor == failAt) return Fail();
    return FetchCells(static_cast<size_t>(cursor++));
}

int MemRowSource::Fail() { throw SQLExZDBError(failCode); }

int MemRowSource::FetchCells(size_t r) {
    // The views in locals: the stores' setters may call out, and the
    // members would be read again after each.
    if (columnsRows != rows) Columns();
    const size_t n = types.size();
    const int32_t* const* ic = intCol.data();
    const uint8_t* const* nc = nullCol.data();
    SQLValueStore* st = stores.get();
    for (size_t c = 0; c < n; c++) {
        SQLValueStore& v = st[c];
        if (const int32_t* i = ic[c]) {
            if (v.type == ZSQL_INTEGER) v.SetIntegerInPlace(i[r]);
            else v.SetInteger(i[r]);
        } else {
            SetCell(v, c, r);
        }
        // The value is set first so that the store has its type, and an array its length, before
        // the NULL is applied. An array is nulled element by element and stays an array of two.
        if (nc[c] && nc[c][r]) {
            if (v.GetType() != ZSQL_ARRAY) v.SetNull();
            else for (uint32_t e = 0; e < v.GetLength(); e++) v.GetElement(e).SetNull();
        }
    }
    return 1;
}

void MemRowSource::SetCell(SQLValueStore& v, size_t c, size_t r) const {
    if (NumberColumn(c)) {
        const int32_t i = ints[c][r];
        switch (types[c]) {
        case ZSQL_REAL: v.SetReal(reals[c][r]); break;
        case ZSQL_DATE: v.SetDate(i); break;
        case ZSQL_INTERVAL_DAYS: v.SetIntervalDays(i); break;
        // Day 2 becomes 172800 seconds. Widening before the product matters, as 32 bits would
        // overflow from day 24856 on.
        case ZSQL_TIMESTAMP: v.SetTimestamp(int64_t{i} * 86400); break;
        case ZSQL_INTERVAL_SECONDS: v.SetIntervalSeconds(int64_t{i} * 60); break;
        default: v.SetInteger(i);
        }
        return;
    }
    const std::string& s = texts[c][r];
    const auto n = static_cast<uint32_t>(s.size());
    switch (types[c]) {
    case ZSQL_RAW: v.SetRaw(n, s.data()); break;
    case ZSQL_BLOB: v.SetBlob(n, s.data()); break;
    case ZSQL_ML_STRING: v.SetMLString("de   ", s.data(), n); break;
    case ZSQL_ARRAY:
        // Both elements hold the same text and differ only in language.
        v.SetArray(2);
        v.GetElement(0).SetMLString("de   ", s.data(), n);
        v.GetElement(1).SetMLString("en   ", s.data(), n);
        break;
    default: v.SetString(n, s.data());
    }
}

void MemRowSource::Columns() {
    intCol.assign(types.size(), nullptr);
    nullCol.assign(types.size(), nullptr);
    plainIntegers = true;
    typedColumns = !types.empty();  // a typed block has columns
    for (size_t c = 0; c < types.size(); c++) {
        if (types[c] == ZSQL_INTEGER) intCol[c] = ints[c].data();
        else plainIntegers = false;
        if (types[c] != ZSQL_INTEGER && types[c] != ZSQL_REAL && types[c] != ZSQL_STRING) typedColumns = false;
        // One NULL in any column closes both fast roads for the whole leaf, because neither looks
        // at NULL marks.
        if (nullCount[c] > 0) nullCol[c] = nulls[c].data(), plainIntegers = typedColumns = false;
    }
    typedBytes.assign(typedColumns ? types.size() : 0, {});
    typedViews.assign(typedColumns ? types.size() : 0, {});
    for (size_t c = 0; c < typedBytes.size(); c++) {
        // integers high byte first, reals low byte first, texts NUL-padded
        SQLRSBlockColumn& view = typedViews[c];
        std::vector<char>& bytes = typedBytes[c];
        if (types[c] == ZSQL_STRING) {
            // Starting at 1 gives a column of empty texts a width of one byte instead of zero.
            size_t longest = 1;
            for (const std::string& t : texts[c]) longest = std::max(longest, t.size());
            view.kind = SQLRSBlockColumn::TEXT;
            view.size = static_cast<int32_t>(longest);
            // Three rows with a longest text of 4 take 13 bytes, and "ab" is stored as a, b and
            // two NULs. The extra byte keeps the buffer non-empty when there are no rows.
            bytes.assign(static_cast<size_t>(rows) * longest + 1, '\0');
            for (int64_t r = 0; r < rows; r++) memcpy(&bytes[r * longest], texts[c][r].data(), texts[c][r].size());
        } else if (types[c] == ZSQL_REAL) {
            view.kind = SQLRSBlockColumn::REAL;
            view.size = 8;
            bytes.resize(static_cast<size_t>(rows) * 8 + 1);
            for (int64_t r = 0; r < rows; r++) {
                uint64_t u;
                const double d = reals[c][r];
                memcpy(&u, &d, sizeof u);
                // Shifting fixes the byte order whatever the host's own order is.
                for (int b = 0; b < 8; b++) bytes[r * 8 + b] = static_cast<char>(u >> (8 * b));
            }
        } else {
            view.kind = SQLRSBlockColumn::INTEGER;
            view.size = 4;
            bytes.resize(static_cast<size_t>(rows) * 4 + 1);
            for (int64_t r = 0; r < rows; r++) {
                const auto u = static_cast<uint32_t>(ints[c][r]);
                // 258 is stored as 00 00 01 02.
                for (int b = 0; b < 4; b++) bytes[r * 4 + b] = static_cast<char>(u >> (8 * (3 - b)));
            }
        }
        // Taken only after the buffer has its final size, since resizing could move it.
        view.base = bytes.data();
        view.step = view.size;
    }
    // Marks the views as current; DoExec and FetchCells rebuild them once rows differs.
    columnsRows = rows;
}

void MemRowSource::AcceptChildren(SQLVisitor& visitor) {
    if (failWalks > 0) {
        // Counted down before the throw, so failWalks 2 fails two walks and the third goes
        // through.
        failWalks--;
        throw SQLExZDBError(failCode);
    }
    SQLRSFetch::AcceptChildren(visitor);
}

int MemRowSource::DoBreak() {
    breaks++;
    return 0;
}

void MemRowSource::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("MemRowSource(") << static_cast<long long>(rows) << String(" rows)") << NewLine;
}

// The caller takes over the new leaf. A NULL among the cells, as in {1, MemCell::Null(), 3}, makes
// all three rows go through FetchCells.
MemRowSource* MemIntRows(std::initializer_list<MemCell> cells) {
    MemRowSource* m = new MemRowSource({ZSQL_INTEGER});
    for (const MemCell& c : cells) m->AddRow({c});
    return m;
}
