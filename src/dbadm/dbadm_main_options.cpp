// The tool's command line: -x <file> writes a fresh document, -C <file>
// processes one; the letter may be followed directly by the name. A later
// option overrides an earlier one; the first word without '-' (an
// environment's name) ends the scan and is not used.
#include <cassert>
#include <cstdio>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_main.h"

void dbadmMainUsage(const char* program) { printf("Usage: %s -C|-x <file> [<environment name>]\n", program); }

int dbadmMainScanOptions(int argc, char** argv, dbadmCommandLine* line) {
    assert(line);
    const char* program = argc > 0 && argv[0] ? argv[0] : "dbadm";
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        char letter = argv[i][1];
        if (letter != 'x' && letter != 'C') {
            dbadmMainUsage(program);
            return DBADM_EXIT_BAD_OPTION;
        }
        line->mode = letter;
        if (argv[i][2] != '\0') {
            line->file = argv[i] + 2;
        } else if (i + 1 < argc) {
            line->file = argv[++i];
        } else {
            // The option ends the line: no name follows it.
            line->file = nullptr;
            dbadmMainUsage(program);
        }
    }
    if (!line->file) {
        dbadmMainUsage(program);
        return DBADM_EXIT_NO_FILE;
    }
    return 0;
}
