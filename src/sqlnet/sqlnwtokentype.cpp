// Names and maps of the network token values.
#include "sqlnet/sqlnwtokentype.h"

#include "sql/value/sqlvaluetype.h"

namespace {

// Gives token values their trace names and translates between tokens and the small numbers the SQL
// layer uses. Names come from a table that is searched entry by entry; value types go through an
// eight-entry array whose index is the distance from SQLNWTTypeString; join types and datetime
// fields need only a subtraction from the first token of their run. The tables are constant, so
// the functions share no changing state and need no order of calls. A miss is reported as NULL or
// -1, and the caller decides what kind of error that is.
struct TokenName {
    int token;
    const char* name;
};

// Takes both the value and the text from one enumerator, so a name cannot differ from its spelling
// in the enum.
#define N(x) {x, #x}
// The order is free, as the lookup compares entry by entry. An enumerator added without an entry
// here still works as a token but has no trace name.
const TokenName names[] = {
    N(SQLNWTPacketForStmt), N(SQLNWTPacketForSession), N(SQLNWTPacketForDriver), N(SQLNWTLanguageLevel),
    N(SQLNWTPacketPrepare), N(SQLNWTPacketAttach), N(SQLNWTPacketBindParams), N(SQLNWTPacketSetTimeOut),
    N(SQLNWTPacketSetMaxRows), N(SQLNWTPacketExec), N(SQLNWTPacketFetch), N(SQLNWTPacketBreak),
    N(SQLNWTPacketClose), N(SQLNWTPacketDestroy), N(SQLNWTPacketSkipRows), N(SQLNWTMissingDDs),
    N(SQLNWTHandlePendingPackets), N(SQLNWTDiagRec), N(SQLNWTStmtNotCreated), N(SQLNWTStmtPrepared),
    N(SQLNWTStmtAttached), N(SQLNWTStmtExecuted), N(SQLNWTNull), N(SQLNWTTerminator), N(SQLNWTAscending),
    N(SQLNWTDescending), N(SQLNWTColumnId), N(SQLNWTCountStar), N(SQLNWTCount), N(SQLNWTMin), N(SQLNWTMax),
    N(SQLNWTSum), N(SQLNWTAvg), N(SQLNWTTrimLeading), N(SQLNWTTrimTrailing), N(SQLNWTTrimBoth), N(SQLNWTAll),
    N(SQLNWTDistinct), N(SQLNWTTypeString), N(SQLNWTTypeInteger), N(SQLNWTTypeReal), N(SQLNWTTypeDate),
    N(SQLNWTTypeTimeStamp), N(SQLNWTTypeIntervalDays), N(SQLNWTTypeIntervalSeconds), N(SQLNWTTypeRaw),
    N(SQLNWTJoinTypeInner), N(SQLNWTJoinTypeLeft), N(SQLNWTJoinTypeRight), N(SQLNWTJoinTypeFull),
    N(SQLNWTDateTimeYear), N(SQLNWTDateTimeMonth), N(SQLNWTDateTimeDay), N(SQLNWTDateTimeHour),
    N(SQLNWTDateTimeMinute), N(SQLNWTDateTimeSecond), N(SQLNWTResultSet), N(SQLNWTEndOfSet),
    N(SQLNWTNrRowsProcessed), N(SQLNWTRSProject), N(SQLNWTRSPrepare), N(SQLNWTRSSort), N(SQLNWTRSGroup),
    N(SQLNWTRSFilter), N(SQLNWTRSConstLeftOuterJoin), N(SQLNWTRSJoin), N(SQLNWTRSTable), N(SQLNWTRSUnion),
    N(SQLNWTRSHints), N(SQLNWTETDelete), N(SQLNWTETUpdate), N(SQLNWTSCAnd), N(SQLNWTSCOr), N(SQLNWTSCNot),
    N(SQLNWTSCEquals), N(SQLNWTSCNotEquals), N(SQLNWTSCLessThan), N(SQLNWTSCLessThanOrEquals),
    N(SQLNWTSCGreaterThan), N(SQLNWTSCGreaterThanOrEquals), N(SQLNWTSCBetween), N(SQLNWTSCInSet),
    N(SQLNWTSCLikeRegexp), N(SQLNWTSCInSubquery), N(SQLNWTSCExists), N(SQLNWTSCIsNull), N(SQLNWTSCLikeAnsi),
    N(SQLNWTVEAdd), N(SQLNWTVESubtract), N(SQLNWTVEMultiply), N(SQLNWTVEDivide), N(SQLNWTVEModulo),
    N(SQLNWTVEConcatenate), N(SQLNWTVESubstr), N(SQLNWTVETrim), N(SQLNWTVEIndexing),
    N(SQLNWTVEReinterpretCast), N(SQLNWTVEColRef), N(SQLNWTVEParameterRef), N(SQLNWTVEScalarSubquery),
    N(SQLNWTVEStringConst), N(SQLNWTVEIntegerConst), N(SQLNWTVERealConst), N(SQLNWTVEDateConst),
    N(SQLNWTVETimeStampConst), N(SQLNWTVERawConst), N(SQLNWTVESimpleCase), N(SQLNWTVETextContent),
    N(SQLNWTVEPTFunc), N(SQLNWTVESearchedCase), N(SQLNWTVECoalesce), N(SQLNWTVEConvertTZ), N(SQLNWTVECast),
    N(SQLNWTVEExtract), N(SQLNWTVEUpper), N(SQLNWTVELower), N(SQLNWTVEMLOneLang), N(SQLNWTVEMLLangOf),
    N(SQLNWTVEMLCheckInLang), N(SQLNWTIndexHints), N(SQLNWTNoIndexHints), N(SQLNWTHintsArrayFetchingEnabled),
    N(SQLNWTHintsArrayFetchingDisabled), N(SQLNWTHintsArrayFetchingSize), N(SQLNWTHintsOrdered),
    N(SQLNWTHintsStringHint), N(SQLNWTHintsRowModeAllRows), N(SQLNWTHintsRowModeFirstRows),
    N(SQLNWTHintsNoHints),
};
#undef N

// Value types in token order 101..108.
const int typeOfToken[] = {ZSQL_STRING, ZSQL_INTEGER, ZSQL_REAL, ZSQL_DATE, ZSQL_TIMESTAMP,
                           ZSQL_INTERVAL_DAYS, ZSQL_INTERVAL_SECONDS, ZSQL_RAW};

}  // namespace

// The result points to a string literal, so it stays valid and must not be freed.
const char* SQLNWTokenName(int token) {
    for (const TokenName& n : names)
        if (n.token == token) return n.name;
    return nullptr;
}

// Computed from the array itself, so it follows when entries are added.
int SQLNWTokenNameCount(void) { return static_cast<int>(sizeof names / sizeof names[0]); }

// The range check must come first, as it guards the index: 103 gives index 2, ZSQL_REAL.
// SQLNWTTypeArray (110) lies outside the run and gives -1.
int SQLValueTypeOfToken(int token) {
    if (token < SQLNWTTypeString || token > SQLNWTTypeRaw) return -1;
    return typeOfToken[token - SQLNWTTypeString];
}

// Searches the same array backwards from type to token: ZSQL_DATE stands at index 3, hence 104.
// The bound 8 has to match the array's length.
int SQLTokenOfValueType(int type) {
    for (int i = 0; i < 8; i++)
        if (typeOfToken[i] == type) return SQLNWTTypeString + i;
    return -1;
}

// Relies on the four tokens being consecutive and in the order of the results: 122 gives 2.
int SQLJoinTypeOfToken(int token) {
    return token >= SQLNWTJoinTypeInner && token <= SQLNWTJoinTypeFull ? token - SQLNWTJoinTypeInner : -1;
}

// Works like the join types, on six consecutive tokens: 133 (hour) gives 3.
int SQLDateTimeFieldOfToken(int token) {
    return token >= SQLNWTDateTimeYear && token <= SQLNWTDateTimeSecond ? token - SQLNWTDateTimeYear : -1;
}
