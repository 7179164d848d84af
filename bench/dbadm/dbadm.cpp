// The whole administration tool as a process: dbadm -C with a request
// document whose ACTION element names no action (nothing to carry out), on about
// 23 MiB of option sets, against xmllint --format reading and writing the
// same document. Two shapes: "sets" has small option sets of two parameters;
// "wide" has sets whose elements carry a dozen attributes, a child element,
// entities and multibyte text. Both start from the program's launch and end with its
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
const int WIDE_SETS = 24000;

enum Shape { SETS, WIDE };

// An installation root in a temporary directory with the generated document
// (doc.xml) and its pristine copy; removed at exit.
struct Site {
    std::string root;
    std::string pristine;
    std::string document;
    std::string lint_out;
    bool ready = false;

    explicit Site(Shape shape) {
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
        out << (shape == SETS ? make_document(root) : make_wide_document(root));
        out.close();
        ready = static_cast<bool>(out);
    }
    ~Site() {
        std::error_code ignored;
        if (!root.empty() && !getenv("BENCH_KEEP")) std::filesystem::remove_all(root, ignored);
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

    // Option sets of three parameters of twelve attributes each, the last
    // with a child; values with entities and multibyte (UTF-8) text.
    static std::string make_wide_document(const std::string& root) {
        std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RDBMS_INSTALLATION QHV=\"" + root +
                          "\" RDBMS=\"informix\">\n<ACTION/>\n<DB_ERROR ERROR_CODE=\"\" ERROR_MESSAGE=\"\"/>\n"
                          "<PRIVATE_ATTRIBUTES/>\n";
        char piece[2048];
        for (int set = 0; set < WIDE_SETS; ++set) {
            snprintf(piece, sizeof piece, "<OPTION_SET NAME=\"ttqiv.dba.set%d\" ID=\"%d\" CURRENT=\"%s\">\n", set, set,
                     set == WIDE_SETS / 2 ? "TRUE" : "FALSE");
            doc += piece;
            for (int p = 0; p < 3; ++p) {
                snprintf(piece, sizeof piece,
                         "<CONNECT_PARAMETER VALID=\"TRUE\" NAME=\"ttqiv.inf.param%d\" VALUE=\"/data/chunk%d &amp; spare\" "
                         "FIXEDVALUE=\"FALSE\" TYPE=\"string\" dt=\"%s\" MIN=\"0\" MAX=\"%d\" DEFAULT=\"Gr\u00F6\u00DFe %d\" "
                         "LABEL=\"Param\u00E8tre &lt;%d&gt; f\u00FCr Stra\u00DFe\" HINT=\"\u00C9tat &quot;ok&quot;\" "
                         "GROUP=\"storage\" ORDER=\"%d\"%s",
                         p, set % 97, p ? "string" : "i4", 1000 + set % 50, set, p, p,
                         p == 2 ? ">\n<DESCRIPTION>Espace de stockage \u00AB%d\u00BB &amp; miroir</DESCRIPTION>\n"
                                  "</CONNECT_PARAMETER>\n"
                                : "/>\n");
                doc += piece;
                if (p == 2) {
                    snprintf(piece, sizeof piece, "%d", set);
                    size_t at = doc.rfind("%d");
                    doc.replace(at, 2, piece);
                }
            }
            doc += "</OPTION_SET>\n";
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

Site& site(Shape shape) {
    static Site sets(SETS);
    static Site wide(WIDE);
    return shape == SETS ? sets : wide;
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

void ours(benchmark::State& state, Shape shape) {
    Site& s = site(shape);
    if (!s.ready) return state.SkipWithError("cannot make the document");
    const std::vector<std::string> argv = {std::string(ZELK_BIN_DIR) + "/dbadm", "-C", s.document};
    const std::vector<std::string> env = {"QHV=" + s.root, "QHV_USER=zelk", "USE_LOGFILE=1"};
    for (auto _ : state) {
        state.PauseTiming();
        bool restored = s.restore();
        state.ResumeTiming();
        if (!restored) return state.SkipWithError("cannot put the document back");
        if (run(argv, env) != 0) return state.SkipWithError("dbadm failed");
    }
}

void base(benchmark::State& state, Shape shape) {
    Site& s = site(shape);
    if (!s.ready) return state.SkipWithError("cannot make the document");
    const std::vector<std::string> argv = {"xmllint", "--format", s.pristine, "-o", s.lint_out};
    for (auto _ : state)
        if (run(argv, {}) != 0) return state.SkipWithError("xmllint failed or is missing");
}

}  // namespace

BENCHMARK_CAPTURE(ours, sets, SETS)->Name("ours_dbadm_vs_xmllint")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(base, sets, SETS)->Name("base_dbadm_vs_xmllint")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ours, wide, WIDE)->Name("ours_dbadm_wide_vs_xmllint")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(base, wide, WIDE)->Name("base_dbadm_wide_vs_xmllint")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

BENCHMARK_MAIN();
