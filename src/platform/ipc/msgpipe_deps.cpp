// Stand-in for the driver server's handler of the message pipe's connect
// event: it serves nothing, so a client is taken and dropped at once rather
// than left waiting for an answer. Weak: the driver server's own definition
// takes its place.
#include "platform/ipc/msgpipe.h"

__attribute__((weak)) void dbs_msg_pipe_handler(int, void* pipe) {
    msg_pipe* p = static_cast<msg_pipe*>(pipe);
    if (WaitMsgPipeConnect(p)) CheckZelkMsgPipe(p);
}
