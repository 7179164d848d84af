// The typed values of bound parameters.
#include "sqlnet/sqlparamvalue.h"

#include "sqlnet/sqlnetprotocol.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"

// Decodes one bound parameter from a request into a value store. ReadParamValue starts ReadValue
// at nesting 0; that reads the type token, then the item the token calls for, and calls itself for
// the elements of an array. The request's read position carries the progress, so it must stand on
// the type token at the call and is left just after the value.
#define PV_FILE "sqlnetagentserver"

namespace {

// nesting is the number of arrays around this value.
void ReadValue(SQLValueStore& v, SQLTokenString& request, int nesting) {
    int token = request.ReadToken();
    const unsigned char* bytes;
    int32_t n;
    switch (token) {
    case SQLNWTNull: v.SetNull(); break;
    case SQLNWTTypeString:
        request.ReadMemory(&bytes, &n);
        v.SetString(static_cast<uint32_t>(n), reinterpret_cast<const char*>(bytes));
        break;
    case SQLNWTTypeInteger: v.SetInteger(request.ReadBs4()); break;
    case SQLNWTTypeReal: v.SetReal(request.ReadDouble()); break;
    case SQLNWTTypeDate: v.SetDate(request.ReadBs4()); break;
    case SQLNWTTypeTimeStamp: v.SetTimestamp(request.ReadBs8()); break;
    case SQLNWTTypeIntervalDays: v.SetIntervalDays(request.ReadBs4()); break;
    case SQLNWTTypeIntervalSeconds: v.SetIntervalSeconds(request.ReadBs8()); break;
    case SQLNWTTypeRaw:
        request.ReadMemory(&bytes, &n);
        v.SetRaw(static_cast<uint32_t>(n), bytes);
        break;
    case SQLNWTTypeArray: {
        // The count is a signed 16-bit item; a negative one is taken as an empty array.
        int count = request.ReadBs2();
        if (count < 0) count = 0;
        // The outermost array has nesting 0, so levels 0 to 7 pass and a ninth array is refused,
        // which also bounds the recursion.
        if (nesting >= MAX_PARAM_NESTING)
            SQLNetProtocolError(PV_FILE, __LINE__, "Parameter value nested more than %d deep", MAX_PARAM_NESTING);
        // Each element takes at least a token item: a count beyond the
        // packet's bytes is refused before the elements are made.
        if (count > (request.GetLength() - request.GetReadPos()) / 3)
            SQLNetProtocolError(PV_FILE, __LINE__, "Token string ends inside an item at position %d",
                                request.GetReadPos());
        // The check above divides by 3, the size of a token item: 30 bytes left admit at most 10
        // elements.
        v.SetArray(static_cast<uint32_t>(count));
        for (int i = 0; i < count; i++) ReadValue(v.GetElement(static_cast<uint32_t>(i)), request, nesting + 1);
        break;
    }
    default: SQLNetProtocolError(PV_FILE, __LINE__, "Unexpected parameter type %d", token);
    }
}

}  // namespace

void ReadParamValue(SQLValueStore& value, SQLTokenString& request) { ReadValue(value, request, 0); }
