// SQLVSPages: the block cache between a row buffer and its temporary file.
// The file is read and written in whole blocks of BLOCK bytes, at most
// BLOCKS of them held in memory (a clock sweep picks the block that makes
// room: one not used since the hand last passed it, so a hit costs one
// store, no relinking); a block
// that was written to goes back to the file when it leaves memory, so rows
// written and read back in position order cost one transfer per block, not
// one per row. Every file failure is the file's SQLExFileIOError, raised by
// the call that needed the transfer; a read past the data written is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

    void Read(int64_t at, void* buffer, size_t n) {
        if (Block* b = Cached(at, n)) {  // a row inside one block in memory: the common case
            size_t offset = static_cast<size_t>(at) % BLOCK;
            if (offset + n <= static_cast<size_t>(b->valid)) {
                memcpy(buffer, b->data + offset, n);
                return;
            }
        }
        ReadBlocks(at, buffer, n);
    }
    void Write(int64_t at, const void* buffer, size_t n) {
        if (Block* b = Cached(at, n)) {
            size_t offset = static_cast<size_t>(at) % BLOCK;
            memcpy(b->data + offset, buffer, n);
            if (offset + n > static_cast<size_t>(b->valid)) b->valid = static_cast<int32_t>(offset + n);
            b->dirty = true;
            return;
        }
        WriteBlocks(at, buffer, n);
    }
    // Forgets every block, written or not (the file is being dropped).
    void Clear();

private:
    struct Block {
        int64_t number = -1;
        unsigned char* data = nullptr;  // BLOCK bytes
        int32_t valid = 0;              // bytes from the start that hold data
        bool dirty = false;
        bool used = false;  // used since the clock hand passed
    };

    // The block in memory that holds the n bytes at at, marked used; NULL
    // when they are not in one such block.
    Block* Cached(int64_t at, size_t n) {
        if (at < 0 || static_cast<size_t>(at) % BLOCK + n > static_cast<size_t>(BLOCK)) return nullptr;
        size_t number = static_cast<size_t>(at) / BLOCK;
        if (number >= byNumber.size() || byNumber[number] < 0) return nullptr;
        last = byNumber[number];
        Block* b = &blocks[static_cast<size_t>(last)];
        b->used = true;
        return b;
    }
    void ReadBlocks(int64_t at, void* buffer, size_t n);
    void WriteBlocks(int64_t at, const void* buffer, size_t n);
    Block& Acquire(int64_t number);  // the block in memory
    void Flush(Block& b);
    int32_t Victim();                // the slot the clock picks

    SQLTempFile& file;
    std::vector<Block> blocks;
    std::vector<int32_t> byNumber;  // per block number: its slot, or -1
    int32_t hand = 0;     // the clock's next slot
    int32_t last = -1;    // the slot used last: never the victim
    int64_t fileEnd = 0;  // bytes in the file
};
