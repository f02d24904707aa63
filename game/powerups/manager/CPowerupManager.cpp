/*
 * Holds the loaded powerup types and groups and runs the powerups of the race's vehicles.
 * LoadPowerups enters the types, then the groups; both are found by upper-case name through an
 * index of positions in the owning vector. UpdateFrame turns the human player's input into
 * requests to the vehicle's holder, while Update advances the instances and ends momentary ones.
 * Powerups reach vehicles at once through the give and award calls, or later through the queue
 * that ProcessQueuedAwards empties. The constructor publishes the manager to Lua, to
 * IPowerupServices and as the current one; the destructor takes that back.
 */
#include "game/powerups/manager/CPowerupManager.h"
#include "game/powerups/targets/PowerupPedHooks.h"

#include <algorithm>
#include <atomic>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/ai/drivers/CVehicleDriver.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/CGameUI.h"
#include "game/core/targets/CPowerupVfxInputRegistry.h"
#include "game/input/CInput.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/deploy/CPowerupDeployer.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/powerups/groups/PowerupGroup.h"
#include "game/powerups/instances/CPermanentPowerupInstances.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/manager/CPowerupManagerInterface.h"
#include "game/powerups/targets/CAccessoryTargetInstance.h"
#include "game/profile/CGameStats.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The statistics an online activation counts.
constexpr const char* kQvFavouriteOnlinePowerupStat = "favourite_mp_pup";
constexpr const char* kQvPowerupActivationsStat = "number_of_pup_activations";

// Stored with release and loaded with acquire, so a thread that gets the pointer also sees what
// the constructor wrote before the store.
std::atomic<CPowerupManager*> g_currentManager{nullptr};

// The peds' table installed: the ped class goes into the script state of the manager that is current then.
void RegisterCurrentPedClass() {
    // The listener is a plain function bound to no manager: called after the current one is gone,
    // it does nothing.
    if (CPowerupManager* manager = CPowerupManager::GetCurrent()) manager->RegisterPedClass();
}

// The race's shared generator: seed x 214013 + 2531011, 15 bits from the high half.
constexpr std::uint32_t kQvRandomMultiplier = 214013u;
constexpr std::uint32_t kQvRandomIncrement = 2531011u;
constexpr int kQvRandomShift = 16;
constexpr std::uint32_t kQvRandomMask = 0x7FFFu;
constexpr int kQvRandomBits = 15;

enum : int { kQvActionSelectUp = 0, kQvActionSelectDown = 1, kQvActionActivate = 2 };

// Type and group names are compared in this form, so lookups accept a name in any case.
std::string Upper(const std::string& text) {
    std::string upper;
    qv_String_CopyToUpper(upper, text);
    return upper;
}

// Action 0 counts as unassigned and is never pressed.
bool Pressed(int action, int controller) { return action != 0 && qv_Control_IsActionPressed(action, controller) != 0; }

// The vehicles of the race's players, in its order.
template <class Visit>
void ForEachRaceVehicle(Visit visit) {
    IVehicleRace* race = Vehicles_GetRace();
    if (!race) return;
    for (int i = 0; i < race->GetVehicleCount(); ++i) {
        if (CVehicle* vehicle = race->GetVehicle(i)) visit(vehicle);
    }
}

// The type name matches the (upper-case) pattern: the same name, or with "*" one that holds the text
// before the first "*" anywhere.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
    // NITRO* also matches SUPER_NITRO_2. Text after the star is ignored, and a lone star matches
    // every name, since the text to look for is then empty.
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) return name == pattern;
    return name.find(pattern.substr(0, star)) != std::string::npos;
}

}  // namespace

CPowerupManager::CPowerupManager(CInput* input) {
    if (input) {
        m_actions[kQvActionSelectUp] = input->GetActionIndex(kSelectUpAction);
        m_actions[kQvActionSelectDown] = input->GetActionIndex(kSelectDownAction);
        m_actions[kQvActionActivate] = input->GetActionIndex(kActivateAction);
    }
    // Scripts get the interface and classes before the manager becomes the current one. A ped
    // table that is already installed is registered inside PublishLua; one installed later arrives
    // through the listener set last.
    PublishLua();
    g_currentManager.store(this, std::memory_order_release);
    IPowerupServices::Set(this);
    PowerupPeds_SetInstallListener(RegisterCurrentPedClass);
}

CPowerupManager::~CPowerupManager() {
    // Lua lets go first, so no script reaches a manager that is being torn down. The services
    // pointer and the current pointer are cleared only if they still name this manager, so a
    // successor made before this one is destroyed stays published.
    WithdrawLua();
    if (IPowerupServices::Get() == this) IPowerupServices::Set(nullptr);
    // compare_exchange_strong overwrites its expected value on failure, hence the local copy of
    // this.
    CPowerupManager* self = this;
    g_currentManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // The instances name the types: they go first.
    m_globalInstances.Clear();
}

void CPowerupManager::PublishLua() {
    // Made before the globals are set, because they hold this raw pointer. WithdrawLua keeps the
    // reverse order: it clears the globals, then frees the object.
    m_interface = std::make_unique<CPowerupManagerInterface>(this);
    if (QV::CXMLScriptContext* context = GetScriptContext()) {
        if (QV::CLua* lua = context->GetLua()) {
            CVehicle::RegisterClass(*lua);
            RegisterPedClass();
            CPowerupEffectInstance::RegisterClass(*lua);
            CPowerupTypeInstance::RegisterClass(*lua);
            CCurrentPowerupInstances::RegisterClass(*lua);
            CVehicleDriver::RegisterClass(*lua);
            CAccessoryTargetInstance::RegisterClass(*lua);
            CPowerupManagerInterface::SetGlobal(*lua, CPowerupManagerInterface::kGlobalName, m_interface.get());
        }
    }
    // The menus' Lua context gets the global but none of the class registrations.
    if (CGameUI* ui = GameUI_Get()) {
        if (QV::CLua* menus = ui->GetLuaContext())
            CPowerupManagerInterface::SetGlobal(*menus, CPowerupManagerInterface::kGlobalName, m_interface.get());
    }
}

void CPowerupManager::RegisterPedClass() {
    const PowerupPedHooks& hooks = PowerupPeds_Hooks();
    // Before the peds' table is installed there is nothing to register; RegisterCurrentPedClass
    // comes back here when it is.
    if (!hooks.registerClass) return;
    QV::CXMLScriptContext* context = GetScriptContext();
    QV::CLua* lua = context ? context->GetLua() : nullptr;
    if (!lua) return;
    QV::CStack stack(*lua);
    hooks.registerClass(stack.getState());
}

void CPowerupManager::WithdrawLua() {
    // No interface means it has been withdrawn already, so a second call does nothing.
    if (!m_interface) return;
    if (QV::CXMLScriptContext* context = GetScriptContext()) {
        if (QV::CLua* lua = context->GetLua()) {
            QV::CStack stack(*lua);
            stack.clearGlobal(CPowerupManagerInterface::kGlobalName);
        }
    }
    GameUI_ClearLuaGlobal(CPowerupManagerInterface::kGlobalName);
    m_interface.reset();
}

CPowerupManager* CPowerupManager::GetCurrent() { return g_currentManager.load(std::memory_order_acquire); }

// ---- Types -------------------------------------------------------------------------------------------------

void CPowerupManager::LoadPowerups() {
    // Types entered earlier are not dropped here; Enter replaces one of the same name once
    // LoadType has accepted the new definition.
    m_typeIdCounter = 0;
    const std::string folder = std::string(kBaseFolder) + kTypesFolder;
    QV::CSearchResults results;
    QV::QueryContext query;
    qv_Content_Search(folder.c_str(), "*.*", false, results, &query);
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        const QV::ContentFileInfo& item = results.GetItem(i);
        if (!item.source || !item.source->IsFolder()) continue;
        // Each source's folder is read from that source: the version decides between them.
        const std::string path = item.name.CStr();
        const std::size_t slash = path.find_last_of("\\/");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty()) continue;
        // The type reads "<its source's Types folder>\<NAME>\<NAME>.xml".
        LoadType(name, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    }
    // The back pointers are set after the search, when replaced definitions are gone. They stay
    // valid as m_types grows, because the vector holds unique_ptr and the types themselves do not
    // move.
    for (const auto& type : m_types) {
        for (const auto& effect : type->GetEffects()) effect->SetType(type.get());
    }
    // Groups are resolved only when all types and all groups are entered, so the result does not
    // depend on the order in which the search returned the files.
    LoadGroups();
    ResolveGroups();
}

// ---- Groups ------------------------------------------------------------------------------------------------

void CPowerupManager::LoadGroups() {
    const std::string folder = std::string(kBaseFolder) + kGroupsFolder;
    QV::CSearchResults results;
    QV::QueryContext query;
    qv_Content_Search(folder.c_str(), "*.*", false, results, &query);
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        const QV::ContentFileInfo& item = results.GetItem(i);
        if (!item.source || item.source->IsFolder()) continue;
        const std::string path = item.name.CStr();
        const std::size_t slash = path.find_last_of("\\/");
        const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        // "Nitro.group.xml" is the group NITRO.
        const std::string name = Upper(file.substr(0, file.find('.')));
        // A file name that starts with a dot leaves no group name.
        if (name.empty()) continue;
        // The file found is read, whatever follows the name in it: the search named it.
        LoadGroup(name, path);
    }
}

PowerupGroup* CPowerupManager::LoadGroup(const std::string& name, const std::string& path) {
    const std::string upper = Upper(name);
    const PowerupGroup* existing = FindGroup(upper);
    // With no group of that name yet, Load is given -1 as the version held. If Load turns the file
    // down, the existing group stays in place.
    const float previous = existing ? existing->GetVersion() : -1.0f;
    auto group = std::make_unique<PowerupGroup>(this);
    if (!group->Load(previous, upper, path)) return nullptr;
    return AddGroup(std::move(group));
}

PowerupGroup* CPowerupManager::FindGroup(const std::string& name) const {
    const auto found = m_groupIndex.find(Upper(name));
    return found == m_groupIndex.end() ? nullptr : m_groups[found->second].get();
}

PowerupGroup* CPowerupManager::AddGroup(std::unique_ptr<PowerupGroup> group) {
    if (!group) return nullptr;
    // The upper-case name is written back to the group because RemoveGroup rebuilds the index from
    // GetName, while FindGroup searches for upper-case keys. An older group of that name has to go
    // before the new position is taken, since its removal shifts the positions behind it.
    const std::string name = Upper(group->GetName());
    group->SetName(name);
    RemoveGroup(name);
    m_groupIndex[name] = m_groups.size();
    m_groups.push_back(std::move(group));
    return m_groups.back().get();
}

void CPowerupManager::RemoveGroup(const std::string& name) {
    const auto found = m_groupIndex.find(Upper(name));
    if (found == m_groupIndex.end()) return;
    // With A, B and C at 0, 1 and 2, erasing B moves C to 1, so the old positions are useless and
    // the index is built anew.
    m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(found->second));
    m_groupIndex.clear();
    for (std::size_t i = 0; i < m_groups.size(); ++i) m_groupIndex[m_groups[i]->GetName()] = i;
}

void CPowerupManager::ResolveGroups() {
    for (const auto& group : m_groups) group->Resolve();
}

// ---- Awards ------------------------------------------------------------------------------------------------

void CPowerupManager::QueueAward(CPowerupType* type, CVehicle* vehicle, const QV::CDataObject& data) {
    // An award without a type is dropped here; one without a vehicle is still queued.
    if (!type) return;
    QueuedAward award{type, vehicle, QV::CDataObject()};
    award.data.Assign(data);
    m_awards.push_back(std::move(award));
}

void CPowerupManager::ProcessQueuedAwards() {
    // An award may queue another (a script giving a powerup): that one waits for the next step.
    std::vector<QueuedAward> awards;
    // Emptying the queue first also keeps the loop's iterators valid when an Award pushes into
    // m_awards.
    awards.swap(m_awards);
    for (QueuedAward& award : awards) award.type->Award(award.vehicle, award.data);
}

void CPowerupManager::ForgetVehicle(const CVehicle* vehicle) {
    // Awards queued without a vehicle hold null and would all match if this test were missing.
    if (!vehicle) return;
    std::erase_if(m_awards, [vehicle](const QueuedAward& award) { return award.vehicle == vehicle; });
}

bool CPowerupManager::GiveByName(const char* name, CVehicle* vehicle, const QV::CDataObject& data) {
    if (!name) return false;
    PowerupGroup* group = nullptr;
    CPowerupType* type = nullptr;
    // A group takes precedence over a type of the same name. The final true means that the name is
    // known, not that the vehicle received anything.
    if (!FindGroupOrType(name, &group, &type)) return false;
    if (group) {
        CPowerupType* drawn = nullptr;
        group->GiveRandom(vehicle, data, &drawn);
    } else {
        type->TryCollect(vehicle, data);
    }
    return true;
}

CPowerupType* CPowerupManager::LoadType(const std::string& name, const std::string& typeFolder) {
    const std::string upper = Upper(name);
    const CPowerupType* existing = FindType(upper);
    // As with groups, a definition that Load turns down leaves the existing one and its tier
    // entries untouched.
    const float previous = existing ? existing->GetVersion() : -1.0f;
    auto type = std::make_unique<CPowerupType>(this, upper);
    if (!type->Load(previous, typeFolder)) return nullptr;
    // Taken before the move: ownership passes to m_types, but the object keeps its address.
    CPowerupType* kept = type.get();
    Enter(std::move(type));
    return kept;
}

void CPowerupManager::Enter(std::unique_ptr<CPowerupType> type) {
    const std::string name = type->GetName();
    const auto found = m_typeIndex.find(name);
    if (found != m_typeIndex.end()) {
        RemoveFromGiftingTiers(name);
        // The erase shifts positions as in RemoveGroup. The iterator has to be used before the
        // clear below invalidates it.
        m_types.erase(m_types.begin() + static_cast<std::ptrdiff_t>(found->second));
        m_typeIndex.clear();
        for (std::size_t i = 0; i < m_types.size(); ++i) m_typeIndex[m_types[i]->GetName()] = i;
    }
    // Only the kept definition lists its name in the tiers: a definition discarded for its version (or one
    // replaced) would otherwise leave its name in tiers the kept one does not list, or twice in one tier,
    // which doubles its chance of being gifted.
    AddToGiftingTiers(*type);
    m_typeIndex[name] = m_types.size();
    m_types.push_back(std::move(type));
}

CPowerupType* CPowerupManager::FindType(const std::string& name) const {
    const auto found = m_typeIndex.find(Upper(name));
    return found == m_typeIndex.end() ? nullptr : m_types[found->second].get();
}

bool CPowerupManager::FindGroupOrType(const std::string& name, PowerupGroup** group, CPowerupType** type) const {
    PowerupGroup* foundGroup = FindGroup(name);
    // At most one of the two results is set. Both are written on failure as well, as null, so
    // callers need not clear them first.
    CPowerupType* foundType = foundGroup ? nullptr : FindType(name);
    if (group) *group = foundGroup;
    if (type) *type = foundType;
    return foundGroup || foundType;
}

void CPowerupManager::FindTypesMatching(const std::string& pattern, std::vector<CPowerupType*>* out) const {
    if (!out) return;
    const std::string upper = Upper(pattern);
    // Matches are appended in the order of m_types; what out held before stays in it.
    for (const auto& type : m_types) {
        if (MatchesPattern(type->GetName(), upper)) out->push_back(type.get());
    }
}

// ---- Gifting tiers -----------------------------------------------------------------------------------------

void CPowerupManager::AddToGiftingTiers(const CPowerupType& type) {
    for (const std::int32_t tier : type.parameters.GiftingTiers) m_giftingTiers[tier].push_back(type.GetName());
}

void CPowerupManager::RemoveFromGiftingTiers(const std::string& name) {
    // All copies of the name go, from each tier. This can leave a tier empty, which
    // PickGiftForTier answers with null.
    for (auto& [tier, names] : m_giftingTiers) std::erase(names, name);
}

std::int32_t CPowerupManager::DrawRandom() {
    if (!m_randomSource && !m_ownSeedLogged) {
        m_ownSeedLogged = true;
        qv_Log("Powerups: the race has not handed over its random seed; the powerup manager draws from its own");
    }
    // The new seed is written back to its source, so with the race's seed each draw also moves the
    // sequence for its other users; adding or dropping a draw changes their results. The
    // arithmetic wraps at 32 bits. From seed 1 the new seed is 2745024 and the result 2745024 >>
    // 16 = 41; results range from 0 to 32767.
    std::uint32_t& seed = m_randomSource ? *m_randomSource : m_ownSeed;
    seed = seed * kQvRandomMultiplier + kQvRandomIncrement;
    return static_cast<std::int32_t>((seed >> kQvRandomShift) & kQvRandomMask);
}

CPowerupType* CPowerupManager::PickGiftForTier(std::int32_t tier) {
    const auto found = m_giftingTiers.find(tier);
    if (found == m_giftingTiers.end()) return nullptr;
    std::vector<std::string>& names = found->second;
    // An excluded name stays out of the tier for the rest of the race.
    std::erase_if(names, [this](const std::string& name) {
        // The substitute is thrown away: a name for which the exclusion finds a replacement is
        // removed from the tier, not swapped.
        std::string substitute = name;
        return ApplyCategoryExclusion(name, substitute, kPowerupExcludeGifts);
    });
    const std::size_t count = names.size();
    if (count == 0) return nullptr;
    // Scales the 15-bit draw to the list. With 3 names a draw of 10922 gives 32766 >> 15 = 0,
    // 10923 gives 1 and 32767 gives 2. A single name is returned without a draw, so the random
    // sequence does not move.
    const std::size_t index =
        count == 1 ? 0 : static_cast<std::size_t>((static_cast<std::uint64_t>(count) * static_cast<std::uint32_t>(DrawRandom())) >> kQvRandomBits);
    return FindType(names[std::min(index, count - 1)]);
}

// ---- Category exclusion ------------------------------------------------------------------------------------

bool CPowerupManager::ApplyCategoryExclusion(const std::string& name, std::string& substitute, std::int32_t context) const {
    QV::CDataObject categories;
    // Without rules no category is excluded.
    ICurrentGameRules* rules = ICurrentGameRules::Get();
    if (!rules) return false;
    rules->GetGameRaceOption(kExcludedCategoriesOption, &categories);
    return ApplyCategoryExclusionWith(categories, name, substitute, context);
}

bool CPowerupManager::ApplyCategoryExclusionWith(const QV::CDataObject& categories, const std::string& name,
                                                 std::string& substitute, std::int32_t context) {
    const CPowerupGeneralData* data = Powerups_GetGeneralData();
    if (!data) return false;
    const std::string upperName = Upper(name);
    // The search works on a copy, so the caller's substitute changes only when a category matches.
    std::string result = Upper(substitute);
    const auto& listed = categories.GetListedChildren();
    // Entry 0 is not looked at, so a list with a single entry excludes nothing. Null entries and
    // those that are not strings are passed over, and the first category that matches decides.
    for (std::size_t i = 1; i < listed.size(); ++i) {
        if (!listed[i] || listed[i]->GetType() != QV::CDataObject::kString) continue;
        if (data->FindSubstitute(Upper(listed[i]->GetString()), upperName, result, context)) {
            substitute = Upper(result);
            return true;
        }
    }
    return false;
}

// ---- The race's calls --------------------------------------------------------------------------------------

CCurrentPowerupInstances* CPowerupManager::HolderOf(const CVehicle* vehicle) {
    // A holder of any other class counts as no holder.
    return vehicle ? dynamic_cast<CCurrentPowerupInstances*>(vehicle->GetPowerupHolder()) : nullptr;
}

CCurrentPowerupInstances* CPowerupManager::PermanentHolderOf(const CVehicle* vehicle) {
    return vehicle ? dynamic_cast<CCurrentPowerupInstances*>(vehicle->GetPermanentPowerupHolder()) : nullptr;
}

void CPowerupManager::Update() {
    m_globalInstances.Update();
    const std::int32_t now = qv_Time_GetMechanicsMs();
    ForEachRaceVehicle([now](CVehicle* vehicle) {
        CCurrentPowerupInstances* holder = HolderOf(vehicle);
        // This ends the visit, so a vehicle without an ordinary holder has its permanent powerups
        // skipped too.
        if (!holder) return;
        // The step was rewound before the selection was collected: the selection follows the firing.
        if (const CPowerupTypeInstance* selected = holder->GetSelected(); selected && selected->startTime > now) {
            // For example, at clock 5000 a selected instance with startTime 5200 belongs to a time
            // that has been undone.
            for (const auto& instance : holder->GetList()) instance->selected = instance->firing;
        }
        // A momentary powerup fires until the step in which its input is let go.
        if (CPowerupTypeInstance* firing = holder->GetFirstFiring()) {
            const std::int32_t kind = firing->GetType()->GetKind();
            const qvDynRigControl* activate = vehicle->GetControlSlot(kVehicleControl_Activate);
            // A control word of 0 means the input is released. The stop comes before
            // holder->Update, which therefore already sees it in this step. Without the control
            // slot the powerup is not stopped here.
            if ((kind == kPowerupMomentary || kind == kPowerupActivatedFused) && activate && activate->word == 0) {
                holder->StopMomentary(firing);
                vehicle->NoteInteraction();
            }
        }
        holder->Update();
        // Being wrecked holds back the permanent powerups alone; the ordinary holder has been
        // updated above.
        if (CCurrentPowerupInstances* permanent = PermanentHolderOf(vehicle); permanent && !vehicle->IsWrecked())
            permanent->Update();
    });
}

void CPowerupManager::UpdateFrame() {
    CPowerupVfxInputRegistry::Get().RefreshAll();
    ForEachRaceVehicle([this](CVehicle* vehicle) { HandleHumanInput(vehicle); });
}

void CPowerupManager::HandleHumanInput(CVehicle* vehicle) {
    // Only the human driver reads powerup input, on its own device.
    const IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    const auto* human = owner ? dynamic_cast<const CHumanVehicleDriver*>(owner->GetDriver()) : nullptr;
    // Vehicles without an owner, or with a driver of another class, are left out.
    if (human) HandleHumanInputOn(vehicle, human->GetInputDevice());
}

void CPowerupManager::HandleHumanInputOn(CVehicle* vehicle, int controller) {
    CCurrentPowerupInstances* holder = HolderOf(vehicle);
    if (!holder || vehicle->IsWrecked()) return;
    // left out(game/race): the race's powerup-suspension flag, which holds the input while it is set (no
    // description of the race says what sets or clears it, so the input is never held).
    if (const IVehicleOwner* owner = vehicle->GetOwner(); owner && owner->IsRaceCompleted()) return;
    // Activation comes before the selection moves, so pressing activate and down in the same frame
    // acts on the powerup that was selected when the frame began.
    if (CPowerupTypeInstance* selected = holder->GetSelected(); selected && selected->active) {
        const std::int32_t kind = selected->GetType()->GetKind();
        const bool activate = Pressed(m_actions[kQvActionActivate], controller);
        // In deploy mode the power-up the player picks goes into the level at the marker instead.
        if (activate && PowerupDeploy_Place(vehicle, selected->GetType()->GetName().c_str())) return;
        if (kind == kPowerupActivated && activate) {
            holder->RequestActivation(selected);
            // In a networked race against other people the type's call-out counts as a favourite and the
            // activation is counted.
            const ICurrentRace* current = ICurrentRace::Get();
            if (CGameStats* stats = GameStats_Get();
                stats && current && current->IsInNetworkSession() && NetGame_HasOtherPlayers()) {
                stats->SetStatText(kQvFavouriteOnlinePowerupStat, selected->GetType()->parameters.CallOut);
                stats->RecordStatByName(kQvPowerupActivationsStat, 1, false);
            }
        } else if ((kind == kPowerupMomentary || kind == kPowerupActivatedFused) && !selected->firing && activate) {
            // This only asks for the start; Update ends the firing once the control is let go.
            holder->RequestMomentary();
        }
    }
    // Powerups held with nothing selected get a selection here. A select press in the same frame
    // then asks for a further move.
    if (!holder->GetList().empty() && !holder->GetSelected()) holder->SelectNextGuarded(vehicle, +1);
    if (Pressed(m_actions[kQvActionSelectUp], controller)) holder->SelectNextGuarded(vehicle, -1);
    if (Pressed(m_actions[kQvActionSelectDown], controller)) holder->SelectNextGuarded(vehicle, +1);
}

void CPowerupManager::ClearAllInstances() {
    // Covers the global instances and the ordinary holders; permanent holders and queued awards
    // are left as they are.
    m_globalInstances.Clear();
    ForEachRaceVehicle([](CVehicle* vehicle) {
        if (CCurrentPowerupInstances* holder = HolderOf(vehicle)) holder->Clear();
    });
}

// ---- Sources -----------------------------------------------------------------------------------------------

QV::CXMLScriptContext* CPowerupManager::GetScriptContext() const {
    // The race has no script context of its own yet; it shares the game's.
    return qv_Lua_GetGameScriptContext();
}

std::unique_ptr<IPowerupHolder> CPowerupManager::CreateHolder(CVehicle* vehicle) {
    return std::make_unique<CCurrentPowerupInstances>(vehicle);
}

const CPowerupType* CPowerupManager::FindDefinition(const char* name) const { return name ? FindType(name) : nullptr; }

std::unique_ptr<IPowerupHolder> CPowerupManager::CreatePermanentHolder(CVehicle* vehicle) {
    return std::make_unique<CPermanentPowerupInstances>(vehicle);
}

bool CPowerupManager::AwardPermanent(CVehicle* vehicle, const char* name) {
    CPowerupType* type = name ? FindType(name) : nullptr;
    // The powerup goes straight into the permanent holder, past Award, the queue and the category
    // exclusion. A vehicle without such a holder gets false.
    CCurrentPowerupInstances* permanent = PermanentHolderOf(vehicle);
    if (!type || !permanent) return false;
    permanent->AddPowerup(type, QV::CDataObject());
    return true;
}

bool CPowerupManager::AwardByName(CVehicle* vehicle, const char* name) {
    // Looks among the types alone and calls Award at once, whereas GiveByName also takes groups
    // and hands a type out through TryCollect.
    CPowerupType* type = name ? FindType(name) : nullptr;
    if (!type) return false;
    type->Award(vehicle, QV::CDataObject());
    return true;
}

bool CPowerupManager::AwardGift(CVehicle* vehicle, int tier) {
    // Beyond choosing a type, the pick can shorten the tier's list for good and advance the random
    // seed.
    CPowerupType* type = PickGiftForTier(tier);
    if (!type) return false;
    type->Award(vehicle, QV::CDataObject());
    return true;
}

bool Powerups_GiveByName(const std::string& name, CVehicle* vehicle, const QV::CDataObject& data) {
    // This and the two functions below work on whichever manager is current; with none they return
    // false or null.
    CPowerupManager* manager = CPowerupManager::GetCurrent();
    return manager && manager->GiveByName(name.c_str(), vehicle, data);
}

CPowerupType* Powerups_FindDefinition(const std::string& name) {
    const CPowerupManager* manager = CPowerupManager::GetCurrent();
    return manager ? manager->FindType(name) : nullptr;
}

bool Powerups_ApplyCategoryExclusion(const std::string& name, std::string& substitute, std::int32_t context) {
    const CPowerupManager* manager = CPowerupManager::GetCurrent();
    return manager && manager->ApplyCategoryExclusion(name, substitute, context);
}
