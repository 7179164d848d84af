// Moving, copying and deleting runs of siblings.
#include "xml/tree/xml_fixture.h"

namespace {

using xt::shape;
using xt::traced;

class XmlPlace : public xt::Context {
protected:
    // r(a(a1 a2) b c(c1) d)
    xmlNode *r, *a, *b, *c, *d, *a1, *c1;
    void SetUp() override {
        xt::Context::SetUp();
        r = element(nullptr, "r", {});
        a = element(r, "a", {"a1", "a2"});
        b = element(r, "b");
        c = element(r, "c", {"c1"});
        d = element(r, "d");
        a1 = xmlGetFChild(a);
        c1 = xmlGetFChild(c);
    }
    void expect(const char* want) {
        EXPECT_EQ(shape(r), want);
        EXPECT_TRUE(xt::links_sound(r, nullptr));
    }
};

TEST_F(XmlPlace, MoveModes) {
    struct {
        int mode;
        const char* want;
    } cases[] = {
        {XML_PLACE_LEFT, "r(a(b c(c1) a1 a2) d)"},
        {XML_PLACE_RIGHT, "r(a(a1 b c(c1) a2) d)"},
        {XML_PLACE_AFTER_LAST, "r(a(a1 a2 b c(c1)) d)"},
        {XML_PLACE_FIRST_CHILD, "r(a(a1(b c(c1)) a2) d)"},
        {XML_PLACE_LAST_CHILD, "r(a(a1(b c(c1)) a2) d)"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.mode);
        // Each case starts from the same tree: move b..c under a relative to a1.
        TearDown();
        SetUp();
        EXPECT_EQ(xmlMoveList(b, c, t.mode, a1), b);
        expect(t.want);
    }
}

TEST_F(XmlPlace, EntryPointsPerMode) {
    EXPECT_EQ(xmlMoveListLastChild(nullptr, b, d), a);  // first NULL: from the first sibling
    expect("r(c(c1) d(a(a1 a2) b))");
    EXPECT_EQ(xmlMoveListFirstChild(c1, nullptr, b), c1);
    expect("r(c d(a(a1 a2) b(c1)))");
    EXPECT_EQ(xmlMoveListRight(c, c, a1), c);
    expect("r(d(a(a1 c a2) b(c1)))");
    EXPECT_EQ(xmlMoveListAfterLast(a1, a1, c), a1);
    expect("r(d(a(c a2 a1) b(c1)))");
    EXPECT_EQ(xmlMoveListLeft(a1, nullptr, c), a1);  // last NULL: to the last sibling
    expect("r(d(a(a1 c a2) b(c1)))");
}

TEST_F(XmlPlace, DetachJoinsNeighbours) {
    EXPECT_EQ(xmlMoveListDetach(b, c, d), nullptr);  // a target is not allowed
    EXPECT_EQ(xmlMoveListDetach(b, c, nullptr), b);
    expect("r(a(a1 a2) d)");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(shape(b), "b c(c1)");
    EXPECT_TRUE(xt::links_sound(b, nullptr));
    // Top-level runs: behind the last node reached through right links.
    xmlNode* lone = xmlNewElement(nullptr, ctx, "lone");
    EXPECT_EQ(xmlMoveListAfterLast(lone, lone, b), lone);
    EXPECT_EQ(shape(b), "b c(c1) lone");
    EXPECT_EQ(xmlMoveList(b, c, 7, a), nullptr);
    EXPECT_EQ(xmlMoveListFirstChild(lone, lone, nullptr), nullptr);  // no target
    EXPECT_EQ(xmlMoveListLastChild(b, c, xmlNewData(nullptr, ctx, "t")), nullptr);     // not element-like
    EXPECT_EQ(shape(b), "b c(c1) lone");
}

TEST_F(XmlPlace, TargetInsideTheRunIsRefused) {
    struct {
        const char* what;
        xmlNode *first, *last, *target;
        int mode;
    } cases[] = {
        {"into a run node", a, c, c1, XML_PLACE_FIRST_CHILD},
        {"onto the run's own node", a, c, b, XML_PLACE_LEFT},
        {"last NULL: the completed run holds c", a, nullptr, c1, XML_PLACE_LAST_CHILD},
        {"first NULL: completed from the parent's first child", nullptr, b, a1, XML_PLACE_RIGHT},
        {"a node into itself", c, c, c, XML_PLACE_LAST_CHILD},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(xmlMoveList(t.first, t.last, t.mode, t.target), nullptr);
        expect("r(a(a1 a2) b c(c1) d)");
    }
    // A copy into its own run is fine.
    EXPECT_EQ(xmlDuplicateFirstChild(a, c, ctx, c1)->text, a->text);
    expect("r(a(a1 a2) b c(c1(a(a1 a2) b c(c1))) d)");
}

TEST_F(XmlPlace, MoveTheParentsOwnChildrenAndBadRuns) {
    EXPECT_EQ(xmlMoveListFirstChild(c, d, r), c);  // onto the run's parent is outside the run
    expect("r(c(c1) d a(a1 a2) b)");
    EXPECT_EQ(xmlMoveList(d, c, XML_PLACE_LEFT, b), nullptr);  // last not right of first
    EXPECT_EQ(xmlMoveList(a1, c, XML_PLACE_LEFT, b), nullptr);  // ends under different parents
    EXPECT_EQ(xmlMoveList(nullptr, nullptr, XML_PLACE_DETACH, nullptr), nullptr);
    expect("r(c(c1) d a(a1 a2) b)");
}

TEST_F(XmlPlace, NewDocumentCommentThenRoot) {
    // The tool: a comment data node, then the root moved right of it.
    xmlNode* comment = xmlNewData(nullptr, ctx, "\n<!-- made -->");
    EXPECT_EQ(xmlMoveListRight(r, nullptr, comment), r);
    EXPECT_EQ(comment->right, r);
    EXPECT_EQ(r->left, comment);
    EXPECT_EQ(r->parent, nullptr);
}

TEST_F(XmlPlace, CopiesAreDeepAndLeaveTheSource) {
    xmlSetAttribute(a, ctx, "k", "v");
    xmlSetAttribute(a, ctx, "k2", "v2");
    xmlNewData(a1, ctx, "text");
    xmlNode* copy = xmlDuplicateAfterLast(a, b, ctx, a1);
    ASSERT_NE(copy, nullptr);
    expect("r(a(a1('text') a2 a(a1('text') a2) b) b c(c1) d)");
    EXPECT_NE(copy, a);
    EXPECT_NE(copy->id, a->id);
    EXPECT_STREQ(FirstAttribute(copy)->next->value, "v2");
    EXPECT_NE(FirstAttribute(copy)->value, FirstAttribute(a)->value);  // own copies
    EXPECT_EQ(xmlListCmp(a1, xmlGetRSib(a1), copy->fchild, nullptr, 0, 0), 0);

    // Into another context, detached.
    xmlContext* other = xmlCreateContext();
    xmlNode* away = xmlDuplicateDetached(c, nullptr, other, nullptr);
    ASSERT_NE(away, nullptr);
    EXPECT_EQ(shape(away), "c(c1) d");
    EXPECT_EQ(xmlNodeContext(away), other);
    EXPECT_EQ(xmlNodeContext(away->fchild), other);
    EXPECT_EQ(xmlListCmp(c, nullptr, away, nullptr, 0, 0), 0);
    EXPECT_EQ(xmlDuplicateRight(c, c, other, nullptr), nullptr);  // a target is needed
    DeleteContext(other);
    expect("r(a(a1('text') a2 a(a1('text') a2) b) b c(c1) d)");
}

TEST_F(XmlPlace, DeleteRuns) {
    EXPECT_EQ(xmlDeleteList(nullptr, nullptr, ctx), -1);
    xmlSetAttribute(c, ctx, "k", "v");
    EXPECT_EQ(xmlDeleteList(b, c, ctx), 0);
    expect("r(a(a1 a2) d)");
    traced().clear();
    EXPECT_EQ(xmlGetType(c1), -1);  // the subtree went with it
    EXPECT_NE(traced().find("Free Node Access ***:xmlGetType"), std::string::npos);
    EXPECT_EQ(xmlDeleteList(a1, nullptr, ctx), 0);  // a node and all its right siblings
    expect("r(a d)");
    EXPECT_EQ(xmlDeleteList(nullptr, d, ctx), 0);
    expect("r");
    EXPECT_EQ(xmlDeleteList(r, r, nullptr), -1);
    EXPECT_EQ(xmlDeleteList(r, r, ctx), 0);
    EXPECT_FALSE(NodeIsValid(r));
}

}  // namespace
