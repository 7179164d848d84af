// The exception filters, the fault-signal handler that feeds them, the
// minidump-type setting and the handler of caught signals.
#include "platform/os/crash.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/os/crash_internal.h"
#include "platform/os/exit_handlers.h"

namespace {

// Routes fault signals and raised exceptions to one process-wide filter, current_filter.
// al_set_exception_filter installs fault_handler together with a filter and puts the earlier
// signal actions back when the filter is cleared. fault_handler describes the signal in an
// al_exception_info and asks the filter, whose answer decides between exit and the signal's
// default action. Signals registered through catch_signal go to core_dumped instead, which writes
// its own block and then joins the same path through al_raise_exception.
const int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
enum { FAULT_SIGNAL_COUNT = sizeof fault_signals / sizeof fault_signals[0] };

// Slot i belongs to fault_signals[i]; the contents count only while handlers_installed is true.
struct sigaction original_actions[FAULT_SIGNAL_COUNT];  // before the first filter
bool handlers_installed = false;

al_exception_filter_fn volatile current_filter = nullptr;
al_exception_filter_fn kept_filter = nullptr;  // by install_crash_handlers
volatile sig_atomic_t crash_entered = 0;       // crash_exception_filter runs

int minidump_type = 3;
int invalid_parameter_quiet = 0;

enum { STACK_OVERFLOW_REACH = 64 * 1024 };

// A fault this close to the stack pointer ran into the stack's guard page.
bool near_stack_pointer(const void* address, const void* context) {
#if defined(__x86_64__)
    // A null address is an ordinary null access, not a stack overflow.
    if (!address || !context) return false;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    // Subtracts the smaller from the larger, as an unsigned difference would wrap. An address 8
    // bytes below the stack pointer gives 8 and counts as near; one 1 MiB away does not.
    return (a > sp ? a - sp : sp - a) <= STACK_OVERFLOW_REACH;
#else
    (void)address;
    (void)context;
    // Without the register layout, a stack overflow stays an access violation.
    return false;
#endif
}

void set_default_action(int signo) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, nullptr);
}

// The handler of the fault signals: the signal as an unhandled exception.
void fault_handler(int signo, siginfo_t* si, void* context) {
    al_exception_info info = {};
    info.signo = signo;
    info.si_code = si ? si->si_code : 0;
    info.address = si ? si->si_addr : nullptr;
    info.context = context;
    info.code = al_signal_exception_code(signo, info.si_code);
    if (signo == SIGSEGV && near_stack_pointer(info.address, context)) info.code = AL_EXC_STACK_OVERFLOW;
    // Read once, so that the pointer tested is the pointer called.
    al_exception_filter_fn filter = current_filter;
    if (filter && filter(&info) == AL_EXCEPTION_EXECUTE_HANDLER) _exit(-1);
    // The system's handling: the default action, once the handler returns.
    set_default_action(signo);
    // The signal is blocked while this handler runs, so it stays pending and takes the default
    // action on return.
    raise(signo);
}

void install_fault_handlers(void) {
    // SA_ONSTACK below needs the alternate stack to be registered first.
    crash_prepare();
    struct sigaction sa = {};
    sa.sa_sigaction = fault_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : fault_signals) sigaddset(&sa.sa_mask, s);
    // The old actions are saved only on the first installation; saving again would store
    // fault_handler as its own predecessor.
    for (int i = 0; i < FAULT_SIGNAL_COUNT; ++i)
        sigaction(fault_signals[i], &sa, handlers_installed ? nullptr : &original_actions[i]);
    handlers_installed = true;
}

void remove_fault_handlers(void) {
    // Without an installation there is nothing saved, and restoring would overwrite actions set
    // elsewhere.
    if (!handlers_installed) return;
    for (int i = 0; i < FAULT_SIGNAL_COUNT; ++i) sigaction(fault_signals[i], &original_actions[i], nullptr);
    handlers_installed = false;
}

}  // namespace

int al_exception_filter(const al_exception_info* info) {
    assert(info);
    crash_block_start(__FILE__, __LINE__, "Stack trace");
    crash_block_add("Exception ");
    crash_block_add_hex8(info->code);
    crash_block_add(" (");
    crash_block_add(al_exception_name(info->code));
    crash_block_add(")\n");
    crash_block_stack_trace();
    crash_block_end();
    return AL_EXCEPTION_CONTINUE_SEARCH;
}

int crash_exception_filter(const al_exception_info* info) {
    // The flag is never cleared, so an exception during the exit handlers or the block gets the
    // default handling instead of starting the filter again.
    if (crash_entered) return AL_EXCEPTION_CONTINUE_SEARCH;
    crash_entered = 1;
    // Returns at once when core_dumped has already run it.
    al_exit_routine();
    al_exception_filter(info);
    _exit(-1);
}

al_exception_filter_fn al_set_exception_filter(al_exception_filter_fn filter) {
    al_exception_filter_fn previous = current_filter;
    if (filter)
        install_fault_handlers();
    else
        remove_fault_handlers();
    // Set after the handlers are in place; a fault in between still meets the previous filter, or
    // null, which fault_handler checks for.
    current_filter = filter;
    return previous;
}

void install_crash_handlers(void) {
    kept_filter = al_set_exception_filter(crash_exception_filter);
    if (const char* text = al_hook_getenv("MINIDUMP_TYPE")) set_minidump_type(text);
}

// Leaves kept_filter alone, so a later restore_crash_handlers goes back to the filter kept
// earlier, or to none.
void install_crash_handlers_no_keep(void) { al_set_exception_filter(crash_exception_filter); }

void restore_crash_handlers(void) { al_set_exception_filter(kept_filter); }

int get_minidump_type(void) { return minidump_type; }

void set_minidump_type(const char* text) {
    unsigned value;
    // The prefix is required: "0x1F" gives 31, while "5" leaves the type unchanged.
    if (text && sscanf(text, "0x%x", &value) == 1) minidump_type = static_cast<int>(value);
}

void al_raise_exception(uint32_t code) {
    al_exception_info info = {};
    info.code = code;
    al_exception_filter_fn filter = current_filter;
    if (filter && filter(&info) == AL_EXCEPTION_EXECUTE_HANDLER) _exit(-1);
    // SIGABRT is itself a fault signal here; without the reset, abort would enter fault_handler
    // and ask the filter a second time.
    set_default_action(SIGABRT);
    abort();
}

int catch_signal(int signo) {
    // SIGKILL and SIGSTOP cannot be caught on any POSIX system.
    if (signo <= 0 || signo >= NSIG || signo == SIGKILL || signo == SIGSTOP) {
        al_set_error(EINVAL);
        return -1;
    }
    crash_prepare();
    struct sigaction sa = {};
    sa.sa_handler = core_dumped;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (sigaction(signo, &sa, nullptr) != 0) {
        al_set_error(errno);
        return -1;
    }
    return 0;
}

void core_dumped(int signo) {
    set_default_action(signo);
    al_exit_routine();
    char cwd[260];
    // getcwd fails for a path that does not fit in 260 bytes, too.
    if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, "unknown");
    crash_block_start(__FILE__, __LINE__, "CORE DUMPED");
    crash_block_add("Log_mesg: core_dumped() signal ");
    crash_block_add_dec(signo);
    crash_block_add(" cwd: '");
    crash_block_add(cwd);
    crash_block_add("'\n");
    crash_block_end();
    // Signal 15 becomes 0xE000000F. This call does not return: the filter ends the process, or
    // abort does.
    al_raise_exception(AL_EXC_SIGNAL_BASE + static_cast<uint32_t>(signo));
}

void install_invalid_parameter_handler(void) {}

int al_invalid_parameter_quiet(int on) {
    int previous = invalid_parameter_quiet;
    // Stored as 0 or 1: after a call with 5, the next call answers 1.
    invalid_parameter_quiet = on != 0;
    return previous;
}
