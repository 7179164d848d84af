// MemRowSource: the rows, the counters and the refused push-downs.
#include "support/memrowsource/memrowsource.h"

#include <cassert>

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"

MemRowSource::MemRowSource(std::vector<int> t)
    : types(std::move(t)), names(types.size()), descriptors(types.size()), stores(new SQLValueStore[types.empty() ? 1 : types.size()]),
      ints(types.size()), texts(types.size()), nulls(types.size()), nullCount(types.size(), 0), width(types.size()) {
    for (size_t c = 0; c < types.size(); c++) {
        assert(types[c] == ZSQL_INTEGER || types[c] == ZSQL_STRING);
        names[c] = std::string("c").append(std::to_string(c));
        descriptors[c].Init(names[c].c_str(), types[c], types[c] == ZSQL_STRING ? 200u : 0u, 0, 3, TV_TRUE | TV_FALSE, 1);
    }
}

MemRowSource::~MemRowSource() {}

void MemRowSource::AddRow(const std::vector<MemCell>& row) {
    assert(row.size() == types.size());
    for (size_t c = 0; c < types.size(); c++) {
        const MemCell& cell = row[c];
        nulls[c].push_back(cell.kind == MemCell::NUL ? 1 : 0);
        if (cell.kind == MemCell::NUL) nullCount[c]++;
        if (types[c] == ZSQL_INTEGER) ints[c].push_back(cell.i);
        else texts[c].push_back(cell.s);
    }
    rows++;
    plainIntegers = false;
    plainEnd = 0;
}

void MemRowSource::AddIntRows(int64_t n, int32_t (*value)(int64_t, int32_t)) {
    for (size_t c = 0; c < types.size(); c++) {
        assert(types[c] == ZSQL_INTEGER);
        ints[c].reserve(ints[c].size() + static_cast<size_t>(n));
        nulls[c].resize(nulls[c].size() + static_cast<size_t>(n), 0);
        for (int64_t r = 0; r < n; r++) ints[c].push_back(value(rows + r, static_cast<int32_t>(c)));
    }
    rows += n;
    plainIntegers = false;
    plainEnd = 0;
}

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

SQLRowSourcePtr MemRowSource::DoClone(SQLCloneMap*) {
    MemRowSource* c = new MemRowSource(types);
    c->ints = ints;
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
    plainEnd = !plainIntegers ? 0 : failAt >= 0 && failAt < rows ? failAt : rows;
}

int MemRowSource::DoFetch() {
    fetches++;
    if (cursor >= plainEnd) return FetchOther();
    size_t r = static_cast<size_t>(cursor++);
    const int32_t* const* ic = intCol.data();
    SQLValueStore* st = stores.get();
    for (size_t c = 0, n = width; c < n; c++) {
        SQLValueStore& v = st[c];
        if (v.type != ZSQL_INTEGER) return FetchCells(r);  // the first row: the stores take their type
        v.SetIntegerInPlace(ic[c][r]);
    }
    return 1;
}

int32_t MemRowSource::DoFetchBlock(SQLRSBlock& block, int32_t n) {
    int64_t left = plainEnd - cursor;
    if (left <= 0 || !blocks || block.typed) return 0;  // integers in the host's order only
    int32_t m = left < n ? static_cast<int32_t>(left) : n;
    block.rows = m;
    block.columns = static_cast<int32_t>(width);
    block.values = intCol.data();
    block.first = cursor;
    block.stores = stores.get();
    cursor += m;
    fetches += m;
    return m;
}

int MemRowSource::FetchOther() {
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
            const std::string& s = texts[c][r];
            v.SetString(static_cast<uint32_t>(s.size()), s.data());
        }
        if (nc[c] && nc[c][r]) v.SetNull();
    }
    return 1;
}

void MemRowSource::Columns() {
    intCol.assign(types.size(), nullptr);
    nullCol.assign(types.size(), nullptr);
    plainIntegers = true;
    for (size_t c = 0; c < types.size(); c++) {
        if (types[c] == ZSQL_INTEGER) intCol[c] = ints[c].data();
        else plainIntegers = false;
        if (nullCount[c] > 0) nullCol[c] = nulls[c].data(), plainIntegers = false;
    }
    columnsRows = rows;
}

void MemRowSource::AcceptChildren(SQLVisitor& visitor) {
    if (failWalks > 0) {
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

MemRowSource* MemIntRows(std::initializer_list<MemCell> cells) {
    MemRowSource* m = new MemRowSource({ZSQL_INTEGER});
    for (const MemCell& c : cells) m->AddRow({c});
    return m;
}
