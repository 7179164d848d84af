// Building a schema from the driver dictionary, its references, column
// lookup and dump, and the rcd_utc pseudo column's dictionary record.
#include "sql/schema/sqlschema.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "platform/lang/data_lang.h"
#include "sql/common/sqldict.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/common/sqlsettings.h"
#include "sql/value/sqlvaluetype.h"

namespace {

// The records that start no SQL column: the reference counters, the uuid
// of BLOB columns and the translation indicators.
bool Skipped(const dbs_dd* dd, const dbs_column* c) {
    return c == dd->refcntu_col || c == dd->refcntd_col || c == dd->uuid_col || (c->flags & DBS_COL_TRIN);
}

// Calls f with the first record of every SQL column, in dictionary order.
template <class F>
void ForEachColumn(const dbs_dd* dd, F f) {
    const int n = dd->n_columns;
    for (int i = 0; i < n; ++i) {
        dbs_column* c = &dd->columns[i];
        if (Skipped(dd, c)) continue;
        // The callee sees only the first record of a split column, and the loop after it steps
        // over the continuation records. With records A, A continued, A continued, B, f runs for
        // indexes 0 and 3.
        f(c);
        while (i + 1 < n && (dd->columns[i].flags & DBS_COL_CONT)) ++i;
    }
}

}  // namespace

dbs_column* SQLSchemaRcdUtcColumn() {
    // Static because the record's db_name points into it for as long as the process runs.
    static char dbName[64];
    // The initializer runs once, on the first call, and the column prefix is read from dbs_desc
    // then. The driver descriptor must therefore be set up before anyone asks for this record.
    static dbs_column column = [] {
        dbs_column c{};
        std::snprintf(c.name, sizeof c.name, "%s", "rcd_utc");
        c.type = DBS_T_TIME;
        c.dept = 1;
        c.flags = DBS_COL_BASE;
        std::snprintf(dbName, sizeof dbName, "%s%s", dbs_cap_column_prefix(dbs_desc), "rcd_utc");
        c.db_name = dbName;
        return c;
    }();
    return &column;
}

// A new schema starts with 0 references, so whoever keeps it must call AddRef before a Release can
// balance.
SQLSchema::SQLSchema(const char* table, int32_t compnr)
    : count(0), columns(nullptr), dictionaryColumns(nullptr), dictionary(nullptr), hasOwnRcdUtc(0),
      references(0) {
    try {
        Build(table, compnr);
    } catch (...) {
        // A constructor that throws never reaches the destructor, so a half-built schema is freed
        // here before the exception passes on.
        Free();
        throw;
    }
}

SQLSchema::~SQLSchema() { Free(); }

// Works in two passes over the same iteration: the first counts the columns to size the arrays,
// the second fills them. Both passes must apply the same skipping rule, or i would run past the
// arrays.
void SQLSchema::Build(const char* table, int32_t compnr) {
    dbs_dd* dd = LookupDictionaryTable(table, compnr);
    if (!dd) throw SQLSchemaExNotExists();
    dictionary = dd;
    int32_t n = 0;
    ForEachColumn(dd, [&n](dbs_column*) { n++; });
    if (!dd->rcd_utc_col) n++;
    // The trailing parentheses set every slot to null, so that Free can delete all count entries
    // even when the second pass throws midway.
    columns = new ColumnDescriptor*[n]();
    dictionaryColumns = new dbs_column*[n]();
    count = n;

    const bool charLengths = SQLSettings::Instance()->UseColumnLengthForStrings() != 0;
    const int32_t bytesPerChar = dbs_cap_bytes_per_char(dbs_desc);
    int32_t i = 0;
    ForEachColumn(dd, [&](dbs_column* c) {
        int storage = 0, size = 0, elements = 0;
        dbs_column_type_info(&storage, c, &size, &elements);
        uint32_t length = 0;
        // Lengths count characters instead of bytes under this setting: a size of 40 with 4 bytes
        // per character gives 10. Types other than the string and raw ones keep length 0.
        if (storage == DBS_T_TSTRING && charLengths)
            length = uint32_t(size / bytesPerChar);
        else if (storage == DBS_T_STRING || storage == DBS_T_RAW || storage == DBS_T_TSTRING)
            length = uint32_t(size);
        // Starts from the multi-language case, where the depth is one element per active data
        // language. Columns without the flag replace both type and depth below.
        int type = ZSQL_ML_STRING;
        int32_t depth = data_lang_active_count();
        if (depth < 1) depth = 1;  // no data languages loaded: one value
        if (!(c->flags & DBS_COL_MLF)) {
            type = QDBTypeToSQLType(storage);
            depth = elements;
        }
        // A storage type without a value type is a broken dictionary.
        if (type == ZSQL_UNDEFINED)
            throw SQLException("QP000", 215, String("Column ") + String(c->name) + String(" has an unknown type"));
        // The descriptor goes into its slot before Init runs, so Free still finds it if Init
        // throws.
        columns[i] = new ColumnDescriptor();
        columns[i]->Init(c->name, type, length, storage == DBS_T_TSTRING ? 1 : 0, 1, 1, depth);
        dictionaryColumns[i] = c;
        i++;
    });
    // A real rcd_utc column was already counted and built by the passes above. Otherwise the slot
    // reserved by the extra n++ is filled here, always at index count - 1.
    if (dd->rcd_utc_col) {
        hasOwnRcdUtc = 1;
    } else {
        dbs_column* pseudo = SQLSchemaRcdUtcColumn();
        columns[i] = new ColumnDescriptor();
        columns[i]->Init(pseudo->name, ZSQL_TIMESTAMP, 0, 0, 1, 1, 1);
        dictionaryColumns[i] = pseudo;
        i++;
    }
    assert(i == count);
}

// Deletes the descriptors but only the array of dictionary records, since those records belong to
// the dictionary or are the static pseudo column.
void SQLSchema::Free() {
    if (columns)
        for (int32_t i = 0; i < count; i++) delete columns[i];
    delete[] columns;
    delete[] dictionaryColumns;
    columns = nullptr;
    dictionaryColumns = nullptr;
    count = 0;
}

void SQLSchema::Release() {
    assert(references > 0);
    // The schema may be gone after this, so the caller must not use its pointer again. The object
    // has to come from new.
    if (--references == 0) delete this;
}

void SQLSchema::AssignRef(SQLSchema*& target, SQLSchema* source) {
    // Lowering the old count first is harmless even when target and source are the same schema: a
    // count of 1 goes to 0 and back to 1, because nothing is deleted here.
    if (target) target->references--;
    target = source;
    if (source) source->references++;
}

int32_t SQLSchema::GetColumnIndex(const char* name) const {
    for (int32_t i = 0; i < count; i++)
        if (std::strcmp(columns[i]->name, name) == 0) return i;
    // Ends the process, which is why no return value follows.
    sql_internal_error(__FILE__, __LINE__, "Column name %s not found", name);
}

ColumnDescriptor* SQLSchema::GetColumnDescriptor(int32_t i) const {
    assert(i >= 0 && i < count);
    return columns[i];
}

// The same index addresses both arrays, so this is the record from which GetColumnDescriptor(i)
// was built.
dbs_column* SQLSchema::GetDictionaryColumn(int32_t i) const {
    assert(i >= 0 && i < count);
    return dictionaryColumns[i];
}

void SQLSchema::Dump() const {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("Schema(") << Indent << NewLine;
    for (int32_t i = 0; i < count; i++) {
        columns[i]->Dump();
        log << NewLine;
    }
    log << Unindent << String(")") << NewLine;
}
