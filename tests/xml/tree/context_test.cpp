// Contexts, the node pool, interned texts and the node check.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "xml/tree/xml_fixture.h"

namespace {

using xt::traced;

// Tests the layer beneath the tree functions: how contexts are counted and deleted, how nodes are
// handed out and taken back, how texts are shared, and how a pointer is checked before use. A
// context gets its memory id with its first node, and short texts need that id, so the order of
// calls matters in several tests. Free nodes form a list linked through their right pointers,
// which free_count walks to show when a block is added or a node returns. Trace lines gather in
// one string for the whole process, so tests clear it before looking for a new line.
int free_count(const xmlContext* ctx) {
    int n = 0;
    for (const xmlNode* f = ctx->free_head; f; f = f->right) n++;
    return n;
}

TEST(XmlContext, ReferencesAndTraceLines) {
    traced().clear();
    // Set before the context is made, so that the line for its creation is caught.
    xmlSetTraceHook(xt::collect_trace);
    xmlContext* ctx = xmlCreateContext();
    ASSERT_NE(ctx, nullptr);
    // A new context has no memory id yet; it is made together with the first node further down.
    EXPECT_EQ(ctx->memid, 0);
    EXPECT_NE(traced().find(": Node 00000000, Context 0["), std::string::npos) << traced();
    // rfind with position 0 can only match at the start, so this checks that the collected text
    // begins with CreateContext.
    EXPECT_EQ(traced().rfind("CreateContext", 0), 0u);

    EXPECT_EQ(LinkContext(ctx), ctx);
    EXPECT_EQ(LinkContext(ctx), ctx);
    // A context starts with one reference, and the two links make it 3.
    EXPECT_EQ(ctx->refcount, 3);
    DeleteContext(ctx);  // count 3: only drops one
    EXPECT_EQ(ctx->refcount, 2);
    EXPECT_NE(traced().find("DeleteContext -> UnlinkContext"), std::string::npos);
    // The count goes from 2 to 1 without deleting; the context goes when the last reference does.
    UnlinkContext(ctx);
    EXPECT_EQ(ctx->refcount, 1);

    ASSERT_NE(xmlNewElement(nullptr, ctx, "a"), nullptr);
    EXPECT_NE(ctx->memid, 0);
    EXPECT_NE(traced().find("SetContextId"), std::string::npos);
    traced().clear();
    UnlinkContext(ctx);  // count 1: deletes
    EXPECT_NE(traced().find("UnlinkContext -> DeleteContext"), std::string::npos);
    // From here ctx is gone. The three calls that follow accept null and do nothing a test could
    // see.
    xmlSetTraceHook(nullptr);
    LinkContext(nullptr);
    UnlinkContext(nullptr);
    DeleteContext(nullptr);
}

class XmlPool : public xt::Context {};

TEST_F(XmlPool, BlocksOf100ThenOf10000AndFifoReuse) {
    std::vector<xmlNode*> nodes;
    nodes.push_back(AllocNode(ctx, nullptr));
    // The first request brings a block of 100 and takes one node from it.
    EXPECT_EQ(free_count(ctx), 99);
    for (int i = 1; i < 100; i++) nodes.push_back(AllocNode(ctx, nullptr));
    EXPECT_EQ(free_count(ctx), 0);
    // The 101st node finds the list empty and brings the second block, of 10000, which leaves
    // 9999.
    nodes.push_back(AllocNode(ctx, nullptr));
    EXPECT_EQ(free_count(ctx), 9999);
    // The check must accept nodes from both blocks, not only from the newest.
    for (xmlNode* n : nodes) EXPECT_TRUE(NodeIsValid(n));

    // Freed nodes are handed out again after the 9999 left, in free order.
    FreeNode(nodes[5], ctx);
    // Freed nodes join at the tail while new ones are taken from the head, so a stale pointer to a
    // freed node keeps being recognised for as long as possible.
    FreeNode(nodes[3], ctx);
    EXPECT_EQ(ctx->free_tail, nodes[3]);
    // Uses up the 9999 nodes ahead of the two freed ones; after that they come back as 5 and then
    // 3, the order in which they were freed.
    for (int i = 0; i < 9999; i++) AllocNode(ctx, nullptr);
    EXPECT_EQ(AllocNode(ctx, nullptr), nodes[5]);
    EXPECT_EQ(AllocNode(ctx, nullptr), nodes[3]);
}

TEST_F(XmlPool, IdsReleasedOrKeptAsFreed) {
    xmlNode* a = xmlNewElement(nullptr, ctx, "a");
    // The id is also the return value, so the out pointer may be null.
    int32_t id = xmlNodeHashId(a, nullptr);
    xmlNode* found = nullptr;
    EXPECT_EQ(xmlNodeFromHashId(id, &found), 0);
    EXPECT_EQ(found, a);
    // A null last node means up to the end of the run, which here is a alone.
    xmlDeleteList(a, nullptr, ctx);
    EXPECT_EQ(xmlNodeFromHashId(id, &found), -1);
    EXPECT_EQ(found, nullptr);
    // The released id is the next one handed out.
    EXPECT_EQ(xmlNodeHashId(xmlNewElement(nullptr, ctx, "b"), nullptr), id);

    // From now on a freed node's id is kept and not released, so an old id can be told from one
    // that was never given out.
    EXPECT_EQ(xmlSetKeepFreedIds(1), 1);
    xmlNode* c = xmlNewElement(nullptr, ctx, "c");
    int32_t cid = xmlNodeHashId(c, nullptr);
    xmlDeleteList(c, nullptr, ctx);
    EXPECT_EQ(xmlNodeFromHashId(cid, &found), 0);
    // A kept id leads to one shared marker instead of the old node, whose memory may already serve
    // another.
    EXPECT_EQ(found, xmlGetFreedNodeMarker());
    // Because c's id is still taken, the next node must get a different one.
    EXPECT_NE(xmlNodeHashId(xmlNewElement(nullptr, ctx, "d"), nullptr), cid);
    traced().clear();
    // The marker may be passed like any node: the check refuses it and reports a free node with id
    // 0.
    EXPECT_EQ(xmlGetType(found), -1);
    EXPECT_NE(traced().find("*** error *** Free Node Access ***:xmlGetType: Node 00000000"), std::string::npos)
        << traced();
    // The setting takes no context, so without this the tests that follow would run with kept ids
    // as well.
    xmlSetKeepFreedIds(0);
}

TEST_F(XmlPool, ParentWithoutChildrenRefusesAndNodeGoesBack) {
    xmlNode* data = xmlNewData(nullptr, ctx, "x");
    // Counted after the data node was made, so only the refused request could change the number.
    int before = free_count(ctx);
    EXPECT_EQ(AllocNode(ctx, data), nullptr);
    // The count is the same as before, so a refused parent does not cost the pool a node.
    EXPECT_EQ(free_count(ctx), before);
    EXPECT_EQ(data->fchild, nullptr);
}

class XmlText : public xt::Context {
protected:
    // Short texts cannot be interned before the context has a memory id, as XmlTextNoId shows, so
    // a node that is not otherwise used is allocated first.
    void SetUp() override {
        xt::Context::SetUp();
        AllocNode(ctx, nullptr);  // makes the memory id
    }
};

// Uses a bare context because the XmlText fixture would already have made the memory id.
TEST(XmlTextNoId, ShortTextBeforeMemoryIdFails) {
    xmlContext* ctx = xmlCreateContext();
    EXPECT_EQ(StringIntern("short", ctx), nullptr);
    DeleteContext(ctx);
}

TEST_F(XmlText, SameTextOnceCounted) {
    const char* a = StringIntern("name", ctx);
    const char* b = StringIntern("name", ctx);
    // Equal texts share one entry, so they can be compared by pointer; each interning adds a
    // reference that needs a release of its own.
    EXPECT_EQ(a, b);
    EXPECT_EQ(StringRefCount(a), 2);
    EXPECT_NE(StringIntern("other", ctx), a);
    StringRelease(a, ctx);
    EXPECT_EQ(StringRefCount(a), 1);
    StringRelease(a, ctx);
    // Gone: interning it again makes a fresh entry with one reference.
    EXPECT_EQ(StringRefCount(StringIntern("name", ctx)), 1);
    EXPECT_EQ(StringIntern(nullptr, ctx), nullptr);
}

// Thousands of texts interned and released at random against a model of
// their counts: the table grows and closes its gaps without losing a text.
TEST_F(XmlText, ManyTextsKeepTheirEntriesAndCounts) {
    // Holds for each live text the pointer first returned and the number of references that the
    // test still owns.
    std::map<std::string, std::pair<const char*, int>> model;
    unsigned seed = 12345;
    // A generator with a fixed seed, so every run takes the same steps. The comma first advances
    // the seed and then returns bits 8 to 23, as the lowest bits of such a generator repeat
    // quickly.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int step = 0; step < 40000; step++) {
        std::string text = "t" + std::to_string(next() % 6000);
        // The suffix makes the text at least 52 characters long, past the 47 that fit a slot, so
        // both kinds of storage take part.
        if (next() % 7 == 0) text += std::string(50, 'L');  // a long one
        auto it = model.find(text);
        if (it != model.end() && next() % 3 == 0) {
            // A release gives back one reference. At zero the model forgets the text, because
            // interning it again may give another pointer.
            StringRelease(it->second.first, ctx);
            if (--it->second.second == 0) model.erase(it);
            continue;
        }
        const char* s = StringInternN(text.data(), static_cast<int32_t>(text.size()), ctx);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s, text);
        if (it != model.end()) {
            // A live text must keep its address however often the table grows or closes a gap,
            // since nodes hold these pointers directly.
            ASSERT_EQ(s, it->second.first) << text;
            ++it->second.second;
        } else {
            model[text] = {s, 1};
        }
        ASSERT_EQ(StringRefCount(s), model[text].second);
    }
    // At the end every text still in the model is interned once more: the same pointer with one
    // more reference proves that none was lost on the way.
    for (auto& [text, entry] : model) {
        EXPECT_EQ(StringIntern(text.c_str(), ctx), entry.first) << text;
        EXPECT_EQ(StringRefCount(entry.first), entry.second + 1);
    }
}

// Texts of every length up to past three words that differ in one byte
// (the first, a middle one or the last, NUL among them) stay apart, and
// each is found again; released, each goes.
TEST_F(XmlText, TextsThatDifferInOneByteStayApart) {
    std::map<std::string, const char*> seen;
    for (size_t length = 0; length <= 40; length++) {
        std::string base(length, 'q');
        // Steps of 7 through 26 letters do not repeat within 26 places, so neighbouring bytes
        // differ and a mix-up of positions would show.
        for (size_t i = 0; i < length; i++) base[i] = static_cast<char>('a' + (i * 7) % 26);
        std::vector<std::string> texts = {base};
        for (size_t at : {size_t{0}, length / 2, length ? length - 1 : 0}) {
            // Length 0 has no byte to change, and all three positions come out as 0, so each is
            // skipped here.
            if (at >= length) continue;
            for (char c : {'\0', 'Z', '\xe9'}) {
                std::string t = base;
                t[at] = c;
                texts.push_back(t);
            }
        }
        for (const std::string& t : texts) {
            const char* s = StringInternN(t.data(), static_cast<int32_t>(t.size()), ctx);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(std::string(s, t.size()), t);
            // For lengths 1 and 2 the positions coincide, so the same text turns up again. emplace
            // then keeps the first pointer, which the new one must equal.
            auto [it, fresh] = seen.emplace(t, s);
            EXPECT_EQ(it->second, s) << length;
            EXPECT_EQ(StringRefCount(s), fresh ? 1 : 2) << length;
            // Gives back the extra reference of a repeated text, so each entry leaves the loop
            // with exactly one.
            if (!fresh) StringRelease(s, ctx);
        }
    }
    for (auto& [t, s] : seen) {
        // This lookup raises the count to 2, which is why two releases follow to remove the entry.
        EXPECT_EQ(StringInternN(t.data(), static_cast<int32_t>(t.size()), ctx), s);
        StringRelease(s, ctx);
        StringRelease(s, ctx);
    }
    // All gone: the texts come back as fresh entries with one reference.
    for (auto& [t, s] : seen)
        EXPECT_EQ(StringRefCount(StringInternN(t.data(), static_cast<int32_t>(t.size()), ctx)), 1) << t.size();
}

TEST_F(XmlText, ShortTextsTakeSlotsLongOnesBlocks) {
    std::string t47(47, 'x'), t48(48, 'y');
    StringIntern("first", ctx);  // makes the slot block
    // Counts the free slots. A free slot holds the pointer to the next one in its first bytes, so
    // the list needs no memory of its own.
    auto slots = [&] {
        int n = 0;
        for (xmlTextEntry* s = ctx->free_slots; s; s = *reinterpret_cast<xmlTextEntry**>(s)) n++;
        return n;
    };
    // Taken after "first" has made the slot block; before that there would be no free slots to
    // count.
    int before = slots();
    const char* s47 = StringIntern(t47.c_str(), ctx);
    // The border lies between these two texts: 47 characters still take a slot, while 48 get a
    // block of their own and leave the count alone.
    EXPECT_EQ(slots(), before - 1);
    const char* s48 = StringIntern(t48.c_str(), ctx);
    EXPECT_EQ(slots(), before - 1);
    EXPECT_EQ(t48, s48);
    StringRelease(s48, ctx);
    EXPECT_EQ(slots(), before - 1);
    StringRelease(s47, ctx);
    // Releasing the short text returns its slot; releasing the long one changed nothing here.
    EXPECT_EQ(slots(), before);
}

TEST_F(XmlText, ShortAttributesShareTheSlots) {
    // Interning the name "e" already takes a slot, so the starting count below is without it.
    xmlNode* e = NewElement(nullptr, ctx, "e");
    auto slots = [&] {
        int n = 0;
        for (xmlTextEntry* s = ctx->free_slots; s; s = *reinterpret_cast<xmlTextEntry**>(s)) n++;
        return n;
    };
    int before = slots();
    std::string long_value(60, 'v');
    ASSERT_EQ(xmlSetAttribute(e, ctx, "short", "1"), 0);
    EXPECT_EQ(slots(), before - 1);
    ASSERT_EQ(xmlSetAttribute(e, ctx, "long", long_value.c_str()), 0);  // a block of its own
    EXPECT_EQ(slots(), before - 1);
    // A later value of either is a block of its own; the slot stays taken.
    ASSERT_EQ(xmlSetAttribute(e, ctx, "short", "a later, longer value"), 0);
    ASSERT_EQ(xmlSetAttribute(e, ctx, "long", "2"), 0);
    EXPECT_EQ(slots(), before - 1);
    EXPECT_STREQ(xmlGetAttribute(e, "short"), "a later, longer value");
    EXPECT_STREQ(xmlGetAttribute(e, "long"), "2");
    // A copy's attributes are short now: a slot each. Deleting gives each
    // slot back once, and the block of "long" goes to the memory id.
    xmlNode* copy = xmlDuplicateDetached(e, e, ctx, nullptr);
    ASSERT_NE(copy, nullptr);
    // The copy takes one slot for each of its two attributes. Its name takes none, because it
    // shares the interned "e".
    EXPECT_EQ(slots(), before - 3);
    EXPECT_STREQ(xmlGetAttribute(copy, "short"), "a later, longer value");
    EXPECT_EQ(xmlDeleteAttribute(e, "short"), 0);
    // The slot of "short" comes back even though its value had long moved into a separate block.
    EXPECT_EQ(slots(), before - 2);
    EXPECT_EQ(xmlDeleteList(copy, copy, ctx), 0);
    // The copy returns its two slots. The name stays, as the original element still holds a
    // reference.
    EXPECT_EQ(slots(), before);
    EXPECT_EQ(xmlDeleteList(e, e, ctx), 0);
    EXPECT_EQ(slots(), before + 1);  // the name "e" is released too
}

TEST_F(XmlText, CountedBytesKeepEmbeddedNul) {
    const char bytes[4] = {'a', 'b', '\0', 'd'};
    // The length of 4 decides, not the NUL in third place, and a terminator is added after the
    // fourth byte.
    const char* s = StringInternN(bytes, 4, ctx);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(memcmp(s, bytes, 4), 0);
    EXPECT_EQ(s[4], '\0');
    EXPECT_EQ(StringInternN(bytes, 4, ctx), s);
    // Cut at its NUL the text would read "ab", so the two must remain separate entries.
    EXPECT_NE(StringIntern("ab", ctx), s);
}

// The node check: any pointer is judged safely, nothing outside our blocks is read.
class XmlNodeCheck : public xt::Context {};

TEST_F(XmlNodeCheck, BadPointersAreReportedAndRefused) {
    xmlNode* a = xmlNewElement(nullptr, ctx, "a");
    xmlNode* spare = a + 1;  // a slot of the block that was never handed out
    int on_stack = 0;
    // Real memory that belongs to the process but not to a node block: reading it would not crash,
    // so only the address check can reject it.
    void* heap = malloc(256);
    struct {
        const char* what;
        const void* pointer;
    } cases[] = {
        {"middle of a node", reinterpret_cast<const char*>(a) + 8},
        {"odd", reinterpret_cast<const char*>(a) + 1},
        {"stack", &on_stack},
        {"heap", heap},
        {"unused slot", spare},
        {"low address", reinterpret_cast<const void*>(uintptr_t{0x1000})},
        {"high address", reinterpret_cast<const void*>(~uintptr_t{0} - 63)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The casts only give the pointer the type the functions take; it is not dereferenced
        // here.
        auto* bad = static_cast<xmlNode*>(const_cast<void*>(c.pointer));
        traced().clear();
        EXPECT_FALSE(NodeIsValid(bad));
        EXPECT_EQ(xmlGetType(bad), -1);
        // Nothing of such a pointer may be read for the message, so id and context are printed as
        // -1.
        EXPECT_NE(traced().find("*** error *** Invalid Node Access ***:xmlGetType: Node ffffffff, Context -1[00]"),
                  std::string::npos)
            << traced();
        // Each function fails in its own type: null for a node, 0 for a count and -1 for a code.
        EXPECT_EQ(xmlGetParent(bad), nullptr);
        EXPECT_EQ(xmlGetNumChilds(bad), 0);
        EXPECT_EQ(xmlSetAttribute(bad, ctx, "n", "v"), -1);
        EXPECT_EQ(xmlNewElement(bad, ctx, "x"), nullptr);
        EXPECT_EQ(xmlDeleteList(bad, nullptr, ctx), -1);
        // Here the moved node is good and the target is not; the refusal has to come before a is
        // unlinked, and its shape is checked after the loop.
        EXPECT_EQ(xmlMoveListRight(a, nullptr, bad), nullptr);
        EXPECT_EQ(xmlFindFirst(bad, "a"), nullptr);
    }
    free(heap);
    EXPECT_EQ(xt::shape(a), "a");
    // NULL: the failure result without a trace.
    traced().clear();
    EXPECT_EQ(xmlGetType(nullptr), -1);
    // A count for null is 0, where the type query above gives -1.
    EXPECT_EQ(xmlGetRNumSib(nullptr), 0);
    EXPECT_EQ(traced(), "");
}

TEST_F(XmlNodeCheck, FreedNodesAndNodesOfDeletedContexts) {
    xmlNode* a = xmlNewElement(nullptr, ctx, "a");
    xmlNode* b = xmlNewElement(a, ctx, "b");
    // Frees b while its block stays with the context, so the check can still tell a freed node
    // from a foreign address.
    ASSERT_EQ(xmlDeleteList(b, nullptr, ctx), 0);
    traced().clear();
    // The temporary vector lives until the end of the whole statement, so the buffer is there
    // during the call.
    EXPECT_EQ(xmlGetNameValue(b, std::vector<char>(XML_NAME_BUFFER).data()), -1);
    EXPECT_NE(traced().find("*** error *** Free Node Access ***:xmlGetNameValue: Node 00000000"), std::string::npos)
        << traced();
    EXPECT_EQ(xmlGetNumChilds(a), 0);

    xmlContext* other = xmlCreateContext();
    xmlNode* gone = xmlNewElement(nullptr, other, "gone");
    // Shows that the node was good first, so the change below comes from deleting its context.
    ASSERT_TRUE(NodeIsValid(gone));
    DeleteContext(other);
    // Deleting a context takes its blocks out of the check, so its nodes become invalid and not
    // merely free.
    EXPECT_FALSE(NodeIsValid(gone));
    traced().clear();
    EXPECT_EQ(xmlGetRSib(gone), nullptr);
    EXPECT_NE(traced().find("Invalid Node Access"), std::string::npos) << traced();
}

TEST_F(XmlNodeCheck, NodesOfAnotherContextAreRefusedWhereTheyWouldMix) {
    xmlContext* other = xmlCreateContext();
    xmlNode* mine = xmlNewElement(nullptr, ctx, "mine");
    xmlNode* theirs = xmlNewElement(nullptr, other, "theirs");
    xmlNewData(theirs, other, "t");
    traced().clear();
    // The node is sound, but it belongs to another context than the one passed. Texts or children
    // from ctx would be left behind in it when either context is deleted.
    EXPECT_EQ(xmlSetAttribute(theirs, ctx, "n", "v"), -1);
    EXPECT_NE(traced().find("was created on context"), std::string::npos) << traced();
    EXPECT_EQ(xmlSetName(theirs, ctx, "x"), -1);
    EXPECT_EQ(xmlNewElement(theirs, ctx, "x"), nullptr);
    EXPECT_EQ(xmlRewriteDataElement(theirs, ctx, "c", "t"), -1);
    EXPECT_EQ(xmlDeleteList(theirs, nullptr, ctx), -1);
    // A move relinks the nodes themselves, so it is refused in both directions between contexts.
    EXPECT_EQ(xmlMoveListFirstChild(theirs, nullptr, mine), nullptr);
    EXPECT_EQ(xmlMoveListLastChild(mine, nullptr, theirs), nullptr);
    // For a copy the context passed must be the one of the target, and mine belongs to ctx.
    EXPECT_EQ(xmlDuplicateLastChild(theirs, nullptr, other, mine), nullptr);
    EXPECT_EQ(xt::shape(theirs), "theirs('t')");
    EXPECT_EQ(xt::shape(mine), "mine");

    // Copies across contexts are fine: the copy belongs to the target's context.
    xmlNode* copy = xmlDuplicateLastChild(theirs, nullptr, ctx, mine);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(xmlNodeContext(copy), ctx);
    EXPECT_EQ(xt::shape(mine), "mine(theirs('t'))");
    // The copy has its own nodes and texts in ctx, so it outlives the context it was copied from.
    DeleteContext(other);
    EXPECT_EQ(xt::shape(mine), "mine(theirs('t'))");
    EXPECT_TRUE(NodeIsValid(copy->fchild));
}

}  // namespace

// More node blocks than the block table first holds: the table grows and
// every node stays valid.
TEST(XmlContext, ManyNodeBlocksStayValid) {
    xmlContext* ctx = xmlCreateContext();
    xmlNode* root = xmlNewElement(nullptr, ctx, "root");
    ASSERT_NE(root, nullptr);
    std::vector<xmlNode*> nodes;
    // With 100 nodes in the first block and 10000 in each later one, the root and these 200000
    // children need 21 blocks.
    for (int i = 0; i < 200000; i++) nodes.push_back(xmlNewElement(root, ctx, "e"));
    // The first, middle and last nodes come from blocks made at different times, so they show that
    // earlier entries survive when the table grows.
    for (xmlNode* n : {nodes.front(), nodes[nodes.size() / 2], nodes.back()}) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(xmlCheckNode(n, ctx, "test"), 1);
    }
    // Drops the only reference, which deletes the context with all its nodes.
    UnlinkContext(ctx);
}
