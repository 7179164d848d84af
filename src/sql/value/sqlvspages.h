// SQLVSPages: the block cache between a row buffer and its temporary file.
// The file is read and written in whole blocks of BLOCK bytes, at most
// BLOCKS of them held in memory (least recently used first out); a block
// that was written to goes back to the file when it leaves memory, so rows
// written and read back in position order cost one transfer per block, not
// one per row. Every file failure is the file's SQLExFileIOError, raised by
// the call that needed the transfer; a read past the data written is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sql/common/sqltempfile.h"

class SQLVSPages {
public:
    enum : int32_t { BLOCK = 4096, BLOCKS = 256 };
    // Bytes of the file that stay in memory.
    static constexpr int64_t CAPACITY = static_cast<int64_t>(BLOCK) * BLOCKS;

    explicit SQLVSPages(SQLTempFile& file) : file(file) {}
    SQLVSPages(const SQLVSPages&) = delete;
    SQLVSPages& operator=(const SQLVSPages&) = delete;
    ~SQLVSPages() { Clear(); }

    void Read(int64_t at, void* buffer, size_t n);
    void Write(int64_t at, const void* buffer, size_t n);
    // Forgets every block, written or not (the file is being dropped).
    void Clear();

private:
    struct Block {
        int64_t number = -1;
        unsigned char* data = nullptr;  // BLOCK bytes
        int32_t valid = 0;              // bytes from the start that hold data
        bool dirty = false;
        int32_t older = -1, newer = -1;  // least-recently-used list
    };

    Block& Acquire(int64_t number);  // the block in memory, the newest
    void Flush(Block& b);
    void Unlink(int32_t i);
    void LinkNewest(int32_t i);

    SQLTempFile& file;
    std::vector<Block> blocks;
    std::vector<int32_t> byNumber;  // per block number: its slot, or -1
    int32_t newest = -1, oldest = -1;
    int64_t fileEnd = 0;  // bytes in the file
};
