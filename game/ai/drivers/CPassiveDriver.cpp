/*
 * Brake control for a towed or loose vehicle in two stages. UpdateControls follows tower, owner
 * and driver to refresh two stored brake values, and FillControls later writes them to the control
 * record or, with no tower, works from speed alone. Values therefore date from the last
 * UpdateControls, and a break in that chain leaves them standing until Reset.
 */
#include "game/ai/drivers/CPassiveDriver.h"

#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

constexpr float kQvDefaultBrakeSpeedMph = 10.0f;
constexpr float kQvMetresPerSecondPerMph = 0.44704f;

float StopSpeedSquared() {
    const CGameParameters* game = GameParameters_Current();
    // Read once, at construction. The 10 mph fallback gives 4.4704 m/s, squared about 19.98, so
    // FillControls can compare speeds without a square root.
    const float mps = (game ? game->Trailer_BrakeSpeedThreshold : kQvDefaultBrakeSpeedMph) * kQvMetresPerSecondPerMph;
    return mps * mps;
}

}  // namespace

CPassiveDriver::CPassiveDriver(int unusedA, int unusedB, CVehicle* trailer)
    : CNoInputDriver(trailer), m_stopSpeedSquared(StopSpeedSquared()) {
    (void)unusedA;
    (void)unusedB;
}

CVehicle* CPassiveDriver::Tower() const {
    if (!m_vehicle) return nullptr;
    CVehicle* tower = m_vehicle->TowingVehicle();
    // A vehicle that names itself as its tower counts as unhitched.
    return tower != m_vehicle ? tower : nullptr;
}

void CPassiveDriver::UpdateControls() {
    CVehicle* tower = Tower();
    IVehicleOwner* owner = tower ? tower->GetOwner() : nullptr;
    IVehicleDriver* driver = owner ? owner->GetDriver() : nullptr;
    if (!driver) return;
    if (const auto* human = dynamic_cast<const CHumanVehicleDriver*>(driver)) {
        human->GetBrakes(&m_brake, &m_handbrake);
    } else if (const auto* computer = dynamic_cast<const CAIVehicleDriver*>(driver)) {
        computer->GetBrakeAndHandbrake(&m_brake, &m_handbrake);
    }
}

void CPassiveDriver::Reset() {
    m_brake = 0.0f;
    m_handbrake = 0.0f;
}

bool CPassiveDriver::FillControls(DriverControls* out, bool allowed) {
    (void)allowed;
    if (!out) return true;
    // Cleared first, so the reversing and unhitched paths both leave 0.
    out->brake = 0.0f;
    const qvDynSimpleObject* body = m_vehicle ? m_vehicle->GetBody() : nullptr;
    const qvV3 v = body ? body->velocity : qvV3{};
    if (Tower()) {
        out->handbrake = m_handbrake;
        qvM34 world{};
        m_vehicle->GetMatrix(&world);
        // Velocity along the matrix's third row; the sign alone decides. Tower() being non-null
        // guarantees m_vehicle here.
        const float forwards = v.x * world.m[2][0] + v.y * world.m[2][1] + v.z * world.m[2][2];
        if (forwards > 0.0f) out->brake = m_brake;
    } else {
        // At the fallback threshold, 4 m/s (16) sets the hand brake and 5 m/s (25) releases it.
        out->handbrake = v.x * v.x + v.y * v.y + v.z * v.z < m_stopSpeedSquared ? 1.0f : 0.0f;
    }
    return true;
}
