// The splash window: its picture, its place on the work area, its thread and window procedure, and the
// pictures it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "game/app/SplashWindow.h"
#include "platform/gdiplus/qvGdip_Bitmap.h"
#include "platform/win32/qvWin_Window.h"
#include "support/temp_folder.h"
#include "tests/game/app/png_test_writer.h"
#include "tests/support/png_picture.h"

#include <zlib.h>

namespace {

constexpr std::chrono::seconds kGenerous{30};

using qv_app_test::Png;

class SplashWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();  // the picture is read through the engine's file layer
        qvWin_SetDisplay(qvWin_DefaultDisplay());
    }
    void TearDown() override {
        qvWin_SetDisplay(qvWin_DefaultDisplay());
        qv_File_Shutdown();
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = m_folder / name;
        qv_test::WriteBytes(path, bytes);
        return path;
    }
    static qvWinHWND Splash() { return qvWin_FindWindow(SplashWindow::kTitle, SplashWindow::kTitle); }

    qv_test::TempFolder m_folder{"qv_splash"};
};

TEST_F(SplashWindowTest, APictureIsShownCentredOnTheWorkAreaFromItsOwnThreadUntilStopped) {
    // Half-transparent orange: the layered window takes it pre-multiplied.
    SplashWindow splash(Write("splash.png", Png(400, 300, 0x80C86432u)).c_str());
    ASSERT_TRUE(splash.HasImage());
    splash.Start();
    ASSERT_TRUE(splash.WaitUntilReady(kGenerous));
    const qvWinHWND window = Splash();
    ASSERT_NE(window, nullptr);
    qvWinWindowInfo info;
    ASSERT_TRUE(qvWin_GetWindowInfo(window, &info));
    EXPECT_EQ(info.rect.left, 760);
    EXPECT_EQ(info.rect.top, 370);
    EXPECT_EQ(info.rect.right - info.rect.left, 400);
    EXPECT_EQ(info.rect.bottom - info.rect.top, 300);
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(info.lastShowCommand, QVWIN_SW_SHOWNOACTIVATE);
    EXPECT_TRUE(info.exStyle & QVWIN_WS_EX_LAYERED);
    EXPECT_TRUE(info.style & QVWIN_WS_POPUP);
    qvWinLayeredSurface surface;
    ASSERT_TRUE(qvWin_GetLayeredSurface(window, &surface));
    EXPECT_EQ(surface.width, 400);
    EXPECT_TRUE(surface.perPixelAlpha);
    EXPECT_EQ(surface.constantAlpha, 255);
    EXPECT_EQ(surface.pixels[0], 0x80643219u);

    // The procedure runs on the splash thread (a message sent from here waits for it): activation raises
    // the window above the others and deactivation lowers it; a mouse move hands the window to the
    // system's drag (a caption press, default handling).
    qvWin_SendMessage(window, QVWIN_WM_ACTIVATE, QVWIN_WA_CLICKACTIVE, 0);
    ASSERT_TRUE(qvWin_GetWindowInfo(window, &info));
    EXPECT_TRUE(info.exStyle & QVWIN_WS_EX_TOPMOST);
    qvWin_SendMessage(window, QVWIN_WM_ACTIVATE, QVWIN_WA_INACTIVE, 0);
    ASSERT_TRUE(qvWin_GetWindowInfo(window, &info));
    EXPECT_FALSE(info.exStyle & QVWIN_WS_EX_TOPMOST);
    const std::uint32_t defaults = info.defaultProcCalls;
    EXPECT_EQ(qvWin_SendMessage(window, QVWIN_WM_MOUSEMOVE, 0, 0), 0);
    ASSERT_TRUE(qvWin_GetWindowInfo(window, &info));
    EXPECT_EQ(info.defaultProcCalls, defaults + 1);

    splash.Stop();
    EXPECT_FALSE(splash.IsRunning());
    EXPECT_FALSE(qvWin_IsWindow(window));
    // Started again, it shows again.
    splash.Start();
    EXPECT_TRUE(splash.WaitUntilReady(kGenerous));
}

TEST_F(SplashWindowTest, WithoutAPictureTheThreadEndsAtOnceAndNoWindowIsMade) {
    qvWinDisplay small = qvWin_DefaultDisplay();
    small.work = {0, 0, 300, 200};
    qvWin_SetDisplay(small);
    const std::vector<std::uint8_t> truncated = [] {
        std::vector<std::uint8_t> bytes = Png(8, 8, 0xFF000000u);
        bytes.resize(bytes.size() / 2);
        return bytes;
    }();
    const std::string cases[] = {
        m_folder / "missing.png",
        Write("garbage.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}),
        Write("truncated.png", truncated),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        SplashWindow splash(path.c_str());
        EXPECT_FALSE(splash.HasImage());
        splash.Start();
        EXPECT_FALSE(splash.WaitUntilReady(kGenerous));
        EXPECT_EQ(Splash(), nullptr);
        splash.Stop();
    }
    // A picture wider than the work area is shown too, overhanging it evenly on both sides.
    SplashWindow wide(Write("wide.png", Png(320, 100, 0xFF000000u)).c_str());
    ASSERT_TRUE(wide.HasImage());
    wide.Start();
    ASSERT_TRUE(wide.WaitUntilReady(kGenerous));
    qvWinWindowInfo info;
    ASSERT_TRUE(qvWin_GetWindowInfo(Splash(), &info));
    EXPECT_EQ(info.rect.left, -10);
    EXPECT_EQ(info.rect.top, 50);
    EXPECT_EQ(info.rect.right - info.rect.left, 320);
    wide.Stop();
}

TEST_F(SplashWindowTest, StoppingAtOnceAfterTheStartEndsTheThread) {
    const std::string path = Write("splash.png", Png(16, 16, 0xFFFFFFFFu));
    for (int round = 0; round < 20; ++round) {
        SplashWindow splash(path.c_str());
        ASSERT_TRUE(splash.HasImage());
        splash.Start();
        splash.Stop();
        EXPECT_FALSE(splash.IsRunning());
        EXPECT_EQ(Splash(), nullptr);
    }
}

TEST(GdipBitmap, PicturesArePreMultipliedOverTheBackground) {
    qvGdipBitmap bitmap;
    bitmap.width = 3;
    bitmap.height = 1;
    bitmap.argb = {0xFFFF8000u, 0x00FFFFFFu, 0x80FF0000u};
    EXPECT_EQ(qvGdip_GetHBITMAP(bitmap, 0), (std::vector<std::uint32_t>{0xFFFF8000u, 0x00000000u, 0x80800000u}));
    // Over an opaque white background the transparent pixel shows the background.
    EXPECT_EQ(qvGdip_GetHBITMAP(bitmap, 0xFFFFFFFFu)[1], 0xFFFFFFFFu);
    std::unique_ptr<qvGdipBitmap> none;
    std::string why;
    EXPECT_EQ(qvGdip_CreateBitmapFromStream(nullptr, 0, &none, &why), qvGdipStatus::InvalidParameter);
    EXPECT_EQ(none, nullptr);
}

// The splash reads its picture with the program's one PNG decoder, the one the engine's images use:
// every kind of picture comes out sample for sample, a 16-bit one as its high bytes however it is stored
// (no colour-space chunk makes it linear light to be brightened), and a picture has alpha exactly when
// it carries an alpha channel or a transparency chunk.
TEST(GdipBitmap, EveryKindOfPngDecodesToItsOwnSamples) {
    qv_test::PngPicture grey16;
    grey16.colourType = PNG_COLOR_TYPE_GRAY;
    grey16.bitDepth = 16;
    grey16.samples = {0x00, 0xFF, 0x20, 0x01, 0x80, 0x80, 0xC0, 0x3F};
    qv_test::PngPicture rgba16;
    rgba16.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba16.bitDepth = 16;
    rgba16.width = 2;
    rgba16.height = 1;
    rgba16.samples = {0x10, 0xFF, 0x40, 0x00, 0x80, 0x01, 0x80, 0x00, 0x01, 0x02, 0xFE, 0x03, 0x7F, 0x7F, 0xFF, 0xFF};
    qv_test::PngPicture rgb16 = rgba16;
    rgb16.colourType = PNG_COLOR_TYPE_RGB;
    rgb16.width = 1;
    rgb16.samples = {0x30, 0x00, 0x60, 0xFF, 0x90, 0x10};
    qv_test::PngPicture greyAlpha16;
    greyAlpha16.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha16.bitDepth = 16;
    greyAlpha16.width = 1;
    greyAlpha16.height = 1;
    greyAlpha16.samples = {0x40, 0x40, 0x80, 0x00};
    qv_test::PngPicture keyed;
    keyed.colourType = PNG_COLOR_TYPE_PALETTE;
    keyed.bitDepth = 8;
    keyed.width = 2;
    keyed.height = 1;
    keyed.palette = {{255, 0, 0}, {0, 0, 255}};
    keyed.transparency = {255, 7};
    keyed.samples = {0, 1};
    qv_test::PngPicture rgb8;
    rgb8.width = 1;
    rgb8.height = 1;
    rgb8.samples = {1, 2, 3};
    const struct {
        const char* name;
        const qv_test::PngPicture& picture;
        bool hasAlpha;
        std::vector<std::uint32_t> argb;
    } cases[] = {
        {"16-bit grey", grey16, false, {0xFF000000u, 0xFF202020u, 0xFF808080u, 0xFFC0C0C0u}},
        {"16-bit RGBA", rgba16, true, {0x80104080u, 0xFF01FE7Fu}},
        {"16-bit RGB", rgb16, false, {0xFF306090u}},
        {"16-bit grey and alpha", greyAlpha16, true, {0x80404040u}},
        {"palette with transparency", keyed, true, {0xFFFF0000u, 0x070000FFu}},
        {"8-bit RGB", rgb8, false, {0xFF010203u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = qv_test::EncodePng(c.picture);
        ASSERT_FALSE(file.empty());
        std::unique_ptr<qvGdipBitmap> bitmap;
        std::string why;
        ASSERT_EQ(qvGdip_CreateBitmapFromStream(file.data(), file.size(), &bitmap, &why), qvGdipStatus::Ok) << why;
        EXPECT_EQ(bitmap->width, c.picture.width);
        EXPECT_EQ(bitmap->height, c.picture.height);
        EXPECT_EQ(bitmap->hasAlpha, c.hasAlpha);
        EXPECT_EQ(bitmap->argb, c.argb);
    }
}

// What is no picture, or one cut short or too large for its bytes, gives no bitmap and says why.
TEST(GdipBitmap, DataThatIsNoWholePictureGivesNoBitmap) {
    const std::vector<std::uint8_t> file = Png(4, 4, 0xFF336699u);
    ASSERT_FALSE(file.empty());
    // A sound header (its check sum made again) naming 16384 x 16384 pixels in a file of a few dozen bytes.
    std::vector<std::uint8_t> huge = file;
    for (const int at : {16, 20}) {
        huge[at] = 0x00;
        huge[at + 1] = 0x00;
        huge[at + 2] = 0x40;
        huge[at + 3] = 0x00;
    }
    const auto crc = static_cast<std::uint32_t>(crc32(0, huge.data() + 12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"not a PNG", std::vector<std::uint8_t>(64, 'x')},
        {"cut short", std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2))},
        {"more pixels than bytes", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qvGdipBitmap> bitmap;
        std::string why;
        EXPECT_NE(qvGdip_CreateBitmapFromStream(c.bytes.data(), c.bytes.size(), &bitmap, &why), qvGdipStatus::Ok);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
