// The capturing SQL logger of the test programs.
#include "trace_capture.h"

namespace {
CaptureLogger* Capture() {
    static CaptureLogger* capture = [] {
        CaptureLogger* c = new CaptureLogger();
        SQLLogger::SetInstance(c);
        return c;
    }();
    return capture;
}
}  // namespace

std::vector<std::string>& trace_lines = Capture()->lines;

void set_trace_flags(int flags) { Capture()->flags = flags; }
