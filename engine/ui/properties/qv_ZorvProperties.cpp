/*
 * Owns properties by key in a sorted map and runs the change-report passes over them. Lookups hand
 * out raw pointers that outlive the lock; they hold until the property is removed, because the map
 * stores unique_ptr and inserting never moves a property. Several methods take m_lock again while
 * holding it, directly or through begin and end in a walk, so the lock must allow nesting on one
 * thread. A removal while a dispatch is open moves the property to m_retired, and the last
 * EndDispatch frees it.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_PropertyWalks.h"

CZorvProperty* CZorvProperties::findProperty(CZorvPropertyIndex index) const {
    qvRWSpinLockReadGuard guard(m_lock);
    const auto found = m_properties.find(index);
    return found == m_properties.end() ? nullptr : found->second.get();
}

// Tries under the read lock first, so the write lock is taken only when the key is absent.
CZorvProperty* CZorvProperties::getProperty(CZorvPropertyIndex index) {
    if (CZorvProperty* found = findProperty(index)) return found;
    qvRWSpinLockWriteGuard guard(m_lock);
    auto& slot = m_properties[index];  // another thread may have made it meanwhile
    if (!slot) slot = std::make_unique<CZorvProperty>(index);
    return slot.get();
}

CZorvProperty* CZorvProperties::createProperty(CZorvPropertyIndex index) {
    qvRWSpinLockWriteGuard guard(m_lock);
    return getProperty(index);
}

void CZorvProperties::removeProperty(CZorvPropertyIndex index) {
    // Spares the write lock when the key is absent. The second find is needed because another
    // thread may remove the property between the two locks.
    if (!findProperty(index)) return;
    qvRWSpinLockWriteGuard guard(m_lock);
    const auto found = m_properties.find(index);
    if (found == m_properties.end()) return;
    // Ownership must move out before the erase, which would otherwise destroy a property that an
    // open snapshot still points to.
    if (m_dispatching > 0) m_retired.push_back(std::move(found->second));
    m_properties.erase(found);
}

void CZorvProperties::deleteAll() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_dispatching > 0)
        for (auto& entry : m_properties) m_retired.push_back(std::move(entry.second));
    m_properties.clear();
}

std::vector<CZorvProperty*> CZorvProperties::snapshot() const {
    qvRWSpinLockReadGuard guard(m_lock);
    std::vector<CZorvProperty*> properties;
    properties.reserve(m_properties.size());
    for (const auto& entry : m_properties) properties.push_back(entry.second.get());
    return properties;
}

void CZorvProperties::BeginDispatch() {
    qvRWSpinLockWriteGuard guard(m_lock);
    ++m_dispatching;
}

void CZorvProperties::EndDispatch() {
    std::vector<std::unique_ptr<CZorvProperty>> retired;
    {
        qvRWSpinLockWriteGuard guard(m_lock);
        // An end with no pass open would free the retired properties under a pass that still walks them.
        QV_ASSERT_MSG(m_dispatching > 0, "a dispatch pass ends only after it began (BeginDispatch)");
        // With two nested passes the count goes 2, 1, 0, and only the step to 0 takes the retired
        // properties.
        if (m_dispatching > 0 && --m_dispatching == 0) retired.swap(m_retired);
    }
    // Freed outside the lock: nothing refers to them any more.
}

std::size_t CZorvProperties::count() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_properties.size();
}

CZorvProperties::Map::const_iterator CZorvProperties::begin() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_properties.begin();
}

CZorvProperties::Map::const_iterator CZorvProperties::end() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_properties.end();
}

bool CZorvProperties::anyChanged() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return qv_PropertySet_AnyChanged(*this);
}

bool CZorvProperties::anyNotifying() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return qv_PropertySet_AnySeen(*this);
}

void CZorvProperties::latchChanged() {
    qvRWSpinLockWriteGuard guard(m_lock);
    qv_PropertySet_MarkSeen(*this);
}

void CZorvProperties::clearNotified() {
    qvRWSpinLockWriteGuard guard(m_lock);
    qv_PropertySet_ClearSeen(*this);
}

bool CZorvProperties::hasChanged(CZorvPropertyIndex index) const {
    // Computed once, on the first call.
    static const CZorvPropertyIndex any_key = qv_CrcKey_Continue("*", 0);
    if (index == any_key) return anyChanged() || anyNotifying();
    if (index == 0) return false;
    const CZorvProperty* property = findProperty(index);
    return property && (property->isNotifying() || property->isChanged());
}
