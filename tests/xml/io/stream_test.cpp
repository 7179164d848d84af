// The reader from streams: documents one after the other in one stream, the
// stream left at the next document, and the file and memory stream objects.
#include <string>

#include "io_support.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "support/tempdir.h"

using xt::render;

namespace {

class StreamTest : public xt::XmlIo {
protected:
    // Reads documents from the file until one fails; their renderings and
    // the last message.
    std::string read_all(const std::string& content, const char* mode) {
        dir.write("in.xml", content);
        al_stream* s = sopen_local(dir.file("in.xml").c_str(), mode, -1);
        EXPECT_NE(s, nullptr);
        std::string out;
        while (xmlNode* first = xmlReadFromStream(s, ctx, error)) out += render(first) + " | ";
        sclose(s);
        return out + error;
    }
    zt::TempDir dir;
};

const char kTwo[] =
    "<?xml version=\"1.0\"?>\n<a x=\"1\">one</a>\n<?after?>\n"
    "<?xml version=\"1.0\"?>\n<b>two</b>\n";

TEST_F(StreamTest, TwoDocumentsReadOneAfterTheOther) {
    // Binary and text streams are put back at the second declaration.
    for (const char* mode : {"r", "rt"}) {
        EXPECT_EQ(read_all(kTwo, mode), "E(a x=1 [D(one)]) P(after ) | E(b [D(two)]) | Line: 1;Col: 0; no element found")
            << mode;
    }
}

TEST_F(StreamTest, ThreeDocumentsWithADeclarationAcrossAPieceBoundary) {
    // The first document is larger than one piece of the parser's buffer and
    // the stream's buffer, so the next declaration straddles reads.
    std::string big = "<?xml version=\"1.0\"?><a>";
    while (big.size() < 0x8000 - 10) big += "<e v='1'>text</e>\n";
    big += "</a>";
    std::string content = big + "<?xml version='1.0'?><b/><?xml version='1.0'?><c/>";
    for (const char* mode : {"r", "rt"}) {
        std::string out = read_all(content, mode);
        EXPECT_EQ(out.substr(out.find("]) | ") + 5), "E(b) | E(c) | Line: 1;Col: 0; no element found") << mode;
    }
}

TEST_F(StreamTest, JunkAfterTheDocumentStaysAnError) {
    EXPECT_EQ(read_all("<a/>\n<b/>", "r"), "Line: 2;Col: 0; junk after document element");
    EXPECT_EQ(read_all("", "r"), "Line: 1;Col: 0; no element found");
}

TEST_F(StreamTest, ErrorPositionIsTheSameFromAFileAndFromPieces) {
    // A file is parsed in one piece, a memory stream object in many: the
    // error far into the document is reported at the same line and column.
    std::string content = "<?xml version=\"1.0\"?>\n<a>\n";
    for (int i = 0; i < 4000; i++) content += "\t<e v=\"" + std::to_string(i) + "\">text</e>\n";
    content += "\t<e v=\"x\"></f>\n</a>\n";
    const std::string want = "Line: 4003;Col: 12; mismatched tag";
    EXPECT_EQ(read_all(content, "r"), want);
    xmlMemStream m = {{&xmlMemStreamOps}, content.data(), static_cast<int32_t>(content.size()), content.data(),
                      static_cast<int32_t>(content.size()), 0};
    EXPECT_EQ(xmlReadFromOps(nullptr, ctx, error, &m.head), nullptr);
    EXPECT_EQ(std::string(error), want);
}

TEST_F(StreamTest, MemoryStreamObjectReadsAndIsLeftAtTheNextDocument) {
    std::string content = kTwo;
    xmlMemStream m = {{&xmlMemStreamOps}, content.data(), static_cast<int32_t>(content.size()), content.data(),
                      static_cast<int32_t>(content.size()), 0};
    xmlNode* first = xmlReadFromOps(nullptr, ctx, error, &m.head);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(render(first), "E(a x=1 [D(one)]) P(after )");
    EXPECT_EQ(m.total, static_cast<int32_t>(content.find("<?xml", 5)));
    first = xmlReadFromOps(nullptr, ctx, error, &m.head);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(render(first), "E(b [D(two)])");
}

TEST_F(StreamTest, BufferFormEndsAtAFollowingDeclarationToo) {
    xmlNode* first = read(kTwo);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(render(first), "E(a x=1 [D(one)]) P(after )");
}

}  // namespace
