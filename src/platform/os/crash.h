// Crash handling. A fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// is turned into exception information with the system's exception code and
// handed to the process's exception filter, as an unhandled exception would
// be. The layer's filter runs the exit handlers, writes a message block with
// the exception and a stack trace into the log and ends the process with
// exit code -1. No memory dumps are written: they would hold decrypted
// passwords.
//
// Everything on the crash path is async-signal-safe: the block is formatted
// in a pre-allocated buffer and written with write(2); the handlers run on
// an alternate signal stack, so a stack overflow is reported as well.
#pragma once

#include <cstdint>

// Exception codes.
enum : uint32_t {
    AL_EXC_ACCESS_VIOLATION = 0xC0000005,
    AL_EXC_DATATYPE_MISALIGNMENT = 0x80000002,
    AL_EXC_BREAKPOINT = 0x80000003,
    AL_EXC_SINGLE_STEP = 0x80000004,
    AL_EXC_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    AL_EXC_FLT_DENORMAL_OPERAND = 0xC000008D,
    AL_EXC_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    AL_EXC_FLT_INEXACT_RESULT = 0xC000008F,
    AL_EXC_FLT_INVALID_OPERATION = 0xC0000090,
    AL_EXC_FLT_OVERFLOW = 0xC0000091,
    AL_EXC_FLT_STACK_CHECK = 0xC0000092,
    AL_EXC_FLT_UNDERFLOW = 0xC0000093,
    AL_EXC_INT_DIVIDE_BY_ZERO = 0xC0000094,
    AL_EXC_INT_OVERFLOW = 0xC0000095,
    AL_EXC_PRIV_INSTRUCTION = 0xC0000096,
    AL_EXC_IN_PAGE_ERROR = 0xC0000006,
    AL_EXC_ILLEGAL_INSTRUCTION = 0xC000001D,
    AL_EXC_NONCONTINUABLE_EXCEPTION = 0xC0000025,
    AL_EXC_STACK_OVERFLOW = 0xC00000FD,
    AL_EXC_INVALID_DISPOSITION = 0xC0000026,
    AL_EXC_GUARD_PAGE = 0x80000001,
    AL_EXC_INVALID_HANDLE = 0xC0000008,
    // A signal without an exception of its own: this base plus the signal
    // number; its name is the system's description of the signal.
    AL_EXC_SIGNAL_BASE = 0xE0000000,
};

// The exception information a filter receives.
struct al_exception_info {
    uint32_t code;        // exception code
    int signo;            // the signal behind it, 0 for a raised exception
    int si_code;          // the signal's si_code
    const void* address;  // the faulting address, or NULL
    const void* context;  // the signal's ucontext_t, or NULL
};

// Filter answers.
enum {
    AL_EXCEPTION_CONTINUE_SEARCH = 0,  // the system's handling: the default action of the signal
    AL_EXCEPTION_EXECUTE_HANDLER = 1,  // the process ends with exit code -1
};

typedef int (*al_exception_filter_fn)(const al_exception_info* info);

// The layer's filter: only its first entry acts (a further exception goes to
// the system's handling); runs al_exit_routine, writes the block "Stack
// trace" and ends the process with exit code -1.
int crash_exception_filter(const al_exception_info* info);
// The block only, for a caller that already holds exception information;
// answers AL_EXCEPTION_CONTINUE_SEARCH.
int al_exception_filter(const al_exception_info* info);

// Makes filter the process's exception filter (NULL: the system's own
// handling again) and answers the one before it. The fault signals are
// caught while a filter is set.
al_exception_filter_fn al_set_exception_filter(al_exception_filter_fn filter);

// Makes crash_exception_filter the filter, keeping the previous one, and
// reads MINIDUMP_TYPE ("0x%x") into the minidump type.
void install_crash_handlers(void);
// The same without keeping the previous filter.
void install_crash_handlers_no_keep(void);
// Puts the kept filter back.
void restore_crash_handlers(void);
// The minidump type: 3 unless MINIDUMP_TYPE or the setter gave another.
// Kept for callers that ask; no dump is written.
int get_minidump_type(void);
// Parses text with "0x%x"; an unparsable text changes nothing.
void set_minidump_type(const char* text);

// The exception code of a fault signal and its si_code.
uint32_t al_signal_exception_code(int signo, int si_code);
// The name of an exception code: the table's, a signal's description for
// the signal codes, else "Unknown error".
const char* al_exception_name(uint32_t code);

// Hands an exception of the code to the filter as an unhandled exception
// would; when no filter ends the process, it aborts.
[[noreturn]] void al_raise_exception(uint32_t code);

// Makes core_dumped the handler of a signal: 0, or -1 (EINVAL).
int catch_signal(int signo);
// The handler of caught signals: default handling back, exit handlers, the
// block "CORE DUMPED" with the signal and the working directory, then an
// unhandled exception.
void core_dumped(int signo);

// The run-time library checks no arguments here, so there is no handler to
// install; the quiet switch only keeps its setting. al_invalid_parameter_quiet
// answers the previous setting.
void install_invalid_parameter_handler(void);
int al_invalid_parameter_quiet(int on);

// The descriptor of the log file that crash blocks go to, the error stream
// while no log file is open. Defined by logging; async-signal-safe.
int log_crash_fd(void);
