/*
 * Gives the menus' Lua scripts one global object through which they save the game and choose,
 * read, mark and reset save slots. Register places the object in a Lua state and the destructor
 * removes it again; in between, scripts enter through kLuaMethods. The methods read their
 * arguments from the stack and reach the profile manager, its storage and the active profile
 * through m_application, with a progression host for car counts and for reapplying settings. The
 * slot methods work on the first local player, while the two table methods take a player number
 * from the script.
 */
#include "game/profile/CLuaGameSave.h"

#include <climits>
#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringUtil.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/CStorage.h"
#include "game/profile/IProgressionHost.h"
#include "game/profile/PlayerProfileDefaults.h"
#include "game/profile/PlayerProfileText.h"

// The strings are what scripts call, so they have to keep their exact spelling, and the null pair
// has to stay last.
const QV::LuaClassMethod<CLuaGameSave> CLuaGameSave::kLuaMethods[] = {
    {"save", &CLuaGameSave::save},
    {"store_table_to_profile", &CLuaGameSave::store_table_to_profile},
    {"restore_table_from_profile", &CLuaGameSave::restore_table_from_profile},
    {"get_slot_details", &CLuaGameSave::get_slot_details},
    {"set_current_slot", &CLuaGameSave::set_current_slot},
    {"get_current_slot_index", &CLuaGameSave::get_current_slot_index},
    {"delete_slot", &CLuaGameSave::delete_slot},
    {"get_num_slots", &CLuaGameSave::get_num_slots},
    {"get_num_slots_used", &CLuaGameSave::get_num_slots_used},
    {"validate_used_slots", &CLuaGameSave::validate_used_slots},
    {"fresh_save", &CLuaGameSave::fresh_save},
    {"handle_corrput_load", &CLuaGameSave::handle_corrput_load},
    {"handle_corrput_save", &CLuaGameSave::handle_corrput_save},
    {nullptr, nullptr},
};

namespace {

using PlayerProfile::CProfile;
using PlayerProfile::CSaveSlot;

// The text of "<a> of <b>", and the module the menus' save indicator is in.
constexpr const char* kXOfYTag = "UI_FE_X_OF_Y";
constexpr const char* kCallBacksModule = "call_backs";
// A new game is one with at most this many slots used and no driver chosen in the active one.
constexpr int kFreshSaveSlotsUsed = 1;

CGameUI* GameUI(IGameApplication* application) { return application ? application->GetGameUI() : nullptr; }

PlayerProfile::CManager* Manager(IGameApplication* application) {
    return application ? application->GetProfileManager() : nullptr;
}

// Takes a 0-based index and passes a missing application, manager or profile on as null, so
// callers need a single test.
CProfile* LocalProfile(IGameApplication* application, int localIndex) {
    PlayerProfile::CManager* manager = Manager(application);
    return manager ? manager->FindActiveProfile(localIndex) : nullptr;
}

// The profile of a 1-based player argument; a Lua error when no local player of that number has one.
CProfile& PlayerProfileOf(IGameApplication* application, IStack& stack, int player) {
    // Scripts count players from 1, so player 1 is local index 0.
    CProfile* profile = LocalProfile(application, player - 1);
    // The dereference below relies on error() raising the Lua error and not coming back.
    if (!profile) stack.error("save_manager: no profile for player %d", player);
    return *profile;
}

// Being used is a flag stored in the slot's own settings, not something worked out from its
// contents. validate_used_slots sets it.
bool SlotUsed(const CSaveSlot& slot) { return ProfileSetting_GetBool(slot.GetNode(), "slot_used"); }

int CountUsedSlots(const CProfile& profile) {
    int used = 0;
    // Slots are numbered from 1, so the last one is kSlotCount itself.
    for (int n = 1; n <= CSaveSlot::kSlotCount; ++n) used += SlotUsed(*profile.GetSlot(n)) ? 1 : 0;
    return used;
}

// "UI_FE_X_OF_Y" with every "%0" and "%1" replaced by the numbers.
std::u16string XOfY(std::int32_t x, std::int32_t y) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    // Without a string table the plain pattern stands in, so 3 and 40 give "3/40".
    std::u16string text = table ? table->GetStringFromLocTag(kXOfYTag) : std::u16string(u"%0/%1");
    const auto number = [](std::int32_t value) {
        const std::string digits = std::to_string(value);
        // Decimal digits and the minus sign are ASCII, so widening them one character at a time
        // gives valid UTF-16.
        return std::u16string(digits.begin(), digits.end());
    };
    // INT_MAX lifts the limit on replacements, since a translation may repeat a placeholder. The
    // inserted digits contain no "%", so the second pass cannot touch what the first put in.
    qv_WString_Replace(text, u"%0", number(x), INT_MAX);
    qv_WString_Replace(text, u"%1", number(y), INT_MAX);
    return text;
}

void SetField(lua_State* L, const char* name) { lua_setfield(L, -2, name); }

}  // namespace

// Clears the global so that scripts cannot call into a destroyed object. The Lua state is used
// here, so it has to outlive this object once registered.
CLuaGameSave::~CLuaGameSave() {
    if (!m_registeredIn) return;
    QV::CStack stack(*m_registeredIn);
    stack.clearGlobal(kGlobalName);
}

void CLuaGameSave::Register(IGameApplication* application) {
    m_application = application;
    CGameUI* ui = GameUI(application);
    // Without a Lua context the application is still remembered, but no global is set and the
    // destructor has nothing to clear.
    if (QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr) Register(application, *lua);
}

void CLuaGameSave::Register(IGameApplication* application, QV::ILuaStateProvider& lua) {
    m_application = application;
    SetGlobal(lua, kGlobalName, this);
    // Remembered for the destructor, which must clear the global in the same state.
    m_registeredIn = &lua;
}

int CLuaGameSave::save(IStack& stack) {
    // The indicator is shown unless the script passes false.
    bool showIndicator = true;
    if (stack.size() > 0) stack.get_qvBool(showIndicator);
    stack.clear();
    CContent* content = m_application ? m_application->GetContent() : nullptr;
    // Modified content and mod mode block saving altogether. No path returns a value, so a script
    // cannot tell a refused or failed save from a good one.
    if (!m_application || (content && (content->IsModified() || content->IsModMode()))) return 0;
    if (showIndicator) {
        // This state is the menus' own, and its lock is held: the call-back runs here and now.
        stack.callModuleFunction(kCallBacksModule, "saving_start");
        // Drops anything the call-back left, so it does not mix with this method's own stack.
        stack.clear();
    }
    if (!m_application->SaveSettings()) return 0;
    // Stamped only after SaveSettings succeeds, so a failed save leaves the earlier time standing.
    GameSetup_WriteText(SettingKeys::last_save_time(), PlayerProfile_TimeText().c_str());
    return 0;
}

int CLuaGameSave::store_table_to_profile(IStack& stack) {
    // Exactly player, name and table are expected; any other count is ignored without an error.
    if (stack.size() != 3) {
        stack.clear();
        return 0;
    }
    qvS32 player = 0;
    std::string name;
    stack.get_qvS32(player);
    stack.get_textAsString(name);
    CProfile& profile = PlayerProfileOf(m_application, stack, player);
    std::string refusal;
    // Player and name are off the stack by now, which leaves the table for StoreLuaTable to read.
    // The stack must not be cleared before this call.
    if (!profile.GetActiveSlot()->StoreLuaTable(name, static_cast<QV::CLuaStack&>(stack), &refusal)) {
        // A refused table becomes a Lua error that carries the reason, so the script does not go
        // on as if it were stored.
        stack.error("save_manager: the table \"%s\" was not stored: %s", name.c_str(), refusal.c_str());
    }
    stack.clear();
    return 0;
}

int CLuaGameSave::restore_table_from_profile(IStack& stack) {
    if (stack.size() < 2) {
        stack.clear();
        stack.return_nil();
        return 1;
    }
    qvS32 player = 0;
    std::string name;
    stack.get_qvS32(player);
    stack.get_textAsString(name);
    qvS32 slotNumber = 0;
    // Two arguments have been taken, so an optional third is now at position 1. Without a number
    // there, the active slot is read.
    const bool slotGiven = stack.size() > 0 && stack.isNumber(1);
    if (slotGiven) stack.get_qvS32(slotNumber);
    // Emptied before the lookup, so that the table pushed below is the single result that the
    // return value of 1 promises.
    stack.clear();
    CProfile& profile = PlayerProfileOf(m_application, stack, player);
    CSaveSlot* slot = slotGiven ? profile.GetSlot(slotNumber) : profile.GetActiveSlot();
    slot->PushMiscTable(name, static_cast<QV::CLuaStack&>(stack));
    return 1;
}

int CLuaGameSave::get_slot_details(IStack& stack) {
    const bool number = stack.size() > 0 && stack.isNumber(1);
    qvS32 slotNumber = 0;
    if (number) stack.get_qvS32(slotNumber);
    stack.clear();
    CProfile* profile = LocalProfile(m_application, 0);
    // Both a numeric argument and a first local profile are needed; otherwise the script gets nil
    // rather than a partly filled table.
    if (!number || !profile) {
        stack.return_nil();
        return 1;
    }
    CSaveSlot& slot = *profile->GetSlot(slotNumber);
    IProgressionHost* host = PlayerProfile_GetProgressionHost();
    QV::CDataObject& node = slot.GetNode();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // This table stays beneath every value pushed below. Each SetField pops one value and leaves
    // the table on top for the next, so pushes and SetField calls must stay paired.
    lua_newtable(L);
    // Without a progression host both numbers are 0.
    stack.push_widestr(XOfY(host ? host->CountSlotCars(slot.GetIndex()) : 0, host ? host->CountCars() : 0));
    SetField(L, "cars");
    stack.push_widestr(XOfY(0, host ? host->CountCollectibles() : 0));
    SetField(L, "bushes");
    const bool used = SlotUsed(slot);
    lua_pushboolean(L, used);
    SetField(L, "slot_used");
    // For an unused slot the remaining fields are left out and read as nil, so scripts should test
    // slot_used first.
    if (used) {
        stack.push_qvString(ProfileSetting_GetText(node, "last_save_time"));
        SetField(L, "time");
        stack.push_qvS32(ProfileSetting_GetInt(node, "career_progress_earnings"));
        SetField(L, "earnings");
        // The level is looked up for the career currently selected in the game setup, so the same
        // slot can report another level when that choice changes.
        stack.push_qvS32(slot.GetCareerCurrentLevel(GameSetup_ReadText(SettingKeys::career_current())));
        SetField(L, "level");
        stack.push_qvString(ProfileSetting_GetText(node, "Driver"));
        SetField(L, "driver");
        stack.push_qvString(ProfileSetting_GetText(node, "saved_sp_car"));
        SetField(L, "car");
        stack.push_qvS32(ProfileSetting_GetInt(node, "gamepad_configuration_index"));
        SetField(L, "gamepad_index");
    }
    return 1;
}

int CLuaGameSave::set_current_slot(IStack& stack) {
    qvS32 slotNumber = 0;
    stack.get_qvS32(slotNumber);
    stack.clear();
    CProfile* profile = LocalProfile(m_application, 0);
    if (!profile) return 0;
    // Comes before the reload, which reads from whichever slot is active.
    profile->SetActiveSlot(slotNumber, true);
    // The slot's own settings (the game-pad layout among them) apply from now on.
    if (IProgressionHost* host = PlayerProfile_GetProgressionHost()) {
        // Settings are read back before input is restarted, so that input starts with the new
        // slot's game-pad layout.
        host->ReloadSettingsFromProfile();
        host->ReinitialiseInput();
    }
    return 0;
}

int CLuaGameSave::get_current_slot_index(IStack& stack) {
    stack.clear();
    const CProfile* profile = LocalProfile(m_application, 0);
    // Without a profile the first slot is reported, which keeps the result a valid slot number.
    stack.return_qvS32(profile ? profile->GetActiveSlotIndex() : 1);
    return 1;
}

int CLuaGameSave::delete_slot(IStack& stack) {
    qvS32 slotNumber = 0;
    stack.get_qvS32(slotNumber);
    stack.clear();
    CProfile* profile = LocalProfile(m_application, 0);
    // Read before the reset, which may wipe the flag. The result tells the script whether the slot
    // was in use; the reset itself is done either way.
    const bool used = profile && SlotUsed(*profile->GetSlot(slotNumber));
    if (profile) profile->ResetSlot(slotNumber);
    stack.return_qvBool(used);
    return 1;
}

int CLuaGameSave::get_num_slots(IStack& stack) {
    stack.clear();
    stack.return_qvS32(CSaveSlot::kSlotCount);
    return 1;
}

int CLuaGameSave::get_num_slots_used(IStack& stack) {
    stack.clear();
    const CProfile* profile = LocalProfile(m_application, 0);
    stack.return_qvS32(profile ? CountUsedSlots(*profile) : 0);
    return 1;
}

int CLuaGameSave::validate_used_slots(IStack& stack) {
    stack.clear();
    CProfile* profile = LocalProfile(m_application, 0);
    // Looks at the active slot only and marks it used if it was not; the other slots stay as they
    // are.
    if (profile && !SlotUsed(*profile->GetActiveSlot()))
        ProfileSetting_SetBool(profile->GetActiveSlot()->GetNode(), "slot_used", true);
    return 0;
}

int CLuaGameSave::fresh_save(IStack& stack) {
    stack.clear();
    const CProfile* profile = LocalProfile(m_application, 0);
    // No profile counts as fresh. One used slot with no driver chosen in the active slot is still
    // fresh, but two used slots are not, whatever the driver.
    const bool fresh = !profile || (CountUsedSlots(*profile) <= kFreshSaveSlotsUsed &&
                                    ProfileSetting_GetText(profile->GetActiveSlot()->GetNode(), "Driver") ==
                                        PlayerProfile::kQvProfileNoDriver);
    stack.return_qvBool(fresh);
    return 1;
}

int CLuaGameSave::handle_corrput_load(IStack& stack) {
    stack.clear();
    PlayerProfile::CManager* manager = Manager(m_application);
    // The handling is left to the storage; with no application, manager or storage the call does
    // nothing. The script gets no result.
    if (Wrakk::IStorage* storage = manager ? manager->GetStorage() : nullptr) storage->HandleCorruptLoad();
    return 0;
}

int CLuaGameSave::handle_corrput_save(IStack& stack) {
    stack.clear();
    PlayerProfile::CManager* manager = Manager(m_application);
    // The counterpart for a failed write, with the same silent return when there is no storage to
    // ask.
    if (Wrakk::IStorage* storage = manager ? manager->GetStorage() : nullptr) storage->HandleCorruptSave();
    return 0;
}
