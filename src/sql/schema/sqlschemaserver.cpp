// The schema operations that only the client build offers: in the driver
// server each ends the process.
#include "sql/schema/sqlschema.h"

#include "sql/common/sqlinternalerror.h"

namespace {
// Passed in place of __FILE__ as the source name in the error reports below.
const char* const kSource = "\\db\\lib\\sql\\schema\\sqlschemaserver";
}

// SQLSchemaCache::GetTextTable reaches this constructor when the text table is not cached yet. The
// members are set only to complete the object, since the body ends the process.
SQLSchema::SQLSchema(const char*)
    : count(0), columns(nullptr), dictionaryColumns(nullptr), dictionary(nullptr), hasOwnRcdUtc(0),
      references(0) {
    sql_internal_error(kSource, __LINE__, "SQLSchema::SQLSchema(TableName) not implemented in server code");
}

// The argument is left unnamed because no lookup takes place; the message names the method that
// was called.
void SQLSchema::GetPseudoColByName(const char*) {
    sql_internal_error(kSource, __LINE__, "SQLSchema::GetPseudoColByName (server) not implemented");
}

void SQLSchema::GetPseudoCol(int32_t) {
    sql_internal_error(kSource, __LINE__, "SQLSchema::GetPseudoCol (server) not implemented");
}

void SQLSchema::GetDDColumn(const char*) {
    sql_internal_error(kSource, __LINE__, "SQLSchema::GetDDColumn not implemented in server code");
}
