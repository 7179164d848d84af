// The builders of the node kinds whose classes are not here yet: each
// drops what it was handed and answers its token as one this agent cannot
// handle.
#include "sqlnet/sqlcreatepending.h"

#include "sqlnet/sqlnwtokentype.h"

SQLNetGroupSpecs::~SQLNetGroupSpecs() {
    for (int more = First(); more; more = Next()) delete Current()->argument;
}

SQLRowSourcePtr SQLNetBuildSort(SQLRowSourcePtr, SQLNetSortKeys&) { SQLNetUnknownToken(SQLNWTRSSort); }

SQLRowSourcePtr SQLNetBuildGroup(SQLRowSourcePtr, SQLNetGroupColumns&, SQLNetGroupSpecs&) {
    SQLNetUnknownToken(SQLNWTRSGroup);
}

SQLRowSourcePtr SQLNetBuildConstLeftOuterJoin(SQLRowSourcePtr, SQLSearchCondPtr) {
    SQLNetUnknownToken(SQLNWTRSConstLeftOuterJoin);
}

SQLRowSourcePtr SQLNetBuildJoin(int, SQLRowSourcePtr, SQLRowSourcePtr, SQLSearchCondPtr) {
    SQLNetUnknownToken(SQLNWTRSJoin);
}

SQLRowSourcePtr SQLNetBuildUnion(SQLRowSourcePtr, SQLRowSourcePtr, int) { SQLNetUnknownToken(SQLNWTRSUnion); }

SQLValueExprPtr SQLNetBuildScalarSubquery(SQLRowSourcePtr) { SQLNetUnknownToken(SQLNWTVEScalarSubquery); }

void SQLNetRequireTextContent() {}

SQLValueExprPtr SQLNetBuildTextContent(SQLValueExprPtr, SQLValueExprPtr, int32_t) {
    SQLNetUnknownToken(SQLNWTVETextContent);
}

SQLValueExprPtr SQLNetBuildPTFunc(const unsigned char*, int32_t, pSQLRSSCValueExprList* args) {
    DeleteExprList(args);
    SQLNetUnknownToken(SQLNWTVEPTFunc);
}

std::unique_ptr<SQLExecTree> SQLNetBuildDelete(const char*, int32_t, SQLSearchCondPtr, SQLTreeChecks&) {
    SQLNetUnknownToken(SQLNWTETDelete);
}

std::unique_ptr<SQLExecTree> SQLNetBuildUpdate(const char*, int32_t, List<int32_t>&, pSQLRSSCValueExprList* values,
                                               SQLSearchCondPtr, SQLTreeChecks&) {
    DeleteExprList(values);
    SQLNetUnknownToken(SQLNWTETUpdate);
}
