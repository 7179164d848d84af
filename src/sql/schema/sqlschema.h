// SQLSchema: the SQL layer's view of one table, its SQL columns as
// ColumnDescriptors built from the driver dictionary of the table under a
// company number. Split records fold into one column, the reference
// counters, the BLOB uuid and translation indicators are left out, and a
// table without its own rcd_utc gets a last pseudo column "rcd_utc".
// Schemas are reference counted and kept by SQLSchemaCache for the life of
// the server's dictionaries (flushed when the server detaches).
#pragma once

#include <cstdint>

#include "sql/common/hashtable.h"
#include "sql/common/sqlstring.h"
#include "sql/common/sqlutil.h"

struct dbs_column;
struct dbs_dd;

// The driver has no dictionary for the table (empty class).
class SQLSchemaExNotExists {};

class SQLSchema {
public:
    // Throws SQLSchemaExNotExists when the driver has no dictionary.
    SQLSchema(const char* table, int32_t compnr);
    // Not in the server: ends the process.
    explicit SQLSchema(const char* table);
    SQLSchema(const SQLSchema&) = delete;
    SQLSchema& operator=(const SQLSchema&) = delete;
    ~SQLSchema();

    void AddRef() { references++; }
    // references - 1; deletes the schema at 0.
    void Release();
    // target = source: the old schema's count - 1 (it is not deleted), the
    // new one's + 1.
    static void AssignRef(SQLSchema*& target, SQLSchema* source);
    int32_t References() const { return references; }

    // The first column named exactly name; a name the table lacks ends the
    // process ("Column name %s not found").
    int32_t GetColumnIndex(const char* name) const;
    int32_t GetNumCols() const { return count; }
    ColumnDescriptor* GetColumnDescriptor(int32_t i) const;
    dbs_column* GetDictionaryColumn(int32_t i) const;
    dbs_dd* GetDictionary() const { return dictionary; }
    int32_t HasOwnRcdUtc() const { return hasOwnRcdUtc; }
    void Dump() const;

    // Not in the server: each ends the process.
    void GetPseudoColByName(const char* name);
    void GetPseudoCol(int32_t i);
    void GetDDColumn(const char* name);

private:
    void Build(const char* table, int32_t compnr);
    void Free();

    int32_t count;                   // SQL columns
    ColumnDescriptor** columns;      // count owned descriptors, dictionary order
    dbs_column** dictionaryColumns;  // first record of each column (pseudo: SQLSchemaRcdUtcColumn)
    dbs_dd* dictionary;              // not owned
    int32_t hasOwnRcdUtc;            // 0: the last column is the pseudo column
    int32_t references;
};

// The process-wide dictionary record of the pseudo column: kind BASE,
// database name the driver's column-name prefix and "rcd_utc"; made on first
// use.
dbs_column* SQLSchemaRcdUtcColumn();

// The process-wide cache of schemas by table name (the company number is
// not part of the key: the first schema built for a name serves them all).
class SQLSchemaCache {
public:
    // The cached schema, built and cached when absent; a reference the
    // caller releases. SQLSchemaExNotExists passes on.
    static SQLSchema* Get(const char* table, int32_t compnr);
    // The schema of the text table "ttqtx010"; not cached yet ends the process.
    static SQLSchema* GetTextTable();
    // Drops every node with its reference, and the buckets.
    static void Free();
    // Schemas inserted since the cache was made.
    static int32_t Count();
};
