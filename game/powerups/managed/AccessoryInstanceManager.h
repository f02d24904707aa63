// AccessoryInstanceManager: the race's managed accessory instances (one manager per race, which owns it).
// It keeps them sorted by due time (ascending, stable) with a map from instance lump to instance, and steps
// them once per dynamics step.
//
// The step walks a snapshot of (instance, alive token) taken at its start: an instance's update may break
// another's fuse, arm or disarm one, add or remove instances, and each of those re-sorts. Every snapshot
// entry is checked against its token before it runs, instances added during the pass wait for the next
// step, and re-sorts asked for during the pass happen once at its end. Due instances then leave, except
// that in a race with a dynamics history they stay 60 steps past their due time so that a rewind can still
// find them.
//
// The manager watches lump deletions: an instance whose lump goes goes with it, and the undo events that
// restore a moved lump's matrix leave the history with the lump (or with the manager).
//
// Cost: Update is linear in the instances; a re-sort is n log n, at most once per pass.
//
// Threads: the game update (the dynamics step).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "game/powerups/managed/CAccessoryManagedInstance.h"

class AccessoryInstanceManager final : public QV::LumpLifeCycleListener {
public:
    // How many steps past its due time an instance stays while the race keeps a dynamics history.
    static constexpr std::int32_t kGraceSteps = 60;

    AccessoryInstanceManager();
    AccessoryInstanceManager(const AccessoryInstanceManager&) = delete;
    AccessoryInstanceManager& operator=(const AccessoryInstanceManager&) = delete;
    // Clears.
    ~AccessoryInstanceManager() override;

    // The race's manager, or null outside a race.
    static AccessoryInstanceManager* GetCurrent();
    static void SetCurrent(AccessoryInstanceManager* manager);

    // A new instance of kind T for the record and lump: its caches built, then added. The manager owns it.
    template <class T>
    T* Make(const ManagedInstanceRecord& record, QV::Lump* lump) {
        auto instance = std::make_unique<T>(record, lump);
        T* made = instance.get();
        made->BuildCaches();
        Add(std::move(instance));
        return made;
    }
    // Appends, re-sorts and maps the lump to the instance.
    void Add(std::unique_ptr<CAccessoryManagedInstance> instance);
    // Deletes the instance at the position (every map entry naming it goes too); nothing out of range.
    void Remove(std::size_t position);
    // Removes every instance made later than the time (a rewind of the race).
    void RemoveCreatedAfter(std::int32_t time);
    // One dynamics step.
    void Update();
    CAccessoryManagedInstance* Find(const QV::Lump* lump) const;
    // Breaks the fuse of the lump's instance.
    void BreakFuse(const QV::Lump* lump);
    // Re-sorts by due time now, or at the end of the running Update.
    void Sort();
    // Deletes every instance.
    void Clear();

    // A lump moved by an instance: its matrix undo events leave the history when the lump or the manager goes.
    void NoteMovedLump(QV::Lump* lump) {
        m_movedLumps.insert(lump);
        m_watched.insert(lump);
    }
    // A lump an instance follows: an instance stops following it when it goes.
    void NoteFollowTarget(const QV::Lump* lump) { m_watched.insert(lump); }

    std::size_t GetCount() const { return m_instances.size(); }
    CAccessoryManagedInstance* GetAt(std::size_t position) const {
        return position < m_instances.size() ? m_instances[position].get() : nullptr;
    }
    // Whether the instances are in due-time order (a check for tests and asserts).
    bool IsSorted() const;

    // ---- LumpLifeCycleListener ----
    void OnLumpCreated(QV::Lump* lump) override { (void)lump; }
    void OnLumpDestroyed(QV::Lump* lump) override;

private:
    void SortNow();

    std::vector<std::unique_ptr<CAccessoryManagedInstance>> m_instances;  // sorted by due time
    std::map<const QV::Lump*, CAccessoryManagedInstance*> m_byLump;
    std::set<QV::Lump*> m_movedLumps;
    // Every lump an instance stands on, follows or moved: a lump deletion elsewhere costs one look-up.
    std::unordered_set<const QV::Lump*> m_watched;
    bool m_updating = false;
    bool m_sortPending = false;
};
