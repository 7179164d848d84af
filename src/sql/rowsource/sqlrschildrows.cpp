// SQLRSChildRows: the child's blocks and their end.
#include "sql/rowsource/sqlrschildrows.h"

namespace {
const int32_t kMaxBlock = 512;  // rows asked of the child at once
}  // namespace

bool SQLRSChildRows::NextBlock(SQLRowSource& child) {
    if (FetchPending(child)) {
        block.Load(next++);
        return true;
    }
    rowByRow = !resumeBlocks;  // this row's fetch is the one the failed block asks for
    resumeBlocks = false;
    return child.Fetch() != 0;
}

bool SQLRSChildRows::FetchPending(SQLRowSource& child) {
    block.rows = 0;
    next = 0;
    serial++;
    if (child.FetchBlock(block, blockSize) > 0) {
        if (blockSize < kMaxBlock) blockSize *= 2;
        block.Type();
        return true;
    }
    block.rows = 0;
    rowByRow = true;
    resumeBlocks = block.later;
    return false;
}

int32_t SQLRSChildRows::Skip(int32_t n) {
    int32_t k = block.rows - next < n ? block.rows - next : n;
    next += k;
    return k;
}

void SQLRSChildRows::Drop() {
    serial++;
    block.rows = 0;
    next = 0;
    blockSize = 1;
    rowByRow = resumeBlocks = false;
}
