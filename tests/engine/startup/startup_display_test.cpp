// The graphics system through engine start-up and shut-down: made at start-up with the window's and the
// frame's display hooks, the display opened through the engine's entry (the back buffer wrapped by
// "Default render target"), and everything let go at shut-down.
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/startup/qv_Startup.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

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
        QV_CHILD_CHECK(QV::GraphicSystem::Instance()->IsDeviceReady()) << "the device came with the display";
        QV_CHILD_CHECK(qv_Image_GetDefaultRenderTarget() != nullptr) << "the back buffer's image";
        // A frame of the end-of-frame service runs the display's pending-switch step (nothing pending).
        qv_System_ServiceFrame(false);

        qv_Engine_Shutdown();
        QV_CHILD_CHECK(QV::GraphicSystem::Instance() == nullptr) << "gone at shut-down";
        QV_CHILD_CHECK(qv_Image_GetDefaultRenderTarget() == nullptr) << "the image went with the images";
        QV_CHILD_CHECK(!qv_Graphics_IsOpen()) << "the graphics-open flag cleared";
        QV_CHILD_CHECK(qv_Window_GetHooks().resizePresentTarget == nullptr) << "hooks removed";
        QV_CHILD_CHECK(qv_System_GetFrameHooks().applyPendingDisplayChange == nullptr) << "frame hook removed";
    });
}

}  // namespace
