// The fresh request document of discovery: a comment line, then the root
// element RDBMS_INSTALLATION with its attributes and its three children.
#include <cassert>
#include <cstdio>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

// Root attributes in written order with their first values.
struct RootAttribute {
    const char* name;
    const char* value;
};
const RootAttribute kRootAttributes[] = {
    {"QHV", ""},
    {"RDBMS", ""},
    {"LOCALE", ""},
    {"MULTI_BYTE", ""},
    {"DATABASE_EXISTS", ""},
    {"DATABASE_VALIDATE_CONF", ""},
    {"TABLE_DEF", ""},
    {"STORAGE_FILE_NAME", ""},
    {"OPTION_SET_HELP_ID", ""},
    {"UNICODE_SUPPORTED", "FALSE"},
    {"UNICODE_ENABLED", "FALSE"},
    {"ZERO_WIDTH_FACTOR", "0"},
};

const char kComment[] = "\n<!-- Zelk Software Installer DBADM Input file for '<svr>'-->";

}  // namespace

int dbadmXmlCreateRoot(xmlNode** first) {
    printf(">>dbadmXmlCreateRoot\n");
    assert(dbadmXmlContext);
    xmlNode* comment = xmlNewData(nullptr, dbadmXmlContext, kComment);
    xmlNode* root = xmlNewElement(nullptr, dbadmXmlContext, "RDBMS_INSTALLATION");
    // The comment leads the top-level list; the root is its right sibling.
    xmlMoveList(root, root, XML_PLACE_RIGHT, comment);
    xmlIdRoot = root;
    for (const RootAttribute& a : kRootAttributes) xmlSetAttribute(root, dbadmXmlContext, a.name, a.value);
    xmlNewElement(root, dbadmXmlContext, "ACTION");
    xmlNode* error = xmlNewElement(root, dbadmXmlContext, "DB_ERROR");
    xmlSetAttribute(error, dbadmXmlContext, "ERROR_CODE", "");
    xmlSetAttribute(error, dbadmXmlContext, "ERROR_MESSAGE", "");
    xmlNewElement(root, dbadmXmlContext, "PRIVATE_ATTRIBUTES");
    if (first) *first = comment;
    printf("\tCreated node '%s'\n", "RDBMS_INSTALLATION");
    printf("<<dbadmXmlCreateRoot\n");
    return 0;
}
