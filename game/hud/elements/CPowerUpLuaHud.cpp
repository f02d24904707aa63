/*
 * Turns a player's current power-up instances into menu property writes, publishing mostly
 * differences from what was published before. Initialise creates one icon map per player key and
 * empties the menu's lists; Update then collects the instances and passes them to UpdateInstances,
 * which adds, refreshes, selects or ends one CPowerUpIconInfo record per power-up name. The
 * records are the memory that the Refresh methods compare against, so a record and its properties
 * have to change together. The Lua object runs beside this path: it builds its token lists
 * straight from the live instances and never reads the records. Until Initialise or set_active
 * turns the element on, Update does nothing.
 */
#include "game/hud/elements/CPowerUpLuaHud.h"

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/IHudElementHost.h"
#include "game/players/CGamePlayer.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <algorithm>
#include <string>

namespace {

// prefix + name + "][" + key + "]" (the icon properties: the name first).
SettingKey PupIconKey(const char* prefix, const std::string& name, std::int32_t key) {
    SettingKey k = 0;
    PropKey_AppendText(k, prefix);
    PropKey_AppendText(k, name.c_str());
    PropKey_AppendText(k, "][");
    PropKey_AppendInt(k, key);
    return PropKey_AppendText(k, "]");
}

// Here the number comes before the name, the reverse of PupIconKey: player 2 and a power-up "X"
// give "powerup_picked_at_least_once[2][X]", while the icon keys end in "[X][2]".
SettingKey PupPickedKey(std::int32_t key, const std::string& name) {
    SettingKey k = 0;
    PropKey_AppendText(k, "powerup_picked_at_least_once[");
    PropKey_AppendInt(k, key);
    PropKey_AppendText(k, "][");
    PropKey_AppendText(k, name.c_str());
    return PropKey_AppendText(k, "]");
}

// A key without a property is skipped silently, so a menu that doesn't define an entry costs
// nothing but the lookup. With mark set, markChanged is called after the value is in place.
void PupSetText(SettingKey key, const char* text, bool mark = false) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) {
        property->setString(text);
        if (mark) property->markChanged();
    }
}

void PupSetTrue(SettingKey key, bool mark = false) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) {
        property->setBool(true);
        if (mark) property->markChanged();
    }
}

// A tag missing from the string table is shown as its own text, each char widened to one UTF-16
// unit; an empty tag gives an empty string.
std::u16string PupLocalised(const std::string& tag) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    if (table && !tag.empty() && table->HasTag(tag.c_str())) return table->GetStringFromLocTag(tag.c_str());
    return std::u16string(tag.begin(), tag.end());
}

// No current race counts as not networked, so the keys then fall back to race numbers.
bool PupNetworked() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

// This and the two helpers below dereference the type, so the instance must have one.
// UpdateInstances drops instances without a type before it calls anything that uses them.
const std::string& PupNameOf(const CPowerupTypeInstance& instance) { return instance.GetType()->GetName(); }
std::int32_t PupKindOf(const CPowerupTypeInstance& instance) { return instance.GetType()->GetKind(); }
const CTypeParameters& PupParameters(const CPowerupTypeInstance& instance) { return instance.GetType()->parameters; }

// The list the icon properties of a list name: "fixed_list_..." or "scrollable_list_...".
const char* PupListPrefix(bool scrollable, const char* fixed, const char* scroll) { return scrollable ? scroll : fixed; }

void PupListUpdate(std::int32_t key, bool scrollable) {
    PupSetTrue(HudKey(PupListPrefix(scrollable, "fixed_list_update_power_up[", "scrollable_list_update_power_up["), key));
    PupSetTrue(HudKey(PupListPrefix(scrollable, "fixed_list_invalidate_power_up[", "scrollable_list_invalidate_power_up["),
                   key));
}

// The icon properties are written first and this flag last, so whoever reacts to the flag finds
// the new values. PupSustained is the one caller that passes mark as false.
void PupIconChanged(const std::string& name, std::int32_t key, bool mark = true) {
    PupSetTrue(PupIconKey("power_up_icon_invalidate_state[", name, key), mark);
}

// Puts the icon back to rest. The follow-up state is rewritten too: "overCapacity" when over is
// set, otherwise an empty text that clears whatever was queued there before.
void PupDefaultState(std::int32_t key, const std::string& name, bool over) {
    PupSetText(PupIconKey("set_power_up_icon_state[", name, key), "default");
    PupSetText(PupIconKey("set_postponed_power_up_icon_state[", name, key), over ? "overCapacity" : "");
    PupSetTrue(HudKey("scrollable_list_invalidate_power_up[", key), true);
    PupSetTrue(HudKey("scrollable_list_update_power_up[", key), true);
    PupIconChanged(name, key);
}

// With postponed set, "fire" goes to the state that follows the current one. An instant power-up
// needs this: AddIcon has just written "collect" to the current state, and a direct write would
// replace it in the same pass.
void PupFire(std::int32_t key, const std::string& name, bool postponed) {
    PupSetText(PupIconKey(postponed ? "set_postponed_power_up_icon_state[" : "set_power_up_icon_state[", name, key), "fire");
    PupIconChanged(name, key);
}

void PupFuse(std::int32_t key, const std::string& name, float fraction) {
    if (CZorvProperty* property = Hud_PropertyByKey(PupIconKey("change_power_up_state[", name, key)))
        property->setFloat(fraction);
    PupIconChanged(name, key);
}

void PupText(std::int32_t key, const std::string& name, std::int32_t count) {
    PupSetText(PupIconKey("change_power_up_text[", name, key), std::to_string(count).c_str());
    PupIconChanged(name, key);
}

void PupSustained(std::int32_t key, const std::string& name, bool sustained) {
    if (CZorvProperty* property = Hud_PropertyByKey(PupIconKey("change_power_up_sustained[", name, key)))
        property->setBool(sustained);
    PupIconChanged(name, key, false);
}

}  // namespace

// ---- Lua interface ------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CPowerupLuaHudInterface> CPowerupLuaHudInterface::kLuaMethods[] = {
    {"get_powerup_tokens", &CPowerupLuaHudInterface::GetPowerupTokens},
    {"set_active", &CPowerupLuaHudInterface::SetActive},
    {nullptr, nullptr},
};

CPowerupLuaHudInterface::~CPowerupLuaHudInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CPowerupLuaHudInterface>*>(this));
}

// Lua entry point for the token list. Both arguments are read before the stack is cleared, since
// clearing it discards them. A second argument that isn't a number counts as left out and selects
// HUD index 1.
int CPowerupLuaHudInterface::GetPowerupTokens(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // Both arguments may be left out.
    const int count = lua_gettop(L);
    const bool scrollable = count >= 1 && lua_toboolean(L, 1) != 0;
    const std::int32_t player = count >= 2 && lua_isnumber(L, 2) ? static_cast<std::int32_t>(lua_tointeger(L, 2)) : 1;
    // An empty stack leaves the result table as the only value on it, which the return value of 1
    // then hands back.
    lua_settop(L, 0);
    const std::vector<std::string> tokens = owner->GetPowerupTokens(scrollable, player);
    lua_createtable(L, static_cast<int>(tokens.size()), 0);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        lua_pushstring(L, tokens[i].c_str());
        // lua_rawseti pops the string, so the table is on top again for the next round. Lua arrays
        // start at 1, hence token 0 is stored at index 1.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int CPowerupLuaHudInterface::SetActive(IStack& stack) {
    // Starts as false, so if the read stores nothing the element is switched off.
    bool active = false;
    stack.get_qvBool(active);
    owner->SetActive(active);
    return 0;
}

// ---- Element ----------------------------------------------------------------------------------------------

CPowerUpLuaHud::CPowerUpLuaHud(const IHudElementHost& hud) : m_hud(hud) { Hud_PublishLuaObject(kGlobalName, &m_interface); }

// The global is cleared in the destructor's body, while m_interface still exists; members are
// destroyed only after the body has run.
CPowerUpLuaHud::~CPowerUpLuaHud() {
    m_active = false;
    m_players.clear();
    Hud_ClearLuaGlobal(kGlobalName);
}

// The range test relies on the order of the kind values: everything from kPowerupActivated to
// kPowerupActivatedFused is fired by hand, kPowerupMomentary included. Reordering or inserting
// kinds changes which list a power-up goes to.
bool CPowerUpLuaHud::IsManual(const CPowerupTypeInstance& instance) {
    const std::int32_t kind = PupKindOf(instance);
    return kind >= kPowerupActivated && kind <= kPowerupActivatedFused && !PupParameters(instance).DisableManualActivation;
}

// Charge and end time are in milliseconds and 0 in either means it isn't set. The charge wins when
// both are set: a charge of 2500 gives 2.5 whatever the end time says. Without a charge, an end
// time of 12000 at clock 9500 also gives 2.5.
float CPowerUpLuaHud::TimeValue(const CPowerupTypeInstance& instance) {
    if (instance.charge != 0) return static_cast<float>(instance.charge) / 1000.0f;
    if (instance.endTime != 0) return static_cast<float>(instance.endTime - qv_Time_GetMechanicsMs()) / 1000.0f;
    return instance.activations != 0 ? 0.0f : -1.0f;
}

// The returned pointers stay owned by their holders. A player without a vehicle, or whose vehicle
// has another kind of holder, still gets the race's global instances.
std::vector<CPowerupTypeInstance*> CPowerUpLuaHud::CollectInstances(const CGamePlayer& player) {
    std::vector<CPowerupTypeInstance*> instances;
    CVehicle* vehicle = const_cast<CGamePlayer&>(player).GetVehicle();
    if (auto* holder = vehicle ? dynamic_cast<CCurrentPowerupInstances*>(vehicle->GetPowerupHolder()) : nullptr)
        holder->GetInstances(&instances);
    // The global instances have to be collected after the vehicle's, because the stable sort below
    // keeps this order for equal start times.
    if (CPowerupManager* manager = CPowerupManager::GetCurrent()) manager->GetGlobalInstances().GetInstances(&instances);
    // Equal activation times keep the order they were listed in (the vehicle's first, each holder's in the
    // order it took them).
    std::stable_sort(instances.begin(), instances.end(), [](const CPowerupTypeInstance* a, const CPowerupTypeInstance* b) {
        return a->realStartTime < b->realStartTime;
    });
    return instances;
}

// Unlike the property lists, where the fixed list gets every power-up, the two token lists don't
// overlap: an active instance is named either for the scrollable list or for the fixed one, as
// IsManual decides.
std::vector<std::string> CPowerUpLuaHud::OrderTokens(const std::vector<CPowerupTypeInstance*>& instances, bool scrollable) {
    std::vector<const CPowerupTypeInstance*> kept;
    for (const CPowerupTypeInstance* instance : instances) {
        if (!instance || !instance->active || IsManual(*instance) != scrollable) continue;
        // A timed power-up without a duration is over as it starts.
        if (PupKindOf(*instance) == kPowerupTimed && PupParameters(*instance).Duration == 0.0f) continue;
        kept.push_back(instance);
    }
    // The first selected instance becomes the head of the list. When none is selected this is
    // kept.end().
    const auto selected = std::find_if(kept.begin(), kept.end(), [](const CPowerupTypeInstance* i) { return i->selected; });
    std::vector<std::string> tokens;
    tokens.reserve(kept.size());
    // Rotates the list without reordering its neighbours: A, B (selected), C becomes B, C, A. With
    // nothing selected the first loop does nothing and the second lists all in their original
    // order.
    for (auto it = selected; it != kept.end(); ++it) tokens.push_back(PupNameOf(**it));
    for (auto it = kept.begin(); it != selected; ++it) tokens.push_back(PupNameOf(**it));
    return tokens;
}

std::vector<std::string> CPowerUpLuaHud::GetPowerupTokens(bool scrollable, std::int32_t hudIndex) const {
    const CGamePlayer* player = m_hud.FindPlayerByHudIndex(hudIndex);
    if (!player) return {};
    return OrderTokens(CollectInstances(*player), scrollable);
}

// Has to run before the first Update, because UpdateInstances ignores a key that has no icon map.
// Running it again keeps the existing maps but empties them.
void CPowerUpLuaHud::Initialise() {
    m_active = true;
    const bool networked = PupNetworked();
    std::int32_t n = 0;
    for (const auto& [owner, announcer] : m_hud.GetAnnouncers()) {
        ++n;
        const std::int32_t index = announcer->GetIndex();
        PlayerProfile::CProfile* profile = owner->GetProfile();
        if (const PlayerProfile::CSaveSlot* slot = profile ? profile->GetActiveSlot() : nullptr)
            for (const std::string& name : slot->GetCollectedPowerups()) PupSetTrue(PupPickedKey(index, name));
        // In a network race the first announcer gets key 1, which is the key Update uses there.
        // Otherwise both sides use the player's race number.
        const std::int32_t key = networked ? n : owner->GetId();
        if (!m_players.count(key)) m_players.emplace(key, std::make_unique<IconMap>());
    }
    // Each player's lists start empty. The resets go to the key the updates use, so a player whose race
    // number is not its place among the local players still gets its own lists emptied.
    for (auto& [key, icons] : m_players) {
        PupSetTrue(HudKey("fixed_list_reset[", key));
        PupSetTrue(HudKey("scrollable_list_reset[", key));
        PupSetText(HudKey("fixed_list_invalidate_power_up[", key), "reset");
        PupSetText(HudKey("scrollable_list_invalidate_power_up[", key), "reset");
        // The records must go together with the menu's lists. A record left behind would make a
        // power-up that is still held look already published, and it would not be added to the
        // emptied list again.
        icons->clear();
    }
}

void CPowerUpLuaHud::Update(CGamePlayer& player, CPlayerAnnouncer&) {
    if (!m_active) return;
    UpdateInstances(PupNetworked() ? 1 : player.GetId(), CollectInstances(player));
}

// The record stays owned by the map. The pointer survives the adding of other icons, but not
// RemoveIcon or the sweep at the end of UpdateInstances.
CPowerUpIconInfo* CPowerUpLuaHud::Find(std::int32_t key, const std::string& name) const {
    const auto player = m_players.find(key);
    if (player == m_players.end()) return nullptr;
    const auto icon = player->second->find(name);
    return icon == player->second->end() ? nullptr : icon->second.get();
}

// Compares one player's instances with its records. A power-up leaves in one of two ways: it is
// listed once more as inactive, or the whole list comes up empty. One that merely drops out of a
// list that still has others keeps its record, so ended instances must stay listed for a pass.
void CPowerUpLuaHud::UpdateInstances(std::int32_t key, const std::vector<CPowerupTypeInstance*>& instances) {
    const auto player = m_players.find(key);
    if (instances.empty()) {
        if (player == m_players.end()) return;
        // Everything went at once: each entry leaves the list it was in.
        std::vector<std::pair<std::string, bool>> gone;
        // RemoveIcon erases from the map walked here, so names and flags are copied out before the
        // first removal.
        for (const auto& [name, icon] : *player->second) gone.emplace_back(name, icon->selectable);
        for (const auto& [name, selectable] : gone) RemoveIcon(key, name, selectable);
        return;
    }
    if (player == m_players.end()) return;
    for (const CPowerupTypeInstance* instance : instances) {
        if (!instance || !instance->GetType()) continue;
        const std::string& name = PupNameOf(*instance);
        CPowerUpIconInfo* record = Find(key, name);
        // An inactive instance without a record was never shown or is already gone, so there is
        // nothing to end.
        if (!instance->active) {
            if (record) MarkExhausted(*instance, *record, key);
            continue;
        }
        // AddIcon fills the record from the same instance, so right afterwards the count compares
        // as unchanged. The flag tells the refresh methods to publish the first values all the
        // same.
        const bool newly = record == nullptr;
        if (newly) {
            AddIcon(*instance, key);
            record = Find(key, name);
            if (!record) continue;
        }
        // Tested before the kind, so such a power-up is handled by its count alone, whatever its
        // kind, and never reaches the selection step.
        if (PupParameters(*instance).DisableManualActivation) {
            RefreshUnselectable(*instance, *record, key, newly);
            continue;
        }
        switch (PupKindOf(*instance)) {
            case kPowerupInstant:
                if (newly) PupFire(key, name, true);
                break;
            case kPowerupTimed:
                RefreshTimed(*instance, *record, key, newly);
                break;
            case kPowerupActivated:
                RefreshCounted(*instance, *record, key, newly);
                break;
            case kPowerupMomentary:
                RefreshCharged(*instance, *record, key, newly);
                break;
            default:
                // Counted and charged at once: its entries when it shows up, "exhaust" when it ends, and
                // nothing in between.
                break;
        }
        // Runs only on the change to selected. The record keeps its flag until SelectIcon picks
        // another power-up, so an entry that stays selected isn't published again each frame.
        if (instance->selected && !record->selected) SelectIcon(*instance, *record, key);
    }
    IconMap& icons = *player->second;
    // Drops what MarkExhausted set to status 2. erase returns the next iterator, so the loop steps
    // on by itself only when the entry stays.
    for (auto it = icons.begin(); it != icons.end();) it = it->second->status == 2 ? icons.erase(it) : std::next(it);
}

// Publishes the entry and its fixed properties. It is called for a new power-up and again when a
// held one is topped up; the second time an existing record is left alone, so the caller has to
// store the new count or time itself.
void CPowerUpLuaHud::AddIcon(const CPowerupTypeInstance& instance, std::int32_t key) {
    const std::string& name = PupNameOf(instance);
    const CTypeParameters& parameters = PupParameters(instance);
    const bool manual = IsManual(instance);
    PupSetText(HudKey("fixed_list_add_power_up[", key), name.c_str());
    PupSetText(HudKey("fixed_list_invalidate_power_up[", key), name.c_str());
    if (manual) {
        PupSetText(HudKey("scrollable_list_add_power_up[", key), name.c_str());
        PupSetText(HudKey("scrollable_list_invalidate_power_up[", key), name.c_str());
    } else {
        PupSetText(PupIconKey("set_power_up_icon_state[", name, key), "collect");
    }
    PupSetTrue(PupIconKey("power_up_icon_invalidate_state[", name, key));
    // The secondary callout and image are optional: when empty, their properties keep what they
    // had. The main callout below is always written.
    if (!parameters.SecondaryCallOut.empty())
        if (CZorvProperty* property = Hud_PropertyByKey(PupIconKey("set_power_up_icon_secondary_callout[", name, key)))
            property->setWideString(PupLocalised(parameters.SecondaryCallOut).c_str());
    if (!parameters.SecondaryIconImage.empty())
        PupSetText(PupIconKey("set_power_up_icon_secondary_icon_image[", name, key), parameters.SecondaryIconImage.c_str());
    if (CZorvProperty* property = Hud_PropertyByKey(PupIconKey("set_power_up_icon_callout[", name, key)))
        property->setWideString(PupLocalised(parameters.CallOut).c_str());
    const std::int32_t kind = PupKindOf(instance);
    if (CZorvProperty* property = Hud_PropertyByKey(PupIconKey("set_power_up_icon_show_fuse[", name, key)))
        property->setBool((kind == kPowerupTimed || kind == kPowerupMomentary) && !parameters.HideFuse);

    const auto player = m_players.find(key);
    // Only the first call makes a record; replacing it on a top-up would invalidate the reference
    // the calling refresh method is still using.
    if (player != m_players.end() && !player->second->count(name)) {
        auto record = std::make_unique<CPowerUpIconInfo>();
        record->count = instance.activations;
        record->time = TimeValue(instance);
        record->selectable = kind >= kPowerupActivated && kind <= kPowerupActivatedFused;
        // A power-up the driver never picks is shown selected when the player switches to new ones itself.
        record->selected = manual ? false : CCurrentPowerupInstances::IsAutoSwitchOn(instance.GetVehicle());
        player->second->emplace(name, std::move(record));
    }
    PupSetTrue(PupPickedKey(key, name));
}

void CPowerUpLuaHud::MarkExhausted(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key) {
    const std::string name = PupNameOf(instance);
    // Counted power-ups and those without a duration get "exhaust" as the state after the current
    // one; a power-up with a duration switches to it directly.
    const bool postponed = PupKindOf(instance) == kPowerupActivated || instance.GetType()->GetDuration() == 0.0f;
    PupSetText(PupIconKey(postponed ? "set_postponed_power_up_icon_state[" : "set_power_up_icon_state[", name, key), "exhaust");
    PupIconChanged(name, key);
    if (IsManual(instance)) {
        // This destroys the record that the parameter refers to, so nothing may touch it from here
        // on. The other branch only marks the record and leaves it to the sweep at the end of the
        // pass.
        RemoveIcon(key, name, true);
    } else {
        record.status = 2;
        PupListUpdate(key, false);
    }
}

void CPowerUpLuaHud::RemoveIcon(std::int32_t key, const std::string& name, bool scrollable) {
    if (scrollable) {
        PupSetText(HudKey("scrollable_list_remove_power_up[", key), name.c_str());
        PupSetText(HudKey("scrollable_list_invalidate_power_up[", key), name.c_str(), true);
    } else {
        PupSetText(HudKey("fixed_list_remove_power_up[", key), name.c_str(), true);
        PupSetText(HudKey("fixed_list_update_power[", key), name.c_str(), true);
    }
    PupSetTrue(HudKey("scrollable_list_update_power_up[", key), true);
    const auto player = m_players.find(key);
    if (player != m_players.end()) player->second->erase(name);
}

void CPowerUpLuaHud::SelectIcon(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key) {
    const std::string& name = PupNameOf(instance);
    PupSetText(HudKey("scrollable_list_current_selected_power_up[", key), name.c_str());
    PupSetText(HudKey("scrollable_list_invalidate_power_up[", key), name.c_str(), true);
    PupListUpdate(key, true);
    record.selected = true;
    // The old entry has to lose its flag, or going from A to B and back to A would find A still
    // marked and not publish it. The pointer comparison keeps a power-up from clearing its own
    // flag when it was also the last one selected, and a power-up already gone is simply not
    // found.
    if (CPowerUpIconInfo* previous = Find(key, m_selectedName); previous && previous != &record) previous->selected = false;
    m_selectedName = name;
    const bool enough = instance.HasEnough();
    PupDefaultState(key, name, enough);
    // Stored so that the next refresh doesn't take the state just written for a change.
    record.atCapacity = enough;
    const std::int32_t cap = PupParameters(instance).Cap;
    // The fuse is the share of the cap: a charge of 3000 is 3 seconds, and with a Cap of 12 that
    // gives 0.25. A Cap of 0 has no share and must not be divided by.
    if (PupKindOf(instance) == kPowerupMomentary && cap != 0)
        PupFuse(key, name, TimeValue(instance) / static_cast<float>(cap));
}

// While the power-up runs its time falls, so a larger value than last time means it was picked up
// again. When the clock stands still the time is equal and nothing is written.
void CPowerUpLuaHud::RefreshTimed(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key,
                                  bool newly) {
    const std::string& name = PupNameOf(instance);
    if (newly) PupListUpdate(key, false);
    const float t = TimeValue(instance);
    if (t == record.time) return;
    // Picked up again while it runs: the icon is set up afresh.
    if (t > record.time) AddIcon(instance, key);
    record.time = t;
    // With 4 left of a remainingAtStart of 10 the fuse is 0.4. A start value of 0 would divide by
    // zero, so the fuse is then left as it is.
    if (instance.remainingAtStart != 0.0f) PupFuse(key, name, t / instance.remainingAtStart);
}

void CPowerUpLuaHud::RefreshCharged(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key,
                                    bool newly) {
    const std::string& name = PupNameOf(instance);
    const std::int32_t cap = PupParameters(instance).Cap;
    if (newly) PupListUpdate(key, true);
    const float t = TimeValue(instance);
    if (t < record.time || newly || t > record.time) {
        // A top-up sets up the icon again. It has to be detected before the next line overwrites
        // the old time.
        if (!newly && t > record.time) AddIcon(instance, key);
        record.time = t;
        if (cap != 0) PupFuse(key, name, t / static_cast<float>(cap));
    }
    const bool enough = instance.HasEnough();
    // Checked even when the time hasn't changed. The record holds the bare capacity result, while
    // "overCapacity" is shown only on the selected icon; SelectIcon writes the state again when
    // the selection moves.
    if (enough != record.atCapacity) {
        PupDefaultState(key, name, enough && instance.selected);
        record.atCapacity = enough;
    }
}

// Any change of the count rewrites the number and the resting state. From 3 to 2 counts as a use,
// from 3 to 4 as a pickup that sets up the icon again; a new icon has equal counts and takes
// neither branch, but still gets its text and state.
void CPowerUpLuaHud::RefreshCounted(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key,
                                    bool newly) {
    const std::string& name = PupNameOf(instance);
    const std::int32_t n = instance.activations;
    if (n != record.count || newly) {
        if (n < record.count) {
            PupFire(key, name, false);
            PupListUpdate(key, true);
            // Forgetting the flag makes the check at the end publish the sustained state again for
            // this use, even if an effect was already running.
            record.sustained = false;
        } else if (n > record.count) {
            AddIcon(instance, key);
        }
        record.count = n;
        PupText(key, name, n);
        const bool enough = instance.HasEnough();
        PupDefaultState(key, name, enough && instance.selected);
        record.atCapacity = enough;
    }
    const bool sustained = instance.HasFiredEffect();
    if (sustained != record.sustained) {
        PupSustained(key, name, sustained);
        record.sustained = sustained;
    }
}

// For power-ups the player can't fire by hand, so only the fixed list is updated. A falling count
// is shown as a use; a rising one changes just the number.
void CPowerUpLuaHud::RefreshUnselectable(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record,
                                         std::int32_t key, bool newly) {
    const std::string& name = PupNameOf(instance);
    const std::int32_t n = instance.activations;
    if (n == record.count) {
        if (newly) PupListUpdate(key, false);
        PupText(key, name, n);
        PupIconChanged(name, key);
        return;
    }
    if (n < record.count) {
        PupFire(key, name, false);
        PupListUpdate(key, false);
    }
    record.count = n;
    PupText(key, name, n);
}
