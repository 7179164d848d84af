// Enumerations by name and by sibling run, run comparison, and the
// data-type and content-type attributes.
#include <string>

#include "xml/tree/xml_fixture.h"

namespace {

using xt::shape;
using xt::traced;

// Runs searches whose matches come back as an element tree of the library's own, then run
// comparison and the codes read from the dt and ct attributes. An enumeration does not hold the
// nodes it found: each entry carries an id as text, and names() resolves these ids back into nodes
// so a result reads as one string. A result is a separate tree made in the same context, so the
// tests hand it to xmlDeleteList when done.
class XmlEnum : public xt::Context {
protected:
    // The ids listed by an enumeration's entries, as the nodes' names.
    std::string names(const xmlNode* enumeration) {
        std::string s;
        for (const xmlNode* e = enumeration->fchild; e; e = e->right) {
            // Reset for each entry, so an id that fails to resolve shows as "?" and not as the
            // node of the entry before.
            xmlNode* n = nullptr;
            // Every entry must have a text child with a decimal id; std::stoi throws on anything
            // that does not start like a number.
            EXPECT_EQ(xmlNodeFromHashId(std::stoi(e->fchild->text), &n), 0);
            s += std::string(s.empty() ? "" : " ") + e->text + "=" + (n ? n->text : "?");
        }
        return s;
    }
};

TEST_F(XmlEnum, FindNodesByName) {
    // The finished tree is x(x(x) y x 'x'): the root, two children and one grandchild make the
    // four matches, and the start node itself counts.
    xmlNode* root = element(nullptr, "x", {"x", "y", "x"});
    element(xmlGetFChild(root), "x");
    xmlNewData(root, ctx, "x");  // data is no match
    int32_t count = -1;
    xmlNode* e = xmlFindNodes(root, ctx, "x", 0, &count);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_STREQ(xmlGetName(e), "Enumeration");
    EXPECT_STREQ(xmlGetAttribute(e, "TYPE"), "InMemory XmlNodes");
    EXPECT_EQ(names(e), "e0=x e1=x e2=x e3=x");
    // Entry texts are the ids in decimal.
    EXPECT_EQ(std::string(e->fchild->fchild->text), std::to_string(root->id));
    xmlDeleteList(e, e, ctx);

    // The fourth argument caps the matches, and 0 means no cap. With 2 the search stops at the
    // root and its first child, which shows that a parent comes before its children.
    e = xmlFindNodes(root, ctx, "x", 2, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(shape(e->fchild), "e0('" + std::to_string(root->id) + "') e1('" +
                                    std::to_string(xmlGetFChild(root)->id) + "')");
    xmlDeleteList(e, e, ctx);

    // Without a match there is no empty enumeration to delete: the result is null and the count is
    // set to 0.
    EXPECT_EQ(xmlFindNodes(root, ctx, "none", 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(xmlFindNodes(nullptr, ctx, "x", 0, &count), nullptr);
}

TEST_F(XmlEnum, SiblingSetsGroupedByDepth) {
    // r(m(k m) n(m m))
    xmlNode* r = element(nullptr, "r", {});
    element(element(r, "m", {"k"}), "m");
    element(r, "n", {"m", "m"});
    int32_t count = 0;
    // The search starts at m and covers its whole sibling run. The run m n gives one match at
    // depth 0, the run k m one at depth 1 and the run m m two at depth 1. That makes three groups
    // and a count of 4, and two groups share the name e1.
    xmlNode* e = xmlFindSetOfSiblingNodes(xmlGetFChild(r), ctx, "m", &count);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(xmlGetAttribute(e, "TYPE"), "Enumeration");
    // One group per sibling run with matches, named after its depth.
    ASSERT_EQ(xmlGetNumChilds(e), 3);
    xmlNode* g0 = e->fchild;
    EXPECT_STREQ(g0->text, "e0");
    EXPECT_STREQ(g0->fchild->text, "Enumeration");
    EXPECT_STREQ(xmlGetAttribute(g0->fchild, "TYPE"), "InMemory XmlNodeId");
    EXPECT_EQ(names(g0->fchild), "e0=m");
    EXPECT_STREQ(g0->right->text, "e1");
    EXPECT_EQ(names(g0->right->fchild), "e0=m");
    EXPECT_STREQ(e->lchild->text, "e1");
    EXPECT_EQ(names(e->lchild->fchild), "e0=m e1=m");
    xmlDeleteList(e, e, ctx);
    EXPECT_EQ(xmlFindSetOfSiblingNodes(r, ctx, "none", &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(XmlEnum, ListCompare) {
    // Builds t[a=value]('text' u(deep)), so the text and u lie on level 2 and the deep element on
    // level 3. The cases below change one of these at a time.
    auto tree = [&](const char* text, const char* value, const char* deep) {
        xmlNode* t = element(nullptr, "t", {});
        xmlSetAttribute(t, ctx, "a", value);
        xmlNewData(t, ctx, text);
        element(element(t, "u", {}), deep);
        return t;
    };
    xmlNode* base = tree("x", "1", "v");
    struct {
        const char* what;
        xmlNode* other;
        // Depth 0 compares all levels; 2 stops above the deep element, and 1 looks at t alone, so
        // that even a different text goes unseen.
        int depth;
        int flags;
        int want;
    } cases[] = {
        {"equal", tree("x", "1", "v"), 0, 0, 0},
        {"text differs", tree("y", "1", "v"), 0, 0, 1},
        {"text ignored", tree("y", "1", "v"), 0, XML_CMP_NO_TEXT, 0},
        {"attribute differs", tree("x", "2", "v"), 0, 0, 1},
        {"attributes ignored", tree("x", "2", "v"), 0, XML_CMP_NO_ATTRIBUTES, 0},
        {"deep name differs", tree("x", "1", "w"), 0, 0, 1},
        {"below the depth limit", tree("x", "1", "w"), 2, 0, 0},
        {"level by level", tree("x", "1", "w"), 0, XML_CMP_BY_LEVEL, 1},
        {"level by level, limited", tree("x", "1", "w"), 2, XML_CMP_BY_LEVEL, 0},
        {"one level only", tree("y", "1", "w"), 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmlListCmp(base, base, c.other, c.other, c.depth, c.flags), c.want);
    }
    // Runs of different length differ; the last nodes end the runs.
    xmlNode* u = xmlGetLChild(base);
    // A null last node leaves the first run open to its end, 'x' and u, while the second run stops
    // after 'x'.
    EXPECT_EQ(xmlListCmp(base->fchild, nullptr, base->fchild, base->fchild, 0, 0), 1);
    // A null first node with a given last one means the run from its first sibling, so both sides
    // cover the same two nodes.
    EXPECT_EQ(xmlListCmp(nullptr, u, base->fchild, nullptr, 0, 0), 0);
    EXPECT_EQ(xmlListCmp(nullptr, nullptr, base, base, 0, 0), -1);
    int junk[16] = {};
    // A pointer that is no node gives -1, apart from 1 for a difference, and leaves a trace line
    // naming the function.
    EXPECT_EQ(xmlListCmp(base, base, reinterpret_cast<xmlNode*>(junk), nullptr, 0, 0), -1);
    EXPECT_NE(traced().find("Invalid Node Access ***:xmlListCmp"), std::string::npos);
}

TEST_F(XmlEnum, DataAndContentTypes) {
    xmlNode* e = xmlNewElement(nullptr, ctx, "e");
    char buf[40];
    // A missing dt counts as code 1, the same as "string"; only the buffer, which then holds a
    // message, tells the two apart.
    EXPECT_EQ(xmlGetDt(e, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "XML attribute 'dt=' not specified");
    struct {
        const char* value;
        int code;
    } types[] = {{"string", 1},     {"ui8", 9},      {"int", 6},      {"i4", 6},         {"dateTime.tz", 14},
                 {"bin.base64", 19}, {"xml.node", 20}, {"String", 0},   {"fixed.14.4", 0}};
    // Names are matched with their case, so "String" gives 0. An unknown value is still copied to
    // the buffer.
    for (const auto& t : types) {
        xmlSetAttribute(e, ctx, "dt", t.value);
        EXPECT_EQ(xmlGetDt(e, buf, sizeof buf), t.code) << t.value;
        EXPECT_STREQ(buf, t.value);
    }
    char small[4];
    xmlSetAttribute(e, ctx, "dt", "boolean");
    // The code comes from the whole value "boolean", though the four-byte buffer has room for only
    // three letters and the NUL.
    EXPECT_EQ(xmlGetDt(e, small, sizeof small), 12);
    EXPECT_STREQ(small, "boo");
    xmlNode* d = xmlNewData(e, ctx, "d");
    EXPECT_EQ(xmlGetDt(d, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Invalid XML node");
    EXPECT_EQ(xmlGetDt(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Invalid XML node");

    // For ct, a missing attribute, an unknown value and a node that takes no attributes all give
    // 0.
    EXPECT_EQ(xmlGetCt(e), 0);
    xmlSetAttribute(e, ctx, "ct", "array");
    EXPECT_EQ(xmlGetCt(e), 1);
    xmlSetAttribute(e, ctx, "ct", "elements");
    EXPECT_EQ(xmlGetCt(e), 2);
    xmlSetAttribute(e, ctx, "ct", "Array");
    EXPECT_EQ(xmlGetCt(e), 0);
    EXPECT_EQ(xmlGetCt(d), 0);
}

}  // namespace
