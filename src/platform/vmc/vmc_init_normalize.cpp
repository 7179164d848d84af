// The normalisation hook of Vmc text; by default it leaves the text as it is.
#include "platform/vmc/vmc_init.h"

namespace {

int keep_text(char*, int length, int, int*) { return length; }

vmc_normalize_fn normalize_hook = keep_text;

}  // namespace

int VMCnormalize(char* text, int length, int capacity, int* needed) {
    return normalize_hook(text, length, capacity, needed);
}

void VMCset_normalize_hook(vmc_normalize_fn fn) { normalize_hook = fn ? fn : keep_text; }
