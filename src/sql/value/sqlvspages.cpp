// SQLVSPages: loading, writing back and replacing the blocks.
#include "sql/value/sqlvspages.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "sql/common/sqlexception.h"

// Moves whole blocks between memory and the temporary file for requests the inline Read and Write
// cannot finish. ReadBlocks and WriteBlocks cut a request at block borders and get each piece's
// block from Acquire, which returns a held block or loads one, evicting through Victim and Flush
// once the slots run out. The byNumber table must agree with the slots' own numbers throughout.
// Clear writes nothing back, so dirty data is lost.
void SQLVSPages::Clear() {
    for (Block& b : blocks) delete[] b.data;
    blocks.clear();
    byNumber.clear();
    hand = 0;
    last = -1;
    fileEnd = 0;
}

// Only the valid bytes are written, so fileEnd never counts the zero padding behind them. The
// dirty mark is cleared last: if Seek or Write throws, the block still counts as unwritten.
void SQLVSPages::Flush(Block& b) {
    if (!b.dirty) return;
    int64_t start = b.number * BLOCK;
    file.Seek(start);
    file.Write(b.data, static_cast<size_t>(b.valid));
    fileEnd = std::max(fileEnd, start + b.valid);
    b.dirty = false;
}

// Needs at least two slots, since the last one used is skipped forever. A full sweep clears the
// used marks, so a later pass must find a slot.
int32_t SQLVSPages::Victim() {
    int32_t n = static_cast<int32_t>(blocks.size());
    for (;;) {
        int32_t i = hand;
        hand = (hand + 1) % n;
        Block& b = blocks[static_cast<size_t>(i)];
        if (i == last) continue;
        if (!b.used) return i;
        b.used = false;
    }
}

SQLVSPages::Block& SQLVSPages::Acquire(int64_t number) {
    if (number < static_cast<int64_t>(byNumber.size()) && byNumber[static_cast<size_t>(number)] >= 0) {
        last = byNumber[static_cast<size_t>(number)];
        Block& b = blocks[static_cast<size_t>(last)];
        b.used = true;
        return b;
    }
    if (number >= static_cast<int64_t>(byNumber.size())) byNumber.resize(static_cast<size_t>(number) * 2 + 16, -1);
    int32_t i;
    if (static_cast<int32_t>(blocks.size()) < BLOCKS) {
        blocks.emplace_back();
        i = static_cast<int32_t>(blocks.size()) - 1;
        blocks.back().data = new unsigned char[BLOCK];
    } else {
        i = Victim();
        Flush(blocks[static_cast<size_t>(i)]);  // a failure leaves the block as it was
        if (blocks[static_cast<size_t>(i)].number >= 0)  // not a slot whose read failed
            byNumber[static_cast<size_t>(blocks[static_cast<size_t>(i)].number)] = -1;
        // Unmapped before the read below, so if that throws, no block number leads to this
        // half-filled slot.
        blocks[static_cast<size_t>(i)].number = -1;
    }
    Block& b = blocks[static_cast<size_t>(i)];
    int64_t start = number * BLOCK;
    // With fileEnd at 10000, block 2 starts at 8192 and loads 1808 bytes; block 3 starts at 12288
    // and loads none.
    int32_t length = start < fileEnd ? static_cast<int32_t>(std::min<int64_t>(BLOCK, fileEnd - start)) : 0;
    b.valid = 0;
    b.dirty = false;
    if (length > 0) {
        file.Seek(start);
        file.Read(b.data, static_cast<size_t>(length));  // a failure leaves the slot unused
    }
    // Clears the previous block's leftovers, which a write starting beyond valid would otherwise
    // turn into readable data.
    memset(b.data + length, 0, static_cast<size_t>(BLOCK - length));
    b.valid = length;
    b.number = number;
    b.used = true;
    byNumber[static_cast<size_t>(number)] = i;
    last = i;
    return b;
}

void SQLVSPages::ReadBlocks(int64_t at, void* buffer, size_t n) {
    if (at < 0) throw SQLExFileIOError();
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        Block& b = Acquire(at / BLOCK);
        int32_t offset = static_cast<int32_t>(at % BLOCK);
        // A request for 20 bytes at 4090 takes 6 from block 0 and 14 from block 1.
        size_t k = std::min(n, static_cast<size_t>(BLOCK - offset));
        if (offset + static_cast<int64_t>(k) > b.valid) throw SQLExFileIOError();  // past the data written
        memcpy(out, b.data + offset, k);
        out += k;
        at += static_cast<int64_t>(k);
        n -= k;
    }
}

void SQLVSPages::WriteBlocks(int64_t at, const void* buffer, size_t n) {
    if (at < 0) throw SQLExFileIOError();
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    while (n > 0) {
        Block& b = Acquire(at / BLOCK);
        int32_t offset = static_cast<int32_t>(at % BLOCK);
        size_t k = std::min(n, static_cast<size_t>(BLOCK - offset));
        memcpy(b.data + offset, in, k);
        b.valid = std::max(b.valid, offset + static_cast<int32_t>(k));
        b.dirty = true;
        in += k;
        at += static_cast<int64_t>(k);
        n -= k;
    }
}
