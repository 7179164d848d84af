// SQLVSBuffer: the row store of the materialising operators (sort, distinct,
// union, group, full outer join, prepare). Rows of a fixed column list are
// addressed by position (their byte offset in the buffer's virtual file),
// kept in a least-recently-used cache of a bounded number of rows, and
// written to a temporary file when they leave the cache dirty. The file is
// read and written through a cache of whole blocks (SQLVSPages).
//
// Fixed rows (every column has a fixed width) lie back to back in the file.
// Variable rows are records of a 16-byte header {body length, status, link}
// and a body; status 1 holds the row, 3 forwards to a relocated body (status
// 2, skipped by the sequential read) at link. Offsets are 64-bit, so the
// link is too. Positions stay stable for the life of the buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/common/sqltempfile.h"
#include "sql/common/sqlutil.h"
#include "sql/value/sqlvaluestore.h"
#include "sql/value/sqlvspages.h"

// A row's position: the byte offset of its record in the virtual file.
typedef int64_t SQLVSPosition;

class SQLVSBuffer {
public:
    // Takes ownership of the array of n descriptors (new[] of new'd ones).
    SQLVSBuffer(uint32_t n, ColumnDescriptor** columns);
    SQLVSBuffer(const SQLVSBuffer&) = delete;
    SQLVSBuffer& operator=(const SQLVSBuffer&) = delete;
    ~SQLVSBuffer();

    void Clear();
    // Copies the n values into a new row; its position. A string or raw value
    // longer than its column's declared length in a fixed row is refused
    // (SQLExDEStringDataRightTruncation).
    SQLVSPosition Append(SQLValueStore* const* values);
    // The row's n stores; the row becomes the newest.
    SQLValueStore* Get(SQLVSPosition position);
    // As Get, and the row is written back when it leaves memory.
    SQLValueStore* GetForUpdate(SQLVSPosition position);
    void Rewind() { readCursor = 0; }
    // The next row in position order, or NULL at the end.
    SQLValueStore* NextRow();
    SQLValueStore* NextRowForUpdate();

    bool IsFixed() const { return fixed != 0; }
    int32_t FixedRowLength() const { return rowLength; }
    int32_t CacheSize() const { return cacheSize; }
    bool Spilled() const { return spilled != 0; }
    const char* FileName() const { return file.Name(); }
    SQLVSPosition EndOffset() const { return endOffset; }

    // FIXED_ROW_MAX: the longest row of the fixed layout (what one request
    // can carry); a row declared wider takes the variable layout.
    enum : int32_t { HEADER = 16, BLOB_WIDTH = 49, FIXED_ROW_MAX = 1 << 24 };

private:
    struct Entry {
        int32_t dirty;           // must be written before it leaves memory
        int32_t inFile;          // written at least once
        SQLVSPosition position;
        uint32_t reserved;       // variable rows: body length reserved at the position
        SQLValueStore* values;   // n stores, owned
        Entry* next;             // bucket chain
        Entry* prev;
        Entry* older;            // least-recently-used list
        Entry* newer;
    };

    void RowLength();                          // decides fixed and the fixed row length
    uint32_t ColumnBodyLength(uint32_t c, const SQLValueStore& value) const;  // bytes of column c
    void CheckFits(SQLValueStore* const* values) const;
    Entry* TakeEntry();                        // a new entry, or the oldest written out and unlinked
    void Link(Entry* e);                       // bucket head and newest
    void Unlink(Entry* e);
    void Touch(Entry* e);                      // makes e the newest
    Entry* Find(SQLVSPosition position) const;
    void Spill(Entry* e);
    void ReadRow(Entry* e, SQLVSPosition position);
    uint32_t Serialise(const SQLValueStore* values);
    void Decode(Entry* e, const unsigned char* body, uint32_t length);
    void ReadHeader(SQLVSPosition at, uint32_t* length, uint32_t* status, int64_t* link);
    void WriteHeader(SQLVSPosition at, uint32_t length, uint32_t status, int64_t link);
    void EnsureRowBuffer(uint32_t size);
    void FileRead(SQLVSPosition at, void* buffer, size_t n);
    void FileWrite(SQLVSPosition at, const void* buffer, size_t n);

    uint32_t columnCount;
    ColumnDescriptor** columns;  // owned
    unsigned char* rowBuffer;    // serialisation buffer
    int32_t rowLength;           // fixed: every row's length; variable: the buffer's capacity
    int32_t fixed;
    int32_t lengthChecked;       // a column's values may be longer than it holds (CheckFits)
    std::vector<unsigned char> integerColumn;  // per column: one INTEGER value (depth 1)
    SQLVSPosition endOffset;
    SQLVSPosition readCursor;
    Entry** buckets;             // 2^bucketBits chains (at least cacheSize), by Bucket(position)
    int32_t bucketBits;
    size_t Bucket(SQLVSPosition position) const {
        return static_cast<size_t>((static_cast<uint64_t>(position) * 0x9E3779B97F4A7C15ull) >> (64 - bucketBits));
    }
    Entry* newest;
    Entry* oldest;
    int32_t cachedRows;
    int32_t cacheSize;
    SQLTempFile file;
    SQLVSPages pages{file};  // the file's blocks in memory
    int32_t spilled;
};
