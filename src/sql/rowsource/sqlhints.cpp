// SQLHints and the hints node.
#include "sql/rowsource/sqlhints.h"

#include <cstring>

#include "sql/common/sqllogger.h"

namespace {

// Returns a new[] buffer that includes the terminator, so whoever holds it must release it with
// delete[]. Null stays null, which lets a string that was never set be copied as it is.
char* Duplicate(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text);
    char* copy = new char[n + 1];
    memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

// The string is copied deeply because each object deletes its own buffer; sharing the pointer
// would free it twice. The flags come along, so unset hints stay unset in the copy.
SQLHints::SQLHints(const SQLHints& o)
    : flags(o.flags), bufferSize(o.bufferSize), arrayFetchingSize(o.arrayFetchingSize),
      arrayFetching(o.arrayFetching), rowMode(o.rowMode), string(Duplicate(o.string)) {}

SQLHints::~SQLHints() { delete[] string; }

void SQLHints::SetArrayFetching(int32_t on) {
    flags |= ARRAY_FETCHING;
    arrayFetching = on;
}
void SQLHints::SetArrayFetchingSize(int32_t n) {
    flags |= ARRAY_FETCHING_SIZE;
    arrayFetchingSize = n;
}
void SQLHints::SetBufferSize(int32_t n) {
    flags |= BUFFER_SIZE;
    bufferSize = n;
}
void SQLHints::SetRowMode(int32_t mode) {
    flags |= ROW_MODE;
    rowMode = mode;
}
void SQLHints::SetString(const char* text) {
    // The copy is made before the old buffer goes, so text may point into the current string, for
    // instance one obtained from GetString. Null is stored as an empty string and still counts as
    // set.
    char* copy = Duplicate(text ? text : "");
    delete[] string;
    string = copy;
    flags |= STRING;
}

namespace {
// When the bit is clear, *out is left untouched, so the caller must check the result or preset a
// default.
int Get(int32_t flags, int32_t bit, int32_t value, int32_t* out) {
    if (!(flags & bit)) return 0;
    *out = value;
    return 1;
}
}  // namespace

int SQLHints::GetArrayFetching(int32_t* out) const { return Get(flags, ARRAY_FETCHING, arrayFetching, out); }
int SQLHints::GetArrayFetchingSize(int32_t* out) const {
    return Get(flags, ARRAY_FETCHING_SIZE, arrayFetchingSize, out);
}
int SQLHints::GetBufferSize(int32_t* out) const { return Get(flags, BUFFER_SIZE, bufferSize, out); }
int SQLHints::GetRowMode(int32_t* out) const { return Get(flags, ROW_MODE, rowMode, out); }
int SQLHints::GetString(const char** out) const {
    // The caller receives the internal pointer, which the next SetString or the destructor
    // invalidates.
    if (!(flags & STRING)) return 0;
    *out = string;
    return 1;
}

// Hints set here win and unset ones leave the target alone: row mode 1 here replaces 0 there. The
// array fetching and buffer size hints are not carried over, so the target keeps its own.
void SQLHints::OverlayOnto(SQLHints& into) const {
    if (flags & ORDERED) into.SetOrdered();
    if (flags & ROW_MODE) into.SetRowMode(rowMode);
    if (flags & NO_HINTS) into.SetNoHints();
    if (flags & STRING) into.SetString(string);
}

void SQLHints::Print() const {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLHints(") << NewLine << Indent;
    if (flags & ARRAY_FETCHING) {
        log << String("Array fetching: ");
        log.WriteBool(arrayFetching);
        log << NewLine;
    }
    if (flags & ARRAY_FETCHING_SIZE) log << String("Array fetching size: ") << static_cast<int>(arrayFetchingSize) << NewLine;
    if (flags & BUFFER_SIZE) log << String("Buffer size: ") << static_cast<int>(bufferSize) << NewLine;
    if (flags & ORDERED) log << String("Ordered") << NewLine;
    if (flags & STRING) log << String("String: \"") << String(string) << String("\"") << NewLine;
    if (flags & ROW_MODE) log << String(rowMode == 0 ? "Row mode: all" : "Row mode: first") << NewLine;
    if (flags & NO_HINTS) log << String("No hints hint") << NewLine;
    log << Unindent << String(")") << NewLine;
}

SQLRowSourcePtr SQLRSHints::PushDownFilters(SQLRowSourcePtr self, SQLHints* enclosing,
                                            pSQLRSSCSearchCondList* filters) {
    Own(self);
    // Work is done on a copy, so the enclosing hints are not altered. With none enclosing, the
    // copy already holds this node's hints and needs no overlay.
    SQLHints passed(enclosing ? *enclosing : hints);
    if (enclosing) hints.OverlayOnto(passed);
    // The raw pointer is taken first because child gives up ownership in the call's argument. The
    // result may be a different node, so it is stored back.
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), &passed, filters);
    // The child gets this node's own hints here, not the merged copy.
    child->PushHints(&hints);
    return RemoveSelf(std::move(self));
}

SQLRowSourcePtr SQLRSHints::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                        pSQLRSSCSearchCondList* conditions, int& combined) {
    Own(self);
    SQLRowSource* c = child.get();
    // instance, tables and combined are passed on by reference, so what the child sets reaches the
    // caller directly.
    child = c->CombineJoin(std::move(child), instance, tables, conditions, combined);
    return self;
}

SQLRowSourcePtr SQLRSHints::DoClone(SQLCloneMap* map) { return SQLRowSourcePtr(new SQLRSHints(hints, child->Clone(map))); }

void SQLRSHints::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSHints(") << NewLine << Indent << String("Hints: ");
    hints.Print();
    log << String("Child: ");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSHints::AcceptChildren(SQLVisitor& visitor) {
    // The child is visited before this node, and StandForChild must come after both.
    AcceptChild(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
}
