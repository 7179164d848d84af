// The shared removal of the one-child row sources.
#include "sql/rowsource/sqlrsunary.h"

SQLRowSourcePtr SQLRSUnary::RemoveSelf(SQLRowSourcePtr self) {
    Own(self);
    SQLRowSourcePtr c = std::move(child);
    self.reset();
    return c;
}
