/*
 * Name look-ups build their key before taking the lock, so no string work happens under the hold.
 * Counts move atomically under the shared lock, while Insert and the header's EraseIf change the
 * map exclusively. A count that reaches 0 deletes nothing: Find can still revive the entry until
 * an erase pass removes it.
 */
#include "engine/ui/services/qv_ZorvImageRegistry.h"

#include <utility>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"

CZorvImageEntry::~CZorvImageEntry() {
    if (qvImage* held = image.exchange(nullptr, std::memory_order_acq_rel)) CZorvImageReleaseQueue::Get().Post(held);
}

bool CZorvImageEntry::IsLoading() const {
    return loadStatus.load(std::memory_order_acquire) == QV::AsyncStatus_Pending;
}

void CZorvImageEntry::DropReference() {
    std::int32_t count = referenceCount.load(std::memory_order_relaxed);
    // A failed exchange refreshes count, so the test runs again: when two threads drop from 1, one
    // stores 0 and the other stops.
    while (count > 0 && !referenceCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
}

CZorvImageRegistry::~CZorvImageRegistry() {
    ReleaseAll();
    // This ignores counts: an entry lowered from 3 to 2 is deleted too, so holders' pointers end
    // here.
    EraseIf([](CZorvImageEntry&) { return true; });
}

std::string CZorvImageRegistry::MakeKey(const char* name) {
    // A null name becomes the empty key.
    std::string key(name ? name : "");
    qv_Path_StripExtensionString(key, nullptr);
    qv_String_ToUpper(key);
    return key;
}

CZorvImageEntry* CZorvImageRegistry::Find(const char* name) {
    const std::string key = MakeKey(name);
    qvRWSpinLockReadGuard hold(m_lock);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) return nullptr;
    found->second->referenceCount.fetch_add(1, std::memory_order_acq_rel);
    return found->second.get();
}

CZorvImageEntry* CZorvImageRegistry::Insert(std::unique_ptr<CZorvImageEntry> entry, bool* inserted) {
    qvRWSpinLockWriteGuard hold(m_lock);
    // The name must already be a key, as it isn't normalised here. The new slot holds null until
    // filled under this same hold.
    auto [position, added] = m_entries.try_emplace(entry->name);
    if (added) {
        // A new entry keeps the count it arrived with.
        position->second = std::move(entry);
    } else {
        position->second->referenceCount.fetch_add(1, std::memory_order_acq_rel);
    }
    if (inserted) *inserted = added;
    return position->second.get();
}

void CZorvImageRegistry::ReleaseAll() {
    ForEach([](CZorvImageEntry& entry) { entry.DropReference(); });
}

void CZorvImageRegistry::Release(const char* name) {
    const std::string key = MakeKey(name);
    qvRWSpinLockReadGuard hold(m_lock);
    auto found = m_entries.find(key);
    if (found != m_entries.end()) found->second->DropReference();
}

CZorvImageEntry* CZorvImageRegistry::Peek(const char* name) {
    const std::string key = MakeKey(name);
    qvRWSpinLockReadGuard hold(m_lock);
    auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : found->second.get();
}

std::size_t CZorvImageRegistry::GetCount() {
    qvRWSpinLockReadGuard hold(m_lock);
    // Entries at count 0 that are not yet erased are included.
    return m_entries.size();
}
