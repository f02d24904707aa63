/*
 * Reads words and "key value" lines out of plain texts held in memory. The word reader moves a
 * cursor that the caller keeps, while the key functions take the whole text on each call and look
 * for a key that starts a line. The typed readers for numbers, vectors and lists are checked on
 * top of the same line format, including what they store when the key or the number is absent.
 */
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/text/qv_TextWord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextWord, ReadsTheNextWord) {
    const std::string text = "  \tword next";
    size_t cursor = 0;
    std::string word;
    ASSERT_TRUE(qv_Text_NextWord(text, cursor, word));
    EXPECT_EQ(word, "word");
    // Two blanks, a tab and four letters make 7.
    EXPECT_EQ(cursor, 7u);  // on the blank after the word
    ASSERT_TRUE(qv_Text_NextWord(text, cursor, word));
    EXPECT_EQ(word, "next");
    EXPECT_FALSE(qv_Text_NextWord(text, cursor, word));
    cursor = 0;
    EXPECT_FALSE(qv_Text_NextWord("   ", cursor, word));
    cursor = 0;
    // A line break is not skipped like a blank or tab: the read fails although a word follows it.
    EXPECT_FALSE(qv_Text_NextWord("\r\nx", cursor, word));
}

TEST(TextKeyValue, FindsKeysAtLineStarts) {
    // Mixes the line ends \r\n, \n\r and \n with an empty line, and ends without one.
    const std::string text = "alpha 1\r\n\r\nbeta  2 3\r\nkey\tvalue\n\rgamma 4.5 \t\nlast";
    struct Case {
        const char* key;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"beta", true, "2 3"},     {"alpha", true, "1"}, {"2", false, ""},  // not the first token of its line
        {"key", true, "\tvalue"},                                           // only blanks are skipped after the key
        {"gamma", true, "4.5 \t"},                                          // trailing blanks and tabs stay
        {"last", true, ""},        {"alph", false, ""},  {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string value = "unset";
        EXPECT_EQ(qv_Text_GetValue(&value, c.key, text), c.found) << c.key;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.key;
        }
        EXPECT_EQ(qv_Text_HasKey(text, c.key), c.found);
    }
    // A null output is allowed and just reports whether the key is there.
    EXPECT_TRUE(qv_Text_GetValue(nullptr, "beta", text));
}

TEST(TextKeyValue, ParsesNumbers) {
    const std::string text = "alpha 1\r\n\r\nbeta  2 3\r\nneg -7\r\nf 2.5\r\nword abc\r\nv1 1,2\r\nv2 1 2,3\r\n";
    int i = 0;
    EXPECT_TRUE(qv_Text_GetInt(text, "alpha", &i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(qv_Text_GetInt(text, "neg", &i));
    EXPECT_EQ(i, -7);
    unsigned u = 0;
    EXPECT_TRUE(qv_Text_GetUnsigned(text, "beta", &u));
    // The value is "2 3"; reading stops after the first number.
    EXPECT_EQ(u, 2u);
    float f = 9.0f;
    EXPECT_TRUE(qv_Text_GetFloat(text, "f", &f));
    EXPECT_FLOAT_EQ(f, 2.5f);
    f = 9.0f;
    EXPECT_TRUE(qv_Text_GetFloat(text, "word", &f));  // found but not a number: 0
    EXPECT_EQ(f, 0.0f);
    f = 9.0f;
    EXPECT_FALSE(qv_Text_GetFloat(text, "missing", &f));
    // A key that is not found still overwrites the output with 0.
    EXPECT_EQ(f, 0.0f);

    float v[3] = {-1, -1, -1};
    // Two numbers are too few for a vector. In "1 2,3" a blank and a comma both separate.
    EXPECT_FALSE(qv_Text_GetVector3(text, "v1", v));
    EXPECT_TRUE(qv_Text_GetVector3(text, "v2", v));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
}

TEST(TextKeyValue, ValueListKeepsEmptyPieces) {
    const std::string text = "l1 a,,b\nl2 a , b\nl3\nl4 x, \n";
    // The old entry shows that the list is replaced, not extended. A key without a value gives one
    // empty piece, an absent key gives no pieces.
    std::vector<std::string> list = {"old"};
    EXPECT_TRUE(qv_Text_GetValueList(text, "l1", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(qv_Text_GetValueList(text, "l2", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(qv_Text_GetValueList(text, "l3", list));
    EXPECT_EQ(list, (std::vector<std::string>{""}));
    EXPECT_TRUE(qv_Text_GetValueList(text, "l4", list));
    EXPECT_EQ(list, (std::vector<std::string>{"x", ""}));
    EXPECT_FALSE(qv_Text_GetValueList(text, "l5", list));
    EXPECT_TRUE(list.empty());
}

}  // namespace
