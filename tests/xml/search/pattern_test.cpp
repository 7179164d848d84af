// Search by name and by pattern.
#include <string>
#include <vector>

#include "xml/tree/xml_fixture.h"

namespace {

using xt::traced;

// root(OPTION_SET[ID=1 CURRENT=FALSE](a(b[x=1] b[x=2]) c)
//      OPTION_SET[ID=2 CURRENT=TRUE](a(b[x="1 2"]) 'text' c)
//      d[v=w])
class XmlSearch : public xt::Context {
protected:
    // Root of the tree drawn above, built anew in SetUp for each test, so a test may delete parts
    // of it.
    xmlNode* root;
    void SetUp() override {
        // The base runs first because the building calls below work on the fixture's ctx.
        xt::Context::SetUp();
        root = element(nullptr, "root");
        xmlNode* s1 = with(element(root, "OPTION_SET"), {{"ID", "1"}, {"CURRENT", "FALSE"}});
        xmlNode* a1 = element(s1, "a");
        with(element(a1, "b"), {{"x", "1"}});
        with(element(a1, "b"), {{"x", "2"}});
        element(s1, "c");
        xmlNode* s2 = with(element(root, "OPTION_SET"), {{"ID", "2"}, {"CURRENT", "TRUE"}});
        xmlNode* a2 = element(s2, "a");
        with(element(a2, "b"), {{"x", "1 2"}});
        xmlNewData(s2, ctx, "text");
        element(s2, "c");
        with(element(root, "d"), {{"v", "w"}});
    }
    // Sets the attributes in list order, which matters because label() shows the value of the
    // first one: ID before CURRENT gives OPTION_SET[1]. Returns the element so that calls can be
    // nested.
    xmlNode* with(xmlNode* e, std::initializer_list<std::pair<const char*, const char*>> attributes) {
        for (const auto& [n, v] : attributes) xmlSetAttribute(e, ctx, n, v);
        return e;
    }
    // A node as name[first attribute value] or 'data'.
    static std::string label(const xmlNode* n) {
        // A missing node gets a text of its own, so a search without a match can be compared like
        // the others.
        if (!n) return "-";
        if (n->kind == XML_KIND_DATA) return "'" + std::string(n->text) + "'";
        std::string s = n->text;
        if (n->attr) s += std::string("[") + n->attr->value + "]";
        return s;
    }
    // Every node that the pattern reaches from the root, through the Enumeration.
    std::string all(const char* pattern, xmlNode* from = nullptr) {
        xmlNode* e = xmlFindMatch(from ? from : root, pattern, ctx);
        // "NULL" means that no Enumeration came back at all, while an Enumeration without entries
        // gives an empty string. The pattern tests rely on this difference.
        if (!e) return "NULL";
        EXPECT_STREQ(xmlGetAttribute(e, "TYPE"), "InMemory XmlNodes");
        std::string s;
        int i = 0;
        for (xmlNode* entry = e->fchild; entry; entry = entry->right, i++) {
            // Entries must be numbered without gaps in the order in which they are linked: e0, e1,
            // e2.
            EXPECT_EQ(std::string(entry->text), "e" + std::to_string(i));
            xmlNode* n = nullptr;
            EXPECT_EQ(xmlNodeFromHashId(std::stoi(entry->fchild->text), &n), 0);
            if (!s.empty()) s += ' ';
            s += label(n);
        }
        // Only the result tree is deleted; the nodes its ids named stay in the searched tree for
        // the next pattern.
        EXPECT_EQ(xmlDeleteList(e, e, ctx), 0);
        return s;
    }
    std::string first(const char* pattern) { return label(xmlFindFirstMatch(root, pattern)); }
};

TEST_F(XmlSearch, ByName) {
    // The search by name goes depth first and includes the start node, so "root" finds the root
    // itself. Case counts, hence no match for "B".
    EXPECT_EQ(label(xmlFindFirst(root, "b")), "b[1]");
    EXPECT_EQ(label(xmlFindFirst(root, "root")), "root");
    EXPECT_EQ(xmlFindFirst(root, "B"), nullptr);
    xmlNode* s2 = xmlGetRSib(xmlGetFChild(root));
    EXPECT_EQ(label(xmlFindFirst(s2, "b")), "b[1 2]");
    // The node's own subtree only: not its right siblings.
    EXPECT_EQ(xmlFindFirst(xmlGetFChild(s2), "c"), nullptr);
    // The list form searches a whole run: from a with an open end it passes the text node and
    // reaches c. With a null start and a last node, the run begins at the first sibling, and a is
    // found inside the first OPTION_SET.
    EXPECT_EQ(label(xmlFindFirstInList(xmlGetFChild(s2), nullptr, "c")), "c");
    EXPECT_EQ(label(xmlFindFirstInList(nullptr, xmlGetLChild(root), "a")), "a");
    EXPECT_EQ(xmlFindFirstInList(nullptr, nullptr, "a"), nullptr);
}

TEST_F(XmlSearch, Patterns) {
    // The first column with results is the single match and the second is the full collection in
    // order. Repeats are kept: for "?<b>parent" the run b[1] b[2] gives two parents, b[2] on its
    // own one and b[1 2] one, hence four times a. Attribute values are compared whole, so "2" does
    // not match "1 2".
    struct {
        const char* pattern;
        const char* first;
        const char* all;
    } cases[] = {
        {"?<OPTION_SET CURRENT=\"TRUE\">", "OPTION_SET[2]", "OPTION_SET[2]"},
        {"?<root>", "root", "root"},
        {"?<b>", "b[1]", "b[1] b[2] b[1 2]"},
        {"?<b x>", "b[1]", "b[1] b[2] b[1 2]"},
        {"?<b x=>", "b[1]", "b[1] b[2] b[1 2]"},
        {"?<b =\"2\">", "b[2]", "b[2]"},
        {"?<=\"w\">", "d[w]", "d[w]"},
        {"?<b x=\"1 2\">", "b[1 2]", "b[1 2]"},
        {"?<b y>", "-", ""},
        {"?<a><b>", "b[1]", "b[1] b[2] b[1 2]"},  // b among a's children
        {"?<a>.<b>", "b[1]", "b[1] b[2] b[1 2]"},
        {"?<OPTION_SET ID=\"2\">?<b>", "b[1 2]", "b[1 2]"},
        {"<root>fChild", "OPTION_SET[1]", "OPTION_SET[1]"},
        {"<root>lChild", "d[w]", "d[w]"},
        {"fChild.right", "OPTION_SET[2]", "OPTION_SET[2] d[w]"},
        {"fChild<d>", "d[w]", "d[w]"},
        {"?<c>left", "a", "a 'text'"},
        // Collecting follows every way: b[1] starts the run b[1] b[2].
        {"?<b>parent", "a", "a a a a"},
        {"?<b>parent.^<OPTION_SET>", "OPTION_SET[1]", "OPTION_SET[1] OPTION_SET[1] OPTION_SET[1] OPTION_SET[2]"},
        // Two condition steps in a row get a first-child step between them;
        // "parent" before "^" is no keyword.
        {"?<b>^<OPTION_SET>", "-", ""},
        {"?<b>parent^<OPTION_SET>", "-", ""},
        {"-<c>", "c", "c c"},
        {"rightx?<d>", "d[w]", "d[w]"},  // "right" before a letter is no keyword
        {"?<c>right", "-", ""},
    };
    for (const auto& t : cases) {
        // Names the pattern in a failure message, as the loop goes on through the remaining rows.
        SCOPED_TRACE(t.pattern);
        EXPECT_EQ(first(t.pattern), t.first);
        EXPECT_EQ(all(t.pattern), t.all);
    }
}

TEST_F(XmlSearch, InvalidPatterns) {
    // Both strings must outlive the loop, since the array below keeps only their c_str() pointers.
    std::string long_name = "?<" + std::string(300, 'n') + ">";
    std::string long_value = "?<b x=\"" + std::string(1100, 'v') + "\">";
    const char* cases[] = {"", "...", "?<b x=\"1\"=>", "?<b x=\"1\"y>", "?<b x=\"1>",
                           long_name.c_str(), long_value.c_str()};
    for (const char* p : cases) {
        SCOPED_TRACE(p);
        // The two searches answer a bad pattern differently: the single one gives null, the
        // collecting one still returns an element that the caller has to delete.
        EXPECT_EQ(xmlFindFirstMatch(root, p), nullptr);
        EXPECT_EQ(all(p), "");  // an empty Enumeration element
    }
    EXPECT_EQ(xmlFindFirstMatch(root, nullptr), nullptr);
}

TEST_F(XmlSearch, RunsAndBadNodes) {
    xmlNode* s1 = xmlGetFChild(root);
    // A condition without "?" tests just the nodes of the run and does not descend. d is the third
    // node, so it is found with an open end but not when the run is s1 alone.
    EXPECT_EQ(label(xmlFindFirstMatchInList(s1, nullptr, "<d>")), "d[w]");
    EXPECT_EQ(xmlFindFirstMatchInList(s1, s1, "<d>"), nullptr);
    xmlNode* e = xmlFindMatchInList(s1, nullptr, ctx, "<OPTION_SET>");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(xmlGetNumChilds(e), 2);
    xmlDeleteList(e, e, ctx);

    xmlNode* b = xmlFindFirst(root, "b");
    // The pointer b is used on purpose after this. The freed node still lies in a block of the
    // context, so it is reported as a free node and not as an invalid one.
    xmlDeleteList(b, b, ctx);
    traced().clear();
    EXPECT_EQ(xmlFindFirst(b, "b"), nullptr);
    EXPECT_EQ(xmlFindFirstMatch(b, "?<b>"), nullptr);
    EXPECT_EQ(xmlFindMatch(b, "?<b>", ctx), nullptr);
    EXPECT_NE(traced().find("Free Node Access ***:xmlFindMatch"), std::string::npos) << traced();
    // An int is smaller than a node, so the pointer has to be judged by its address before any
    // field is read.
    int junk = 0;
    EXPECT_EQ(xmlFindFirstInList(reinterpret_cast<xmlNode*>(&junk), nullptr, "b"), nullptr);
    EXPECT_NE(traced().find("Invalid Node Access ***:xmlFindFirstInList"), std::string::npos);
}

}  // namespace
