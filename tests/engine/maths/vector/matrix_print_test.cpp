// Matrix printing, row formatting and the clipboard export.
#include "engine/maths/vector/qv_MatrixPrint.h"

#include "platform/win32/qvWin_Clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Value initialisation clears the matrix, translation included, so just the diagonal needs
// setting.
qvM34 Identity34() {
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

TEST(MatrixPrint, RowsGoToStandardOutputWithSigns) {
    qvM34 m = Identity34();
    m.m[3][1] = -2.5f;
    // Capture has to start before the print; reading the captured text also ends the capture.
    testing::internal::CaptureStdout();
    qv_M34_Print(m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "matrix.row[0]  +1.000\t+0.000\t+0.000\n"
              "matrix.row[1]  +0.000\t+1.000\t+0.000\n"
              "matrix.row[2]  +0.000\t+0.000\t+1.000\n"
              "matrix.row[3]  +0.000\t-2.500\t+0.000\n");
    // Three rows are printed for a 3x3, and 12.25 simply widens its column.
    qvM33 r{};
    r.m[2][0] = 12.25f;
    testing::internal::CaptureStdout();
    qv_M33_Print(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "matrix.row[0]  +0.000\t+0.000\t+0.000\n"
              "matrix.row[1]  +0.000\t+0.000\t+0.000\n"
              "matrix.row[2]  +12.250\t+0.000\t+0.000\n");
}

TEST(MatrixPrint, FormattingRowsOnlyCountsLines) {
    testing::internal::CaptureStdout();
    // The second argument is a running line count: 10 plus four rows gives 14.
    EXPECT_EQ(qv_M34_FormatRows(Identity34(), 10), 14);
    EXPECT_EQ(qv_M33_FormatRows(qvM33{}, 0), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MatrixPrint, TheClipboardGetsTwelveSourceLines) {
    // Nonzero means success. The assertion stops the test here, as the text checks below need a
    // filled clipboard.
    ASSERT_NE(qv_M34_CopyToClipboard(Identity34()), 0);
    const std::string text = qvWin_GetClipboardText();
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("matrix.row[0].v[0] = 1.000000f;\nmatrix.row[0].v[1] = 0.000000f;\n", 0), 0u);
    // The last line is 32 characters long, line feed included.
    EXPECT_EQ(text.substr(text.size() - 32), "matrix.row[3].v[2] = 0.000000f;\n");
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 12u);

    // A failed copy returns 0 and must leave the earlier text in place, which is read back after
    // access is restored.
    qvWin_SetClipboardAvailable(false);
    EXPECT_EQ(qv_M34_CopyToClipboard(Identity34()), 0);
    qvWin_SetClipboardAvailable(true);
    EXPECT_EQ(qvWin_GetClipboardText(), text);
}

}  // namespace
