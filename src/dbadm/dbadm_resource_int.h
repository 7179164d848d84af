// The driver resource table as the resource operations share it.
#pragma once

struct resource_desc;

enum {
    DBADM_RESOURCE_ROWS = 500,  // 499 usable rows and the end row
    DBADM_RESOURCE_TEXT = 1025, // a row's value as text
};

// The table, set up on first use (dbadmResourceInit).
resource_desc* dbadmResourceTable(void);
// 1 for a row that holds a resource (neither the reserved empty slot nor the end row).
int dbadmResourceInUse(const resource_desc* row);
// The row's value as text by its type into buffer (DBADM_RESOURCE_TEXT bytes).
void dbadmResourceValueText(const resource_desc* row, char* buffer);
