// Exception codes of fault signals and the names of exception codes.
#include <signal.h>
#include <string.h>

#include "platform/os/crash.h"

namespace {

// Translates in two steps: al_signal_exception_code maps a signal and its si_code to an exception
// code, and al_exception_name maps a code to text. Signals without a code of their own are carried
// as AL_EXC_SIGNAL_BASE plus their number, which the second step takes apart again. Both work on
// constant data and keep no state, so a signal handler can call them.
struct exception_name {
    uint32_t code;
    const char* text;
};

// Searched from the start and each code occurs once, so the order is free. AL_EXC_SIGNAL_BASE has
// no row, because codes above it are named by signal.
const exception_name exception_names[] = {
    {AL_EXC_ACCESS_VIOLATION, "Access violation"},
    {AL_EXC_DATATYPE_MISALIGNMENT, "Datatype misalignment"},
    {AL_EXC_BREAKPOINT, "Breakpoint"},
    {AL_EXC_SINGLE_STEP, "Single step"},
    {AL_EXC_ARRAY_BOUNDS_EXCEEDED, "Array bounds exceeded"},
    {AL_EXC_FLT_DENORMAL_OPERAND, "Float denormal operand"},
    {AL_EXC_FLT_DIVIDE_BY_ZERO, "Float divide by zero"},
    {AL_EXC_FLT_INEXACT_RESULT, "Float inexact result"},
    {AL_EXC_FLT_INVALID_OPERATION, "Float invalid operation"},
    {AL_EXC_FLT_OVERFLOW, "Float overflow"},
    {AL_EXC_FLT_STACK_CHECK, "Float stack check"},
    {AL_EXC_FLT_UNDERFLOW, "Float underflow"},
    {AL_EXC_INT_DIVIDE_BY_ZERO, "Integer divide by zero"},
    {AL_EXC_INT_OVERFLOW, "Integer overflow"},
    {AL_EXC_PRIV_INSTRUCTION, "Privileged instruction"},
    {AL_EXC_IN_PAGE_ERROR, "In page error"},
    {AL_EXC_ILLEGAL_INSTRUCTION, "Illegal instruction"},
    {AL_EXC_NONCONTINUABLE_EXCEPTION, "Noncontinuable exception"},
    {AL_EXC_STACK_OVERFLOW, "Stack overflow"},
    {AL_EXC_INVALID_DISPOSITION, "Invalid disposition"},
    {AL_EXC_GUARD_PAGE, "Guard page"},
    {AL_EXC_INVALID_HANDLE, "Invalid handle"},
};

uint32_t fpe_code(int si_code) {
    switch (si_code) {
        case FPE_INTDIV: return AL_EXC_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return AL_EXC_INT_OVERFLOW;
        case FPE_FLTDIV: return AL_EXC_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return AL_EXC_FLT_OVERFLOW;
        case FPE_FLTUND: return AL_EXC_FLT_UNDERFLOW;
        case FPE_FLTRES: return AL_EXC_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return AL_EXC_ARRAY_BOUNDS_EXCEEDED;
        // Also takes FPE_FLTINV and codes that name no arithmetic cause, such as that of a SIGFPE
        // sent by kill.
        default: return AL_EXC_FLT_INVALID_OPERATION;
    }
}

}  // namespace

uint32_t al_signal_exception_code(int signo, int si_code) {
    switch (signo) {
        case SIGSEGV:
            // A stack overflow looks like any other access violation here; fault_handler tells
            // them apart afterwards by the stack pointer.
            return si_code == SEGV_BNDERR ? AL_EXC_ARRAY_BOUNDS_EXCEEDED : AL_EXC_ACCESS_VIOLATION;
        case SIGBUS:
            // A mapped file that no longer backs the page, as a failed page-in.
            return si_code == BUS_ADRERR || si_code == BUS_OBJERR ? AL_EXC_IN_PAGE_ERROR
                                                                  : AL_EXC_DATATYPE_MISALIGNMENT;
        case SIGILL:
            // Privileged opcodes and registers are set apart; every other SIGILL cause is an
            // illegal instruction.
            return si_code == ILL_PRVOPC || si_code == ILL_PRVREG ? AL_EXC_PRIV_INSTRUCTION
                                                                  : AL_EXC_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            return fpe_code(si_code);
        case SIGTRAP:
            return si_code == TRAP_TRACE ? AL_EXC_SINGLE_STEP : AL_EXC_BREAKPOINT;
        default:
            // SIGABRT, number 6 on Linux, comes here and gives 0xE0000006.
            return AL_EXC_SIGNAL_BASE + static_cast<uint32_t>(signo);
    }
}

const char* al_exception_name(uint32_t code) {
    for (const exception_name& e : exception_names)
        if (e.code == code) return e.text;
    // Accepts signal numbers 1 to 127 only, so the base itself is not taken for signal 0.
    // 0xE000000F yields 15 and the description of SIGTERM.
    if (code > AL_EXC_SIGNAL_BASE && code < AL_EXC_SIGNAL_BASE + 128) {
        // sigdescr_np answers a constant text: safe in a handler.
        if (const char* text = sigdescr_np(static_cast<int>(code - AL_EXC_SIGNAL_BASE))) return text;
    }
    // Also reached for a signal number without a description. The answer is never null, which
    // crash_block_add relies on when it measures the text.
    return "Unknown error";
}
