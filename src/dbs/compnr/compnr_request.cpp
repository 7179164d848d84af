// Request 13 and the init request's part: reading a mapping set, storing it
// in the shared segment, and taking the process's set.
#include <cstdlib>
#include <cstring>

#include "dbs/compnr/compnr_internal.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/wire/dbs_wire.h"
#include "platform/log/log.h"
#include "platform/msg/zdb_errno.h"

namespace {

enum { KEY_SIZE = 9 };

// The set of the request (entries in reverse order of arrival), or null with
// *code set on the first error; the request is read whole in any case.
compnr_entry* c_compnr_read_set(dbs_wire_in* in, int32_t* code) {
    *code = 0;
    compnr_entry* set = nullptr;
    int32_t n = dbs_wire_i32(in);
    if (n < 0) in->refused = 1;
    char key[KEY_SIZE];
    for (int32_t i = 0; i < n && !in->eof && !in->lost; ++i) {
        dbs_wire_string(in, key, sizeof key);
        int32_t groups = dbs_wire_i32(in);
        if (groups < 0) {
            in->refused = 1;
            break;
        }
        compnr_entry* e = nullptr;
        if (!*code && !in->refused) {
            e = compnr_new_entry(key);
            if (!e) *code = DBS_E_MEMORY;
            else {
                e->next = set;
                set = e;
            }
        }
        for (int32_t g = 0; g < groups && !in->eof; ++g) {
            int32_t physical = dbs_wire_i16(in);
            int32_t count = dbs_wire_u16(in);
            for (int32_t k = 0; k < count && !in->eof; ++k) {
                int32_t logical = dbs_wire_i16(in);
                if (!*code && e && c_compnr_add(physical, e->map, logical) != 0) *code = dbs_errno;
            }
        }
    }
    if (*code || in->refused || in->eof) {
        compnr_free_set(set);
        if (*code) zdb_errno = *code;
        return nullptr;
    }
    return set;
}

void log_set_in_use(const char* where) {
    if (!dbs_log_on(DBS_LOG_DEBUG) || !dbs_log_on(DBS_LOG_DICT)) return;
    dbs_log_lock(2);
    dbs_log_printf("\nUsed company number mappings:");
    if (where) dbs_log_printf(" (%s)", where);
    c_compnr_print(compnr_proc.set);
    dbs_log_lock(0);
}

}  // namespace

void dbs_recv_compnr(dbs_msg* msg, dbs_wire_in* in) {
    dbs_wire_string(in, msg->compnr_spec, sizeof msg->compnr_spec);
    int32_t code = 0;
    compnr_entry* set = c_compnr_read_set(in, &code);
    if (code) {
        dbs_errno = code;
        if (code == DBS_E_COMPNR_MAP)
            log_mesg(__FILE__, __LINE__, "c_compnr", 0, "Company number mapping '%s' refused: %s", msg->compnr_spec,
                     c_compnr_error_text());
        return;
    }
    if (!set || in->refused) return;
    c_compnr_shm_store(msg->compnr_spec, set);
    c_compnr_check_shared();
    if (compnr_proc.set) {  // the process keeps its first set
        compnr_free_set(set);
        return;
    }
    char* spec = strdup(msg->compnr_spec);
    if (!spec) {
        compnr_free_set(set);
        dbs_errno = DBS_E_MEMORY;
        return;
    }
    free(compnr_proc.spec);  // of a shared set dropped with its segment
    compnr_proc.spec = spec;
    compnr_proc.set = set;
    compnr_proc.shared = 0;
    log_set_in_use(nullptr);
}

int dbs_exec_compnr(dbs_msg*) { return 0; }

int c_compnr_init(const char* specification) {
    c_compnr_check_shared();
    if (!compnr_proc.set && specification && c_compnr_take_shared(specification) == 0)
        log_set_in_use("shared memory");
    return compnr_proc.set ? 0 : -1;
}
