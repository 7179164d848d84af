// SQLRSChildRows: how a node with one child reads the child's rows. While
// the child hands rows out at once (FetchBlock) they are put into its
// stores one by one; once it hands out none, the child's Fetch until the
// next execution (for one row only when the child says that blocks follow). Blocks double from one row, so a parent that wants one
// row reads one.
#pragma once

#include "sql/exectree/sqlrowsource.h"

class SQLRSChildRows {
public:
    // The child's next row in the child's stores; false at the end.
    bool Next(SQLRowSource& child) {
        if (next < block.rows) {
            block.Load(next++);
            return true;
        }
        if (rowByRow) return child.Fetch() != 0;
        return NextBlock(child);
    }
    // The block's next row without loading it into the child's stores: its
    // place in Block, or -1 when the block has no more (Next then reads on).
    int32_t Take() { return next < block.rows ? next++ : -1; }
    // The place in Block of the row Next gave: -1 when it came by Fetch.
    int32_t Row() const { return block.rows > 0 ? next - 1 : -1; }
    const SQLRSBlock& Block() const { return block; }
    // Changes with every block taken and whenever the rows stop coming from
    // one (never back to a value it had).
    uint64_t Serial() const { return serial; }
    // Passes over up to n rows taken and not read: the number passed over.
    int32_t Skip(int32_t n);
    // Forgets the rows taken (a new execution, a break).
    void Drop();

private:
    __attribute__((noinline)) bool NextBlock(SQLRowSource& child);

    SQLRSBlock block;
    int32_t next = 0;       // the next row of block to read
    int32_t blockSize = 1;  // rows asked for the next block
    bool rowByRow = false;  // the child hands out no more blocks in this execution
    uint64_t serial = 1;
};
