// MemRowSource: a fetch leaf over rows prepared in memory (columns of every
// value type, NULLs). It counts its Exec, Fetch and Break calls, can be
// told to fail a fetch, answers every push-down with "take nothing", and
// reports itself variable or constant as told. Integer columns without
// NULLs are handed out many at once (FetchBlock); so are integer, real and
// string columns without NULLs to a caller that asks for a typed block.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sql/exectree/sqlrsfetch.h"

// One cell of a row: an integer, a real (of a REAL column), a text or NULL.
struct MemCell {
    MemCell(int v) : kind(INT), i(v) {}
    MemCell(const char* t) : kind(STR), i(0), s(t) {}
    static MemCell Null() {
        MemCell c(0);
        c.kind = NUL;
        return c;
    }
    static MemCell Real(double v) {
        MemCell c(0);
        c.kind = REAL;
        c.d = v;
        return c;
    }
    enum Kind { INT, STR, NUL, REAL } kind;
    int32_t i;
    double d = 0;
    std::string s;
};

class MemRowSource : public SQLRSFetch {
public:
    // Column types: ZSQL_INTEGER or ZSQL_STRING, or any other value type,
    // whose cell is a number (REAL: a real cell, or the number and a quarter, TIMESTAMP: its
    // days' seconds, INTERVAL_SECONDS: its minutes' seconds, DATE and
    // INTERVAL_DAYS: itself) or a text (RAW, BLOB: its bytes, ML_STRING: in
    // language "de"); ZSQL_ARRAY: a text column in two data languages (an
    // array of ML_STRING elements, the NULL cell's elements NULL). Names "c0",
    // "c1", ...
    explicit MemRowSource(std::vector<int> types);
    ~MemRowSource() override;

    void AddRow(const std::vector<MemCell>& row);
    // n rows of integer columns, cell (r, c) = value(r, c).
    void AddIntRows(int64_t n, int32_t (*value)(int64_t row, int32_t column));
    int64_t RowCount() const { return rows; }

    // Counters of the hooks since construction.
    int32_t execs = 0;
    int32_t fetches = 0;  // DoFetch calls and rows handed out in blocks
    int32_t breaks = 0;
    int32_t prepares = 0;
    int32_t hintsPushed = 0;
    // A DoFetch that would return row failAt (0-based) throws the driver
    // error failCode instead; -1 never. Read at Exec.
    int64_t failAt = -1;
    int32_t failCode = 304;
    // Whether the plain rows are handed out many at once (FetchBlock).
    bool blocks = true;
    // Rows handed out in typed blocks by every leaf.
    static int64_t typedBlockRows;
    // The next so many tree walks (Attach, Close ...) over this leaf throw
    // the driver error failCode.
    int32_t failWalks = 0;
    // The answers of IsVariable and IsConstant: the leaf refers to an outer
    // level outerLevel (-1 the enclosing one; 0 none), binds a parameter.
    int32_t outerLevel = 0;
    bool bindsParameter = false;
    // Depth given with the last IsVariable or IsConstant question.
    int32_t askedDepth = -1;

    void DoSetTimeOut(int32_t) override {}
    bool OperatesOnThisDBInstance(SQLDatabaseInstance*) override { return false; }
    SQLDatabaseInstance* GetDBInstance() override { return nullptr; }
    void DoAttach(int32_t) override {}
    void DoDetach() override {}
    bool IsVariable(int32_t depth) override {
        askedDepth = depth;
        return outerLevel < 0 && outerLevel + depth <= 0;
    }
    bool IsConstant(int32_t depth) override {
        askedDepth = depth;
        return !bindsParameter && (outerLevel == 0 || outerLevel + depth > 0);
    }

    int GetKind() override { return SQL_RS_QDB_FETCH; }
    void CollectOuterColumnRefs(int32_t, int, List<SQLRSSCColumnRef*>&) override {}
    bool RejectsAllOnNullifiedCols(int32_t, List<Interval<int>>&) override { return false; }
    void ReplaceOuterColumnRefs(int32_t, List<int>&, List<SQLParameter*>&) override {}
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints*, pSQLRSSCSearchCondList*) override { return self; }
    void OptimizeNode() override {}
    void PushHints(SQLHints*) override { hintsPushed++; }
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override;
    int PushSort(SQLSortSpecList*, int&) override { return 0; }
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    bool RowSetIsPrepared() override { return false; }
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*&, int32_t&, pSQLRSSCSearchCondList*,
                                int& combined) override;

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap*) override;
    int DoPrepare(SQLPrepareContext&) override {
        prepares++;
        return 0;
    }
    int32_t DoGetNumCols() override { return static_cast<int32_t>(types.size()); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override { return &descriptors[static_cast<size_t>(i)]; }
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &stores[i]; }
    int DoSetMaxRows(int32_t) override { return 0; }
    void DoExec() override;
    int DoFetch() override;
    // The integer road's rows in place, or a typed block's (no rows may be
    // added meanwhile).
    int32_t DoFetchBlock(SQLRSBlock& block, int32_t n) override;
    int32_t DoSkipRows(int32_t) override { return -1; }
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    std::vector<int> types;
    std::vector<std::string> names;  // borrowed by the descriptors
    std::vector<ColumnDescriptor> descriptors;
    std::unique_ptr<SQLValueStore[]> stores;
    // Column-wise cells.
    std::vector<std::vector<int32_t>> ints;
    std::vector<std::vector<double>> reals;  // of REAL columns: a real cell's value, else its integer and a quarter
    std::vector<std::vector<std::string>> texts;
    std::vector<std::vector<uint8_t>> nulls;
    std::vector<int64_t> nullCount;  // per column
    int64_t rows = 0;
    int64_t cursor = 0;
    // The fetch's view of the cells: per column its integers (NULL for a
    // text column) and its NULL marks (NULL when it has none), for rows rows.
    void Columns();
    // Row r of any columns into the stores (the views made when rows were
    // added): 1.
    __attribute__((noinline)) int FetchCells(size_t r);
    // Throws failCode (out of line: the fetch needs no frame).
    __attribute__((noinline)) int Fail();
    // Cell (r, c) of a column other than an integer one into its store.
    void SetCell(SQLValueStore& v, size_t c, size_t r) const;
    // Whether column c keeps its cells as numbers (else as texts).
    bool NumberColumn(size_t c) const;
    // DoFetch past the integer road: the end, the failing row, other cells.
    __attribute__((noinline)) int FetchOther();
    std::vector<const int32_t*> intCol;
    std::vector<const uint8_t*> nullCol;
    // Every column an integer one without NULLs, and the views of all rows
    // (cleared when rows are added).
    bool plainIntegers = false;
    int64_t columnsRows = -1;
    // The rows below this go the integer road (set at Exec): none unless
    // plainIntegers, else up to the end or the failing row.
    int64_t plainEnd = 0;
    // A typed block's view: every column an integer, real or string one
    // without NULLs, its cells laid out as the block reads them; the rows
    // below typedEnd (set at Exec) go that road.
    bool typedColumns = false;
    std::vector<std::vector<char>> typedBytes;
    std::vector<SQLRSBlockColumn> typedViews;
    int64_t typedEnd = 0;
    size_t width;  // the columns
};

// A one-column integer leaf holding the cells as its rows.
MemRowSource* MemIntRows(std::initializer_list<MemCell> cells);
