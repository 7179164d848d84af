// Logical names. Mode byte '0' (even): the next byte's bit 0 chooses the
// company form (isamdef, auditdef), the rest is a definition file; it is
// parsed into a table of the harness's own and every key is looked up and
// its paths handed out. A table's entries cannot be given back one by one:
// they come from a scratch state of the global pool, given back whole
// after each input, and what the lookups built is freed. '1' (odd): the
// rest is a text for ${NAME} expansion under every flag, and a name that is
// exploded into its candidate paths.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/mem/mem.h"
#include "platform/path/path.h"
#include "platform/path/path_internal.h"
#include "platform/stream/stream.h"

namespace {

enum { MAX_PATHS = 8, MAX_CANDIDATES = 16 };

const char* elements() { return "e1::e2"; }

void definitions(int flags, std::string text) {
    al_stream* s = smemopen(text.data(), static_cast<int32_t>(text.size()), "r");
    if (!s) return;
    fd_table t = {nullptr, -1, "", "", 1, nullptr};
    if (fd_table_parse(&t, s, flags) == 0) {
        char out[EXPAND_PATH_SIZE];
        for (int32_t i = 0; i < t.count; ++i) {
            std::string key = t.entries[i].key;
            for (int n = 0; n < MAX_PATHS && fd_next_path(&t, key.c_str(), out, n, flags ? 7 : -1); ++n) {
            }
            // The key without its company field and user prefix, as a caller asks.
            std::string bare = key.substr(0, key.find('|'));
            if (!bare.empty() && bare[0] == '{') bare = bare.substr(bare.find('}') + 1);
            fd_lookup(bare.c_str(), &t, flags ? 7 : -1);
        }
        fd_table_release(&t);
    }
    sclose(s);
}

void expansion(const std::string& text) {
    char out[EXPAND_PATH_SIZE];
    for (int flags = 0; flags < 4; ++flags) expand_path_vars(out, text.c_str(), flags);
    // Other packages' tables stay loaded for the process: only names of the
    // process's own package are exploded, so that inputs do not build up state.
    if (text.find("package") != std::string::npos) return;
    std::string name = "{nolog}" + text;
    explode_state st = {};
    char candidate[EXPLODE_PATH_SIZE];
    for (int i = 0; i < MAX_CANDIDATES && _explode_fname(candidate, name.c_str(), &st, "fuzz", 0); ++i) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool hooked = (set_dyn_path_elems_hook(elements), true);
    (void)hooked;
    zf::Input in{data, size};
    if ((in.byte() & 1) == 0) {
        int flags = (in.byte() & 1) ? FD_PARSE_COMPANY : 0;
        mal_global_scratch_begin();
        definitions(flags, in.rest());
        mal_global_scratch_end();
    } else {
        expansion(in.text());
    }
    return 0;
}
