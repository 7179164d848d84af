// One request: read the type byte, receive, execute, checkpoint, send,
// flush; the receive, execute and send tables.
#include <cerrno>

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/compnr/compnr.h"
#include "dbs/ddcache/ddcache.h"
#include "dbs/role/dbs_role.h"
#include "dbs/server/dbs_server.h"
#include "platform/log/log.h"
#include "platform/stream/stream.h"
#include "platform/trace/trace.h"

// One client request at a time is read, run and answered here. The type byte indexes three
// parallel tables: the receive function fills the message, the execute function does the work and
// the send function writes the reply. dbs_install_tables has to run first, because a type with an
// empty receive slot counts as unknown. dbs_errno links the stages, so an error set while
// receiving skips the execution but is still sent to the client. A return of -1 from
// dbs_serve_request means that the connection cannot go on, and dbs_handle_request then calls
// dbs_on_sigterm.
dbs_server_state dbs_server;
dbs_recv_fn dbs_recv_fns[DBS_MSG_TYPES];
dbs_exec_fn dbs_exec_fns[DBS_MSG_TYPES];
dbs_send_fn dbs_send_fns[DBS_MSG_TYPES];

namespace {

struct entry {
    int32_t type;
    dbs_recv_fn recv;
    dbs_exec_fn exec;
    dbs_send_fn send;
};
const entry entries[] = {
    {DBS_MSG_INIT, dbs_recv_init, dbs_exec_init, dbs_send_init},
    {DBS_MSG_DETACH_SERVER, dbs_recv_nothing, dbs_exec_detach_server, dbs_send_errno},
    {DBS_MSG_OPEN_SESSION, dbs_recv_open_session, dbs_exec_open_session, dbs_send_open_session},
    {DBS_MSG_CLOSE_SESSION, dbs_recv_close_session, dbs_exec_close_session, dbs_send_errno},
    {DBS_MSG_TABLE, dbs_recv_table, dbs_exec_table, dbs_send_table},
    {DBS_MSG_TRANSACTION, dbs_recv_transaction, dbs_exec_transaction, dbs_send_transaction},
    {DBS_MSG_EXEC_SESSION, dbs_recv_exec_session, dbs_exec_session, dbs_send_command},
    {DBS_MSG_DRIVER_COMMAND, dbs_recv_driver_command, dbs_exec_driver_command_msg, dbs_send_command},
    {DBS_MSG_DDINFO, dbs_recv_ddinfo, dbs_exec_done, dbs_send_errno},
    {DBS_MSG_ROLES, dbs_read_roles, dbs_exec_done, dbs_send_errno},
    {DBS_MSG_SQL_PACKET, dbs_recv_sql_packet, dbs_exec_sql_packet, dbs_send_sql_packet},
    {DBS_MSG_UPDATE, dbs_recv_update, dbs_exec_update, dbs_send_update},
    {DBS_MSG_READ_EQ, dbs_recv_read_eq, dbs_exec_read_eq, dbs_send_read_eq},
    {DBS_MSG_COMPNR, dbs_recv_compnr, dbs_exec_compnr, dbs_send_errno},
    {DBS_MSG_AUDITCOLS, dbs_recv_auditcols, dbs_exec_done, dbs_send_errno},
    {DBS_MSG_ALTER_TABLE, dbs_recv_alter_table, dbs_exec_alter_table, dbs_send_alter_table},
    {DBS_MSG_QUERY, dbs_recv_query, dbs_exec_done, dbs_send_query},
    {DBS_MSG_BLOB, dbs_recv_blob, dbs_exec_blob, dbs_send_blob},
};

// Kept between requests: the grown buffers live in it.
dbs_msg request;

}  // namespace

void dbs_install_tables(void) {
    // A function that the request loop above the core set stays.
    for (const entry& e : entries) {
        // Each slot is tested on its own, so a layer above can replace one stage of a request and
        // keep the other two.
        if (!dbs_recv_fns[e.type]) dbs_recv_fns[e.type] = e.recv;
        if (!dbs_exec_fns[e.type]) dbs_exec_fns[e.type] = e.exec;
        if (!dbs_send_fns[e.type]) dbs_send_fns[e.type] = e.send;
    }
    dbs_compnr_bind();
    dbs_ddcache_bind();
}

// The range test comes before the table access, as the type is a raw byte from the client. Only
// the receive slot is looked at, so whoever adds a type must fill its execute and send slots too.
int dbs_msg_type_known(int32_t type) {
    return type >= 0 && type < DBS_MSG_TYPES && dbs_recv_fns[type] != nullptr;
}

int dbs_exec_XXX(dbs_msg* msg) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nlocal_server type %d", msg->type);
    if (dbs_errno == 0) {
        int r = dbs_exec_fns[msg->type](msg);
        // The client sees dbs_errno, not the handler's return value. A handler that returned -1
        // with code 0 would look successful, so it is given DBS_E_STATE.
        if (r < 0 && dbs_errno == 0) {
            log_mesg(__FILE__, __LINE__, "dbs_exec_XXX()", 0, "Msg type = %d returned error without setting dbs_errno",
                     msg->type);
            dbs_errno = DBS_E_STATE;
        }
    } else if (dbs_log_on(DBS_LOG_DEBUG)) {
        dbs_log_printf("(not called, dbs_errno = %d)", dbs_errno);
    }
    msg->result = dbs_errno;
    return msg->result;
}

int dbs_serve_request(al_stream* in, al_stream* out) {
    int c = sgetc(in);
    // Input that ends between requests is a normal close and is not logged.
    if (c < 0) return -1;
    dbs_server.current_type = c;
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nMsg_type %d received.", c);
    // The length of an unknown request cannot be told, so the start of the next one cannot be
    // found and the connection has to end.
    if (!dbs_msg_type_known(c)) {
        log_mesg(__FILE__, __LINE__, "Request type", 0, "Request type %d names no request; connection ended", c);
        return -1;
    }
    dbs_msg* msg = &request;
    msg->type = c;
    // Must be cleared before the receive, since dbs_exec_XXX takes any code left here as a failed
    // receive.
    dbs_errno = 0;
    dbs_wire_in wire = {in, 0, 0, 0, 0};
    dbs_recv_fns[c](msg, &wire);
    // The request is incomplete, so it is neither executed nor answered.
    if (wire.eof) {
        // A stop (SIGTERM) ends the reading as well: the loop detaches and exits.
        if (!dbs_stop_requested())
            log_mesg(__FILE__, __LINE__, "Request type", 0, "Input ended inside request type %d", c);
        return -1;
    }
    if (wire.too_long)
        log_mesg(__FILE__, __LINE__, "Request type", 0,
                 "Request type %d refused: a block of %d bytes is longer than the limit of %d bytes (setting "
                 "dbs_wire_max)",
                 c, wire.too_long, dbs_wire_max);
    // A refused or lost request needs a code, or dbs_exec_XXX would run it on partial data. A more
    // precise code from the receive function is kept.
    if (wire.refused && dbs_errno == 0) dbs_errno = DBS_E_ILLEGAL_ARG;
    if (wire.lost && dbs_errno == 0) dbs_errno = DBS_E_ILLEGAL_ARG;
    // Sampled after the receive, so the logged cost covers the execution and not the wait for the
    // client's data.
    ChkpntSample sample;
    chkpnt_sample(&sample);
    dbs_exec_XXX(msg);
    chkpnt_log(&sample, dbs_server.name, "DBS request type %2d: retval = %d", c, msg->result);
    dbs_send_fns[c](msg, out);
    sflush(out);
    // Tested after the flush so that the client still gets the error. The read position can no
    // longer be relied on, so no further request is taken.
    if (wire.lost) {
        log_mesg(__FILE__, __LINE__, "Request type", 0, "Request type %d could not be read whole; connection ended", c);
        return -1;
    }
    return 0;
}

// out must point to an al_stream, as it is cast back without a check.
void dbs_handle_request(al_stream* in, void* out) {
    if (dbs_serve_request(in, static_cast<al_stream*>(out)) != 0) dbs_on_sigterm(0);
}

int dbs_serve_one(void) { return dbs_serve_request(dbs_server.input, dbs_server.output); }
