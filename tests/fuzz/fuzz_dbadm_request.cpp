// Request documents of the administration tool: the document is read as the
// processing mode reads it, its root and active option set are found, every
// option set is walked, the parameters of the active set are read back by
// their names, the actions are taken, and the tree is written back. The
// process-wide document state is set afresh for each input.
#include <cstdio>
#include <string>
#include <vector>

#include "dbadm/dbadm.h"
#include "fuzz_support.h"
#include "platform/stream/stream.h"
#include "xml/xml.h"

namespace {

enum { MAX_ACTIONS = 16, MAX_NAMES = 64 };

int count_set(xmlNode*, void* data) {
    ++*static_cast<int*>(data);
    return 0;
}

// The NAME attributes of the active set's children, by element name.
void read_parameters() {
    char value[DBADM_VALUE_SIZE], current[DBADM_VALUE_SIZE], dflt[DBADM_VALUE_SIZE];
    char minimum[DBADM_VALUE_SIZE], maximum[DBADM_VALUE_SIZE], stored[DBADM_VALUE_SIZE];
    char decrypted[DBADM_VALUE_SIZE];
    int seen = 0;
    for (xmlNode* n = xmlIdOsActive->fchild; n && seen < MAX_NAMES; n = n->right) {
        if (!(n->kind & XML_KIND_ELEMENT_BIT)) continue;
        char name[DBADM_VALUE_SIZE];
        if (xmlGetAttributeValue(n, "NAME", name, sizeof name) != 0) continue;
        ++seen;
        const std::string element = xmlGetName(n) ? xmlGetName(n) : "";
        int size = 0;
        if (element == "CONNECT_PARAMETER") {
            dbadmConnectParamGet(name, value);
        } else if (element == "CONFIGURATION_PARAMETER") {
            dbadmConfigParamGet(name, value, current, dflt, minimum, maximum);
        } else if (element == "STORAGE_PARAMETER") {
            dbadmStorageParamGet(&size, name, value);
        } else if (element == "AUTHENTICATION_PARAMETER") {
            dbadmAuthParamGet(decrypted, name, value, stored);
        }
    }
}

void process(std::string text) {
    al_stream* in = smemopen(text.data(), static_cast<int32_t>(text.size()), "r");
    if (!in) return;
    dbadmXmlContext = xmlCreateContext();
    xmlIdRoot = nullptr;
    xmlIdOsActive = nullptr;
    char error[XML_ERROR_BUFFER];
    xmlNode* first = xmlReadFromStream(in, dbadmXmlContext, error);
    sclose(in);
    if (first) xmlIdRoot = xmlFindFirstInList(first, nullptr, "RDBMS_INSTALLATION");
    if (xmlIdRoot) {
        char value[DBADM_VALUE_SIZE];
        for (const char* a : {"QHV", "RDBMS", "LOCALE", "MULTI_BYTE", "STORAGE_FILE_NAME"}) dbadmAttributeGet(a, value);
        dbadmMultibyteInstall();
        int sets = 0;
        dbadmOptionSetWalk(DBADM_OPTION_SET_ALL, DBADM_WALK_PUT, count_set, &sets, 1);
        xmlIdOsActive = dbadmOptionSetGetActive();
    }
    if (xmlIdOsActive) {
        int number = 0;
        dbadmOptionSetActiveId(&number);
        int sets = 0;
        dbadmOptionSetWalk(number, DBADM_WALK_CLEAR, count_set, &sets, 0);
        read_parameters();
        for (int i = 0; i < MAX_ACTIONS && dbadmActionGet() != DBADM_ACTION_NONE; ++i) {
        }
    }
    if (first) {
        al_stream* out = smemopen_grow(0, 0, "w");
        if (out) {
            dbadmXmlFlushToFile(first, out);
            sclose(out);
        }
    }
    DeleteContext(dbadmXmlContext);
    dbadmXmlContext = nullptr;
    xmlIdRoot = nullptr;
    xmlIdOsActive = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    // The tool's step traces go to the output stream; libFuzzer reports on
    // the error stream.
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    process(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
