// Building trees and reading them back: creation, texts, attributes,
// kinds, neighbours and counts.
#include <cstring>
#include <vector>

#include "xml/tree/xml_fixture.h"

namespace {

using xt::shape;
using xt::traced;

// Builds small trees node by node and reads them back through the getters, with the refused calls
// beside the accepted ones. Most results are compared through shape(), which writes a tree as one
// line, with data in quotes and "!" or "?" before a DOCTYPE or processing instruction. After a
// refusal the tests often look at the child count or shape again, because a refused call must
// leave no half-built node behind. All nodes belong to the fixture's ctx.
class XmlBuild : public xt::Context {};

TEST_F(XmlBuild, CreationKindsAndRefusals) {
    xmlNode* root = xmlNewElement(nullptr, ctx, "root");
    struct {
        int kind;
        int type;
        // The kind passed in and the number from xmlGetType agree, but the byte stored in the node
        // is another one: an element is 2 outside and 8 inside. Code that reads n->kind must use
        // the stored values.
        uint8_t stored;
    } kinds[] = {{1, 1, 16}, {2, 2, 8}, {3, 3, 9}, {4, 4, 18}};
    for (const auto& k : kinds) {
        xmlNode* n = xmlNewNode(root, ctx, "t", k.kind);
        ASSERT_NE(n, nullptr) << k.kind;
        EXPECT_EQ(xmlGetType(n), k.type);
        EXPECT_EQ(n->kind, k.stored);
        EXPECT_EQ(xmlGetParent(n), root);
    }
    // Just 1 to 4 are kinds. The values on either side are refused without linking anything, so
    // the count below stays at 4.
    EXPECT_EQ(xmlNewNode(root, ctx, "t", 5), nullptr);
    EXPECT_EQ(xmlNewNode(root, ctx, "t", 0), nullptr);
    EXPECT_EQ(xmlGetNumChilds(root), 4);

    // The first node made in the loop has kind 1, which is data.
    xmlNode* data = xmlGetFChild(root);
    EXPECT_EQ(xmlNewElement(data, ctx, "x"), nullptr);  // data nodes take no children
    EXPECT_EQ(xmlNewElement(root, nullptr, "x"), nullptr);
    EXPECT_EQ(xmlNewElement(root, ctx, nullptr), nullptr);
    EXPECT_EQ(shape(root), "root('t' t !t ?t)");
    EXPECT_TRUE(xt::links_sound(root, nullptr));

    // A DOCTYPE node is element-like: children and attributes.
    xmlNode* dtd = xmlNewNode(nullptr, ctx, "doc", 3);
    xmlNode* inner = xmlNewElement(dtd, ctx, "inner");
    EXPECT_EQ(xmlGetFChild(dtd), inner);
    EXPECT_EQ(xmlSetAttribute(dtd, ctx, "NAMEURL", "u"), 0);

    // The trace names the creation by kind, so one call to xmlNewNode shows up under different
    // names.
    EXPECT_NE(traced().find("NewElement: Node "), std::string::npos);
    EXPECT_NE(traced().find("NewDTD: Node "), std::string::npos);
    EXPECT_NE(traced().find("NewPI: Node "), std::string::npos);
}

TEST_F(XmlBuild, DataElementsAndCountedBytes) {
    xmlNode* root = xmlNewElement(nullptr, ctx, "root");
    xmlNode* de = xmlNewDataElement(root, ctx, "name", "value");
    EXPECT_EQ(shape(de), "name('value')");
    // The array has no terminator, so the given length alone must end the text: 2 of the 3 bytes
    // give 'ab'.
    const char bytes[] = {'a', 'b', 'c'};
    xmlNode* dn = xmlNewDataElementNBytes(root, ctx, "n", bytes, 2);
    EXPECT_EQ(shape(dn), "n('ab')");
    // The missing value is noticed without leaving an empty "bad" element, as the count of 2
    // shows.
    EXPECT_EQ(xmlNewDataElement(root, ctx, "bad", nullptr), nullptr);
    EXPECT_EQ(xmlGetNumChilds(root), 2);
    xmlNode* d = xmlNewDataNBytes(root, ctx, "xyz", 1);
    EXPECT_EQ(xmlGetDataLength(d), 1);
}

TEST_F(XmlBuild, NamesAndTexts) {
    xmlNode* e = xmlNewElement(nullptr, ctx, "old");
    xmlNode* pi = xmlNewNode(e, ctx, "target data", 4);
    // Keeps the interned text itself, not a copy, so its count can be read after the rename.
    const char* old = e->text;
    EXPECT_EQ(xmlSetName(e, ctx, "new"), 0);
    EXPECT_STREQ(xmlGetName(e), "new");
    EXPECT_EQ(StringRefCount(old), 0);  // the old text was released
    // This comes after the count check because interning "old" again makes an entry with one
    // reference, perhaps in the same place.
    EXPECT_EQ(StringRefCount(StringIntern("old", ctx)), 1);
    EXPECT_EQ(xmlSetName(e, ctx, nullptr), -1);
    // Names belong to elements, and xmlSetData changes the text of a processing instruction; each
    // call refuses the other's node with -1.
    EXPECT_EQ(xmlSetName(pi, ctx, "x"), -1);
    EXPECT_EQ(xmlSetData(pi, ctx, "other"), 0);
    EXPECT_EQ(xmlSetData(e, ctx, "x"), -1);
    EXPECT_STREQ(pi->text, "other");

    // Filled with 'z' so that untouched bytes would show. The NULs at index 10 and at the very end
    // mean that more is written than the name and its terminator, so callers must pass a full
    // XML_NAME_BUFFER.
    std::vector<char> buf(XML_NAME_BUFFER, 'z');
    EXPECT_EQ(xmlGetNameValue(e, buf.data()), 0);
    EXPECT_STREQ(buf.data(), "new");
    EXPECT_EQ(buf[XML_NAME_BUFFER - 1], '\0');
    EXPECT_EQ(buf[10], '\0');
    EXPECT_EQ(xmlGetNameValue(pi, buf.data()), -1);
    // A name of 2000 characters is cut to 1024 in the buffer, and the call still reports success.
    std::string longname(2000, 'n');
    xmlSetName(e, ctx, longname.c_str());
    EXPECT_EQ(xmlGetNameValue(e, buf.data()), 0);
    EXPECT_EQ(strlen(buf.data()), 1024u);
}

TEST_F(XmlBuild, GatheredData) {
    // root: 'a', x('c'), 'd'
    xmlNode* root = xmlNewElement(nullptr, ctx, "root");
    xmlNewData(root, ctx, "a");
    xmlNewDataElement(root, ctx, "x", "c");
    xmlNewData(root, ctx, "d");
    char buf[16];
    // Collects text from nested elements too and puts one blank between pieces: a, c and d give 5
    // characters. The length leaves out the NUL, so a buffer needs one byte more.
    EXPECT_EQ(xmlGetData(root, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a c d");
    EXPECT_EQ(xmlGetDataLength(root), 5);
    char small[4];
    // Cutting is not an error: four bytes hold "a c" and the NUL, and the result is still 0.
    EXPECT_EQ(xmlGetData(root, small, sizeof small), 0);
    EXPECT_EQ(std::string(small, 4), std::string("a c\0", 4));
    // A text node: cut and terminated.
    EXPECT_EQ(xmlGetData(xmlGetFChild(root), small, 1), 0);
    // With a size of 1 there is room for the terminator only.
    EXPECT_STREQ(small, "");
    // Size 0 is refused, since not even the terminator would fit.
    EXPECT_EQ(xmlGetData(root, buf, 0), -1);
}

TEST_F(XmlBuild, DataOfNamedChildren) {
    xmlNode* root = xmlNewElement(nullptr, ctx, "root");
    xmlNewDataElement(root, ctx, "v", "one");
    xmlNewDataElement(root, ctx, "w", "skip");
    xmlNewDataElement(root, ctx, "v", "two");
    char buf[32];
    // Children with another name are passed over, and the matching ones are joined by a blank:
    // "one two" is 7 characters.
    EXPECT_EQ(xmlGetDataElement(root, "v", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "one two");
    EXPECT_EQ(xmlGetDataElementLength(root, "v"), 7);
    // Without a match the call fails but still empties the buffer, so text from an earlier call
    // cannot be taken for a result.
    EXPECT_EQ(xmlGetDataElement(root, "none", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(xmlGetDataElementLength(root, "none"), -1);
}

TEST_F(XmlBuild, RewriteDataElement) {
    xmlNode* root = element(nullptr, "root", {"c", "c"});
    EXPECT_EQ(xmlRewriteDataElement(root, ctx, "c", "t"), 0);
    EXPECT_EQ(shape(root), "root(c('t') c)");  // only the first childless one

    xmlNode* r2 = element(nullptr, "r2", {"c"});
    // This c gets an element and two texts, all of which must give way to the single new text.
    xmlNode* c = xmlGetFChild(r2);
    xmlNewElement(c, ctx, "junk");
    xmlNewData(c, ctx, "old");
    xmlNewData(c, ctx, "later");
    // Unlike in the first tree, no c here is childless, so the rewrite does not stop at the first
    // one but changes both.
    xmlNode* r2c2 = element(r2, "c", {"other"});
    EXPECT_EQ(xmlRewriteDataElement(r2, ctx, "c", "new"), 0);
    EXPECT_EQ(shape(r2), "r2(c('new') c('new'))");
    EXPECT_TRUE(xt::links_sound(r2, nullptr));
    // The second c is rewritten in place: its old children go, but the element and pointers to it
    // stay good.
    EXPECT_TRUE(NodeIsValid(r2c2));

    // A leading quote makes the helper add a data node. With no c to rewrite, a new one is
    // appended after it.
    xmlNode* r3 = element(nullptr, "r3", {"'text"});
    EXPECT_EQ(xmlRewriteDataElement(r3, ctx, "c", "x"), 0);
    EXPECT_EQ(shape(r3), "r3('text' c('x'))");
    EXPECT_EQ(xmlRewriteDataElement(nullptr, ctx, "c", "x"), -1);
    EXPECT_EQ(xmlRewriteDataElement(xmlGetFChild(r3), ctx, "c", "x"), -1);
}

TEST_F(XmlBuild, Attributes) {
    xmlNode* e = xmlNewElement(nullptr, ctx, "e");
    EXPECT_EQ(xmlGetNumAttributes(e), 0);
    char name[XML_NAME_BUFFER];
    EXPECT_EQ(xmlGetAttributeNameValue(e, name), -1);
    EXPECT_EQ(xmlSetAttribute(e, ctx, "A", "1"), 0);
    EXPECT_EQ(xmlSetAttribute(e, ctx, "B", "2"), 0);
    // Setting a name again replaces the value where it stands, so the count stays at 3 and A is
    // still the first attribute.
    EXPECT_EQ(xmlSetAttribute(e, ctx, "A", "3"), 0);
    EXPECT_EQ(xmlSetAttribute(e, ctx, "a", "4"), 0);  // names are case-sensitive
    EXPECT_EQ(xmlGetNumAttributes(e), 3);
    EXPECT_STREQ(xmlGetAttribute(e, "A"), "3");
    EXPECT_EQ(xmlGetAttributeNameValue(e, name), 0);
    EXPECT_STREQ(name, "A");
    EXPECT_STREQ(xmlGetAttributeName(e), "A");
    const xmlAttribute* a = FirstAttribute(e);
    EXPECT_STREQ(a->next->name, "B");
    EXPECT_STREQ(a->next->next->name, "a");

    // Filled without a NUL, so the comparison shows that the call writes one itself: "long"
    // becomes "lo" plus terminator.
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(xmlSetAttribute(e, ctx, "L", "long"), 0);
    EXPECT_EQ(xmlGetAttributeValue(e, "L", small, sizeof small), 0);
    EXPECT_EQ(std::string(small, 3), std::string("lo\0", 3));
    EXPECT_EQ(xmlGetAttributeValue(e, "missing", small, sizeof small), -1);

    // Deleting an attribute that is not there counts as success, while a node that takes no
    // attributes gives -1.
    EXPECT_EQ(xmlDeleteAttribute(e, "missing"), 0);
    EXPECT_EQ(xmlDeleteAttribute(e, "A"), 0);
    EXPECT_EQ(xmlGetAttribute(e, "A"), nullptr);
    // A, B, a and L less the deleted A leave three.
    EXPECT_EQ(xmlGetNumAttributes(e), 3);

    xmlNode* d = xmlNewData(e, ctx, "d");
    EXPECT_EQ(xmlSetAttribute(d, ctx, "A", "1"), -1);
    EXPECT_EQ(xmlDeleteAttribute(d, "A"), -1);
    EXPECT_EQ(xmlSetAttribute(e, ctx, "V", nullptr), -1);
}

TEST_F(XmlBuild, NeighboursAndCounts) {
    xmlNode* root = element(nullptr, "root", {"a", "b", "c"});
    xmlNode* a = xmlGetFChild(root);
    xmlNode* b = xmlGetRSib(a);
    xmlNode* c = xmlGetLChild(root);
    EXPECT_EQ(xmlGetLSib(c), b);
    // The count covers both sides but not the node itself: b has a and c.
    EXPECT_EQ(xmlGetNumSib(b), 2);
    EXPECT_EQ(xmlGetRNumSib(a), 2);
    EXPECT_EQ(xmlGetLNumSib(a), 0);
    EXPECT_EQ(xmlGetLNumSib(c), 2);
    xmlNode* only = element(a, "only");
    EXPECT_EQ(xmlGetNumSib(only), 0);
    EXPECT_EQ(xmlGetNumSib(root), 0);
    EXPECT_EQ(xmlGetParent(root), nullptr);
    xmlNode* d = xmlNewData(only, ctx, "d");
    EXPECT_EQ(xmlGetFChild(d), nullptr);
    EXPECT_EQ(xmlGetNumChilds(d), 0);

    // Starts at a value no result below has, so it shows that the call writes the id, and writes 0
    // for a null node.
    int32_t id = -7;
    EXPECT_EQ(xmlNodeHashId(b, &id), b->id);
    EXPECT_EQ(id, b->id);
    xmlNode* back = nullptr;
    EXPECT_EQ(xmlNodeFromHashId(id, &back), 0);
    EXPECT_EQ(back, b);
    EXPECT_EQ(xmlNodeHashId(nullptr, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(xmlNodeFromHashId(12345, &back), -1);
    // The failed lookup clears the pointer, which still held b from the lookup before.
    EXPECT_EQ(back, nullptr);
}

}  // namespace
