// SQLHints: the optimizer hints of a statement for the database access
// below it; a hint whose bit is clear is absent. SQLRSHints carries one
// record over a subtree until the optimizer pushes it to the fetches and
// removes the node.
#pragma once

#include <cstdint>

#include "sql/rowsource/sqlrsrefuse.h"

class SQLHints {
public:
    enum : int32_t {
        ARRAY_FETCHING = 0x01,
        ARRAY_FETCHING_SIZE = 0x02,
        BUFFER_SIZE = 0x04,
        ORDERED = 0x08,
        STRING = 0x10,
        ROW_MODE = 0x20,
        NO_HINTS = 0x40,
    };

    SQLHints() : flags(0), bufferSize(0), arrayFetchingSize(0), arrayFetching(0), rowMode(0), string(nullptr) {}
    SQLHints(const SQLHints& other);  // duplicates the string
    SQLHints& operator=(const SQLHints&) = delete;
    ~SQLHints();

    void SetArrayFetching(int32_t on);
    void SetArrayFetchingSize(int32_t n);
    void SetBufferSize(int32_t n);
    void SetRowMode(int32_t mode);  // 0 all rows, 1 first rows
    void SetString(const char* text);  // copied; a previous text is freed
    void SetOrdered() { flags |= ORDERED; }
    void SetNoHints() { flags |= NO_HINTS; }

    // 0 when the hint is absent, else 1 and the value in out.
    int GetArrayFetching(int32_t* out) const;
    int GetArrayFetchingSize(int32_t* out) const;
    int GetBufferSize(int32_t* out) const;
    int GetRowMode(int32_t* out) const;
    int GetString(const char** out) const;  // the text itself, not a copy
    int IsOrdered() const { return (flags & ORDERED) != 0; }
    int IsNoHints() const { return (flags & NO_HINTS) != 0; }
    int32_t Flags() const { return flags; }

    // Adds this record's ordered, row-mode, no-hints and string hints to
    // into (the string replaces into's).
    void OverlayOnto(SQLHints& into) const;
    void Print() const;

private:
    int32_t flags;
    int32_t bufferSize;         // valid with BUFFER_SIZE
    int32_t arrayFetchingSize;  // valid with ARRAY_FETCHING_SIZE
    int32_t arrayFetching;      // valid with ARRAY_FETCHING: 1 on, 0 off
    int32_t rowMode;            // valid with ROW_MODE
    char* string;               // owned, valid with STRING
};

// The hints node removes itself in the filter push-down; one that stands
// where no push-down reached declines every offer from above.
class SQLRSHints : public SQLRSDecliningUnary {
public:
    SQLRSHints(const SQLHints& hints, SQLRowSourcePtr child) : SQLRSDecliningUnary(std::move(child)), hints(hints) {}

    int GetKind() override { return SQL_RS_HINTS; }
    // Hands the hints down and removes the node.
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* enclosing, pSQLRSSCSearchCondList* filters) override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList* conditions, int& combined) override;
    const SQLHints& Hints() const { return hints; }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override { return child->Prepare(context); }
    int DoFetch() override { return child->Fetch() ? 1 : 0; }
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    SQLHints hints;
};
