// ColumnDescriptor: initialisers, copies that keep name ownership apart, and
// the trace dump.
#include <cstring>

#include "sql/common/sqllogger.h"
#include "sql/common/sqlutil.h"
#include "sql/value/sqlvaluetype.h"

namespace {
// Manages column descriptors whose name is either borrowed or owned, as ownsName records, and
// prints them to the SQL logger. The short Init forms fill in defaults and end in the full one.
// Assignment, the full Init and the destructor go through Release, which frees an owned name and
// falls back to this shared empty string, so name keeps a valid target without an allocation.
char sharedEmpty[1] = "";
}

ColumnDescriptor::ColumnDescriptor()
    : name(sharedEmpty), type(0), length(0), depth(1), ownsName(0), multiByte(0), nullable(1), lengthKind(1) {}

ColumnDescriptor::ColumnDescriptor(const ColumnDescriptor& other) { CopyFrom(other); }

ColumnDescriptor& ColumnDescriptor::operator=(const ColumnDescriptor& other) {
    // Release would free an owned name before CopyFrom could read it.
    if (this == &other) return *this;
    Release();
    CopyFrom(other);
    return *this;
}

ColumnDescriptor::~ColumnDescriptor() { Release(); }

void ColumnDescriptor::Release() {
    if (ownsName) delete[] name;
    name = sharedEmpty;
    ownsName = 0;
}

// Overwrites name without freeing it, so a descriptor already in use must be released first.
void ColumnDescriptor::CopyFrom(const ColumnDescriptor& other) {
    type = other.type;
    length = other.length;
    depth = other.depth;
    multiByte = other.multiByte;
    nullable = other.nullable;
    lengthKind = other.lengthKind;
    // An owned name is duplicated so that each descriptor deletes its own buffer; an owned empty
    // one needs no buffer.
    if (other.ownsName && other.name && other.name[0] != '\0') {
        size_t n = strlen(other.name) + 1;
        name = new char[n];
        memcpy(name, other.name, n);
        ownsName = 1;
    } else if (other.ownsName) {
        name = sharedEmpty;
        ownsName = 0;
    } else {
        // A borrowed name stays shared, so its storage must outlive the copy too.
        name = other.name;
        ownsName = 0;
    }
}

void ColumnDescriptor::Init(const char* n, int32_t t, uint32_t len, int mb, int kind, int null, int32_t d,
                            int owns) {
    Release();
    name = const_cast<char*>(n ? n : sharedEmpty);
    type = t;
    length = len;
    multiByte = static_cast<uint8_t>(mb);
    lengthKind = static_cast<uint8_t>(kind);
    nullable = static_cast<uint8_t>(null);
    depth = d;
    // A null n selected the shared string, which must not be deleted, so owns is ignored then; an
    // owned n must come from new[] to match Release.
    ownsName = static_cast<uint8_t>(n ? owns : 0);
}

void ColumnDescriptor::Init(const char* n, int32_t t, uint32_t len, int mb, int kind, int null, int32_t d) {
    Init(n, t, len, mb, kind, null, d, 0);
}

void ColumnDescriptor::Init(const char* n, int32_t t, int32_t d, int null) { Init(n, t, 0, 0, 1, null, d, 0); }

void ColumnDescriptor::Init(const char* n, int32_t t, int32_t d, int null, int owns) {
    Init(n, t, 0, 0, 1, null, d, owns);
}

void ColumnDescriptor::Dump() const {
    SQLLogger* logger = SQLLogger::Instance();
    if (logger->flags == 0) return;
    const char* ident = SQLValueTypeIdent(type);
    String text = String("ColumnDescriptor(\"") + String(name) + String("\",");
    text += String(ident ? ident : "Unknown type ");
    if (!ident) text += String(Int64ToText(type));
    if (multiByte) text += String("(MB)");
    if (lengthKind == 2) text += String("(Exec fixed)");
    if (lengthKind == 3) text += String("(VAR)");
    text += String(",length=") + String(Int64ToText(length)) + String(",depth=") + String(Int64ToText(depth));
    if (nullable == 2) text += String(",nullable");
    text += String(")");
    *logger << text;
}
