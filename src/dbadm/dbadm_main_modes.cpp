// The two modes of the tool: discovery (-x) writes a fresh document; the
// processing mode (-C) reads the document, finds its root and active option
// set, runs its actions and writes it back, also after a failed action.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_main.h"
#include "dbadm/dbadm_xml_file.h"
#include "platform/stream/stream.h"
#include "xml/xml.h"

namespace {

enum { OPTION_SET_ID_SIZE = 8 };  // so at most 7 characters of the ID count

// Writes the tree into out and replaces the document; the exit code. A
// failed write is told on the error stream (standard output has no message
// for it), and the document stays as it was.
int write_back(xmlNode* first, dbadmXmlFile* out, int result) {
    int flushed = dbadmXmlFlushToFile(first, out->stream) == 0;
    errno = 0;
    int replaced = dbadmXmlFileCommit(out, flushed) == 0;
    const int cause = errno;
    printf("<<dbadm main\n");
    if (replaced) return result;
    fflush(stdout);
    fprintf(stderr, "dbadm: cannot write the request document %s%s%s; it is left as it was\n", out->target,
            cause ? ": " : "", cause ? strerror(cause) : "");
    return DBADM_EXIT_WRITE;
}

}  // namespace

int dbadmMainDiscover(dbadmXmlFile* out) {
    xmlNode* first = nullptr;
    dbadmXmlCreateRoot(&first);
    if (dbadmInitialize() != 0) {
        printf("dbadmInitialize failed\n");
        dbadmXmlFileCommit(out, 0);
        return DBADM_EXIT_INIT;
    }
    int result = dbadmDiscovery();
    return write_back(first, out, result);
}

int dbadmMainProcess(const char* file, al_stream* in) {
    char error[XML_ERROR_BUFFER];
    xmlNode* first = xmlReadFromStream(in, dbadmXmlContext, error);
    if (!first) {
        printf("Parsing of input file '%s' failed with error '%s'\n", file, error);
        sclose(in);
        return DBADM_EXIT_PARSE;
    }
    xmlIdRoot = xmlFindFirstInList(first, nullptr, "RDBMS_INSTALLATION");
    if (!xmlIdRoot) {
        printf("Fatal error: Find on node '%s' failed\n", "RDBMS_INSTALLATION");
        sclose(in);
        return DBADM_EXIT_NO_ROOT;
    }
    printf("\tFound node '%s'\n", "RDBMS_INSTALLATION");
    xmlIdOsActive = dbadmOptionSetGetActive();
    if (!xmlIdOsActive) {
        printf("Failed to get active Option Set\n");
        sclose(in);
        return DBADM_EXIT_NO_ACTIVE_SET;
    }
    char id[OPTION_SET_ID_SIZE];
    if (xmlGetAttributeValue(xmlIdOsActive, "ID", id, sizeof id) != 0) {
        printf("Failed to get active Option Set ID\n");
        sclose(in);
        return DBADM_EXIT_NO_ACTIVE_ID;
    }
    int number = atoi(id);
    if (dbadmInitialize() != 0) {
        printf("dbadmInitialize failed\n");
        sclose(in);
        return DBADM_EXIT_INIT;
    }
    printf("\tRetrieve and dispatch actions\n");
    int result = dbadmActionLoop(number);

    // The document goes back whatever the loop's result.
    sclose(in);
    dbadmXmlFile out;
    if (!dbadmXmlFileOpen(&out, file)) {
        printf("Cannot re-open XML file: %s\n", file);
        return DBADM_EXIT_REOPEN;
    }
    return write_back(first, &out, result);
}
