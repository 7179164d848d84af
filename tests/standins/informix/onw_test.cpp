// The administration library's server and storage calls: the default
// state, the connection check, modes and their changes, dbspaces, the
// physical and logical logs, onconfig parameters.
#include <cstring>

#include "sim_fixture.h"

namespace {

using it::Sim;

TEST_F(Sim, FreshStateHoldsTheDefaultServer) {
    EXPECT_EQ(onw_initialise(1), 0);
    infOnwStatus st{};
    EXPECT_EQ(onw_major_version(&conn, &st), 11);
    EXPECT_EQ(onw_minor_version(&conn, &st), 50);
    int32_t mode = -1;
    // This call answers 1 when the mode is known and delivers the mode itself through the pointer.
    // The start value -1 makes sure that it was really written.
    EXPECT_EQ(onw_server_mode(&conn, &mode, &st), 1);
    EXPECT_EQ(mode, INF_MODE_ONLINE);
    EXPECT_EQ(st.status, 0);
    EXPECT_EQ(st.message, nullptr);
    // The host is compared without regard to case.
    char upper_host[] = "DBHOST";
    conn.host = upper_host;
    EXPECT_EQ(onw_major_version(&conn, &st), 11);
}

// Each case spoils one field, chosen by a pointer to member, in a fresh copy of the good
// connection. Server, host and port decide whether the server is reached, login and password
// whether it lets the user in, and the message tells the two apart.
TEST_F(Sim, EveryCallChecksTheConnection) {
    char wrong[] = "wrong";
    struct Case {
        char* infConnection::*field;
        const char* expect;
    } cases[] = {
        {&infConnection::server, "Cannot connect"}, {&infConnection::host, "Cannot connect"},
        {&infConnection::port, "Cannot connect"},   {&infConnection::login, "Login failed"},
        {&infConnection::password, "Login failed"},
    };
    for (const Case& c : cases) {
        infConnection bad = conn;
        bad.*c.field = wrong;
        infOnwStatus st{};
        // Starts with a valid-looking number, so the check that follows proves that a failed call
        // overwrites it with the unknown mode.
        int32_t mode = 7;
        // The failure values differ between the calls: 0 here, -1 for versions and mode changes, a
        // null pointer for SQL. The status is 1 in all of them.
        EXPECT_EQ(onw_server_mode(&bad, &mode, &st), 0);
        EXPECT_EQ(mode, INF_MODE_UNKNOWN);
        ASSERT_EQ(st.status, 1);
        EXPECT_NE(strstr(st.message, c.expect), nullptr) << st.message;
        st = {};
        EXPECT_EQ(onw_major_version(&bad, &st), -1);
        EXPECT_EQ(onw_offline(&bad, 120, &st), -1);
        EXPECT_EQ(st.status, 1);
        EXPECT_EQ(onw_run_sql(&bad, "sysmaster", "select name from sysdatabases", &st), nullptr);
        EXPECT_EQ(st.status, 1);
    }
    infOnwStatus st{};
    // A null connection is reported like a bad one, with -1 and a status.
    EXPECT_EQ(onw_minor_version(nullptr, &st), -1);
    EXPECT_EQ(st.status, 1);
    // A good call clears a status left set by the call before.
    EXPECT_EQ(onw_minor_version(&conn, &st), 50);
    EXPECT_EQ(st.status, 0);
    EXPECT_EQ(st.message, nullptr);
}

TEST_F(Sim, ModeChanges) {
    infOnwStatus st{};
    int32_t mode = 0;
    EXPECT_EQ(onw_offline(&conn, 120, &st), 0);
    onw_server_mode(&conn, &mode, &st);
    EXPECT_EQ(mode, INF_MODE_OFFLINE);
    // Quiescent mode needs a running server.
    EXPECT_EQ(onw_quiescent(&conn, 0, 20, 0, &st), -1);
    EXPECT_EQ(st.status, 1);
    EXPECT_EQ(onw_online(&conn, 0, 120, &st), 0);
    onw_server_mode(&conn, &mode, &st);
    EXPECT_EQ(mode, INF_MODE_ONLINE);
    EXPECT_EQ(onw_quiescent(&conn, 0, 20, 0, &st), 0);
    onw_server_mode(&conn, &mode, &st);
    EXPECT_EQ(mode, INF_MODE_QUIESCENT);
    EXPECT_EQ(onw_online(&conn, 0, 20, &st), 0);
    onw_server_mode(&conn, &mode, &st);
    EXPECT_EQ(mode, INF_MODE_ONLINE);

    // Any mode can be set, and the mode can be made unobtainable.
    set({"mode", "9"});
    // 9 is passed through unchanged: the simulation does not restrict the mode to the named
    // values.
    EXPECT_EQ(onw_server_mode(&conn, &mode, &st), 1);
    EXPECT_EQ(mode, 9);
    set({"mode_known", "0"});
    // The result 0 with status 0 means that the call worked but the mode cannot be told. With a
    // bad connection the result is also 0, but the status is 1, so callers have to look at both.
    EXPECT_EQ(onw_server_mode(&conn, &mode, &st), 0);
    EXPECT_EQ(st.status, 0);
    EXPECT_EQ(mode, INF_MODE_UNKNOWN);
}

TEST_F(Sim, Dbspaces) {
    infOnwStatus st{};
    EXPECT_EQ(onw_create_dbspace(&conn, "qiv_dbs", "/data/qiv_dbs", 2000 * 1024, 0, 0, 0, 0, 1, 0, &st), 0);
    // The first 1 behind the size makes the dbspace temporary, which is_temp shows below.
    EXPECT_EQ(onw_create_dbspace(&conn, "qiv_tmp", "/data/qiv_tmp", 300 * 1024, 0, 0, 0, 1, 1, 0, &st), 0);
    EXPECT_EQ(st.status, 0);
    EXPECT_EQ(ok("sysmaster", "select name, is_temp from sysdbspaces order by dbsnum"),
              "rootdbs|0\nqiv_dbs|0\nqiv_tmp|1\n");
    // Sizes are passed and stored in KB: 2000 * 1024 = 2048000. Numbers are given in order of
    // creation, with rootdbs as 1, so this dbspace is 2.
    EXPECT_EQ(ok("sysmaster", "select chksize, fname from syschunks where dbsnum=2"), "2048000|/data/qiv_dbs\n");

    struct Case {
        const char* name;
        const char* path;
        int32_t size;
        const char* expect;
    } cases[] = {
        {"qiv_dbs", "/data/other", 100, "Space already exists."},
        {"QIV_DBS", "/data/other", 100, "Space already exists."},
        {"qiv_idx", "/data/qiv_dbs", 100, "already in use"},
        {"qiv_idx", "/data/qiv_idx", 0, "Invalid chunk size"},
        {"bad name", "/data/qiv_idx", 100, "Invalid dbspace name"},
        {"qiv_idx", "", 100, "Invalid chunk path"},
    };
    for (const Case& c : cases) {
        st = {};
        EXPECT_EQ(onw_create_dbspace(&conn, c.name, c.path, c.size, 0, 0, 0, 0, 1, 0, &st), -1) << c.name;
        ASSERT_EQ(st.status, 1);
        EXPECT_NE(strstr(st.message, c.expect), nullptr) << st.message;
    }
    onw_offline(&conn, 120, &st);
    // These arguments would be accepted on a running server; the call fails because the server is
    // off-line.
    EXPECT_EQ(onw_create_dbspace(&conn, "qiv_idx", "/data/qiv_idx", 100, 0, 0, 0, 0, 1, 0, &st), -1);
    EXPECT_EQ(st.status, 1);
}

// The back end's sizes: L KB of logs in a dbspace of L + E KB, E being a
// tenth of L plus 3, rounded down to a multiple of 8.
int32_t with_margin(int32_t size_kb) { return size_kb + (static_cast<int32_t>(size_kb * 0.1 + 3) / 8 * 8); }

TEST_F(Sim, PhysicalAndLogicalLogsFitTheirDbspace) {
    infOnwStatus st{};
    const int32_t logs_kb = 300 * 1024, phys_kb = 5 * 1024;
    // 307200 KB of logs get a margin of 30720, as 30723 is rounded down to a multiple of 8, which
    // makes 337920. For the physical log 5120 gets 512, which makes 5632.
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_log", "/data/qiv_log", with_margin(logs_kb), 0, 0, 0, 0, 1, 0, &st), 0);
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_phy", "/data/qiv_phy", with_margin(phys_kb), 0, 0, 0, 0, 1, 0, &st), 0);
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_tmp", "/data/qiv_tmp", 5000, 0, 0, 0, 1, 1, 0, &st), 0);
    ASSERT_EQ(onw_quiescent(&conn, 0, 20, 0, &st), 0);

    // 5120 + 1024 = 6144 KB exceed the 5632 of the dbspace, while 5120 alone fit.
    EXPECT_EQ(onw_move_physical_log(&conn, "qiv_phy", phys_kb + 1024, 300, &st), -1);
    EXPECT_NE(strstr(st.message, "Not enough space"), nullptr);
    EXPECT_EQ(onw_move_physical_log(&conn, "qiv_phy", phys_kb, 300, &st), 0);
    // Moving it again within the same dbspace reuses its own space.
    EXPECT_EQ(onw_move_physical_log(&conn, "qiv_phy", phys_kb, 300, &st), 0);
    EXPECT_EQ(onw_move_physical_log(&conn, "qiv_tmp", 1000, 300, &st), -1);
    EXPECT_NE(strstr(st.message, "temporary"), nullptr);
    EXPECT_EQ(onw_move_physical_log(&conn, "nosuch", 1000, 300, &st), -1);
    EXPECT_NE(strstr(st.message, "Space not found."), nullptr);

    // 300 MB of logs: 30 logs, and the margin holds three more.
    int added = 0;
    while (onw_add_logical_log(&conn, "qiv_log", 10240, &st) == 0) ++added;
    EXPECT_EQ(added, 33);
    EXPECT_NE(strstr(st.message, "Not enough space"), nullptr);
    EXPECT_EQ(onw_add_logical_log(&conn, "qiv_tmp", 1024, &st), -1);
    EXPECT_EQ(onw_add_logical_log(&conn, "qiv_log", -1, &st), -1);

    // The logs were changed in quiescent mode; the server goes back on-line before the tables are
    // queried.
    onw_online(&conn, 0, 120, &st);
    // The order by puts PHYSDBS before PHYSFILE, so the dbspace comes first and then the size. The
    // refused moves have left no trace in either.
    EXPECT_EQ(ok("sysmaster", "select cf_effective from sysconfig where cf_name in ('PHYSDBS', 'PHYSFILE') "
                              "order by cf_name"),
              "qiv_phy\n5120\n");
    // qiv_log was the first dbspace created after rootdbs and so has number 2. Count and sum match
    // the successful calls only.
    EXPECT_EQ(ok("sysmaster", "select count(*), sum(size) from syslogs where dbsnum=2"), "33|337920\n");
}

TEST_F(Sim, OnconfigParametersAndTheirHistory) {
    infOnwStatus st{};
    EXPECT_EQ(onw_set_parameter(&conn, "TAPEDEV", "nul", &st), 0);
    EXPECT_EQ(onw_set_parameter(&conn, "LOCKS", "50000", &st), 0);
    // An empty value is allowed, and so is a parameter that the configuration did not have before.
    // A null value and a name with a blank are refused.
    EXPECT_EQ(onw_set_parameter(&conn, "NEWPARAM", "", &st), 0);
    EXPECT_EQ(onw_set_parameter(&conn, "TAPEDEV", "/dev/tape", &st), 0);
    EXPECT_EQ(onw_set_parameter(&conn, "BAD NAME", "1", &st), -1);
    EXPECT_EQ(st.status, 1);
    EXPECT_EQ(onw_set_parameter(&conn, "LOCKS", nullptr, &st), -1);
    // The original value stays what it was before the first change, and the effective one is the
    // last set: TAPEDEV still shows /dev/null although it was set twice. NEWPARAM had no value
    // before, so both columns are empty.
    EXPECT_EQ(ok("sysmaster", "select cf_name, cf_original, cf_effective from sysconfig "
                              "where cf_name in ('TAPEDEV', 'LOCKS', 'NEWPARAM') order by cf_name"),
              "LOCKS|20000|50000\nNEWPARAM||\nTAPEDEV|/dev/null|/dev/tape\n");
    std::string text, error;
    ASSERT_TRUE(sim_admin_show(&text, &error)) << error;
    // The state also keeps the accepted calls, numbered in their order. Only here can the first
    // TAPEDEV value, nul, still be seen, since the table shows just the later one.
    EXPECT_NE(text.find("onconfig_call: 1 TAPEDEV=nul\nonconfig_call: 2 LOCKS=50000\n"
                        "onconfig_call: 3 NEWPARAM=\nonconfig_call: 4 TAPEDEV=/dev/tape\n"),
              std::string::npos)
        << text;
}

}  // namespace
