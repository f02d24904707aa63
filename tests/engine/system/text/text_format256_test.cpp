// Bounded formatting into 256-character buffers: a message fits whole or not at all.
#include "engine/system/text/qv_FormatBounded.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FormatString256, WritesWholeMessagesOrNothing) {
    char buffer[kQvFormatString256Chars];
    // The result counts characters without the terminator: 6 for "Pos = ", 18 for three numbers
    // and 6 for two separators make 30.
    EXPECT_EQ(qv_FormatString256(buffer, "Pos = %.4f , %.4f , %.4f", 1.0, 2.0, 3.0), 30);
    EXPECT_STREQ(buffer, "Pos = 1.0000 , 2.0000 , 3.0000");

    // 255 characters fit; 256 do not.
    const std::string fits(255, 'a');
    EXPECT_EQ(qv_FormatString256(buffer, "%s", fits.c_str()), 255);
    EXPECT_EQ(std::string(buffer), fits);
    // With the terminator this message needs 257 bytes. It is not cut to fit: the buffer is left
    // as an empty string.
    EXPECT_EQ(qv_FormatString256(buffer, "%s!", fits.c_str()), -1);
    EXPECT_STREQ(buffer, "");
    const std::string big(300, 'b');
    EXPECT_EQ(qv_FormatString256(buffer, "%s", big.c_str()), -1);
    EXPECT_STREQ(buffer, "");
}

TEST(FormatString256, NullArgumentsAreErrors) {
    EXPECT_EQ(qv_FormatString256(nullptr, "%d", 1), -1);
    // The old content shows that a null format still empties the buffer.
    char buffer[kQvFormatString256Chars] = "old";
    EXPECT_EQ(qv_FormatString256V(buffer, nullptr, nullptr), -1);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
