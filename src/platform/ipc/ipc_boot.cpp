// The logon before a remote start: the logon data from the attach name or
// the remote information, a proxy ticket when one is asked for, then the
// login daemon, an SSPI login or remote execution, which start the boot
// program on the connection that they hand back.
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/ipc/ipc_boot.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/login/login.h"
#include "platform/login/sspi.h"
#include "platform/text/snprintf.h"
#include "platform/user/user.h"

namespace {

// Logs on to a remote host and hands back the descriptor of the connection on which the boot
// program runs. ipc_boot_logon gathers the logon data, gets a ticket if a function for it is set,
// builds the boot program's path and then takes one of three ways by protocol. Only the last,
// remote execution, uses rexec_port, where a positive setting wins over the services database and
// the built-in port comes last.
int rexec_port(void) {
    if (ipc_settings()->rexec_port > 0) return ipc_settings()->rexec_port;
    const servent* s = ipc_getservbyname("ZelkRexec");
    if (!s) s = ipc_getservbyname("exec");
    // s_port is in network order, while the setting and the default are in host order; the result
    // is in host order throughout.
    return s ? ntohs(static_cast<uint16_t>(s->s_port)) : static_cast<int>(LOGIN_REXEC_PORT);
}

}  // namespace

// Fills logon for the caller and returns the descriptor, or a negative value on failure. logon is
// cleared first, so after an early failure it may be only partly filled.
int ipc_boot_logon(const IpcAttachRecord* record, IpcBootLogon* logon) {
    memset(logon, 0, sizeof *logon);
    IpcRemoteInfo info;
    memset(&info, 0, sizeof info);
    // A user in the attach name takes precedence, and the stored information is then not read at
    // all. The remaining fields stay zero: no ticket function, port, domain user or remote flags.
    if (record->user[0]) {
        al_snprintf(info.os_user, sizeof info.os_user, "%s", record->user);
        al_snprintf(info.password, sizeof info.password, "%s", record->password);
        al_snprintf(info.root, sizeof info.root, "%s", record->root);
        info.protocol = IPC_PROTO_REXEC;
    } else if (ipc_read_remote_info(&info, record->host) != 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "remote info user '%s' unknown\n", product_user_name());
        return -1;
    }
    al_snprintf(logon->user, sizeof logon->user, "%s", info.domain_user[0] ? info.domain_user : info.os_user);
    al_snprintf(logon->root, sizeof logon->root, "%s", info.root);
    logon->remote_flag1 = info.remote_flag1;
    logon->remote_flag2 = info.remote_flag2;
    const char* ticket = nullptr;
    // Runs before the protocol is looked at, so a failed ticket ends the logon whichever way was
    // chosen. An empty ticket is not a failure here.
    if (info.ticket) {
        const char* why = "";
        ticket = info.ticket(&why);
        if (!ticket) {
            char text[LOGIN_TEXT_MAX];
            al_snprintf(text, sizeof text, "Failed to get a ProxyTicket; %s", why ? why : "");
            log_mesg(__FILE__, __LINE__, "ipc", 0, "%s", text);
            ipc_set_error_class(IPC_ERR_REFUSED);
            login_set_last_error(text);
            memset(&info, 0, sizeof info);
            return -1;
        }
    }
    const char* boot = al_getenv_std("IPC_BOOT");
    // With root "/opt/r" and IPC_BOOT unset or empty this gives "/opt/r/bin/ipc_boot".
    al_snprintf(logon->boot, sizeof logon->boot, "%s/bin/%s", info.root, boot && boot[0] ? boot : "ipc_boot");
    // 0 stands for no port given. The two login calls receive it; remote execution takes its port
    // from rexec_port instead.
    const int port = info.port[0] ? atoi(info.port) : 0;
    int status = 0;
    char error[LOGIN_ERROR_TEXT_SIZE] = "";
    int fd;
    if (info.protocol == IPC_PROTO_LOGIN) {
        // An empty ticket falls back to the password. The number after the user tells zelklogin
        // which of the two it was given: 2 for a ticket, 1 for a password.
        const bool with_ticket = ticket && ticket[0];
        fd = zelklogin(with_ticket ? ticket : info.password, info.root, record->host, port, logon->user,
                       with_ticket ? 2 : 1, &status, error, sizeof error);
        if (fd < 0)
            log_mesg(__FILE__, __LINE__, "ipc", 0,
                     "Error %d (%s): zelklogin failed on host '%s' username '%s'. Failure executing ipc_boot binary in "
                     "'%s'.\n",
                     status, error, record->host, logon->user, info.root);
    } else if (info.protocol == IPC_PROTO_SSPI) {
        fd = sspilogin(logon->boot, &status, record->host, port, error);
        if (fd < 0)
            log_mesg(__FILE__, __LINE__, "ipc", 0,
                     "Error %d (%s): sspilogin failed on host '%s'. Failure executing ipc_boot binary in '%s'.\n", status,
                     error, record->host, logon->boot);
    } else {
        const int rport = rexec_port();
        char command[IPC_ROOT_SIZE + 80];
        al_snprintf(command, sizeof command, "%s%s", logon->boot, al_version_text());
        // Cleared so that a class found after a failure is known to come from ipc_rexec and not
        // from an earlier attach.
        ipc_set_error_class(IPC_ERR_NONE);
        // ipc_rexec takes the port in network order; rport stays in host order for the log text.
        fd = ipc_rexec(static_cast<int>(htons(static_cast<uint16_t>(rport))), record->host, logon->user, info.password,
                       command);
        if (fd < 0) {
            // Fills in a class only when ipc_rexec set none: a host name that resolves counts as a
            // refusal, one that does not as a communication failure.
            if (ipc_get_error_class() == IPC_ERR_NONE)
                ipc_set_error_class(gethostbyname(record->host) ? IPC_ERR_REFUSED : IPC_ERR_COMM);
            log_mesg(__FILE__, __LINE__, "ipc", 0,
                     "rexec failed on host '%s' port %d, username '%s'. Failure executing '%s' in QHV '%s'\n",
                     record->host, rport, logon->user, command, info.root);
        }
    }
    memset(&info, 0, sizeof info);
    return fd;
}
