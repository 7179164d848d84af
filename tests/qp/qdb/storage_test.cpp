// Driver parameters of a table and its indexes (keys T and I<n>, the first
// letter lowered) and their hand-over when a dictionary is copied: a shadow
// table's index takes the parameter of the table's index with its number.
// In a child: the information files are cached per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "platform/env/env.h"
#include "qp/qdb/qdb_cursor.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

#define REQUIRE(c)                                          \
    do {                                                    \
        if (!(c)) {                                         \
            printf("%s:%d: %s\n", __FILE__, __LINE__, #c);  \
            fflush(stdout);                                 \
            _exit(1);                                       \
        }                                                   \
    } while (0)

int32_t seen[8];
int seen_calls = 0;
int dd_defined(dbs_session*, dbs_dd*, int32_t* params) {
    ++seen_calls;
    std::memcpy(seen, params, sizeof(int32_t) * 3);
    return 0;
}

TEST(Storage, TablesAndIndexesAreLookedUpByTheirKeys) {
    zt::TempDir root;
    root.write("lib/informix/inf_driver_param", "ttest:*:T:g:1\nttest:*:I1:g:2\nttest:*:I3:g:3\n");
    zt::ChildResult r = zt::run_in_child([&] {
        dbs_desc.caps.driver_param_file = "lib/informix/inf_driver_param";
        set_qhv_dir(root.path().c_str());
        int32_t p[3];
        const uint8_t one_three[2] = {1, 3}, one_two[2] = {1, 2};
        REQUIRE(qdb_table_params(one_three, p, "Ttest", 0, 2) == 0);
        REQUIRE(p[0] == 1 && p[1] == 2 && p[2] == 3);
        REQUIRE(qdb_table_params(one_two, p, "ttest", 0, 2) == 0);
        REQUIRE(p[2] == 1);  // no line for I2: the table's

        // A copy with a shadow table whose first index is number 3.
        dbs_index idx[2] = {}, sh_idx[1] = {};
        idx[0].idx_no = 1;
        idx[1].idx_no = 3;
        sh_idx[0].idx_no = 3;
        dbs_dd source{}, copy{}, shadow_src{}, shadow{};
        std::strcpy(source.tname, "Ttest");
        source.indexes = idx;
        source.n_indexes = 2;
        shadow_src.indexes = sh_idx;
        shadow_src.n_indexes = 1;
        source.shadow = &shadow_src;
        copy = source;
        shadow = shadow_src;
        copy.shadow = &shadow;
        copy.n_mlf_columns = 1;
        dbs_desc.slots.db_dd_defined = dd_defined;
        REQUIRE(qdb_copy_dd_storage(&source, &copy) == 0);
        REQUIRE(copy.indexes != idx && copy.indexes[1].opt == 3 && idx[1].opt == 0);
        REQUIRE(copy.idxopt == 1 && shadow.idxopt == 1);
        REQUIRE(shadow.indexes != sh_idx && shadow.indexes[0].opt == 3);
        REQUIRE(seen_calls == 1 && seen[0] == 1 && seen[1] == 2 && seen[2] == 3);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
