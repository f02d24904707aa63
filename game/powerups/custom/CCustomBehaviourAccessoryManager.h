// CCustomBehaviourAccessoryManager: the race's keeper of what the behaviour scripts of custom-behaviour
// accessories describe, and the server of the target requests their actions make.
//
// It owns a Lua host of its own (the behaviour scripts run there, never in the race's host), the keyword
// table that turns script keys into codes, the behaviour definitions registered through the global
// "explosion_data_definition", and a queue of target requests. A breaking accessory (or an armed
// weaponized managed instance) queues one request per action; at the end of the same dynamics step
// ProcessRequests gathers the accessories, peds and vehicles inside each action's subspace, orders them
// by effect factor and hands each the weapon the action names for its target class and moment.
//
// Serving, in the order a request was queued: requests queued while the queue is served (breaks caused by
// the weapons, stamped now) are served in the same pass, up to kMaxRequestsPerStep a step; a request
// stamped in another step is dropped unserved. A parked source (a broken body taken 100000 units below its
// place) is lifted back while its targets are gathered, and put back on every way out.
//
// One manager per race: the race creates it and deletes it; GetCurrent answers the live one, for the
// accessory types that queue requests.
//
// Threads: the game-update thread (the dynamics step). The own Lua host is locked around registrations
// and script loads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/powerups/custom/CLuaCustomBehaviourAccessory.h"

class IStack;
class TargetCacheList;
class CSubspaceShape;
struct qvPhysicsObject;
namespace QV {
class CLua;
class Lump;
}  // namespace QV

// What a request asks for.
enum CustomBehaviourRequestKind : std::uint32_t {
    kCustomBehaviourHit = 1,         // the targets in reach now
    kCustomBehaviourEveryStep = 2,   // the targets inside, on every step
    kCustomBehaviourEnd = 3,         // the targets that left the reach
};

struct CustomBehaviourRequest {
    QV::Lump* source = nullptr;                   // the accessory instance lump the action belongs to
    qvPhysicsObject* other = nullptr;             // the body that broke the accessory, or null
    std::uint32_t triggerKey = 0;                 // the behaviour entry the action came from (carried only)
    const CLuaCustomBehaviourAccessoryActionComponent* action = nullptr;
    CSubspaceShape* subspace = nullptr;           // the action's subspace
    std::uint32_t kind = 0;                       // a CustomBehaviourRequestKind
    std::int32_t timeStamp = 0;                   // mechanics ms when it was queued
    std::uint32_t actionIndex = 0;                // the action's place in its list; its target cache's index
    TargetCacheList* targetCaches = nullptr;      // a weaponized managed instance's caches (kinds 1 and 3)
    std::uint8_t parked = 0;                      // 1: the source is parked out of the world
};

struct CustomBehaviourTarget {
    QV::Lump* lump = nullptr;
    qvV3 offset{};       // as the subspace reports it
    float factor = 0.0f;
};

// The additional parameters a weapon gets with one target.
struct CustomBehaviourHitInfo {
    bool isHitObject = false;      // "is_hit_object": the target is the body that did the breaking
    bool isSolid = false;          // "is_solid"
    bool isChainReaction = false;  // "is_chain_reaction": another copy of the source accessory
};

// One weapon application: the slot's weapon on the target.
struct CustomBehaviourHit {
    std::uint32_t slotCode = 0;    // the weapon code (2..16) chosen by owner type and kind
    const CustomBehaviourWeaponSlot* slot = nullptr;
    CustomBehaviourTarget target;
    qvV3 impactPoint{};            // the source's position (a parked one where it was)
    CustomBehaviourHitInfo info;
};

class CCustomBehaviourAccessoryManager {
public:
    // Far more than any behaviour needs; a chain of weapons that keep re-breaking accessories stops here.
    static constexpr std::size_t kMaxRequestsPerStep = 4096;
    // How far below its place a broken body is parked, and above which height a source counts as parked.
    static constexpr float kParkDepth = 100000.0f;
    static constexpr float kParkedHeight = 5000.0f;
    static constexpr const char* kDefineFunction = "explosion_data_definition";

    CCustomBehaviourAccessoryManager();
    CCustomBehaviourAccessoryManager(const CCustomBehaviourAccessoryManager&) = delete;
    CCustomBehaviourAccessoryManager& operator=(const CCustomBehaviourAccessoryManager&) = delete;
    virtual ~CCustomBehaviourAccessoryManager();

    static CCustomBehaviourAccessoryManager* GetCurrent();

    // Makes "explosion_data_definition" a global function of the own Lua host.
    void RegisterScriptFunctions();
    // "explosion_data_definition"(module table): the next behaviour definition becomes the proxy behind
    // the module table's unknown keys.
    int DefineExplosionData(IStack& stack);

    // The code of a keyword (exact text); 0 for a name the table does not hold.
    std::uint32_t FindKeyword(const char* name) const;
    const std::map<std::string, std::uint32_t>& GetKeywords() const { return m_keywords; }
    // The definition registered under the index, or null.
    CLuaCustomBehaviourAccessory* GetBehaviour(std::int32_t index) const;
    std::int32_t GetBehaviourCount() const { return m_behaviourCount; }

    // Appends a copy when its source, action, subspace and kind are all set.
    void QueueRequest(const CustomBehaviourRequest& request);
    // Serves the requests stamped now (the dynamics step's end), then empties the queue.
    void ProcessRequests();
    const std::vector<CustomBehaviourRequest>& GetQueue() const { return m_queue; }

    QV::CLua* GetLua() const { return m_lua.get(); }
    // The applications the last ProcessRequests made, in order (kept until the next one).
    const std::vector<CustomBehaviourHit>& GetLastHits() const { return m_lastHits; }

private:
    void Serve(const CustomBehaviourRequest& request);

    std::vector<CustomBehaviourRequest> m_queue;
    std::int32_t m_behaviourCount = 0;
    std::map<std::string, std::uint32_t> m_keywords;
    std::unique_ptr<QV::CLua> m_lua;
    std::map<std::int32_t, std::unique_ptr<CLuaCustomBehaviourAccessory>> m_behaviours;
    std::vector<CustomBehaviourHit> m_lastHits;
};

// ---- The serving steps -----------------------------------------------------------------------------------
// The accessories, peds and ped parts in the subspace's bounds (grown by 1) ordered by factor, largest
// first, then the race's vehicles in reach; with a weaponized cache only the targets new to it stay.
void CustomBehaviour_GatherTargets(std::vector<CustomBehaviourTarget>* targets, QV::Lump* source,
                                   CSubspaceShape* subspace, qvPhysicsObject* other, TargetCacheList* caches,
                                   std::uint32_t actionIndex);
// Whether the lump may be a target at all, and its centre (its body's centre of mass).
bool CustomBehaviour_IsCandidate(QV::Lump* lump, qvV3* centre);
struct CustomBehaviourCandidateContext {
    std::vector<CustomBehaviourTarget>* targets;
    QV::Lump* source;
    CSubspaceShape* subspace;
};
// A candidate inside the subspace is appended with its offset and factor.
void CustomBehaviour_TestCandidate(QV::Lump* lump, CustomBehaviourCandidateContext* context);
// The hit's weapon on its target, by the target lump's owner type (an accessory, a vehicle, a live ped, a
// ped's limb), with the info table ("is_hit_object", "is_solid", "is_chain_reaction") as its additional
// parameters; nothing without a weapon.
void CustomBehaviour_ApplyWeapon(const CustomBehaviourHit& hit);
void CustomBehaviour_AddVehicles(std::vector<CustomBehaviourTarget>* targets, QV::Lump* source,
                                 CSubspaceShape* subspace, qvPhysicsObject* other);
bool CustomBehaviour_CompareTargets(const CustomBehaviourTarget& a, const CustomBehaviourTarget& b);
void CustomBehaviour_TargetsFromLumps(const std::vector<QV::Lump*>& lumps, std::vector<CustomBehaviourTarget>* targets);
// The weapon code for a target of the owner type under the request kind; 0 when none applies.
std::uint32_t CustomBehaviour_WeaponCode(std::uint32_t ownerType, std::uint32_t kind);
// Applies the action's weapons to the targets; the applications made are appended to hits.
void CustomBehaviour_ApplyEffects(const std::vector<CustomBehaviourTarget>& targets,
                                  const CLuaCustomBehaviourAccessoryActionComponent* action, QV::Lump* source,
                                  qvPhysicsObject* other, std::uint32_t kind, std::vector<CustomBehaviourHit>* hits);
