// The out-of-memory policy, in a child process (it sets the process's
// new-handler): the handler logs, sets the driver error number and throws
// std::bad_alloc; the preallocated exception; the previous handler comes
// back at clean-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>

#include "dbsbase/err/dbs_errno.h"
#include "sql/common/sqloutofmemory.h"
#include "support/child.h"
#include "support/log_capture.h"

namespace {

void Previous() {}

TEST(SQLOutOfMemory, HandlerPreallocatedExceptionAndCleanup) {
    zt::ChildResult r = zt::run_in_child([] {
        std::set_new_handler(Previous);
        SQLOutOfMemoryInit();
        SQLOutOfMemoryInit();  // a second call keeps the first previous handler
        if (std::get_new_handler() == SQLNetAgentOutOfMemory) printf("[installed]");
        zt::LogCapture log;
        try {
            std::get_new_handler()();  // what operator new does when memory runs out
        } catch (const std::bad_alloc&) {
            printf("[bad_alloc]");
        }
        if (dbs_errno == 501) printf("[501]");
        if (log.count("Out of memory!") == 1) printf("[logged]");
        try {
            SQLCheckAlloc(nullptr);
        } catch (const std::bad_alloc&) {
            printf("[checked]");
        }
        int block;
        if (SQLCheckAlloc(&block) == &block) printf("[passed]");
        const SQLException& e = SQLOutOfMemoryException();
        printf("[%s %d %s]", e.sqlstate, e.GetNativeCode(), e.GetMessage().c_str());
        SQLOutOfMemoryCleanup();
        if (std::get_new_handler() == Previous) printf("[restored]");
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[installed][bad_alloc][501][logged][checked][passed][QP501 501 Out of memory][restored]");
}

}  // namespace
