// The dictionary tests' fixture: a clean descriptor with a driver's
// capabilities, an empty dictionary table, and builds from the client's
// dictionary builder through request 8's reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/container/hash.h"
#include "platform/vmc/vmc_init.h"
#include "support/dbsclient/dd_builder.h"
#include "support/fakedriver/dbs_test_support.h"

namespace zt {

// Every table has its two reference counters.
inline const char* counters() { return "column Refcntd long\ncolumn Refcntu long\n"; }

struct DdTest : ::testing::Test {
    DbsClean clean;
    void SetUp() override {
        dbs_dict_pool_free();
        cleanup_pending_dd();
        dbs_dd_mapping_reset();
        dbs_dd_svc = dbs_dd_svc_default;
        dbs_desc.caps = dbs_capability_block{};
        dbs_capability_block& c = dbs_desc.caps;
        c.max_columns = 254;
        c.max_column_length = 255;
        c.max_length9 = 0;
        c.max_length8 = 255;
        c.array_mode = 2;
        c.array_separator = '_';
        c.split_separator = '_';
        c.hidden_prefix = '_';
        dbs_server_flags = DBS_FLAGS_START;
        dbs_res.use_binary_columns = 0;
        dbs_desc.client_value = 0;
        VMCset_store_mode(VMC_STORE_CLASSIC);
    }
    void TearDown() override {
        cleanup_pending_dd();
        dbs_dict_pool_free();
        dbs_desc.caps = dbs_capability_block{};
        dbs_server_flags = DBS_FLAGS_START;
    }

    // Request 8 of the text through the reader and the build: 0 or -1.
    static int send(const std::string& text, int32_t session = 1) {
        std::vector<uint8_t> bytes = dbsclient::dd_request8(text, session);
        return send_bytes(bytes);
    }
    static int send_bytes(const std::vector<uint8_t>& bytes) {
        dbs_mem_source m{bytes.data(), int32_t(bytes.size())};
        dbs_byte_source src = dbs_mem_source_of(&m);
        dbs_ddinfo info;
        dbs_errno = 0;
        if (dbs_ddinfo_read(&src, &info) < 0) return -1;
        int r = dbs_ddinfo_install(nullptr, &info);
        dbs_ddinfo_free(&info);
        return r;
    }
    // The built dictionary of the text, or NULL.
    static dbs_dd* build(const std::string& text) {
        dbsclient::DdTable t;
        std::string error;
        EXPECT_TRUE(dbsclient::dd_parse(text, t, error)) << error;
        if (send(text) < 0) return nullptr;
        return dbs_dd_find_local(int16_t(t.compnr), t.name.c_str());
    }
    static int keys_held(const char* key) {
        int n = 0;
        for (void* e = hash_lookup(dbs_desc.dictionaries, key); e; e = hash_next_dup(dbs_desc.dictionaries, e)) ++n;
        return n;
    }
};

}  // namespace zt
