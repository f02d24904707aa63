// The vehicle's side of a recovery: whether it may be recovered and can pay for it, the placement at a
// recovery record with its payment, and a network client's requests to the host.
#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

// The balancing tables of the two recovery prices.
constexpr const char* kQvAutomaticRecoveryTable = "auto_recovery";
constexpr const char* kQvRecoveryTable = "recovery";
constexpr const char* kQvCreditsField = "credits";
// The charge kind of a recovery cost.
constexpr int kQvRecoveryChargeKind = 1;
// The powerup whose instances pay for recoveries, one activation each, and what its use tells the player.
constexpr const char* kQvFreeRecoveryPowerup = "FreeRecoveryVouchers";
constexpr const char* kQvRecoveredForFreeText = "UI_IG_RECOVERED_FOR_FREE_UCASE";
constexpr int kQvRecoveredForFreeAnnouncement = 7;
// Game events: recovered, and respawned after a suicide recovery.
constexpr int kQvRecoveredEvent = 9;
constexpr int kQvRespawnedEvent = 10;
// The tutorial's gameplay event of a paid recovery.
constexpr int kQvTutorialPaidRecoveryEvent = 10;

// The price of a recovery: the balancing table's credits (0 when missing).
int RecoveryPrice(bool automatic) {
    const IVehicleRace* race = Vehicles_GetRace();
    if (!race) return 0;
    return static_cast<int>(race->GetBalancingField(automatic ? kQvAutomaticRecoveryTable : kQvRecoveryTable, kQvCreditsField));
}

bool IsTutorialsVehicle(const CVehicle* vehicle) {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->GetTutorialVehicle() == vehicle;
}

}  // namespace

// ---- Permission and payment --------------------------------------------------------------------------------

bool CVehicle::CanPayForRecovery(bool automatic) const {
    if (m_powerups && m_powerups->HasActive(kQvFreeRecoveryPowerup)) return true;
    if (IsOutsideNetworkRace()) return true;
    return !m_owner || m_owner->CanAfford(RecoveryPrice(automatic));
}

bool CVehicle::CanRecover(bool wobble) const {
    const CRecoveryParameters* parameters = CRecoveryParameters::Current();
    const qvDynSimpleObject* body = GetBody();
    const float speed = body ? qv_V3_Length(body->velocity) : 0.0f;
    const CRecoveryController& recovery = *m_recoveryController;
    if (wobble) {
        if (recovery.IsTiltedInAir()) return false;
        const float up = body ? body->worldMatrix.m[1][1] : 1.0f;
        if (!parameters || up > parameters->CosMinTilt) return false;
        if (!(speed < parameters->MaxSpeedAtWhichYouCanWobbleRecover)) return false;
        return recovery.IsEligible(true, true);
    }
    const IVehicleRace* race = Vehicles_GetRace();
    const bool session = race && race->IsInNetworkSession();
    const bool restricted = parameters && (session ? parameters->RestrictRecoveryInMP : parameters->RestrictRecoveryInSP);
    if (!restricted) return true;
    if (speed < parameters->MaxSpeedAtWhichYouCanFullRecover) return true;
    return recovery.IsHighAboveGround();
}

// ---- Placement ---------------------------------------------------------------------------------------------

void CVehicle::PlaceAtRecoveryRecord(const RecoveryRecord& record) {
    IVehicleRace* race = Vehicles_GetRace();
    const float heading = RecoveryRecord_DecodeHeading(record.heading);
    const float trailerHeading = RecoveryRecord_DecodeHeading(record.trailerHeading);
    if (!CanPayForRecovery(record.automatic != 0)) {
        if (!record.suicide) {
            if (m_owner) m_owner->Announce(VehicleText_Localise(kRecoveryCancelledText), kRecoveryPlainAnnouncement);
            return;
        }
        // A suicide that cannot be paid for respawns the player instead.
        m_respawn = {heading, trailerHeading, record.position, record.trailerPosition};
        if (race) race->PushPlayerGameEvent(kQvRespawnedEvent, m_owner);
        m_recoveryController->StartGrace();
        if (race && IsTutorialsVehicle(this)) race->QueueTutorialEvent(kQvRespawnedEvent, this);
        return;
    }
    if (race) race->PushPlayerGameEvent(kQvRecoveredEvent, m_owner);
    // The underside of the box comes to rest DropHeight above the recorded point.
    const CRecoveryParameters* parameters = CRecoveryParameters::Current();
    qvDynSimpleObject* body = GetBody();
    const float lowest = body && body->shape ? body->shape->bounds.min.y : 0.0f;
    const float lift = (parameters ? parameters->DropHeight : 0.0f) - lowest;
    PlaceAt(record.position.x, record.position.y + lift, record.position.z, heading);
    if (m_towed) {
        if (record.hasTrailer) {
            m_towed->PlaceAt(record.trailerPosition.x, record.trailerPosition.y + lift, record.trailerPosition.z, trailerHeading);
        } else {
            m_towed->PlaceAt(record.position.x, record.position.y + lift, record.position.z, heading);
        }
    }
    NoteInteraction();
    if (body) {
        qv_Physics_ZeroVelocitySingle(body);
        qv_Physics_ClearFrameState(body);
    }
    for (std::uint32_t& word : m_motionRecord) word = 0;
    SetFlag6(false);
    // A replay clears the body's contact state of the frame again here.
    if (qvARSessionType* type = Vehicles_GetShared().recoveryType) qv_AR_RecordEvent(type, this, nullptr);
    if (!IsHumanDriven() || IsOutsideNetworkRace()) return;
    // An active free recovery voucher is used instead of the credits.
    if (m_powerups && m_powerups->UseOnce(kQvFreeRecoveryPowerup)) {
        if (m_owner) m_owner->Announce(VehicleText_Localise(kQvRecoveredForFreeText), kQvRecoveredForFreeAnnouncement);
        return;
    }
    // A price of nothing is not charged: the player's charges are at least 50.
    const float scale = race ? race->GetCreditScale() : 1.0f;
    const int charge = static_cast<int>(static_cast<float>(RecoveryPrice(record.automatic != 0)) * scale);
    if (charge > 0 && m_owner) m_owner->ChargeCredits(charge, kQvRecoveryChargeKind);
    if (race && IsTutorialsVehicle(this)) race->AddTutorialGameplayEvent(kQvTutorialPaidRecoveryEvent);
}

// ---- The network client's requests -------------------------------------------------------------------------

void CVehicle::SendRecoveryRequest(const RecoveryRecord& record) {
    std::uint8_t bytes[kRecoveryRecordSize];
    RecoveryRecord_Write(record, bytes);
    QueueInputEvent(kVehicleEventRecoveryRequest, bytes, kRecoveryRecordSize);
}

void CVehicle::SendRecoveryCancel(const RecoveryRecord& record) {
    std::uint8_t bytes[kRecoveryRecordSize];
    RecoveryRecord_Write(record, bytes);
    QueueInputEvent(kVehicleEventRecoveryCancel, bytes, kRecoveryCancelSize);
}

// ---- Small queries -----------------------------------------------------------------------------------------

float CVehicle::RecoverDelaySeconds() const { return static_cast<float>(m_recoveryController->GetRecoverDelay()) * 0.001f; }

QV::Lump* CVehicle::FindWorldRoot() const {
    const IVehicleRace* race = Vehicles_GetRace();
    if (QV::Lump* root = race ? race->GetWorldRoot() : nullptr) return root;
    const QV::Lump* lump = GetVehicleLump();
    QV::Lump* scene = lump ? lump->parent : nullptr;
    while (scene && scene->parent) scene = scene->parent;
    return scene;
}

bool CVehicle::IsInPlay() const {
    const QV::Lump* lump = GetVehicleLump();
    return lump && lump->physicsObject && (lump->flags & kVehicleLumpShownFlag) && !(lump->flags & kVehicleLumpHiddenFlag);
}
