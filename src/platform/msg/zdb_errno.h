// zdb_errno: the database layer's error number. The driver framework sets it;
// the platform layer only reads it (message blocks, event texts).
#pragma once

// 0 when there is no error.
extern int zdb_errno;
