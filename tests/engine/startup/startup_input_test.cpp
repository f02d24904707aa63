// Input through engine start-up and shut-down: the keyboard tables, the start-up block's input switches,
// the frame and window hooks, and the release of every device at shut-down. Each scenario runs in a child.
#include "engine/startup/qv_Startup.h"

#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/touch/qv_MouseTouch.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"
#include "platform/xinput/qvXI_Input.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qv_startup_input_test {

// Start-up makes its log folder in the working folder: each child works in a fresh one, removed when the
// child's scenario ends.
class FreshFolder {
public:
    FreshFolder() {
        QV_CHILD_CHECK(mkdtemp(m_folder) != nullptr && chdir(m_folder) == 0);
    }
    ~FreshFolder() { std::filesystem::remove_all(m_folder); }

private:
    char m_folder[32] = "/tmp/qv_startup_input_XXXXXX";
};

TEST(StartupInput, StartUpFillsTheKeyTablesAndTakesTheInputSwitches) {
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        input.pointer_input = 1;
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(qv_Input_GetKeyChar(30) == 'a');
        QV_CHILD_CHECK(qv_Input_State().shiftedChars[4] == 0xA3);
        QV_CHILD_CHECK(qv_Input_GetMouseTouchEmulation());
        QV_CHILD_CHECK(qv_Input_GetProcessWhileInactive());
        QV_CHILD_CHECK(qv_Input_IsAutoUpdate());
        QV_CHILD_CHECK(qv_System_GetFrameHooks().inputUpdate == qv_Input_Update);
        QV_CHILD_CHECK(qv_Window_GetHooks().resetInputState == qv_Input_ClearAll);
        qv_Engine_Shutdown();
        QV_CHILD_CHECK(qv_System_GetFrameHooks().inputUpdate == nullptr);
        QV_CHILD_CHECK(qv_Window_GetHooks().keyEvent == nullptr);
        QV_CHILD_CHECK(!qv_Input_GetMouseTouchEmulation());
    });
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        input.input_needs_focus = 1;
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(!qv_Input_GetProcessWhileInactive());
        QV_CHILD_CHECK(!qv_Input_GetMouseTouchEmulation());
        qv_Engine_Shutdown();
    });
}

TEST(StartupInput, TheWindowsKeysReachTheKeyboardAndTheFrameServiceUpdatesIt) {
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        // What the display's set-up does when it opens.
        qv_Input_Init();
        QV::InputDeviceRecord* keyboard = qv_Input_GetKeyboardRecord();
        QV_CHILD_CHECK(keyboard != nullptr);
        // Space goes down on the keyboard, whose message the window gets too; the keyboard reads it as a
        // buffered device.
        qvWin_PostMessage(nullptr, QVWIN_WM_KEYDOWN, 0x20, qvWin_KeyData(0x39, false));
        // The end of the frame clears last frame's activity, pumps the window, then updates the devices.
        keyboard->flags |= kQvInputFlagActivity;
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_IsKeyDown(0x39));
        QV_CHILD_CHECK(qv_Input_IsKeyPressed(0x39));
        QV_CHILD_CHECK(qv_Input_TestBit(keyboard->downBits, 25));  // the pad's button B
        // With the automatic update off (the game runs its own), the service only clears the activity.
        qv_Input_DisableAutoUpdate();
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK((keyboard->flags & kQvInputFlagActivity) == 0);
        QV_CHILD_CHECK(qv_Input_IsKeyPressed(0x39));

        qv_GetControlWrapper();
        qv_Engine_Shutdown();
        QV_CHILD_CHECK(qv_Input_GetKeyboardRecord() == nullptr);
        QV_CHILD_CHECK(qv_Control_State().wrapper == nullptr);
    });
}

// A pad plugged in or pulled out changes the table at the end of the frame in which the window heard of the
// device change, through the end-of-frame service's re-enumeration.
TEST(StartupInput, PadsJoinAndLeaveAtTheEndOfTheFrameOfTheDeviceChange) {
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(qv_Window_Create(320, 200) == 0);
        qv_Input_Init();
        qv_System_ServiceFrame(false);  // the first pump activates the window
        const std::uint32_t before = qv_Input_State().recordCount;
        QV_CHILD_CHECK(before == 2u);

        qvXI_Connect(1, true);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before);
        qvWin_PostMessage(qv_Window_GetHandle(), QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before + 1);
        const QV::InputDeviceRecord* pad = qv_Input_GetRecord(static_cast<int>(before));
        QV_CHILD_CHECK(pad->kind == IDT_XINPUT && pad->xinputUser == 1);
        QV_CHILD_CHECK((pad->flags & kQvInputFlagActive) != 0);

        qvXI_Connect(1, false);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK((pad->flags & kQvInputFlagActive) == 0);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before + 1) << "kept until the device change";
        qvWin_PostMessage(qv_Window_GetHandle(), QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before);
        QV_CHILD_CHECK(pad->kind == IDT_NOT_CONNECTED);
        qv_Engine_Shutdown();
    });
}

}  // namespace qv_startup_input_test
