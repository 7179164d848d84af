// The platform version number and its text ("6.2"), declared in env/env.h.
#include "platform/env/env.h"
#include "platform/text/snprintf.h"

namespace {
int al_version = 62;
char version_text[24];
}  // namespace

void set_al_version(int number) { al_version = number; }

const char* al_version_text(void) {
    al_snprintf(version_text, sizeof version_text, "%1d.%1d", al_version / 10, al_version % 10);
    return version_text;
}
