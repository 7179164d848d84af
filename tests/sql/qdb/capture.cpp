// This program's capturing SQL logger: the one of the common tests.
#include "../common/trace_capture.cpp"
