// The trace log's replaceable text hook; nothing in the system calls it.
#include "platform/trace/trace.h"

namespace {

krev_tag_fn tag_hook = krev_default_tag;

}  // namespace

const char* krev_default_tag(void) { return "-+-+-"; }

krev_tag_fn krev_set_tag_hook(krev_tag_fn hook) {
    krev_tag_fn old = tag_hook;
    tag_hook = hook ? hook : krev_default_tag;
    return old;
}

const char* krev_tag(void) { return tag_hook(); }
