// The descriptor, the functions offered to the driver, and the capability
// check.
#include "dbsbase/desc/dbs_server_desc.h"

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "platform/mem/mem.h"

// Holds the process-wide descriptor and server flags, gives the driver small accessors to them,
// and checks the capability block. The driver fills the block through the pointer from
// dbs_capabilities, so dbs_check_capabilities gives a useful answer only after that.
dbs_server_desc dbs_desc;
int32_t dbs_server_flags = DBS_FLAGS_START;

dbs_capability_block* dbs_capabilities(void) { return &dbs_desc.caps; }
const char* dbs_program_name(void) { return dbs_desc.program_name; }
const char* dbs_platform_name(void) { return "zelk"; }
int dbs_client_float_differs(void) { return dbs_desc.client_float_format != 2 ? 1 : 0; }
int dbs_no_references_mode(void) { return dbs_server_flags & DBS_NO_REFERENCES; }

void (*dbs_dict_free_hook)(void) = nullptr;

void dbs_dict_pool_free(void) {
    // The hook runs while the dictionaries still exist, because its user may hold pointers into
    // them.
    if (dbs_dict_free_hook) dbs_dict_free_hook();
    if (dbs_desc.dictionaries) mal_free(dbs_desc.dictionaries);
    // Cleared so that a second call does not free the table again.
    dbs_desc.dictionaries = nullptr;
}

void* dbs_stmt_driver_data(const dbs_stmt_head* statement) { return statement ? statement->driver_data : nullptr; }
void dbs_stmt_set_driver_data(dbs_stmt_head* statement, void* data) {
    if (statement) statement->driver_data = data;
}

int dbs_check_capabilities(void) {
    const dbs_capability_block& c = dbs_desc.caps;
    const char* bad = nullptr;
    int32_t value = 0;
    // The first failing value is the one reported. With max_length9 at 0, a max_column_length of 3
    // is refused and 4 passes.
    if (c.max_columns <= 0) bad = "maximum number of columns", value = c.max_columns;
    else if (c.max_column_length <= 0) bad = "maximum column length", value = c.max_column_length;
    else if (c.max_length8 <= 0) bad = "maximum length of a raw column", value = c.max_length8;
    else if (c.max_length9 <= 0 && c.max_column_length <= 3)
        bad = "maximum column length without a Tstring length", value = c.max_column_length;
    else if (c.max_length9 < 0) bad = "maximum length of a Tstring column", value = c.max_length9;
    if (!bad) return 0;
    // Set before detail_error_set, which copies dbs_errno into the record.
    dbs_errno = DBS_E_BAD_DD;
    detail_error_set("Driver capabilities", __LINE__, __FILE__);
    dbs_mesg_printf("\nThe driver's %s is %d: no dictionary can be built.", bad, value);
    return detail_error_flush(__FILE__, __LINE__);
}
