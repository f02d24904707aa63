// The engine's error texts: listed codes, the gaps between them and the codes outside the table.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/graphics/device/qv_ErrorString.h"

namespace {

TEST(ErrorString, EveryCodeHasItsTextAndUnlistedCodesTheDefault) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {-1, "No indirect errors"},
        {0, "No error reported"},
        {20, "file not found"},
        {30, "Invalid parameter/object"},
        {69, "Function is unsupported on this platform"},
        {216, "dynamics: Bad read/write data"},
        {281, "Fonts: Bad font data"},
        // Gaps inside the table and codes on either side of it.
        {1, kQvInvalidErrorCodeText},
        {15, kQvInvalidErrorCodeText},
        {76, kQvInvalidErrorCodeText},
        {280, kQvInvalidErrorCodeText},
        {282, kQvInvalidErrorCodeText},
        {-2, kQvInvalidErrorCodeText},
        {INT_MIN, kQvInvalidErrorCodeText},
        {INT_MAX, kQvInvalidErrorCodeText},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(qv_GetErrorString(c.code)), c.text) << c.code;
    EXPECT_STREQ(kQvInvalidErrorCodeText, "Invalid error code");
}

TEST(ErrorString, TheVocabularyHasItsHundredAndFifteenTexts) {
    int listed = 0;
    for (int code = -1; code <= 281; ++code) {
        const char* text = qv_GetErrorString(code);
        ASSERT_NE(text, nullptr);
        if (std::string(text) != kQvInvalidErrorCodeText) ++listed;
    }
    EXPECT_EQ(listed, 115);
}

}  // namespace
