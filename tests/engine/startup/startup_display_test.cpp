// The graphics system through engine start-up and shut-down: made at start-up with the window's and the
// frame's display hooks, the display opened through the engine's entry (the back buffer wrapped by
// "Default render target"), and everything let go at shut-down.
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_TextureFile.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/startup/qv_Startup.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace {

std::string ConsoleText() {
    qvLockGuard hold(qv_Console_TextLock());
    const qvConsoleText& text = qv_Console_Text();
    return text.data ? std::string(text.data, text.length) : std::string();
}

TEST(StartupDisplay, TheGraphicsSystemLivesFromStartUpToShutDownAndOpensTheDisplay) {
    QV_RUN_IN_CHILD({
        qvEngineInput input{};
        QV_CHILD_CHECK(QV::GraphicSystem::Instance() == nullptr) << "none before start-up";
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";
        QV_CHILD_CHECK(QV::GraphicSystem::Instance() != nullptr) << "made by start-up";
        QV_CHILD_CHECK(qv_Window_GetHooks().resizePresentTarget != nullptr) << "the window reaches the display";
        QV_CHILD_CHECK(qv_System_GetFrameHooks().applyPendingDisplayChange != nullptr) << "so does the frame";

        qvDisplayRequest request;
        request.modeWidth = 640;
        request.modeHeight = 360;
        QV_CHILD_CHECK(qv_Graphics_Open(request) == 0) << "display open";
        QV_CHILD_CHECK(qv_Graphics_IsOpen()) << "open after the first open";
        QV_CHILD_CHECK(qv_Display_GetScreenMetrics().ready) << "graphics ready";
        QV_CHILD_CHECK(qv_Window_GetHooks().displayModeFlags &&
                       qv_Window_GetHooks().displayModeFlags() == qv_Display_GetScreenMetrics().flags)
            << "the window reads the display's mode flags";
        QV_CHILD_CHECK(QV::GraphicSystem::Instance()->IsDeviceReady()) << "the device came with the display";
        QV_CHILD_CHECK(qv_Image_GetDefaultRenderTarget() != nullptr) << "the back buffer's image";
        // A frame of the end-of-frame service runs the display's pending-switch step (nothing pending).
        qv_System_ServiceFrame(false);
        // A later open (a display change) sets the window's text input up again: its work strings anew.
        QV_CHILD_CHECK(qv_TextInput_GetWorkString(0) != nullptr) << "made at start-up";
        *qv_TextInput_GetWorkString(0) = u"typed";
        QV_CHILD_CHECK(qv_Graphics_Open(request) == 0) << "display re-opened";
        QV_CHILD_CHECK(qv_Graphics_IsOpen());
        QV_CHILD_CHECK(qv_TextInput_GetWorkString(0) && qv_TextInput_GetWorkString(0)->empty()) << "made again";

        qv_Engine_Shutdown();
        QV_CHILD_CHECK(QV::GraphicSystem::Instance() == nullptr) << "gone at shut-down";
        QV_CHILD_CHECK(qv_Image_GetDefaultRenderTarget() == nullptr) << "the image went with the images";
        QV_CHILD_CHECK(!qv_Graphics_IsOpen()) << "the graphics-open flag cleared";
        QV_CHILD_CHECK(qv_Window_GetHooks().resizePresentTarget == nullptr) << "hooks removed";
        QV_CHILD_CHECK(qv_Window_GetHooks().displayModeFlags == nullptr);
        QV_CHILD_CHECK(qv_System_GetFrameHooks().applyPendingDisplayChange == nullptr) << "frame hook removed";
    });
}

// The console's display commands and the system toolbox reach the open display through what start-up
// installs: the adapter and mode, the debug font's cell and the action replay's diagnostics panel.
TEST(StartupDisplay, TheConsoleAndTheSystemToolboxAskTheOpenDisplay) {
    QV_RUN_IN_CHILD({
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";
        qvDisplayRequest request;
        request.modeWidth = 640;
        request.modeHeight = 360;
        QV_CHILD_CHECK(qv_Graphics_Open(request) == 0) << "display open";
        QV_CHILD_CHECK(qv_System_GetVideoMemory() > 0) << "the adapter's dedicated memory";

        qv_Console_ExecuteLine("debug");
        const std::size_t before = ConsoleText().size();
        qv_Console_ExecuteLine("qv_Video");
        const std::string printed = ConsoleText().substr(before);
        QV_CHILD_CHECK(printed.find("Window Size:640x360x\n") != std::string::npos) << printed;
        QV_CHILD_CHECK(printed.find("DRIVER:\n\tHardware\n") != std::string::npos) << printed;
        QV_CHILD_CHECK(printed.find("VIDEO HARDWARE:\n\t\n") == std::string::npos) << "the adapter is named";

        qv_Console_ExecuteLine("qv_ShowFPS");
        const qvFrameRateMonitor monitor = qv_FrameRateMonitor_Get();
        QV_CHILD_CHECK(monitor.on && monitor.width > 0 && monitor.height > 2) << monitor.width << "x" << monitor.height;
        qv_Console_ExecuteLine("qv_ShowAR");
        QV_CHILD_CHECK(qv_AR_GetDiagnosticsPanel() != nullptr) << "the panel's image made";
        // Every graphics frame draws the panel and empties it for the next frame's contents.
        qvImage* panel = qv_AR_GetDiagnosticsPanel();
        QV_CHILD_CHECK(panel && qv_Image_LockWhole(panel, kQvImageLockWrite) == 0) << "the panel's pixels";
        {
            qv_Image_SetPixel(panel, 5, 5, 0xFF, 0x12, 0x34, 0x56);
            qv_Image_UnlockWhole(panel);
            qv_Graphics_FrameUpdate(false);
            std::uint8_t a = 1, r = 1, g = 1, b = 1;
            QV_CHILD_CHECK(qv_Image_LockWhole(panel, kQvImageLockWrite) == 0);
            qv_Image_GetPixel(panel, 5, 5, &a, &r, &g, &b);
            qv_Image_UnlockWhole(panel);
            QV_CHILD_CHECK((a | r | g | b) == 0) << "the frame drew the panel";
        }
        qv_Console_ExecuteLine("qv_HideAR");
        QV_CHILD_CHECK(qv_AR_GetDiagnosticsPanel() == nullptr) << "and dropped";

        qv_Engine_Shutdown();
        QV_CHILD_CHECK(qv_System_GetVideoMemory() == 0) << "no adapter to ask after shut-down";
    });
}

// Screenshots of the open display's back buffer: a file of the kind's format under the name plus its
// extension, the TGA form under the graphics-device lock, nothing for a kind with no format or before a
// display is open.
TEST(StartupDisplay, ScreenshotsOfTheBackBufferAreWrittenByKind) {
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder;
        const std::string name = folder / "shot";
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";
        QV_CHILD_CHECK(!qv_Graphics_SaveScreenshot(name.c_str(), kQvTextureFileBmp)) << "no display yet";
        qvDisplayRequest request;
        request.modeWidth = 64;
        request.modeHeight = 32;
        QV_CHILD_CHECK(qv_Graphics_Open(request) == 0) << "display open";
        QV_CHILD_CHECK(qv_Graphics_SaveScreenshot(name.c_str(), kQvTextureFileBmp)) << "kind 4";
        QV_CHILD_CHECK(std::filesystem::exists(name + ".bmp")) << "a .bmp file";
        QV_CHILD_CHECK(qv_test::ReadBytes(name + ".bmp").size() == 54u + 64u * 32u * 3u) << "the whole back buffer";
        QV_CHILD_CHECK(!qv_Graphics_SaveScreenshot(name.c_str(), 9)) << "kind 9";
        QV_CHILD_CHECK(qv_Graphics_SaveScreenshotTGA(name.c_str())) << "the TGA form";
        QV_CHILD_CHECK(std::filesystem::exists(name + ".tga"));
        qv_Engine_Shutdown();
    });
}

}  // namespace
