// The configuration data file inf_config.dat: its path, the default
// content that discovery writes, and counting its lines.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dbadm_informix/inf.h"
#include "platform/env/env.h"
#include "platform/text/snprintf.h"

namespace {

// Supplies inf_config.dat: its default records, its path, and a line count that bounds the loops
// reading it. Order matters in the table, because a record keeps fields its line lacks: the last
// line has five fields, so its type is the 1 of the line before.
const char* const default_lines[] = {
    "C|MULTIPROCESSOR|0|A|7|31|3|",
    "C|SINGLE_CPU_VP|1|A|7|31|3|",
    "C|LOGSMAX|100|A|7|31|3|",
    "C|OPTCOMPIND|0|A|7|31|1|",
    "C|LOGSIZE|5120|A|7|31|2|",
    "C|SHMVIRTSIZE|32768|A|7|31|2|",
    "C|FILLFACTOR|60|A|7|31|2|",
    "C|LOCKS|50000|A|7|31|2|",
    "C|ttqiv.inf.ltapedev|nul|B|7|31|2|",
    "C|ttqiv.inf.tapedev|nul|B|7|31|2|",
    "C|DBSPACETEMP|qiv_tmp|A|7|31|2|",
    "C|ttqiv.inf.dbasetype|0|B|7|31|1|",
    "C|ttqiv.inf.logtype|0|B|1|",
};

enum { CONFIG_PATH_SIZE = 1024, CONFIG_LINE_SIZE = 256 };

}  // namespace

const char* infConfigFilePath(void) {
    static char path[CONFIG_PATH_SIZE];
    // Once built, the path is kept, so a later change of QHV has no effect.
    if (path[0]) return path;
    const char* root = al_getenv("QHV", false);
    if (!root || !*root) return nullptr;
    int n = al_snprintf(path, sizeof path, "%s/tmp/inf_config.dat", root);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        // Emptied so that the next call does not take a cut-off path for the finished one.
        path[0] = '\0';
        return nullptr;
    }
    return path;
}

int infConfigFileWriteDefault(void) {
    const char* path = infConfigFilePath();
    char temp[CONFIG_PATH_SIZE + 32];
    if (!path || al_snprintf(temp, sizeof temp, "%s.%ld.tmp", path, static_cast<long>(getpid())) < 0)
        return -1;
    FILE* out = fopen(temp, "w");
    if (!out) return -1;
    bool written = true;
    for (const char* line : default_lines) written = written && fprintf(out, "%s\n", line) > 0;
    // fflush comes first, as fsync covers only data that has left the stdio buffer. Syncing before
    // the rename keeps a partly written file from taking over the path.
    written = written && fflush(out) == 0 && fsync(fileno(out)) == 0;
    if (fclose(out) != 0) written = false;
    if (!written || rename(temp, path) != 0) {
        unlink(temp);
        return -1;
    }
    return 0;
}

int infConfigLineCount(FILE* file) {
    char line[CONFIG_LINE_SIZE];
    int count = 0;
    // A 300-character line arrives in two pieces, and only the one with the newline counts, so it
    // adds 1.
    while (fgets(line, sizeof line, file))
        if (strchr(line, '\n')) ++count;
    return ferror(file) ? -1 : count;
}
