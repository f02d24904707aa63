// CAccessoryManagedInstance: a timed policy that an accessory instance carries after it is placed. An
// exploding accessory goes off when its fuse runs out, a weaponized one queries targets for its weapon
// effects every step while it is armed, a disappear-after-rest one vanishes a set time after it comes to
// rest, and a respawning one (a taken pick-up) comes back. The race's AccessoryInstanceManager owns every
// instance and steps them in order of their due times on the dynamics step.
//
// A managed instance disappears by parking its lump or body 100000 units below its place and respawns by
// lifting it back. Changes a rewind of the dynamics has to undo are filed as undo events; the visible ones
// are recorded for the action replay (ManagedInstanceReplay.h).
//
// Every kind fires in the step whose window holds its due time (now <= due < now + step), so a rest time
// that is not a whole number of steps still fires.
//
// Undo events name what they write to as their owner: an instance takes its events out of the history
// when it goes, and the manager does the same for the lumps it moved, so an event never reaches freed
// memory.
//
// Times are whole milliseconds of the mechanics clock. Threads: the dynamics step of the game update.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/rules/accessories/TargetCacheList.h"

class AccessoryInstanceManager;
namespace QV {
class Lump;
}

// What every managed instance of a managed type is made from: copied by each instance when it is made.
struct ManagedInstanceRecord {
    std::int32_t dueTime = 0;       // mechanics ms at which the fuse runs out
    std::int32_t creationTime = 0;  // mechanics ms at binding
    std::map<std::uint32_t, std::int32_t> events;  // the type's event map (2: the "on_update" behaviour)
};

enum ManagedAccessoryPolicy : std::int32_t {
    kManagedPolicyNone = 0,
    kManagedPolicyExplodeOnTimer = 1,
    kManagedPolicyDisappearOnRest = 2,
    kManagedPolicyWeaponized = 3,
};

enum ManagedInstanceKind : std::int32_t {
    kManagedInstanceBase = 0,
    kManagedInstanceExploding = 1,
    kManagedInstanceDisappearAfterRest = 2,
    kManagedInstanceWeaponized = 3,
    kManagedInstanceRespawning = 4,
};

// A due time that never comes.
inline constexpr std::int32_t kQvManagedNever = 0x7FFFFFFF;
// How far a disappearing instance is parked below its place, and the height under which a lump counts as
// parked (a respawn lifts only a parked one).
inline constexpr float kQvManagedParkDepth = 100000.0f;
inline constexpr float kQvManagedParkedBelow = -50000.0f;
// The parameter key that names a weaponized accessory's behaviour.
inline constexpr std::uint32_t kQvManagedWeaponKey = 2;

class CAccessoryManagedInstance {
public:
    CAccessoryManagedInstance(const ManagedInstanceRecord& record, QV::Lump* lump, std::int32_t kind);
    CAccessoryManagedInstance(const CAccessoryManagedInstance&) = delete;
    CAccessoryManagedInstance& operator=(const CAccessoryManagedInstance&) = delete;
    // Takes its undo events out of the history.
    virtual ~CAccessoryManagedInstance();

    // One dynamics step of the policy.
    virtual void Update(float stepSeconds) = 0;
    // The body of the lump came to rest, or started moving (only the disappear-after-rest kind cares).
    virtual void OnCameToRest(QV::Lump* lump) { (void)lump; }
    virtual void OnStartedMoving(QV::Lump* lump) { (void)lump; }

    void SetFollowTarget(QV::Lump* target, float rate);
    // With a target still in the world, the lump's body is driven towards it.
    void FollowTarget();
    // The policy fires: the type's breakable breaks the lump, else the instance disappears.
    void Expire();
    // Parks the body or the lump 100000 below its place.
    void Disappear();

    // One empty target cache per effect entry of every behaviour the parameters name.
    void BuildCaches();

    std::int32_t GetDueTime() const { return m_dueTime; }
    // Sets the due time; the manager re-sorts when it is told (ManagedInstance_BreakFuse and the rest
    // notices tell it).
    void SetDueTime(std::int32_t due) { m_dueTime = due; }
    std::int32_t GetCreationTime() const { return m_creationTime; }
    const std::map<std::uint32_t, std::int32_t>& GetParameters() const { return m_parameters; }
    QV::Lump* GetLump() const { return m_lump; }
    std::int32_t GetKind() const { return m_kind; }
    QV::Lump* GetFollowTarget() const { return m_followTarget; }
    float GetFollowRate() const { return m_followRate; }
    TargetCacheList& GetCaches() { return m_caches; }
    void* GetAttacker() const { return m_attacker; }

    // The manager it belongs to (set when it is added).
    AccessoryInstanceManager* GetManager() const { return m_manager; }
    void SetManager(AccessoryInstanceManager* manager) { m_manager = manager; }
    // A token that expires with the instance (the manager's step checks it).
    std::weak_ptr<int> GetAliveToken() const { return m_alive; }

protected:
    // Whether the due time falls in this step: now <= due < now + step.
    bool IsDueThisStep() const;
    void RecordReplay(float y) const;

    std::int32_t m_dueTime;
    std::int32_t m_creationTime;
    std::map<std::uint32_t, std::int32_t> m_parameters;
    QV::Lump* m_lump;
    std::int32_t m_kind;
    QV::Lump* m_followTarget = nullptr;
    float m_followRate = 0.0f;
    TargetCacheList m_caches;
    void* m_attacker = nullptr;

private:
    AccessoryInstanceManager* m_manager = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class CExplodingAccessory final : public CAccessoryManagedInstance {
public:
    CExplodingAccessory(const ManagedInstanceRecord& record, QV::Lump* lump)
        : CAccessoryManagedInstance(record, lump, kManagedInstanceExploding) {}
    void Update(float stepSeconds) override;
};

class CDisappearAfterRestTimerAccessory final : public CAccessoryManagedInstance {
public:
    // Idle (never due) until its body comes to rest.
    CDisappearAfterRestTimerAccessory(const ManagedInstanceRecord& record, QV::Lump* lump);
    void Update(float stepSeconds) override;
    // Armed: due the rest time ("break_fuse" of the lump's custom type) from now.
    void OnCameToRest(QV::Lump* lump) override;
    // Disarmed.
    void OnStartedMoving(QV::Lump* lump) override;
};

class CWeaponizedAccessory final : public CAccessoryManagedInstance {
public:
    CWeaponizedAccessory(const ManagedInstanceRecord& record, QV::Lump* lump)
        : CAccessoryManagedInstance(record, lump, kManagedInstanceWeaponized) {}
    void Update(float stepSeconds) override;

private:
    void QueueTargetRequests(std::int32_t startTime);
};

class CRespawningAccessory final : public CAccessoryManagedInstance {
public:
    CRespawningAccessory(const ManagedInstanceRecord& record, QV::Lump* lump)
        : CAccessoryManagedInstance(record, lump, kManagedInstanceRespawning) {}
    void Update(float stepSeconds) override;
    // Lifts a parked lump back into the world.
    void Respawn();
};

// Cuts the fuse: due in the next millisecond (the old due time filed for a rewind when the race keeps a
// dynamics history).
void ManagedInstance_BreakFuse(CAccessoryManagedInstance* instance);
// Whether the race keeps a dynamics history (a rewind may undo what the instances do).
bool ManagedInstance_RecordsHistory();

// ---- Undo events ----------------------------------------------------------------------------------------------

// Puts back the due time an arming or disarming replaced.
class CDisappearPowerupConfigEvent final : public qvIDynConfigEvent {
public:
    CDisappearPowerupConfigEvent(CAccessoryManagedInstance* instance, std::int32_t previousDue)
        : m_instance(instance), m_previousDue(previousDue) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_instance; }

private:
    CAccessoryManagedInstance* m_instance;
    std::int32_t m_previousDue;
};

// Puts back the due time a broken fuse replaced (taken when the event is made).
class CBreakFuseTimeConfigEvent final : public qvIDynConfigEvent {
public:
    explicit CBreakFuseTimeConfigEvent(CAccessoryManagedInstance* instance)
        : m_instance(instance), m_previousDue(instance->GetDueTime()) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_instance; }

private:
    CAccessoryManagedInstance* m_instance;
    std::int32_t m_previousDue;
};

// Puts back a lump's local matrix (marking its subtree for recomputation first).
class CSetLumpMatrixConfigEvent final : public qvIDynConfigEvent {
public:
    CSetLumpMatrixConfigEvent(QV::Lump* lump, const qvM34& previous) : m_lump(lump), m_previous(previous) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_lump; }

private:
    QV::Lump* m_lump;
    qvM34 m_previous;
};
