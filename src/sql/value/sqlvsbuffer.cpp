// The row buffer: the cache of rows by position, spilling and paging rows
// through the temporary file, and the sequential read.
#include "sql/value/sqlvsbuffer.h"

#include <cassert>
#include <cstring>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqlsettings.h"

// Keeps appended rows in a bounded cache and moves the least recently used ones to a temporary
// file when the cache is full. A row's position is its byte offset in that file, assigned by
// Append before anything is written. Get finds the row in a hash table or reads it back through
// ReadRow and Decode, and changed rows go out through Spill and Serialise when their entry is
// needed again. Rows have either one fixed width or a header with a length, status and link, which
// lets a grown row move while its position stays valid. Returned row pointers belong to the cache
// and last only until their entry is reused.
#define VSB_FILE "\\db\\lib\\sql\\valuestore\\sqlvsbuffer"

namespace {

void Put32(unsigned char* p, uint32_t v) {  // high byte first
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
}
// Low byte first on every host. Record headers and 8-byte values use this order, 4-byte values and
// lengths use Put32, and Decode must pick the matching reader for each.
void PutLE(unsigned char* p, uint64_t v, int n) {
    for (int i = 0; i < n; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t GetLE(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

bool IsStringType(int t) { return t == ZSQL_STRING || t == ZSQL_ML_STRING; }

// The element e of a column's value (the value itself for depth 1).
const SQLValueStore& Element(const SQLValueStore& v, int32_t depth, int32_t e) {
    if (depth == 1 && v.GetType() != ZSQL_ARRAY) return v;
    // An array must hold at least depth elements; further ones are accepted but not stored.
    if (v.GetType() != ZSQL_ARRAY || static_cast<int32_t>(v.GetLength()) < depth)
        sql_internal_error(VSB_FILE, __LINE__, "Unexpected type: %d", v.GetType());
    return v.GetElement(static_cast<uint32_t>(e));
}

// An ARRAY has no NULL flag of its own, so element 0 decides for the whole column. Such a column
// is stored as one bit, and Decode then makes all its elements NULL.
bool ColumnIsNull(const SQLValueStore& v, int32_t depth) {
    if (v.GetType() == ZSQL_ARRAY) return depth > 0 && v.GetLength() > 0 && v.GetElement(0).IsNull();
    return v.IsNull();
}

// The element's payload when it holds one of the column's family, else none
// (a NULL element inside an array is written as an empty or zero value).
bool Usable(const SQLValueStore& v, int family) { return !v.IsNull() && (v.GetType() & family) != 0; }

}  // namespace

SQLVSBuffer::SQLVSBuffer(uint32_t n, ColumnDescriptor** cols)
    : columnCount(n), columns(cols), rowBuffer(nullptr), rowLength(0), fixed(0), lengthChecked(0), endOffset(0),
      readCursor(0), newest(nullptr), oldest(nullptr), cachedRows(0), spilled(0) {
    int32_t rows = SQLSettings::Instance()->CacheRows();
    // A setting of 1 or less falls back to 71 rows. The table size is the next power of two, so 71
    // rows get 7 bits and 128 buckets, and the trailing parentheses below set every bucket to
    // null.
    cacheSize = rows <= 1 ? 71 : rows;
    bucketBits = 1;
    while ((int64_t{1} << bucketBits) < cacheSize) bucketBits++;
    buckets = new Entry*[size_t{1} << bucketBits]();
    RowLength();
}

SQLVSBuffer::~SQLVSBuffer() {
    // Clear still walks the buckets, so it must run before they are freed. The descriptors and
    // their array are owned by this object too.
    Clear();
    for (uint32_t c = 0; c < columnCount; c++) delete columns[c];
    delete[] columns;
    delete[] buckets;
}

void SQLVSBuffer::Clear() {
    // Every chain in use holds a cached row: emptying the rows' buckets
    // empties them all, at the cost of the rows, not of the table.
    for (Entry* e = newest; e;) {
        Entry* older = e->older;
        // Dropping the head drops the whole chain; its other entries are still reached through the
        // age list, which is why older is read before the delete.
        buckets[Bucket(e->position)] = nullptr;
        delete[] e->values;
        delete e;
        e = older;
    }
    newest = oldest = nullptr;
    cachedRows = 0;
    if (spilled) {
        delete[] rowBuffer;
        rowBuffer = nullptr;
        // In the variable layout rowLength is the capacity of rowBuffer and must fall to 0 with
        // it. In the fixed layout it is the record width and stays valid for the next rows.
        if (!fixed) rowLength = 0;
        pages.Clear();  // what was not written yet is dropped with the file
        file.Close();
        spilled = 0;
    }
    // Offsets start again at 0, so positions handed out before Clear no longer name their rows.
    endOffset = 0;
    readCursor = 0;
}

// Chooses the layout and, for the fixed one, the record width: one NULL bit per column rounded up
// to bytes, then every column at full width. An INTEGER beside a fixed STRING of length 10 gives 1
// + 4 + 10 = 15 bytes. One unsuitable column makes the whole buffer variable.
void SQLVSBuffer::RowLength() {
    int64_t length = static_cast<int64_t>((columnCount + 7) / 8);
    fixed = 1;
    lengthChecked = 0;
    integerColumn.assign(columnCount, 0);
    for (uint32_t c = 0; c < columnCount; c++) {
        const ColumnDescriptor& d = *columns[c];
        integerColumn[c] = d.type == ZSQL_INTEGER && d.depth <= 1;
        // Fixed fields carry no length of their own, so Append must refuse values that are too
        // long for them.
        if (IsStringType(d.type) || d.type == ZSQL_RAW || d.type == ZSQL_BLOB) lengthChecked = 1;
        int64_t width;
        switch (d.type) {
        case ZSQL_INTEGER: case ZSQL_DATE: case ZSQL_INTERVAL_DAYS: width = 4; break;
        case ZSQL_REAL: case ZSQL_TIMESTAMP: case ZSQL_INTERVAL_SECONDS: width = 8; break;
        case ZSQL_STRING:
        case ZSQL_ML_STRING:
            // A fixed field comes back padded to its declared length, so a string column that
            // fails these tests needs the variable layout, where each value keeps its own length.
            if (d.lengthKind != 1 || d.multiByte || (d.type == ZSQL_STRING && d.length == 0xFFFFFFFFu)) fixed = 0;
            width = static_cast<int64_t>(d.length) + (d.type == ZSQL_ML_STRING ? 5 : 0);
            break;
        case ZSQL_RAW:
            if (d.length == 0xFFFFFFFFu) fixed = 0;
            width = static_cast<int64_t>(d.length);
            break;
        case ZSQL_BLOB: width = BLOB_WIDTH; break;
        default: sql_internal_error(VSB_FILE, __LINE__, "Unexpected type: %d", d.type);
        }
        const int64_t depth = d.depth > 0 ? d.depth : 1;
        // Both factors are tested before they are multiplied, which keeps an oversized product out
        // of the sum.
        if (width > FIXED_ROW_MAX || depth > FIXED_ROW_MAX) fixed = 0;
        else length += width * depth;
    }
    // Columns declared wider than any value can be (a peer's parameter of a
    // gigabyte) would make every row as wide: such rows take the variable
    // layout, which holds what the values need.
    if (length > FIXED_ROW_MAX) fixed = 0;
    rowLength = fixed ? static_cast<int32_t>(length) : 0;
}

namespace {

// The bytes of element v of a column of type t.
inline uint32_t ElementBodyLength(int t, const SQLValueStore& v) {
    // These sizes must match what Serialise writes in the variable layout. Text and RAW have a
    // 4-byte length in front, ML_STRING also 5 language bytes: three bytes of text take 7 as
    // STRING and 12 as ML_STRING.
    switch (t) {
    case ZSQL_INTEGER: case ZSQL_DATE: case ZSQL_INTERVAL_DAYS: return 4;
    case ZSQL_REAL: case ZSQL_TIMESTAMP: case ZSQL_INTERVAL_SECONDS: return 8;
    case ZSQL_STRING: case ZSQL_RAW: return 4 + (Usable(v, ZSQL_STRING_FAMILY | ZSQL_BYTES_FAMILY) ? v.GetLength() : 0);
    case ZSQL_ML_STRING: return 9 + (Usable(v, ZSQL_STRING_FAMILY) ? v.GetLength() : 0);
    default: return SQLVSBuffer::BLOB_WIDTH;
    }
}

}  // namespace

uint32_t SQLVSBuffer::ColumnBodyLength(uint32_t c, const SQLValueStore& value) const {
    const ColumnDescriptor& d = *columns[c];
    int32_t depth = d.depth > 0 ? d.depth : 1;
    if (depth == 1 && value.GetType() != ZSQL_ARRAY)  // one value, its own element: the common column
        return value.IsNull() ? 0 : ElementBodyLength(d.type, value);
    // A NULL column takes no body bytes at all, only its bit in the bitmap.
    if (ColumnIsNull(value, depth)) return 0;
    uint32_t length = 0;
    for (int32_t e = 0; e < depth; e++) length += ElementBodyLength(d.type, Element(value, depth, e));
    return length;
}

void SQLVSBuffer::CheckFits(SQLValueStore* const* values) const {
    for (uint32_t c = 0; c < columnCount; c++) {
        const ColumnDescriptor& d = *columns[c];
        if (!IsStringType(d.type) && d.type != ZSQL_RAW && d.type != ZSQL_BLOB) continue;
        int32_t depth = d.depth > 0 ? d.depth : 1;
        if (ColumnIsNull(*values[c], depth)) continue;
        uint32_t limit = d.type == ZSQL_BLOB ? static_cast<uint32_t>(BLOB_WIDTH) : d.length;
        for (int32_t e = 0; e < depth; e++) {
            const SQLValueStore& v = Element(*values[c], depth, e);
            if (Usable(v, ZSQL_STRING_FAMILY | ZSQL_BYTES_FAMILY) && v.GetLength() > limit)
                throw SQLExDEStringDataRightTruncation();
        }
    }
}

// Puts an entry at the head of its bucket chain and at the newest end of the age list. The
// position must be set already and the entry must be in neither list, or the links would be
// corrupted.
void SQLVSBuffer::Link(Entry* e) {
    Entry*& head = buckets[Bucket(e->position)];
    e->prev = nullptr;
    e->next = head;
    if (head) head->prev = e;
    head = e;
    e->older = newest;
    e->newer = nullptr;
    if (newest) newest->newer = e;
    newest = e;
    if (!oldest) oldest = e;
}

void SQLVSBuffer::Unlink(Entry* e) {
    // An entry without prev is the head of its chain, and the bucket is found from its position.
    // The position may therefore change only after Unlink.
    if (e->prev) e->prev->next = e->next;
    else buckets[Bucket(e->position)] = e->next;
    if (e->next) e->next->prev = e->prev;
    if (e->newer) e->newer->older = e->older;
    else newest = e->older;
    if (e->older) e->older->newer = e->newer;
    else oldest = e->newer;
    e->next = e->prev = e->older = e->newer = nullptr;
}

// Makes the entry the newest one. The update variants and NextRow rely on this to find the row
// just returned.
void SQLVSBuffer::Touch(Entry* e) {
    if (newest == e) return;
    Unlink(e);
    Link(e);
}

SQLVSBuffer::Entry* SQLVSBuffer::Find(SQLVSPosition position) const {
    for (Entry* e = buckets[Bucket(position)]; e; e = e->next)
        if (e->position == position) return e;
    return nullptr;
}

// Hands out an entry that is in no list: a new one while the cache has room, otherwise the oldest,
// whose stores still hold the former row. The caller must fill it, set its position and link it.
SQLVSBuffer::Entry* SQLVSBuffer::TakeEntry() {
    if (cachedRows < cacheSize) {
        Entry* e = new Entry();
        e->values = new SQLValueStore[columnCount ? columnCount : 1];
        cachedRows++;
        return e;
    }
    Entry* e = oldest;
    assert(e != nullptr);
    // Writing comes before unlinking and before the dirty flag is cleared, so if Spill throws, the
    // row is still cached and still marked as unwritten.
    if (e->dirty) Spill(e);
    e->dirty = 0;
    Unlink(e);
    return e;
}

SQLVSPosition SQLVSBuffer::Append(SQLValueStore* const* values) {
    // The check comes before any entry is taken or offset moved, so a rejected row leaves the
    // buffer as it was.
    if (fixed && lengthChecked) CheckFits(values);
    uint32_t body = 0;
    if (!fixed) {
        body = (columnCount + 7) / 8;
        for (uint32_t c = 0; c < columnCount; c++) body += ColumnBodyLength(c, *values[c]);
    }
    Entry* e = TakeEntry();
    e->dirty = 1;
    e->inFile = 0;
    // endOffset must be read after TakeEntry: spilling the evicted row may place a grown body at
    // the end and move the offset on.
    e->position = endOffset;
    // The reserved size is the room this row keeps at its position for good, even if its values
    // later shrink or move.
    e->reserved = body;
    for (uint32_t c = 0; c < columnCount; c++) e->values[c].Copy(*values[c]);
    Link(e);
    SQLVSPosition position = endOffset;
    // A variable row with one STRING "abc" takes 1 bitmap byte plus 7 for the text, so the next
    // row starts 8 bytes and a header later.
    endOffset += fixed ? rowLength : static_cast<int64_t>(body) + HEADER;
    return position;
}

SQLValueStore* SQLVSBuffer::Get(SQLVSPosition position) {
    assert(position >= 0 && position < endOffset);
    Entry* e = Find(position);
    if (e) {
        Touch(e);
        return e->values;
    }
    // A miss may evict another row, which ends the life of pointers into it. The entry is linked
    // only after ReadRow has set its position, because the bucket depends on it.
    e = TakeEntry();
    ReadRow(e, position);
    Link(e);
    return e->values;
}

SQLValueStore* SQLVSBuffer::GetForUpdate(SQLVSPosition position) {
    SQLValueStore* values = Get(position);
    // Get leaves its row as the newest entry, so this marks the right one. Without the mark the
    // caller's changes would be lost on eviction.
    newest->dirty = 1;
    return values;
}

// For the variable layout only, since it uses rowLength as the buffer's capacity. Old contents are
// not kept when the buffer grows.
void SQLVSBuffer::EnsureRowBuffer(uint32_t size) {
    if (rowBuffer && static_cast<uint32_t>(rowLength) >= size) return;
    delete[] rowBuffer;
    rowBuffer = new unsigned char[size ? size : 1];
    rowLength = static_cast<int32_t>(size);
}

void SQLVSBuffer::FileRead(SQLVSPosition at, void* buffer, size_t n) { pages.Read(at, buffer, n); }

void SQLVSBuffer::FileWrite(SQLVSPosition at, const void* buffer, size_t n) { pages.Write(at, buffer, n); }

// Status 1 marks a row stored at its own position, 2 a body that was moved, and 3 a position whose
// link leads to the moved body. The length is the room of the record, which may exceed the bytes
// in use.
void SQLVSBuffer::WriteHeader(SQLVSPosition at, uint32_t length, uint32_t status, int64_t link) {
    unsigned char h[HEADER];
    PutLE(h, length, 4);
    PutLE(h + 4, status, 4);
    PutLE(h + 8, static_cast<uint64_t>(link), 8);
    FileWrite(at, h, HEADER);
}

void SQLVSBuffer::ReadHeader(SQLVSPosition at, uint32_t* length, uint32_t* status, int64_t* link) {
    unsigned char h[HEADER];
    FileRead(at, h, HEADER);
    *length = static_cast<uint32_t>(GetLE(h, 4));
    *status = static_cast<uint32_t>(GetLE(h + 4, 4));
    *link = static_cast<int64_t>(GetLE(h + 8, 8));
    if (*status < 1 || *status > 3) throw SQLExFileIOError();  // not a record of this buffer
}

// Writes the NULL bitmap and then the values that are not NULL, returning the bytes used. The
// caller must have made rowBuffer large enough. Fields have no fixed offsets even in fixed rows:
// with two INTEGER columns holding NULL and 7, the bytes of 7 follow the bitmap directly, so
// Decode must walk the columns in the same order.
uint32_t SQLVSBuffer::Serialise(const SQLValueStore* values) {
    uint32_t bitmap = (columnCount + 7) / 8;
    memset(rowBuffer, 0, bitmap);
    unsigned char* p = rowBuffer + bitmap;
    for (uint32_t c = 0; c < columnCount; c++) {
        const SQLValueStore& value = values[c];
        // The value's own type is tested as well, because an array may stand in an INTEGER column
        // and needs the general path.
        if (integerColumn[c] && value.GetType() == ZSQL_INTEGER) {  // the common column
            if (value.IsNull()) {
                rowBuffer[c / 8] = static_cast<unsigned char>(rowBuffer[c / 8] | 1u << (c % 8));
            } else {
                Put32(p, static_cast<uint32_t>(value.GetInteger()));
                p += 4;
            }
            continue;
        }
        const ColumnDescriptor& d = *columns[c];
        int32_t depth = d.depth > 0 ? d.depth : 1;
        if (ColumnIsNull(values[c], depth)) {  // only the bit: no bytes, in fixed rows too
            rowBuffer[c / 8] = static_cast<unsigned char>(rowBuffer[c / 8] | 1u << (c % 8));
            continue;
        }
        for (int32_t e = 0; e < depth; e++) {
            const SQLValueStore& v = Element(values[c], depth, e);
            switch (d.type) {
            case ZSQL_INTEGER: case ZSQL_DATE: case ZSQL_INTERVAL_DAYS:
                // The mask ~0 accepts every type except UNDEFINED, which has no bit set; that and
                // a NULL element are written as 0.
                Put32(p, static_cast<uint32_t>(Usable(v, ~0) ? v.GetInteger() : 0));
                p += 4;
                break;
            case ZSQL_REAL: {
                // A value that is not REAL is read as an integer and converted, so an INTEGER
                // stored in a REAL column comes back as REAL.
                double x = !Usable(v, ~0) ? 0.0 : v.GetType() == ZSQL_REAL ? v.GetReal() : v.GetInteger();
                uint64_t bits;
                memcpy(&bits, &x, 8);
                PutLE(p, bits, 8);
                p += 8;
                break;
            }
            case ZSQL_TIMESTAMP: case ZSQL_INTERVAL_SECONDS:
                PutLE(p, static_cast<uint64_t>(Usable(v, ~0) ? v.GetTimestamp() : 0), 8);
                p += 8;
                break;
            case ZSQL_STRING: case ZSQL_ML_STRING: case ZSQL_RAW: {
                bool ml = d.type == ZSQL_ML_STRING;
                bool ok = Usable(v, ml ? ZSQL_STRING_FAMILY : ZSQL_STRING_FAMILY | ZSQL_BYTES_FAMILY);
                const char* text = !ok ? "" : v.GetType() == ZSQL_ML_STRING ? v.GetMLText() : v.GetString();
                uint32_t n = ok ? v.GetLength() : 0;
                if (ml) {
                    // Only five bytes of the 6-byte language field are stored. A plain STRING in
                    // this column has no language and gets blanks.
                    if (ok && v.GetType() == ZSQL_ML_STRING) memcpy(p, v.GetMLLanguage(), 5);
                    else memset(p, ' ', 5);
                    p += 5;
                }
                if (fixed) {
                    assert(n <= d.length);
                    if (n) memcpy(p, text, n);
                    // "ab" in a fixed STRING of length 4 is stored with two blanks and is read
                    // back with length 4; RAW is filled with zero bytes instead.
                    memset(p + n, d.type == ZSQL_RAW ? 0 : ' ', d.length - n);
                    p += d.length;
                } else {
                    Put32(p, n);
                    if (n) memcpy(p + 4, text, n);
                    p += 4 + n;
                }
                break;
            }
            default:  // ZSQL_BLOB: the locator
                memset(p, 0, BLOB_WIDTH);
                if (Usable(v, ZSQL_BYTES_FAMILY)) memcpy(p, v.GetBytes(), v.GetLength());
                p += BLOB_WIDTH;
                break;
            }
        }
    }
    return static_cast<uint32_t>(p - rowBuffer);
}

// Writes one row to the file, which is created on the first call. The entry stays linked and its
// values stay as they are; TakeEntry decides what happens to it next.
void SQLVSBuffer::Spill(Entry* e) {
    if (!spilled) {
        if (fixed) {
            delete[] rowBuffer;
            rowBuffer = new unsigned char[rowLength ? rowLength : 1];
        }
        file.Create();
        spilled = 1;
    }
    // All fixed records have the same width, so a changed row always fits over its old copy.
    if (fixed) {
        Serialise(e->values);
        FileWrite(e->position, rowBuffer, static_cast<size_t>(rowLength));
        e->inFile = 1;
        return;
    }
    // L is what the row needs now and R the room it has. They differ when values were changed
    // after Append.
    uint32_t L = (columnCount + 7) / 8;
    for (uint32_t c = 0; c < columnCount; c++) L += ColumnBodyLength(c, e->values[c]);
    uint32_t R = e->reserved;
    SQLVSPosition target = e->position;
    uint32_t status = 1;
    // Before the first write there is no header to read. If the row has already moved, its present
    // room is at the link, so that record is the one to overwrite, and it keeps status 2.
    if (e->inFile) {
        uint32_t length, st;
        int64_t link;
        ReadHeader(e->position, &length, &st, &link);
        if (st == 3) {
            uint32_t targetLength, targetStatus;
            int64_t targetLink;
            ReadHeader(link, &targetLength, &targetStatus, &targetLink);
            target = link;
            R = targetLength;
            status = 2;
        }
    }
    // The whole room R is written, not just L, so the buffer must cover the larger of the two.
    EnsureRowBuffer(L > R ? L : R);
    [[maybe_unused]] uint32_t written = Serialise(e->values);
    assert(written == L);
    if (R > L) memset(rowBuffer + L, 0, R - L);
    if (R >= L) {
        // The header keeps R: a row of 15 bytes in a room of 20 is padded with five zeros, and
        // stepping by the length still reaches the next record.
        WriteHeader(target, R, status, 0);
        FileWrite(target + HEADER, rowBuffer, R);
    } else {
        // With 20 bytes reserved, 35 needed and the end at 500, the original header gets status 3
        // and link 500, and the body goes to 500 with status 2. The original length stays 20 so
        // that NextRow can step over it. A row that moved before is pointed at its new body
        // directly.
        WriteHeader(e->position, e->reserved, 3, endOffset);
        WriteHeader(endOffset, L, 2, 0);
        FileWrite(endOffset + HEADER, rowBuffer, L);
        endOffset += static_cast<int64_t>(L) + HEADER;
    }
    e->inFile = 1;
}

void SQLVSBuffer::ReadRow(Entry* e, SQLVSPosition position) {
    // Until the first spill no row has left the cache, so a miss then can only come from a
    // position that is not a row.
    if (!spilled) sql_internal_error(VSB_FILE, __LINE__, "Unexpected position %lld", static_cast<long long>(position));
    e->position = position;
    e->dirty = 0;
    if (fixed) {
        FileRead(position, rowBuffer, static_cast<size_t>(rowLength));
        e->inFile = 1;
        Decode(e, rowBuffer, static_cast<uint32_t>(rowLength));
        return;
    }
    uint32_t length, status;
    int64_t link;
    ReadHeader(position, &length, &status, &link);
    // Taken from the header at the row's own position, before a link replaces length, because
    // NextRow steps by this room.
    e->reserved = length;
    e->inFile = 1;
    SQLVSPosition body = position + HEADER;
    // One hop is enough, since Spill always points the original header at the latest body. The
    // body offset is computed first because the second header read overwrites link.
    if (status == 3) {
        body = link + HEADER;
        ReadHeader(link, &length, &status, &link);
    }
    EnsureRowBuffer(length);
    FileRead(body, rowBuffer, length);
    Decode(e, rowBuffer, length);
}

// Rebuilds the values from a record by the same walk as Serialise. Each read is preceded by a
// check of the bytes left, and a short record throws.
void SQLVSBuffer::Decode(Entry* e, const unsigned char* body, uint32_t length) {
    uint32_t bitmap = (columnCount + 7) / 8;
    if (length < bitmap) throw SQLExFileIOError();
    const unsigned char* p = body + bitmap;
    const unsigned char* end = body + length;
    auto need = [&](uint32_t n) {
        if (static_cast<uint32_t>(end - p) < n) throw SQLExFileIOError();  // a body cut short
    };
    for (uint32_t c = 0; c < columnCount; c++) {
        bool isNull = (body[c / 8] >> (c % 8)) & 1;
        SQLValueStore& column = e->values[c];
        // A new entry's stores are still UNDEFINED and take the general path once, which gives
        // them their type; later rows in the same entry can use this shortcut.
        if (integerColumn[c] && column.GetType() == ZSQL_INTEGER) {  // the common column
            if (isNull) {
                column.SetNull();
            } else {
                need(4);
                column.SetInteger(static_cast<int32_t>(Get32(p)));
                p += 4;
            }
            continue;
        }
        const ColumnDescriptor& d = *columns[c];
        int32_t depth = d.depth > 0 ? d.depth : 1;
        bool array = depth > 1;
        if (array) column.SetArray(static_cast<uint32_t>(depth));
        for (int32_t i = 0; i < depth; i++) {
            SQLValueStore& v = array ? column.GetElement(static_cast<uint32_t>(i)) : column;
            if (isNull) {
                // A store without a usable type gets the column's type before the flag is set, so
                // even a NULL reports a type.
                if (v.GetType() == ZSQL_UNDEFINED || v.GetType() == ZSQL_ARRAY) v.SetType(d.type);
                v.SetNull();
                continue;
            }
            switch (d.type) {
            case ZSQL_INTEGER: case ZSQL_DATE: case ZSQL_INTERVAL_DAYS: {
                need(4);
                int32_t x = static_cast<int32_t>(Get32(p));
                p += 4;
                if (d.type == ZSQL_INTEGER) v.SetInteger(x);
                else if (d.type == ZSQL_DATE) v.SetDate(x);
                else v.SetIntervalDays(x);
                break;
            }
            case ZSQL_REAL: {
                need(8);
                uint64_t bits = GetLE(p, 8);
                double x;
                memcpy(&x, &bits, 8);
                p += 8;
                v.SetReal(x);
                break;
            }
            case ZSQL_TIMESTAMP: case ZSQL_INTERVAL_SECONDS: {
                need(8);
                int64_t x = static_cast<int64_t>(GetLE(p, 8));
                p += 8;
                if (d.type == ZSQL_TIMESTAMP) v.SetTimestamp(x);
                else v.SetIntervalSeconds(x);
                break;
            }
            case ZSQL_STRING: case ZSQL_ML_STRING: case ZSQL_RAW: {
                char language[5] = {' ', ' ', ' ', ' ', ' '};
                if (d.type == ZSQL_ML_STRING) {
                    need(5);
                    memcpy(language, p, 5);
                    p += 5;
                }
                uint32_t n;
                if (fixed) {
                    // The padding counts as part of the value, since a fixed field does not record
                    // how long the text was.
                    n = d.length;
                } else {
                    need(4);
                    n = Get32(p);
                    p += 4;
                }
                need(n);
                const char* text = reinterpret_cast<const char*>(p);
                p += n;
                if (d.type == ZSQL_STRING) v.SetString(n, text);
                else if (d.type == ZSQL_ML_STRING) v.SetMLString(language, text, n);
                else v.SetRaw(n, text);
                break;
            }
            default:
                need(BLOB_WIDTH);
                v.SetBlob(BLOB_WIDTH, p);
                p += BLOB_WIDTH;
                break;
            }
        }
    }
}

// Returns rows in the order they were appended, or nullptr at the end. The cursor moves on before
// the row is handed out, and the row stays valid only while its entry is not reused.
SQLValueStore* SQLVSBuffer::NextRow() {
    if (readCursor >= endOffset) return nullptr;
    if (fixed) {
        SQLValueStore* row = Get(readCursor);
        readCursor += rowLength;
        return row;
    }
    // A cached entry at the cursor is always a row at its own position, as moved bodies never get
    // an entry, so no header has to be read.
    Entry* e = Find(readCursor);
    if (!e) {
        for (;;) {
            if (readCursor >= endOffset) return nullptr;
            uint32_t length, status;
            int64_t link;
            ReadHeader(readCursor, &length, &status, &link);
            // Moved bodies lie among the rows and must be skipped, or a grown row would be
            // returned twice. If only such bodies remain, the check at the top of the loop ends
            // the scan.
            if (status != 2) break;
            readCursor += static_cast<int64_t>(length) + HEADER;
        }
        Get(readCursor);
        e = newest;
    } else {
        Touch(e);
    }
    // The step uses the room at the row's own position, not the size of its current values, which
    // may be larger and stored elsewhere.
    readCursor += static_cast<int64_t>(e->reserved) + HEADER;
    return e->values;
}

SQLValueStore* SQLVSBuffer::NextRowForUpdate() {
    SQLValueStore* row = NextRow();
    // NextRow leaves the row it returns as the newest entry on every path, so the mark lands on
    // that row and Spill will write the caller's changes.
    if (row) newest->dirty = 1;
    return row;
}
