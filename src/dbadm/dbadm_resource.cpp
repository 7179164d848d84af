// The driver resource table: 500 resource rows that start empty in every
// run, set up once per process; lookups, the value texts of its rows and the
// lock-timeout resource.
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_resource_int.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/res/res.h"
#include "platform/text/snprintf.h"

namespace {

// Every row in use was added by dbadmResourceLockTimeoutSet: its name and
// its value cell (DBADM_RESOURCE_TEXT bytes) are copies of this module.
resource_desc table[DBADM_RESOURCE_ROWS];
// Set by dbadmResourceInit on its first call; later calls leave the rows as they are.
bool table_ready = false;

// The name is a literal, not a copy, so release must only be given a row in use: on a reserved
// slot it would free this literal.
const resource_desc reserved_slot = {"-", nullptr, RES_RESERVED, 0, nullptr, nullptr, nullptr, nullptr};
// The end row does not carry RES_RESERVED; its empty name is what makes dbadmResourceInUse reject
// it.
const resource_desc end_row = {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr};

// Gives a row back to the reserved empty slot, freeing its copies.
void release(resource_desc* row) {
    mal_free(const_cast<char*>(row->name));
    if (row->variable) mal_free(row->variable);
    *row = reserved_slot;
}

resource_desc* find(const char* name) {
    resource_desc* rows = dbadmResourceTable();
    // The bound leaves out the last row, which is the end row and never holds a resource.
    for (resource_desc* row = rows; row < rows + DBADM_RESOURCE_ROWS - 1; ++row)
        if (dbadmResourceInUse(row) && strcmp(row->name, name) == 0) return row;
    return nullptr;
}

// The value of the named resource into buffer; with take the row is freed.
int get(const char* operation, const char* name, char* buffer, bool take) {
    printf(">>%s\n", operation);
    resource_desc* row = name ? find(name) : nullptr;
    // Emptied before the outcome is known, so a caller that ignores the result 1 reads an empty
    // text.
    buffer[0] = '\0';
    if (row) {
        dbadmResourceValueText(row, buffer);
        // Must follow the copy into buffer, as release frees the cell the text comes from. The row
        // pointer stays usable for the test at the end because it points into the static table.
        if (take) release(row);
    } else {
        printf("\tNo resource '%s'\n", name ? name : "");
    }
    printf("<<%s\n", operation);
    return row ? 0 : 1;
}

}  // namespace

int dbadmResourceInit(void) {
    printf(">>dbadmResourceInit\n");
    if (!table_ready) {
        // Set before the work, so a call of dbadmResourceTable during set-up would get the table
        // and not start the set-up again.
        table_ready = true;
        // Rows 0 to 498 become reserved slots and row 499 the end row.
        for (int i = 0; i < DBADM_RESOURCE_ROWS - 1; ++i) table[i] = reserved_slot;
        table[DBADM_RESOURCE_ROWS - 1] = end_row;
        log_set_progname(true, "qiv_driver", LOG_TO_FILE, 0);
        log_print_alloc_symbols();
    }
    printf("<<dbadmResourceInit\n");
    return 0;
}

resource_desc* dbadmResourceTable(void) {
    // Callers that come through here need no explicit dbadmResourceInit first.
    if (!table_ready) dbadmResourceInit();
    return table;
}

int dbadmResourceInUse(const resource_desc* row) {
    return !(row->flags & RES_RESERVED) && row->name && row->name[0];
}

void dbadmResourceValueText(const resource_desc* row, char* buffer) {
    const void* v = row->variable;
    // The text stays empty for a row without a value cell and for a type the switch does not list.
    buffer[0] = '\0';
    if (!v) return;
    switch (row->flags & RES_TYPE_MASK) {
        case RES_CHAR:
        case RES_BYTE:
            buffer[0] = *static_cast<const char*>(v);
            buffer[1] = '\0';
            break;
        case RES_SHORT: al_snprintf(buffer, DBADM_RESOURCE_TEXT, "%d", *static_cast<const short*>(v)); break;
        case RES_INT: al_snprintf(buffer, DBADM_RESOURCE_TEXT, "%d", *static_cast<const int*>(v)); break;
        case RES_LONG: al_snprintf(buffer, DBADM_RESOURCE_TEXT, "%ld", *static_cast<const long*>(v)); break;
        case RES_FLOAT: al_snprintf(buffer, DBADM_RESOURCE_TEXT, "%f", *static_cast<const float*>(v)); break;
        // "%f" writes six decimals, so 2.5 becomes "2.500000".
        case RES_DOUBLE: al_snprintf(buffer, DBADM_RESOURCE_TEXT, "%f", *static_cast<const double*>(v)); break;
        // For RES_ARRAY the cell is the text itself; for RES_ALLOC below it holds a pointer to the
        // text, hence the extra dereference and the null check.
        case RES_ARRAY: al_snprintf(buffer, DBADM_RESOURCE_TEXT, "%s", static_cast<const char*>(v)); break;
        case RES_ALLOC: {
            const char* text = *static_cast<const char* const*>(v);
            al_snprintf(buffer, DBADM_RESOURCE_TEXT, "%s", text ? text : "");
            break;
        }
        default: break;
    }
}

resource_desc* dbadmResourceFind(const char* name) { return name ? find(name) : nullptr; }

int dbadmResourceGet(const char* name, char* buffer) { return get("dbadmResourceGet", name, buffer, false); }

int dbadmResourceGetFree(const char* name, char* buffer) {
    return get("dbadmResourceGetFree", name, buffer, true);
}

int dbadmResourceLockTimeoutSet(void) {
    printf(">>dbadmResourceLockTimeoutSet\n");
    const char* name = "infenv_lock_timeout";
    const char* value = "60";
    int result = 0;
    // An existing row only gets its value set again; a new row is built from fresh copies, which
    // release can later free.
    if (resource_desc* row = find(name)) {
        result = set_resource(row, value, 0) == 0 ? 0 : -1;
    } else {
        resource_desc desc = {mal_strdup(name, MAL_DEFAULT | MAL_TRACKED), mal_alloc(DBADM_RESOURCE_TEXT, 0x32),
                              RES_ARRAY, DBADM_RESOURCE_TEXT, nullptr, nullptr, nullptr, nullptr};
        // Either allocation can fail alone, so the cleanup below tests each pointer separately.
        if (desc.name && desc.variable) {
            al_snprintf(static_cast<char*>(desc.variable), DBADM_RESOURCE_TEXT, "%s", value);
            // Success also requires that find sees the row afterwards; otherwise the copies are
            // freed as if the add had failed.
            result = add_resource(&desc, dbadmResourceTable()) == 0 && find(name) ? 0 : -1;
        } else {
            result = -1;
        }
        if (result != 0) {  // not taken into the table: the copies are still ours
            if (desc.name) mal_free(const_cast<char*>(desc.name));
            if (desc.variable) mal_free(desc.variable);
        }
    }
    // The resource file is saved only after the table holds the value, and the result is then that
    // of the save.
    if (result != 0)
        printf("\tSetting resource '%s' failed\n", name);
    else
        result = dbadmResourceSave();
    printf("<<dbadmResourceLockTimeoutSet\n");
    return result;
}
