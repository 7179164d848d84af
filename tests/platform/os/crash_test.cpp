// The crash path: fault signals become exception blocks with a stack trace,
// caught signals end through core_dumped, and the filter forms. Every case
// crashes a child and reads its exit and its error stream.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/crash.h"
#include "platform/os/exit_handlers.h"
#include "platform/os/init.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Writes straight to descriptor 2: this runs inside the crash path, where write is allowed in a
// signal handler and buffered stdio is not.
void say(const char* text) {
    ssize_t n = write(2, text, strlen(text));
    (void)n;
}

// Exit handlers are to be called with argument 0; another value shows up as a different mark and
// fails the tests that look for the first one.
void exit_marker(int32_t argument) { say(argument == 0 ? "[exit handler ran]\n" : "[bad argument]\n"); }

// Real faults, past the sanitizers' own checks.
volatile int* volatile null_pointer = nullptr;
// Volatile, so the compiler cannot see the zero divisor and act on it.
volatile int zero = 0;
// Volatile, so the compiler has to keep the recursion's way out and cannot treat it as endless.
volatile bool forever = true;

// Without instrumentation the write reaches the processor and raises a real SIGSEGV instead of a
// sanitizer report.
__attribute__((noinline, no_sanitize("undefined"))) void null_write() { *null_pointer = 1; }

// The division is done by the instruction itself: a C division whose
// result goes unused may be dropped by the optimiser.
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a) {
    int divisor = zero;
#if defined(__x86_64__) || defined(__i386__)
    // cltd extends the sign of eax into edx, and idivl divides that pair by the operand. A zero
    // operand traps, which arrives as SIGFPE. edx is listed as overwritten.
    asm volatile("cltd\n\tidivl %1" : "+a"(a) : "r"(divisor) : "edx", "cc");
    return a;
#else
    volatile int quotient = a / divisor;
    return quotient;
#endif
}

// Each call takes at least the 512 bytes of pad, so a stack of 8 MiB is gone within 16384 calls.
// Adding pad[0] after the inner call keeps the compiler from turning the recursion into a loop.
__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return (forever ? recurse(depth + 1) : 0) + pad[0];
}

void bus_error(const std::string& path) {
    // O_TRUNC leaves the file empty. Mapping it still works, and the fault, SIGBUS, comes with the
    // first access.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    volatile char* p = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    (void)p[0];  // the empty file backs no page
}

zt::ChildResult crash_child(const std::function<void()>& fault, const std::vector<std::string>& env = {}) {
    return zt::run_in_child([&] {
        // The part between the angle brackets comes back in the block as "Pset tester@box:7". No
        // other call sets up crash handling here, so the faults also test that al_init does.
        al_init("/opt/zelk/bin/crashy+<tester@box:7>");
        register_exit_handler(exit_marker);
        fault();
        // Printed only if the fault returned, which the tests treat as a failure.
        say("[survived]\n");
    }, env);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Crash, FaultSignalsBecomeExceptionBlocks) {
    zt::TempDir dir;
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* exception;
    } cases[] = {
        {"null write", null_write, "Exception C0000005 (Access violation)\n"},
        {"divide", [] { divide(1); }, "Exception C0000094 (Integer divide by zero)\n"},
        {"trap", [] { __builtin_trap(); }, "Exception C000001D (Illegal instruction)\n"},
        {"bus", [&] { bus_error(dir.file("empty")); }, "Exception C0000006 (In page error)\n"},
        {"abort", [] { abort(); }, "Exception E0000006 (Aborted)\n"},
        {"stack overflow", [] { recurse(0); }, "Exception C00000FD (Stack overflow)\n"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = crash_child(c.fault);
        SCOPED_TRACE(c.name);
        // The crash path ends the process with code 255 rather than letting the signal kill it.
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_FALSE(has(r.err, "[survived]"));
        size_t exit_at = r.err.find("[exit handler ran]");
        size_t block_at = r.err.find("******* S T A R T of Error message *******");
        // Both marks must be found before their positions are compared, since npos would make the
        // order meaningless.
        ASSERT_NE(exit_at, std::string::npos) << r.err;
        ASSERT_NE(block_at, std::string::npos) << r.err;
        EXPECT_LT(exit_at, block_at);  // the exit handlers run first
        EXPECT_TRUE(has(r.err, "keyword: Stack trace\nPid ")) << r.err;
        EXPECT_TRUE(has(r.err, " Pset tester@box:7\n")) << r.err;
        EXPECT_TRUE(has(r.err, c.exception)) << r.err;
        EXPECT_TRUE(has(r.err, "test_platform_os(")) << r.err;  // a frame of the program
        EXPECT_TRUE(has(r.err, "******* E N D of Error message *******\n")) << r.err;
        EXPECT_FALSE(has(r.err, "AddressSanitizer")) << r.err;
    }
}

TEST(Crash, CoreSetLeavesCrashesToTheSystem) {
    zt::ChildResult r = crash_child(null_write, {"CORE=1"});
    // Neither a normal end nor the 255 of the crash path.
    EXPECT_NE(r.exit_code, 255);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(has(r.err, "Stack trace")) << r.err;
    EXPECT_FALSE(has(r.err, "[exit handler ran]"));

    // Restoring the kept filter does the same.
    r = zt::run_in_child([] {
        install_crash_handlers();
        restore_crash_handlers();
        null_write();
    });
    EXPECT_NE(r.exit_code, 255);
    EXPECT_FALSE(has(r.err, "Stack trace")) << r.err;
}

TEST(Crash, BlockOnlyFilterPassesTheCrashOn) {
    zt::ChildResult r = zt::run_in_child([] {
        register_exit_handler(exit_marker);
        // This filter alone writes the block and does not end the process. The signal then takes
        // its default action, so the child dies of SIGSEGV and no exit handler runs.
        al_set_exception_filter(al_exception_filter);
        null_write();
    });
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_TRUE(has(r.err, "Exception C0000005 (Access violation)")) << r.err;
    EXPECT_FALSE(has(r.err, "[exit handler ran]"));
}

void crash_again(int32_t) {
    say("[nested fault]\n");
    null_write();
}

TEST(Crash, FaultDuringTheCrashPathGoesToTheSystem) {
    zt::ChildResult r = zt::run_in_child([] {
        install_crash_handlers();
        // The crash path runs exit handlers before it writes the block, so the second fault comes
        // too early for an "Exception" line to appear.
        register_exit_handler(crash_again);
        null_write();
    });
    EXPECT_TRUE(has(r.err, "[nested fault]"));
    EXPECT_FALSE(has(r.err, "Exception ")) << r.err;
    EXPECT_NE(r.exit_code, 255);
    EXPECT_NE(r.exit_code, 0);
}

TEST(Crash, CaughtSignalEndsThroughCoreDumped) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        // Gives the child a known directory, which the CORE DUMPED block has to name.
        if (chdir(dir.path().c_str()) != 0) abort();
        install_crash_handlers();
        register_exit_handler(exit_marker);
        EXPECT_EQ(catch_signal(SIGUSR1), 0);
        // The system does not allow SIGKILL to be caught, so the refusal is passed on as -1.
        EXPECT_EQ(catch_signal(SIGKILL), -1);
        raise(SIGUSR1);
        say("[survived]\n");
    });
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(has(r.err, "keyword: CORE DUMPED\n")) << r.err;
    // SIGUSR1 is 10 on common Linux systems, and the exception code carries the number in its low
    // digits: 10 gives E000000A, as SIGABRT, 6, gives E0000006.
    EXPECT_TRUE(has(r.err, "core_dumped() signal 10 cwd: '" + dir.path() + "'\n")) << r.err;
    EXPECT_TRUE(has(r.err, "Exception E000000A (User defined signal 1)\n")) << r.err;
    EXPECT_FALSE(has(r.err, "[survived]"));
    // The exit handlers run once, before the first block.
    size_t first = r.err.find("[exit handler ran]");
    // Needed before the search from first + 1: with npos that sum wraps round to 0.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(r.err.find("[exit handler ran]", first + 1), std::string::npos) << r.err;
    EXPECT_LT(first, r.err.find("CORE DUMPED"));
}

TEST(Crash, StackTraceCopyOnTheOutputStream) {
    zt::ChildResult r = crash_child(null_write, {"Zelk_Global_Trigger_StackTrace_To_Stdout=1"});
    EXPECT_EQ(r.exit_code, 255);
    size_t head = r.out.find("************* Stack Trace **************\n");
    ASSERT_NE(head, std::string::npos) << r.out;
    // Searching from the heading on makes sure that the frame belongs to this copy of the trace.
    EXPECT_TRUE(has(r.out.substr(head), "test_platform_os("));
    EXPECT_TRUE(has(r.out, "********** End of Stack Trace **********\n\n"));
}

TEST(Crash, MinidumpType) {
    // The value is taken as hexadecimal with its 0x prefix. "zz" and a plain "2" are not accepted
    // and leave the default of 3.
    struct Case {
        const char* env;
        int want;
    } cases[] = {
        {"MINIDUMP_TYPE", 3}, {"MINIDUMP_TYPE=0x2", 2}, {"MINIDUMP_TYPE=zz", 3}, {"MINIDUMP_TYPE=2", 3}};
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child([&] {
            install_crash_handlers();
            printf("%d", get_minidump_type());
            // A later call overrides the environment: 0x1a is 16 + 10 = 26.
            set_minidump_type("0x1a");
            printf(" %d", get_minidump_type());
        }, {c.env});
        EXPECT_EQ(r.out, std::to_string(c.want) + " 26") << c.env;
    }
}

TEST(Crash, ExceptionCodesAndNames) {
    // The si_code picks the exact name within one signal; SIGTERM is given here with a general
    // code and gets the signal's own text.
    struct Case {
        int signo, si_code;
        const char* name;
    } cases[] = {
        {SIGFPE, FPE_FLTDIV, "Float divide by zero"},
        {SIGFPE, FPE_FLTOVF, "Float overflow"},
        {SIGFPE, FPE_FLTINV, "Float invalid operation"},
        {SIGILL, ILL_PRVOPC, "Privileged instruction"},
        {SIGBUS, BUS_ADRALN, "Datatype misalignment"},
        {SIGTERM, SI_USER, "Terminated"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(al_exception_name(al_signal_exception_code(c.signo, c.si_code)), c.name) << c.name;
    // Names also exist for codes that no signal in these tests produces; an unknown code gets a
    // general text rather than null.
    EXPECT_STREQ(al_exception_name(0xC0000008), "Invalid handle");
    EXPECT_STREQ(al_exception_name(0x12345678), "Unknown error");
}

TEST(Crash, InvalidParameterForms) {
    install_invalid_parameter_handler();
    // Each call sets the new state and returns the one before, so 1, 0, 0 answer 0, 1, 0.
    EXPECT_EQ(al_invalid_parameter_quiet(1), 0);
    EXPECT_EQ(al_invalid_parameter_quiet(0), 1);
    EXPECT_EQ(al_invalid_parameter_quiet(0), 0);
}

}  // namespace
