// CInputConfigurator: the controls screens' face, the global "inputconfiguration" of the menus' state. It
// keeps no bindings: they live in the control wrapper, and the actions with their labels, the candidate
// key of a rebinding and the capture switch live in the game's input action table (CInput). The screens
// list the controls, describe their keyboard and game-pad bindings as text in a font, capture a key, test
// it for clashes, map, unmap, swap and clear keyboard bindings, revert to and save the keyboard layout, and
// switch the game-pad presets. Control ids are action indices (0-255), slots device slots (0-15); an id or
// slot outside those has no bindings and changes nothing.
//
// CInputConfiguratorManager holds the one configurator the application makes with its action table; the
// game-load step publishes it with the table "input_device_types", and its destruction clears the global.
//
// Threads: main thread, inside a script call with the menus' Lua state locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "engine/ui/properties/qv_ZorvProperty.h"

class CInput;
namespace QV {
class ILuaStateProvider;
}

// The bindings' texts, each a list of key texts, as one text: the keys of one binding joined by
// partSeparator, the bindings by bindingSeparator.
std::u16string JoinBindingTexts(const std::vector<std::vector<std::u16string>>& bindings,
                                const std::u16string& partSeparator, const std::u16string& bindingSeparator);

class CInputConfigurator : public QV::CLuaClass<CInputConfigurator> {
public:
    static constexpr const char* kLuaClassName = "CInputConfigurator";
    static constexpr const char* kGlobalName = "inputconfiguration";
    static constexpr const char* kDeviceTypesGlobal = "input_device_types";
    static constexpr bool kLuaConstructible = false;
    static constexpr int kMaxRebindingLength = 1;
    static const QV::LuaClassMethod<CInputConfigurator> kLuaMethods[];

    explicit CInputConfigurator(CInput* input = nullptr) : m_input(input) {}
    CInputConfigurator(const CInputConfigurator&) = delete;
    CInputConfigurator& operator=(const CInputConfigurator&) = delete;

    void SetInput(CInput* input) { m_input = input; }
    CInput* GetInput() const { return m_input; }
    // The global and "input_device_types" in the state (under its lock).
    void Publish(QV::ILuaStateProvider& lua);
    // The key's text in the font: the keyboard layout's name (a game-pad key's table name when pad), the
    // key's built-in name when the font is not loaded or lacks a glyph, else the unknown-key text.
    static std::u16string DescribeKey(std::int32_t code, const char* font, bool pad);

    int clear_keyboard_bindings_for_control_id(IStack& stack);
    int swap_keyboard_bindings_for_control_id(IStack& stack);
    int swap_all_keyboard_bindings_for_control_id(IStack& stack);
    int unmap_keyboard_binding_for_control_id(IStack& stack);
    int map_keyboard_binding_for_control_id(IStack& stack);
    int map_current_candidate_key_binding_for_control_id(IStack& stack);
    int control_id_has_keyboard_binding(IStack& stack);
    int keyboard_binding_has_clash(IStack& stack);
    int get_localized_keyboard_binding_description_for_control_id(IStack& stack);
    int get_first_localized_keyboard_binding_description_for_control_id(IStack& stack);
    int get_first_localized_gamepad_binding_description_for_control_id(IStack& stack);
    int revert_to_default_keyboard_configuration(IStack& stack);
    int save_keyboard_configuration(IStack& stack);
    int apply_gamepad_configuration_preset_for_index(IStack& stack);
    int get_active_gamepad_configuration_preset_index(IStack& stack);
    int get_control_count(IStack& stack);
    int get_current_candidate_key_binding(IStack& stack);
    int get_current_candidate_key_binding_string(IStack& stack);
    int get_current_candidate_key_binding_length(IStack& stack);
    int get_max_key_rebinding_length(IStack& stack);
    int clear_current_candidate_key_binding(IStack& stack);
    int set_keyboard_rebinding_active(IStack& stack);
    int set_keyboard_rebinding_inactive(IStack& stack);
    int is_keyboard_rebinding_active(IStack& stack);
    int get_number_of_keyboard_binds_for_control_id(IStack& stack);
    int get_control_name_for_control_id(IStack& stack);

private:
    // The description methods: every binding, or the first, of the kind, joined; "UI_DEV_ERROR"'s text
    // when there is none or the text is empty.
    std::u16string Describe(int control, int slot, const char* font, bool pad, bool firstOnly) const;
    bool Maps(int control, int slot) const;

    CInput* m_input;  // not owned
};

class CInputConfiguratorManager : public IPropertyChangeListener {
public:
    static constexpr const char* kInputLanguageProperty = "system_input_language";

    explicit CInputConfiguratorManager(CInput* input) : m_configurator(input) {}
    // Clears "inputconfiguration" where it was published, then the configurator goes.
    ~CInputConfiguratorManager() override;
    CInputConfiguratorManager(const CInputConfiguratorManager&) = delete;
    CInputConfiguratorManager& operator=(const CInputConfiguratorManager&) = delete;

    void Publish(QV::ILuaStateProvider& lua);
    // Only makes sure the key of "system_input_language" is known; the screens redraw on the property.
    void OnPropertyChanged(CZorvProperty* property) override;
    CZorvPropertyIndex GetInputLanguageKey() const { return m_languageKey; }
    CInputConfigurator& GetConfigurator() { return m_configurator; }

private:
    CInputConfigurator m_configurator;
    QV::ILuaStateProvider* m_publishedIn = nullptr;
    CZorvPropertyIndex m_languageKey = 0;
};
