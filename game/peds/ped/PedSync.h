// CPedSync: the undo records of the ped state that lives outside the dynamics layer. In a network race the
// dynamics layer may roll the simulation back and run it again; every change of such state first files a
// record of what it is about to overwrite in the dynamics history (qv_DynConfigEvent_Add at the current
// mechanics time), and a rollback applies the records newer than its time, newest first.
//
// The records are in-memory objects over live objects. Each names the object it restores (GetOwner), and a
// ped, its body record or its body dynamics takes its records out of the history when it goes, so that a
// later rollback never writes into a freed object.
//
// Raisers file only in a network race (PedSync_InNetworkRace), and a record whose allocation fails is
// skipped; the change itself is made either way.
//
// Threads: the thread that runs the race update and the dynamics steps.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

class CLowLevelAnimation;
class CPed;
class IPedBloodManager;
class CPedDynamicsInstance;
class CPedManager;
class CPedSnapshot;
class CVehicle;
namespace QV {
class Lump;
}
struct PedAppData;
struct PedEvents;

// There is a current race and it runs in a network session.
bool PedSync_InNetworkRace();
// Files the record at the current mechanics time (a null record, one that could not be made, is skipped).
void PedSync_File(qvIDynConfigEvent* record);
// Makes and files a record of type T with the arguments, in a network race only.
template <class T, class... Args>
void PedSync_Raise(Args&&... args) {
    if (PedSync_InNetworkRace()) PedSync_File(new (std::nothrow) T(static_cast<Args&&>(args)...));
}

namespace CPedSync {

// Some fields of an owner, each written back as it was.
template <class... T>
class SavedFields : public qvIDynConfigEvent {
public:
    explicit SavedFields(const void* owner, T*... fields) : m_owner(owner), m_targets(fields...), m_saved(*fields...) {}
    void Apply() override { Restore(std::index_sequence_for<T...>{}); }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    template <std::size_t... I>
    void Restore(std::index_sequence<I...>) {
        ((*std::get<I>(m_targets) = std::get<I>(m_saved)), ...);
    }
    const void* m_owner;
    std::tuple<T*...> m_targets;
    std::tuple<T...> m_saved;
};

// The ped's nearest fast vehicle and since when it is the nearest.
using NearestVehicle = SavedFields<CVehicle*, float>;
// The body's fall tracker: its highest drop so far, reference height, contact and active flags.
using PedFalling = SavedFields<float, float, bool, bool>;

// A prop dropped from a lump: given back to it.
class PropItemDrop final : public qvIDynConfigEvent {
public:
    PropItemDrop(void* props, void* item, QV::Lump* from, void (*undrop)(void* item, QV::Lump* from))
        : m_props(props), m_item(item), m_from(from), m_undrop(undrop) {}
    void Apply() override { m_undrop(m_item, m_from); }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_props; }

private:
    void* m_props;
    void* m_item;
    QV::Lump* m_from;
    void (*m_undrop)(void* item, QV::Lump* from);
};

// The chase highlighter's switch: a stop puts the recorded target back, a start takes it away again.
class PedChaseEvent final : public qvIDynConfigEvent {
public:
    PedChaseEvent(CPedManager* manager, QV::Lump* target, bool on) : m_manager(manager), m_stop(!on), m_target(target) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_manager; }

private:
    CPedManager* m_manager;
    bool m_stop;
    QV::Lump* m_target;
};

// A 32-bit value (a timer, an accumulator) of an owner.
class SaveScalar final : public qvIDynConfigEvent {
public:
    template <class T>
    SaveScalar(const void* owner, T* target) : m_owner(owner), m_target(target) {
        static_assert(sizeof(T) == 4, "a scalar record keeps 32 bits");
        std::memcpy(&m_old, target, 4);
    }
    void Apply() override { std::memcpy(m_target, &m_old, 4); }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    const void* m_owner;
    void* m_target;
    std::uint32_t m_old = 0;
};

// The ped's stay-scared flag.
class DoNotCalmDown final : public qvIDynConfigEvent {
public:
    explicit DoNotCalmDown(CPed* ped);
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_ped; }

private:
    CPed* m_ped;
    bool m_old;
};

// The ped's low-level state and its time: the constructor captures the old pair and writes the new state
// at the current mechanics time.
class LowLevelStateChange final : public qvIDynConfigEvent {
public:
    LowLevelStateChange(CPed* ped, std::int32_t newState);
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_ped; }

private:
    std::int32_t m_oldState = 1;
    std::int32_t m_oldTime = -1;
    CPed* m_ped;
};

// A ped's outgoing state snapshot (owned). Applying it puts it back as the ped's current snapshot (the one
// that replaced it comes here and goes with the record) and sets the ped's snapshot state to 0, so that the
// re-run re-simulates the ped from it.
class SnapShot final : public qvIDynConfigEvent {
public:
    explicit SnapShot(std::unique_ptr<CPedSnapshot> snapshot);
    ~SnapShot() override;
    SnapShot(const SnapShot&) = delete;
    SnapShot& operator=(const SnapShot&) = delete;
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override;
    const CPedSnapshot* GetSnapshot() const { return m_snapshot.get(); }

private:
    std::unique_ptr<CPedSnapshot> m_snapshot;
};

// A kill: the dead ped counted off again and its "ped_killed" event removed.
class PedKill final : public qvIDynConfigEvent {
public:
    PedKill(CPed* ped, std::int32_t eventId) : m_ped(ped), m_eventId(eventId) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_ped; }

private:
    CPed* m_ped;
    std::int32_t m_eventId;
};

// The body record's target damage, limited to 0..1 when written back.
class PedAppDataSetDamageAmount final : public qvIDynConfigEvent {
public:
    PedAppDataSetDamageAmount(float oldTarget, PedAppData* record) : m_old(oldTarget), m_record(record) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_record; }

private:
    float m_old;
    PedAppData* m_record;
};

// The body record's look (normal, bleeding, charred): written back, so that an undone hit leaves no blood.
class PedAppDataSetType final : public qvIDynConfigEvent {
public:
    PedAppDataSetType(std::int32_t oldType, std::int32_t* type, const PedAppData* record)
        : m_old(oldType), m_type(type), m_record(record) {}
    void Apply() override { *m_type = m_old; }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_record; }

private:
    std::int32_t m_old;
    std::int32_t* m_type;
    const PedAppData* m_record;
};

// A ped event added to the manager's store: removed again.
class CPedEvent final : public qvIDynConfigEvent {
public:
    CPedEvent(PedEvents* events, std::int32_t type, std::int32_t id) : m_events(events), m_type(type), m_id(id) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_events; }

private:
    PedEvents* m_events;
    std::int32_t m_type;
    std::int32_t m_id;
};

// The body's last splat time.
class ResetLastSplatTime final : public qvIDynConfigEvent {
public:
    ResetLastSplatTime(CPedDynamicsInstance* dynamics, std::int32_t* lastSplat)
        : m_dynamics(dynamics), m_target(lastSplat), m_old(*lastSplat) {}
    void Apply() override { *m_target = m_old; }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_dynamics; }

private:
    CPedDynamicsInstance* m_dynamics;
    std::int32_t* m_target;
    std::int32_t m_old;
};

// Bits of a lump flag word (the body's "blood pool laid" bit).
class ChangePoolDataFlags final : public qvIDynConfigEvent {
public:
    ChangePoolDataFlags(const void* owner, std::uint32_t* flags, std::uint32_t mask)
        : m_owner(owner), m_flags(flags), m_mask(mask), m_old(*flags & mask) {}
    void Apply() override { *m_flags = m_old | (*m_flags & ~m_mask); }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    const void* m_owner;
    std::uint32_t* m_flags;
    std::uint32_t m_mask;
    std::uint32_t m_old;
};

// The curve of a low-level animation's curved walk: its two nodes (position and tangent) as they were before
// a new curve was built, written back. The animation takes its records with it when it goes.
class CPedSplineSave final : public qvIDynConfigEvent {
public:
    CPedSplineSave(CLowLevelAnimation* owner, const qvV3& start, const qvV3& startTangent, const qvV3& end,
                   const qvV3& endTangent)
        : m_owner(owner), m_start(start), m_startTangent(startTangent), m_end(end), m_endTangent(endTangent) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    CLowLevelAnimation* m_owner;
    qvV3 m_start;
    qvV3 m_startTangent;
    qvV3 m_end;
    qvV3 m_endTangent;
};

// A skinned body's bones as they were (each bone's rotation and the root bone's position) and, with the
// flag, the body lump's matrix: written back. A body whose skin no longer has as many bones is left alone.
class SaveAnimBones final : public qvIDynConfigEvent {
public:
    // Takes the bones of the lump's skin now; owner is who takes the record out of the history when it goes.
    SaveAnimBones(const void* owner, QV::Lump* lump, bool restoreMatrix);
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    const void* m_owner;
    QV::Lump* m_lump;
    std::vector<qvQuat> m_rotations;
    qvV3 m_root{};
    bool m_restoreMatrix;
    qvM34 m_local{};
};

// A low-level animation's captured rag-doll pose before it is filled again (the rotations of its first frame
// and the root's position) and its pending mark: written back. The animation takes its records with it.
class ReplayNetworkDeadFrame final : public qvIDynConfigEvent {
public:
    ReplayNetworkDeadFrame(CLowLevelAnimation* owner, bool pending, std::vector<qvQuat> rotations, const qvV3& root)
        : m_owner(owner), m_pending(pending), m_rotations(std::move(rotations)), m_root(root) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    CLowLevelAnimation* m_owner;
    bool m_pending;
    std::vector<qvQuat> m_rotations;
    qvV3 m_root;
};

// left out(game/peds): the rag-doll torso shape record (the owner's torso values and its counted shape written
// back): nothing changes a torso's shape during a race, and the breakable torso keeps no such record to restore.

// A cloned lump attached under a flag: taken off its parent again when the flag says it was detached, and
// the flag word cleared. Nothing in the game clones lumps this way yet; the record is kept for the day
// something does.
class LumpClonedAttached final : public qvIDynConfigEvent {
public:
    LumpClonedAttached(std::uint32_t* flags, QV::Lump* lump, std::uint32_t detach)
        : m_flags(flags), m_lump(lump), m_detach(detach) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_lump; }

private:
    std::uint32_t* m_flags;
    QV::Lump* m_lump;
    std::uint32_t m_detach;
};

// ---- The blood (the decal manager's records; each names the manager as its owner, which takes its records
// out of the history when it goes) ----

// A splat on the ground (the manager's record of it): taken back.
class BloodSplat final : public qvIDynConfigEvent {
public:
    BloodSplat(IPedBloodManager* blood, const void* splat) : m_blood(blood), m_splat(splat) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_blood; }

private:
    IPedBloodManager* m_blood;
    const void* m_splat;
};

// A pool started at a position: taken back.
class CreateBloodPool final : public qvIDynConfigEvent {
public:
    CreateBloodPool(IPedBloodManager* blood, const void* pool, const qvV3& position)
        : m_blood(blood), m_pool(pool), m_position(position) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_blood; }

private:
    IPedBloodManager* m_blood;
    const void* m_pool;
    qvV3 m_position;
};

// A live pool deleted because the manager's ring gave its decal to a new one: made again as it was. Filed in
// every race, networked or not.
class DestroyBloodPool final : public qvIDynConfigEvent {
public:
    DestroyBloodPool(IPedBloodManager* blood, const qvV3& position, float startTime, float endTime, float progress,
                     float size)
        : m_blood(blood), m_position(position), m_start(startTime), m_end(endTime), m_progress(progress), m_size(size) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_blood; }

private:
    IPedBloodManager* m_blood;
    qvV3 m_position;
    float m_start;
    float m_end;
    float m_progress;
    float m_size;
};

// A splatter laid (the manager's record of it): taken back.
class CreateBloodSplatter final : public qvIDynConfigEvent {
public:
    CreateBloodSplatter(IPedBloodManager* blood, const void* splatter) : m_blood(blood), m_splatter(splatter) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_blood; }

private:
    IPedBloodManager* m_blood;
    const void* m_splatter;
};

}  // namespace CPedSync
