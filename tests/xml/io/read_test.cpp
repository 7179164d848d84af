// The reader from buffers: the tree it builds, its messages, its limits and
// its conversion buffers.
#include <cctype>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "io_support.h"

using xt::render;

namespace {

// Feeds small documents to the buffer reader and compares the resulting tree, message or converter
// calls with exact expected values. Most tests flatten the tree with render(), so one string
// covers node kinds, order, attributes and nesting. The conversion tests pass their own functions
// to xmlReadFromBufferConv; two of these log into the shared vector seen, which has to be cleared
// before a read whose log is checked. Reads within one test share its context, so a failed read
// must leave that context usable for the next.
class ReadTest : public xt::XmlIo {};

TEST_F(ReadTest, FixtureBuildsTopLevelRunWithLinesAsDataNodes) {
    xmlNode* first = read(xt::fixture("request.xml"));
    ASSERT_NE(first, nullptr) << error;
    // SetUp puts "x" into error, so an empty string here shows that a successful read clears it.
    EXPECT_STREQ(error, "");
    EXPECT_EQ(render(first),
              "P(setup mode=fast) "
              "E(RDBMS_INSTALLATION QHV=/opt/q RDBMS=informix ["
              "E(ACTION DBADM_DATABASE_ADD=) "
              "E(DB_ERROR ERROR_CODE= ERROR_MESSAGE=a & b <c> \"q\" 's') "
              "E(NOTE [D(first line) D(  second line indented) D(third line)]) "
              "E(EMPTY) "
              "E(MIXED [D(text) E(B) D(tail)])])");
    // Top-level nodes are siblings without a parent; the pseudo root is gone.
    EXPECT_EQ(first->parent, nullptr);
    EXPECT_EQ(first->right->parent, nullptr);
    EXPECT_EQ(first->right->left, first);
    EXPECT_EQ(first->right->fchild->parent, first->right);
}

// The line of two blanks between the newlines yields no node, while the tab before B is kept as
// part of its line.
TEST_F(ReadTest, TextPiecesJoinWithinALine) {
    // Entities, CDATA and character references arrive as separate pieces.
    xmlNode* first = read("<a>x &amp; y<![CDATA[ <z> ]]>&#65;\n  \n\tB</a>");
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(render(first), "E(a [D(x & y <z> A) D(\tB)])");
}

// Target and data are joined by one blank and further blanks in the data stay. The blank is there
// even without data, hence "b " for <?b?>. The comment and the newline outside the element leave
// no node.
TEST_F(ReadTest, ProcessingInstructionsAroundTheDocumentElement) {
    xmlNode* first = read("<?a one?><r><?in x  y?></r><?b?>\n<!-- c -->");
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(render(first), "P(a one) E(r [P(in x  y)]) P(b )");
}

struct ErrorCase {
    const char* name;
    std::string text;
    const char* message;
};

TEST_F(ReadTest, ErrorsLeaveNoNodesAndAMessage) {
    // Lines count from 1 and columns from 0: the second x in the duplicate attribute case is the
    // tenth character, so Col: 9. For the mismatched tag the column is that of the name behind
    // "</". An error code without a text gives a message without a position.
    const ErrorCase cases[] = {
        {"empty", "", "Line: 1;Col: 0; no element found"},
        {"junk", "<a/><b/>", "Line: 1;Col: 4; junk after document element"},
        {"third line", "<a>\n<b>\n</a>", "Line: 3;Col: 2; mismatched tag"},
        {"duplicate attribute", "<a x='1' x='2'/>", "Line: 1;Col: 9; duplicate attribute"},
        {"bad UTF-8", "<a>\xff</a>", "Line: 1;Col: 3; not well-formed (invalid token)"},
        {"code without a text", "<a><![CDATA[x", "unknown parser error message 20"},
        {"declaration inside", "<a><?xml version='1.0'?></a>",
         "Line: 1;Col: 3; XML or text declaration not at start of entity"},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(read(c.text), nullptr) << c.name;
        EXPECT_STREQ(error, c.message) << c.name;
    }
}

std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) s += "<e>";
    for (int i = 0; i < depth; i++) s += "</e>";
    return s;
}

TEST_F(ReadTest, StackHolds254NestedElements) {
    xmlNode* first = read(nested(254));
    ASSERT_NE(first, nullptr) << error;
    int depth = 0;
    // Each level has a single child, so following fchild alone counts the whole depth.
    for (xmlNode* n = first; n; n = n->fchild) depth++;
    EXPECT_EQ(depth, 254);
    EXPECT_EQ(read(nested(255)), nullptr);
    EXPECT_STREQ(error, "No more stack entries available");
}

TEST_F(ReadTest, FailedReadsLeaveNoNodesBehind) {
    // Returns whether the read succeeded, the nodes made and the nodes deleted, both counted from
    // trace lines. The trace text is shared, so it is cleared first, and the hook comes off right
    // after the read.
    auto count = [&](const char* doc) {
        xt::traced().clear();
        xmlSetTraceHook(xt::collect_trace);
        xmlNode* first = read(doc);
        xmlSetTraceHook(nullptr);
        const std::string& l = xt::traced();
        int made = xt::occurrences(l, "NewElement:") + xt::occurrences(l, "NewPI:") +
                   xt::occurrences(l, "ParserCharData:");
        return std::make_tuple(first != nullptr, made, xt::occurrences(l, "DeleteList:"));
    };
    // Everything made by a failed read is deleted again (the pseudo root too).
    EXPECT_EQ(count("<?p?><a><b>text</b><c x='1'/>"), std::make_tuple(false, 6, 6));
    EXPECT_EQ(count("<a>one\ntwo</a><junk/>"), std::make_tuple(false, 4, 4));
    // A successful read deletes only the pseudo root.
    EXPECT_EQ(count("<a>t<b/></a>"), std::make_tuple(true, 4, 1));
}

// A converter that copies and remembers the size it was given per text.
std::vector<std::pair<std::string, int32_t>> seen;
// Logs the call before checking the size, so refused texts are recorded too. The size has to cover
// the NUL: 5 characters need a size of 6, otherwise the result is -2. The length returned leaves
// the NUL out.
int RecordingConverter(char* destination, const char* source, int32_t size) {
    seen.emplace_back(source, size);
    size_t n = strlen(source);
    if (static_cast<int32_t>(n) >= size) return -2;
    memcpy(destination, source, n + 1);
    return static_cast<int>(n);
}

// Refuses any text that starts with "bad", so a test chooses the failing spot by where it puts
// that word.
int FailingConverter(char* destination, const char* source, int32_t size) {
    if (strncmp(source, "bad", 3) == 0) return -1;
    return RecordingConverter(destination, source, size);
}

// A converter that makes upper-case ASCII letters lower-case.
int LowerCaseConverter(char* destination, const char* source, int32_t size) {
    size_t n = strlen(source);
    if (static_cast<int32_t>(n) >= size) return -2;
    // Runs up to and including n so that the NUL is copied as well. The cast to unsigned char is
    // needed because tolower is undefined for other negative values than EOF.
    for (size_t i = 0; i <= n; i++) destination[i] = static_cast<char>(tolower(static_cast<unsigned char>(source[i])));
    return static_cast<int>(n);
}

// To the parser A and a are different names, so there is no duplicate attribute error. After
// conversion the third attribute meets the first one and replaces its value in place: a=3 stays
// ahead of b=2. The second read shows that the converter does not carry over to the plain form.
TEST_F(ReadTest, NamesTheConverterMakesEqualShareOneAttribute) {
    const std::string doc = "<e A=\"1\" b=\"2\" a=\"3\"/>";
    xmlNode* e = xmlReadFromBufferConv(LowerCaseConverter, doc.data(), static_cast<int32_t>(doc.size()), ctx, error);
    ASSERT_NE(e, nullptr) << error;
    EXPECT_EQ(render(e), "E(e a=3 b=2)");
    // Names taken as they stand stay apart.
    e = xmlReadFromBuffer(doc.data(), static_cast<int32_t>(doc.size()), ctx, error);
    ASSERT_NE(e, nullptr) << error;
    EXPECT_EQ(render(e), "E(e A=1 b=2 a=3)");
}

TEST_F(ReadTest, LongTextsConvertThroughAnAllocatedBuffer) {
    for (int length : {5000, 6000}) {
        seen.clear();
        std::string text(static_cast<size_t>(length), 'x');
        std::string doc = "<a>" + text + "</a>";
        xmlNode* first = xmlReadFromBufferConv(RecordingConverter, doc.data(), static_cast<int32_t>(doc.size()), ctx, error);
        ASSERT_NE(first, nullptr) << error;
        EXPECT_EQ(xmlInputConverter, RecordingConverter);
        // One call for the element name and one for the text; the end tag adds none.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].first, text);
        // Room is twice the length plus one: 2 * 6000 + 1 = 12001. For 5000 that would be 10001,
        // which fits into 10240, and the converter is given that size instead.
        EXPECT_EQ(seen[1].second, length == 5000 ? 10240 : 12001);
        EXPECT_EQ(std::string(first->fchild->text), text);
    }
}

TEST_F(ReadTest, TextLongerThanTheInlineAreaStaysWhole) {
    std::string text;
    // Each round is 14 bytes of source but 10 bytes of text, as &amp; becomes one character; 5000
    // rounds give the 50000 checked below.
    for (int i = 0; i < 5000; i++) text += "abcdefghi&amp;";  // many pieces, 50000 bytes
    xmlNode* first = xmlReadFromBufferConv(nullptr, ("<a>" + text + "</a>").c_str(),
                                           static_cast<int32_t>(text.size() + 7), ctx, error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(strlen(first->fchild->text), 50000u);
}

TEST_F(ReadTest, ConversionFailureFailsTheRead) {
    // One document for each place a text is converted: element name, attribute name, attribute
    // value, character data and processing instruction.
    for (const char* doc : {"<bad/>", "<a bad='1'/>", "<a x='bad'/>", "<a>bad</a>", "<a><?bad?></a>"}) {
        EXPECT_EQ(xmlReadFromBufferConv(FailingConverter, doc, static_cast<int32_t>(strlen(doc)), ctx, error), nullptr)
            << doc;
        EXPECT_STREQ(error, "Conversion to LOCAL failed") << doc;
    }
}

// With its NUL the value takes 10241 bytes. Unlike character data, which may be far longer, it
// fails the read, with the same message as a failing converter.
TEST_F(ReadTest, LongAttributeValueIsRefusedNotCut) {
    std::string doc = "<a v='" + std::string(10240, 'v') + "'/>";
    EXPECT_EQ(read(doc), nullptr);
    EXPECT_STREQ(error, "Conversion to LOCAL failed");
}

// The entity names a file that is there, the fixture used above, so an empty element means it was
// not read, rather than not found. The reference is dropped without failing the read.
TEST_F(ReadTest, NoExternalEntityIsLoaded) {
    std::string doc = "<!DOCTYPE a [<!ENTITY e SYSTEM '" + std::string(ZELK_TEST_DATA) +
                      "/request.xml'>]><a>&e;</a>";
    xmlNode* first = read(doc);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(render(first), "E(a)");
}

}  // namespace
