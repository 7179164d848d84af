// The tool's command line: -x <file> writes a fresh document, -C <file>
// processes one; the letter may be followed directly by the name. A later
// option overrides an earlier one; the first word without '-' (an
// environment's name) ends the scan and is not used.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_main.h"

void dbadmMainUsage(const char* program) { printf("Usage: %s -C|-x <file> [<environment name>]\n", program); }

void dbadmMainHelp(const char* program) {
    dbadmMainUsage(program);
    printf("Carries out the actions of an installer's request document, or writes a fresh\n"
           "one.\n"
           "  -C <file>  carry out the actions that the document's ACTION element names and\n"
           "             write the document back with their results\n"
           "  -x <file>  write a fresh request document (discovery) into the file\n"
           "  -V         print the version banner (on the error stream)\n"
           "  --help, -h print this text\n"
           "The letter may be followed directly by the file name (-Crequest.xml). QHV names\n"
           "the installation root, QHV_USER the product user. Exit codes: 0 done, 1 an\n"
           "action failed (its message is in the document's DB_ERROR) or no product user,\n"
           "2 QHV not set, 3 an unknown option, 4 no file name, 5 and 6 the file cannot be\n"
           "opened, 7 it cannot be written, 10 it cannot be read as XML, 11 to 13 it is no\n"
           "request document with an active option set (8, 9, 14, 15: internal faults).\n");
}

namespace {

// The program's name without its folder, for the lines that name a fault.
const char* base_name(const char* program) {
    const char* slash = strrchr(program, '/');
    return slash ? slash + 1 : program;
}

}  // namespace

int dbadmMainScanOptions(int argc, char** argv, dbadmCommandLine* line) {
    assert(line);
    const char* program = argc > 0 && argv[0] ? argv[0] : "dbadm";
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        char letter = argv[i][1];
        if (letter != 'x' && letter != 'C') {
            fprintf(stderr, "%s: unknown option %s\n", base_name(program), argv[i]);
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
        if (line->mode) fprintf(stderr, "%s: -%c needs a file name\n", base_name(program), line->mode);
        else fprintf(stderr, "%s: no -C <file> or -x <file> given\n", base_name(program));
        dbadmMainUsage(program);
        return DBADM_EXIT_NO_FILE;
    }
    return 0;
}
