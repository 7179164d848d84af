// The query processor in the test process: its start, the driver log on a
// fresh file with category 0x400, and one query request at a time from
// bytes, answered into bytes.
#pragma once

#include <string>

#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbsbase/wire/dbs_wire.h"
#include "dbsclient/dbsquery.h"
#include "platform/stream/stream.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_handle.h"
#include "qp/qs_state.h"
#include "support/tempdir.h"

namespace zt {

struct QpRun {
    TempDir dir;
    std::string path = dir.file("drv.log");
    int rc = 0;
    al_stream* rest = nullptr;  // the input after the last request

    explicit QpRun(int32_t trace = 0, int32_t log_mask = 0x400) {
        dbs_res.tt_sql_trace = 0;
        qp_server_init();
        dbs_res.dbslog = log_mask;
        dbs_res.dbslog_name = path.data();
        dbs_log_start();
        qp_trace_mask = trace;
    }
    ~QpRun() {
        if (rest) sclose(rest);
        dbs_log_close();
        dbs_res.dbslog_name = nullptr;
        qp_trace_mask = 0;
    }
    // One request's tokens (behind handle and session); the reply bytes.
    std::string request(int32_t* handle, int32_t session, const std::string& tokens, const std::string& after = "") {
        if (rest) sclose(rest);
        input = tokens + after;
        rest = smemopen(input.data(), static_cast<int32_t>(input.size()), "r");
        rc = qs_handle_request(handle, session, rest);
        al_stream* out = smemopen_grow(256, 0, "w+");
        dbs_wire_put_i32(out, *handle);
        qs_send_reply(*handle, out);
        sflush(out);
        unsigned char* start = nullptr;
        int32_t n = 0;
        smem_get_buffer(out, &start, &n);
        std::string bytes(reinterpret_cast<char*>(start), static_cast<size_t>(n));
        sclose(out);
        return bytes;
    }
    QueryReply ask(int32_t* handle, int32_t session, const std::string& tokens) {
        return decode_query_reply(request(handle, session, tokens));
    }
    // What the driver log holds after its start lines.
    std::string log() const {
        std::string text = TempDir::read(path);
        size_t at = text.rfind(" ----\n");
        return at == std::string::npos ? text : text.substr(at + 6);
    }

private:
    std::string input;
};

}  // namespace zt
