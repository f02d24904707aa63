// Input initialisation and the game's control mapping files.
#include "game/input/CInput.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/input/IInputProfiles.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr const char* kGamepadConfigurationSetting = "gamepad_configuration_index";
// The keyboard's auto-repeat interval in the game, in seconds.
constexpr float kQvGameKeyRepeatInterval = 0.02f;
// The mouse defaults go to the first two slots.
constexpr int kMouseDefaultSlots = 2;

// Every binding a mapping file gives is taken.
bool AcceptEveryBinding(int /*action*/, int /*binding*/, const char* /*text*/) { return true; }

// The menus show the keyboard's input language from their copy of it (nothing before the UI host
// started).
void OnInputLanguageChanged(int language) {
    GameSetup_WriteU32(SettingKeys::system_input_language(), static_cast<std::uint32_t>(language));
}

}  // namespace

int CInput::RegisterFileActions(const char* path) {
    std::vector<std::string> headers;
    if (qv_Control_ReadMappingHeaders(path, &headers) != kQvControlFileDone) return 0;
    for (const std::string& name : headers) GetActionIndex(name);
    return 0;
}

int CInput::InitialiseInput() {
    for (auto& slot : m_remembered) std::fill(std::begin(slot), std::end(slot), -1);
    // Engine start-up, which comes after the application made this table, starts the device table afresh
    // with the end-of-frame update on: the game's own per-frame step stays the only update.
    qv_Input_DisableAutoUpdate();
    qv_Control_SetBindingHook(AcceptEveryBinding);
    Initialise();

    // Only to learn whether the player has a mapping of their own.
    qvScript* custom = qv_Scripting_Open(kCustomKeyboardFile);
    RegisterFileActions(kDefaultKeyboardFile);
    if (custom) {
        RegisterFileActions(kCustomKeyboardFile);
        // The player may have edited it by hand: a name it does not know is skipped, not fatal.
        qv_Control_LoadUserDefinitions(kCustomKeyboardFile, m_names, kActionSlots);
        qv_Scripting_Close(custom);
    } else if (qv_Control_LoadDefinitions(kDefaultKeyboardFile, m_names, kActionSlots) == kQvControlCannotOpen) {
        return kNoKeyboardMapping;
    } else if (m_profiles) {
        m_profiles->OnDefaultControlsLoaded();
    }

    for (int slot = 0; slot < kMouseDefaultSlots; ++slot) qv_Control_AddBindingsFromFile(kDefaultMouseFile, slot);
    for (int slot = 0; slot < kDeviceSlots; ++slot) {
        const int preset = GetGamepadConfigurationIndex(slot);
        if (preset >= 0 && preset < kGamepadPresets) {
            LoadGamepadPreset(preset, slot);
        } else {
            RegisterFileActions(kGamepadPresetFiles[0]);
            qv_Control_AddBindingsFromFile(kGamepadPresetFiles[0], slot);
        }
    }
    if (QV::InputDeviceRecord* keyboard = qv_Input_GetKeyboardRecord()) keyboard->repeatInterval = kQvGameKeyRepeatInterval;
    ReplaceLanguageListeners();
    return 0;
}

void CInput::ReplaceLanguageListeners() {
    qv_Input_ClearLanguageListeners();
    qv_Input_AddLanguageListener(OnInputLanguageChanged);
}

void CInput::LoadGamepadPreset(int preset, int slot) {
    if (preset < 0 || preset >= kGamepadPresets) return;
    RegisterFileActions(kGamepadPresetFiles[preset]);
    qv_Control_AddBindingsFromFile(kGamepadPresetFiles[preset], slot);
}

void CInput::UnloadGamepadPreset(int preset, int slot) {
    if (preset < 0 || preset >= kGamepadPresets) return;
    qv_Control_RemoveBindingsInFile(kGamepadPresetFiles[preset], slot);
}

void CInput::ResetKeyboardToDefault(int slot) {
    for (int action = 0; action < kActionSlots; ++action) qv_Control_ClearBindings(action, slot, kQvControlKeyboard);
    RegisterFileActions(kDefaultKeyboardFile);
    qv_Control_AddBindingsFromFile(kDefaultKeyboardFile, slot);
}

bool CInput::SaveCustomKeyboardMapping(int slot) {
    return qv_Control_WriteMappingFile(kCustomKeyboardFile, slot, kQvControlKeyboard) == kQvControlFileDone;
}

int CInput::GetGamepadConfigurationIndex(int slot) {
    QV::CDataObject* profile = m_profiles ? m_profiles->GetSlotProfileData(slot) : nullptr;
    if (!profile) return -1;
    QV::CDataObject* setting = profile->FindPath(kGamepadConfigurationSetting, false);
    if (!setting) {
        setting = profile->FindPath(kGamepadConfigurationSetting, true);
        if (!setting) return 0;
        setting->SetInt(0);
    }
    return setting->GetInt();
}

void CInput::SetGamepadConfigurationIndex(int value, int slot) {
    QV::CDataObject* profile = m_profiles ? m_profiles->GetSlotProfileData(slot) : nullptr;
    if (!profile) return;
    if (QV::CDataObject* setting = profile->FindPath(kGamepadConfigurationSetting, true)) setting->SetInt(value);
}
