// What the game input tests share: the engine's input layer on the fake clock (keyboard record 0, mouse
// record 1), a working folder holding small mapping files under the game's paths, and profiles per slot.
#pragma once

#include "engine/input/input_TestSupport.h"

#include "engine/input/qv_ControlBindings.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/core_test_support.h"
#include "game/input/CInput.h"
#include "game/input/IInputProfiles.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace game_input_test {

using CodeLists = std::vector<qvControlCodes>;

// Profile data for the slots a test gives one.
class TestProfiles : public IInputProfiles {
public:
    QV::CDataObject* GetSlotProfileData(int slot) override {
        auto found = profiles.find(slot);
        return found == profiles.end() ? nullptr : &found->second;
    }
    void OnDefaultControlsLoaded() override { ++defaultControlsLoaded; }
    std::map<int, QV::CDataObject> profiles;
    int defaultControlsLoaded = 0;
};

inline constexpr const char* kKeyboardDefault = "[ACCELERATE]\nPC_W\n[BRAKE]\nPC_S\n[QUIT]\nPC_ESC\n"
                                                "[STEER_LEFT]\nPC_A\n[STEER_RIGHT]\nPC_D\n";
inline constexpr const char* kMouseDefault = "[FRONTEND_MOUSE_LEFT_CLICK]\nPC_MOUSE_LEFT\n";
inline constexpr const char* kPresets[3] = {
    "[ACCELERATE]\nR2\n[STEER_LEFT]\nLSTICK_LEFT\n[STEER_RIGHT]\nLSTICK_RIGHT\n",
    "[ACCELERATE]\nBUT_A\n",
    "[ACCELERATE]\nBUT_B\n[PRESET_C_ONLY]\nBUT_C\n",
};
// The files' paths below the working folder, as the file layer finds them.
inline constexpr const char* kKeyboardPath = "Data_Misc/default_controls/Controls_PC_Keyboard_Default.txt";
inline constexpr const char* kCustomFolder = "Data_Misc/custom_controls";
inline constexpr const char* kCustomPath = "Data_Misc/custom_controls/Controls_PC_Custom_Keyboard_Mapping.txt";
inline constexpr const char* kMousePath = "Data_Misc/default_controls/Controls_PC_Mouse_Default.txt";
inline constexpr const char* kPresetPaths[3] = {"Data_Misc/default_controls/Controls_Gamepad_Preset_A_Default.txt",
                                                 "Data_Misc/default_controls/Controls_Gamepad_Preset_B.txt",
                                                 "Data_Misc/default_controls/Controls_Gamepad_Preset_C.txt"};

class GameInputTest : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        folder = std::make_unique<core_test::WorkingFolder>();
        input = std::make_unique<CInput>();
    }
    void TearDown() override {
        input.reset();
        folder.reset();
        InputTest::TearDown();
    }
    // The shipped files: keyboard, mouse and the three presets.
    static void WriteDefaultFiles() {
        core_test::WriteFile(kKeyboardPath, kKeyboardDefault);
        core_test::WriteFile(kMousePath, kMouseDefault);
        for (int p = 0; p < 3; ++p) core_test::WriteFile(kPresetPaths[p], kPresets[p]);
    }
    int Index(const char* name) { return input->GetActionIndex(name); }
    static CodeLists Keyboard(int action, int slot) {
        CodeLists out;
        qv_Control_GetKeyboardBindings(action, slot, &out);
        return out;
    }
    static CodeLists Pad(int action, int slot) {
        CodeLists out;
        qv_Control_GetPadBindings(action, slot, &out);
        return out;
    }

    std::unique_ptr<core_test::WorkingFolder> folder;
    std::unique_ptr<CInput> input;
};

}  // namespace game_input_test
