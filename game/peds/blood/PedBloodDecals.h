// The blood a ped leaves: the two interfaces through which the ped code asks the game's decal manager
// (game/view, which implements them) for splats, pools, splatters and smears, and the animated decals the
// decal manager keeps for pools and splats (their growth, and a pool that stops growing when what it lies
// under moves away), with the pools' grid key.
//
// Ownership: an animated decal owns its decal lump (detached when the decal goes); the owner lump is
// borrowed. The decal manager owns the decals.
//
// Threads: the decal manager's lock is held around every blood operation and the per-frame growth.
#pragma once

#include <cstdint>

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class ISmearOwner;
class qvDecal;
namespace QV {
class Lump;
class Material;
}

class IPedBloodManager {
public:
    virtual ~IPedBloodManager() = default;
    // A splat of the size projected at the point on the ground, put under the ped lump's parent.
    virtual void SplatGround(const qvV3& point, const qvV3& normal, float size, QV::Lump* ped, int bloodIndex) = 0;
    // A splat projected onto the accessory's model.
    virtual void SplatAccessory(QV::Lump* accessory, const qvV3& point, const qvV3& normal, float scale, QV::Lump* ped,
                                int bloodIndex) = 0;
    // A pool growing at the point for 4 s; false when no decal could be made.
    virtual bool StartPool(const qvV3& point, float size, int bloodIndex) = 0;
    // A splatter at the point (static, or animated over 5 s); false when none could be made.
    virtual bool AddSplatter(const qvV3& point, float size, float angle, float alpha, int bloodIndex, bool animated) = 0;
    // The next of the blood index's prepared smears, handed to owner.
    virtual qvDecal* CreateSmear(ISmearOwner* owner, int bloodIndex) = 0;
    // The lump every blood decal hangs under.
    virtual QV::Lump* GetBloodRoot() = 0;

    // What the blood's undo records (CPedSync) ask of the manager on a rollback. Each names what the manager
    // made by the record it keeps of it; one the manager no longer holds is left alone. A manager that keeps
    // no records of its decals has nothing to take back.
    // The splat of SplatGround taken back, its decal with it.
    virtual void RemoveSplatRecord(const void* splat) { (void)splat; }
    // The packed colour (0xAARRGGBB) a vehicle's blood mark of the blood index takes; 0 for none.
    virtual std::uint32_t GetBloodMarkColour(int bloodIndex) const {
        (void)bloodIndex;
        return 0;
    }
    // The pool that lies at the position taken back, its decal with it.
    virtual void RemovePoolRecord(const void* pool, const qvV3& position) {
        (void)pool;
        (void)position;
    }
    // A pool that the manager deleted to re-use its decal made again: the size at the position, with the
    // start and end times (seconds) and the progress it had.
    virtual void RestorePool(const qvV3& position, float size, float startTime, float endTime, float progress) {
        (void)position;
        (void)size;
        (void)startTime;
        (void)endTime;
        (void)progress;
    }
    // The splatter of AddSplatter taken back, its decal with it.
    virtual void RemoveSplatterRecord(const void* splatter) { (void)splatter; }
};

class IBloodPoolManager {
public:
    virtual ~IBloodPoolManager() = default;
    // The nearest pool (blood or oil) within radius + 3 of the point (searched in a box of radius + 4):
    // its world position, its current radius and (when asked for) its lump's colour.
    virtual bool FindBloodPool(const qvV3& point, float radius, qvV3* position, float* poolRadius, qvColour* colour) = 0;
};

// A decal that grows and fades in over its duration.
class CAnimatedDecal {
public:
    // The growth curve's exponent and the full alpha.
    static constexpr float kGrowthPower = 0.25f;
    static constexpr float kFullAlpha = 0.95f;

    CAnimatedDecal(float size, float duration, QV::Lump* lump, float startTime, QV::Lump* owner, bool followsOwner);
    virtual ~CAnimatedDecal();
    CAnimatedDecal(const CAnimatedDecal&) = delete;
    CAnimatedDecal& operator=(const CAnimatedDecal&) = delete;

    // The growth at now (seconds; the replay clock while a replay plays back): ((min(now, end) - start) /
    // duration) ^ 0.25 within 0..1; the lump's alpha becomes 0.95 x that, its colour otherwise kept.
    void Animate(float now);
    // The size at now on the same curve.
    float CurrentSize(float now) const;
    float GetProgress() const { return m_progress; }
    float GetSize() const { return m_size; }
    float GetStartTime() const { return m_startTime; }
    float GetEndTime() const { return m_endTime; }
    float* EndTimeSlot() { return &m_endTime; }
    // A decal made again by an undo takes the times and the progress it had.
    void SetTiming(float startTime, float endTime, float progress) {
        m_startTime = startTime;
        m_endTime = endTime;
        m_progress = progress;
    }
    QV::Lump* GetLump() const { return m_lump; }

protected:
    float Growth(float now) const;
    // The owner's position: its dynamic object's when it has one, else its translation.
    static qvV3 PositionOf(const QV::Lump* owner);

    float m_size;
    float m_progress = 0.0f;
    float m_duration;
    float m_startTime;
    float m_endTime;
    QV::Lump* m_lump;           // owned: detached when the decal goes
    QV::Lump* m_owner;          // borrowed; may be null
    qvV3 m_ownerPos{};
    bool m_followsOwner;
};

// A pool: grows from its start (now + delay) over its duration; it stops growing when its owner moves more
// than half its size away.
class CBloodPool : public CAnimatedDecal {
public:
    // The pool of StartPool grows for this long.
    static constexpr float kStartPoolSeconds = 4.0f;

    CBloodPool(float size, float duration, QV::Lump* lump, float delay, QV::Lump* owner, bool followsOwner);
    ~CBloodPool() override;

    // With an owner and before the end: when the pool follows its owner and the owner has moved more than
    // half the size horizontally, the old end time is filed as an undo event at the mechanics time and the
    // pool ends now.
    void CheckOwner(float now);
    bool releaseDecal = true;
};

// A splat: grows over 5 s from now, with no owner.
class CBloodSplatAnim : public CAnimatedDecal {
public:
    static constexpr float kSplatSeconds = 5.0f;
    CBloodSplatAnim(float size, QV::Lump* lump);
    ~CBloodSplatAnim() override;
    bool releaseDecal = true;
};

// The undo record of a pool's end time: applying it writes the old end time back.
class CPoolEndTimeChangeEvent : public qvIDynConfigEvent {
public:
    CPoolEndTimeChangeEvent(float oldEndTime, float* endTime, const void* pool)
        : m_oldEndTime(oldEndTime), m_endTime(endTime), m_pool(pool) {}
    void Apply() override { *m_endTime = m_oldEndTime; }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_pool; }

private:
    float m_oldEndTime;
    float* m_endTime;
    const void* m_pool;
};

// A static splatter's record (the decal manager keeps them in a list): its decal lump, when it was made and
// removed (game ms; the replay clock while a replay plays back), what it looks like and the splatter whose
// decal was taken back to make it.
struct CBloodSplatter {
    QV::Lump* lump = nullptr;
    QV::Lump* parent = nullptr;  // what the lump hangs under while shown
    std::int32_t createdMs = 0;
    qvV3 position{};
    float size = 0.0f;
    float angle = 0.0f;
    float alpha = 0.0f;
    int bloodIndex = 0;
    std::int32_t removedMs = 0;  // 0 while shown
    CBloodSplatter* recycledFrom = nullptr;

    // Made now.
    void Init(QV::Lump* decal, const qvV3& at, float splatterSize, float splatterAngle, float splatterAlpha,
              CBloodSplatter* recycled, int index);
    // Taken back: the lump detached and forgotten, removedMs now.
    void Remove();
    // The lump detached, kept.
    void Release();
    // The lump detached and deleted.
    void Delete();
    // At replay time t (ms): hidden before the record was made, shown again from then on.
    void ShowAt(std::int32_t t);
    // Now in game ms, or the replay clock's while a replay plays back.
    static std::int32_t NowMs();
};

// The pools' grid key: 100 m cells, ordered by cell z, then cell x, then id.
struct BloodGridKey {
    std::uint32_t id = 0;
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    static BloodGridKey Of(std::uint32_t id, const qvV3& point);
    bool operator<(const BloodGridKey& other) const;
};

// A blood bomb: the collision delegate of a thrown object that bursts into blood where it lands on the level
// (a static and an animated splatter of size 6), once. Made by class name ("BloodBomb", "BloodBomb1" ...
// "BloodBomb4"), its blood index the number; the decal manager's blood is the factory's owner.
class CBloodBombBase : public qvIDynCollisionDelegate, public qvIClassFactoryBase {
public:
    static constexpr float kSplatterSize = 6.0f;
    static constexpr float kSplatterAngle = 1.2f;
    static constexpr float kSplatterAlpha = 1.0f;
    // The bomb's lump flag: it has burst.
    static constexpr std::uint32_t kSpentFlag = 0x8000u;

    CBloodBombBase(IPedBloodManager* blood, int bloodIndex, const char* materialName)
        : m_blood(blood), m_bloodIndex(bloodIndex), m_materialName(materialName) {}
    ~CBloodBombBase() override;
    // The material of the class's name made over the image "blood_splat" (kept); 0.
    int Initialise(void* argument) override;
    // Only the level counts: the bomb lets go of its object (and is deleted: nothing else holds it), then,
    // unless it burst already, lays the static splatter at its shape's centre and, when that was laid, the
    // animated one, and is spent.
    void OnCollision(const qvDynCollisionReport& report) override;
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}
    QV::Material* GetMaterial() const { return m_material; }
    int GetBloodIndex() const { return m_bloodIndex; }

private:
    IPedBloodManager* m_blood;  // borrowed
    int m_bloodIndex;
    const char* m_materialName;
    QV::Material* m_material = nullptr;  // one reference
};

template <int N>
class CBloodBomb final : public CBloodBombBase {
public:
    static constexpr const char* kMaterialNames[5] = {"CBloodBomb0", "CBloodBomb1", "CBloodBomb2", "CBloodBomb3",
                                                      "CBloodBomb4"};
    explicit CBloodBomb(IPedBloodManager* blood) : CBloodBombBase(blood, N, kMaterialNames[N]) {}
};
using CBloodBomb0 = CBloodBomb<0>;
using CBloodBomb1 = CBloodBomb<1>;
using CBloodBomb2 = CBloodBomb<2>;
using CBloodBomb3 = CBloodBomb<3>;
using CBloodBomb4 = CBloodBomb<4>;

// The five factory names in blood-index order.
inline constexpr const char* kBloodBombNames[5] = {"BloodBomb", "BloodBomb1", "BloodBomb2", "BloodBomb3", "BloodBomb4"};
// The five factories registered with the blood as their owner (a name registered before is replaced), and
// taken away.
void BloodBombs_Register(IPedBloodManager* blood);
void BloodBombs_Unregister();
