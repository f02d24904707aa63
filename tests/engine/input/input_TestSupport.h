// What the input tests share: a fixture that starts every case from a fresh input layer on the fake clock,
// with the devices built as the display's set-up builds them (keyboard record 0 reading the DirectInput
// system keyboard, mouse record 1 following the system cursor), or as they are built without DirectInput and input read although no window is active; frames of a given length; and keys pressed
// straight into the keyboard's key records.
#pragma once

#include "engine/system/time/time_FakeClock.h"

#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "platform/dinput/qvDI_Input.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/xinput/qvXI_Input.h"

#include <gtest/gtest.h>

namespace qv_input_test {

using qv_clocks_test::FakeClock;

class InputTest : public qv_clocks_test::ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        // The real clock reads 0 only at its start, which its step takes for "no previous frame".
        FakeClock::Advance(1000);
        qv_Time_UpdateRealClock();
        qvWin_ClearKeyState();
        qvDI_SystemKeyboard_Reset();
        qvDI_Controllers_Reset();
        qvXI_Reset();
        qvDI_SetLibraryPresent(true);
        qvDI_SetFactoryRefuses(false);
        qv_Control_ResetState();
        qv_Input_ResetState();
        qv_Input_SetProcessWhileInactive(true);
        qv_Input_SetDefaultCharTables();
        qv_Input_EnableSystemCursor();  // as the game does before its devices are made
        qv_Input_Init();
    }
    void TearDown() override {
        qv_Console_SetOpen(false);
        qv_System_EndInputReset();
        qv_Control_ResetState();
        qv_Input_ResetState();
        qvWin_ClearKeyState();
        qvDI_SystemKeyboard_Reset();
        qvDI_Controllers_Reset();
        qvXI_Reset();
        qvDI_SetLibraryPresent(true);
        qvDI_SetFactoryRefuses(false);
        ClockTest::TearDown();
    }

    // Builds the table again as a machine without DirectInput has it: the keyboard reads the window's key
    // messages, the mouse follows the system cursor, and there are no controllers.
    static void StartWithoutDirectInput() {
        qvDI_SetLibraryPresent(false);
        qv_Input_Init();
    }

    // One frame of ms milliseconds: the clocks move on, the real clock takes its step, input updates.
    static void Tick(std::int32_t ms = 16) {
        FakeClock::Advance(ms);
        qv_Time_UpdateRealClock();
        qv_Input_Update();
    }

    static QV::InputDeviceRecord& Keyboard() { return *qv_Input_GetKeyboardRecord(); }
    static QV::KeyRecord& KeyOf(int code) { return Keyboard().keyRecords[code]; }
    // A key goes down or up as the window's messages would leave it.
    static void SetKey(int code, bool down) {
        if (down) KeyOf(code).keyFlags |= kQvKeyDown;
        else KeyOf(code).keyFlags &= ~kQvKeyDown;
    }
    static bool Bit(const std::uint32_t* group, int channel) { return qv_Input_TestBit(group, channel); }
};

}  // namespace qv_input_test
