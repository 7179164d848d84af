// SQLRSChildRows: the child's blocks and their end.
#include "sql/rowsource/sqlrschildrows.h"

namespace {
const int32_t kMaxBlock = 128;  // rows asked of the child at once
}  // namespace

bool SQLRSChildRows::NextBlock(SQLRowSource& child) {
    block.rows = 0;
    next = 0;
    serial++;
    if (child.FetchBlock(block, blockSize) > 0) {
        if (blockSize < kMaxBlock) blockSize *= 2;
        block.Type();
        block.Load(next++);
        return true;
    }
    block.rows = 0;
    rowByRow = !block.later;
    return child.Fetch() != 0;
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
    rowByRow = false;
}
