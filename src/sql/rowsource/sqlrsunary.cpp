// The shared removal and refusal of the one-child row sources.
#include "sql/rowsource/sqlrsunary.h"

#include "sql/common/sqlinternalerror.h"

SQLRowSourcePtr SQLRSUnary::RemoveSelf(SQLRowSourcePtr self) {
    Own(self);
    SQLRowSourcePtr c = std::move(child);
    self.reset();
    return c;
}

void SQLRSUnary::Unexpected(const char* cls, const char* op) {
    sql_internal_error(__FILE__, __LINE__, "Unexpected message %s::%s", cls, op);
}
