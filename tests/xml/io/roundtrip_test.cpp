// Read and written back: the fixture's written form byte for byte, stable
// over a second round, multi-line texts kept.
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

}  // namespace
