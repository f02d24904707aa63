/*
 * Ties a parameter object's life to its script cell and to the registry's object count and current
 * object. The constructor makes the cell, Construct attaches and exposes the object, and the typed
 * setters then end in Changed. A copy shares the class and entry but does not attach itself.
 */
#include "game/tuning/CParameterObject.h"

#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/ParameterCell.h"
#include "game/tuning/PropertyClass.h"
#include "game/tuning/PropertyClassRegistry.h"

namespace {

// Clears `changing` when the hook ends, also when it ends by an exception.
class ChangingScope {
public:
    explicit ChangingScope(bool& changing) : m_changing(changing) { m_changing = true; }
    ~ChangingScope() { m_changing = false; }
    ChangingScope(const ChangingScope&) = delete;
    ChangingScope& operator=(const ChangingScope&) = delete;

private:
    bool& m_changing;
};

}  // namespace

CParameterObject::CParameterObject(const PropertyClassInfo& info)
    : className(info.name), m_class(&info), m_cell(ParameterCell::Create(this)) {
    PropertyClassRegistry_Record().live_objects.fetch_add(1);
}

CParameterObject::CParameterObject(const CParameterObject& other)
    : className(other.className),
      changing(other.changing),
      m_class(other.m_class),
      m_entry(other.m_entry),
      m_cell(ParameterCell::Create(this)) {
    PropertyClassRegistry_Record().live_objects.fetch_add(1);
}

CParameterObject& CParameterObject::operator=(const CParameterObject& other) {
    // The cell stays this object's own: scripts holding this object keep reaching it.
    className = other.className;
    changing = other.changing;
    m_class = other.m_class;
    m_entry = other.m_entry;
    return *this;
}

CParameterObject::~CParameterObject() {
    // Emptied before the release, because scripts may hold the cell beyond this object's life.
    m_cell->Clear();
    m_cell->Release();
    if (m_entry) {
        // The class's current object must not outlive the object it names.
        auto& current = const_cast<PropertyClassEntry*>(m_entry)->object;
        CParameterObject* self = this;
        // Succeeds only while this object is the current one: with A built first and B second,
        // destroying A finds B here and leaves it in place.
        current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
    PropertyClassRegistry_Record().live_objects.fetch_sub(1);
}

void CParameterObject::Changed() {
    // A setter called inside the hook stops here, so the hook cannot recurse into itself.
    if (changing) return;
    ChangingScope scope(changing);
    OnChanged();
}

void CParameterObject::Construct() {
    QV_ASSERT_MSG(!m_entry, "a parameter object is constructed once");
    // A false return alone does not stop construction: the object is still exposed if an entry was
    // set, and only without one does Entry() stay null.
    if (!PropertyClass_Attach(*this) && !m_entry) return;
    PropertyClass_Expose(*this);
}
