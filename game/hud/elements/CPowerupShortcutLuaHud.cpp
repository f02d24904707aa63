/*
 * Runs the power-up shortcut cross: it shows for each slot whether its power-up is available and
 * affordable, and selects, deploys or buys the power-up when the menu activates a slot. Initialise
 * loads the slot names from the save slots into menu properties, and Update reads the names back
 * from those properties, computes a state of 1 to 4 and publishes it when needed. Activation comes
 * through the Lua object and goes to the deployer, to the holder's selection or to a purchase, in
 * that order of preference. Player and slot numbers count from 1 at the interface and are reduced
 * by 1 for the vectors and the profile.
 */
#include "game/hud/elements/CPowerupShortcutLuaHud.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/IGameApplication.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/elements/CPowerUpLuaHud.h"
#include "game/players/CGamePlayer.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/deploy/CPowerupDeployer.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CPowerupShortcuts.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleFlags.h"

#include <cstring>

namespace {

QV_DEFINE_SETTING_KEY(PisPurchaseKey, "pis_purchase")
QV_DEFINE_SETTING_KEY(AllowLossKey, "allow_loss_on_pup_buy")
QV_DEFINE_SETTING_KEY(FreePisKey, "free_pis")

constexpr const char* kQvStateAnimations[5] = {"", "available_affordable", "available_unaffordable",
                                               "unavailable_affordable", "unavailable_unaffordable"};
// Both tables are indexed by SlotState's result. Entry 0 is only a filler: the publishing methods
// reject states outside 1 to 4 before indexing.
constexpr const char* kQvHighlightAnimations[5] = {"", "highlight_available_affordable",
                                                   "highlight_available_unaffordable",
                                                   "highlight_unavailable_affordable",
                                                   "highlight_unavailable_unaffordable"};
constexpr std::int32_t kQvPurchaseMessageKind = 28;
constexpr std::int32_t kQvFullMessageKind = 10;
// The purchase event every machine of a network race applies: the power-up's name and a zero.
constexpr int kQvPurchaseInputEvent = 4;
// The exclusion asked as for one power-up picked up.
constexpr std::int32_t kQvSinglePickupContext = 1;

// A missing property, or one whose type is 0, reads as false. ShortcutText treats the same cases
// as an empty text.
bool ShortcutBool(SettingKey key) {
    const CZorvProperty* property = Hud_PropertyByKey(key);
    return property && property->getType() != 0 && property->getBool();
}

std::string ShortcutText(SettingKey key) {
    const CZorvProperty* property = Hud_PropertyByKey(key);
    const char* text = property && property->getType() != 0 ? property->getString() : nullptr;
    return text ? text : "";
}

// An unknown tag is shown as its own text, one UTF-16 unit per char. The tag must not be null.
std::u16string ShortcutLocalised(const char* tag) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    if (table && table->HasTag(tag)) return table->GetStringFromLocTag(tag);
    return std::u16string(tag, tag + std::strlen(tag));
}

bool ShortcutNetworked() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

// Gives null for no vehicle as well as for a vehicle with another kind of holder, so callers need
// a single check.
CCurrentPowerupInstances* VehicleHolder(const CVehicle* vehicle) {
    return vehicle ? dynamic_cast<CCurrentPowerupInstances*>(vehicle->GetPowerupHolder()) : nullptr;
}

// The player's instance of the name: its vehicle's, else the race's global one.
CPowerupTypeInstance* HeldInstance(const CVehicle* vehicle, const std::string& name) {
    if (CCurrentPowerupInstances* holder = VehicleHolder(vehicle))
        if (CPowerupTypeInstance* held = holder->FindByName(name.c_str())) return held;
    CPowerupManager* manager = CPowerupManager::GetCurrent();
    return manager ? manager->GetGlobalInstances().FindByName(name.c_str()) : nullptr;
}

// The save slot of the active profile of local player `local` (from 0), or null.
PlayerProfile::CSaveSlot* LocalSaveSlot(std::int32_t local) {
    // Each link may be missing, and a negative number is refused before the lookup. Callers
    // holding a number that counts from 1 pass it reduced by 1, so 0 ends here as -1 and gives
    // null.
    IGameApplication* application = IGameApplication::GetInstance();
    PlayerProfile::CManager* manager = application ? application->GetProfileManager() : nullptr;
    PlayerProfile::CProfile* profile = manager && local >= 0 ? manager->FindActiveProfile(local) : nullptr;
    return profile ? profile->GetActiveSlot() : nullptr;
}

}  // namespace

// ---- Lua interface ------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CPowerupShortcutLuaHudInterface> CPowerupShortcutLuaHudInterface::kLuaMethods[] = {
    {"activate_powerup_shortcut", &CPowerupShortcutLuaHudInterface::ActivatePowerupShortcut},
    {"get_powerup_details", &CPowerupShortcutLuaHudInterface::GetPowerupDetails},
    {"set_active", &CPowerupShortcutLuaHudInterface::SetActive},
    {"commit_powerup_shortcut_to_profile", &CPowerupShortcutLuaHudInterface::CommitPowerupShortcutToProfile},
    {"show_message", &CPowerupShortcutLuaHudInterface::ShowMessage},
    {"get_force_hand_brake", &CPowerupShortcutLuaHudInterface::GetForceHandBrake},
    {"get_substitue_powerup", &CPowerupShortcutLuaHudInterface::GetSubstituePowerup},
    {nullptr, nullptr},
};

CPowerupShortcutLuaHudInterface::~CPowerupShortcutLuaHudInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CPowerupShortcutLuaHudInterface>*>(this));
}

// The Lua arguments are the player's place from 1, the power-up's name, suppress and
// forcePurchase, in this order. The result is what PurchasePowerup describes, not a sign of
// success.
int CPowerupShortcutLuaHudInterface::ActivatePowerupShortcut(IStack& stack) {
    qvS32 player = 0;
    std::string name;
    bool suppress = false, force = false;
    stack.get_qvS32(player).get_textAsString(name).get_qvBool(suppress).get_qvBool(force);
    stack.push_qvBool(owner->ActivatePowerupShortcut(player, name, suppress, force));
    return 1;
}

int CPowerupShortcutLuaHudInterface::GetPowerupDetails(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    const auto [callOut, price, amount, kind] = CPowerupShortcutLuaHud::GetPowerupDetails(name);
    // The four results are pushed in the order the script receives them: callout, price, amount
    // and kind. The price goes out as a float.
    stack.push_qvString(callOut).push_qvScalar(static_cast<float>(price)).push_qvScalar(amount).push_qvS32(kind);
    return 4;
}

int CPowerupShortcutLuaHudInterface::SetActive(IStack& stack) {
    bool active = false;
    stack.get_qvBool(active);
    owner->SetActive(active);
    return 0;
}

int CPowerupShortcutLuaHudInterface::CommitPowerupShortcutToProfile(IStack& stack) {
    qvS32 player = 0, slot = 0;
    std::string name;
    stack.get_qvS32(player).get_qvS32(slot).get_textAsString(name);
    CPowerupShortcutLuaHud::CommitToProfile(player, slot, name);
    return 0;
}

int CPowerupShortcutLuaHudInterface::ShowMessage(IStack& stack) {
    qvS32 player = 0;
    std::string tag;
    stack.get_qvS32(player).get_textAsString(tag);
    owner->ShowMessage(player, tag);
    return 0;
}

int CPowerupShortcutLuaHudInterface::GetForceHandBrake(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // The HUD index may be left out.
    const std::int32_t index = lua_gettop(L) >= 1 && lua_isnumber(L, 1) ? static_cast<std::int32_t>(lua_tointeger(L, 1)) : 1;
    // The index is read before this line drops the arguments; the pushed boolean is then the only
    // value on the stack.
    lua_settop(L, 0);
    stack.push_qvBool(owner->GetForceHandBrake(index));
    return 1;
}

int CPowerupShortcutLuaHudInterface::GetSubstituePowerup(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    std::string substitute;
    // Nil tells the script that there is nothing to swap: either no exclusion applied or it named
    // no substitute. Both branches leave one value, so the count returned is right either way.
    if (Powerups_ApplyCategoryExclusion(name, substitute, kQvSinglePickupContext) && !substitute.empty())
        stack.push_qvString(substitute);
    else
        stack.return_nil();
    return 1;
}

// ---- Element ----------------------------------------------------------------------------------------------

CPowerupShortcutLuaHud::CPowerupShortcutLuaHud(IHudElementHost& hud) : m_hud(hud) {
    Hud_PublishLuaObject(kGlobalName, &m_interface);
}

// The global is cleared before m_interface is destroyed, as members go only after this body.
CPowerupShortcutLuaHud::~CPowerupShortcutLuaHud() {
    m_active = false;
    Hud_ClearLuaGlobal(kGlobalName);
}

// Builds two parallel tables, one row per announcer: what was last published for each slot and the
// key of the slot's name. Rows are appended in list order but looked up by announcer index minus
// 1, so the announcers must be listed by index, starting from 1.
void CPowerupShortcutLuaHud::Initialise() {
    m_active = true;
    m_playerSlots.clear();
    m_slotKeys.clear();
    for (const auto& [player, announcer] : m_hud.GetAnnouncers()) {
        const std::int32_t i = announcer->GetIndex();
        std::vector<CPowerupShortcutSlot> slots;
        std::vector<SettingKey> keys;
        // A player without a save slot gets empty rows rather than none, which keeps the rows of
        // the players after it in place. Update then finds no slots to walk for it.
        if (PlayerProfile::CSaveSlot* save = LocalSaveSlot(i - 1)) {
            for (int n = 1; n <= kSlots; ++n) {
                slots.emplace_back();
                // The slot number comes first here and the player second, whereas the icon
                // properties in PublishHighlight and PublishState put the player first.
                keys.push_back(HudKey("powerup_shortcut[", n, i));
                const std::string assigned = save->GetShortcuts().GetDirection(n - 1);
                // An unassigned direction leaves the property as it was; it isn't cleared.
                if (!assigned.empty())
                    if (CZorvProperty* property = Hud_PropertyByKey(keys.back())) property->setString(assigned.c_str());
            }
        }
        m_playerSlots.push_back(std::move(slots));
        m_slotKeys.push_back(std::move(keys));
    }
}

// Returns 1 available and affordable, 2 available only, 3 affordable only, 4 neither. With a price
// of 500 and 800 credits, a power-up that isn't held gives 3; with 200 credits it gives 4.
std::int32_t CPowerupShortcutLuaHud::SlotState(const CPowerupTypeInstance* held, std::int32_t price, std::int32_t credits) {
    bool available = held != nullptr;
    if (held) {
        const std::int32_t kind = held->GetType()->GetKind();
        // Holding an instance isn't enough for these kinds: a timed or charged one needs time left
        // and a counted one needs uses left. The other kinds are available as soon as they are
        // held.
        if (kind == kPowerupTimed || kind == kPowerupMomentary) available = CPowerUpLuaHud::TimeValue(*held) > 0.0f;
        if (kind == kPowerupActivated) available = held->activations > 0;
    }
    // A power-up held in full counts as affordable whatever the credits, so holding it with 200
    // credits at a price of 500 still gives 1. A negative price is never affordable.
    const bool affordable = price >= 0 && (credits >= price || (held && held->HasEnough()));
    if (available) return affordable ? 1 : 2;
    return affordable ? 3 : 4;
}

void CPowerupShortcutLuaHud::Update(CGamePlayer& player, CPlayerAnnouncer& announcer) {
    if (!m_active) return;
    const std::int32_t i = announcer.GetIndex();
    // Protects the row lookup below: the index counts from 1, and a player added since Initialise
    // has no row yet.
    if (i < 1 || static_cast<std::size_t>(i) > m_slotKeys.size()) return;
    // Only the player's own slot names drive its slots.
    const std::vector<SettingKey>& keys = m_slotKeys[static_cast<std::size_t>(i - 1)];
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
        // The name is read from the property every frame, so a changed assignment takes effect
        // without another Initialise. An empty or unknown name leaves the icon in its last
        // published state.
        const std::string name = ShortcutText(keys[slot]);
        if (name.empty()) continue;
        CPowerupType* type = Powerups_FindDefinition(name);
        if (!type) continue;
        const std::int32_t state = SlotState(HeldInstance(player.GetVehicle(), name), type->GetPrice(), player.GetCredits());
        const std::int32_t n = static_cast<std::int32_t>(slot) + 1;
        // Both calls share one invalidate property. The highlight goes first, so the flag it
        // raises is seen as pending by PublishState, which then writes its own animation and
        // raises the flag afresh with both values in place.
        PublishHighlight(i, n, state);
        PublishState(i, n, state);
    }
}

void CPowerupShortcutLuaHud::PublishHighlight(std::int32_t i, std::int32_t n, std::int32_t state) {
    if (i < 1 || static_cast<std::size_t>(i) > m_playerSlots.size() || state < 1 || state > 4) return;
    auto& slots = m_playerSlots[static_cast<std::size_t>(i - 1)];
    if (n < 1 || static_cast<std::size_t>(n) > slots.size()) return;
    CPowerupShortcutSlot& slot = slots[static_cast<std::size_t>(n - 1)];
    if (state == slot.highlight) return;
    slot.highlight = state;
    if (CZorvProperty* property = Hud_PropertyByKey(HudKey("pup_shortcut_cross_icon_set_highlight_animation[", i, n)))
        property->setString(kQvHighlightAnimations[state]);
    if (CZorvProperty* invalidate = Hud_PropertyByKey(HudKey("pup_shortcut_cross_icon_invalidate[", i, n)))
        invalidate->setBool(true);
}

// Writes when the state changed, and also while the invalidate flag is still up, so an unconsumed
// change is offered again each frame until the flag is taken down.
void CPowerupShortcutLuaHud::PublishState(std::int32_t i, std::int32_t n, std::int32_t state) {
    if (i < 1 || static_cast<std::size_t>(i) > m_playerSlots.size() || state < 1 || state > 4) return;
    auto& slots = m_playerSlots[static_cast<std::size_t>(i - 1)];
    if (n < 1 || static_cast<std::size_t>(n) > slots.size()) return;
    CPowerupShortcutSlot& slot = slots[static_cast<std::size_t>(n - 1)];
    CZorvProperty* invalidate = Hud_PropertyByKey(HudKey("pup_shortcut_cross_icon_invalidate[", i, n));
    // Has to be read before the flag is written below; it decides both whether to publish and
    // whether the flag needs lowering first.
    const bool pending = invalidate && invalidate->getType() != 0 && invalidate->getBool();
    if (state == slot.state && !pending) return;
    slot.state = state;
    if (CZorvProperty* property = Hud_PropertyByKey(HudKey("pup_shortcut_cross_icon_set_animation[", i, n)))
        property->setString(kQvStateAnimations[state]);
    if (!invalidate) return;
    // The menu sees a change even when it has not consumed the last one.
    if (pending) invalidate->setBool(false);
    invalidate->setBool(true);
}

// Takes the player's place in the announcer list, counted from 1. Anything outside the list gives
// null.
const CGamePlayer* CPowerupShortcutLuaHud::LocalPlayer(std::int32_t player) const {
    const auto& announcers = m_hud.GetAnnouncers();
    if (player < 1 || static_cast<std::size_t>(player) > announcers.size()) return nullptr;
    return announcers[static_cast<std::size_t>(player - 1)].first;
}

bool CPowerupShortcutLuaHud::ActivatePowerupShortcut(std::int32_t player, const std::string& name, bool suppress,
                                                     bool forcePurchase) {
    CGamePlayer* local = const_cast<CGamePlayer*>(LocalPlayer(player));
    if (!local || !local->GetVehicle()) return false;
    // A vehicle in power-up deploy mode hands the name to the deployer, which places it at its marker.
    if (const auto* deployer = dynamic_cast<const CPowerupDeployer*>(local->GetVehicle()->GetDeployMarker());
        deployer && deployer->IsActive()) {
        // Deploying replaces the whole purchase path: suppress and forcePurchase aren't looked at,
        // and the result is false whatever the deployer does.
        PowerupDeploy_Place(local->GetVehicle(), name.c_str());
        return false;
    }
    return PurchasePowerup(*local, name, suppress, forcePurchase);
}

// Returns true in one case only: a purchase was tried, it failed or the name is unknown, and no
// instance was held. Every other outcome is false, a successful purchase included. The player must
// have a vehicle, which ActivatePowerupShortcut checks beforehand.
bool CPowerupShortcutLuaHud::PurchasePowerup(CGamePlayer& player, const std::string& name, bool suppress,
                                             bool forcePurchase) {
    CVehicle* vehicle = player.GetVehicle();
    CPowerupTypeInstance* instance = HeldInstance(vehicle, name);
    if (instance && !forcePurchase) {
        // A held counted or charged power-up is selected rather than bought.
        const std::int32_t kind = instance->GetType()->GetKind();
        CCurrentPowerupInstances* holder = VehicleHolder(vehicle);
        // A counted power-up whose fired effect is still running isn't selected again. Selection
        // goes through the vehicle's own holder, even if the instance found was the race's global
        // one.
        if (holder && !suppress && (kind == kPowerupMomentary || (kind == kPowerupActivated && !instance->HasFiredEffect())))
            holder->SelectType(instance->GetType());
        return false;
    }
    // With suppress set nothing is selected either, so such a call changes nothing and returns
    // false.
    if (suppress) return false;
    // The setting has to be exactly the text "on"; a missing or unset property disables purchases
    // as well.
    if (ShortcutText(PisPurchaseKey()) != "on") {
        m_hud.Announce(ShortcutLocalised("UI_IG_POWERUP_PURCHASE_DISABLED_UCASE").c_str(), kQvPurchaseMessageKind, nullptr,
                       &player);
        return false;
    }
    const bool allowLoss = ShortcutBool(AllowLossKey());
    const bool free = ShortcutBool(FreePisKey());
    CCurrentPowerupInstances* holder = VehicleHolder(vehicle);
    // Tested before the purchase, so a player who is already full isn't charged. It looks only at
    // the vehicle's own instance and matters for a forced purchase, since otherwise a held
    // power-up has returned above.
    if (const CPowerupTypeInstance* own = holder ? holder->FindByName(name.c_str()) : nullptr; own && own->HasEnough()) {
        m_hud.Announce(ShortcutLocalised("UI_IG_PUP_FULL_UCASE").c_str(), kQvFullMessageKind, nullptr, &player);
        return false;
    }
    CPowerupType* definition = Powerups_FindDefinition(name);
    // The order matters: an unknown name must not reach the purchase, and with free set the
    // player's PurchasePowerup isn't called at all.
    if (definition && (free || player.PurchasePowerup(name.c_str(), allowLoss))) {
        const bool networked = ShortcutNetworked();
        if (networked) {
            // In a network race the event does the giving, so the power-up isn't also given
            // directly here. The length includes the closing zero: a name of 5 characters is sent
            // as 6 bytes.
            vehicle->QueueInputEvent(kQvPurchaseInputEvent, name.c_str(), static_cast<int>(name.size() + 1));
        } else {
            Powerups_GiveByName(definition->GetName(), vehicle, QV::CDataObject());
        }
        if (CGameStats* stats = GameStats_Get()) {
            const std::int32_t kind = definition->GetKind();
            // Only instant and timed power-ups count as activated at purchase; the other kinds are
            // just recorded as purchased below.
            if (kind == kPowerupInstant || kind == kPowerupTimed) {
                if (networked && NetGame_HasOtherPlayers())
                    stats->SetStatText("favourite_mp_pup", definition->parameters.CallOut);
                stats->RecordStatByName("number_of_pup_activations", 1, false);
            }
            stats->SetStatText("most_purchased_pup", definition->parameters.CallOut);
        }
        return false;
    }
    // Reached only when nothing was bought. A forced purchase that fails while an instance is held
    // therefore gives false.
    return instance == nullptr;
}

// The meaning of the amount depends on the kind: the duration for timed, the number of uses for
// counted, the time charge for charged ones, and 0 for the rest. An unknown name gives an empty
// callout and zeros.
std::tuple<std::string, std::int32_t, float, std::int32_t> CPowerupShortcutLuaHud::GetPowerupDetails(const std::string& name) {
    CPowerupType* definition = Powerups_FindDefinition(name);
    if (!definition) return {"", 0, 0.0f, 0};
    const CTypeParameters& parameters = definition->parameters;
    const std::int32_t kind = definition->GetKind();
    float amount = 0.0f;
    if (kind == kPowerupTimed) amount = definition->GetDuration();
    if (kind == kPowerupActivated || kind == kPowerupActivatedFused) amount = static_cast<float>(parameters.ActivationCount);
    if (kind == kPowerupMomentary) amount = parameters.TimeCharge;
    return {parameters.CallOut, definition->GetPrice(), amount, kind};
}

// Stores the name in the profile only. The slot's menu property, which Update reads, isn't written
// here, so a script that wants the cross to follow has to set it too. Slots 1 to kSlots map to
// directions from 0, so slot 1 is direction 0.
bool CPowerupShortcutLuaHud::CommitToProfile(std::int32_t player, std::int32_t slot, const std::string& name) {
    if (slot < 1 || slot > kSlots) {
        qv_Log("WARNING: power-up shortcut slot %d is not one of 1 to %d; nothing was stored", static_cast<int>(slot),
               kSlots);
        return false;
    }
    PlayerProfile::CSaveSlot* save = LocalSaveSlot(player - 1);
    if (!save) return false;
    save->GetShortcuts().SetDirection(slot - 1, name);
    return true;
}

// A number without a local player shows nothing. The tag is localised first and appears as plain
// text when the string table doesn't have it.
void CPowerupShortcutLuaHud::ShowMessage(std::int32_t player, const std::string& tag) {
    const CGamePlayer* local = LocalPlayer(player);
    if (!local) return;
    m_hud.Announce(ShortcutLocalised(tag.c_str()).c_str(), kQvPurchaseMessageKind, nullptr, local);
}

// Looks the player up by HUD index through the host, not by place in the announcer list as
// LocalPlayer does. No player or no vehicle gives false.
bool CPowerupShortcutLuaHud::GetForceHandBrake(std::int32_t hudIndex) const {
    const CGamePlayer* player = m_hud.FindPlayerByHudIndex(hudIndex);
    CVehicle* vehicle = player ? const_cast<CGamePlayer*>(player)->GetVehicle() : nullptr;
    return vehicle && vehicle->HasFlag(kVehicleFlag_ForceHandBrake);
}
