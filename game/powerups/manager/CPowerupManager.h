// game/powerups/manager: the race's owner of everything powerups share.
//
// CPowerupManager: the table of powerup types read from the content folders (one folder per type,
// "[CONTENT_PATHS]\powerups\Types\<NAME>\<NAME>.xml"), their 16-bit network ids, the gifting tiers, the global
// holder of race-wide (Scope 0) instances, the serial numbers of effect definitions, and the per-step and
// per-frame work: every player's holder updated each mechanics step, the VFX inputs refreshed and the
// local humans' powerup input read each frame.
//
// The race makes it in its construction (a minimal race makes none: every caller then skips powerups),
// loads the types once in its set-up, runs Update in every mechanics step and UpdateFrame in every game
// update, clears the instances at its clean-up and deletes it with itself. While it lives it is the
// powerup services of the libraries below it (IPowerupServices: the vehicles' holders and definitions).
//
// Loading: a type folder is read from its own content source, so when two sources hold a folder of one
// name the definition with the higher version wins (equal versions keep the first read); a discarded
// definition still took its network id (the kept ids then have a gap), but only kept types enter the
// gifting tiers. Types are kept in the order they were entered (a replaced type's name moves to the end),
// so walking the table is reproducible.
//
// Random draws (the gifting tiers): seed = seed x 214013 + 2531011, (seed >> 16) & 0x7FFF, on the race's
// shared seed once the race hands it over; until then on the manager's own seed word (0), with one log
// line, so nothing draws through a null source.
//
// Threads: the game-update thread (loading on the race's set-up thread, one step at a time).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/powerups/definitions/IPowerupTypeOwner.h"
#include "game/powerups/groups/IPowerupGroupSource.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"

class CInput;
class PowerupGroup;
class CPowerupManagerInterface;
class CPowerupType;
class CVehicle;
namespace QV {
class CDataObject;
class CXMLScriptContext;
}

class CPowerupManager : public IPowerupServices, public IPowerupGroupSource, public IPowerupTypeOwner {
public:
    static constexpr const char* kBaseFolder = "[CONTENT_PATHS]\\powerups\\";
    static constexpr const char* kTypesFolder = "Types";
    static constexpr const char* kGroupsFolder = "Groups";
    static constexpr const char* kSelectUpAction = "POWERUP_SELECT_UP";
    static constexpr const char* kSelectDownAction = "POWERUP_SELECT_DOWN";
    static constexpr const char* kActivateAction = "POWERUP_ACTIVATE_SELECTED_ONE";
    // The rules' list of the categories whose powerups are replaced.
    static constexpr const char* kExcludedCategoriesOption = "exclude_powerup_categories";

    // Looks the three input actions up in the table (none without one) and installs itself as the powerup
    // services.
    explicit CPowerupManager(CInput* input);
    CPowerupManager(const CPowerupManager&) = delete;
    CPowerupManager& operator=(const CPowerupManager&) = delete;
    // Clears the services when they are this manager; the instances go before the types they name.
    ~CPowerupManager() override;

    // The manager of the race that runs now, or null.
    static CPowerupManager* GetCurrent();
    // "__LUA_Ped_interface" in the manager's script state, when the peds have filled their hooks.
    void RegisterPedClass();

    // ---- Types ----
    // Reads every type folder of every content source (see the header comment).
    void LoadPowerups();
    // The types folder of a content source ("...\Types\", holding "<NAME>\<NAME>.xml"): reads the type, and
    // keeps it when its version is above that of a type of the same name. The type kept, or null.
    CPowerupType* LoadType(const std::string& name, const std::string& typeFolder);
    // The type of the name (upper-cased for the look-up), or null.
    CPowerupType* FindType(const std::string& name) const override;
    // A group of the name first (*group set, *type null), then a type (*group null); true when either was
    // found. Either output may be null.
    bool FindGroupOrType(const std::string& name, PowerupGroup** group, CPowerupType** type) const;
    // Appends every type whose name matches the pattern (upper-cased): the exact name, or with "*" any
    // run of characters.
    void FindTypesMatching(const std::string& pattern, std::vector<CPowerupType*>* out) const;
    // Every type in table order.
    const std::vector<std::unique_ptr<CPowerupType>>& GetTypes() const override { return m_types; }

    // ---- Groups ----
    // Reads every group file of every content source ("...\Groups\<name>.xml"; the group's name is the file
    // name upper-cased up to its first "."): a newer version replaces the group of that name.
    void LoadGroups();
    // Reads one group file as the group of the name: kept when its version is above that of the group it
    // would replace. The group kept, or null.
    PowerupGroup* LoadGroup(const std::string& name, const std::string& path);
    // The group of the name (upper-cased for the look-up), or null.
    PowerupGroup* FindGroup(const std::string& name) const;
    // Enters the group under its name, replacing a group of that name; the group kept.
    PowerupGroup* AddGroup(std::unique_ptr<PowerupGroup> group);
    void RemoveGroup(const std::string& name);
    // Every group's inclusions resolved against the types.
    void ResolveGroups();
    const std::vector<std::unique_ptr<PowerupGroup>>& GetGroups() const { return m_groups; }

    // ---- Awards ----
    // Queues the type to be given to the vehicle at the next ProcessQueuedAwards (the data copied).
    void QueueAward(CPowerupType* type, CVehicle* vehicle, const QV::CDataObject& data) override;
    // Once per mechanics step: every queued award given (CPowerupType::Award) in queue order; the queue
    // empties.
    void ProcessQueuedAwards();
    std::size_t CountQueuedAwards() const { return m_awards.size(); }
    // The name (a group first, then a type) offered to the vehicle; false when it is neither.
    bool GiveByName(const char* name, CVehicle* vehicle, const QV::CDataObject& data) override;

    // ---- Gifting tiers ----
    // A random type of the tier, or null: an unknown or empty tier, or one whose names are all excluded
    // in the gift context (an excluded name leaves the tier for good).
    CPowerupType* PickGiftForTier(std::int32_t tier);
    const std::map<std::int32_t, std::vector<std::string>>& GetGiftingTiers() const { return m_giftingTiers; }

    // ---- Category exclusion ----
    // The race's excluded categories in order, each asked whether it substitutes the name in the context
    // (0 groups, 1 a single pick-up, 2 a gift); the first that does gives the (upper-case) substitute.
    bool ApplyCategoryExclusion(const std::string& name, std::string& substitute, std::int32_t context) const;
    // The same over a given list node ("[1]" to "[n]") and general data.
    static bool ApplyCategoryExclusionWith(const QV::CDataObject& categories, const std::string& name,
                                           std::string& substitute, std::int32_t context);

    // ---- The race's calls ----
    // Once per mechanics step: the global holder, then every player's vehicle (see the source).
    void Update();
    // Once per game update: the VFX inputs, then every player's vehicle's human input.
    void UpdateFrame();
    // A local human's powerup input for the vehicle (nothing for any other driver).
    void HandleHumanInput(CVehicle* vehicle);
    // The same with the driver's controller slot known.
    void HandleHumanInputOn(CVehicle* vehicle, int controller);
    // Deletes every global instance and every instance of every player's vehicle (no drop events).
    void ClearAllInstances();

    // ---- Counters and sources ----
    // The next network id (the first is 1; 0 means none).
    std::uint16_t NextTypeId() override { return ++m_typeIdCounter; }
    // The next effect definition's serial number (from 1).
    int TakeEffectSerial() override { return m_effectSerial++; }
    // The race's shared random seed (null: the manager's own again).
    void SetRandomSource(std::uint32_t* seed) { m_randomSource = seed; }
    // The seed's owner goes: the manager draws from its own seed again when that was its source.
    void ForgetRandomSource(const std::uint32_t* seed) {
        if (m_randomSource == seed) m_randomSource = nullptr;
    }
    // The next 15-bit draw.
    std::int32_t DrawRandom() override;
    // The context the action scripts compile in (the race's; the game's while the race has none of its
    // own).
    QV::CXMLScriptContext* GetScriptContext() const override;
    CCurrentPowerupInstances& GetGlobalInstances() override { return m_globalInstances; }
    const int* GetInputActions() const { return m_actions; }

    // ---- IPowerupServices ----
    std::unique_ptr<IPowerupHolder> CreateHolder(CVehicle* vehicle) override;
    const CPowerupType* FindDefinition(const char* name) const override;
    std::unique_ptr<IPowerupHolder> CreatePermanentHolder(CVehicle* vehicle) override;
    bool AwardPermanent(CVehicle* vehicle, const char* name) override;
    bool AwardByName(CVehicle* vehicle, const char* name) override;
    bool AwardGift(CVehicle* vehicle, int tier) override;
    void ForgetVehicle(const CVehicle* vehicle) override;

    // The manager's script face ("power_up_manager"), or null before it is published.
    CPowerupManagerInterface* GetInterface() const { return m_interface.get(); }

private:
    // Registers the powerups' script classes in the game's Lua state and sets "power_up_manager" there and
    // in the menus' state; WithdrawLua clears both globals.
    void PublishLua();
    void WithdrawLua();
    // Replaces the type of the same name (its tier entries with it), or enters a new one.
    void Enter(std::unique_ptr<CPowerupType> type);
    void AddToGiftingTiers(const CPowerupType& type);
    void RemoveFromGiftingTiers(const std::string& name);
    // The vehicle's holder of current powerups, or null.
    static CCurrentPowerupInstances* HolderOf(const CVehicle* vehicle);
    // The vehicle's holder of permanent powerups, or null.
    static CCurrentPowerupInstances* PermanentHolderOf(const CVehicle* vehicle);

    struct QueuedAward {
        CPowerupType* type;
        CVehicle* vehicle;
        QV::CDataObject data;
    };

    // Types in entry order, with an index by upper-case name.
    std::vector<std::unique_ptr<CPowerupType>> m_types;
    std::unordered_map<std::string, std::size_t> m_typeIndex;
    // Groups in entry order, with an index by upper-case name.
    std::vector<std::unique_ptr<PowerupGroup>> m_groups;
    std::unordered_map<std::string, std::size_t> m_groupIndex;
    std::vector<QueuedAward> m_awards;
    int m_actions[3] = {0, 0, 0};  // select up, select down, activate
    // Declared after the types: the instances go first.
    CCurrentPowerupInstances m_globalInstances{nullptr};
    std::uint32_t* m_randomSource = nullptr;
    std::uint32_t m_ownSeed = 0;
    mutable bool m_ownSeedLogged = false;
    std::uint16_t m_typeIdCounter = 0;
    int m_effectSerial = 1;
    std::map<std::int32_t, std::vector<std::string>> m_giftingTiers;
    std::unique_ptr<CPowerupManagerInterface> m_interface;
};

// The current race's type of the name (upper-cased for the look-up), or null.
CPowerupType* Powerups_FindDefinition(const std::string& name);
// The current race's group or type of the name offered to the vehicle (false without a race manager, or
// when the name is neither).
bool Powerups_GiveByName(const std::string& name, CVehicle* vehicle, const QV::CDataObject& data);
// Powerups_ApplyCategoryExclusion, the current race's category exclusion, is declared with the groups'
// source (groups/IPowerupGroupSource.h), which this header includes.
