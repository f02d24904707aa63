// qv_DynBreakable: the engine's two breakable behaviours and the numbering of replacement pieces.
//
// qvDynBreakableDisappear: the body vanishes when an impulse above its break impulse hits it.
// qvDynBreakableReplace: the body vanishes and a replacement accessory (its broken pieces) takes its place,
// optionally blown apart, with the body's jointed children moved to the pieces, let go or destroyed. The
// game's breakables derive from it.
//
// Parameters come as key-and-value lines (qv_TextKeyValue.h) in the creation parameters' text:
//   break_impulse f       both                 replace name         the replacement accessory
//   explode_force f                            random_rotation a b  spin of the pieces (each capped at 10)
//   detach_children       present or not       destroy_children     present or not
//   collision_with_world_will_break_me n       (n != 0; default true)
// A replacement name is data: one with "..", a drive letter or a leading separator is refused.
//
// Both are counted (count 0 is one holder; the body's reference is released when the body dies).
// Threads: the loading thread creates them; the physics thread asks ShouldBreak during the step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/objects/qv_ReferenceCount.h"

namespace QV {
class Lump;
}

// Numbers the lumps of a replacement after the lump it replaces.
class qvDynAccessoryType;

class qvIReplacementUidDelegate {
public:
    virtual ~qvIReplacementUidDelegate() = default;
    virtual void AssignUids(QV::Lump* broken, QV::Lump* replacement) = 0;
};

class qvDynBreakableDisappear : public qvIDynBreakableObject, public QV::ReferenceCount {
public:
    int Initialise(void* parameters) override;
    // Breaks on an impulse strictly above the break impulse.
    bool ShouldBreak(QV::Lump* lump, float impulse, void* rows, int row_count, float* scale) override;
    void SetImpulseScale(float scale) override;
    void Break(QV::Lump* lump, void* rows) override;
    qvIDynBreakableObject* AddRef() override;
    void Release() override;
    void Reset() override {}
    const char* GetDescription() override { return nullptr; }
    int WriteDescription(char* buffer, int room) override;

    float breakImpulse = 0.0f;
};

class qvDynBreakableReplace : public qvDynBreakableDisappear {
public:
    // The shared delegate: every lump of the replacement that has a pool entry gets the broken lump's uid
    // OR k x step (k = 1, 2 ... in walk order), step the first of 0x10000, 0x400000, 0x10000000 that is at
    // least the uid; a uid of 0 or above 0x10000000 assigns nothing.
    class qvDefaultReplacementUidDelegate : public qvIReplacementUidDelegate {
    public:
        void AssignUids(QV::Lump* broken, QV::Lump* replacement) override;
        static qvDefaultReplacementUidDelegate& Instance();
        // The step for a uid, or 0 when none fits.
        static std::uint32_t StepFor(std::uint32_t uid);
    };

    ~qvDynBreakableReplace() override;
    int Initialise(void* parameters) override;
    // The replacement type was loaded (game breakables prepare it here).
    virtual void OnReplacementLoaded(qvDynAccessoryType* type) { (void)type; }
    // Breaks on an impulse at or above the break impulse; when world hits do not break it, one of the rows
    // must hold a second body.
    bool ShouldBreak(QV::Lump* lump, float impulse, void* rows, int row_count, float* scale) override;
    void Break(QV::Lump* lump, void* rows) override;
    // Null restores the shared default delegate.
    void SetUidDelegate(qvIReplacementUidDelegate* delegate);
    qvIReplacementUidDelegate* GetUidDelegate() const { return uidDelegate; }
    // The replacement step of Break: an instance of the replacement at the broken body's place, numbered
    // by the uid delegate, brought to life and filed in the undo history; its pieces blown apart by the
    // explode force and spun by the random rotation; the body's jointed children moved to the piece whose
    // shape lies within 0.03 of their anchor (or let go, or destroyed, as the parameters say). Nothing
    // without a replacement type.
    void BreakInto(QV::Lump* lump, bool force);
    // The same step with a replacement type of the caller's (the game's breakables choose one of several);
    // the replacement instance, or null without a body, a type or an instance.
    QV::Lump* BreakIntoType(QV::Lump* lump, qvDynAccessoryType* type);

    qvIReplacementUidDelegate* uidDelegate = &qvDefaultReplacementUidDelegate::Instance();
    std::string replacementName;  // as read (empty: none)
    qvDynAccessoryType* replacementType = nullptr;  // owned
    float explodeForce = 0.0f;
    bool detachChildren = false;
    bool destroyChildren = false;
    float randomRotationMin = 0.0f;
    float randomRotationMax = 0.0f;
    bool collisionWithWorldBreaks = true;

private:
    void LoadReplacement(const std::string& name, void* parameters);
    void Explode(const qvPhysicsObject* body, const std::vector<QV::Lump*>& pieces);
    void MoveChildren(QV::Lump* lump, const std::vector<QV::Lump*>& pieces, std::int32_t now);
    static void ParkOutOfWorld(QV::Lump* child);
};

// Told of every break (the game's effects and sounds): the mechanics time, the broken body's world
// position and the radius of the body with its jointed children.
class qvIDynBreakListener {
public:
    virtual ~qvIDynBreakListener() = default;
    virtual void OnBreak(std::int32_t time_ms, const qvV3& position, float radius) = 0;
};
// The one listener (null: none); the caller keeps it alive while it is set.
void qv_DynBreak_SetListener(qvIDynBreakListener* listener);

// The replacement name made a path under "[ACCESSORIES]\" (a name holding "\" stays as it is); false for a
// name that could leave the accessories (".." anywhere, a drive letter, a leading separator).
bool qv_DynBreak_ReplacementPath(const std::string& name, std::string* path);

// The random source the explosion draws from (seed x 214013 + 2531011, 15 bits, over 32767): null puts
// back the dynamics' default state. Draws in [0, 1].
void qv_DynBreak_SetRandomSource(std::uint32_t* state);
// The source set (null while the default is used).
std::uint32_t* qv_DynBreak_GetRandomSource();
std::uint32_t* qv_DynBreak_GetDefaultRandom();
float qv_DynBreak_Random();

// Registers the two behaviours under their class names (dynamics start-up).
void qv_DynBreakables_Register();
