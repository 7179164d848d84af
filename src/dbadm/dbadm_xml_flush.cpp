// Writing the whole request tree into an open stream in the document's
// written form (the XML library's indented writer), then deleting the tree.
#include <cstdio>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

int dbadmXmlFlushToFile(xmlNode* first, al_stream* stream) {
    printf(">>dbadmXmlFlushToFile\n");
    int result = 1;
    if (first && stream) {
        xmlFileStream file = {{&xmlFileStreamOps}, stream};
        int32_t written = xmlWriteToOps(&file.head, first, 1, nullptr);
        printf("\tWrote %d bytes\n", written);
        result = written < 0 ? 1 : 0;
        xmlDeleteList(first, nullptr, dbadmXmlContext);
        xmlIdRoot = nullptr;
        xmlIdOsActive = nullptr;
    }
    printf("<<dbadmXmlFlushToFile\n");
    return result;
}
