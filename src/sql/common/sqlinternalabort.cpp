// sql_internal_abort: the internal-error stop's abort without any handler of
// the process running (crash reports and dumps stay off).
#include <csignal>
#include <cstdlib>

#include "sql/common/sqlinternalerror.h"

void sql_internal_abort() {
    // The default action of SIGABRT, unblocked: no crash handler runs.
    signal(SIGABRT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    abort();
}
