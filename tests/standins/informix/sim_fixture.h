// A fresh simulated server per test: the state database and the call log
// in a temporary directory, a connection as the default administrator, and
// helpers for SQL calls and settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "standins/informix/onw.h"
#include "standins/informix/sim_admin.h"
#include "support/tempdir.h"

namespace it {

// The outcome of one SQL call.
struct Sql {
    bool null;            // no answer
    std::string answer;   // the answer when there is one
    int32_t status;       // the status word
    std::string message;  // the status message, empty when none
};

class Sim : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DBADM_INF_SIM_STATE", dir.file("state.db").c_str(), 1);
        setenv("DBADM_INF_SIM_LOG", dir.file("calls.log").c_str(), 1);
        conn = {server, host, port, login, password};
    }
    void TearDown() override {
        unsetenv("DBADM_INF_SIM_STATE");
        unsetenv("DBADM_INF_SIM_LOG");
    }

    Sql sql(const char* database, const char* text) {
        infOnwStatus st{};
        char* answer = onw_run_sql(&conn, database, text, &st);
        Sql out{answer == nullptr, answer ? answer : "", st.status, st.message ? st.message : ""};
        onw_free_answer(answer);
        return out;
    }
    // The answer of a call that must succeed.
    std::string ok(const char* database, const char* text) {
        Sql r = sql(database, text);
        EXPECT_EQ(r.status, 0) << text << ": " << r.message;
        EXPECT_FALSE(r.null) << text;
        return r.answer;
    }
    void set(const std::vector<std::string>& words) {
        std::string error;
        ASSERT_TRUE(sim_admin_set(words, &error)) << error;
    }
    void fail_next(int32_t ordinal, const std::string& pattern, int32_t status = 1, const std::string& message = "Injected.",
                   int32_t count = 1) {
        SimRule rule;
        rule.ordinal = ordinal;
        rule.pattern = pattern;
        rule.status = status;
        rule.message = message;
        rule.count = count;
        std::string error;
        ASSERT_TRUE(sim_admin_fail(rule, &error)) << error;
    }
    std::string call_log() const { return zt::TempDir::read(dir.file("calls.log")); }

    zt::TempDir dir;
    char server[16] = "ol_zelk";
    char host[16] = "dbhost";
    char port[16] = "9088";
    char login[16] = "informix";
    char password[16] = "adminpw";
    infConnection conn{};
};

}  // namespace it
