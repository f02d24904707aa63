// CPedManager: everything that exists once per race for the pedestrians. The race makes it while it
// loads the level, sets it up at every race start, calls its step entry points in a fixed order, empties
// it at clean-up and deletes it with the race. At most one exists at a time.
//
// Built so far: the type cache with its definitions and the defaults record, the shared body forms,
// the material of cut faces, the set-up's hanging of the ped root, the condition set (the fourteen ped conditions), the counter with the population limit,
// the recorded random generator and its per-step seeding, the event store and its expiry, the "Ped Root"
// lump, the dangling-lump guard, the culling group, the cycle route, the three distances and the
// debugging switches of "debugging.ped", the ped groups. The peds themselves, their types, spawning, props,
// culling jobs and debug views arrive with their own code.
//
// Per simulation step: BeginStep at its start (the seed history in a network race), EndStep at its end
// (the conditions starting now, then the reseed), and Step once per simulation frame.
//
// Threads: the thread that runs the race update.
#pragma once

#include "engine/content/lump/qv_LumpPool.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/peds/ped/PM_Random.h"
#include "game/peds/animation/PedAnimFiles.h"
#include "game/peds/ped/PedEvents.h"
#include "game/peds/ped/PedSmallObjects.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedGroups.h"
#include "game/pedtypes/CLuaTypeBinding.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/rules/CConditionManager.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CImpaledPed;
struct qvScript;
class CPed;
class CPedBodyForm;
class CVehicle;
class CVehiclePart;
class CPedCycleRoute;
class IPedCounter;
class IPedVehicleFinder;
class qvDynAccessoryType;
struct PedAppData;
struct qvNavMap;

namespace QV {
class CLua;
class Lump;
class Material;
}

class IPedBloodManager;

// What the density pass needs of the level: its race grid (the grid's placement matrix; hasGrid false
// without one), where the flagman stands relative to it and the ped type names of the flagman on land and
// in water.
struct PedDensityLevel {
    bool hasGrid = false;
    qvM34 grid{};
    qvV3 flagmanOffset{};
    std::string flagmanOnLand;
    std::string flagmanInWater;
};

class CPedManager : public QV::CLuaClass<CPedManager>, public CConditionManager {
public:
    // The script object the race publishes as "PedManager".
    static constexpr const char* kLuaClassName = "__LUA_PedManager_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPedManager> kLuaMethods[];

    static constexpr float kDefaultMaxDistanceFont = 400.0f;
    static constexpr float kDefaultMaxDistanceBehind = 100.0f;
    static constexpr float kDefaultMaxDistanceShapeCheck = 90.0f;
    static constexpr float kDefaultBleedOutRate = 2.0f;
    // The culling group: two jobs at once on the second worker queue.
    static constexpr std::uint32_t kCullingCapacity = 2;
    static constexpr int kCullingQueue = 1;

    // levelFolder is where the level's "cycleroute" lies (empty: no route).
    CPedManager(IPedBloodManager* bloodManager, const std::string& levelFolder);
    ~CPedManager();
    CPedManager(const CPedManager&) = delete;
    CPedManager& operator=(const CPedManager&) = delete;

    // ---- Set-up ----
    // The every-time set-up of a race start: the conditions cleared and the ped root hung as the first
    // child of the level's root lump (levelRoot may be null: the root stays where it is). pedScriptPath is
    // the level's ped file, read by the density spawning.
    void Setup(const std::string& pedScriptPath, QV::Lump* levelRoot);
    // The lump pool of ped pieces, made at the first set-up and shared from then on (null before).
    qvLumpPool* GetLumpPool() { return m_lumpPoolMade ? &m_lumpPool : nullptr; }
    // The pieces queued for the pool since the last call go back to it.
    void ReleasePooledLumps();

    // The race goes on after a pause, or live play after the replay: every ped in list order picks up where
    // it stands (CPed::ResumeAfterPause: a frozen body's velocities zeroed, the animation re-timed and resumed;
    // nothing for a dormant ped).
    void ResumePeds();
    // The ped is one of the current race's ped manager's (a raw pointer kept elsewhere may name a ped that
    // has gone).
    static bool IsListedPed(const CPed* ped);

    // ---- Steps ----
    // Before the frame's simulation: every ped whose body hangs in the scene (a culled ped's body is taken
    // out) is brought up to date there: the world matrices of its body lump and everything below it (its
    // limbs and what they carry), and the skin of each skinned lump among them (a pending pose evaluated,
    // the palette rebuilt). A ped taken out of the scene is left as it is.
    void RefreshPedLumps();
    void BeginStep();
    void EndStep();
    void Step();
    void ExpireEvents();
    // Waits for the culling group, then empties the ped list and resets the counter's counts (the limit
    // stays).
    void RemoveAllPeds();

    // ---- Culling ----
    // After every racing step: waits for the last pass (applying its switches), then, unless a replay plays
    // back, takes each ped's squared distance from the point (an active ped's times 0.99, so that two peds
    // at one distance do not swap every frame) and what the pass needs of it, and queues "Ped_Culling" on
    // the culling group. At most `budget` peds stay on, none farther than `distance`, except peds that are
    // pushed, still have grace passes, are the highlighter's target or (with "dont_cull_physicing_peds") are
    // down. In every case, replays included, "Accessory_Culling" then culls the level's static accessories
    // around the first view's camera (the point when there is none).
    void StartCulling(const qvV3& point, std::int32_t budget, float distance);
    // The pass (the job's body, on a worker): the work list sorted farthest first and each ped's switch
    // and grace decided. It reads and writes the work list only.
    void CullPeds();
    // Waits for the culling group, then applies the decided switches on this thread (the scene and the
    // replay recorder are the update thread's).
    void WaitForCulling();
    // Waits for the culling group's jobs and leaves the decided switches for the next WaitForCulling: the
    // race makes them in its steps (the animated-accessory pass waits for the culling first), so that each
    // is made at a step's time whatever the frames between; the render step waits for it too, since the
    // accessory pass writes the level accessories' hide bits, which the views read.
    void WaitForCullingJobs();
    bool IsCullingPending() const { return m_cullingPending.load(std::memory_order_acquire); }

    // ---- Types and body forms ----
    // The level's ped files, types and groups, once after construction: nothing when peds are off,
    // except in a network race. lua is the state the ped modules run in.
    // The spawn files are the level's listed ones (pedFiles, each under levelFolder, in order), or its
    // "pedfile.xml" when it lists none.
    void LoadSpawnFiles(const std::string& levelFolder, QV::CLua& lua, bool networkRace,
                        const std::vector<std::string>& pedFiles = {});
    // Empties the type cache and the groups, registers the record classes and the three script functions,
    // and requires "peds.defaults", then "peds.groups.*", then one "peds.types.<F>.*" per sub-folder F of "[#PEDS]\types" (sorted), then
    // "peds.types.*". A module that fails is reported by the Lua layer; the rest still load. The modules
    // are unloaded again with the manager, or before the next load.
    void LoadTypeDefinitions(QV::CLua& lua);
    // Reads one spawn file (in the game's script context, which the chunks run in): true when it was opened
    // and parsed. A missing file or a parse error answers false and keeps every spawn spec read before
    // it; the error is logged with the file name.
    bool LoadSpawnFile(const std::string& path);
    // A new spawn spec with the start values, filled by running text as its chunk (nothing runs for an
    // empty text; a chunk that fails keeps what it set before the error), filed by its type.
    void AddSpawnSpec(const std::u16string& text);
    CPedSpawnSpecs& GetSpawnSpecs() { return m_spawnSpecs; }
    // The spawn areas shown while the ped debugging value "spawn_areas" is set: AddSpawnAreaMarkers.
    void ShowSpawnAreas(QV::Lump* parentLump);
    // One marker per placed spec under "CPedSpawnSpecs_Spawn" (made once with its material), each added
    // first; a diamond at a "POINT", a cylinder of a "RADIUS" with a radius, a box of a "RECTANGLE" (the
    // heights reach "SpawnYRange" and "Depth" beyond the spec's). The markers of an earlier call go first,
    // so showing the areas again does not stack them. The lump becomes parentLump's first child.
    void AddSpawnAreaMarkers(QV::Lump* parentLump);
    const std::vector<std::string>& GetModulePatterns() const { return m_modulePatterns; }
    CPedTypeDefaultParameters& GetDefaults() { return m_defaults; }
    // The groups: filled by the group modules, entered and linked to the types by LoadSpawnFiles.
    CPedGroups& GetGroups() { return m_groups; }
    // The group of that name (case ignored), or null.
    CPedGroup* FindGroup(const std::string& name) const { return m_groups.Find(name.c_str()); }
    // Enters the pending groups and links the type definitions to them (LoadSpawnFiles does it after the
    // modules ran).
    void LinkGroups();
    PedTypeCache& GetTypeCache() { return *m_typeCache; }
    // The token the module tables of the defaults, the groups and the type definitions are bound through:
    // renewed by every load of the type modules (whose records then go) and made stale with the manager,
    // so a table a script kept refuses access instead of reaching a record that went.
    const CPedListToken& GetScriptToken() const { return m_scriptToken; }
    // Deletes every cached runtime type that no ped was created from.
    void PurgeTypeCache() { PedTypeCache_PurgeIdle(*m_typeCache); }
    // The shared body form named by the parameters' "BodyformName" (case ignored): one more use of the
    // cached one, or a new one loaded and entered with one use. Never null: a body form that cannot be
    // loaded is entered without a model.
    CPedBodyForm* GetBodyForm(const CLuaPedTypeParameters& parameters);
    // One use less; the body form is deleted with its last use. A body form not in the cache is ignored.
    void ReleaseBodyForm(CPedBodyForm* bodyForm);
    // The uses of a cached body form, 0 when it is not cached.
    int GetBodyFormUses(const CPedBodyForm* bodyForm) const;
    // The two materials every ped shares, loaded with the manager from the game parameters'
    // "Ped_MaterialBody" and "Ped_MaterialSkin" (null when not loaded); one reference each.
    QV::Material* GetBodyMaterial() const { return m_bodyMaterial; }
    QV::Material* GetSkinMaterial() const { return m_skinMaterial; }
    // A ped material by name, shared when loaded, else read with the graphics profile's ped texture
    // budget; one reference for the caller, null when it does not load.
    static QV::Material* LoadPedMaterial(const char* name);
    // The material of cut faces, made on the first call from the defaults' "DamageCrossSection" under
    // "Data_core\content\" and named "PedsDamageCrossSection"; tried once. Null when there is none.
    QV::Material* GetCrossSectionMaterial();
    // ---- Random peds and the debug views ----
    // A random live ped (alive and not dormant), or null; with a route graph one near the route (PedRandom_
    // PickFromCrowd: up to 20 rounds). No draw when no ped is live.
    CPed* PickPed(const AINodeGraph* graph);
    CPed* PickAnyPed() { return PickPed(nullptr); }
    // The selected ped's lines through the debug print (nothing when the index is not a ped's): the line
    // counter starts at 9 and advances by one per line and per present component.
    void PrintSelectedPed();
    void DrawNavigationSketch(CPed& ped);
    // The selected ped's text while the debug switch is on and the first view has a ped camera; with the
    // level's navigation debugging on, also a top-down sketch of the ped on its navigation triangle (the
    // triangle's edges, the ped's cross and its facing line on the 2D queue). Otherwise the debug text
    // state is reset.
    void DrawSelectedPed();
    // The level's navigation data was asked for with its debug display (the race sets it at each start).
    void SetNavigationDebug(bool on) { m_navigationDebug = on; }

    // The animation files the types' animation lists share.
    PedAnimFiles& GetAnimationFiles() { return m_animationFiles; }
    // Frees every animation file (the types must have given theirs back).
    void FreePoseList() { m_animationFiles.Clear(); }
    // How far above a spawn point ground may lie, and (with the spawn shape's "Depth" added) below it, for a
    // ped to be put on it; the spawn shapes' debug markers span the same heights.
    float GetSpawnHeightMargin() const { return m_defaults.SpawnYRange; }
    // Loads the file and fits it to the entry's body form (its three torso bones, error 30 when it has none
    // of them), then PedAnimation_FitRoot with the entry's speed and flags. 0 with entry.animation set, or
    // the error (-1 for a missing file) with none.
    int LoadPedAnimation(PedAnimFileEntry& entry, const char* path);
    // Same kind, speed, body form and flags, and other's animation named name (case ignored).
    static bool MatchAnimationEntry(const PedAnimFileEntry& entry, const PedAnimFileEntry& other, const char* name);

    // ---- Peds ----
    // A ped of the type or group of that name at the matrix under parentLump, from the manager's list's
    // types, with the manager's distances: null when the position is refused or the name is unknown
    // ("Couldn't find ped type/group called %s - nothing could be spawned"). A group draws one of its
    // types (following nested groups at most two deep) and spawns that; a draw or a type that fails is
    // logged and spawns nothing.
    CPed* CreatePed(const std::string& name, const qvM34& matrix, QV::Lump* parentLump, qvNavMap* navigationMap,
                    IPedVehicleFinder* vehicleFinder, IPedCounter* counter, std::uint32_t surfaceFlags,
                    const std::string* initialMode);
    // The ped tool's create: a ped of the type named first (a type only, no group) where the tool ped
    // stands, replacing it (with no ped to replace, unturned where the middle of the first view looks at
    // the scene: nothing there, nothing made), on the given map; it becomes the tool ped, counted alive and
    // as fearless as the manager says. Nothing while a replay plays back or for an empty list; an unknown
    // type only marks the tool's creation.
    void ToolCreatePed(const std::vector<std::string>& arguments, qvNavMap* navigationMap,
                       IPedVehicleFinder* vehicleFinder);
    // The point moved onto the navigation ground within "SpawnYRange" (plus depth below), refused on ground
    // where peds are forbidden, then CreatePedAt.
    CPed* CreatePedOnGround(QV::Lump* root, const std::string& name, qvNavMap* navigationMap,
                            IPedVehicleFinder* vehicleFinder, IPedCounter* counter, const qvV3& point, float depth,
                            const qvV3* lookAt, const std::string* initialMode, bool pointSpec,
                            std::uint32_t surfaceFlags = 0);
    // The heading towards lookAt (or one random draw of 0 to 360 degrees), a rotation about Y with the point
    // as translation, and CreatePed with the surface flags (0 for a "POINT" spec, which alone passes its
    // initial mode).
    CPed* CreatePedAt(QV::Lump* root, const std::string& name, qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder,
                      IPedCounter* counter, const qvV3& point, const qvV3* lookAt, const std::string* initialMode,
                      bool pointSpec, std::uint32_t surfaceFlags);
    // The race start's crowd: the material specs over every spawning region of the map (seeded from the race
    // grid, so that a restart places the same peds), then the placed specs, the spawn-area markers while
    // "spawn_areas" is on, and the flagman at the race grid.
    void SpawnByDensity(qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, const PedDensityLevel& level);
    // A ped at the point put on the ground (no further than "SpawnYRange" away, not on ground forbidden
    // to peds) facing the heading stored with the ground found.
    CPed* CreatePedFacingGround(QV::Lump* root, const std::string& name, qvNavMap* navigationMap,
                                IPedVehicleFinder* vehicleFinder, IPedCounter* counter, const qvV3& point);
    // The flagman at the point (which stays where it is) facing lookAt (a random heading without one): of
    // the water type on water ground (region flag 0x10000), of the land type otherwise.
    CPed* CreateFlagman(QV::Lump* root, const std::string& landName, const std::string& waterName,
                        qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, IPedCounter* counter,
                        const qvV3& point, const qvV3* lookAt);
    // Moves idle peds back into play, once per "Ped_RandomTeleportPeriod" of mechanics time while fewer
    // than "Ped_RandomTeleportStartPercentage" per cent of the peds are still alive: one random live ped
    // never moved before, not down and not cycling, goes to the end of the route segment nearest to it
    // (or of one of the 19 after it) with a random offset of up to 2 in X and Z; a ped that no segment
    // takes is killed where it is. A period below 1 ms switches the relocation off (logged once).
    void RandomTeleport(const AINodeGraph* route);
    // ---- The highlighter ----
    // The marker ("ped_highlighter", the model "pup_deploy") that follows one ped: made by BuildHighlighter
    // (none when the model does not load, and then every highlighter call does nothing), hung under the
    // level's root by Setup, hidden until it has a target.
    QV::Lump* GetHighlighter() const { return m_highlighter; }
    // Makes the marker once. Called after LoadSpawnFiles and outside the script state's lock: the model's
    // upload takes the graphics lock, which is taken before the script state's lock, never after it.
    void BuildHighlighter();
    // With show, the target is kept and the marker shown (hidden for a null target); without, the target
    // is cleared and the marker hidden. A ped that goes takes its lump out of the target.
    void SetHighlightTarget(bool show, QV::Lump* target);
    QV::Lump* GetHighlightTarget() const { return m_highlightTarget; }

    // The flagman of the last density pass; null when none was made or it has gone.
    CPed* GetFlagman() const { return m_flagman; }
    // The rules reach this manager's peds (conditions re-thinking them, recorded properties naming them)
    // from construction until destruction; the newest manager takes the hooks over.
    void InstallRulesHooks();
    void RemoveRulesHooks();
    // The seed the peds' script draws take outside a race (the race's generator is used while it runs).
    std::uint32_t& GetScriptRandomSeed() { return m_scriptRandomSeed; }
    // The flagman's brain switches to the mode of that name; nothing without a flagman or for an unknown
    // mode.
    void FlagManSetMode(const std::string& mode);
    // The name substitution of the "pedsubstitution" option, read from a "[section]" text script: the
    // section "default" gives the name that replaces every name, the section "specifics" pairs (original,
    // replacement) that replace their own. Refused in a network race, and for a file that is missing or
    // has no "default" (logged); a refused load keeps no table.
    bool LoadSubstitutionTable(const std::string& path);
    struct SubstitutionTable {
        std::string defaultName;
        std::map<std::string, std::string> names;  // upper-case name -> replacement
    };
    // The table of an open substitution script (named by path in the log), or null when it has no
    // "default" name.
    static std::unique_ptr<SubstitutionTable> ReadSubstitutionTable(qvScript* script, const std::string& path);
    // The name as the substitution table has it (unchanged without a table).
    void SubstituteName(std::string& name) const;
    bool HasSubstitutionTable() const { return m_substitution != nullptr; }
    // Spawns one spec asked for count peds (a "POINT" makes one); the shortfall, the peds not made.
    std::int32_t SpawnSpec(const CPedSpawnSpec& spec, QV::Lump* root, qvNavMap* navigationMap,
                           IPedVehicleFinder* vehicleFinder, CPedCounter& counter, std::int32_t count);
    // Every placed spec in file order (stopping when the counter is full), then the filler (the last
    // non-"POINT" spec with "Count" 0) given the shortfall plus the counter's free room.
    void SpawnPlacedSpecs(QV::Lump* root, qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, CPedCounter& counter);
    const std::vector<std::unique_ptr<CPed>>& GetPeds() const { return m_peds; }

    // ---- Impaled peds ----
    // The ped's impalement record, made (empty, unregistered) when it has none.
    CImpaledPed* GetImpaledPedRecord(CPed* ped);
    // The ped's record, or null.
    CImpaledPed* FindImpaledPedRecord(const CPed* ped) const;
    // The records whose vehicle, or whose spike part, is the given one.
    std::int32_t CountImpaledPeds(const CVehicle* vehicle) const;
    std::int32_t CountImpaledPedsOnPart(const CVehiclePart* part) const;
    // The peds that are down for good (dead or blown apart) by the local human's vehicle.
    std::int32_t CountKilledPeds() const;
    // Deletes the ped's record (its Release calls this last).
    void RemoveImpaledPed(const CPed* ped);
    // The ped comes off its spike, when it hangs on one (a ped that goes, the body's welds giving way).
    void ReleaseImpaledPed(const CPed* ped);
    // Every record released, last first, until none is left.
    void ReleaseImpaledPeds();
    // Each record's slider follows its body (BeginStep runs it).
    void SlideImpaledPeds();
    // The first occurrence of the ped leaves the list (nothing for null or a ped not in it) and stops being
    // the flagman, the highlighted or the selected ped. The ped is not deleted: the caller takes it (a ped
    // shutting itself down lets the answer go, its own destructor running already).
    [[nodiscard]] std::unique_ptr<CPed> RemovePed(CPed* ped);
    void SetSelectedPedIndex(std::int32_t index) { m_selectedPedIndex = index; }

    // ---- Services ----
    // A negative value is ignored.
    void SetMaxDistanceFont(float value);
    void SetMaxDistanceBehind(float value);
    void SetMaxDistanceShapeCheck(float value);
    float GetMaxDistanceFont() const { return m_maxDistanceFont; }
    float GetMaxDistanceBehind() const { return m_maxDistanceBehind; }
    float GetMaxDistanceShapeCheck() const { return m_maxDistanceShapeCheck; }
    PedDistances Distances() const;

    std::int32_t GetRemaining() const { return m_counter.Remaining(); }
    std::int32_t GetCounted() const { return m_counter.Counted(); }
    std::int32_t GetMarked() const { return m_counter.Marked(); }

    CPedCounter& GetCounter() { return m_counter; }
    PM_Random& GetRandom() { return m_random; }
    PedEvents& GetEvents() { return m_events; }

    // ---- Shared ped assets ----
    // The accessory type of a ped prop, loaded once from "[#PEDS]\props\<name>" (with the "peds" texture
    // budget), shared by every ped and kept with the manager. One that does not load is reported once
    // ("Cannot load Ped Prop %s") and stays null.
    qvDynAccessoryType* GetPedPropType(const std::string& name);
    // The same cache for an accessory whose description lies at path ("Cannot load Ped Accessory %s").
    qvDynAccessoryType* GetPedAccessoryType(const std::string& path);
    // The level is about to rebuild its accessories: every ped, last to first, gives its navigation place
    // (which may name the obstacles of the instances that go) back to the map's node pools and finds its
    // place again at its next move.
    void ResetPedNavigation();
    // A torn-off limb's props follow it at the next Step (the limb came off inside the dynamics step). With
    // no limb the request is the ped's own: the props of the mask that fall off drop, the others stay.
    void QueuePropChange(PedAppData* record, std::uint64_t mask, QV::Lump* limb);
    void ApplyPendingPropChanges();
    QV::Lump* GetPedRoot() const { return m_pedRoot; }
    const AINodeGraph* GetCycleRoute() const { return m_cycleRoute.get(); }
    // Who rides on which segment of the cycle route; null without a route.
    CPedCycleRoute* GetCycleRiders() const { return m_cycleRiders.get(); }
    QV::TaskGroup& GetCullingGroup() { return m_cullingGroup; }

    // The point of the panic ("SetScaredFor"); until a script gives one it is the origin and unset, and
    // the brains then take the ped's own position.
    void SetScaredFor(const qvV3& point) {
        m_scaredFor = point;
        m_scaredForSet = true;
    }
    const qvV3& GetScaredFor() const { return m_scaredFor; }
    // The point (not owned; null for none) besides the vehicles near which peds stay awake. Setting a new
    // point wakes every frozen ped within reach of it, in list order.
    void SetFocusPoint(const qvV3* point);
    // The message "ForceWhatsNext" (any case): every ped that is up and standing, walking, running, idling
    // or cycling drops its animations and chooses its next action at once. Other names do nothing.
    void SendMessage(const std::string& message);
    void SetBleedOutRate(float rate) { m_bleedOutRate = rate; }

    // ---- Script methods ----
    QV_CONDITION_LUA_FORWARDERS
    // (vector): the scared-for point; any other argument count is an argument error.
    int LuaSetScaredFor(IStack& stack);
    int LuaSendMessage(IStack& stack);
    int LuaFlagManSetMode(IStack& stack);
    int LuaSetBleedOutRate(IStack& stack);
    const qvV3* GetFocusPoint() const { return m_focusPoint; }
    bool IsScaredForSet() const { return m_scaredForSet; }

    bool IsDebugEnabled() const { return m_debugEnabled; }
    bool IsImpEnabled() const { return m_impEnabled; }
    bool ArePedsEnabled() const { return m_pedsEnabled; }
    void SetPedsEnabled(bool on) { m_pedsEnabled = on; }
    float GetBleedOutRate() const { return m_bleedOutRate; }
    float GetGlobalTime() const { return m_globalTime; }
    std::int32_t GetSelectedPedIndex() const { return m_selectedPedIndex; }
    bool IsFearless() const { return m_fearless; }
    bool IsToolCreated() const { return m_toolCreated; }
    bool IsWalkingStraight() const { return m_straightWalking; }
    // The ped tool's settings (the tool's script object sets them).
    void SetFearless(bool on) { m_fearless = on; }
    void SetGlobalTime(float value) { m_globalTime = value; }
    void SetWalkingStraight(bool on) { m_straightWalking = on; }
    // The ped the ped tool works on: null when none, or when the ped it was has gone from the list since.
    CPed* GetToolPed() const;
    void SetToolPed(CPed* ped) { m_toolPed = ped; }
    // The decal manager's blood (null while there is none: no blood is laid).
    IPedBloodManager* GetBloodManager() const { return m_bloodManager; }
    bool IsDebugTextShown() const { return m_debugTextShown; }
    std::int32_t GetDebugTextLine() const { return m_debugTextLine; }
    std::int32_t GetDebugTextSecond() const { return m_debugTextSecond; }

private:
    // The ped tool's placement when it has no ped to replace; false when the view meets nothing.
    bool ToolPlacementAtViewCentre(qvM34* placement);

    // The ped half of StartCulling: the work list filled and "Ped_Culling" queued.
    void QueuePedCulling(const qvV3& point, std::int32_t budget, float distance);
    struct BodyFormEntry {
        std::unique_ptr<CPedBodyForm> bodyForm;
        int uses = 0;
        std::string name;
    };

    void LoadCycleRoute(const std::string& levelFolder);
    // The shared materials by the game parameters' names, with a context at the graphics profile's "peds"
    // texture detail; nothing without game parameters.
    void LoadMaterials();
    // Gives the body material back, then the skin material, each when set (the pointers stay).
    void ReleaseMaterials();
    // The "pedsubstitution" command-line option's table, under "[SCRIPTS]".
    void LoadSubstitutionOption();
    void SpawnMaterialSpecs(qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder);
    CPed* SpawnFromGroup(const CPedGroup& group, const qvM34& matrix, QV::Lump* parentLump, qvNavMap* navigationMap,
                         IPedVehicleFinder* vehicleFinder, IPedCounter* counter, std::uint32_t surfaceFlags,
                         const std::string* initialMode);
    // The ped modules taken out of the state they were loaded in (their tables lead to the definitions).
    void UnloadTypeModules();
    void ReadDebugSettings();

    qvV3 m_scaredFor{0.0f, 0.0f, 0.0f};
    bool m_scaredForSet = false;
    PedEvents m_events;
    const qvV3* m_focusPoint = nullptr;
    bool m_fearless = false;
    bool m_toolCreated = false;
    CPed* m_toolPed = nullptr;  // not owned: checked against the list before use
    std::unique_ptr<AINodeGraph> m_cycleRoute;
    std::unique_ptr<CPedCycleRoute> m_cycleRiders;  // over m_cycleRoute: goes first
    float m_bleedOutRate = kDefaultBleedOutRate;
    float m_globalTime = 1.0f;
    bool m_straightWalking = false;
    bool m_impEnabled = false;
    bool m_debugEnabled = false;
    PM_Random m_random;
    QV::Lump* m_pedRoot = nullptr;  // owned
    qvLumpPool m_lumpPool;
    bool m_lumpPoolMade = false;
    IPedBloodManager* m_bloodManager;  // borrowed
    CPedCounter m_counter;
    CPedSpawnSpecs m_spawnSpecs;
    bool m_pedsEnabled = true;
    float m_maxDistanceFont = kDefaultMaxDistanceFont;
    float m_maxDistanceBehind = kDefaultMaxDistanceBehind;
    float m_maxDistanceShapeCheck = kDefaultMaxDistanceShapeCheck;
    std::int32_t m_selectedPedIndex = -1;
    bool m_debugTextShown = false;
    bool m_navigationDebug = false;
    std::int32_t m_debugTextLine = 8;
    std::int32_t m_debugTextSecond = 0;
    std::unique_ptr<CBodgeToRemoveLumpFromDanglingList> m_danglingGuard;
    // The live peds in creation order (owned); the destructor deletes them before anything they use.
    std::vector<std::unique_ptr<CPed>> m_peds;
    QV::TaskGroup m_cullingGroup{kCullingCapacity, kCullingQueue};
    CPedTypeDefaultParameters m_defaults;
    std::vector<BodyFormEntry> m_bodyForms;
    // Before the type cache: the types give their animations back when it is destroyed first.
    PedAnimFiles m_animationFiles;
    // Declared after the body forms: its types give their body forms back when it is destroyed first.
    std::unique_ptr<PedTypeCache> m_typeCache = std::make_unique<PedTypeCache>(*this);
    CPedListToken m_scriptToken;
    std::vector<std::string> m_modulePatterns;
    CPedGroups m_groups;
    std::unique_ptr<SubstitutionTable> m_substitution;
    CPed* m_flagman = nullptr;  // one of m_peds
    std::uint32_t m_scriptRandomSeed = 0;
    QV::Lump* m_highlighter = nullptr;  // owned (as the ped root), hung under the level's root
    QV::Lump* m_highlightTarget = nullptr;
    bool m_teleportPeriodReported = false;
    QV::CLua* m_lua = nullptr;  // the state the type modules were loaded in (borrowed; outlives the manager)
    QV::Material* m_crossSection = nullptr;  // one reference
    QV::Material* m_bodyMaterial = nullptr;  // one reference
    QV::Material* m_skinMaterial = nullptr;  // one reference
    struct CullingEntry {
        CPed* ped;
        float key;
        bool down;
        bool pushed;
        bool highlighted;
        std::int32_t grace;
        bool on;  // decided by the pass
    };
    std::vector<CullingEntry> m_cullingWork;
    std::int32_t m_cullingBudget = 0;
    float m_cullingLimit = 0.0f;
    std::atomic<bool> m_cullingPending{false};
    bool m_cullingDecided = false;
    bool m_keepDownPedsOn = false;  // "dont_cull_physicing_peds"
    struct PendingPropChange {
        PedAppData* record;  // the body's record, checked for life
        std::uint64_t mask;
        QV::Lump* limb;      // compared with the body's lost limbs before use; null: a drop request
    };
    std::vector<PendingPropChange> m_pendingPropChanges;
    // Prop and accessory types by name or path (a null entry: tried and failed); one reference each.
    std::map<std::string, qvDynAccessoryType*> m_accessoryTypes;
    bool m_crossSectionTried = false;
    // One record per impaled ped, in the order the peds were impaled (stepped in that order every step).
    std::vector<std::unique_ptr<CImpaledPed>> m_impaledPeds;
};
