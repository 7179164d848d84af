// A driver library for the in-process transport's tests: the entry points
// that the transport resolves, a version function that answers as the
// platform does (or TEST_DRIVER_RELEASE for the release field), and a main
// loop that answers one text with "echo:<text>" through the buffer queue.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_dir.h"
#include "platform/os/version.h"

namespace {
int inits;
int combos;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void driver_init(int, int, int, int) { ++inits; }
__attribute__((visibility("default"))) int test_driver_inits(void) { return inits; }
__attribute__((visibility("default"))) int test_driver_combos(void) { return combos; }

__attribute__((visibility("default"))) void driver_main_loop(void) {
    al_stream* pair[2];
    if (ipc_server_init(pair, 0, nullptr) != 0) return;
    char text[SGET_STRING_MAX];
    if (sget_string(text, pair[0]) >= 0) {
        const std::string reply = std::string("echo:") + text;
        swrite(pair[1], reply.c_str(), static_cast<int32_t>(reply.size()) + 1);
        sflush(pair[1]);
    }
    sclose(pair[0]);
    sclose(pair[1]);
}

__attribute__((visibility("default"))) void setSQLLogger(void) {}
__attribute__((visibility("default"))) void newSQLRSFetch(void) {}
__attribute__((visibility("default"))) void getSQLRSNatStatementFactory(void) {}
__attribute__((visibility("default"))) void dbs_supports_operator(void) {}
__attribute__((visibility("default"))) void dbs_get_single_row_table_name(void) {}
__attribute__((visibility("default"))) void dbs_get_server_property(void) {}
// Exported as "AlShmSetCombo", the name the host resolves; the platform's
// own C++ function of that name is declared beside it in shm.h.
__attribute__((visibility("default"))) void test_set_combo(const AlShmComboTable* table) __asm__("AlShmSetCombo");
__attribute__((visibility("default"))) void test_set_combo(const AlShmComboTable* table) { combos += table != nullptr; }
__attribute__((visibility("default"))) void IpcDirSetCombo(IpcDirReadFn read, IpcDirWriteFn write, IpcDirCloseFn close,
                                                           IpcDirResetFn) {
    ipc_dir_set_hooks(read, write, close, nullptr);
}

__attribute__((visibility("default"))) const char* get_version(const char* dflt, int position, int index) {
    const char* release = getenv("TEST_DRIVER_RELEASE");
    if (position == 100 && release) return release;
    return get_version_field(dflt, position, index);
}

}  // extern "C"
