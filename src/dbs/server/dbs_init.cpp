// The init request (type 0), detach (type 1 and process end) and the
// server memory.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_deps.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/handover/dbs_handover.h"
#include "dbs/compnr/compnr.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/timer/dbs_timer.h"
#include "dbs/trace/dbs_trace.h"
#include "platform/container/hash.h"
#include "platform/lang/data_lang.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/os/crash.h"
#include "platform/res/res.h"
#include "platform/res/res_main.h"
#include "platform/shm/shm.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/vmc/vmc_init.h"

namespace {

// tt_sql_trace is the query processor's: it reads it when it is there.
int query_trace_changed(void) { return dbs_query_trace_changed ? dbs_query_trace_changed() : 0; }

enum { SQL_PROTOCOL = 10, DBS_E_SHM = 521, DBS_E_FEATURE = 402, DBS_E_LOCALE = 700, DBS_E_COMPNR = 519 };
enum : int32_t { DBS_FLAG_UNICODE = 0x200, DBS_CAP_UNICODE = 0x400000 };

int fail(int32_t code) {
    dbs_errno = code;
    return -1;
}

// Keeps the limit positive: a setting of 0 or less falls back to the default. It serves as the
// resource's change callback and is also called directly after the load.
int wire_max_changed(void) {
    if (dbs_wire_max <= 0) dbs_wire_max = DBS_WIRE_MAX_DEFAULT;
    return 0;
}

// The text conversion layer's error callback: its text goes to the product
// log; a fatal error on an initialised server ends the process in order.
int locale_error(int level, const char* text) {
    log_mesg(__FILE__, __LINE__, "locale", 0, "%s", text ? text : "");
    if (level == 1 && (dbs_desc.state & DBS_SERVER_INITIALISED)) dbs_on_sigterm(0);
    // Level 1 returns 0 and level 2 returns 1, so the fatal level is the one that yields zero.
    return level - 1;
}

}  // namespace

// Builds the server state in dependency order: client values and memory id, resources, locale,
// log, dictionary table, then the driver. A failing step returns at once and undoes nothing
// itself; the next dbs_detach_server clears what was left. The reply fields are zeroed first, so a
// failure before they are filled sends zeros instead of the previous init's values.
int dbs_exec_init(dbs_msg* msg) {
    msg->max_sessions = msg->pid = msg->flags = msg->reply_protocol = msg->schedule = 0;
    if (dbs_desc.state & DBS_SERVER_INITIALISED)
        log_mesg(__FILE__, __LINE__, "init", 0, "Init request without a detach: detaching the server first");
    // The detach also frees what a failed init left; only a detach that
    // could not end the sessions stops the init.
    if (dbs_detach_server() != 0 && (dbs_desc.state & DBS_SERVER_INITIALISED)) return -1;
    ++dbs_server.init_count;
    if (getenv("CORE")) install_crash_handlers();
    // Missing shared memory is fatal only with DBS_NO_REFERENCES; otherwise the init carries on
    // without it.
    if (shm_attach(nullptr) != 0 && (dbs_server_flags & DBS_NO_REFERENCES)) {
        log_mesg(__FILE__, __LINE__, "Shared memory", 0,
                 "Cannot access shared memory for this QHV (errno %d). Verify that Shared Memory is active.\n", errno);
        return fail(DBS_E_SHM);
    }
    dbs_desc.client_value = msg->client_value;
    free(dbs_server.root);
    dbs_server.root = strdup(msg->root);
    if (!dbs_server.root) return fail(DBS_E_MEMORY);
    memcpy(dbs_desc.client_name, msg->client_name, sizeof dbs_desc.client_name);
    dbs_desc.client_no_refs = msg->no_refs ? 1 : 0;
    dbs_desc.client_float_format = msg->float_format;
    dbs_desc.client_number_format = msg->number_format;
    dbs_desc.sql_protocol = msg->protocol;
    // A positive mem_id tells dbs_detach_server that there is something to clean up, even if the
    // init fails before the server counts as initialised.
    dbs_desc.mem_id = mal_new_named_id("dbs_server", 0x8000);
    dbs_desc.pid = static_cast<int32_t>(getpid());
    set_data_langs(msg->langs);
    if (msg->protocol != SQL_PROTOCOL) {
        log_mesg(__FILE__, __LINE__, "version", 0, "Different SQL protocol versions of client (%d) and server (%d)",
                 msg->protocol, SQL_PROTOCOL);
        return fail(DBS_E_VERSION);
    }
    if (change_resource("tt_sql_trace", query_trace_changed, dbs_resource_table) != 0)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "tt_sql_trace");
    if (change_resource("dbslog", dbs_log_start, dbs_resource_table) != 0)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "dbslog");
    if (dbs_register_timer_resources() != 0) return -1;
    // A function-local static runs its initialiser once per process, so a second init after a
    // detach does not register the resource again.
    static const bool wire_resource = [] {
        return dbs_set_resource(&dbs_wire_max, RES_INT | RES_ENV, "16777216", "dbs_wire_max", wire_max_changed) == 0;
    }();
    (void)wire_resource;
    // An empty root is passed as null, so the loader never gets an empty string as a path.
    dbs_load_resources(dbs_server.root[0] ? dbs_server.root : nullptr);
    // Applied by hand so that the limit is valid even if the load did not call the change
    // callback.
    wire_max_changed();
    if (VMCinitialize_locale(locale_error, dbs_locale_name()) != 0) return fail(DBS_E_LOCALE);
    if (dbs_res.zdb_max_sessions > 0) dbs_desc.max_sessions = dbs_res.zdb_max_sessions;
    // An unset or nonpositive schedule becomes 3.
    dbs_desc.session_schedule =
        static_cast<uint8_t>(dbs_res.zdb_max_session_schedule > 0 ? dbs_res.zdb_max_session_schedule : 3);
    dbs_log_start();
    if (dbs_dd_table_init() < 0) return fail(DBS_E_MEMORY);
    // The version flags are set in the process's first init only; init_count is not reset by a
    // detach.
    if (dbs_server.init_count == 1 && DT_set_version_flags(msg->tools_version) != 1) {
        log_mesg(__FILE__, __LINE__, "Tools version", 0, "Can not set halvane mode belonging to tools version '%s'\n",
                 msg->tools_version);
        return fail(DBS_E_FEATURE);
    }
    if (dbms_init_server() < 0) return -1;
    if (dbs_profile_open() < 0 || dbs_statistics_open() < 0) return -1;
    if (dbs_query_start) dbs_query_start();
    dbs_trace_setup();
    dbs_dump_resources();
    // Set as soon as the driver is up, before the Unicode and compnr checks. If one of those
    // fails, the next detach still sees an initialised server and calls dbms_exit_server.
    dbs_desc.state |= DBS_SERVER_INITIALISED;
    const bool unicode = VMCget_store_mode() == VMC_STORE_UTFT;
    msg->flags = dbs_server_flags | (unicode ? DBS_FLAG_UNICODE : 0);
    msg->pid = dbs_desc.pid;
    msg->max_sessions = dbs_desc.max_sessions;
    msg->schedule = dbs_desc.session_schedule;
    msg->reply_protocol = SQL_PROTOCOL;
    // Unicode storage needs support from both the driver and the tools version. With
    // DBS_NO_REFERENCES the driver's capability bit is not consulted.
    if (unicode) {
        if (!(dbs_server_flags & DBS_NO_REFERENCES) && !(dbs_desc.caps.flags1 & DBS_CAP_UNICODE)) {
            log_mesg(__FILE__, __LINE__, "Unicode support", 0, "This database driver does not support VmcMode Unicode\n");
            return fail(DBS_E_FEATURE);
        }
        if (!DT_has_7_6()) {
            log_mesg(__FILE__, __LINE__, "Unicode support", 0, "Tools version '%s' does not support VmcMode Unicode\n",
                     msg->tools_version);
            return fail(DBS_E_FEATURE);
        }
    }
    // The text is stored only after c_compnr_init has accepted it, so dbs_server.compnr_spec does
    // not hold a refused one.
    if (c_compnr_init(msg->compnr_spec) != 0) return fail(DBS_E_COMPNR);
    free(dbs_server.compnr_spec);
    dbs_server.compnr_spec = strdup(msg->compnr_spec);
    if (!dbs_server.compnr_spec) return fail(DBS_E_MEMORY);
    return 0;
}

int dbs_exec_detach_server(dbs_msg*) { return dbs_detach_server(); }

// Ends the sessions first, then the driver, then the memory they lived in. It may be called at any
// stage: with no init done, or after a complete detach, it returns 0 early.
int dbs_detach_server(void) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nIn detach server ");
    // Queries that their clients never closed go first, in either state.
    if (dbs_query_close_all) dbs_query_close_all();
    // An init that failed on its way left its memory id, and dictionaries
    // and sessions may have been built in it since: they go too.
    const bool initialised = dbs_desc.state & DBS_SERVER_INITIALISED;
    if (!initialised && dbs_desc.mem_id <= 0) return 0;
    // Takes the head of the list each time, so it relies on dbs_end_session unlinking the session
    // it ends. A failure returns with the state bit and memory id intact, so the detach can be
    // tried again.
    while (dbs_session* s = dbs_desc.sessions)
        if (dbs_end_session(s) != 0) return -1;
    // Comes second so that a session which ending moved to the free list is closed as well.
    while (dbs_session* s = dbs_desc.free_sessions)
        if (close_session(s) != 0) return -1;
    // The driver exits while the server's memory still exists. Its result is held until the end,
    // so an error there does not skip the remaining cleanup.
    const int exit_result = initialised ? dbms_exit_server() : 0;
    if (dbs_desc.mem_id > 0) mal_del_id(dbs_desc.mem_id);
    dbs_desc.mem_id = 0;
    dbs_dict_pool_free();
    dbs_profile_close();
    dbs_statistics_close();
    dbs_desc.state &= ~DBS_SERVER_INITIALISED;
    free(dbs_server.compnr_spec);
    free(dbs_server.root);
    // Cleared because the next init frees both pointers again before it sets them.
    dbs_server.compnr_spec = dbs_server.root = nullptr;
    return exit_result;
}
