// The store mode of Vmc text: classic or UTF-T with its factor and character
// set, read once from lib/vmc_mbstore<version>, and the factors derived from
// it. Every reader of the mode reads the file while the mode is 0.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/mem/mem.h"
#include "platform/stream/stream.h"
#include "platform/vmc/vmc_init.h"
#include "platform/vmc/vmc_init_internal.h"

namespace {

enum { STORE_LINE_SIZE = 255 };  // the first line: 254 characters and the NUL

const char default_charset[] = "ISO-8859-1";

int store_mode = VMC_STORE_UNREAD;
int store_factor = 0;                      // published factor
const char* store_charset = default_charset;  // character set in effect
int store_converter = VMC_CONVERTER_UNKNOWN;

int file_factor = 0;                       // factor of the store file
const char* file_charset = default_charset;  // character set of the store file

int clamp_factor(int f) { return f < 0 ? 0 : f > VMC_STORE_FACTOR_MAX ? VMC_STORE_FACTOR_MAX : f; }

// Reads the first line of the store file into the file's mode, factor and
// character set.
void read_store_file(void) {
    store_mode = VMC_STORE_CLASSIC;
    al_stream* s = open_qhv_file("lib/vmc_mbstore%s", al_version_text());
    if (!s) return;
    char line[STORE_LINE_SIZE];
    if (sgets(s, line, sizeof line, 1)) {
        if (strncmp(line, "UTF-T", 5) == 0) {
            store_mode = VMC_STORE_UTFT;
            if (const char* colon = strchr(line, ':')) {
                file_factor = clamp_factor(atoi(colon + 1));
                // A one-digit factor may be followed by ":<character set>".
                if (colon[1] && colon[2] == ':' && colon[3])
                    if (char* copy = mal_strdup(colon + 3, 0x01)) file_charset = copy;
            }
        } else if (strncmp(line, "*:", 2) == 0) {
            file_factor = clamp_factor(atoi(line + 2));
        }
    }
    sclose(s);
}

}  // namespace

int VMCread_mbstore(void) {
    if (store_mode == VMC_STORE_UNREAD) read_store_file();
    store_factor = file_factor;
    if (strcmp(store_charset, file_charset) != 0) {
        store_charset = file_charset;
        store_converter = VMC_CONVERTER_UNKNOWN;
    }
    return store_mode;
}

int VMCget_store_mode(void) { return store_mode != VMC_STORE_UNREAD ? store_mode : VMCread_mbstore(); }

int VMCset_store_mode(int mode) {
    int old = store_mode;
    store_mode = mode;
    return old;
}

int VMCstore_factor(void) {
    VMCget_store_mode();
    return store_factor;
}

const char* VMCstore_charset(void) {
    VMCget_store_mode();
    return store_charset;
}

const char* VMCset_store_charset(const char* name) {
    VMCget_store_mode();
    const char* old = store_charset;
    if (name && strcmp(name, store_charset) != 0) {
        if (char* copy = mal_strdup(name, 0x01)) {
            store_charset = copy;
            store_converter = VMC_CONVERTER_UNKNOWN;
        }
    }
    return old;
}

int VMCstore_converter(void) {
    if (store_converter != VMC_CONVERTER_UNKNOWN) return store_converter;
    const VmcLocale* loc = VMCfind_locale(VMCstore_charset());
    store_converter = loc ? loc->converter : 0;
    return store_converter;
}

int vmc_utft_factor(void) { return VMCstore_factor() * 4 + 4; }

int VMCinternal_factor(void) { return VMCget_store_mode() == VMC_STORE_UTFT ? vmc_utft_factor() : 1; }

int VMCdatabase_factor(void) { return VMCinternal_factor(); }

int vmc_utft_mode_handler(void) { return VMCget_store_mode() == VMC_STORE_UTFT; }
