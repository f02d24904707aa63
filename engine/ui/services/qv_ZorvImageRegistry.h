// CZorvImageRegistry: the storage of the menu image list, one entry per key, under a reader/writer lock.
//
// Keys are names without their extension and in upper case ("UI\Foo.img" and "ui\foo" are "UI\FOO"), and
// are compared byte for byte. Look-ups and walks share the lock; insertion and erasure hold it exclusively,
// and the holder may take it again on its own thread. Every hold is scoped inside one call (a walk takes
// the visitor), so no hold outlives the call that took it. Find hands back an entry with a reference
// already taken under the shared lock, so an erasure that runs between the look-up and the caller's use
// (it erases only entries whose count is 0) cannot take the entry away.
//
// Destruction lowers every positive count once and deletes every entry; their images go to the postponed
// release queue.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/locks/qv_ThreadSafety.h"
#include "engine/ui/services/qv_ZorvImageEntry.h"

class CZorvGFXInterface;

class CZorvImageRegistry {
public:
    using Map = std::map<std::string, std::unique_ptr<CZorvImageEntry>>;

    // A registry without a script object.
    CZorvImageRegistry() = default;
    // The script object is borrowed: scripts reach the list through it.
    explicit CZorvImageRegistry(CZorvGFXInterface* scriptObject) : m_scriptObject(scriptObject) {}
    CZorvImageRegistry(const CZorvImageRegistry&) = delete;
    CZorvImageRegistry& operator=(const CZorvImageRegistry&) = delete;
    ~CZorvImageRegistry();

    // The key a name is stored under.
    static std::string MakeKey(const char* name);

    // The entry stored under the name's key with one more reference, or null (shared lock).
    CZorvImageEntry* Find(const char* name);
    // Stores the entry under its own name (exclusive lock) and returns it. When that name is taken (another
    // thread stored it first) the stored entry gains one reference and is returned instead, the given one
    // deleted, and inserted is false.
    CZorvImageEntry* Insert(std::unique_ptr<CZorvImageEntry> entry, bool* inserted);
    // Lowers the count of every entry whose count is above 0 (shared lock).
    void ReleaseAll();

    // Drops one reference of the name's entry, if there is one (shared lock).
    void Release(const char* name);
    // The name's entry without a reference, or null: valid only while the caller holds a reference or
    // nothing erases.
    CZorvImageEntry* Peek(const char* name);
    std::size_t GetCount();

    // Visits every entry in key order under the shared lock; visit may change an entry's atomics, never
    // the map, and must not insert or erase (a shared hold cannot become an exclusive one).
    template <class F>
    void ForEach(F&& visit) {
        qvRWSpinLockReadGuard hold(m_lock);
        for (auto& [key, entry] : m_entries) visit(*entry);
    }
    // Runs work under the exclusive lock: no walk and no other exclusive work runs meanwhile.
    template <class F>
    void WithExclusive(F&& work) {
        qvRWSpinLockWriteGuard hold(m_lock);
        work();
    }
    // Deletes, under the exclusive lock, every entry for which erase answers true.
    template <class F>
    void EraseIf(F&& erase) {
        qvRWSpinLockWriteGuard hold(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end();) it = erase(*it->second) ? Erase(it) : std::next(it);
    }

    CZorvGFXInterface* GetScriptObject() const { return m_scriptObject; }

private:
    // Deletes one entry (exclusive lock held) and returns the next position.
    Map::iterator Erase(Map::iterator position) QV_REQUIRES(m_lock) { return m_entries.erase(position); }

    Map m_entries QV_GUARDED_BY(m_lock);
    qvRWSpinLock m_lock;
    CZorvGFXInterface* m_scriptObject = nullptr;
};
