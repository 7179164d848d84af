// SQLRSChildRows: how a node with one child reads the child's rows. While
// the child hands rows out at once (FetchBlock) they are put into its
// stores one by one; once it hands out none, the child's Fetch until the
// next execution (for one row only when the child says that blocks follow).
// Blocks double from one row, so a parent that wants one row reads one. A
// parent may also read a block's rows where they lie (Pending, Pass).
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
        if (rowByRow) {
            if (resumeBlocks) rowByRow = resumeBlocks = false;
            return child.Fetch() != 0;
        }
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
    // The rows not read yet of a block in place (a new block is fetched
    // when the current one is read): the block, its first such row in
    // from. NULL when the child hands out none now: Next reads the next
    // row. The caller reads them where they are and passes them with Pass;
    // the child's stores hold none of them (a new block leaves them typed
    // for its rows, as Type does).
    const SQLRSBlock* Pending(SQLRowSource& child, int32_t& from) {
        if (next >= block.rows && (rowByRow || !FetchPending(child))) return nullptr;
        from = next;
        return &block;
    }
    void Pass(int32_t n) { next += n; }
    // The block's first row not read yet (its rows when it has no more).
    int32_t FirstUnread() const { return next; }
    // Passes over up to n rows taken and not read: the number passed over.
    int32_t Skip(int32_t n);
    // Forgets the rows taken (a new execution, a break).
    void Drop();

private:
    __attribute__((noinline)) bool NextBlock(SQLRowSource& child);
    // A new block, none loaded; false when the child hands out none, and
    // Next fetches the next row.
    bool FetchPending(SQLRowSource& child);

    SQLRSBlock block;
    int32_t next = 0;       // the next row of block to read
    int32_t blockSize = 1;  // rows asked for the next block
    bool rowByRow = false;  // the child hands out no more blocks in this execution
    bool resumeBlocks = false;  // rowByRow for the next row only
    uint64_t serial = 1;
};
