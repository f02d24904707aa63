/*
 * Keeps a Lua race order list in step with the racers. Initialise publishes one item per racer and
 * seeds a map from position to player number. UpdateAll refreshes scores and states, compares
 * current positions with that map, and raises the list flags on a mismatch without changing the
 * map. GetRaceOrderTokens is what brings the map up to date, so a mismatch is flagged again on
 * each active update until Lua asks for the order. That call also decides whether the leader sound
 * plays.
 */
#include "game/hud/elements/CRaceOrderLuaHud.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/network/qv_NetworkLua.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/race/RaceActivity.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/hud/CAnnouncements.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/states/RaceStates.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <string>

namespace {

QV_DEFINE_SETTING_KEY(OrderListKey, "race_order_list")
QV_DEFINE_SETTING_KEY(OrderListInvalidateKey, "race_order_list_invalidate")


std::int32_t PositionOf(const CGamePlayer& player) {
    // The key is worked out once, on the first call, because this runs for each racer in each
    // update. The fallback of -1 matches no entry in the position map, whose keys start at 1.
    static const std::uint32_t key = RecordedProperties_Key("position");
    return player.GetProperties().GetS32(key, -1);
}

std::int32_t RankOf(const CGamePlayer& player) {
    static const std::uint32_t key = RecordedProperties_Key("rank");
    return player.GetProperties().GetS32(key, -1);
}

std::u16string TerseScore(const CGamePlayer& player) {
    static const std::uint32_t key = RecordedProperties_Key("terse_score1");
    const RecordedPropertyEntry* entry = player.GetProperties().Find(key);
    // A missing or non-text entry gives an empty string, which the caller still publishes, so an
    // old score does not stay on the item.
    if (!entry || entry->value.getType() != kQvPropertyType_Text) return {};
    const std::string text = entry->value.getString();
    // Each byte becomes one UTF-16 unit, which is exact for ASCII text.
    return std::u16string(text.begin(), text.end());
}

void SetOrderChanged() {
    Hud_Invalidate(OrderListKey());
    Hud_Invalidate(OrderListInvalidateKey());
}

void ItemChanged(std::int32_t i) { Hud_Invalidate(HudKey("race_order_item_invalidate[", i)); }

// In progress, with the race started by its rules: the first leader cue is then due.
bool RaceRunning() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->GetRaceState() == RaceState_InProgress && race->IsRacingStarted();
}

}  // namespace

// ---- Lua interface ------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CRaceOrderLuaHudInterface> CRaceOrderLuaHudInterface::kLuaMethods[] = {
    {"get_race_order_tokens", &CRaceOrderLuaHudInterface::GetRaceOrderTokens},
    {"set_active", &CRaceOrderLuaHudInterface::SetActive},
    {"get_network_player", &CRaceOrderLuaHudInterface::GetNetworkPlayer},
    {nullptr, nullptr},
};

// The body runs before the bases are destroyed, so the wraps are released while this object is
// still whole.
CRaceOrderLuaHudInterface::~CRaceOrderLuaHudInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CRaceOrderLuaHudInterface>*>(this));
}

int CRaceOrderLuaHudInterface::GetRaceOrderTokens(IStack& stack) {
    const auto tokens = owner->GetRaceOrderTokens();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_createtable(L, 0, static_cast<int>(tokens.size()));
    // Builds a table from player number to position: racers 7 and 3 at positions 2 and 1 give
    // {[7]=2, [3]=1}. lua_settable pops the key and value, which leaves the table on top as the
    // single result.
    for (const auto& [number, position] : tokens) {
        lua_pushinteger(L, number);
        lua_pushinteger(L, position);
        lua_settable(L, -3);
    }
    return 1;
}

int CRaceOrderLuaHudInterface::SetActive(IStack& stack) {
    bool active = false;
    stack.get_qvBool(active);
    // This gates UpdateAll only; the order and the network player are still answered while
    // inactive. Initialise switches the element on again.
    owner->SetActive(active);
    return 0;
}

int CRaceOrderLuaHudInterface::GetNetworkPlayer(IStack& stack) {
    qvS32 number = 0;
    stack.get_qvS32(number);
    const CGamePlayer* player = owner->FindPlayer(number);
    // Nil covers both an unknown number and a player without a network record, so the push below
    // gets a real record.
    auto* record = player ? static_cast<QV::NetworkPlayer*>(player->GetNetworkPlayer()) : nullptr;
    if (!record) {
        stack.return_nil();
        return 1;
    }
    // The value holds one object and one Lua reference of the player until it is collected.
    qv_NetLua_PushPlayer(static_cast<QV::CLuaStack&>(stack).getState(), record);
    return 1;
}

// ---- Element ----------------------------------------------------------------------------------------------

CRaceOrderLuaHud::CRaceOrderLuaHud(const IHudElementHost& hud) : m_hud(hud) {
    // The interface member is already constructed when the body runs, so Lua is given a finished
    // object. The destructor clears the global in its body, before that member is destroyed.
    Hud_PublishLuaObject(kGlobalName, &m_interface);
}

CRaceOrderLuaHud::~CRaceOrderLuaHud() { Hud_ClearLuaGlobal(kGlobalName); }

const std::vector<CGamePlayer*>& CRaceOrderLuaHud::Players() const {
    // Static, so the returned reference outlives the call and callers can loop without checking
    // for a missing manager.
    static const std::vector<CGamePlayer*> none;
    const CGamePlayerManager* players = m_hud.GetPlayerManager();
    // The order is of those who race: a split half or a trailer has no place in it.
    return players ? players->GetRacers() : none;
}

CGamePlayer* CRaceOrderLuaHud::FindPlayer(std::int32_t number) const {
    for (CGamePlayer* player : Players())
        if (player && player->GetId() == number) return player;
    return nullptr;
}

// The first matching test wins, so the order of the tests is the precedence: a wrecked player who
// has left the session gives 6, not 4, and a highlighted local player gives 3, not 2.
std::int32_t CRaceOrderLuaHud::StateOf(const CGamePlayer& player) {
    // A player who left a network race shows that above everything else.
    const INetworkGameLink* network = NetworkGameLink_Get();
    const ICurrentRace* race = ICurrentRace::Get();
    if (network && race && race->IsInNetworkSession() && player.GetNetworkPlayer() &&
        network->HasPlayerLeft(player.GetNetworkPlayer()))
        return 6;
    if (player.IsRaceCompleted()) return 5;
    if (player.IsVehicleWrecked()) return 4;
    static const std::uint32_t highlight = RecordedProperties_Key("hud_highlight");
    if (player.GetProperties().GetBool(highlight, false)) return 3;
    return player.GetKind() == kQvHudLocalPlayerKind ? 2 : 1;
}

void CRaceOrderLuaHud::Initialise() {
    m_active = true;
    std::int32_t order = 1;
    for (CGamePlayer* player : Players()) {
        const std::int32_t i = player->GetId();
        // Only the two basic states are set here. A racer who is already wrecked starts as 1 or 2,
        // and the next active UpdateAll finds 4 and publishes it.
        const std::int32_t state = player->GetKind() == kQvHudLocalPlayerKind ? 2 : 1;
        if (CZorvProperty* property = Hud_PropertyByKey(HudKey("race_order_item_state[", i))) property->setS32(state);
        ItemChanged(i);
        m_items.try_emplace(i, state);
        if (CZorvProperty* name = Hud_PropertyByKey(HudKey("race_order_item_name[", i)))
            name->setWideString(player->GetDisplayNameText().c_str());
        ItemChanged(i);
        // The side view of the car lot's skin of the vehicle (the default without a vehicle or a skin).
        std::string side = kQvDefaultSideImage;
        if (const CVehicle* vehicle = player->GetVehicle()) MapHud_MinimapImageOf(*vehicle, &side);
        if (CZorvProperty* image = Hud_PropertyByKey(HudKey("race_order_item_image[", i))) image->setString(side.c_str());
        ItemChanged(i);
        // Seeds positions from 1 in list order, not by actual position: racers 7 and 3 give {1:7,
        // 2:3}. If 3 is really first, the next active update sees the mismatch and flags the list.
        m_watcherList.try_emplace(order++, i);
    }
    SetOrderChanged();
}

void CRaceOrderLuaHud::UpdateAll(IHudElementHost&) {
    if (!m_active) return;
    bool changed = false;
    const bool running = RaceRunning();
    for (const CGamePlayer* player : Players()) {
        const std::int32_t i = player->GetId();
        if (!changed) {
            const auto watched = m_watcherList.find(PositionOf(*player));
            // While the first cue is due in a running race, a matching order counts as changed
            // too. Otherwise Lua would not be told to ask, and the cue could not be decided.
            if (watched != m_watcherList.end()) changed = watched->second != i || (running && m_foxCuePending);
        }
        const auto item = m_items.find(i);
        // A racer without an item from Initialise gets no score or state, though its position has
        // already been compared above.
        if (item == m_items.end()) continue;
        if (CZorvProperty* score = Hud_PropertyByKey(HudKey("race_order_item_score[", i)))
            score->setWideString(TerseScore(*player).c_str());
        ItemChanged(i);
        const std::int32_t state = StateOf(*player);
        // The state is published only when it differs from the last one, whereas the score above
        // is flagged on each update.
        if (state != item->second) {
            item->second = state;
            if (CZorvProperty* property = Hud_PropertyByKey(HudKey("race_order_item_state[", i))) property->setS32(state);
            ItemChanged(i);
        }
    }
    if (changed) {
        SetOrderChanged();
        RaceActivity_Note(kRaceActivity_HudRaceOrder);
    }
}

// The map is sorted by position, so its first entry is the leader.
std::int32_t CRaceOrderLuaHud::Leader() const { return m_watcherList.empty() ? -1 : m_watcherList.begin()->second; }

std::vector<std::pair<std::int32_t, std::int32_t>> CRaceOrderLuaHud::GetRaceOrderTokens() {
    // Must be read before the loop overwrites the map, or no change of leader could be seen.
    const std::int32_t previous = Leader();
    std::vector<std::pair<std::int32_t, std::int32_t>> tokens;
    bool any = false;
    for (const CGamePlayer* player : Players()) {
        const std::int32_t i = player->GetId();
        const std::int32_t position = PositionOf(*player);
        tokens.emplace_back(i, position);
        if (position == RankOf(*player)) any = true;
        const auto watched = m_watcherList.find(position);
        // Only positions seeded by Initialise are updated, so the map does not grow. If two racers
        // share a position, the later one in the list is kept.
        if (watched != m_watcherList.end()) watched->second = i;
    }
    const std::int32_t leader = Leader();
    // With {1:7, 2:3}, racer 3 moving to position 1 changes the leader from 7 to 3 and passes this
    // test. With the leader unchanged, it passes only for the pending first cue, once some racer's
    // position equals its rank.
    if (leader == previous && !(RaceRunning() && m_foxCuePending && any)) return tokens;
    // Cleared whoever leads, so a first leader who is not local uses up the pending cue without a
    // sound.
    m_foxCuePending = false;
    const CGamePlayer* leading = nullptr;
    for (const CGamePlayer* player : Players())
        if (player->GetId() == leader) {
            leading = player;
            break;
        }
    if (!leading) return tokens;
    // Physics resimulation keeps the cue silent.
    if (leading->GetKind() == kQvHudLocalPlayerKind && qv_Physics_GetResimulationMode() == 0)
        if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundSet("fox_lead");
    return tokens;
}
