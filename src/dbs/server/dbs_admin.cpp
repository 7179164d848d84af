// Administrative commands: the message pipe's command record and the
// administrative driver commands (dbs_exec_admin).
#include <cstdlib>
#include <cstring>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/ddcache/ddcache.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/server/dbs_server.h"
#include "platform/env/env.h"
#include "platform/ipc/msgpipe.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/mem/mem_diag.h"
#include "platform/res/debug_level.h"
#include "platform/res/res.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/snprintf.h"

namespace {

// Administrative commands arrive by two routes and are carried out here. dbs_admin_command works
// on a fixed record and writes its result, status and reply text back into it.
// dbs_exec_admin_command takes a big-endian command code off the front of a buffer and lets
// dbs_exec_admin run it, with the count serving as input length and reply length. Several commands
// change process-wide state, such as the environment, the resources or the debug level, so their
// effect outlasts the request.
enum { ADMIN_HELP = 2, ADMIN_DEBUG = 3, ADMIN_RESOURCE = 7 };

// Goes through unsigned bytes so that a byte above 0x7f is not sign-extended into the others. The
// bytes 00 00 04 01 give 1025, which is octal 02001.
int32_t be32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3]);
}

// Puts "NAME=value" into the environment; an entry without '=' is ignored.
void put_env_entry(const char* entry, size_t n) {
    char text[1024];
    // An entry of 1024 bytes or more is dropped whole, since a cut value would be set as if it
    // were complete.
    if (n >= sizeof text) return;
    memcpy(text, entry, n);
    text[n] = 0;
    char* eq = strchr(text, '=');
    if (!eq || eq == text) return;
    *eq = 0;
    al_setenv(text, eq + 1, true);
}

}  // namespace

void dbs_admin_command(dbs_admin_record* r, const char** text, long peer_uid) {
    *text = nullptr;
    // Both fields are filled by the client, so they are terminated here before they are printed or
    // parsed as strings.
    r->user[DBS_ADMIN_USER - 1] = 0;
    r->argument[DBS_ADMIN_ARG - 1] = 0;
    const bool for_combo = (r->command & DBS_ADMIN_COMBO) != 0;
    // A command for the other kind of driver is consumed without being run; its result field stays
    // as it came.
    if (for_combo != (dbs_server.combo != 0)) {
        if (!dbs_server.combo && dbs_log_on(DBS_LOG_DEBUG))
            dbs_log_printf("Command %d (arg '%s') issued by user %s (peer uid %ld) is intended for combo driver. This "
                           "is a standalone driver. Command ignored and deleted.\n",
                           r->command, r->argument, r->user, peer_uid);
        r->status = 0;
        return;
    }
    const int32_t command = r->command & ~DBS_ADMIN_COMBO;
    // The user field is what the client claims; the uid is the socket's.
    if (dbs_log_on(DBS_LOG_DEBUG))
        dbs_log_printf("Command %d (arg '%s') issued by user %s (peer uid %ld)\n", r->command, r->argument, r->user,
                       peer_uid);
    r->result = 1;
    switch (command) {
    case ADMIN_HELP:
        m_help(15, __FILE__, __LINE__, "admin");
        al_snprintf(r->argument, sizeof r->argument, "%s/log/m_help.log", get_qhv_dir());
        break;
    case ADMIN_DEBUG:
        // The argument is read as octal, so "17" sets 15.
        debug_level = static_cast<uint32_t>(strtoul(r->argument, nullptr, 8));
        break;
    case ADMIN_RESOURCE:
        r->result = dbs_resource_command(r->argument) == 0 ? 1 : 0;
        break;
    default:
        *text = "Unsupported command (ignored).\n";
    }
    // The argument field doubles as the reply and names the file to look in. Help has already put
    // its own log path there.
    if (command != ADMIN_HELP) al_snprintf(r->argument, sizeof r->argument, "%.255s", dbs_server.err_file);
    r->status = 0;
}

// On entry *count is the number of bytes in data. It must not exceed DBS_CMD_MAX, because case 1
// copies into text, which has room for that many bytes and a terminator.
int dbs_exec_admin(uint16_t* count, int32_t com_code, char* data) {
    char text[DBS_CMD_MAX + 1];
    switch (com_code) {
    case 1: {
        size_t n = strnlen(data, *count);
        memcpy(text, data, n);
        text[n] = 0;
        log_suppress_begin();
        int r = update_resources(text, nullptr);
        log_suppress_end();
        // A setting that update_resources does not accept becomes an environment variable,
        // provided it has the form NAME=value with a name that is not empty.
        if (r != 0) {
            char* eq = strchr(text, '=');
            if (eq && eq != text) *eq = 0, al_setenv(text, eq + 1, true);
        }
        *count = 0;
        return 0;
    }
    case 5: {
        // Fewer than four bytes count as version 0, which fails the comparison.
        int32_t version = *count >= 4 ? be32(data) : 0;
        if (version != 02001) {
            log_mesg(__FILE__, __LINE__, "version", 0, "Incompatible versions of client (%#o) and server (%#o)", version,
                     02001);
            dbs_errno = DBS_E_VERSION;
            return -1;
        }
        return 0;
    }
    case 6: {
        if (*count < 1) return 0;
        const int n = static_cast<unsigned char>(data[0]);
        // The first byte holds the length n of a leading field that is skipped; entries separated
        // by 0x01 follow. With n = 2 they start at data + 3, so at least n + 2 bytes are needed
        // for one to exist.
        if (*count >= n + 2) {
            const char* p = data + n + 1;
            const char* end = data + *count;
            while (p < end) {
                const char* sep = static_cast<const char*>(memchr(p, 0x01, end - p));
                const char* stop = sep ? sep : end;
                size_t len = strnlen(p, stop - p);
                if (len > 0) put_env_entry(p, len);
                // After the last entry stop equals end, so this step moves past end and finishes
                // the loop.
                p = stop + 1;
            }
        }
        *count = 0;
        return 0;
    }
    case 8:
        if (*count < 8) {
            dbs_errno = DBS_E_ILLEGAL_ARG;
            return -1;
        }
    {
        // The ninth byte stays zero, so a name that fills all eight bytes is still terminated.
        char name[9] = {};
        memcpy(name, data, 8);
        dbs_dd_shm_invalidate(name);
        *count = 0;
        return 0;
    }
    case 9: {
        // An unknown selector leaves info empty and gives a reply of length 0. Otherwise up to 255
        // bytes are written to data, whatever length came in.
        int32_t which = *count >= 4 ? be32(data) : 0;
        char info[256] = {};
        switch (which) {
        case 101: sysinfo_version_field7(info); break;
        case 102: al_snprintf(info, sizeof info, "-.-"); break;
        case 105: sysinfo_os_name(info); break;
        case 106: sysinfo_os_version(info); break;
        case 107: al_snprintf(info, sizeof info, "%s", get_hostname()); break;
        case 108: sysinfo_host_ip(info); break;
        case 111: sysinfo_version_field4(info); break;
        case 112: sysinfo_release(info); break;
        case 113: sysinfo_port_id(info); break;
        default: break;
        }
        size_t n = strnlen(info, sizeof info - 1);
        memcpy(data, info, n);
        *count = static_cast<uint16_t>(n);
        return 0;
    }
    default:
        return 0;
    }
}

int dbs_exec_admin_command(char* buffer, uint16_t* count) {
    if (*count < 4) return 0;
    const int32_t code = be32(buffer);
    uint16_t n = static_cast<uint16_t>(*count - 4);
    // The ranges overlap, hence memmove. The reply then starts at the front of buffer, where the
    // code was.
    memmove(buffer, buffer + 4, n);
    const int r = dbs_exec_admin(&n, code, buffer);
    *count = n;
    return r;
}

// Takes ownership of block and frees it; the returned block belongs to the caller.
void* dbs_combo_smoketest(void* block, int32_t* out_id) {
    void* fresh = mal_alloc(1024, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO);
    *out_id = mal_new_named_id("combo_smoketest_alloc", 1024);
    if (block) mal_free(block);
    return fresh;
}
