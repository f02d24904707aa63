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
        Write("large.png", Png(301, 100, 0xFF000000u)),  // wider than the work area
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
    // What fits is shown.
    SplashWindow fits(Write("fits.png", Png(300, 200, 0xFF000000u)).c_str());
    EXPECT_TRUE(fits.HasImage());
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

}  // namespace
