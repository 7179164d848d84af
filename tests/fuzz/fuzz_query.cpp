// The query token stream: the input is what follows the handle and the
// session id of query requests. The first request asks for a new query
// (handle 0); while it is read whole and bytes are left, the rest is served
// as further requests on the handle it gave, as fetch, break and close
// requests come. Every query that is left is closed afterwards.
#include <cstdlib>
#include <set>

#include "dbsbase/res/dbs_resources.h"
#include "fuzz_support.h"
#include "platform/stream/stream.h"
#include "qp/qs_handle.h"
#include "qp/qs_state.h"

namespace {

enum { SESSION = 1, MAX_REQUESTS = 16 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool started = (dbs_res.tt_sql_trace = 0, qp_server_init(), true);
    (void)started;
    al_stream* in = smemopen(const_cast<uint8_t*>(data), static_cast<int32_t>(size), "r");
    if (!in) abort();
    std::set<int32_t> handles;
    int32_t handle = 0;
    for (int n = 0; n < MAX_REQUESTS; ++n) {
        int rc = qs_handle_request(&handle, SESSION, in);
        if (handle) handles.insert(handle);
        al_stream* out = smemopen_grow(256, 0, "w");
        if (!out) abort();
        qs_send_reply(handle, out);
        sclose(out);
        if (rc != 0) break;
        int next = sgetc(in);
        if (next < 0) break;
        sungetc(next, in);
    }
    for (int32_t h : handles) qs_close_query(qs_find_query(h, SESSION), h);
    sclose(in);
    return 0;
}
