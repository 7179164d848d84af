// The whole administration tool as a process: dbadm -C with a request
// document whose ACTION element names no action (nothing to carry out), on about
// 23 MiB of option sets, against xmllint --format reading and writing the
// same document. Both start from the program's launch and end with its
// exit, so start-up, reading, the action loop, writing and (ours) the safe
// replacement with its sync are all in the time. The document is put back
// before each run of ours, outside the timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const int OPTION_SETS = 90000;

// An installation root in a temporary directory with the generated document
// (doc.xml) and its pristine copy; removed at exit.
struct Site {
    std::string root;
    std::string pristine;
    std::string document;
    std::string lint_out;
    bool ready = false;

    Site() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_dbadm.XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        root = pattern;
        mkdir((root + "/log").c_str(), 0700);
        mkdir((root + "/docs").c_str(), 0700);
        pristine = root + "/pristine.xml";
        document = root + "/docs/doc.xml";
        lint_out = root + "/docs/lint.xml";
        std::ofstream out(pristine, std::ios::binary);
        out << make_document(root);
        out.close();
        ready = static_cast<bool>(out);
    }
    ~Site() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    // Option sets of two connection parameters each, one of them active,
    // and an ACTION element without actions.
    static std::string make_document(const std::string& root) {
        std::string doc = "<?xml version=\"1.0\"?>\n<RDBMS_INSTALLATION QHV=\"" + root +
                          "\" RDBMS=\"informix\">\n<ACTION/>\n<DB_ERROR ERROR_CODE=\"\" ERROR_MESSAGE=\"\"/>\n"
                          "<PRIVATE_ATTRIBUTES/>\n";
        char piece[512];
        for (int set = 0; set < OPTION_SETS; ++set) {
            snprintf(piece, sizeof piece,
                     "<OPTION_SET NAME=\"ttqiv.dba.set%d\" ID=\"%d\" CURRENT=\"%s\">\n"
                     "<CONNECT_PARAMETER VALID=\"TRUE\" NAME=\"ttqiv.inf.port\" VALUE=\"%d\" FIXEDVALUE=\"FALSE\"/>\n"
                     "<CONNECT_PARAMETER VALID=\"TRUE\" NAME=\"ttqiv.inf.host\" VALUE=\"dbhost%d\" "
                     "FIXEDVALUE=\"FALSE\"/>\n</OPTION_SET>\n",
                     set, set, set == OPTION_SETS / 2 ? "TRUE" : "FALSE", 9000 + set % 1000, set);
            doc += piece;
        }
        return doc + "</RDBMS_INSTALLATION>\n";
    }

    // Puts the pristine document in place and on disk, so that no write-back
    // of the copy overlaps the timed run.
    bool restore() const {
        std::ifstream in(pristine, std::ios::binary);
        std::ofstream out(document, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        out.close();
        if (!out) return false;
        int fd = open(document.c_str(), O_RDONLY);
        bool synced = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        return synced;
    }
};

Site& site() {
    static Site s;
    return s;
}

// The directory of this program, where dbadm is built too.
std::string bin_dir() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p = path;
    return p.substr(0, p.rfind('/'));
}

// Runs argv with standard output and error thrown away; its exit status,
// or -1 when it could not be started or did not exit.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> all(env);
    for (char** e = environ; *e; ++e) all.push_back(*e);
    std::vector<char*> envp;
    for (const std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void ours(benchmark::State& state) {
    Site& s = site();
    if (!s.ready) return state.SkipWithError("cannot make the document");
    const std::vector<std::string> argv = {bin_dir() + "/dbadm", "-C", s.document};
    const std::vector<std::string> env = {"QHV=" + s.root, "QHV_USER=zelk", "USE_LOGFILE=1"};
    for (auto _ : state) {
        state.PauseTiming();
        bool restored = s.restore();
        state.ResumeTiming();
        if (!restored) return state.SkipWithError("cannot put the document back");
        if (run(argv, env) != 0) return state.SkipWithError("dbadm failed");
    }
}

void base(benchmark::State& state) {
    Site& s = site();
    if (!s.ready) return state.SkipWithError("cannot make the document");
    const std::vector<std::string> argv = {"xmllint", "--format", s.pristine, "-o", s.lint_out};
    for (auto _ : state)
        if (run(argv, {}) != 0) return state.SkipWithError("xmllint failed or is missing");
}

}  // namespace

BENCHMARK(ours)->Name("ours_dbadm_vs_xmllint")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(base)->Name("base_dbadm_vs_xmllint")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

BENCHMARK_MAIN();
