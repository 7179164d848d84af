// The vocabulary of the SQL network protocol: the item tags of a token
// string, the 16-bit token values that token items carry, their trace
// names, and the maps between tokens and the SQL layer's value types, join
// types and datetime fields.
#pragma once

#include <cstdint>

// Item tags: one byte before each item's data.
enum SQLNWTItemType : int {
    SQLNWTbs1 = 1,     // 1 byte
    SQLNWTbs2 = 2,     // 16-bit integer
    SQLNWTbs4 = 3,     // 32-bit integer
    SQLNWTbs8 = 4,     // 64-bit integer
    SQLNWTdouble = 5,  // 8-byte IEEE double
    SQLNWTmemory = 6,  // unsigned 16-bit length n, n bytes
    SQLNWTToken = 7,   // 16-bit SQLNWTokenType
};

enum SQLNWTokenType : int {
    SQLNWTPacketForStmt = 1,
    SQLNWTPacketForSession = 2,
    SQLNWTPacketForDriver = 3,
    SQLNWTLanguageLevel = 7,
    SQLNWTPacketPrepare = 11,
    SQLNWTPacketAttach = 12,
    SQLNWTPacketBindParams = 13,
    SQLNWTPacketSetTimeOut = 14,
    SQLNWTPacketSetMaxRows = 15,
    SQLNWTPacketExec = 16,
    SQLNWTPacketFetch = 17,
    SQLNWTPacketBreak = 18,
    SQLNWTPacketClose = 19,
    SQLNWTPacketDestroy = 20,
    SQLNWTPacketSkipRows = 21,
    SQLNWTMissingDDs = 27,
    SQLNWTHandlePendingPackets = 28,
    SQLNWTDiagRec = 29,
    SQLNWTStmtNotCreated = 30,
    SQLNWTStmtPrepared = 32,
    SQLNWTStmtAttached = 33,
    SQLNWTStmtExecuted = 34,
    SQLNWTNull = 40,
    SQLNWTTerminator = 41,
    SQLNWTAscending = 50,
    SQLNWTDescending = 51,
    SQLNWTColumnId = 60,
    SQLNWTCountStar = 61,
    SQLNWTCount = 62,
    SQLNWTMin = 63,
    SQLNWTMax = 64,
    SQLNWTSum = 65,
    SQLNWTAvg = 66,
    SQLNWTTrimLeading = 70,
    SQLNWTTrimTrailing = 71,
    SQLNWTTrimBoth = 72,
    SQLNWTAll = 80,
    SQLNWTDistinct = 81,
    SQLNWTTypeString = 101,
    SQLNWTTypeInteger = 102,
    SQLNWTTypeReal = 103,
    SQLNWTTypeDate = 104,
    SQLNWTTypeTimeStamp = 105,
    SQLNWTTypeIntervalDays = 106,
    SQLNWTTypeIntervalSeconds = 107,
    SQLNWTTypeRaw = 108,
    SQLNWTTypeArray = 110,  // unnamed in traces: an array in a bound value
    SQLNWTJoinTypeInner = 120,
    SQLNWTJoinTypeLeft = 121,
    SQLNWTJoinTypeRight = 122,
    SQLNWTJoinTypeFull = 123,
    SQLNWTDateTimeYear = 130,
    SQLNWTDateTimeMonth = 131,
    SQLNWTDateTimeDay = 132,
    SQLNWTDateTimeHour = 133,
    SQLNWTDateTimeMinute = 134,
    SQLNWTDateTimeSecond = 135,
    SQLNWTResultSet = 200,
    SQLNWTEndOfSet = 201,
    SQLNWTNrRowsProcessed = 210,
    SQLNWTRSProject = 300,
    SQLNWTRSPrepare = 301,
    SQLNWTRSSort = 302,
    SQLNWTRSGroup = 303,
    SQLNWTRSFilter = 304,
    SQLNWTRSConstLeftOuterJoin = 305,
    SQLNWTRSJoin = 306,
    SQLNWTRSTable = 308,
    SQLNWTRSUnion = 309,
    SQLNWTRSHints = 310,
    SQLNWTETDelete = 330,
    SQLNWTETUpdate = 331,
    SQLNWTSCAnd = 400,
    SQLNWTSCOr = 401,
    SQLNWTSCNot = 402,
    SQLNWTSCEquals = 410,
    SQLNWTSCNotEquals = 411,
    SQLNWTSCLessThan = 412,
    SQLNWTSCLessThanOrEquals = 413,
    SQLNWTSCGreaterThan = 414,
    SQLNWTSCGreaterThanOrEquals = 415,
    SQLNWTSCBetween = 420,
    SQLNWTSCInSet = 421,
    SQLNWTSCLikeRegexp = 422,
    SQLNWTSCInSubquery = 423,
    SQLNWTSCExists = 424,
    SQLNWTSCIsNull = 425,
    SQLNWTSCLikeAnsi = 426,
    SQLNWTVEAdd = 500,
    SQLNWTVESubtract = 501,
    SQLNWTVEMultiply = 502,
    SQLNWTVEDivide = 503,
    SQLNWTVEModulo = 504,
    SQLNWTVEConcatenate = 510,
    SQLNWTVESubstr = 511,
    SQLNWTVETrim = 512,
    SQLNWTVEIndexing = 520,
    SQLNWTVEReinterpretCast = 530,
    SQLNWTVEColRef = 540,
    SQLNWTVEParameterRef = 541,
    SQLNWTVEScalarSubquery = 550,
    SQLNWTVEStringConst = 551,
    SQLNWTVEIntegerConst = 552,
    SQLNWTVERealConst = 553,
    SQLNWTVEDateConst = 554,
    SQLNWTVETimeStampConst = 555,
    SQLNWTVERawConst = 558,
    SQLNWTVESimpleCase = 559,
    SQLNWTVETextContent = 560,
    SQLNWTVEPTFunc = 561,
    SQLNWTVESearchedCase = 562,
    SQLNWTVECoalesce = 563,
    SQLNWTVEConvertTZ = 570,
    SQLNWTVECast = 571,
    SQLNWTVEExtract = 572,
    SQLNWTVEUpper = 573,
    SQLNWTVELower = 574,
    SQLNWTVEMLOneLang = 575,
    SQLNWTVEMLLangOf = 576,
    SQLNWTVEMLCheckInLang = 577,
    SQLNWTIndexHints = 1002,
    SQLNWTNoIndexHints = 1003,
    SQLNWTHintsArrayFetchingEnabled = 1011,
    SQLNWTHintsArrayFetchingDisabled = 1012,
    SQLNWTHintsArrayFetchingSize = 1013,
    SQLNWTHintsOrdered = 1014,
    SQLNWTHintsStringHint = 1015,
    SQLNWTHintsRowModeAllRows = 1016,
    SQLNWTHintsRowModeFirstRows = 1017,
    SQLNWTHintsNoHints = 1018,
};

// The trace name of a token value ("SQLNWTPacketForStmt"), NULL for a value
// without one (110 among them).
const char* SQLNWTokenName(int token);
// How many values have a name (the vocabulary's size).
int SQLNWTokenNameCount(void);

// The maps; -1 for a value outside its table.
int SQLValueTypeOfToken(int token);      // 101..108 -> ZSQL type
int SQLTokenOfValueType(int type);       // ZSQL type -> 101..108
int SQLJoinTypeOfToken(int token);       // 120..123 -> 0..3
int SQLDateTimeFieldOfToken(int token);  // 130..135 -> 0..5
