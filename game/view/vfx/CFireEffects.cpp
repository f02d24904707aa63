/*
 * Turns a vehicle's loss of health into smoke and, at full density, into fire, heat haze and soot.
 * BindControls builds the fire lump with the smoke lump under it and must come before Setup, which
 * pins the fire to the engine part. Update derives m_density from the health only when the health
 * changes and otherwise keeps it: 0 shows nothing, anything above it smokes, and exactly 1 burns.
 * m_visible and m_burning remember what has been started, so effects start and stop on a change
 * and not on every step.
 */
#include "game/view/vfx/CFireEffects.h"

#include <strings.h>

#include <string>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/network/ScriptTable.h"
#include "game/graphics/HazeVolume.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The effect name the vehicles' default configuration gives under the field ("" without one).
std::string ConfiguredEffect(const char* field) {
    const VehicleDefaultConfig* config = Vehicles_GetShared().defaultConfig;
    CLuaSimpleScript* table = config ? config->GetTable() : nullptr;
    // A missing configuration, table or field, or a field that is no string, ends as an empty
    // name. MakeEffectLump then sets no effect on the instance.
    if (!table) return {};
    const QV::CDataObject* node = ScriptTable_GetField(table, field);
    return node && node->GetType() == QV::CDataObject::kString ? node->GetString() : std::string();
}

qvV3 LumpWorldPosition(const QV::Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

QV::VFXInstance* MakeEffectLump(const char* lumpName, const std::string& effect, QV::Lump*& lump) {
    auto* instance = new QV::VFXInstance();
    lump = QV::Lump::CreateWithObject(lumpName, instance);
    instance->Release();  // the lump holds it
    if (!effect.empty()) instance->SetEffect(effect.c_str());
    return instance;
}

}  // namespace

CFireEffects::CFireEffects() : CFireEffects(nullptr) {
    // The delegated constructor has already run here, so the emitters are initialised before they
    // are named.
    qv_AudioEmitter_SetDebugName(&m_smokeEmitter, "CFireEffects::mSmokeEmitter");
    qv_AudioEmitter_SetDebugName(&m_fireEmitter, "CFireEffects::mFireEmitter");
}

CFireEffects::CFireEffects(const char*) {
    qv_AudioEmitter_Init(&m_smokeEmitter);
    qv_AudioEmitter_Init(&m_fireEmitter);
}

CFireEffects::~CFireEffects() {
    if (m_haze) m_haze->Stop();
    m_haze.reset();
    // This object deletes the fire lump itself, although the lump hangs under the vehicle's. The
    // two effect instances are held by these lumps, so their pointers must not be used after this.
    delete m_fireLump;  // the smoke lump with it
    m_fireLump = nullptr;
    m_smokeLump = nullptr;
    m_engineAnchor.reset();
    qv_AudioEmitter_Destroy(&m_fireEmitter);
    qv_AudioEmitter_Destroy(&m_smokeEmitter);
}

// While this is false the start and stop helpers leave both the emitters and the sound pointers
// untouched, so the two stay in step.
bool CFireEffects::SoundsAllowed() { return qv_Physics_GetResimulationMode() == 0; }

void CFireEffects::StartEffect(QV::VFXInstance* instance) {
    // An instance without an effect (a name the effects do not know) is never queued.
    if (!instance || !instance->effect || qv_AR_IsPlayingBack()) return;
    // Only a start still pending is filtered out; an effect already running would be queued again.
    // Callers therefore guard with m_visible and m_burning.
    if (instance->state.load() == QV::VFXInstance::kStartPending) return;
    instance->QueueStart();
}

float CFireEffects::DensityFor(float health, bool wrecked, float start, float lowest, float most) {
    if (wrecked) return 1.0f;
    // A start of low intensity of 0 (or less) has no band to smoke in.
    if (!(start > 0.0f) || !(health < start)) return 0.0f;
    return (start - health) / start * (most - lowest) + lowest;
}

void CFireEffects::BindControls() {
    // The fire lump doubles as the mark that binding is done, so a second call neither builds a
    // second pair of lumps nor attaches the emitters again.
    if (!rig || m_fireLump) return;
    QV::Lump* lump = rig->GetBody() ? rig->GetBody()->lump : nullptr;
    if (lump && (lump->ownerType & 0xFFu) == kVehicleLumpOwnerType) m_vehicle = static_cast<CVehicle*>(lump->owner);
    m_vehicleLump = lump;
    qv_AudioEmitter_Attach(&m_smokeEmitter, lump);
    qv_AudioEmitter_Attach(&m_fireEmitter, lump);
    m_fireEffect = MakeEffectLump("fire", ConfiguredEffect("fire_effect"), m_fireLump);
    // A provisional height, with x and z unchanged. It stays in force for a vehicle without an
    // "Engine" part, since Setup then returns before placing the fire.
    m_fireLump->SetPosition({m_fireLump->localMatrix.m[3][0], kBoundHeight, m_fireLump->localMatrix.m[3][2]});
    m_smokeEffect = MakeEffectLump("firesmoke", ConfiguredEffect("fire_smoke"), m_smokeLump);
    m_fireLump->AttachChild(m_smokeLump);
    if (lump) lump->AttachChild(m_fireLump);
    // The effect gets the member's address once, so Update only has to write m_density to change
    // the smoke.
    m_smokeEffect->BindParameter("density", &m_density, QV::kVFXParameterFloat);
    m_haze = std::make_unique<HazeVolume>(HazeVolume::NativeDefaults{});
}

void CFireEffects::HandleCommand(const char* command) {
    if (!command) return;
    if (strcasecmp(command, "setup") == 0) Setup();
    else if (strcasecmp(command, "respawn") == 0) Extinguish();
    else if (strcasecmp(command, "cleanup") == 0) Cleanup();
}

void CFireEffects::Setup() {
    if (m_setupDone) return;
    // Set before the checks, so a set-up that finds no vehicle or engine is not tried again.
    m_setupDone = 1;
    if (!m_vehicle || !m_fireLump) return;
    m_enginePart = VehiclePart_FindByName(m_vehicle->structure.GetRootPart(), "Engine");
    if (!m_enginePart) return;
    // The fire sits at the middle of the engine's box in the car's space (the fire lump's parent's).
    const qvBox& box = m_enginePart->carBounds;
    // Midpoint on each axis: a box from x = -0.5 to x = 1.5 puts the fire at x = 0.5.
    const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    m_engineAnchor = std::make_unique<PartAnchor>();
    PartAnchor_Bind(m_engineAnchor.get(), &m_vehicle->structure, centre, nullptr);
    m_anchorPoint = centre;
    m_fireLump->SetPosition(centre);
}

void CFireEffects::Cleanup() {
    if (m_visible) {
        if (m_fireEffect) m_fireEffect->Stop(1);
        if (m_smokeEffect) m_smokeEffect->Stop(1);
        if (m_haze) m_haze->Stop();
        m_visible = 0;
    }
    m_engineAnchor.reset();
    // The fire lump is detached but not deleted. m_fireLump stays set, so the destructor still
    // frees it and BindControls makes no second one.
    if (m_fireLump) m_fireLump->Detach();
    qv_AudioEmitter_Clear(&m_smokeEmitter);
    qv_AudioEmitter_Clear(&m_fireEmitter);
    m_smokeSound = nullptr;
    m_fireSound = nullptr;
}

void CFireEffects::StartSmokeSound() {
    // The pointer marks a sound as started, which lets Update call this whenever the damage grows
    // without stacking sounds on the emitter.
    if (!SoundsAllowed() || m_smokeSound) return;
    m_smokeSound = qv_AudioEmitter_PlayByName(&m_smokeEmitter, "vehicle_smoke", qv_AudioEmitter_FindFreeSlot(&m_smokeEmitter));
}

void CFireEffects::StopSmokeSound() {
    if (!SoundsAllowed()) return;
    qv_AudioEmitter_Clear(&m_smokeEmitter);
    m_smokeSound = nullptr;
}

void CFireEffects::StartFireSound() {
    if (!SoundsAllowed() || m_fireSound) return;
    m_fireSound = qv_AudioEmitter_PlayByName(&m_fireEmitter, "vehicle_fire_start", qv_AudioEmitter_FindFreeSlot(&m_fireEmitter));
}

void CFireEffects::StopFireSound() {
    if (!SoundsAllowed()) return;
    qv_AudioEmitter_Clear(&m_fireEmitter);
    m_fireSound = nullptr;
}

// Leaves the smoke alone, because Update also uses this when the density drops below 1 but the car
// still smokes.
void CFireEffects::StopFire() {
    if (m_fireEffect) m_fireEffect->Stop(0);
    if (m_haze) m_haze->Stop();
}

void CFireEffects::Extinguish() {
    if (!m_visible) return;
    if (m_burning) {
        StopFire();
        StopFireSound();
        StopSmokeSound();
    }
    if (m_smokeEffect) m_smokeEffect->Stop(0);
    m_visible = 0;
    m_burning = 0;
    m_density = 0.0f;
    // Taking the last health back to 1 makes the next Update see a car that is still damaged as
    // newly damaged and work out its density afresh.
    m_lastHealth = 1.0f;
}

// Health is what the systems damage leaves: a level of 0.3 gives 0.7. Without a vehicle it is 1,
// which never smokes.
float CFireEffects::HealthNow() const { return m_vehicle ? 1.0f - m_vehicle->GetSystemsDamageLevel() : 1.0f; }

void CFireEffects::AddSoot() {
    VehicleDecal* decal = m_vehicle ? m_vehicle->GetDecal() : nullptr;
    if (!decal || !m_vehicleLump || !m_fireLump) return;
    // Near the fire, a little above it in the car's frame (the world's up seen from the car).
    const qvM34& car = m_vehicleLump->localMatrix;
    const qvM34& fire = m_fireLump->localMatrix;
    // Column 1 of the car's rotation is the world's y axis in the car's frame. On a level car it
    // is (0, 1, 0), so the point lies one unit over the fire; on a car on its side the same sum
    // still goes up in the world. The random terms then spread it on each axis.
    qvV3 point{fire.m[3][0] + car.m[0][1], fire.m[3][1] + car.m[1][1], fire.m[3][2] + car.m[2][1]};
    point.x += qv_RandomFloatSigned(1.0f) * qv_RandomUnit();
    point.y += qv_RandomFloatSigned(1.0f) * qv_RandomUnit();
    point.z += qv_RandomFloatSigned(1.0f) * qv_RandomUnit();
    decal->AddSoot(point);
}

void CFireEffects::FollowEngine() {
    if (!m_enginePart || !m_fireLump || !m_vehicleLump) return;
    if (m_engineAnchor && PartAnchor_Update(m_engineAnchor.get(), &m_anchorPoint)) {
        m_fireLump->SetPosition(PartAnchor_GetPosition(m_engineAnchor.get()));
    }
    // Upright whatever way the car faces: the car's turn taken back.
    qvM34 matrix = m_fireLump->localMatrix;
    const qvM34& car = m_vehicleLump->localMatrix;
    for (int r = 0; r < 3; ++r) {
        // For a pure rotation the transpose is the inverse, so it cancels the car's turn once the
        // lumps are combined. Only the upper three rows change; the position, copied after the
        // anchor moved the lump, is kept.
        for (int c = 0; c < 3; ++c) matrix.m[r][c] = car.m[c][r];
    }
    m_fireLump->SetMatrix(matrix);
}

void CFireEffects::Update() {
    if (!m_vehicleLump || !m_fireLump) return;
    const qvPhysicsObject* body = m_vehicleLump->physicsObject;
    if (body && body->frozen) return;
    if ((m_vehicleLump->flags & kHiddenFlag) || !(m_vehicleLump->flags & 0x1u) || qv_AR_IsPlayingBack()) return;

    if (body) {
        const float w = body->submerged;
        const qvV3 n{body->waterPlane.x, body->waterPlane.y, body->waterPlane.z};
        // Fully submerged puts the fire out without looking at the plane. Partly submerged, it
        // goes out once the fire lump is less than kQuenchHeight above the water plane.
        if (w > 0.0f && (w >= 1.0f || qv_V3_Dot(n, LumpWorldPosition(m_fireLump)) - body->waterPlane.w < kQuenchHeight)) {
            if (m_visible && SoundsAllowed()) qv_SoundSet_PlayOnLump(nullptr, "fire_quench", m_vehicleLump);
            Extinguish();
            // Extinguish may have set the last health to 1. Storing the present value keeps the
            // same old damage from relighting the smoke when the car leaves the water; only a
            // further loss does.
            m_lastHealth = HealthNow();
            return;
        }
    }

    const float health = HealthNow();
    if (health != m_lastHealth) {
        if (health > m_lastHealth) {
            // Any rise in health ends the smoke, even if the health is still under the start
            // threshold: going from 0.2 to 0.3 gives density 0 until the next loss.
            m_density = 0.0f;
            StopSmokeSound();
        } else {
            const bool ai = m_vehicle && (m_vehicle->GetPlayerKind() == 3 || m_vehicle->GetPlayerKind() == 4);
            const CGameParameters* p = GameParameters_Current();
            // Without game parameters all three values are 0, for which DensityFor returns 0
            // unless the vehicle is wrecked.
            const float start = p ? (ai ? p->Damage_Smoke_AI_StartOfLowIntensity : p->Damage_Smoke_Human_StartOfLowIntensity) : 0.0f;
            const float lowest = p ? (ai ? p->Damage_Smoke_AI_LowestIntensity : p->Damage_Smoke_Human_LowestIntensity) : 0.0f;
            const float most = p ? (ai ? p->Damage_Smoke_AI_MaxIntensityBeforeWastage : p->Damage_Smoke_Human_MaxIntensityBeforeWastage)
                                 : 0.0f;
            const bool wrecked = m_vehicle && m_vehicle->IsWrecked();
            m_density = DensityFor(health, wrecked, start, lowest, most);
            if (!wrecked) {
                if (m_density > 0.0f) StartSmokeSound();
                else StopSmokeSound();
            }
        }
    }

    // Exact comparison works because DensityFor and the resets return or assign a literal 0 for no
    // smoke, and a wreck gets a literal 1 for the fire test below.
    if (m_density == 0.0f) {
        Extinguish();
    } else {
        if (m_density == 1.0f && qv_RandomChanceInt(kSootChance)) AddSoot();
        if (!m_visible) {
            StartEffect(m_smokeEffect);
            m_visible = 1;
        }
        const qvV3 fireAt = LumpWorldPosition(m_fireLump);
        // The haze sits one unit above the fire along the world's y. It is played once when the
        // fire starts and afterwards only moved.
        const qvV3 hazeAt{fireAt.x, fireAt.y + 1.0f, fireAt.z};
        if (m_density == 1.0f) {
            if (!m_burning) {
                StartEffect(m_fireEffect);
                StartFireSound();
                if (m_haze) m_haze->Play(hazeAt);
                m_burning = 1;
            } else if (m_haze) {
                m_haze->SetWorldPos(hazeAt);
            }
        } else if (m_burning) {
            StopFire();
            StopFireSound();
            m_burning = 0;
        }
        FollowEngine();
    }
    // Has to follow Extinguish, which may leave the last health at 1; the next step would
    // otherwise take an unchanged health for a new loss.
    m_lastHealth = health;
    // The loop follows the start once the emitter has nothing left to play.
    if (SoundsAllowed() && m_fireSound && !qv_AudioEmitter_IsBusy(&m_fireEmitter)) {
        m_fireSound = qv_AudioEmitter_PlayByName(&m_fireEmitter, "vehicle_fire", qv_AudioEmitter_FindFreeSlot(&m_fireEmitter));
    }
}

qvDynRigAttachment* FireEffects_MakeForVehicle() { return new CFireEffects(); }
