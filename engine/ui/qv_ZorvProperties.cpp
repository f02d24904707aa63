#include "engine/ui/qv_ZorvProperties.h"

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/qv_PropertyWalks.h"

CZorvProperty* CZorvProperties::findProperty(CZorvPropertyIndex index) const {
    qvRWSpinLockReadGuard guard(m_lock);
    const auto found = m_properties.find(index);
    return found == m_properties.end() ? nullptr : found->second.get();
}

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
    if (!findProperty(index)) return;
    qvRWSpinLockWriteGuard guard(m_lock);
    m_properties.erase(index);
}

void CZorvProperties::deleteAll() {
    qvRWSpinLockWriteGuard guard(m_lock);
    m_properties.clear();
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
    static const CZorvPropertyIndex any_key = qv_CrcKey_Continue("*", 0);
    if (index == any_key) return anyChanged() || anyNotifying();
    if (index == 0) return false;
    const CZorvProperty* property = findProperty(index);
    return property && (property->isNotifying() || property->isChanged());
}
