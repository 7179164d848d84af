// Read and written back: the fixture's written form byte for byte, stable
// over a second round, multi-line texts kept; texts beyond ASCII held in
// the Vmc form and written back as they came.
#include <string>

#include "io_support.h"

using xt::render;
using xt::written;

namespace {

class RoundTripTest : public xt::XmlIo {};

TEST_F(RoundTripTest, FixtureWrittenInTheIndentedLayout) {
    xmlNode* first = read(xt::fixture("request.xml"));
    ASSERT_NE(first, nullptr) << error;
    std::string out = written(first, 1);
    EXPECT_EQ(out, xt::fixture("request_written.xml"));

    xmlNode* again = read(out);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(render(again), render(first));
    EXPECT_EQ(written(again, 1), out);
}

TEST_F(RoundTripTest, FlatLayoutKeepsTheTree) {
    xmlNode* first = read(xt::fixture("request.xml"));
    ASSERT_NE(first, nullptr) << error;
    std::string flat = written(first, 0);
    xmlNode* again = read(flat);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(render(again), render(first));
    EXPECT_EQ(written(again, 0), flat);
}

// Every kind of text, pure ASCII or not, next to one another.
TEST_F(RoundTripTest, TextsBeyondAsciiAreConvertedBothWays) {
    const std::string doc =
        "<?xml version=\"1.0\"?>\n"
        "<R\xc3\xa9 n\xc3\xa9=\"caf\xc3\xa9 &amp; \xe2\x82\xac\" plain=\"x&lt;y\">\n"
        "\t<T>na\xc3\xafve \xf0\x9f\x98\x80</T>\n"
        "\t<T>ascii only</T>\n"
        "\t<?pi \xc3\xa9t\xc3\xa9?>\n"
        "</R\xc3\xa9>\n";
    xmlNode* first = read(doc);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_STREQ(first->text, "R\xe9");
    const xmlAttribute* a = first->attr;
    EXPECT_STREQ(a->name, "n\xe9");
    const std::string value = a->value;
    ASSERT_EQ(value.size(), 11u);
    EXPECT_EQ(value.substr(0, 7), "caf\xe9 & ");
    EXPECT_EQ(static_cast<unsigned char>(value[7]), 0x9B);  // the euro sign: escape and three bytes
    EXPECT_STREQ(a->next->value, "x<y");
    EXPECT_EQ(render(first->fchild->right), "E(T [D(ascii only)]) P(pi \xe9t\xe9)");

    const std::string out = written(first, 1);
    EXPECT_EQ(out,
              "<?xml version=\"1.0\"?>\n"
              "<R\xc3\xa9\n\tn\xc3\xa9=\"caf\xc3\xa9 &amp; \xe2\x82\xac\"\n\tplain=\"x&lt;y\">\n"
              "\t<T>na\xc3\xafve \xf0\x9f\x98\x80</T>\n"
              "\t<T>ascii only</T>\n"
              "\t<?pi \xc3\xa9t\xc3\xa9?>\n"
              "</R\xc3\xa9>\n");
}

}  // namespace
