// The writer: the written layout, escaping, its destinations (buffer,
// memory, stream objects, platform streams) and its results for bad texts
// and refused writes; the UTF-8 checks behind them.
#include <cstring>
#include <string>

#include "io_support.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "support/tempdir.h"
#include "xml/xml_ascii.h"
#include "xml/xml_write_int.h"

using xt::written;

namespace {

const std::string kDecl = "<?xml version=\"1.0\"?>";

class WriteTest : public xt::XmlIo {
protected:
    // The comment node, then R (A = x&y) holding a childless C.
    xmlNode* sample() {
        xmlNode* comment = NewData(nullptr, ctx, "\n<!-- c -->");
        xmlNode* root = NewElement(nullptr, ctx, "R");
        xmlSetAttribute(root, ctx, "A", "x&y");
        NewElement(root, ctx, "C");
        xmlMoveListRight(root, nullptr, comment);
        return comment;
    }
    // The document through a stream object (into stream) and into a
    // caller's buffer: the same bytes, or the same failure; the buffer's result.
    int32_t written_both_ways(xmlNode* root, int indent, int round, std::string& stream) {
        static char area[1 << 20];
        stream = written(root, indent);
        int32_t n = xmlWriteToBuffer(area, sizeof area, root, nullptr, indent);
        if (n < 0)
            EXPECT_EQ(stream, "<result " + std::to_string(n) + ">") << "round " << round;
        else
            EXPECT_EQ(stream, std::string(area, static_cast<size_t>(n))) << "round " << round;
        return n;
    }
};

TEST_F(WriteTest, IndentedAndFlatLayouts) {
    xmlNode* first = sample();
    EXPECT_EQ(written(first, 1), kDecl + "\n<!-- c -->\n<R\n\tA=\"x&amp;y\">\n\t<C/>\n</R>\n");
    EXPECT_EQ(written(first, 0), kDecl + "\n<!-- c --><R A=\"x&amp;y\"><C/></R>");
    // A NULL first node starts at the first sibling of the last one.
    EXPECT_EQ(written(nullptr, 0, first->right), written(first, 0));
    // The run ends at the last node given.
    EXPECT_EQ(written(first, 0, first), kDecl + "\n<!-- c -->");
}

TEST_F(WriteTest, ElementShapes) {
    xmlNode* root = NewElement(nullptr, ctx, "R");
    xmlNode* with_attrs = NewElement(root, ctx, "C");
    xmlSetAttribute(with_attrs, ctx, "k", "v");
    xmlSetAttribute(with_attrs, ctx, "m", "<'\">");
    NewElement(root, ctx, "D");
    xmlNewDataElement(root, ctx, "T", "a<b");
    EXPECT_EQ(written(root, 1), kDecl +
                                    "\n<R>"
                                    "\n\t<C\n\t\tk=\"v\"\n\t\tm=\"&lt;&apos;&quot;&gt;\"\n\t/>"
                                    "\n\t<D/>"
                                    "\n\t<T>a&lt;b</T>"
                                    "\n</R>\n");
    EXPECT_EQ(written(root, 0), kDecl + "<R><C k=\"v\" m=\"&lt;&apos;&quot;&gt;\"/><D/><T>a&lt;b</T></R>");
}

TEST_F(WriteTest, DeepIndentation) {
    xmlNode* root = NewElement(nullptr, ctx, "e");
    xmlNode* n = root;
    for (int i = 0; i < 20; i++) n = NewElement(n, ctx, "e");
    std::string out = written(root, 1);
    EXPECT_NE(out.find("\n" + std::string(20, '\t') + "<e/>\n" + std::string(19, '\t') + "</e>"), std::string::npos);
    EXPECT_EQ(out.find(std::string(21, '\t')), std::string::npos);
}

TEST_F(WriteTest, ProcessingInstructionAndDoctype) {
    xmlNode* pi = NewPI(nullptr, ctx, "a\"b");
    EXPECT_EQ(written(pi, 1), kDecl + "\n<?a&quot;b?>\n");
    xmlNode* dtd = xmlNewNode(nullptr, ctx, "doc", XML_TYPE_DTD);
    xmlSetAttribute(dtd, ctx, "NAMEURL", "doc.dtd");
    EXPECT_EQ(written(dtd, 0), kDecl + "<!DOCTYPE doc SYSTEM \"doc.dtd\">");
    xmlSetAttribute(dtd, ctx, "NAMEPUBLICID", "-//x//");
    EXPECT_EQ(written(dtd, 0), kDecl + "<!DOCTYPE doc PUBLIC \"-//x//\" \"doc.dtd\">");
}

TEST_F(WriteTest, InvalidTextInsideAnElementStopsTheWrite) {
    xmlNode* root = NewElement(nullptr, ctx, "R");
    NewData(root, ctx, "ab\x01" "cd");
    NewElement(nullptr, ctx, "later");
    char buffer[256];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(xmlWriteToBuffer(buffer, sizeof buffer, root, nullptr, 0), -4);
    std::string expect = kDecl + "<R>ab";
    EXPECT_EQ(std::string(buffer, expect.size() + 1), expect + "#");
    // The same text at top level is written unchecked.
    xmlNode* top = NewData(nullptr, ctx, "ab\x01" "cd");
    EXPECT_EQ(written(top, 0), kDecl + "ab\x01" "cd");
    // And in an attribute value it fails the same way.
    xmlNode* a = NewElement(nullptr, ctx, "A");
    xmlSetAttribute(a, ctx, "v", "\x02");
    EXPECT_EQ(written(a, 0), "<result -4>");
}

TEST_F(WriteTest, BufferAndMemoryTooSmall) {
    xmlNode* first = sample();
    std::string full = written(first, 1);
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(xmlWriteToBuffer(buffer, 30, first, nullptr, 1), -3);
    EXPECT_EQ(std::string(buffer, 31), full.substr(0, 30) + "#");
    EXPECT_EQ(xmlWriteToBuffer(buffer, 20, first, nullptr, 1), -2);
    char exact[256];
    EXPECT_EQ(xmlWriteToBuffer(exact, static_cast<int32_t>(full.size()), first, nullptr, 1),
              static_cast<int32_t>(full.size()));
    EXPECT_EQ(std::string(exact, full.size()), full);

    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(xmlWriteToMemory(buffer, 30, first, nullptr, 1), static_cast<int32_t>(full.size()));
    EXPECT_EQ(std::string(buffer, 31), full.substr(0, 30) + "#");
}

TEST_F(WriteTest, BadNodesAndMissingRun) {
    xt::traced().clear();
    xmlSetTraceHook(xt::collect_trace);
    alignas(8) char fake[64] = {};
    xmlNode* freed = NewElement(nullptr, ctx, "gone");
    xmlDeleteList(freed, freed, ctx);
    char buffer[64];
    EXPECT_EQ(xmlWriteToBuffer(buffer, sizeof buffer, reinterpret_cast<xmlNode*>(fake), nullptr, 0), -1);
    EXPECT_EQ(xmlWriteToBuffer(buffer, sizeof buffer, freed, nullptr, 0), -1);
    EXPECT_EQ(xmlWriteToBuffer(buffer, sizeof buffer, nullptr, nullptr, 0), -1);
    xmlSetTraceHook(nullptr);
    const std::string& lines = xt::traced();
    EXPECT_EQ(xt::occurrences(lines, "Invalid Node Access ***:xmlWriteTo*"), 1) << lines;
    EXPECT_EQ(xt::occurrences(lines, "Free Node Access ***:xmlWriteTo*"), 1) << lines;
}

// A stream object that takes at most limit bytes in all and records them.
struct Sink {
    xmlStreamObject head;
    std::string bytes;
    size_t limit;
    int calls;
};
int32_t SinkWrite(void* self, const void* data, int32_t length) {
    Sink* s = reinterpret_cast<Sink*>(self);
    s->calls++;
    size_t take = std::min(static_cast<size_t>(length), s->limit - s->bytes.size());
    s->bytes.append(static_cast<const char*>(data), take);
    return static_cast<int32_t>(take);
}
const xmlStreamOps kSinkOps = {nullptr, SinkWrite, nullptr, nullptr, nullptr};

TEST_F(WriteTest, StreamObjectsGetWholeBuffersAndLargePiecesDirectly) {
    xmlNode* root = NewElement(nullptr, ctx, "R");
    std::string big(100000, 'b');
    xmlNewDataElement(root, ctx, "T", big.c_str());
    for (int i = 0; i < 12000; i++) NewElement(root, ctx, "x");
    std::string full = written(root, 1);
    ASSERT_GT(full.size(), 2u * XML_WRITE_BUFFER + big.size());

    Sink all = {{&kSinkOps}, "", SIZE_MAX, 0};
    EXPECT_EQ(xmlWriteToOps(&all.head, root, 1, nullptr), static_cast<int32_t>(full.size()));
    EXPECT_EQ(all.bytes, full);
    EXPECT_LE(all.calls, 5);

    // A stream that refuses bytes is dropped: -3, nothing more is offered.
    Sink refusing = {{&kSinkOps}, "", 1000, 0};
    EXPECT_EQ(xmlWriteToOps(&refusing.head, root, 1, nullptr), -3);
    EXPECT_EQ(refusing.bytes, full.substr(0, 1000));
    EXPECT_EQ(refusing.calls, 1);
}

// A buffer of the caller's and a stream object's buffer are written along
// different roads; over random texts (markup, tabs and line ends, a rare
// control that fails the write, lengths across blocks, documents across
// the stream buffer) both give the same bytes and results.
TEST_F(WriteTest, CallersBufferAndStreamBufferAgree) {
    const char alphabet[] = "ab Z09&<>\"'\t\n\r;#=/\x7f";
    unsigned seed = 11;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto text = [&](bool control) {
        std::string t(next(70), 'x');
        for (char& c : t) c = next(3) ? static_cast<char>('a' + next(26)) : alphabet[next(sizeof alphabet - 1)];
        if (control && !t.empty()) t[next(static_cast<unsigned>(t.size()))] = '\x01';
        return t;
    };
    for (int round = 0; round < 300; round++) {
        bool big = round % 50 == 0;
        xmlNode* root = NewElement(nullptr, ctx, text(false).substr(0, 8).insert(0, "r").c_str());
        for (int e = 0, n = big ? 3000 : 1 + static_cast<int>(next(8)); e < n; e++) {
            xmlNode* child = NewElement(root, ctx, "e");
            for (int a = 0, m = static_cast<int>(next(4)); a < m; a++)
                xmlSetAttribute(child, ctx, ("k" + std::to_string(a)).c_str(), text(!big && next(40) == 0).c_str());
            if (next(2)) NewData(child, ctx, text(!big && next(40) == 0).c_str());
        }
        int indent = round % 2;
        std::string stream;
        written_both_ways(root, indent, round, stream);
        if (big) {
            EXPECT_GT(stream.size(), 4u * XML_WRITE_BUFFER);
        }
        xmlDeleteList(root, root, ctx);
    }
}

// The same over element and attribute names (short, across blocks, beyond
// ASCII, with markup), nesting up to past the indentation piece, and stream
// objects that refuse bytes part-way: the stream gets a prefix of the
// document and the write ends in -3.
TEST_F(WriteTest, NamesDepthsAndRefusedBytesAgreeOnBothRoads) {
    const char* const names[] = {"a", "PARAMETER", "DBSPACE_NAME_1234", "n\xe9", "\xe9\xe8", "x<y&z",
                                 "a_name_that_runs_well_beyond_two_blocks_of_sixteen"};
    const char* const values[] = {"", "TRUE", "/data/chunk1 & spare", "caf\xe9 \"x\"", "'<>&\"",
                                  "tab\tand\nline\rend", "sixteen bytes!!!", "\xff"};
    unsigned seed = 5;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto pick = [&](const auto& table) { return table[next(sizeof table / sizeof table[0])]; };
    for (int round = 0; round < 200; round++) {
        xmlNode* root = NewElement(nullptr, ctx, pick(names));
        xmlNode* parent = root;
        // Every 20th document spans several of the stream's buffers.
        for (int e = 0, n = round % 20 == 0 ? 1500 : 1 + static_cast<int>(next(40)); e < n; e++) {
            xmlNode* child = NewElement(parent, ctx, pick(names));
            for (int a = 0, m = static_cast<int>(next(4)); a < m; a++)
                xmlSetAttribute(child, ctx, pick(names), next(300) ? pick(values) : "a control \x01 fails");
            if (next(3) == 0) NewData(child, ctx, pick(values));
            // Down a level most of the time, so that depths pass 16.
            parent = next(5) ? child : root;
        }
        int indent = static_cast<int>(next(2));
        std::string stream;
        int32_t n = written_both_ways(root, indent, round, stream);
        if (n > 0) {
            size_t limit = next(static_cast<unsigned>(n));
            Sink refusing = {{&kSinkOps}, "", limit, 0};
            EXPECT_EQ(xmlWriteToOps(&refusing.head, root, indent, nullptr), -3) << "round " << round;
            EXPECT_EQ(refusing.bytes, stream.substr(0, limit)) << "round " << round;
        }
        xmlDeleteList(root, root, ctx);
    }
}

TEST_F(WriteTest, PlatformStreamGetsTheIndentedDocument) {
    xmlNode* first = sample();
    zt::TempDir dir;
    al_stream* s = sopen_local(dir.file("out.xml").c_str(), "w", -1);
    ASSERT_NE(s, nullptr);
    std::string full = written(first, 1);
    EXPECT_EQ(xmlWriteToStream(s, first), static_cast<int32_t>(full.size()));
    sclose(s);
    EXPECT_EQ(zt::TempDir::read(dir.file("out.xml")), full);
}

TEST(Utf8Test, SequenceChecks) {
    struct Case {
        std::string bytes;
        int valid;
        int32_t kept;  // bytes before the first bad sequence
    };
    const Case cases[] = {
        {"plain text\t\r\n\x7f", 1, 14},
        {"a\x01", 0, 1},
        {"\xc3\xa9", 1, 2},
        {"\xc3", 0, 0},
        {"\xc3x", 0, 0},
        {"\x80", 0, 0},
        {"ok\xe2\x82\xac", 1, 5},
        {"\xe2\x82", 0, 0},
        {"\xed\x9f\xbf", 1, 3},
        {"\xed\xa0\x80", 0, 0},
        {"\xef\xbf\xbd", 1, 3},
        {"\xef\xbf\xbe", 0, 0},
        {"\xef\xbf\xbf", 0, 0},
        {"\xf0\x9f\x98\x80", 1, 4},
        {"\xf0\x9f\x98", 0, 0},
        {"\xf8\x80\x80\x80\x80", 0, 0},
        {"0123456789abcdef\x01", 0, 16},
    };
    for (const Case& c : cases) {
        int32_t n = static_cast<int32_t>(c.bytes.size());
        EXPECT_EQ(Utf8Check(c.bytes.data(), &n), c.valid) << c.bytes;
        EXPECT_EQ(n, c.valid ? static_cast<int32_t>(c.bytes.size()) : c.kept) << c.bytes;
    }
    char text[] = "a\x01\xc3\xa9\xe2\x82";
    EXPECT_EQ(Utf8Repair(text, static_cast<int32_t>(strlen(text)), '?'), 2);
    EXPECT_STREQ(text, "a?\xc3\xa9?");
    char empty[] = "";
    EXPECT_EQ(Utf8Repair(empty, 0, '?'), 0);
}

TEST(Utf8Test, TextServices) {
    EXPECT_EQ(xmlTextIsValid("plain"), 1);
    EXPECT_EQ(xmlTextIsValid(""), 1);
    EXPECT_EQ(xmlTextIsValid("a\x01"), 0);
    char clean[] = "clean text";
    EXPECT_EQ(xmlRepairText(clean, '_'), 0);
    EXPECT_STREQ(clean, "clean text");
    char dirty[] = "a\x01" "b\x1f";
    EXPECT_EQ(xmlRepairText(dirty, '_'), 2);
    EXPECT_STREQ(dirty, "a_b_");
}

// The text scans against a byte-by-byte reading, at every alignment and with
// the NUL at every place of a block.
TEST(XmlScan, AgreesWithTheByteRule) {
    const unsigned char alphabet[] = {'a', 'Z', ' ', '\t', '\n', '\r', '&', '<', '>', '"', '\'', 0x01, 0x1F, 0x7F, 0x80, 0xC3, 0xFF};
    unsigned seed = 7;
    alignas(16) char area[96];
    for (int round = 0; round < 20000; round++) {
        seed = seed * 1103515245u + 12345u;
        size_t offset = (seed >> 4) % 16, length = (seed >> 9) % 40;
        char* text = area + offset;
        unsigned want = 0;
        for (size_t i = 0; i < length; i++) {
            seed = seed * 1103515245u + 12345u;
            unsigned char c = alphabet[(seed >> 11) % sizeof alphabet];
            // Mostly plain bytes, so that runs without findings occur too.
            if ((seed >> 20) % 4) c = 'a' + (seed >> 24) % 26;
            text[i] = static_cast<char>(c);
            if (c >= 0x80) want |= XML_SCAN_HIGH;
            else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || strchr("&<>\"'", c)) want |= XML_SCAN_MARKUP;
        }
        text[length] = 0;
        // Bytes behind the NUL and in front of the text do not count.
        for (char* p = text + length + 1; p < area + sizeof area; p++) *p = '<';
        for (char* p = area; p < text; p++) *p = static_cast<char>(0xFF);
        size_t got_length = 0;
        ASSERT_EQ(xml_scan(text, &got_length), want) << "round " << round;
        ASSERT_EQ(got_length, length);
        got_length = 0;
        ASSERT_EQ(xml_scan_ascii(text, &got_length), !(want & XML_SCAN_HIGH)) << "round " << round;
        ASSERT_EQ(got_length, length);
    }
}

}  // namespace
