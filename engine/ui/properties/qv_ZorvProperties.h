// CZorvProperties: a container of menu properties, mapping property keys to the properties it owns.
//
// The menu system owns the game-wide and the tooltip containers, every networked property set owns one,
// and scripts may create more. A container creates its properties on demand (getProperty) and deletes
// them when they are removed, when it is cleared and when it is destroyed; a type-9 property of another
// container only refers to it.
//
// Threads: the map is guarded by the container's reader-writer spin lock; the order is always container
// lock, then property lock. Iteration (begin, end) runs unlocked: callers rely on properties not being
// removed while they walk. A change report that must not hold the lock while listeners run takes a
// snapshot instead, between BeginDispatch and EndDispatch: properties removed meanwhile leave the map at
// once but are kept alive until the last EndDispatch, so the snapshot's pointers stay valid.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/ui/properties/qv_ZorvProperty.h"

// What a container's change reports are for; menu items compare it with the kind of their watches.
inline constexpr std::int32_t QV_PROPERTY_WATCH_NONE = 0;
inline constexpr std::int32_t QV_PROPERTY_WATCH_NORMAL = 1;
inline constexpr std::int32_t QV_PROPERTY_WATCH_NETWORK = 2;

class CZorvProperties {
public:
    using Map = std::map<CZorvPropertyIndex, std::unique_ptr<CZorvProperty>>;

    CZorvProperties() = default;
    CZorvProperties(const CZorvProperties&) = delete;
    CZorvProperties& operator=(const CZorvProperties&) = delete;
    virtual ~CZorvProperties() = default;

    // The property of the key, or null.
    CZorvProperty* findProperty(CZorvPropertyIndex index) const;
    // The property of the key, made (type none) when absent; never null.
    CZorvProperty* getProperty(CZorvPropertyIndex index);
    // The same with the container write-locked throughout.
    CZorvProperty* createProperty(CZorvPropertyIndex index);
    // Deletes the property of the key; nothing when absent.
    void removeProperty(CZorvPropertyIndex index);
    // Deletes every property.
    void deleteAll();
    std::size_t count() const;
    Map::const_iterator begin() const;
    Map::const_iterator end() const;

    // Some property is changed / notifying (container read-locked).
    bool anyChanged() const;
    bool anyNotifying() const;
    // Every changed property becomes notifying / every notifying one is cleared (container write-locked).
    void latchChanged();
    void clearNotified();
    // The properties in key order, taken under the lock.
    std::vector<CZorvProperty*> snapshot() const;
    // Brackets a walk over a snapshot (nestable); removals in between are freed at the last end.
    void BeginDispatch();
    void EndDispatch();

    // False for key 0; for the key of "*" whether anything is changed or notifying; else whether the
    // property of the key exists and is changed or notifying.
    bool hasChanged(CZorvPropertyIndex index) const;

    std::int32_t GetKind() const { return m_kind; }
    void SetKind(std::int32_t kind) { m_kind = kind; }
    bool IsReadOnly() const { return m_read_only; }
    void SetReadOnly(bool read_only) { m_read_only = read_only; }
    qvRWSpinLock& GetLock() const { return m_lock; }

private:
    std::int32_t m_kind = QV_PROPERTY_WATCH_NORMAL;
    bool m_read_only = false;  // honoured by script writes only
    Map m_properties;          // guarded by m_lock
    int m_dispatching = 0;     // guarded by m_lock: open BeginDispatch brackets
    std::vector<std::unique_ptr<CZorvProperty>> m_retired;  // guarded by m_lock: removed while dispatching
    mutable qvRWSpinLock m_lock;
};
