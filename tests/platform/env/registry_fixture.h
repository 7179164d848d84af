// A registry of temporary store files for one test, and a runner that
// gives what a body returns in a child process (for the process caches).
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/tempdir.h"

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZELK_REGISTRY_MACHINE", dir.file("machine/registry").c_str(), 1);
        setenv("ZELK_REGISTRY_USER", dir.file("user/registry").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZELK_REGISTRY_MACHINE");
        unsetenv("ZELK_REGISTRY_USER");
    }
    // Writes the machine (or user) store's file.
    void machine(const std::string& text) const { dir.write("machine/registry", text); }
    void user(const std::string& text) const { dir.write("user/registry", text); }

    zt::TempDir dir;
};

// Runs body in a child with env applied; gives what it returned, or a text
// naming how the child ended.
inline std::string in_child(const std::function<std::string()>& body,
                            const std::vector<std::string>& env = {}) {
    zt::ChildResult r = zt::run_in_child([&] { fputs(body().c_str(), stdout); }, env);
    if (r.exit_code != 0) return "child failed: " + std::to_string(r.exit_code) + "/" +
                                  std::to_string(r.signal) + " " + r.err;
    return r.out;
}
