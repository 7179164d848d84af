// A temporary installation for the IPC tests: lib/ipc_info naming the test
// server over each transport, a tmp directory, and a runner that gives each
// case a process of its own (the layer reads lib/ipc_info once per process).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/cipher/cipher.h"
#include "platform/net/sock.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace zt {

inline std::string test_server_path() { return std::string(ZELK_TEST_BIN_DIR) + "/ipc_test_server"; }
inline std::string boot_peer_path() { return std::string(ZELK_TEST_BIN_DIR) + "/ipc_boot_peer"; }

// The legacy scramble of a password (what files and names carry).
inline std::string scrambled(const char* plain) {
    char out[64];
    EXPECT_GE(pw_encrypt(0, plain, out, sizeof out, 0), 0);
    return out;
}

class IpcRoot : public testing::Test {
protected:
    void SetUp() override {
        root_.write("tmp/.keep", "");
        root_.write("lib/ipc_info",
                    "# servers of the tests\n"
                    "echo s " + test_server_path() + "\n"
                    "pecho x y z P " + test_server_path() + "\n"
                    "missing s ${QHV}/bin/none\n");
    }
    std::vector<std::string> env() const {
        return {"QHV=" + root_.path(), "QHV_TMP=" + root_.file("tmp"), "QHV_USER", "USER=zelk", "IPC_BOOT_DEBUG",
                "IPC_BOOT"};
    }
    // Runs body in a child process; its failures fail the test.
    void in_child(const std::function<void()>& body, std::vector<std::string> extra = {}) {
        std::vector<std::string> e = env();
        e.insert(e.end(), extra.begin(), extra.end());
        ChildResult r = run_in_child(
            [&] {
                sock_settings()->connect_retries = 0;
                body();
                if (testing::Test::HasFailure()) _exit(1);
            },
            e);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    TempDir root_;
};

}  // namespace zt
