// dbadmGetChildNodeByAttributeValue over a small tree: only children of the
// base, exact values, and elements without the attribute never match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

TEST(DbadmLookup, ChildByAttributeValue) {
    const char text[] =
        "<ROOT>"
        "<OTHER><SET ID=\"10\" NAME=\"grandchild\"/></OTHER>"
        "<SET NAME=\"no id\"/>"
        "<SET ID=\"1\" NAME=\"one\"/>"
        "<SKIP ID=\"10\"/>"
        "<SET ID=\"10\" NAME=\"ten\"/>"
        "<SET ID=\"10\" NAME=\"second ten\"/>"
        "</ROOT>";
    xmlContext* ctx = xmlCreateContext();
    char error[XML_ERROR_BUFFER];
    xmlNode* root = xmlReadFromBuffer(text, static_cast<int32_t>(strlen(text)), ctx, error);
    ASSERT_NE(root, nullptr) << error;
    auto name_of = [](xmlNode* n) { return n ? std::string(xmlGetAttribute(n, "NAME")) : std::string("none"); };

    // The first SET in the subtree is the grandchild; the search goes on
    // along its siblings only, so no child of ROOT is found.
    EXPECT_EQ(name_of(dbadmGetChildNodeByAttributeValue(root, "ID", "SET", "10")), "none");
    xmlNode* other = xmlFindFirst(root, "OTHER");
    EXPECT_EQ(name_of(dbadmGetChildNodeByAttributeValue(other, "ID", "SET", "10")), "grandchild");

    // With the grandchild gone the children are examined in order.
    xmlDeleteList(other, other, ctx);
    EXPECT_EQ(name_of(dbadmGetChildNodeByAttributeValue(root, "ID", "SET", "10")), "ten");
    EXPECT_EQ(name_of(dbadmGetChildNodeByAttributeValue(root, "ID", "SET", "1")), "one");
    EXPECT_EQ(name_of(dbadmGetChildNodeByAttributeValue(root, "ID", "SET", "")), "none");
    EXPECT_EQ(name_of(dbadmGetChildNodeByAttributeValue(root, "ID", "SET", "01")), "none");
    EXPECT_EQ(name_of(dbadmGetChildNodeByAttributeValue(root, "NAME", "SET", "no id")), "no id");
    EXPECT_EQ(dbadmGetChildNodeByAttributeValue(nullptr, "ID", "SET", "10"), nullptr);
    DeleteContext(ctx);
}

}  // namespace
