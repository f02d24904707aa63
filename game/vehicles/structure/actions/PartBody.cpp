#include "game/vehicles/structure/actions/PartBody.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartCollisionShape.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr int kSqueakSoundCategory = 4;
constexpr int kSqueakSoundSubType = 1;
// The replay clock is in seconds; the nudge keeps a whole millisecond from rounding down.
constexpr float kReplayClockMs = 1000.0f;
constexpr float kReplayClockNudge = 0.0001f;
// The global generator's draws are 15 bits.
constexpr float kDrawRange = 32768.0f;
// A body this long at rest is taken as settled.
constexpr float kFrozenRestTime = 10000.0f;

qvPhysicsObject* BodyOf(const CVehiclePart* part) { return part->lump ? part->lump->physicsObject : nullptr; }

// A car part's recorded body is in the world only while the part hangs or has come off: without a record
// of a time it came off since, and the car's damage log (which holds every step a rewind can reach) puts
// it back on the car when the world goes back there. Without this one fallen bumper kept the whole world
// from going back to the steps a car's late controls changed.
class CarPartRewindListener final : public qvLumpDynamicsListener {
public:
    bool LeavesWorldInRewindTo(QV::Lump* lump, std::int32_t time_ms) override {
        (void)lump;
        (void)time_ms;
        return Damage_IsNetworkRace();
    }
};

qvLumpDynamicsListener* PartRewindListener() {
    static CarPartRewindListener listener;
    return &listener;
}

}  // namespace

PartSqueakSound Part_SqueakSoundAt(float omega, const CGameParameters& game) {
    PartSqueakSound sound;
    const float lo = static_cast<float>(game.JointedPartSounds_MinSqueakOmega);
    const float hi = static_cast<float>(game.JointedPartSounds_MaxSqueakOmega);
    // Equal thresholds would divide by zero: every squeak is then the loudest.
    sound.t = hi > lo ? std::min((omega - lo) / (hi - lo), 1.0f) : 1.0f;
    const float volume = static_cast<float>(game.JointedPartSounds_MinSqueakVolume) +
                         static_cast<float>(game.JointedPartSounds_MaxSqueakVolume - game.JointedPartSounds_MinSqueakVolume) * sound.t;
    sound.gain = volume >= 0.0f ? 1.0f : std::pow(10.0f, volume / 20.0f);
    const float pitch = static_cast<float>(game.JointedPartSounds_MinSqueakPitch) +
                        static_cast<float>(game.JointedPartSounds_MaxSqueakPitch - game.JointedPartSounds_MinSqueakPitch) * sound.t;
    sound.pitchFactor = std::pow(2.0f, pitch / 12.0f);
    return sound;
}

std::int32_t Part_SqueakClockMs() {
    if (qv_AR_IsPlayingBack()) return static_cast<std::int32_t>(qv_AR_GetReplayTime() * kReplayClockMs + kReplayClockNudge);
    // left out(netsync): the network game's clock when the game runs on it (network clock mode 2 or more):
    // the mode is named only and nothing in the game sets it to 2, so the mechanics clock serves.
    return qv_Time_GetMechanicsMs();
}

void Part_ScheduleSqueak(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Part_ScheduleSqueak needs its part");
    const CGameParameters* game = GameParameters_Current();
    if (!game) return;
    float gap = static_cast<float>(game->JointedPartSounds_MinSqueakGap);
    if (game->JointedPartSounds_MinSqueakGap != game->JointedPartSounds_MaxSqueakGap) {
        const float lo = static_cast<float>(std::min(game->JointedPartSounds_MinSqueakGap, game->JointedPartSounds_MaxSqueakGap));
        const float hi = static_cast<float>(std::max(game->JointedPartSounds_MinSqueakGap, game->JointedPartSounds_MaxSqueakGap));
        gap = lo + (hi - lo) * static_cast<float>(qv_RandomRaw()) / kDrawRange;
    }
    part->nextSqueakTime = static_cast<std::int32_t>(static_cast<float>(Part_SqueakClockMs()) + gap);
}

void Part_Squeak(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Part_Squeak needs its part");
    if (Part_SqueakClockMs() < part->nextSqueakTime) return;
    const CGameParameters* game = GameParameters_Current();
    qvPhysicsObject* body = BodyOf(part);
    if (!game || !body) return;
    qvV3 spin{};
    qv_Physics_GetWorldAngularVelocity(body, &spin);
    const float omega2 = spin.x * spin.x + spin.y * spin.y + spin.z * spin.z;
    const float least = static_cast<float>(game->JointedPartSounds_MinSqueakOmega);
    if (omega2 < least * least) return;
    Part_ScheduleSqueak(part);
    const PartSqueakSound sound = Part_SqueakSoundAt(std::sqrt(omega2), *game);
    if (part->structure) {
        CrashSounds_Play(&part->structure->crashSounds, kSqueakSoundCategory, kSqueakSoundSubType, part,
                         part->massFigure, sound.gain, sound.pitchFactor);
    }
}

float Part_BodyMassFor(float body_mass, float configured_mass, const qvBox& bounds, float density) {
    if (body_mass != 0.0f) return body_mass;
    if (configured_mass != 0.0f) return configured_mass;
    const float volume = (bounds.max.x - bounds.min.x) * (bounds.max.y - bounds.min.y) * (bounds.max.z - bounds.min.z);
    return std::max(volume * density, kPartMinimumVolumeMass);
}

void Part_SetUpBody(CVehiclePart* part) {
    if (!part->lump) return;
    if (!part->attachmentLump) part->attachmentLump = part->lump->parent;
    qvShape* shape = Part_GetCollisionShape(part);
    const qvBox& bounds = shape->bounds;
    const CGameParameters* game = GameParameters_Current();
    const float mass = Part_BodyMassFor(part->bodyMass, part->parameters.Mass, bounds, game ? game->Damage_DefaultPartDensity : 0.0f);
    part->bodyMass = mass;
    part->massFigure = mass;
    const qvV3 centre{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                      (bounds.min.z + bounds.max.z) * 0.5f};
    const qvV3& configured = part->parameters.CentreOfMass;
    const bool given = configured.x != 0.0f || configured.y != 0.0f || configured.z != 0.0f;
    const qvV3 at = given ? configured : centre;
    part->centreOffset = {at.x - centre.x, at.y - centre.y, at.z - centre.z};
    // A mirrored lump (negative determinant) marks itself and everything below it as mirrored.
    if (part->lump && qv_M34_Determinant(part->lump->localMatrix, nullptr) < 0.0f) {
        QV::Lump::SetMirroredRecursive(part->lump);
    }
    VehiclePart_InsertNullLumpIfScaled(part);
    QV::Lump* carrier = part->lump;
    if (!carrier->physicsObject) {
        qv_Lump_CreatePhysics(carrier, shape, nullptr);
        qvPhysicsObject* body = carrier->physicsObject;
        const IVehicleRace* race = Vehicles_GetRace();
        if (race && race->IsNetworked()) {
            body->flags |= kQvPhysRecordState;
            if (!carrier->dynamicsListener) carrier->dynamicsListener = PartRewindListener();
        }
        body->groupMasks[0] = static_cast<std::uint32_t>(part->index);
    } else {
        qv_Physics_SetShape(carrier->physicsObject, shape);
    }
}

float Part_AttenuateRestitution(float restitution, float attenuator) {
    // An attenuator of 0 would divide by zero: the restitution is kept.
    if (attenuator == 0.0f) return restitution;
    return restitution >= 1.0f ? (restitution - 1.0f) / attenuator + 1.0f : 1.0f - (1.0f - restitution) / attenuator;
}

qvV3 Part_LaunchVelocity(const qvV3& velocity, float restitution) {
    qvV3 v = velocity;
    if (v.y < 0.0f) v.y = 0.0f;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (restitution != 0.0f && speed > kPartLaunchSpeedCap) {
        const float scale = kPartLaunchSpeedCap / speed;
        v = {v.x * scale, v.y * scale, v.z * scale};
    }
    return v;
}

void Part_ApplyRestitution(CVehiclePart* part, float restitution) {
    QV_ASSERT_MSG(part, "Part_ApplyRestitution needs its part");
    if (part->substance != 0) {
        qv_Substance_SetRestitution(part->substance, restitution);
    } else {
        qvSubstanceDesc description{};
        qv_Substance_GetDescription(&description, 0);
        description.restitution = restitution;
        Vehicles_NameSubstance(part->substanceName.data());
        description.name = part->substanceName.data();
        part->substance = qv_Substance_Add(description);
    }
    if (qvPhysicsObject* body = BodyOf(part)) qv_Physics_SetSubstance(body, part->substance);
}

void Part_ReleaseSubstance(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Part_ReleaseSubstance needs its part");
    if (part->substance != 0) {
        qv_Substance_Remove(part->substance);
        part->substance = 0;
        if (qvPhysicsObject* body = BodyOf(part)) qv_Physics_SetSubstance(body, 0);
    }
    part->substanceName.fill('\0');
}

qvM34 Part_GetRestWorldMatrix(CVehiclePart* part) {
    qvM34 result;
    qv_M34_SetIdentity(&result);
    for (CVehiclePart* walk = part; walk; walk = walk->parent) {
        const qvPhysicsObject* body = BodyOf(walk);
        if (body && (!walk->parent || body->world)) {
            qvM34 placed;
            qv_M34_Mul(&placed, result, body->worldMatrix);
            return placed;
        }
        qvM34 placed;
        qv_M34_Mul(&placed, result, walk->restLocalMatrix);
        result = placed;
    }
    return result;
}

void Part_FreezeBody(CVehiclePart* part) {
    qvPhysicsObject* body = BodyOf(part);
    if (!body) return;
    // left out(physics): the body's two rest timers set to kFrozenRestTime: the physics lists two rest timers
    // among the fields the game writes without saying what they time; the body rests by its own rest count.
    (void)kFrozenRestTime;
    if (!body->frozen) {
        if (body->flags & kQvPhysDynamic) {  // a simulated body stops through its motion, not a halt
            qv_Physics_StopMotion(body);
        } else {
            qv_Physics_Halt(part->lump, true);
            qv_Physics_Freeze(body);
        }
    }
    body->frozen = 1;
    body->atRest = 1;
}
