// A short tour of the allocator: memory ids, tracked and untracked blocks,
// packed strings, reset and delete, usage figures, and an m_help dump.
// The dump goes to stdout through a line hook and to the memory log, which
// lands in the temporary directory unless QHV_LOG or QHV says otherwise.
#include <cstdio>
#include <cstdlib>

#include "platform/mem/mem.h"
#include "platform/mem/mem_diag.h"
#include "platform/os/init.h"
#include "tool_help.h"

namespace {

const char USAGE[] =
    "usage: alloc_demo\n"
    "A short tour of the allocator: memory ids, tracked and untracked blocks,\n"
    "packed strings, reset and delete, usage figures and an allocator dump.\n"
    "The memory log goes to QHV_LOG, else $QHV/log, else the temporary directory.\n";

void to_stdout(const char* line) { fputs(line, stdout); }

void show(const char* what, int32_t id) {
    printf("%-34s id %d: usage %6d bytes, in use %d\n", what, id, mal_id_usage(id), mal_id_in_use(id));
}

}  // namespace

int main(int argc, char** argv) {
    if (tool_help(argc, argv, USAGE)) return 0;
    if (argc != 1) return tool_usage_error(USAGE, "alloc_demo", tool_unexpected_argument(argv[1]));
    al_init(argv[0]);  // names the process: the memory log and the dump carry its name
    if (!getenv("QHV_LOG") && !getenv("QHV")) {
        const char* tmp = getenv("TMPDIR");
        setenv("QHV_LOG", tmp && *tmp ? tmp : "/tmp", 1);
    }
    mal_set_blocksize(0, 65536);
    int32_t app = mal_new_id(0, 16384, nullptr, "application");
    int32_t session = mal_new_named_id("session", 4096);
    printf("created ids %d (application) and %d (session)\n", app, session);

    void* blocks[10];
    for (int i = 0; i < 10; ++i) blocks[i] = mal_alloc_cat(1, 100 * (i + 1), MAL_BY_ID | MAL_TRACKED, app);
    char* name = mal_strdup("a packed text", MAL_BY_ID, app);
    char* copy = mal_strdup("a tracked text", MAL_BY_ID | MAL_TRACKED, app);
    mal_alloc(2000, MAL_BY_ID | MAL_ZERO, app);
    show("after 10 tracked, 1 untracked", app);

    for (int i = 0; i < 10; i += 2) mal_free(blocks[i]);
    blocks[1] = mal_realloc(blocks[1], 5000);
    show("after 5 frees and a realloc", app);
    printf("texts: \"%s\", \"%s\"\n", name, copy);

    for (int i = 0; i < 200; ++i) mal_alloc(64, MAL_BY_ID, session);
    show("session after 200 untracked", session);
    mal_reset_id(session);
    show("session after reset", session);

    mal_set_help_hook(to_stdout);
    m_help(MAL_HELP_TOTALS | MAL_HELP_FREE | MAL_HELP_CHUNKS, __FILE__, __LINE__, "alloc_demo %s", "dump");
    mal_set_help_hook(nullptr);

    mal_del_id(session);
    mal_del_id(app);
    size_t peak = 0, grown = 0, priv = 0;
    mal_mem_info(&peak, &grown, &priv);
    printf("ids deleted; taken from the system %zuK, VM grown %zuK, private %zuK\n", peak / 1024,
           grown / 1024, priv / 1024);
    printf("memory log: %s\n", mal_memlog_path());
    return 0;
}
