// What engine start-up hands the game window and the application life manager. Start-up happens once
// per process: each scenario runs in a child process.
#include "engine/startup/qv_Startup.h"

#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv_startup_window_applife_test {

int g_prehook_calls = 0;
std::intptr_t CountingPreHook(void*, std::uint32_t, std::uintptr_t, std::intptr_t) {
    ++g_prehook_calls;
    return 0;
}

TEST(StartupWindowAppLife, TheLifeManagerLivesFromStartUpToShutDown) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qvAppLifeManager::GetInstance() == nullptr);
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        qvAppLifeManager* manager = qvAppLifeManager::GetInstance();
        QV_CHILD_CHECK(manager != nullptr);
        manager->Update();
        manager->RecordFirstEvent();
        QV_CHILD_CHECK(manager->GetFirstEventTime().year >= 2024);
        qv_Engine_Shutdown();
        QV_CHILD_CHECK(qvAppLifeManager::GetInstance() == nullptr);
    });
}

TEST(StartupWindowAppLife, TheWindowTakesItsTitleAndPreHookFromStartUp) {
    QV_RUN_IN_CHILD({
        qvEngineInput input{};
        input.title = "Wrakkmonger: Deep Havoc";
        input.window_prehook = CountingPreHook;
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(std::strcmp(qv_Window_GetName(), "Wrakkmonger: Deep Havoc") == 0);

        qv_Window_SetWindowed(true);
        QV_CHILD_CHECK(qv_Window_Create(640, 480) == 0);
        qvWinWindowInfo info = {};
        QV_CHILD_CHECK(qvWin_GetWindowInfo(qv_Window_GetHandle(), &info));
        QV_CHILD_CHECK(std::strcmp(info.title, "Wrakkmonger: Deep Havoc") == 0);

        // The end-of-frame service pumps: the first pump activates the window, through the pre-hook.
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Window_IsAppActive());
        QV_CHILD_CHECK(g_prehook_calls > 0);
        qv_Engine_Shutdown();
    });
}

}  // namespace qv_startup_window_applife_test
