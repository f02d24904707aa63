// CGibletAccessoryType ("GibletAccessoryType"): the accessory type of the loose body pieces thrown off when
// a pedestrian is smashed. It owns each giblet lump while it flies (the lump's dynamics instance is this
// type's instance part, its body's delegate this type) and hands it to the race's debris manager once it
// comes to rest or the pool has no body for it, so that resting giblets are cleared away later. As the
// debris manager's item it answers for the giblets it filed (the key of a piece is its lump). The
// pedestrian manager registers it by name while it lives.
//
// The type keeps the giblets it has taken back (released, or let go by the debris manager) and deletes
// them, detached first, when it is cleared or destroyed.
//
// Debris operations on a giblet lump:
//   Release (let go)     the lump's owner cleared, the lump listed for deletion
//   MayRemove            false while the lump has a body; else out of its octree, owner cleared, detached
//   Restore              nothing
//   GetPosition          the lump's translation
//   Describe             nothing to describe (size 0), true
//   ReplayForwards       the lump detached (the replay repeats its removal)
//   ReplayBackwards      the lump hung under the dynamics pool root, where loose pieces live (back from
//                        its removal)
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/core/rules/IDebrisItem.h"

// The lump flags a giblet gets when it becomes debris.
inline constexpr std::uint32_t kQvGibletDebrisFlags = 0x30000000;
// A stop that takes an effect's particles away at once (no fade).
inline constexpr int kQvEffectStopAtOnce = 1;

class CGibletAccessoryType : public qvDynCustomAccessoryType, public IDebrisItem, public qvIDynSimpleObjectDelegate {
public:
    static constexpr const char* kClassName = "GibletAccessoryType";

    CGibletAccessoryType();
    // Takes its entries out of the race's debris manager (which would otherwise ask a type that is gone)
    // and deletes every listed lump (ClearGiblets).
    ~CGibletAccessoryType() override;

    // ---- The custom type ----
    using qvDynCustomAccessoryType::Initialise;
    int Initialise(void* argument) override { (void)argument; return 0; }
    int Initialise(qvDynAccessoryType* type, const char* parameters) override { (void)type, (void)parameters; return 0; }
    // Every direct child of the placed lump becomes this type's.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    void OnInstanceReleased(QV::Lump* lump) override { ReleaseGiblet(lump); }
    void OnNoFreeBody(QV::Lump* lump) override { AddGiblet(lump); }
    bool AllowsJointing(QV::Lump* lump) override { (void)lump; return false; }
    void Update(void* argument) override { (void)argument; }
    void Reset() override { ClearGiblets(); }

    // The lump leaves the type's care: owner cleared, detached, listed, and its debris entry (if any) taken out.
    void ReleaseGiblet(QV::Lump* lump);
    // The lump becomes debris now: out of its octree, flags 0x30000000, owner cleared, its debris entry
    // filed, and the effect of its first child's object (if any) stopped at once.
    void AddGiblet(QV::Lump* lump);
    // Deletes every listed lump (detached first) and empties the list.
    void ClearGiblets();

    // ---- The instance part's operations ----
    // The body's delegate becomes this type.
    void AttachBody(QV::Lump* lump);
    // The body's delegate goes back to the default one and the first child's effect is stopped.
    void DetachBody(QV::Lump* lump);

    // ---- The body's delegate: at rest, the lump becomes debris ----
    void OnFrozen(qvPhysicsObject* body) override;

    // ---- The debris item (the key is the giblet lump) ----
    void Release(DebrisKey key) override;
    bool MayRemove(DebrisKey key) override;
    void Restore(DebrisKey key) override { (void)key; }
    const float* GetPosition(DebrisKey key) override;
    bool Describe(DebrisKey key, std::uint32_t* size, const std::uint8_t** data) override;
    void ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) override;
    void ReplayBackwards(DebrisKey key) override;

    static DebrisKey KeyOf(QV::Lump* lump) { return reinterpret_cast<DebrisKey>(lump); }
    static QV::Lump* LumpOf(DebrisKey key) { return reinterpret_cast<QV::Lump*>(key); }

    // The dynamics instance the type's giblets carry.
    qvIDynInstance* GetInstancePart() { return &m_instance; }
    const std::vector<QV::Lump*>& GetGiblets() const { return m_giblets; }

private:
    class Instance final : public qvIDynInstance {
    public:
        explicit Instance(CGibletAccessoryType& owner) : m_owner(owner) {}
        int Initialise(void* argument) override { (void)argument; return 0; }
        void Bind(QV::Lump* instance, qvDynAccessoryType* type) override { (void)instance, (void)type; }
        bool OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) override {
            (void)toucher;
            m_owner.AttachBody(lump);
            return false;
        }
        void OnDeactivate(QV::Lump* lump) override { m_owner.DetachBody(lump); }

    private:
        CGibletAccessoryType& m_owner;
    };

    void List(QV::Lump* lump);
    void ClearOwner(QV::Lump* lump);
    void FileDebris(QV::Lump* lump);
    // Takes the lump's entry out of the debris manager when it is this type's.
    void Unfile(QV::Lump* lump);

    Instance m_instance;
    std::vector<QV::Lump*> m_giblets;
    std::vector<QV::Lump*> m_filed;  // the lumps whose debris entries this type filed
    // Listed giblets a replay played back to before their removal: under the pool root, the pool's to delete
    // until the replay takes them out again (compared by address only).
    std::vector<const QV::Lump*> m_lent;
};

// Stops the visual effect carried by the object of the lump's first child, at once; nothing without one.
void Giblet_StopEffect(QV::Lump* lump);
