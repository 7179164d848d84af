// split_words and its forms.
#include "platform/text/split_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

Words collect(char** array) {
    Words w;
    for (int i = 0; array[i]; ++i) w.push_back(array[i]);
    return w;
}

struct SplitCase {
    const char* text;
    const char* separators;
    const char* trim;
    int flags;
    Words words;
};

TEST(SplitWords, Rules) {
    const SplitCase cases[] = {
        // empty words between separators, dropped with flag 1
        {"a,,b", ",", "", 0, {"a", "", "b"}},
        {"a,,b", ",", "", SPLIT_NO_EMPTY, {"a", "b"}},
        {",a", ",", "", 0, {"", "a"}},
        {"a,", ",", "", 0, {"a"}},
        {"a,,", ",", "", 0, {"a", ""}},
        {"", ",", "", 0, {}},
        // trim set: skipped before, cut after, kept inside
        {"a , b", ",", " ", 0, {"a", "b"}},
        {"  a b  ,\tc ", ",", " \t", 0, {"a b", "c"}},
        {"a, ,b", ",", " ", 0, {"a", "", "b"}},
        {"   ", ",", " ", 0, {}},
        // a separator that is also a trim character makes no empty word
        {"a  b", " ", " ", 0, {"a", "b"}},
        // quotes
        {"a \"b c\" d", " ", "", SPLIT_QUOTES, {"a", "\"b c\"", "d"}},
        {"a \"b c\" d", " ", "", 0, {"a", "\"b", "c\"", "d"}},
        {"'x,y',\"p,q\"", ",", "", SPLIT_QUOTES, {"'x,y'", "\"p,q\""}},
        {"\"it's here\" x", " ", "", SPLIT_QUOTES, {"\"it's here\"", "x"}},
        {"\"a\"b c\"", " ", "", SPLIT_QUOTES, {"\"a\"b c\""}},   // closes only before a separator
        {"a\"b c\"", " ", "", SPLIT_QUOTES, {"a\"b", "c\""}},    // opens only at a word start
        {"'open to end", " ", "", SPLIT_QUOTES, {"'open to end"}},
    };
    for (const SplitCase& c : cases) {
        char** block = split_words_alloc(c.text, c.separators, c.trim, c.flags);
        ASSERT_NE(block, nullptr) << c.text;
        EXPECT_EQ(collect(block), c.words) << "text [" << c.text << "] flags " << c.flags;
        split_words_free(block);
    }
}

TEST(SplitWords, CountingPassLeavesTextAlone) {
    char text[] = "a,b,,c";
    int count = -1, length = -1;
    split_words(nullptr, text, ",", "", &count, 0, SPLIT_COUNT, &length);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(length, 6);
    EXPECT_STREQ(text, "a,b,,c");
}

TEST(SplitWordsAlloc, FixedForms) {
    EXPECT_EQ(split_words_alloc(nullptr), nullptr);
    EXPECT_EQ(split_words_alloc(nullptr, ",", "", 0), nullptr);

    // blank and tab, no empty words, quotes honoured
    char** block = split_words_alloc(" one\ttwo  'three four' ");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(collect(block), (Words{"one", "two", "'three four'"}));
    split_words_free(block);

    block = split_words_alloc("a,,b", ",", "", true);
    EXPECT_EQ(collect(block), (Words{"a", "b"}));
    split_words_free(block);
    block = split_words_alloc("a,,b", ",", "", false);
    EXPECT_EQ(collect(block), (Words{"a", "", "b"}));
    split_words_free(block);
    split_words_free(nullptr);
}

TEST(SplitWordsInto, LimitsLeaveRoomForTheEnds) {
    char text[] = "a b c";
    char* array[8];
    int count = -1;
    // three words need a fourth entry for the final NULL
    EXPECT_EQ(split_words_into(text, nullptr, array, 3, 0, " ", "", 0, &count), nullptr);
    EXPECT_STREQ(text, "a b c");
    // the copy needs room for the text and its NUL
    char copy[5];
    EXPECT_EQ(split_words_into(text, copy, array, 8, 5, " ", "", 0, &count), nullptr);
    EXPECT_EQ(split_words_into(nullptr, nullptr, array, 8, 0, " ", "", 0, &count), nullptr);

    char big_copy[6];
    ASSERT_EQ(split_words_into(text, big_copy, array, 4, 6, " ", "", 0, &count), array);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(collect(array), (Words{"a", "b", "c"}));
    EXPECT_EQ(array[0], big_copy);
    EXPECT_STREQ(text, "a b c");  // the copy was split, not the text
}

TEST(SplitWordsInto, FixedFormsSplitTheTextItself) {
    char* array[8];
    int count = -1;

    char t1[] = "a , ,b";  // trim blank and tab, flags 0
    ASSERT_NE(split_words_into(t1, nullptr, array, 8, 0, ",", &count), nullptr);
    EXPECT_EQ(collect(array), (Words{"a", "", "b"}));
    EXPECT_EQ(array[0], t1);

    char t2[] = "x;;y";
    ASSERT_NE(split_words_into(t2, array, 8, ";", "", true), nullptr);
    EXPECT_EQ(collect(array), (Words{"x", "y"}));

    char t3[] = "\tp  \"q r\" ";  // blank and tab as separators and trim set
    ASSERT_NE(split_words_into(array, t3, SPLIT_QUOTES, 8, &count), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(collect(array), (Words{"p", "\"q r\""}));
    char t4[] = "p q";
    EXPECT_EQ(split_words_into(array, t4, 0, 2, &count), nullptr);
}

}  // namespace
