// The infsim program: init, show, set and fail on the state that the
// library uses, and the default state under the installation root.
#include <netdb.h>
#include <sys/stat.h>

#include "sim_fixture.h"
#include "support/child.h"

namespace {

using it::Sim;

// Runs the built program as a child process, so these tests see its real exit codes and output.
// Entries of env with an equals sign set a variable; a bare name stands for one that the child is
// to run without.
zt::ChildResult infsim(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{std::string(ZELK_BIN_DIR) + "/infsim"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zt::run_program(argv, env);
}

TEST_F(Sim, ShowSetAndInit) {
    zt::ChildResult r = infsim({"show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The expected texts include the line end, so a longer account name that merely starts with
    // zelk01 would not pass for it.
    for (const char* line : {
             "server: ol_zelk host=dbhost port=9088 version=11.50 mode=7 mode_known=1 warmup=1 warmup_left=0\n",
             "admin: informix dba=1\n", "account: zelk01\n", "account: zelkdb\n",
             "dbspace: rootdbs temporary=0 size=200000 free=118560\n", "physical_log: rootdbs 20000\n",
             "logical_log: 6 rootdbs 10240\n", "database: sysmaster owner=informix dbspace=rootdbs log=unbuffered\n",
             "user: sysmaster informix D\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    EXPECT_EQ(r.out.find("pbkdf2"), std::string::npos) << "passwords are never shown";
    EXPECT_EQ(infsim({"set", "account", "zelk02", "secret02"}).exit_code, 0);
    const std::string stored = zt::TempDir::read(dir.file("state.db"));
    // Guards the search below: in an empty or unreadable file no password would be found either,
    // and the check would pass for nothing.
    ASSERT_FALSE(stored.empty());
    for (const char* pw : {"adminpw", "grppw", "userpw", "secret02"})
        EXPECT_EQ(stored.find(pw), std::string::npos) << pw << " is stored in the clear";
    // r still holds the first output. An account named zelkdb exists from the start, but a
    // database of that name does not.
    EXPECT_EQ(r.out.find("database: zelkdb"), std::string::npos);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"set", "mode", "6"}, {"set", "version", "7.23"}, {"set", "dba", "informix", "0"}}) {
        r = infsim(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    infOnwStatus st{};
    int32_t mode = 0;
    // The settings were written by another process and are read here through the library, which
    // shows that both work on the same state. Version 7.23 comes back as major 7 and minor 23.
    onw_server_mode(&conn, &mode, &st);
    EXPECT_EQ(mode, 6);
    EXPECT_EQ(onw_major_version(&conn, &st), 7);
    EXPECT_EQ(onw_minor_version(&conn, &st), 23);

    // init discards the changes made above: the mode is on-line again and informix, whose dba flag
    // had just been set to 0, is listed as a D user.
    EXPECT_EQ(infsim({"init"}).exit_code, 0);
    onw_server_mode(&conn, &mode, &st);
    EXPECT_EQ(mode, INF_MODE_ONLINE);
    EXPECT_EQ(ok("sysmaster", "select username from sysusers where usertype='D' and username='informix'"),
              "informix\n");

    // Bad settings fail, bad command lines print what was wrong and the
    // usage; neither changes the state. Numbers are read as written.
    const std::string before = infsim({"show"}).out;
    const auto bad_port = [](const std::string& value) {
        return "infsim: Bad value for port: " + value +
               " (a number from 1 to 65535 in digits, without a sign, blanks or a leading zero, or a service name)";
    };
    // Exit code 1 stands for a well-formed command whose setting is refused, 2 for a command line
    // that makes no sense. A wrong number of values for set is among the first kind, but set
    // without any key among the second.
    struct Bad {
        std::vector<std::string> args;
        int exit_code;
        std::string complaint;  // the error stream's first line
    } const bad[] = {
        {{"set", "mode", "x"}, 1, "infsim: Bad value for mode: x"},
        {{"set", "version", "11"}, 1, "infsim: Bad value for version: 11"},
        {{"set", "nosuch", "1"}, 1, "infsim: Unknown setting or wrong number of values: nosuch"},
        {{"set", "dba", "nobody", "1"}, 1, "infsim: No administrator nobody"},
        {{"set", "mode"}, 1, "infsim: Unknown setting or wrong number of values: mode"},
        {{"set", "port", "abc"}, 1, bad_port("abc")},
        {{"set", "port", "0"}, 1, bad_port("0")},
        {{"set", "port", "65536"}, 1, bad_port("65536")},
        {{"set", "port", "99999999999"}, 1, bad_port("99999999999")},
        {{"set", "port", ""}, 1, bad_port("")},
        {{"set", "port", " 80"}, 1, bad_port(" 80")},
        {{"set", "port", "\t80"}, 1, bad_port("\t80")},
        {{"set", "port", "+80"}, 1, bad_port("+80")},
        {{"set", "port", "080"}, 1, bad_port("080")},
        {{"set", "port", "-80"}, 1, bad_port("-80")},
        {{"set", "port", "80 "}, 1, bad_port("80 ")},
        {{"set", "mode", " 6"}, 1, "infsim: Bad value for mode:  6"},
        {{"set", "warmup", "+1"}, 1, "infsim: Bad value for warmup: +1"},
        {{}, 2, "infsim: no command given"},
        {{"bogus"}, 2, "infsim: unknown command bogus"},
        {{"--bogus"}, 2, "infsim: unknown option --bogus"},
        {{"show", "x"}, 2, "infsim: show takes no arguments"},
        {{"set"}, 2, "infsim: set needs a KEY and its VALUE"},
        {{"fail"}, 2, "infsim: fail needs an ORDINAL"},
        {{"fail", "abc"}, 2, "infsim: the ordinal is a number, not 'abc'"},
        {{"fail", "281"}, 2, "infsim: no call of ordinal '281' can fail"},
        {{"fail", "31", "", "0"}, 2, "infsim: the count is a number of at least 1, not '0'"},
        {{"fail", "31", "", "1", "x"}, 2, "infsim: the result is a number or default, not 'x'"},
        {{"fail", "31", "", "1", "5", "y"}, 2, "infsim: the status is a number, not 'y'"},
        {{"fail", "31", "", "1", "5", "1", "m", "z"}, 2,
         "infsim: fail takes at most ORDINAL PATTERN COUNT RESULT STATUS MESSAGE"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.complaint);
        r = infsim(b.args);
        EXPECT_EQ(r.exit_code, b.exit_code);
        const std::string first = b.complaint + "\n";
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix. The complaint must be the whole first line, as its line end is part of the
        // search.
        EXPECT_EQ(r.err.rfind(first, 0), 0u) << r.err;
        // What follows the first line must begin with the usage exactly when the exit code is 2.
        // The min keeps substr from throwing when the error output is shorter than expected.
        EXPECT_EQ(r.err.substr(std::min(first.size(), r.err.size())).rfind("usage: infsim", 0) == 0, b.exit_code == 2)
            << r.err;
    }
    EXPECT_EQ(infsim({"show"}).out, before);
    // 1 and 65535 are the ends of the accepted range; their neighbours 0 and 65536 are refused
    // above.
    for (const char* port : {"1", "9089", "65535"}) EXPECT_EQ(infsim({"set", "port", port}).exit_code, 0) << port;
    // The loop leaves the port at 65535, so it is set again before the value is looked for.
    EXPECT_EQ(infsim({"set", "port", "9089"}).exit_code, 0);
    EXPECT_NE(infsim({"show"}).out.find(" port=9089 "), std::string::npos);
    // A service that the system knows stands for its port.
    if (getservbyname("ssh", "tcp")) {
        // Runs only where the system knows the service, as the result would otherwise depend on
        // the machine. The name is stored as given and not replaced by its number.
        EXPECT_EQ(infsim({"set", "port", "ssh"}).exit_code, 0);
        EXPECT_NE(infsim({"show"}).out.find(" port=ssh "), std::string::npos);
    }
}

TEST_F(Sim, FailFromTheCommandLine) {
    // The arguments are ordinal, pattern, count, result, status and message. This rule makes one
    // call of ordinal 31 fail if its text contains the pattern, and "default" leaves the result to
    // the call's own failure value.
    zt::ChildResult r = infsim({"fail", "31", "drop database", "1", "default", "1", "Drop refused."});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(infsim({"show"}).out.find("rule: 1 ordinal=31 pattern='drop database' count=1 result=default status=1 "
                                        "message='Drop refused.'\n"),
              std::string::npos);
    // Creating the database does not match the pattern, so it passes and does not use up the
    // rule's single count.
    ok("sysmaster", "CREATE DATABASE 'zelkdb'");
    it::Sql failed = sql("sysmaster", "drop database 'zelkdb'");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.message, "Drop refused.");
    // The same statement now works, which shows two things: the rule was spent by one failure, and
    // the refused drop had left the database in place.
    EXPECT_EQ(ok("sysmaster", "drop database 'zelkdb'"), "Database dropped.\n");
    // A rule whose count is used up disappears from the state instead of staying with count 0.
    EXPECT_EQ(infsim({"show"}).out.find("rule:"), std::string::npos);

    // Only the ordinal: the next call of it fails with the defaults.
    ASSERT_EQ(infsim({"fail", "14"}).exit_code, 0);
    infOnwStatus st{};
    EXPECT_EQ(onw_online(&conn, 0, 20, &st), -1);
    EXPECT_STREQ(st.message, "Simulated failure.");
}

// Uses no fixture, because here the program has to find its state without being told the file: QHV
// names the root and the variable for the state file is absent.
TEST(InfsimRoot, DefaultStateLivesUnderTheInstallationRoot) {
    zt::TempDir root;
    zt::ChildResult r = infsim({"set", "warmup", "3"}, {"QHV=" + root.path(), "DBADM_INF_SIM_STATE"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat info{};
    ASSERT_EQ(stat(root.file("tmp/infsim.db").c_str(), &info), 0);
    // The mask covers the three permission bits for others, and none of them may be set.
    EXPECT_EQ(info.st_mode & 0007, 0u) << "the state is not world-accessible";
    // A second process with the same root reads the value back, so the state outlasts the program
    // that wrote it.
    EXPECT_NE(infsim({"show"}, {"QHV=" + root.path(), "DBADM_INF_SIM_STATE"}).out.find("warmup=3 "),
              std::string::npos);

    // With neither variable there is no place for the state. The program must fail and name the
    // variable that would help, not pick a location itself.
    r = infsim({"show"}, {"QHV", "DBADM_INF_SIM_STATE"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("DBADM_INF_SIM_STATE"), std::string::npos);
}

}  // namespace
