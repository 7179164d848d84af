// The driver protocol: the input is a stream of requests as a client sends
// them, served one after another in the process (type byte, receive,
// execute, send) over the recording fake driver, which answers every slot
// with success, except that a driver command goes to the administrative
// driver commands as a database driver hands it on (a big-endian com_code,
// then the command's bytes). The run ends at the end of the input or where the server
// would end the connection. Afterwards the server detaches and every
// session that is left is ended, so that the next input starts on an empty
// server. The company-number set that request 13 or an init makes is the
// process's own and stays, as in a server process. The audit table that
// request 14 fills is emptied (each request 14 adds its entries, duplicates
// too, so it would grow from input to input). The environment entries and
// resources that the commands set are put back.
#include <cstdlib>

#include "dbs/audit/audit_cols.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "fakedriver/fake_driver.h"
#include "fuzz_support.h"
#include "platform/stream/stream.h"

namespace {

enum { MAX_REQUESTS = 64 };

void end_sessions() {
    dbs_detach_server();
    while (dbs_session* s = dbs_desc.sessions)
        if (dbs_end_session(s) != 0) break;
    while (dbs_session* s = dbs_desc.free_sessions)
        if (close_session(s) != 0) break;
    audit_cols_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool installed = (dbs_install_tables(), true);
    (void)installed;
    dbs_server_flags = DBS_FLAGS_START;
    zt::FakeDriver fake;
    fake.on("db_driver_command",
            [](const zt::FakeCall& c) { return dbs_exec_admin_command(*c.ptr<char*>(2), c.ptr<uint16_t>(3)); });
    zf::SavedSettings saved({dbs_resource_table});
    al_stream* in = smemopen(const_cast<uint8_t*>(data), static_cast<int32_t>(size), "r");
    al_stream* out = smemopen_grow(0, 0, "w");
    if (!in || !out) abort();
    for (int n = 0; n < MAX_REQUESTS && dbs_serve_request(in, out) == 0; ++n) saved.note();
    end_sessions();
    saved.restore();
    sclose(out);
    sclose(in);
    return 0;
}
