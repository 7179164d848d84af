// This program's capturing SQL logger: the one of the common tests.
#include "../../sql/common/trace_capture.cpp"
