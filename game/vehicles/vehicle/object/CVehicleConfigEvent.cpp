#include "game/vehicles/vehicle/object/CVehicleConfigEvent.h"

#include "game/tuning/IParameterChangeRecorder.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

CVehicleConfigEvent::CVehicleConfigEvent(CVehicle* vehicle, int index, float value, int mode,
                                         IParameterChangeRecorder* recorder)
    : m_vehicle(vehicle), m_index(index), m_value(value), m_mode(mode), m_recorder(recorder) {}

CVehicleConfigEvent::~CVehicleConfigEvent() {
    if (linked) m_vehicle->UnlinkParameterChange(this, m_index);
    newer = nullptr;
    older = nullptr;
}

void CVehicleConfigEvent::Apply() {
    if (IsInForce()) {
        // The entry taken back is the making: the change never happened.
        m_vehicle->UnlinkParameterChange(this, m_index);
        m_vehicle->RecomputeParameter(m_index);
        // The chain's hold goes. The history releases its own right after this, and that release deletes
        // the event, so it is never deleted here while the history still holds it.
        if (m_holds > 0) --m_holds;
        return;
    }
    // The entry taken back is the ending: the change counts again and the chain holds it again.
    m_endTime = kVehicleChangeInForce;
    m_vehicle->RecomputeParameter(m_index);
    if (m_recorder) m_recorder->RecordChange(m_index, m_mode, m_value, m_vehicle);
    ++m_holds;
}

void CVehicleConfigEvent::Release() {
    if (m_holds == 0) {
        delete this;
        return;
    }
    --m_holds;
}

const void* CVehicleConfigEvent::GetOwner() const { return static_cast<const void*>(m_vehicle); }
