// The controls screens' script face: "inputconfiguration" over the game's input action table and the control
// wrapper (mapping, clashes, swaps, counts, descriptions, the candidate key, presets, save and revert), and
// "input_device_types".
#include "game/input/game_input_TestSupport.h"

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/locale/qv_StringTable.h"
#include "game/frontend/CInputConfigurator.h"

namespace input_configurator_test {
namespace {

using namespace game_input_test;

// The default files put W on ACCELERATE and S on BRAKE. Z is on neither, so the tests can map it
// without a clash.
constexpr int kA = 30, kS = 31, kW = 17, kZ = 44;

class InputConfiguration : public GameInputTest {
protected:
    // The base fixture goes first because it owns the input object, and the default files are
    // written before InitialiseInput so that the bindings the tests start from are there. The
    // manager comes last, as it takes the input and publishes into the prepared script state.
    void SetUp() override {
        GameInputTest::SetUp();
        WriteDefaultFiles();
        ASSERT_EQ(input->InitialiseInput(), 0);
        luaL_openlibs(state.GetOwnedState());
        qv_LuaRegisterValueClasses(state.GetOwnedState());
        manager = std::make_unique<CInputConfiguratorManager>(input.get());
        manager->Publish(state);
        // SetString takes the text first and the key second. The plus sign joins the keys of one
        // binding and the slash joins whole bindings, as in "W / LEFT CONTROL+A".
        strings.SetString(u"+", u"UI_FE_CONFIG_KEY_BINDING_PART_SEPARATOR");
        strings.SetString(u" / ", u"UI_FE_CONFIG_KEY_BINDING_SEPARATOR");
        strings.SetString(u"ERR", u"UI_DEV_ERROR");
        strings.SetString(u"?", u"UI_FE_KEY_UNKNOWN_KEY_UCASE");
    }
    void TearDown() override {
        // The manager holds a raw pointer to the input, so it goes before the base fixture is torn
        // down.
        manager.reset();
        GameInputTest::TearDown();
    }
    // The colon passes the published object as self. A script error comes back as text too, so a
    // failed call shows up in the comparison.
    std::string Eval(const std::string& call) {
        return qv_luatest::EvalIn(state.getState(), "inputconfiguration:" + call);
    }
    std::string Id(const char* name) { return std::to_string(Index(name)); }

    QV::CLuaState state;
    QV::StringTable strings;
    std::unique_ptr<CInputConfiguratorManager> manager;
};

// The rows are a sequence and depend on their order. ACCELERATE starts with W; mapping Z makes two
// bindings, mapping it again is refused, and unmapping it works once. A clash names the other
// control that holds the key, and a control's own key is no clash. Control 300 lies past the 256
// controls and is refused, as is 16 as the last argument.
TEST_F(InputConfiguration, MappingClashesAndSwapsGoThroughTheWrapper) {
    const std::string accelerate = Id("ACCELERATE"), brake = Id("BRAKE");
    const struct {
        std::string call;
        const char* result;
    } steps[] = {
        {"control_id_has_keyboard_binding(" + accelerate + ", " + std::to_string(kW) + ", 0)", "true"},
        {"map_keyboard_binding_for_control_id(" + accelerate + ", " + std::to_string(kZ) + ", 0)", "true"},
        {"map_keyboard_binding_for_control_id(" + accelerate + ", " + std::to_string(kZ) + ", 0)", "false"},
        {"get_number_of_keyboard_binds_for_control_id(" + accelerate + ", 0)", "2"},
        {"keyboard_binding_has_clash(" + accelerate + ", " + std::to_string(kS) + ", 0)", brake.c_str()},
        {"keyboard_binding_has_clash(" + accelerate + ", " + std::to_string(kZ) + ", 0)", "-1"},
        {"keyboard_binding_has_clash(" + brake + ", " + std::to_string(kS) + ", 0)", "-1"},
        {"unmap_keyboard_binding_for_control_id(" + accelerate + ", " + std::to_string(kZ) + ", 0)", "true"},
        {"unmap_keyboard_binding_for_control_id(" + accelerate + ", " + std::to_string(kZ) + ", 0)", "false"},
        {"map_keyboard_binding_for_control_id(300, " + std::to_string(kZ) + ", 0)", "false"},
        {"map_keyboard_binding_for_control_id(" + accelerate + ", " + std::to_string(kZ) + ", 16)", "false"},
        {"get_number_of_keyboard_binds_for_control_id(300, 0)", "0"},
        {"get_max_key_rebinding_length()", "1"},
        {"get_control_count()", "256"},
    };
    for (const auto& step : steps) EXPECT_EQ(Eval(step.call), step.result) << step.call;

    Eval("swap_all_keyboard_bindings_for_control_id(" + accelerate + ", " + accelerate + ", 0)");
    EXPECT_EQ(Keyboard(Index("ACCELERATE"), 0), (CodeLists{{kW}})) << "the same control twice: nothing";
    // ACCELERATE now holds S and BRAKE holds W. The next call names one key on each side and swaps
    // just that pair, which brings both controls back to their defaults.
    Eval("swap_all_keyboard_bindings_for_control_id(" + accelerate + ", " + brake + ", 0)");
    EXPECT_EQ(Keyboard(Index("ACCELERATE"), 0), (CodeLists{{kS}}));
    Eval("swap_keyboard_bindings_for_control_id(" + accelerate + ", " + std::to_string(kS) + ", " + brake + ", " +
         std::to_string(kW) + ", 0)");
    EXPECT_EQ(Keyboard(Index("ACCELERATE"), 0), (CodeLists{{kW}}));
    EXPECT_EQ(Keyboard(Index("BRAKE"), 0), (CodeLists{{kS}}));
    Eval("clear_keyboard_bindings_for_control_id(" + accelerate + ", 0)");
    EXPECT_TRUE(Keyboard(Index("ACCELERATE"), 0).empty());
}

TEST_F(InputConfiguration, DescriptionsAndTheCandidateKey) {
    const std::string accelerate = Id("ACCELERATE");
    // Two codes in one binding form a combination, so this adds a second binding beside W rather
    // than two more keys.
    qv_Control_AddKeyboardBinding(Index("ACCELERATE"), {29, kA}, 0);
    // No font by that name: the built-in names.
    EXPECT_EQ(Eval("get_localized_keyboard_binding_description_for_control_id(" + accelerate + ", 0, 'NOFONT')"),
              "W / LEFT CONTROL+A");
    EXPECT_EQ(Eval("get_first_localized_keyboard_binding_description_for_control_id(" + accelerate + ", 0, '')"), "W");
    EXPECT_EQ(Eval("get_first_localized_keyboard_binding_description_for_control_id(" + Id("FRONTEND_MOUSE_LEFT_CLICK") +
                   ", 3, '')"),
              "ERR")
        << "nothing bound";
    EXPECT_EQ(Eval("get_first_localized_keyboard_binding_description_for_control_id(300, 0, '')"), "ERR");

    EXPECT_EQ(Eval("get_current_candidate_key_binding_length()"), "0");
    // select('#') counts the returned values: with no candidate the call returns nothing at all,
    // not a nil.
    EXPECT_EQ(qv_luatest::EvalIn(state.getState(), "select('#', inputconfiguration:get_current_candidate_key_binding())"),
              "0");
    EXPECT_EQ(Eval("get_current_candidate_key_binding_string('')"), "");
    Eval("set_keyboard_rebinding_active()");
    EXPECT_EQ(Eval("is_keyboard_rebinding_active()"), "true");
    EXPECT_TRUE(input->IsCaptureActive());
    // Stands in for a key press: while the capture is active, appended codes become the candidate
    // that the next calls read.
    input->AppendCapture(kZ);
    EXPECT_EQ(Eval("get_current_candidate_key_binding()"), std::to_string(kZ));
    EXPECT_EQ(Eval("get_current_candidate_key_binding_string('')"), "Z");
    // Mapping the candidate adds a binding and keeps the old one, so BRAKE ends with S and Z as
    // two separate bindings.
    EXPECT_EQ(Eval("map_current_candidate_key_binding_for_control_id(" + Id("BRAKE") + ", 0)"), "true");
    EXPECT_EQ(Keyboard(Index("BRAKE"), 0), (CodeLists{{kS}, {kZ}}));
    Eval("clear_current_candidate_key_binding()");
    Eval("set_keyboard_rebinding_inactive()");
    EXPECT_EQ(Eval("get_current_candidate_key_binding_length()"), "0");
    EXPECT_FALSE(input->IsCaptureActive());
}

TEST_F(InputConfiguration, PresetsLeaveTheOldOnesBindingsAndRefuseAFourth) {
    TestProfiles profiles;
    // Gives player slot 0 a profile that can hold the chosen preset. Slot 5 gets none, which the
    // later checks rely on.
    profiles.profiles[0] = QV::CDataObject();
    input->SetProfiles(&profiles);
    const int accelerate = Index("ACCELERATE");
    // Presets run from 0 to 2. The refused index leaves the active preset at 0.
    EXPECT_EQ(Eval("apply_gamepad_configuration_preset_for_index(3, 0)"), "false");
    EXPECT_EQ(Eval("get_active_gamepad_configuration_preset_index(0)"), "0");
    EXPECT_EQ(Eval("apply_gamepad_configuration_preset_for_index(1, 0)"), "true");
    EXPECT_EQ(Eval("get_active_gamepad_configuration_preset_index(0)"), "1");
    // Kept as the reference for preset 1: preset 2 must give another binding, and slot 5 must
    // later end with this same one.
    const CodeLists presetB = Pad(accelerate, 0);
    ASSERT_EQ(presetB.size(), 1u) << "preset A's binding went, B's came";
    EXPECT_EQ(Eval("apply_gamepad_configuration_preset_for_index(2, 0, 1)"), "true");
    EXPECT_NE(Pad(accelerate, 0), presetB);
    EXPECT_EQ(Eval("get_active_gamepad_configuration_preset_index(5)"), "-1") << "a slot without a player";
    // Without a player the stored preset is -1: all three presets' bindings go before the new one comes.
    EXPECT_EQ(Eval("apply_gamepad_configuration_preset_for_index(1, 5)"), "true");
    EXPECT_EQ(Pad(accelerate, 5), presetB);
    // The profiles are a local of this test, while the input lives on until TearDown, so the
    // pointer is taken back first.
    input->SetProfiles(nullptr);
}

TEST_F(InputConfiguration, TheDeviceTypesAndControlNamesArePublished) {
    const char* const cases[][2] = {{"input_device_types.IDT_UNKNOWN", "0"},
                                    {"input_device_types.IDT_KEYBOARD", "3"},
                                    {"input_device_types.IDT_XINPUT", "8"},
                                    {"input_device_types.IDT_PS_VITA_REMOTE_PLAY", "23"}};
    for (const auto& c : cases) EXPECT_EQ(qv_luatest::EvalIn(state.getState(), c[0]), c[1]) << c[0];
    strings.SetString(u"UNKNOWN CONTROL", u"UI_FE_CONFIG_UNKNOWN_CONTROL_UCASE");
    EXPECT_EQ(Eval("get_control_name_for_control_id(300)"), "UNKNOWN CONTROL");
    // A dot call passes no self, so the binding reports a null object instead of a count.
    EXPECT_NE(qv_luatest::EvalIn(state.getState(), "inputconfiguration.get_control_count()").find("null object"),
              std::string::npos);
    // Reset early to watch the global go. TearDown resets the pointer again, which does nothing
    // once it is empty.
    manager.reset();
    EXPECT_EQ(qv_luatest::EvalIn(state.getState(), "inputconfiguration"), "nil") << "cleared with the manager";
}

}  // namespace
}  // namespace input_configurator_test
