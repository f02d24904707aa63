// Input initialisation from the mapping files, the game-pad presets chosen by the profiles, and saving and
// resetting the keyboard mapping.
#include "game_input_TestSupport.h"

#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/input/InputActionTable.h"
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <string>

namespace game_input_mapping_test {

using namespace game_input_test;

constexpr int kW = 17, kS = 31, kUp = 200, kN = 49, kR2 = 23, kL2 = 21, kButtonA = 24, kButtonB = 25;

using MappingFiles = GameInputTest;

TEST_F(MappingFiles, TheDefaultsGiveEverySlotTheKeyboardTheFirstTwoTheMouseAndEachAPreset) {
    WriteDefaultFiles();
    qv_Input_AddLanguageListener([](int) {});
    qv_Input_AddLanguageListener([](int) {});
    ASSERT_EQ(input->InitialiseInput(), 0);

    const int accelerate = Index("ACCELERATE");
    const int click = Index("FRONTEND_MOUSE_LEFT_CLICK");
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(Keyboard(accelerate, slot), (CodeLists{{kW}})) << slot;
        EXPECT_EQ(Pad(accelerate, slot), (CodeLists{{kR2}})) << "no profile: preset A, slot " << slot;
        EXPECT_EQ(qv_Control_GetBindingCount(click, slot), slot < 2 ? 1 : 0) << slot;
    }
    EXPECT_EQ(qv_Control_GetActionCount(), 256);
    EXPECT_FLOAT_EQ(qv_Input_GetKeyboardRecord()->repeatInterval, 0.02f);
    EXPECT_EQ(qv_Input_State().languageListeners.size(), 1u);
    for (int kind = 0; kind < 6; ++kind) EXPECT_EQ(input->GetRememberedDevice(kind, 3), -1);

    // The bindings work: Escape is QUIT on slot 0.
    SetKey(1, true);
    Tick();
    EXPECT_EQ(qv_GetControlWrapper()->IsActionPressed(Index("QUIT"), kQvSlotAny), 1);
}

// The one language listener input initialisation leaves gives the menus the keyboard's input language;
// before the UI host starts there is nowhere to put it. While the menus report no mouse pointer, the
// per-frame step does not hand an idle mouse to its slot as the last device.
TEST_F(MappingFiles, TheMenusLearnTheInputLanguageAndKeepTheMouseSlotsDevice) {
    WriteDefaultFiles();
    CConfig config;
    core_test::TestApplication application{&config};
    CGameUI ui;
    application.gameUI = &ui;
    ASSERT_EQ(input->InitialiseInput(), 0);
    qv_Input_OnLanguageChanged(0x40C);  // nothing started yet: no property, no crash

    ui.Start();
    application.settings = ui.GetProperties();
    qv_Input_OnLanguageChanged(0x809);
    const CZorvProperty* language = ui.GetProperty(qv_CrcKey_Continue("system_input_language", 0));
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->getU32(), 0x809u);

    const int slot = qv_Control_FindSlotWithDevice1(kQvControlMouseAxis);
    ASSERT_TRUE(qv_Control_IsSlot(slot)) << "the mouse defaults give the first slots the mouse";
    ASSERT_GE(qv_Control_GetSlotMouseDevice(slot), 0);
    ASSERT_NE(ui.GetInputSourceType(), kGameUIMouseInputMode);
    input->Update();
    EXPECT_NE(qv_Control_GetSlotLastDevice(slot), qv_Control_GetSlotMouseDevice(slot)) << "the mouse was not idle";
}

TEST_F(MappingFiles, APlayersMappingReplacesTheKeyboardDefaultsAndAddsItsActionsFirst) {
    WriteDefaultFiles();
    qv_test::LogCapture log;
    core_test::WriteFile(kCustomPath, "[ACCELERATE]\nPC_UP\n[MY_NEW_ACTION]\nPC_N\n[BRAKE]\nPC_NOT_A_KEY\n");
    TestProfiles profiles;
    input->SetProfiles(&profiles);
    ASSERT_EQ(input->InitialiseInput(), 0);
    EXPECT_EQ(profiles.defaultControlsLoaded, 0) << "the player's own mapping: no defaults to tell of";
    input->SetProfiles(nullptr);
    EXPECT_STREQ(input->GetActionName(152), "MY_NEW_ACTION");
    const int accelerate = Index("ACCELERATE");
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(Keyboard(accelerate, slot), (CodeLists{{kUp}})) << slot;
        EXPECT_EQ(Keyboard(Index("BRAKE"), slot), CodeLists{}) << "nothing from the default file";
        EXPECT_EQ(Keyboard(152, slot), (CodeLists{{kN}}));
        EXPECT_EQ(Pad(accelerate, slot), (CodeLists{{kR2}}));
    }
    EXPECT_EQ(qv_Control_GetBindingCount(Index("FRONTEND_MOUSE_LEFT_CLICK"), 1), 1);
    // A name the game does not know is the player's typing error: logged, never fatal.
    EXPECT_EQ(log.Count("Couldn't understand key name: Name = PC_NOT_A_KEY"), 1);
}

TEST_F(MappingFiles, EachSlotTakesThePresetItsProfileChose) {
    WriteDefaultFiles();
    TestProfiles profiles;
    profiles.profiles[0].FindOrCreateChild("gamepad_configuration_index")->SetInt(1);
    profiles.profiles[1].FindOrCreateChild("gamepad_configuration_index")->SetInt(7);
    profiles.profiles[2].FindOrCreateChild("gamepad_configuration_index")->SetBool(true);
    profiles.profiles[3].FindOrCreateChild("other_setting")->SetInt(1);
    profiles.profiles[4].FindOrCreateChild("gamepad_configuration_index")->SetDouble(2.0);
    input->SetProfiles(&profiles);
    ASSERT_EQ(input->InitialiseInput(), 0);
    EXPECT_EQ(profiles.defaultControlsLoaded, 1) << "no mapping of the player's own: the defaults are told";

    const int accelerate = Index("ACCELERATE");
    const struct {
        int slot;
        CodeLists pad;
    } rows[] = {{0, {{kButtonA}}}, {1, {{kR2}}}, {2, {{kButtonA}}}, {3, {{kR2}}}, {4, {{kButtonB}}}, {5, {{kR2}}}};
    for (const auto& row : rows) EXPECT_EQ(Pad(accelerate, row.slot), row.pad) << row.slot;
    // Reading made the missing setting, as 0.
    ASSERT_NE(profiles.profiles[3].FindChild("gamepad_configuration_index"), nullptr);
    EXPECT_EQ(input->GetGamepadConfigurationIndex(3), 0);
    EXPECT_EQ(input->GetGamepadConfigurationIndex(9), -1);
    input->SetGamepadConfigurationIndex(2, 3);
    EXPECT_EQ(input->GetGamepadConfigurationIndex(3), 2);
    input->SetGamepadConfigurationIndex(2, 9);
    EXPECT_EQ(input->GetGamepadConfigurationIndex(9), -1);
    // A preset's own actions joined the table when it loaded.
    EXPECT_GE(Index("PRESET_C_ONLY"), 152);
}

// A preset of a hundred thousand sections: the names join the table in file order while it has room, each
// one that does not fit is reported once (every slot registers the preset again), and the sections of known
// actions still bind. Each name is one look-up: scanning the table's names for each of them made start-up
// quadratic (ten thousand sections took 20 seconds, this many never finished).
TEST_F(MappingFiles, APresetOfAHundredThousandSectionsRegistersEachNameOnce) {
    WriteDefaultFiles();
    qv_test::LogCapture log;
    constexpr int kSections = 100000;
    std::string preset = "[ACCELERATE]\nR2\n";
    for (int i = 0; i < kSections; ++i) preset += "[EXTRA_" + std::to_string(i) + "]\nBUT_A\n";
    preset += "[BRAKE]\nL2\n";
    core_test::WriteFile(kPresetPaths[0], preset);
    ASSERT_EQ(input->InitialiseInput(), 0);

    const int room = CInput::kActionSlots - kInputBuiltInActions;
    EXPECT_EQ(input->GetAddedCount(), room);
    EXPECT_STREQ(input->GetActionName(kInputBuiltInActions), "EXTRA_0");
    EXPECT_STREQ(input->GetActionName(CInput::kActionSlots - 1), ("EXTRA_" + std::to_string(room - 1)).c_str());
    EXPECT_EQ(log.Count("input action table full: "), kSections - room);
    EXPECT_EQ(log.Count("input action table full: EXTRA_" + std::to_string(kSections - 1)), 1);
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(Pad(Index("ACCELERATE"), slot), (CodeLists{{kR2}})) << slot;
        EXPECT_EQ(Pad(Index("BRAKE"), slot), (CodeLists{{kL2}})) << slot;
        EXPECT_EQ(Pad(CInput::kActionSlots - 1, slot), (CodeLists{{kButtonA}})) << slot;
    }
}

// A preset that names one action in ten thousand sections, each a different chord of three pad inputs (and
// every tenth one a chord already given): every slot gets each chord once, in file order, and unloading the
// preset takes them all away again. Each line had copied and freed the action's whole list, and looked for
// itself in it: two thousand sections took six minutes.
TEST_F(MappingFiles, APresetNamingOneActionTenThousandTimesLoadsAndUnloads) {
    WriteDefaultFiles();
    constexpr int kSections = 10000;
    constexpr int kPadCodes = 35;  // pad channels 0-34
    std::string preset;
    int chords = 0;
    for (int i = 0; i < kSections; ++i) {
        const int chord = i % 10 == 9 ? i - 5 : i;
        chords += i % 10 == 9 ? 0 : 1;
        auto name = [](int code) { return std::string(qv_Control_GetKeyNameByKindCode(code, kQvControlPad)); };
        preset += "[ACCELERATE]\n" + name(chord % kPadCodes) + "," + name(chord / kPadCodes % kPadCodes) + "," +
                  name(chord / (kPadCodes * kPadCodes)) + "\n";
    }
    core_test::WriteFile(kPresetPaths[0], preset);
    ASSERT_EQ(input->InitialiseInput(), 0);

    const int accelerate = Index("ACCELERATE");
    const CodeLists first = Pad(accelerate, 0);
    ASSERT_EQ(static_cast<int>(first.size()), chords);
    EXPECT_EQ(first[1], (qvControlCodes{1, 0, 0}));
    EXPECT_EQ(first.back(), (qvControlCodes{(kSections - 2) % kPadCodes, (kSections - 2) / kPadCodes % kPadCodes,
                                            (kSections - 2) / (kPadCodes * kPadCodes)}));
    EXPECT_EQ(Pad(accelerate, 15), first);
    EXPECT_EQ(Keyboard(accelerate, 15), (CodeLists{{kW}})) << "the keyboard's binding stays first";

    input->UnloadGamepadPreset(0, 3);
    EXPECT_EQ(Pad(accelerate, 3), CodeLists{});
    EXPECT_EQ(Keyboard(accelerate, 3), (CodeLists{{kW}}));
    EXPECT_EQ(Pad(accelerate, 4), first) << "one slot only";
    qv_Control_ClearPadBindings(accelerate, 4);
    EXPECT_EQ(qv_Control_GetBindingCount(accelerate, 4), 1);
}

// A name the key table does not know in the shipped keyboard mapping stops start-up, and the report says
// which file to mend.
TEST_F(MappingFiles, AnUnknownKeyInTheShippedMappingNamesTheFile) {
    WriteDefaultFiles();
    core_test::WriteFile(kKeyboardPath, "[ACCELERATE]\nPC_W\n[BRAKE]\nPC_SS\n");
    QV_EXPECT_FATAL_ERROR(input->InitialiseInput(),
                          "Name = PC_SS \\(Data_Misc.default_controls.Controls_PC_Keyboard_Default.TXT\\)");
}

TEST_F(MappingFiles, WithoutAKeyboardMappingTheTableIsFilledAndTheBindingsStay) {
    core_test::WriteFile(kMousePath, kMouseDefault);
    EXPECT_EQ(input->InitialiseInput(), CInput::kNoKeyboardMapping);
    EXPECT_STREQ(input->GetActionName(1), "QUIT");
    EXPECT_EQ(qv_Control_GetActionCount(), 0) << "the wrapper keeps what it had";
    EXPECT_EQ(input->GetAddedCount(), 0);
}

TEST_F(MappingFiles, SavingWritesTheKeyboardBindingsAndTheNextStartReadsThem) {
    WriteDefaultFiles();
    std::filesystem::create_directories(kCustomFolder);
    ASSERT_EQ(input->InitialiseInput(), 0);
    const int accelerate = Index("ACCELERATE");
    ASSERT_TRUE(qv_Control_AddKeyboardBinding(accelerate, {kUp}, 0));
    ASSERT_TRUE(input->SaveCustomKeyboardMapping(0));
    // Written under the name the game reads it by (without an extension).
    const std::string text = qv_test::ReadAll("Data_Misc/custom_controls/Controls_PC_Custom_Keyboard_Mapping");
    EXPECT_NE(text.find("\n[ACCELERATE]\nPC_W\nPC_UP\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("R2"), std::string::npos) << "only keyboard keys";
    EXPECT_NE(text.find("\n[FRONTEND_MOUSE_LEFT_CLICK]\n\n"), std::string::npos) << "every named action keeps its header";

    ASSERT_EQ(input->InitialiseInput(), 0);
    EXPECT_EQ(Keyboard(accelerate, 9), (CodeLists{{kW}, {kUp}}));

    // Resetting one slot takes the default keyboard bindings back and leaves the pads alone.
    input->ResetKeyboardToDefault(0);
    EXPECT_EQ(Keyboard(accelerate, 0), (CodeLists{{kW}}));
    EXPECT_EQ(Pad(accelerate, 0), (CodeLists{{kR2}}));
    EXPECT_EQ(Keyboard(accelerate, 9), (CodeLists{{kW}, {kUp}}));

    // A save that cannot be written says so.
    std::filesystem::remove_all(kCustomFolder);
    EXPECT_FALSE(input->SaveCustomKeyboardMapping(0));
}

TEST_F(MappingFiles, PresetsLoadAndUnloadOnOneSlot) {
    WriteDefaultFiles();
    ASSERT_EQ(input->InitialiseInput(), 0);
    const int accelerate = Index("ACCELERATE");
    input->LoadGamepadPreset(2, 4);
    EXPECT_EQ(Pad(accelerate, 4), (CodeLists{{kR2}, {kButtonB}}));
    EXPECT_EQ(Pad(accelerate, 5), (CodeLists{{kR2}}));
    input->UnloadGamepadPreset(0, 4);
    EXPECT_EQ(Pad(accelerate, 4), (CodeLists{{kButtonB}}));
    input->LoadGamepadPreset(3, 4);
    input->LoadGamepadPreset(-1, 4);
    input->UnloadGamepadPreset(3, 4);
    EXPECT_EQ(Pad(accelerate, 4), (CodeLists{{kButtonB}}));
}

}  // namespace game_input_mapping_test
