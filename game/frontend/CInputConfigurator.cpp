/*
 * Exposes the controls bindings to the menus' Lua scripts as one global object, with a table of
 * device-type numbers beside it. The script-facing methods read their arguments off the Lua stack,
 * range-check ids before editing or listing bindings, pass the work to CInput or the qv_Control_
 * functions, push the result and return how many values they pushed. Texts for the screens are
 * built in three steps: Describe fetches the bindings, DescribeKey names each key,
 * JoinBindingTexts puts the separators in. The manager at the end owns the published object and
 * takes its name out of Lua again when destroyed.
 */
#include "game/frontend/CInputConfigurator.h"

#include <lua.hpp>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/input/qv_ControlBindings.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/input/CInput.h"

namespace {

// These are string-table tags, not display text; Localised turns them into text at the moment of
// use.
constexpr const char* kQvUnknownKey = "UI_FE_KEY_UNKNOWN_KEY_UCASE";
constexpr const char* kQvPartSeparator = "UI_FE_CONFIG_KEY_BINDING_PART_SEPARATOR";
constexpr const char* kQvBindingSeparator = "UI_FE_CONFIG_KEY_BINDING_SEPARATOR";
constexpr const char* kQvDevError = "UI_DEV_ERROR";
// Lies outside 0 to CInput::kGamepadPresets - 1 on purpose, so the range test in the preset switch
// reads it as "previous preset unknown".
constexpr int kQvNoPreset = -1;

// The device types the controls screens name, in number order.
constexpr const char* kQvDeviceTypes[] = {
    "IDT_UNKNOWN",         "IDT_NOT_CONNECTED",       "IDT_NOT_SUPPORTED",  "IDT_KEYBOARD",      "IDT_MOUSE",
    "IDT_PC_JOYPAD",       "IDT_XBOX_JOYPAD",         "IDT_NGC_JOYPAD",     "IDT_XINPUT",        "IDT_PAD",
    "IDT_DUALSHOCK1",      "IDT_DUALSHOCK2",          "IDT_PXL",            "IDT_JOYSTICK",      "IDT_NEGCON",
    "IDT_JOGCON",          "IDT_PS3_JOYPAD",          "IDT_WIIMOTE",        "IDT_GIZMONDO_JOYPAD", "IDT_NDS",
    "IDT_TOUCH_DEVICE",    "IDT_XBOX_ONE_CONTROLLER", "IDT_PS4_CONTROLLER", "IDT_PS_VITA_REMOTE_PLAY",
};

// Gives an empty string while no string table exists, so callers must cope with an empty separator
// or fallback text.
std::u16string Localised(const char* tag) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    return table ? table->GetStringFromLocTag(tag) : std::u16string();
}

// The upper bound is the number of action slots, which is not the figure get_control_count
// reports; that one comes from GetActionCount.
bool ValidControl(qvS32 control) { return control >= 0 && control < CInput::kActionSlots; }
bool ValidSlot(qvS32 slot) { return slot >= 0 && slot < CInput::kDeviceSlots; }
bool Valid(qvS32 control, qvS32 slot) { return ValidControl(control) && ValidSlot(slot); }

}  // namespace

// The outer list holds alternative bindings, each inner list the keys pressed together for one of
// them. With "+" and " / " as separators, {{Ctrl, A}, {B}} becomes "Ctrl+A / B". No bindings give
// an empty string, which Describe relies on to detect an unbound control.
std::u16string JoinBindingTexts(const std::vector<std::vector<std::u16string>>& bindings,
                                const std::u16string& partSeparator, const std::u16string& bindingSeparator) {
    std::u16string joined;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
        // Writing the separator before every binding but the first leaves none trailing; the key
        // loop below does the same with its own separator.
        if (b > 0) joined += bindingSeparator;
        for (std::size_t k = 0; k < bindings[b].size(); ++k) {
            if (k > 0) joined += partSeparator;
            joined += bindings[b][k];
        }
    }
    return joined;
}

// The strings are the names scripts call, so renaming one breaks the scripts using it, whatever
// the C++ method is called. The null pair marks the end of the table; new entries go above it.
const QV::LuaClassMethod<CInputConfigurator> CInputConfigurator::kLuaMethods[] = {
    {"clear_keyboard_bindings_for_control_id", &CInputConfigurator::clear_keyboard_bindings_for_control_id},
    {"swap_keyboard_bindings_for_control_id", &CInputConfigurator::swap_keyboard_bindings_for_control_id},
    {"swap_all_keyboard_bindings_for_control_id", &CInputConfigurator::swap_all_keyboard_bindings_for_control_id},
    {"unmap_keyboard_binding_for_control_id", &CInputConfigurator::unmap_keyboard_binding_for_control_id},
    {"map_keyboard_binding_for_control_id", &CInputConfigurator::map_keyboard_binding_for_control_id},
    {"map_current_candidate_key_binding_for_control_id",
     &CInputConfigurator::map_current_candidate_key_binding_for_control_id},
    {"control_id_has_keyboard_binding", &CInputConfigurator::control_id_has_keyboard_binding},
    {"keyboard_binding_has_clash", &CInputConfigurator::keyboard_binding_has_clash},
    {"get_localized_keyboard_binding_description_for_control_id",
     &CInputConfigurator::get_localized_keyboard_binding_description_for_control_id},
    {"get_first_localized_keyboard_binding_description_for_control_id",
     &CInputConfigurator::get_first_localized_keyboard_binding_description_for_control_id},
    {"get_first_localized_gamepad_binding_description_for_control_id",
     &CInputConfigurator::get_first_localized_gamepad_binding_description_for_control_id},
    {"revert_to_default_keyboard_configuration", &CInputConfigurator::revert_to_default_keyboard_configuration},
    {"save_keyboard_configuration", &CInputConfigurator::save_keyboard_configuration},
    {"apply_gamepad_configuration_preset_for_index", &CInputConfigurator::apply_gamepad_configuration_preset_for_index},
    {"get_active_gamepad_configuration_preset_index", &CInputConfigurator::get_active_gamepad_configuration_preset_index},
    {"get_control_count", &CInputConfigurator::get_control_count},
    {"get_current_candidate_key_binding", &CInputConfigurator::get_current_candidate_key_binding},
    {"get_current_candidate_key_binding_string", &CInputConfigurator::get_current_candidate_key_binding_string},
    {"get_current_candidate_key_binding_length", &CInputConfigurator::get_current_candidate_key_binding_length},
    {"get_max_key_rebinding_length", &CInputConfigurator::get_max_key_rebinding_length},
    {"clear_current_candidate_key_binding", &CInputConfigurator::clear_current_candidate_key_binding},
    {"set_keyboard_rebinding_active", &CInputConfigurator::set_keyboard_rebinding_active},
    {"set_keyboard_rebinding_inactive", &CInputConfigurator::set_keyboard_rebinding_inactive},
    {"is_keyboard_rebinding_active", &CInputConfigurator::is_keyboard_rebinding_active},
    {"get_number_of_keyboard_binds_for_control_id", &CInputConfigurator::get_number_of_keyboard_binds_for_control_id},
    {"get_control_name_for_control_id", &CInputConfigurator::get_control_name_for_control_id},
    {nullptr, nullptr},
};

void CInputConfigurator::Publish(QV::ILuaStateProvider& lua) {
    // Lua receives the address of this object, so the object has to stay alive and in place for as
    // long as scripts can reach the global.
    SetGlobal(lua, kGlobalName, this);
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    lua_createtable(L, 0, static_cast<int>(std::size(kQvDeviceTypes)));
    // The array position is the number scripts see: IDT_KEYBOARD becomes 3 and IDT_XINPUT becomes
    // 8. Inserting a name anywhere but at the end renumbers all those after it.
    for (std::size_t i = 0; i < std::size(kQvDeviceTypes); ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        // Pops the number and leaves the table on top again, ready for the next name; the
        // lua_setglobal after the loop then pops the table itself.
        lua_setfield(L, -2, kQvDeviceTypes[i]);
    }
    lua_setglobal(L, kDeviceTypesGlobal);
}

// Tries up to three texts in turn: the key's normal name, its fixed name if the font lacks glyphs
// for the first, and the localised "unknown key" text if nothing is left. Pad codes take their
// normal name from a different lookup than keyboard codes, and that narrow string has to be
// converted first.
std::u16string CInputConfigurator::DescribeKey(std::int32_t code, const char* fontName, bool pad) {
    std::u16string text;
    if (pad) {
        const char* name = qv_Control_GetKeyNameByCode(code);
        text = name ? qv_CStrToWString(name) : std::u16string();
    } else {
        text = qv_Control_GetKeyDisplayName(code);
    }
    // A text the font cannot show is replaced by the key's built-in name, which every font can.
    const qvFont* font = qv_Font_FindByName(fontName ? fontName : "");
    // A font that is not found counts as one that cannot show the text, so a wrong font name leads
    // to the fixed name. An empty text skips this step and goes straight to the unknown-key text.
    if (!text.empty() && !(font && qv_Font_HasGlyphs(font, text.c_str()))) {
        const char16_t* fixed = qv_Control_GetKeyFixedName(code);
        text = fixed && *fixed ? std::u16string(fixed) : std::u16string();
    }
    // Catches both a key with no name at all and one whose fixed name is missing or empty.
    if (text.empty()) text = Localised(kQvUnknownKey);
    return text;
}

// Ids out of range are not reported separately: the binding list stays empty and the caller gets
// the same UI_DEV_ERROR text as for a control without bindings.
std::u16string CInputConfigurator::Describe(int control, int slot, const char* font, bool pad, bool firstOnly) const {
    std::vector<qvControlCodes> bindings;
    if (Valid(control, slot)) {
        if (pad)
            qv_Control_GetPadBindings(control, slot, &bindings);
        else
            qv_Control_GetKeyboardBindings(control, slot, &bindings);
    }
    // Cuts the list before any text is made, so the binding separator cannot appear. The first
    // binding keeps all its keys: {{Ctrl, A}, {B}} is shortened to "Ctrl+A".
    if (firstOnly && bindings.size() > 1) bindings.resize(1);
    std::vector<std::vector<std::u16string>> texts;
    for (const qvControlCodes& codes : bindings) {
        std::vector<std::u16string>& keys = texts.emplace_back();
        for (std::int32_t code : codes) keys.push_back(DescribeKey(code, font, pad));
    }
    const std::u16string joined = JoinBindingTexts(texts, Localised(kQvPartSeparator), Localised(kQvBindingSeparator));
    return joined.empty() ? Localised(kQvDevError) : joined;
}

// ---- Editing ---------------------------------------------------------------------------------------------

int CInputConfigurator::clear_keyboard_bindings_for_control_id(IStack& stack) {
    qvS32 control = 0, slot = 0;
    stack.get_qvS32(control).get_qvS32(slot);
    // Ids out of range make this a silent no-op. Returning 0 means no value goes back, so the
    // script cannot tell the difference.
    if (Valid(control, slot)) qv_Control_ClearKeyboardBindings(control, slot);
    return 0;
}

int CInputConfigurator::swap_keyboard_bindings_for_control_id(IStack& stack) {
    qvS32 a = 0, keyA = 0, b = 0, keyB = 0, slot = 0;
    stack.get_qvS32(a).get_qvS32(keyA).get_qvS32(b).get_qvS32(keyB).get_qvS32(slot);
    // One slot serves both controls, so it is checked once, together with a. The braces wrap each
    // code as a binding of a single key; a binding of several keys cannot be named through this
    // method.
    if (m_input && Valid(a, slot) && ValidControl(b)) m_input->ExchangeKeyboardBinding(a, {keyA}, b, {keyB}, slot);
    return 0;
}

int CInputConfigurator::swap_all_keyboard_bindings_for_control_id(IStack& stack) {
    qvS32 a = 0, b = 0, slot = 0;
    stack.get_qvS32(a).get_qvS32(b).get_qvS32(slot);
    // Works on the two controls as a whole, which is why no key codes are read here.
    if (m_input && Valid(a, slot) && ValidControl(b)) m_input->SwapKeyboardBindings(a, b, slot);
    return 0;
}

int CInputConfigurator::unmap_keyboard_binding_for_control_id(IStack& stack) {
    qvS32 control = 0, key = 0, slot = 0;
    stack.get_qvS32(control).get_qvS32(key).get_qvS32(slot);
    // The && keeps invalid ids away from the binding table. The script sees false both for bad ids
    // and when the removal itself returns false.
    stack.push_qvBool(Valid(control, slot) && qv_Control_RemoveKeyboardBinding(control, {key}, slot));
    return 1;
}

// Adds a binding of exactly one key; combinations are added from the captured keys by
// map_current_candidate_key_binding_for_control_id.
int CInputConfigurator::map_keyboard_binding_for_control_id(IStack& stack) {
    qvS32 control = 0, key = 0, slot = 0;
    stack.get_qvS32(control).get_qvS32(key).get_qvS32(slot);
    // The wrapper refuses a binding it has already and a code that is not a keyboard key.
    stack.push_qvBool(Valid(control, slot) && qv_Control_AddKeyboardBinding(control, {key}, slot));
    return 1;
}

int CInputConfigurator::map_current_candidate_key_binding_for_control_id(IStack& stack) {
    qvS32 control = 0, slot = 0;
    stack.get_qvS32(control).get_qvS32(slot);
    // The count test keeps an empty capture from being added as a binding without keys. The
    // capture is not cleared here; scripts have clear_current_candidate_key_binding for that.
    const bool mapped = m_input && Valid(control, slot) && m_input->GetCaptureCount() > 0 &&
                        qv_Control_AddKeyboardBinding(control, m_input->GetCaptureKeys(), slot);
    stack.push_qvBool(mapped);
    return 1;
}

int CInputConfigurator::control_id_has_keyboard_binding(IStack& stack) {
    qvS32 control = 0, key = 0, slot = 0;
    stack.get_qvS32(control).get_qvS32(key).get_qvS32(slot);
    stack.push_qvBool(Valid(control, slot) && qv_Control_HasKeyboardBinding(control, {key}, slot));
    return 1;
}

int CInputConfigurator::keyboard_binding_has_clash(IStack& stack) {
    qvS32 control = 0, key = 0, slot = 0;
    stack.get_qvS32(control).get_qvS32(key).get_qvS32(slot);
    // The result is a control id, not a yes or no. Without input or with a slot out of range the
    // control asked about is returned, so asking for 7 gives 7.
    const int clash = m_input && ValidSlot(slot) ? m_input->FindConflictingAction(control, {key}, slot) : control;
    stack.push_qvS32(clash);
    return 1;
}

// ---- Describing ------------------------------------------------------------------------------------------

int CInputConfigurator::get_localized_keyboard_binding_description_for_control_id(IStack& stack) {
    qvS32 control = 0, slot = 0;
    std::string font;
    stack.get_qvS32(control).get_qvS32(slot).get_textAsString(font);
    // The two flags choose pad over keyboard and first binding over all of them; the two methods
    // below differ from this one only in these flags.
    stack.push_widestr(Describe(control, slot, font.c_str(), false, false));
    return 1;
}

int CInputConfigurator::get_first_localized_keyboard_binding_description_for_control_id(IStack& stack) {
    qvS32 control = 0, slot = 0;
    std::string font;
    stack.get_qvS32(control).get_qvS32(slot).get_textAsString(font);
    stack.push_widestr(Describe(control, slot, font.c_str(), false, true));
    return 1;
}

int CInputConfigurator::get_first_localized_gamepad_binding_description_for_control_id(IStack& stack) {
    qvS32 control = 0, slot = 0;
    std::string font;
    stack.get_qvS32(control).get_qvS32(slot).get_textAsString(font);
    stack.push_widestr(Describe(control, slot, font.c_str(), true, true));
    return 1;
}

// ---- Layouts and presets ---------------------------------------------------------------------------------

int CInputConfigurator::revert_to_default_keyboard_configuration(IStack& stack) {
    qvS32 slot = 0;
    stack.get_qvS32(slot);
    // Resets the layout of the whole slot, not of one control. Nothing is saved here; that is the
    // separate save_keyboard_configuration call.
    if (m_input && ValidSlot(slot)) m_input->ResetKeyboardToDefault(slot);
    return 0;
}

int CInputConfigurator::save_keyboard_configuration(IStack& stack) {
    qvS32 slot = 0;
    stack.get_qvS32(slot);
    // A failed write is logged by the table; the script is not told.
    if (m_input && ValidSlot(slot)) m_input->SaveCustomKeyboardMapping(slot);
    return 0;
}

int CInputConfigurator::apply_gamepad_configuration_preset_for_index(IStack& stack) {
    qvS32 preset = 0, slot = 0;
    stack.get_qvS32(preset);
    // The preset is checked before the remaining arguments are read, so the stack still holds
    // them; clearing it leaves false as the only value.
    if (preset < 0 || preset >= CInput::kGamepadPresets || !m_input) {
        stack.clear();
        stack.push_qvBool(false);
        return 1;
    }
    stack.get_qvS32(slot);
    qvS32 previous = kQvNoPreset;
    // The preset being replaced is an optional third argument. Both reads above have taken their
    // values off the stack, so anything still there is that argument; otherwise the index CInput
    // holds for the slot is used.
    if (stack.size() >= 1)
        stack.get_qvS32(previous);
    else if (ValidSlot(slot))
        previous = m_input->GetGamepadConfigurationIndex(slot);
    // Tested only after the optional argument is consumed, so no leftover argument sits under the
    // pushed false.
    if (!ValidSlot(slot)) {
        stack.push_qvBool(false);
        return 1;
    }
    // A known previous preset is the only one unloaded. If it is unknown, as with -1, every preset
    // is unloaded, because any of them could be the one in effect.
    if (previous >= 0 && previous < CInput::kGamepadPresets) {
        m_input->UnloadGamepadPreset(previous, slot);
    } else {
        for (int p = 0; p < CInput::kGamepadPresets; ++p) m_input->UnloadGamepadPreset(p, slot);
    }
    // The order matters. The old index must be read before this line overwrites it, and the
    // unloading must come before the loading: when preset 0 is applied over preset 0, the reverse
    // order would take out the bindings just put in.
    m_input->SetGamepadConfigurationIndex(preset, slot);
    m_input->LoadGamepadPreset(preset, slot);
    stack.push_qvBool(true);
    return 1;
}

int CInputConfigurator::get_active_gamepad_configuration_preset_index(IStack& stack) {
    qvS32 slot = 0;
    stack.get_qvS32(slot);
    // The -1 given without input or for a bad slot can be passed back as the previous preset when
    // applying one; it then leads to all presets being unloaded.
    stack.push_qvS32(m_input && ValidSlot(slot) ? m_input->GetGamepadConfigurationIndex(slot) : kQvNoPreset);
    return 1;
}

int CInputConfigurator::get_control_count(IStack& stack) {
    stack.push_qvS32(m_input ? m_input->GetActionCount() : 0);
    return 1;
}

// ---- The candidate key -----------------------------------------------------------------------------------

int CInputConfigurator::get_current_candidate_key_binding(IStack& stack) {
    if (!m_input) return 0;
    // Each captured key becomes a Lua return value of its own, so two keys give the script two
    // numbers. The count returned has to match what this loop pushed. With nothing captured or no
    // input the script receives no values.
    for (std::int32_t code : m_input->GetCaptureKeys()) stack.push_qvS32(code);
    return m_input->GetCaptureCount();
}

int CInputConfigurator::get_current_candidate_key_binding_string(IStack& stack) {
    std::string font;
    stack.get_textAsString(font);
    // One outer entry stands for the single candidate, so its keys are joined by the part
    // separator alone. If nothing is captured the result is an empty string, not the UI_DEV_ERROR
    // text Describe would give.
    std::vector<std::vector<std::u16string>> texts(1);
    if (m_input)
        for (std::int32_t code : m_input->GetCaptureKeys()) texts[0].push_back(DescribeKey(code, font.c_str(), false));
    stack.push_widestr(JoinBindingTexts(texts, Localised(kQvPartSeparator), Localised(kQvBindingSeparator)));
    return 1;
}

int CInputConfigurator::get_current_candidate_key_binding_length(IStack& stack) {
    stack.push_qvS32(m_input ? m_input->GetCaptureCount() : 0);
    return 1;
}

int CInputConfigurator::get_max_key_rebinding_length(IStack& stack) {
    stack.push_qvS32(kMaxRebindingLength);
    return 1;
}

int CInputConfigurator::clear_current_candidate_key_binding(IStack&) {
    if (m_input) m_input->ClearCapture();
    return 0;
}

int CInputConfigurator::set_keyboard_rebinding_active(IStack&) {
    // Switches on the capture in CInput that the candidate methods above read. Captured keys do
    // not reach a control until map_current_candidate_key_binding_for_control_id is called.
    if (m_input) m_input->SetCaptureActive(true);
    return 0;
}

int CInputConfigurator::set_keyboard_rebinding_inactive(IStack&) {
    if (m_input) m_input->SetCaptureActive(false);
    return 0;
}

int CInputConfigurator::is_keyboard_rebinding_active(IStack& stack) {
    stack.push_qvBool(m_input && m_input->IsCaptureActive());
    return 1;
}

int CInputConfigurator::get_number_of_keyboard_binds_for_control_id(IStack& stack) {
    qvS32 control = 0, slot = 0;
    stack.get_qvS32(control).get_qvS32(slot);
    std::vector<qvControlCodes> bindings;
    if (Valid(control, slot)) qv_Control_GetKeyboardBindings(control, slot, &bindings);
    // Counts bindings, not keys: a two-key combination counts as one. Ids out of range leave the
    // list empty and give 0.
    stack.push_qvS32(static_cast<qvS32>(bindings.size()));
    return 1;
}

int CInputConfigurator::get_control_name_for_control_id(IStack& stack) {
    qvS32 control = 0;
    stack.get_qvS32(control);
    // Starts empty so that the script still gets a string when there is no input.
    std::u16string label;
    if (m_input) m_input->GetActionLabel(control, label);
    stack.push_widestr(label);
    return 1;
}

// ---- The manager -----------------------------------------------------------------------------------------

CInputConfiguratorManager::~CInputConfiguratorManager() {
    // The configurator is a member and dies with the manager, so its global is set to nil first;
    // otherwise scripts would find a name for an object that is gone. The device-type table may
    // stay, since it holds plain numbers and no pointer.
    if (m_publishedIn) {
        QV::CStack stack(*m_publishedIn);
        lua_State* L = stack.getState();
        lua_pushnil(L);
        lua_setglobal(L, CInputConfigurator::kGlobalName);
    }
}

void CInputConfiguratorManager::Publish(QV::ILuaStateProvider& lua) {
    m_configurator.Publish(lua);
    // The provider is remembered but not owned. It must outlive this manager, because the
    // destructor opens a stack on it to remove the global.
    m_publishedIn = &lua;
}

void CInputConfiguratorManager::OnPropertyChanged(CZorvProperty*) {
    if (m_languageKey == 0) m_languageKey = qv_CrcKey_Continue(kInputLanguageProperty, 0);
}
