// A request document for one test: read from a text or a fixture file into
// the tool's context, with the root and the active option set found as the
// entry finds them, standard output captured, and the tree written back in
// the document's form for comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace ot {

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ZELK_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two option sets; the local one (10) is active.
inline const char kTwoSets[] =
    "<RDBMS_INSTALLATION QHV=\"/opt/q\"><ACTION/><DB_ERROR ERROR_CODE=\"\" ERROR_MESSAGE=\"\"/>"
    "<PRIVATE_ATTRIBUTES/>"
    "<OPTION_SET NAME=\"ttqiv.dba.local\" ID=\"10\" CURRENT=\"TRUE\"/>"
    "<OPTION_SET NAME=\"ttqiv.dba.remote\" ID=\"11\" CURRENT=\"FALSE\"/>"
    "</RDBMS_INSTALLATION>";

class DocTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbadmXmlContext = xmlCreateContext();
        ASSERT_NE(dbadmXmlContext, nullptr);
        testing::internal::CaptureStdout();
        capturing_ = true;
    }
    void TearDown() override {
        // Failure messages go to the captured output too: show it then.
        std::string printed = capturing_ ? testing::internal::GetCapturedStdout() : std::string();
        capturing_ = false;
        if (HasFailure()) fprintf(stderr, "%s", printed.c_str());
        xmlIdRoot = xmlIdOsActive = nullptr;
        DeleteContext(dbadmXmlContext);
        dbadmXmlContext = nullptr;
    }

    // Reads the document; the root and the active set as the entry sets them.
    void load(const std::string& text) {
        char error[XML_ERROR_BUFFER];
        first_ = xmlReadFromBuffer(text.data(), static_cast<int32_t>(text.size()), dbadmXmlContext, error);
        ASSERT_NE(first_, nullptr) << error;
        xmlIdRoot = xmlFindFirst(first_, "RDBMS_INSTALLATION");
        ASSERT_NE(xmlIdRoot, nullptr);
        xmlIdOsActive = dbadmOptionSetGetActive();
    }
    // A fresh document as discovery makes it.
    void create() { dbadmXmlCreateRoot(&first_); }

    // The whole document in its written form.
    std::string doc() const {
        char buffer[1 << 16];
        int32_t n = xmlWriteToBuffer(buffer, sizeof buffer, first_, nullptr, 1);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    // Everything printed since the last call.
    std::string out() {
        if (!capturing_) return {};
        std::string text = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return text;
    }
    // The option set with that ID, the parameter of that kind and name in it.
    static xmlNode* set(int id) {
        return dbadmGetChildNodeByAttributeValue(xmlIdRoot, "ID", "OPTION_SET", std::to_string(id).c_str());
    }
    static xmlNode* param(int id, const char* element, const char* name) {
        return dbadmGetChildNodeByAttributeValue(set(id), "NAME", element, name);
    }
    static std::string attr(const xmlNode* node, const char* name) {
        const char* value = xmlGetAttribute(node, name);
        return value ? value : "<none>";
    }

    xmlNode* first_ = nullptr;

private:
    bool capturing_ = false;
};

}  // namespace ot
