// dbadmMain, the tool's entry: the version banner, the process set-up
// (memory, logging, the command line, the document's stream, the XML
// context) and the hand-over to discovery or processing.
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_main.h"
#include "dbadm/dbadm_xml_file.h"
#include "memid/memid.h"
#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/os/version.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "xml/xml.h"

namespace {

enum { DEFAULT_POOL_BLOCK = 65536, APPLICATION_BLOCK = 16384 };

// --help or -h as the only argument.
bool asks_help(int argc, char** argv) {
    return argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0);
}

// -V or -v (anything may follow) as the only argument.
bool asks_version(int argc, char** argv) {
    return argc == 2 && argv[1][0] == '-' && (argv[1][1] == 'V' || argv[1][1] == 'v');
}

}  // namespace

int dbadmMain(int argc, char** argv) {
    if (asks_version(argc, argv)) {
        print_version_and_config();
        return DBADM_EXIT_OK;
    }
    if (asks_help(argc, argv)) {
        dbadmMainHelp(argc > 0 && argv[0] ? argv[0] : "dbadm");
        return DBADM_EXIT_OK;
    }
    printf(">>dbadm main\n");
    if (!al_getenv("QHV", false)) {
        printf("Error: QHV not set\n");
        return DBADM_EXIT_NO_QHV;
    }
    mal_set_blocksize(0, DEFAULT_POOL_BLOCK);
    dbadmMemId = mal_new_id(0, APPLICATION_BLOCK, nullptr, "dbadm");
    const char* program = argc > 0 && argv[0] ? argv[0] : "dbadm";
    log_set_progname(false, program, LOG_TO_FILE | LOG_TO_STDERR, 0);
    log_print_alloc_symbols();

    dbadmCommandLine line = {0, nullptr};
    if (int code = dbadmMainScanOptions(argc, argv, &line)) return code;

    printf("\tOpen file\n");
    dbadmXmlFile out;
    al_stream* in = nullptr;
    bool opened = line.mode == 'x' ? dbadmXmlFileOpen(&out, line.file) != nullptr
                                   : (in = sopen_local(line.file, "rt", -1)) != nullptr;
    if (!opened) {
        printf("Cannot open XML file: %s\n", line.file);
        return DBADM_EXIT_OPEN;
    }
    dbadmXmlContext = xmlCreateContext();
    if (!dbadmXmlContext) {
        printf("xmlCreateContext failed\n");
        if (in) sclose(in);
        else dbadmXmlFileCommit(&out, 0);
        return DBADM_EXIT_CONTEXT;
    }
    printf("\tMain processing\n");
    return line.mode == 'x' ? dbadmMainDiscover(&out) : dbadmMainProcess(line.file, in);
}
