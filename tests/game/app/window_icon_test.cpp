// The game window's icon: read from its file through the file layer and set on a window, which it leaves
// again when it goes; a file that is missing or cut short is one log line naming the file, and no icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "game/app/WindowIcon.h"
#include "platform/win32/qvWin_Icon.h"
#include "platform/win32/qvWin_Window.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

// A window class needs a procedure; this one leaves each message to the default handling.
qvWinLRESULT IconTestProc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    return qvWin_DefWindowProc(window, message, wparam, lparam);
}

class WindowIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file layer comes up before any test makes a WindowIcon, which reads its file through
        // it; TearDown closes it last.
        qv_File_Init();
        // A static initialiser runs once per process, so the tests of this fixture share one
        // registration. Registering the same class name again for the second test would fail.
        static const bool registered = [] {
            const qvWinWndClass wc = {"QvWindowIconTest", IconTestProc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
            return qvWin_RegisterClass(&wc);
        }();
        ASSERT_TRUE(registered);
        m_window = qvWin_CreateWindow(0, "QvWindowIconTest", "Game", QVWIN_WS_POPUP, 0, 0, 64, 48, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        qvWin_DestroyWindow(m_window);
        qv_File_Shutdown();
    }

    // An icon file of a 32 x 32 picture: opaque blue but for a transparent top row.
    static qvWinIconImage Picture() {
        // Since the first 32 of the 1024 pixels alone differ from the rest, a picture read upside
        // down or without its alpha would not compare equal.
        qvWinIconImage image;
        image.width = image.height = WindowIcon::kSide;
        for (int i = 0; i < WindowIcon::kSide * WindowIcon::kSide; ++i) image.pixels.push_back(i < WindowIcon::kSide ? 0u : 0xFF2040C0u);
        return image;
    }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = m_folder / name;
        qv_test::WriteBytes(path, bytes);
        return path;
    }

    qv_test::TempFolder m_folder{"qv_window_icon"};
    qvWinHWND m_window = nullptr;
};

TEST_F(WindowIconTest, TheFilesPictureIsSetOnTheWindowAndTakenOffWhenTheIconGoes) {
    const std::string path = Write("icon.ico", qvWin_WriteIconFile(Picture()));
    // Kept outside the block so that the handle's value can still be asked about after the icon
    // that owned it is gone.
    qvWinHICON handle = nullptr;
    {
        qv_test::LogCapture log;
        WindowIcon icon(path.c_str());
        handle = icon.GetHandle();
        ASSERT_NE(handle, nullptr) << qv_test::LogCapture::Lines();
        EXPECT_EQ(qv_test::LogCapture::Lines(), "") << "a good file is read without a word";
        qvWinIconImage image;
        ASSERT_TRUE(qvWin_GetIconImage(handle, &image));
        EXPECT_EQ(image.pixels, Picture().pixels);
        EXPECT_TRUE(icon.SetOn(m_window));
        EXPECT_EQ(qvWin_GetWindowIcon(m_window), handle);
        EXPECT_FALSE(icon.SetOn(nullptr));
    }
    // The icon's destructor has run while the window is still alive, so the window must have been
    // told to drop the handle.
    EXPECT_EQ(qvWin_GetWindowIcon(m_window), nullptr);
    // The null image is no matter here: the call serves to ask whether the handle is still known.
    EXPECT_FALSE(qvWin_GetIconImage(handle, nullptr)) << "the handle was destroyed";
}

TEST_F(WindowIconTest, AFileMissingOrCutShortIsOneLineNamingItAndNoIcon) {
    const std::vector<std::uint8_t> whole = qvWin_WriteIconFile(Picture());
    // An icon file starts with a 6-byte header and a 16-byte entry per image. A cut at 100 bytes
    // leaves both whole and ends inside the picture, hence the message about image 0 and not about
    // the header.
    const std::string truncated = Write("cut.ico", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 100));
    const std::string missing = m_folder / "none.ico";
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {truncated, "window icon: " + truncated + ": truncated: image 0 runs past the end of the file"},
        {missing, "window icon: " + missing + " could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new capture per case starts the count at zero, so the line of one case can't be
        // counted for the next.
        qv_test::LogCapture log;
        WindowIcon icon(c.path.c_str());
        EXPECT_EQ(icon.GetHandle(), nullptr);
        // Without a handle SetOn refuses even a good window, and the window's icon stays as it
        // was.
        EXPECT_FALSE(icon.SetOn(m_window));
        EXPECT_EQ(qvWin_GetWindowIcon(m_window), nullptr);
        EXPECT_EQ(qv_test::LogCapture::Count(c.line), 1) << qv_test::LogCapture::Lines();
    }
}

}  // namespace
