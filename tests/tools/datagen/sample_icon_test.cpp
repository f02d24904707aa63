// The sample window icon: the checked-in file is what the generator makes, and it reads back as the
// picture it was drawn as, a round badge in transparent corners.
#include "platform/win32/qvWin_Icon.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_SampleIcon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SampleIcon, TheCheckedInFileIsWhatTheGeneratorMakesAndReadsBackAsItsPicture) {
    const std::vector<std::uint8_t> icon = qv_Datagen_SampleIcon();
    const std::string checkedIn = qv_files_test::ReadBytes(std::string(QV_SAMPLE_DATA_DIR) + "/" + kQvSampleIconFile);
    EXPECT_EQ(std::string(icon.begin(), icon.end()), checkedIn) << "run: datagen data/sample";
    qvWinIconImage image;
    std::string why;
    ASSERT_TRUE(qvWin_ReadIconFile(icon.data(), icon.size(), kQvSampleIconSide, kQvSampleIconSide, &image, &why)) << why;
    EXPECT_EQ(image.pixels, qv_Datagen_SampleIconPixels());
    const auto alpha = [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y * kQvSampleIconSide + x)] >> 24; };
    const int last = kQvSampleIconSide - 1;
    for (const int x : {0, last})
        for (const int y : {0, last}) EXPECT_EQ(alpha(x, y), 0u) << "corner " << x << ", " << y;
    EXPECT_EQ(alpha(kQvSampleIconSide / 2, kQvSampleIconSide / 2), 255u);
    // The edge is smoothed: some pixels only partly covered.
    int partial = 0;
    for (const std::uint32_t pixel : image.pixels) partial += (pixel >> 24) > 0 && (pixel >> 24) < 255;
    EXPECT_GT(partial, 0);
}

}  // namespace
