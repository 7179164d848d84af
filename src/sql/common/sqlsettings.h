// SQLSettings: what the SQL layer knows of its environment. Every getter
// reads the driver descriptor's capabilities or the driver resources at the
// moment of the call, except UseColumnLengthForStrings, which reads its
// environment variable once per process.
#pragma once

#include <cstdint>

class SQLSettings {
public:
    static SQLSettings* Instance();

    int32_t MaxStringLength() const;
    int HasParameterMarker() const;
    int RawLengthsMix() const;
    int DerivedTablesSupported() const;
    int OuterRefsInSetFunctions() const;
    int IsNullColumnRefsOnly() const;
    int CrossJoinSupported() const;
    int FullJoinSupported() const;
    int JoinsSupported() const;  // 1 when no_join is 0: native fetches take whole branches into a join
    int CastSplitCharParts() const;
    int NullPlacement() const;  // 1 NULLs before data, 2 after
    int RowLimitInStatement() const;
    int32_t MaxTablesJoined() const;  // tables in one joined statement; 0 or less: no maximum
    int32_t TraceFlags() const;
    int32_t CacheRows() const;
    int32_t RdsFull() const;
    int CompatRoles() const;
    int UseColumnLengthForStrings() const;
    // Calls the driver's new-query hook with a 256-byte buffer kept for the
    // process; returns query unchanged.
    void* NewQueryHook(void* query) const;
    // The hook's buffer (the name of a one-row table, or empty).
    static char* OneRowTableName();

private:
    SQLSettings() {}
};
