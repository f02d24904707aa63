/*
 * Shows a car's driver as a skinned figure that sits and animates, is squeezed by the crumpling
 * seat box, is thrown out as a rag doll, walks back or is swapped for a gib model. Step functions
 * drive the state from Seated through Ejecting and Flung to Lying and back. AdvanceAnimation picks
 * the frame's clip and refreshes the palette, which runs OnBoneMatrices, where the pose is bent to
 * the car. Both paths share the state, the time stamp and the restore request. State, lean and gib
 * changes are also recorded, and the replay plays them in either direction.
 */
#include "game/race/driver/CGraphicalVehicleDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_BoneEditing.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/physics/solver/qv_BodyContactList.h"
#include "engine/system/jobs/qv_PedLock.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/RaceActivity.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/race/CGameRace.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The bone's rest (bind) matrix in the figure's frame.
qvM34 FigureRestMatrix(const QV::ModelSkeletonBone& bone) {
    // Matrices here hold the axes in rows 0 to 2 and the position in row 3, and points are
    // multiplied as row vectors.
    qvM34 m;
    qv_M34_FromQuat(&m, qvQuat{bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]}, false);
    m.m[3][0] = bone.position.x;
    m.m[3][1] = bone.position.y;
    m.m[3][2] = bone.position.z;
    return m;
}

// Indexed by seat number; GetSeatLumpName guards the range.
constexpr const char* kQvSeatLumpNames[2] = {"driver", "driver_01"};
// The replay's limit on the types' items and their reverse mode.
constexpr std::int32_t kQvDriverReplayWindow = 500000;
constexpr int kQvDriverReplayReverseMode = 1;
// A thrown figure is pushed along with its car for this long after it left.
constexpr std::int32_t kQvPushMs = 1000;
// A strength above every smash level: the ejection part goes to its worst step.
constexpr float kQvEjectSmashStrength = 1000.0f;
// The body form's slots of the arms' upper and lower bones.
constexpr int kLeftArmSlot = 4, kRightArmSlot = 5, kLeftForearmSlot = 12, kRightForearmSlot = 13;
// The hands and the fingers (a driver's body form maps its fingers): the wrists and the hand ends of the
// arms that hold the steering wheel.
constexpr int kLeftHandSlot = 15, kRightHandSlot = 16, kLeftFingerSlot = 17, kRightFingerSlot = 18;
// The grip points sit this far beyond the wheel's sides, and this far behind its plane.
constexpr float kQvGripSideOffset = 0.02f, kQvGripDepth = 0.01f;

// ---- Replay types ------------------------------------------------------------------------------------

struct DriverReplayTypes {
    // Held while the pointers and the generation are read or written, so a reader cannot see a new
    // generation beside old pointers.
    std::mutex lock;
    // The recorder's type generation at the time of registration. The pointers below count as
    // valid only while it equals the recorder's current one.
    std::uint32_t generation = 0;
    qvARSessionType* stateChange = nullptr;
    qvARSessionType* leanChange = nullptr;
    qvARSessionType* gib = nullptr;
};

// A function-local static: it is built on first use, and the language makes that first use
// thread-safe.
DriverReplayTypes& FigureReplayTypes() {
    static DriverReplayTypes types;
    return types;
}

// Masking leaves an untagged pointer unchanged, so the same helper serves state changes (no tag),
// leans (bit 0 is the channel) and gibs (bit 0 is the direction). A tagged null comes out as null
// again.
CGraphicalVehicleDriver* FigureFigureOf(void* object) {
    // The gib event's object carries its direction in bit 0 (objects are at least 2-byte aligned).
    return reinterpret_cast<CGraphicalVehicleDriver*>(reinterpret_cast<std::uintptr_t>(object) & ~std::uintptr_t{1});
}

void FigurePlayStateChange(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    CGraphicalVehicleDriver* figure = FigureFigureOf(object);
    if (!figure || !payload) return;
    figure->PlayStateChange(DriverStateChange_Read(static_cast<const std::uint8_t*>(payload)), direction > 0.0f);
}

// The payload is new time, new value, old time, old value, four bytes each, as RecordLeanChange
// writes it. If a channel went from 2 at 400 ms to 5 at 1000 ms, playing forwards sets 5 at 1000
// and playing backwards sets 2 at 400.
void FigurePlayLeanChange(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    CGraphicalVehicleDriver* figure = FigureFigureOf(object);
    if (!figure || !payload) return;
    const auto* in = static_cast<const std::uint8_t*>(payload);
    std::int32_t newTime, oldTime;
    float newValue, oldValue;
    // Copied byte by byte because nothing here promises that the payload is aligned for a 32-bit
    // read.
    std::memcpy(&newTime, in, 4);
    std::memcpy(&newValue, in + 4, 4);
    std::memcpy(&oldTime, in + 8, 4);
    std::memcpy(&oldValue, in + 12, 4);
    const bool forwards = direction > 0.0f;
    // Bit 0 of the object pointer names the lean channel, since the payload has no room set aside
    // for it.
    const bool second = (reinterpret_cast<std::uintptr_t>(object) & 1u) != 0;
    const float value = forwards ? newValue : oldValue;
    const std::int32_t time = forwards ? newTime : oldTime;
    if (second) figure->SetLeanChannel1(value, time);
    else figure->SetLeanChannel0(value, time);
}

void FigurePlayGib(qvARSessionType*, const void*, const qvARBlendContext*, void* object, float direction) {
    CGraphicalVehicleDriver* figure = FigureFigureOf(object);
    if (!figure) return;
    const bool gib = (reinterpret_cast<std::uintptr_t>(object) & 1u) != 0;
    // The tag says what was recorded and the direction whether to do or undo it. A recorded gib
    // played forwards gibs and played backwards ungibs; a recorded ungib does the reverse.
    if (gib == (direction > 0.0f)) figure->Gib();
    else figure->Ungib();
}

// Registers the three types once per recorder set-up (the recorder frees every type when it starts again).
void FigureRegisterReplayTypes() {
    DriverReplayTypes& types = FigureReplayTypes();
    std::lock_guard<std::mutex> hold(types.lock);
    // With the recorder in state 0 nothing is registered, and the next figure that is made tries
    // again.
    if (qv_AR_GetState() == 0) return;
    // The same generation means the recorder still owns the types registered earlier; registering
    // again would only add duplicates.
    if (types.stateChange && types.generation == qv_AR_GetSessionTypesGeneration()) return;
    types.generation = qv_AR_GetSessionTypesGeneration();
    types.stateChange = qv_AR_RegisterSessionType(kDriverStateChangeBytes, nullptr, nullptr, &FigurePlayStateChange, 0,
                                                  kQvDriverReplayReverseMode, nullptr, "DriverAnimation", kQvDriverReplayWindow);
    types.leanChange = qv_AR_RegisterSessionType(kDriverLeanChangeBytes, nullptr, nullptr, &FigurePlayLeanChange, 0,
                                                 kQvDriverReplayReverseMode, nullptr, "DriverAnimation", kQvDriverReplayWindow);
    types.gib = qv_AR_RegisterSessionType(0, nullptr, nullptr, &FigurePlayGib, 0, kQvDriverReplayReverseMode, nullptr,
                                          "DriverGibbed", kQvDriverReplayWindow);
}

// The member pointer selects one of the three types. After the recorder has started anew the
// stored pointers refer to freed types, so a generation mismatch yields null, which FigureRecord
// takes as nothing to record.
qvARSessionType* FigureCurrentType(qvARSessionType* DriverReplayTypes::*which) {
    DriverReplayTypes& types = FigureReplayTypes();
    std::lock_guard<std::mutex> hold(types.lock);
    return types.generation == qv_AR_GetSessionTypesGeneration() ? types.*which : nullptr;
}

// Every record of this figure goes through here. Without a type, outside recording or without a
// staging buffer the change is simply not recorded; the figure itself has already changed.
void FigureRecord(qvARSessionType* type, void* object, const void* payload) {
    if (!type || !qv_AR_IsRecording()) return;
    if (qvARStagingBuffer* buffer = qv_AR_BeginRecord(type)) {
        qv_AR_AddItem(buffer, object, payload);
        qv_AR_CommitRecord(buffer);
    }
}

// These four helpers go through memcpy so that fields may sit at unaligned offsets. The bytes are
// in the machine's own order.
void FigureWriteS32(std::uint8_t* out, std::int32_t v) { std::memcpy(out, &v, 4); }
void FigureWriteF32(std::uint8_t* out, float v) { std::memcpy(out, &v, 4); }
std::int32_t FigureReadS32(const std::uint8_t* in) {
    std::int32_t v;
    std::memcpy(&v, in, 4);
    return v;
}
float FigureReadF32(const std::uint8_t* in) {
    float v;
    std::memcpy(&v, in, 4);
    return v;
}

// Takes the dot product of a world direction with each axis row, which undoes the frame's rotation
// as long as its axes are orthonormal. The position is left out, so it suits velocities, not
// points. For a car whose forward row is (1,0,0), a world velocity of (20,0,0) gives a local z of
// 20.
qvV3 FigureToLocal(const qvM34& frame, const qvV3& v) {
    return {v.x * frame.m[0][0] + v.y * frame.m[0][1] + v.z * frame.m[0][2],
            v.x * frame.m[1][0] + v.y * frame.m[1][1] + v.z * frame.m[1][2],
            v.x * frame.m[2][0] + v.y * frame.m[2][1] + v.z * frame.m[2][2]};
}

// A clip that cannot be loaded comes back as null, and the constructor logs it.
qvAnimation* FigureLoadAnimation(const std::string& name) {
    const std::string path = "[#PEDS]\\animations\\" + name;
    return qv_Animation_Load(path.c_str());
}

}  // namespace

// ---- Records -----------------------------------------------------------------------------------------

void DriverStateChange_Write(const DriverStateChangeRecord& record, std::uint8_t* out) {
    // The layout is fixed at 28 bytes: kind at 0, animation time at 4, new stamp at 8, previous
    // stamp at 12 and the launch offset at 16, 20 and 24. DriverStateChange_Read must use the same
    // offsets.
    FigureWriteS32(out, record.kind);
    FigureWriteF32(out + 4, record.animationTime);
    FigureWriteS32(out + 8, record.newStamp);
    FigureWriteS32(out + 12, record.previousStamp);
    FigureWriteF32(out + 16, record.launchOffset.x);
    FigureWriteF32(out + 20, record.launchOffset.y);
    FigureWriteF32(out + 24, record.launchOffset.z);
}

DriverStateChangeRecord DriverStateChange_Read(const std::uint8_t* in) {
    DriverStateChangeRecord record;
    record.kind = FigureReadS32(in);
    record.animationTime = FigureReadF32(in + 4);
    record.newStamp = FigureReadS32(in + 8);
    record.previousStamp = FigureReadS32(in + 12);
    record.launchOffset = {FigureReadF32(in + 16), FigureReadF32(in + 20), FigureReadF32(in + 24)};
    return record;
}

DriverFigureSettings DriverFigureSettings::FromGame() {
    DriverFigureSettings settings;
    const CGameParameters* game = GameParameters_Current();
    // Without game parameters the settings keep the defaults of their own type.
    if (!game) return settings;
    settings.eject.minForwardLoss = game->DriverEjection_MinZVelocityDelta;
    settings.eject.maxSidewaysChange = game->DriverEjection_MaxXVelocityDelta;
    settings.carZSpeed = game->DriverEjection_CarZSpeedMultiplier;
    settings.carYSpeed = game->DriverEjection_CarYSpeedMultiplier;
    settings.headSpeedFactor = game->DriverEjection_AdditionalHeadSpeedMultiplier;
    settings.forwardRoll = game->DriverEjection_ForwardRollSpeed;
    settings.ejectCameraSeconds = game->CameraInCarEjectCamTime;
    settings.repairSeconds = game->GraphicalDriver_RepairTime;
    settings.repairSpeed = game->GraphicalDriver_RepairSpeed;
    settings.repairDistance = game->GraphicalDriver_RepairDistance;
    return settings;
}

// ---- Making ------------------------------------------------------------------------------------------

const char* CGraphicalVehicleDriver::GetSeatLumpName(int index) {
    // Indices other than 0 and 1 give null instead of reading past the table.
    return index == 0 || index == 1 ? kQvSeatLumpNames[index] : nullptr;
}

qvARSessionType* CGraphicalVehicleDriver::GetStateChangeType() { return FigureCurrentType(&DriverReplayTypes::stateChange); }
qvARSessionType* CGraphicalVehicleDriver::GetLeanChangeType() { return FigureCurrentType(&DriverReplayTypes::leanChange); }
qvARSessionType* CGraphicalVehicleDriver::GetGibType() { return FigureCurrentType(&DriverReplayTypes::gib); }

// Builds the figure's body from the ped type and hands it to the constructor. Without a race, a
// ped manager or a matching type the body stays empty and the result is an inert figure, not null.
std::unique_ptr<IVehicleDriverFigure> CGraphicalVehicleDriver::Make(const DriverFigureRequest& request) {
    FigureRegisterReplayTypes();
    CGameRace* race = CGameRace::GetCurrent();
    CPedManager* peds = race ? race->GetPedManager() : nullptr;
    DriverFigureBody body;
    if (peds) {
        PedTypeCache& cache = peds->GetTypeCache();
        CPedType* type = nullptr;
        if (!request.pedTypeOverride.empty()) type = PedTypeCache_Get(cache, request.pedTypeOverride);
        // The override comes first; the figure's own name is the fallback both when no override is
        // given and when the override names a type that the cache does not return.
        if (!type) type = PedTypeCache_Get(cache, request.figureName);
        if (type) {
            body.type = type;
            body.dynamics.reset(type->CreateDriverDynamics(nullptr, nullptr, request.seat));
            // The lump is reached through the dynamics instance, yet the figure deletes it itself,
            // after that instance is gone (see the destructor).
            body.lump = body.dynamics ? body.dynamics->GetLump() : nullptr;
        }
    }
    // Fixed for the figure's lifetime: it decides whether gibbing happens in the step or in the
    // frame, and whether the figure can be ejected.
    const bool networked = race && race->IsNetworked();
    return std::make_unique<CGraphicalVehicleDriver>(request, std::move(body), networked);
}

CGraphicalVehicleDriver::CGraphicalVehicleDriver(const DriverFigureRequest& request, DriverFigureBody body, bool networked)
    : m_request(request), m_body(std::move(body)), m_settings(DriverFigureSettings::FromGame()), m_networked(networked) {
    // A figure may be constructed without Make, so the types are made sure of here as well. After
    // Make this returns early.
    FigureRegisterReplayTypes();
    // The instance holds a plain pointer back to this figure; the destructor clears it.
    if (m_body.dynamics) m_body.dynamics->SetPed(this);
    if (!m_body.lump) return;  // no ped type: an inert figure
    // Loaded up front and kept out of the tree. Gib hangs it under the seat and Ungib takes it off
    // again, so neither has to load anything.
    if (!request.gibModel.empty() && m_body.dynamics) {
        const QV::LumpContext context;
        m_gibModel.reset(QV::Lump::LoadFromFile(request.gibModel.c_str(), context));
    }
    // Gives the first ejection a valid time of the last animation before AdvanceAnimation has run.
    m_lastAnimationMs = qv_Time_GetFrameTimeMs();
    // The body comes from the ped pool placed in the world; seated it rides in the seat's frame (kept
    // world-absolute, its identity matrix put the figure at the world's origin instead of in the car).
    m_body.lump->flags &= ~QV::Lump::WORLD_ABSOLUTE;
    // With an identity local matrix the body's frame is the seat's frame. ApplySeatBox relies on
    // this when it takes bone positions through seatToBox.
    m_body.lump->ResetLocalMatrix();
    HangUnderSeat(m_body.lump);
    if (QV::SkinnedModel* skin = m_body.lump->GetObject() ? m_body.lump->GetObject()->AsSkinnedModel() : nullptr) {
        // From here on a palette rebuild of this skin calls OnBoneMatrices on the figure.
        skin->paletteHook = this;
        const QV::ModelSkeleton* skeleton = skin->Skeleton();
        const CPedBodyForm* form = m_body.type ? m_body.type->GetBodyForm() : nullptr;
        // Without a head bone no pose bones are set and the wheel is not gripped.
        if (skeleton && form && form->SlotBone(CPedBodyForm::kHeadSlot) != CPedBodyForm::kNoBone) {
            // FindPoseBones starts a fresh set, and the two arm searches below add to it, so it
            // has to come first.
            PoseBones bones = FindPoseBones(*skeleton, form->SlotBone(CPedBodyForm::kHeadSlot));
            // The arms' upper and lower bones (the body form's left then right arm slots).
            const auto slot = [form](int number) {
                // Turns the form's marker for a missing bone into -1, which the searches below
                // treat as absent.
                const std::uint8_t bone = form->SlotBone(number);
                return bone == CPedBodyForm::kNoBone ? -1 : static_cast<int>(bone);
            };
            const int upper[2] = {slot(kLeftArmSlot), slot(kRightArmSlot)};
            const int middle[2] = {slot(kLeftForearmSlot), slot(kRightForearmSlot)};
            FindSqueezeArms(*skeleton, upper, middle, &bones);
            const int wrist[2] = {slot(kLeftHandSlot), slot(kRightHandSlot)};
            const int handEnd[2] = {slot(kLeftFingerSlot), slot(kRightFingerSlot)};
            FindGripArms(*skeleton, upper, middle, wrist, handEnd, &bones);
            // The bones are handed over before the grip, because GripWheel works from m_skeleton
            // and m_poseBones.
            SetPoseBones(skeleton, bones);
            // The first figure's hands hold the wheel (the steering-wheel lump's child) while the part is on.
            if (request.steeringWheel) GripWheel(request.steeringWheel->firstChild);
        }
    }
    // The seat rides on the nearest parts of the car's body as it crumples.
    if (m_request.vehicle && m_request.seatAnchor && m_request.vehicleRoot) {
        qvM34 seat;
        QV::Lump::GetRelativeMatrix(&seat, m_request.seatAnchor, m_request.vehicleRoot);
        const qvV3 at{seat.m[3][0], seat.m[3][1], seat.m[3][2]};
        PartAnchor_Bind(&m_seatTracker, &m_request.vehicle->structure, at, nullptr);
        // When no part was found near the seat the tracker stays unbound, and UpdateSeatAnchor
        // then leaves the seat where it is and reports it as present.
        if (m_seatTracker.primaryPart || m_seatTracker.secondaryPart) {
            const qvV3 tracked = PartAnchor_GetPosition(&m_seatTracker);
            // Keeps the gap between the seat and the tracked point, so that binding does not move
            // the seat. With the seat at height 0.50 and the tracked point at 0.45 the gap is
            // 0.05; when the parts sink the point to 0.40, the seat goes to 0.45.
            m_trackerOffset = {at.x - tracked.x, at.y - tracked.y, at.z - tracked.z};
            m_trackerBound = true;
        }
    }
    // The ped type's list names the animations: the main one, the eject one, then the extras.
    if (m_body.type && m_body.type->GetDefinition() && !m_body.mainAnimation) {
        // Clips that came with the body are kept; the list is loaded only when there is no main
        // animation yet.
        const std::vector<std::string>& names = m_body.type->GetDefinition()->Driver.Items;
        for (std::size_t i = 0; i < names.size(); ++i) {
            qvAnimation* clip = FigureLoadAnimation(names[i]);
            if (!clip) {
                if (i == 0) qv_Log("Driver %s cannot load animation %s", m_body.type->GetName().c_str(), names[i].c_str());
                else qv_Log("Driver cannot load animation %s", names[i].c_str());
            }
            // Name 0 is the main clip, name 1 the eject clip, and name k + 2 becomes extra k. An
            // extra that failed to load still takes its slot as null, so the numbering holds;
            // PoseAnimation ignores a null clip.
            if (i == 0) m_body.mainAnimation = clip;
            else if (i == 1) m_body.ejectAnimation = clip;
            else m_body.extraAnimations.push_back(clip);
        }
        // Only clips loaded here belong to the figure, and the destructor destroys them on this
        // flag alone.
        m_body.ownsAnimations = true;
    }
    // Starts the time in the air at zero; otherwise the first choice of animation would see a car
    // that had been off the ground for the whole game time.
    m_lastGroundedTime = qv_Time_GetGameTime();
}

CGraphicalVehicleDriver::~CGraphicalVehicleDriver() {
    if (m_body.lump) {
        if (QV::SkinnedModel* skin = m_body.lump->GetObject() ? m_body.lump->GetObject()->AsSkinnedModel() : nullptr) {
            // Cleared only if the hook is still this figure, so that one set by somebody else in
            // the meantime survives.
            if (skin->paletteHook == this) skin->paletteHook = nullptr;
        }
    }
    // The back pointer goes first, so the instance cannot reach a half-destroyed figure while it
    // is torn down.
    if (m_body.dynamics) m_body.dynamics->SetPed(nullptr);
    if (m_body.ownsAnimations) {
        qv_Animation_Destroy(m_body.mainAnimation);
        qv_Animation_Destroy(m_body.ejectAnimation);
        for (qvAnimation* clip : m_body.extraAnimations) qv_Animation_Destroy(clip);
    }
    // The body instance gives its limb bodies back before its lump goes.
    QV::Lump* lump = m_body.lump;
    m_body.dynamics.reset();
    if (lump) {
        // Taken out of its parent before it is deleted, so that the seat or vehicle tree keeps no
        // dangling child.
        lump->Detach();
        delete lump;
    }
    // The gib model may still hang under the seat. It is detached here because its owning member
    // frees it right after this body ends.
    if (m_gibModel) m_gibModel->Detach();
}

// Hangs the lump under the seat anchor, or under the vehicle's root when there is no anchor. With
// neither the lump stays where it was. The body and the gib model both go through here.
void CGraphicalVehicleDriver::HangUnderSeat(QV::Lump* lump) {
    QV::Lump* seat = m_request.seatAnchor ? m_request.seatAnchor : m_request.vehicleRoot;
    if (seat && lump) seat->AppendChild(lump);
}

// ---- Per step ------------------------------------------------------------------------------------------

void CGraphicalVehicleDriver::Update() {
    CVehicle* vehicle = m_request.vehicle;
    const qvDynVehicle* dyn = vehicle ? vehicle->GetDynamicsVehicle() : nullptr;
    const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    qvV3 change{};
    // Without a dynamics vehicle or a body the change stays zero. The change is this step's body
    // velocity against the vehicle's previous one, turned into the car's frame.
    if (dyn && body)
        change = DriverFigure_LocalVelocityChange(body->worldMatrix, body->velocity, dyn->previousVelocity);
    StepWithVelocityChange(change);
}

// The step's state machine. A networked figure goes through gib and restore alone; the others go
// from Seated to Ejecting on a hard enough velocity change, and to Flung when the eject clip has
// ended. Settle makes a flung figure Lying, and Update(stepMs) walks it back.
void CGraphicalVehicleDriver::StepWithVelocityChange(const qvV3& localChange) {
    if (m_networked) {
        // The frame's pose never gibs a networked figure (peers must agree on it): the step does, from
        // the seat box against the pose the figure was made in.
        if (m_state == kDriverFigure_Seated && !m_gibbed) TestSeatBoxForStep();
        // Runs after the box test: a gib carried out by that test has already cleared the request,
        // so a figure is not gibbed and restored in the same step.
        if (m_restoreRequested) {
            Ungib();
            m_restoreRequested = false;
        }
        return;
    }
    // Without an eject clip no ejection starts here, and the later states are not served either.
    if (!m_body.lump || !m_body.ejectAnimation) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    switch (m_state) {
        case kDriverFigure_Seated:
            if (DriverEject_ShouldEject(localChange, m_settings.eject)) Eject(0.0f, 0.0f);
            break;
        case kDriverFigure_Ejecting:
            // While ejecting, m_timeStamp holds the moment the clip ends, set by Eject.
            if (now >= m_timeStamp) {
                // The order matters here: the seat is brought up to date so the body leaves from
                // its present place, StartRagdoll gives the body its physics, and Launch can then
                // set velocities on it.
                UpdateSeatAnchor();
                StartRagdoll(true);
                if (m_request.vehicle) m_request.vehicle->NoteInteraction();
                Launch();
                // The stamp does not change at this point, so the record holds the same value
                // twice. From now on m_timeStamp reads as the moment the figure left the car,
                // which the push, the eject camera and the walk back count from.
                const std::int32_t previous = m_timeStamp;
                m_state = kDriverFigure_Flung;
                RecordStateChange(kDriverFigure_Flung, previous);
            }
            break;
        case kDriverFigure_Flung:
            if (!m_pushFinished) PushAlong(now);
            break;
        case kDriverFigure_Lying:
            KeepClearOfCar();
            break;
    }
}

// Keeps the thrown figure from being run over by its own car, by topping up its forward speed in
// each step until the push is finished.
void CGraphicalVehicleDriver::PushAlong(std::int32_t now) {
    qvPhysicsObject* figure = m_body.lump ? m_body.lump->physicsObject : nullptr;
    const qvDynSimpleObject* car = m_request.vehicle ? m_request.vehicle->GetBody() : nullptr;
    // The thrown body keeps up with its car until it touches something or a second has passed; a body
    // its pool parked out of the world is pushed no more.
    const bool parked = m_body.lump && (m_body.lump->poolFlags & kQvLumpOutOfWorld);
    if (!figure || !car || parked || now - m_timeStamp >= kQvPushMs || figure->contactBits != 0) {
        m_pushFinished = true;
        return;
    }
    const qvV3 z{car->worldMatrix.m[2][0], car->worldMatrix.m[2][1], car->worldMatrix.m[2][2]};
    const float carForward = car->velocity.x * z.x + car->velocity.y * z.y + car->velocity.z * z.z;
    const float figureForward = figure->velocity.x * z.x + figure->velocity.y * z.y + figure->velocity.z * z.z;
    // The missing forward speed. With the car at 20, carZSpeed at 5 and the figure at 22, f is 3
    // and the pieces gain 3 along the car's forward axis. A figure that is already fast enough is
    // not slowed down.
    const float f = carForward + m_settings.carZSpeed - figureForward;
    if (!(f > 0.0f)) return;
    // Every piece of the rag doll is pushed, so the limbs go with the body; a piece touching something
    // ends the push.
    for (QV::Lump* at = m_body.lump; at; at = at->NextInSubtree(m_body.lump)) {
        qvPhysicsObject* piece = at->physicsObject;
        if (!piece) continue;
        // The same amount is added to every piece, so their velocities relative to one another are
        // kept.
        piece->velocity = {piece->velocity.x + f * z.x, piece->velocity.y + f * z.y, piece->velocity.z + f * z.z};
        // The main body's contact was checked above. A limb's contact ends the push from the next
        // step on; the pieces still get this step's share.
        if (piece != figure && piece->contactBits != 0) m_pushFinished = true;
    }
}

// The networked counterpart of the seat box test in OnBoneMatrices. It uses the first seated pose
// instead of the current one, so the outcome does not depend on what each machine's frames have
// shown.
void CGraphicalVehicleDriver::TestSeatBoxForStep() {
    CVehicle* vehicle = m_request.vehicle;
    if (!vehicle || !m_skeleton || !m_body.lump || !m_request.seatAnchor) return;
    CDriverBox* box = vehicle->structure.GetDriverBox(m_request.seat);
    if (!box || !box->IsComplete()) return;
    // False means that the part carrying the seat has come off.
    if (!UpdateSeatAnchor()) {
        Gib();  // the seat went with its part
        return;
    }
    // The figure's first seated pose, copied into a buffer kept between steps (no allocation per step) so
    // the frame's animated bones are not touched. Until the figure has been posed once there is nothing to
    // test: the skeleton's bind pose is no seated pose and never fits the box.
    if (!m_initialPoseReady.load(std::memory_order_acquire)) return;
    // The acquire load above pairs with the release store in OnBoneMatrices, so the pose is
    // complete once the flag is seen. It is written just once, which makes reading it here without
    // a lock possible.
    const std::size_t count = m_initialPose.size();
    // assign reuses the buffer's capacity. A copy is needed because ApplySeatBox moves bones in
    // place.
    m_stepPose.assign(m_initialPose.begin(), m_initialPose.end());
    qvV3 points[9];
    box->Update(points);
    qvM34 seatToBox;
    QV::Lump::GetRelativeMatrix(&seatToBox, m_request.seatAnchor, m_request.vehicleRoot);
    // The last argument marks a step test, which is what permits the gib in a networked race. The
    // moved bones and the returned push are dropped; the gib is the result that counts.
    ApplySeatBox(m_stepPose.data(), static_cast<int>(count), points, seatToBox, true);
}

// Lets a lying figure walk through to its seat and the car drive off: it turns the collision with
// vehicles off while the figure leans against its car, and on again when it is well away.
void CGraphicalVehicleDriver::KeepClearOfCar() {
    // Below this relative speed a resting body against the car stops colliding with it, so the car can
    // drive off; it collides again once it is this far away across the ground.
    constexpr float kRestingSpeed = 10.0f, kStillSpeed = 1.5f, kAwayCosine = 0.7f, kClearDistance = 4.0f;
    qvPhysicsObject* figure = m_body.lump ? m_body.lump->physicsObject : nullptr;
    const qvDynSimpleObject* car = m_request.vehicle ? m_request.vehicle->GetBody() : nullptr;
    if (!figure || !car) return;
    // Speeds are taken relative to the car, so a figure resting on a moving car counts as slow.
    const qvV3 rv{figure->velocity.x - car->velocity.x, figure->velocity.y - car->velocity.y, figure->velocity.z - car->velocity.z};
    const float r = std::sqrt(rv.x * rv.x + rv.y * rv.y + rv.z * rv.z);
    qvV3 s{};
    // The body keeps a list of the bodies it touches while it lies, so that its contact with the car is
    // told from a contact with anything else (the list starts with the next step).
    if (!qv_Physics_KeepsContactList(figure)) qv_Physics_KeepContactList(figure, true);
    // GetSeatOffset stands last because it also moves the seat anchor and notes an interaction on
    // the vehicle; the cheaper tests keep that from happening in vain.
    if (figure->atRest && r < kRestingSpeed && qv_Physics_IsInContactList(figure, car) && GetSeatOffset(&s)) {
        const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        // How much of the figure's velocity points at the seat, divided by the relative speed. For
        // a standing car this is the cosine of the angle: moving at 2 with 1.8 of it towards the
        // seat gives 0.9, which is above 0.7, so the collision goes off.
        const float along = length > 0.0f && r > 0.0f
                                ? (s.x * figure->velocity.x + s.y * figure->velocity.y + s.z * figure->velocity.z) / length / r
                                : 0.0f;
        if (r < kStillSpeed || along > kAwayCosine) SetVehicleCollision(false);
        // While the two touch, the distance test below is skipped, so collision cannot come back
        // on in the same step.
        return;
    }
    if (!m_collidesWithVehicles) {
        const float dx = figure->worldMatrix.m[3][0] - car->worldMatrix.m[3][0];
        const float dz = figure->worldMatrix.m[3][2] - car->worldMatrix.m[3][2];
        // Height is ignored and the distance is compared squared. At dx 3 and dz 3 the sum is 18,
        // above 16, so the collision comes back; at dx 2 and dz 3 it is 13 and stays off.
        if (dx * dx + dz * dz > kClearDistance * kClearDistance) SetVehicleCollision(true);
    }
}

// Starts the eject clip and sets the stamp at which the step throws the figure. It refuses figures
// that are inert, networked, gibbed or marked as not ejectable. The arguments are extra speeds
// along the car's up and forward axes, used later by Launch.
bool CGraphicalVehicleDriver::Eject(float up, float forward) {
    if (!m_body.lump || m_networked || m_gibbed || !m_request.ejectable) return false;
    // Cleared for this flight; PushAlong sets it again when the push ends.
    m_pushFinished = false;
    if (m_request.vehicle) m_request.vehicle->structure.SmashEjectionPart(kQvEjectSmashStrength);
    m_state = kDriverFigure_Ejecting;
    const qvAnimation* clip = m_body.ejectAnimation;
    const std::int32_t length = clip ? DriverEject_AnimationMs(static_cast<std::int32_t>(clip->frameCount), clip->framesPerSecond) : 0;
    // The old stamp goes into the record, so that playing it backwards can put it back.
    const std::int32_t previous = m_timeStamp;
    m_timeStamp = DriverEject_EndStamp(qv_Time_GetMechanicsMs(), length);
    m_animationTime = DriverEject_StartTime(m_timeStamp, length, m_lastAnimationMs);
    m_launchOffset = {0.0f, up, forward};
    // Comes after the assignments above, because RecordStateChange copies the stamp, the animation
    // time and the launch offset from the members.
    RecordStateChange(kDriverFigure_Ejecting, previous);
    PlayReaction("Eject");
    return true;
}

// Applies one recorded change, or undoes it when played backwards. Kind 1 starts the ejection, 2
// and 3 throw the figure, 0 seats a thrown figure and 4 breaks off an ejection.
void CGraphicalVehicleDriver::PlayStateChange(const DriverStateChangeRecord& record, bool forwards) {
    // A figure that is already outside is first put back, since the eject clip is played in the
    // seat.
    const auto ejecting = [&](std::int32_t stamp) {
        if (m_state != kDriverFigure_Seated && m_state != kDriverFigure_Ejecting) ReturnToSeat();
        m_state = kDriverFigure_Ejecting;
        m_animationTime = record.animationTime;
        m_timeStamp = stamp;
        m_launchOffset = record.launchOffset;
    };
    // Does nothing when the figure is already out, so a repeated record does not build the rag
    // doll twice. The body is left frozen and Launch is not called, unlike in the live step.
    const auto flung = [&]() {
        if (m_state == kDriverFigure_Flung || m_state == kDriverFigure_Lying) return;
        StartRagdoll(false);
        m_state = kDriverFigure_Flung;
    };
    if (forwards) {
        switch (record.kind) {
            case 1: ejecting(record.newStamp); break;
            case 2:
            case 3: flung(); break;
            case 0:
            case 4: ReturnToSeat(); break;
            default: break;
        }
        return;
    }
    // Backwards each change is undone: the state before it comes back.
    switch (record.kind) {
        // Kind 0 seated a thrown figure, so undoing it throws the figure out again.
        case 0: flung(); break;
        case 1:
            ReturnToSeat();
            // Set after ReturnToSeat, whose own record still reads the stamp from before.
            m_timeStamp = record.previousStamp;
            break;
        case 2:
        case 3:
        // Being flung or breaking off an ejection leaves the stamp unchanged, so the record's new
        // stamp is still the end of the clip that was playing before.
        case 4: ejecting(record.newStamp); break;
        default: break;
    }
}

// Turns the seated figure into a rag doll in the world. With unfreeze the bodies are woken at
// once, as a live throw needs; replay and network state leave them as the pool gave them.
void CGraphicalVehicleDriver::StartRagdoll(bool unfreeze) {
    const qvAnimation* clip = m_body.ejectAnimation;
    // Poses the clip's end, so that the rag doll starts from the position the ejection finished
    // in. PoseAnimation clamps the time to the last frame.
    PoseAnimation(m_body.ejectAnimation, clip && clip->framesPerSecond ? clip->duration : 0.0f);
    m_subStateChanged = false;
    QV::Lump* lump = m_body.lump;
    if (!lump) return;
    // The body leaves the seat for the world, where it was: world-absolute, though it stays in the
    // vehicle's tree, which outlives it (a lump in the level's tree would be the level's to free).
    lump->MakeWorldAbsolute();
    // Done after the lump was made world-absolute, so that the change of parent does not move it.
    if (m_request.vehicleRoot) m_request.vehicleRoot->AppendChild(lump);
    if (!m_body.dynamics) return;
    lump->flags |= QV::Lump::ACTIVE;
    // A lump that already has a physics body will do as well, even if the pool activated nothing
    // new.
    if (qv_DynPool_Activate(lump, nullptr) == kQvPoolActivated || lump->physicsObject) {
        m_body.dynamics->MakeDriverRagDoll();
        qvPhysicsObject* body = lump->physicsObject;
        if (unfreeze && body && body->frozen) {
            // Waking runs the physics' shared wake lists, which the peds' steps wake beside this one.
            PedLockGuard guard;
            PedLock_Acquire(guard);
            qv_Physics_Unfreeze(lump);
        }
    }
}

// Sets the starting velocities of the rag doll from the car's velocity, the tuned launch and the
// offset given to Eject. It needs the bodies that StartRagdoll made, and returns without a change
// when the figure or the car has none.
void CGraphicalVehicleDriver::Launch() {
    qvPhysicsObject* body = m_body.lump ? m_body.lump->physicsObject : nullptr;
    const qvDynSimpleObject* car = m_request.vehicle ? m_request.vehicle->GetBody() : nullptr;
    if (!body || !car) return;
    // A driver thrown from a car in water lands in the same water.
    if (car->inWater && car->lump) {
        // Goes over the whole tree, because each piece has its own body and its own contact with
        // the water.
        for (QV::Lump* at = m_body.lump; at; at = at->NextInSubtree(m_body.lump)) {
            if (at->physicsObject) qv_Water_TouchFromBody(at, car->lump, car->waterPlane.w);
        }
    }
    const qvM34& frame = car->worldMatrix;
    const qvV3 y{frame.m[1][0], frame.m[1][1], frame.m[1][2]};
    const qvV3 z{frame.m[2][0], frame.m[2][1], frame.m[2][2]};
    // A speed along the car's forward and up axes, in world space. For a level car facing z with
    // carZSpeed 5 and carYSpeed 3 this is (0,3,5); with the car moving at (0,0,20) the main body
    // leaves at (0,3,25) plus the offset.
    const qvV3 launch{m_settings.carZSpeed * z.x + m_settings.carYSpeed * y.x, m_settings.carZSpeed * z.y + m_settings.carYSpeed * y.y,
                      m_settings.carZSpeed * z.z + m_settings.carYSpeed * y.z};
    // The launch offset is given in the car's frame (x, up, forward).
    const qvV3& o = m_launchOffset;
    const qvV3 offset{o.x * frame.m[0][0] + o.y * frame.m[1][0] + o.z * frame.m[2][0],
                      o.x * frame.m[0][1] + o.y * frame.m[1][1] + o.z * frame.m[2][1],
                      o.x * frame.m[0][2] + o.y * frame.m[1][2] + o.z * frame.m[2][2]};
    // The rag doll's pieces go with the car, the head's thrown harder.
    constexpr int kHeadTag = 8;
    // Starts below the root, whose body is set separately after the loop.
    for (QV::Lump* at = m_body.lump->NextInSubtree(m_body.lump); at; at = at->NextInSubtree(m_body.lump)) {
        qvPhysicsObject* piece = at->physicsObject;
        if (!piece || piece == body) continue;
        // The head's velocity is replaced by the launch times its factor and then gets the car's
        // velocity like the others. With the launch (0,3,5), a factor of 2 and the car at (0,0,20)
        // it is (0,6,30). The other limbs get no launch of their own; they keep their velocity and
        // gain the car's.
        if (PedLump_GetTag(at) == kHeadTag) {
            const float k = m_settings.headSpeedFactor;
            piece->velocity = {k * launch.x, k * launch.y, k * launch.z};
        }
        piece->velocity = {piece->velocity.x + car->velocity.x + offset.x, piece->velocity.y + car->velocity.y + offset.y,
                           piece->velocity.z + car->velocity.z + offset.z};
    }
    body->velocity = {launch.x + car->velocity.x + offset.x, launch.y + car->velocity.y + offset.y,
                      launch.z + car->velocity.z + offset.z};
    // Subtracted from the spin the body already has, not put in its place.
    body->omega.x -= m_settings.forwardRoll;
}

// Brings the figure back to Seated from whichever state it is in. A figure that is still ejecting
// has not left the seat and needs just its state and clip; one that is out gives up its physics
// and is hung back under the seat.
void CGraphicalVehicleDriver::ReturnToSeat() {
    if (m_state == kDriverFigure_Ejecting) {
        m_state = kDriverFigure_Seated;
        PoseAnimation(m_body.mainAnimation, 0.0f);
        // m_animationTime is left as it was, so that the record tells where in the eject clip it
        // was broken off.
        RecordStateChange(4, m_timeStamp);
    } else if (m_state == kDriverFigure_Flung || m_state == kDriverFigure_Lying) {
        if (QV::Lump* lump = m_body.lump) {
            {
                // The rag doll leaves the world: its body goes back to the pool. The pool and the octree
                // are shared with the peds, whose steps run beside the vehicles'.
                PedLockGuard guard;
                PedLock_Acquire(guard);
                if (lump->physicsObject) {
                    // KeepClearOfCar switched the contact list on. It goes off while the lump
                    // still has its body, before the pool takes that body back.
                    qv_Physics_KeepContactList(lump->physicsObject, false);
                    qv_DynPool_Deactivate(lump);
                }
                // A replay that plays back files and moves its own lumps: the seated body stays where the
                // playback put it.
                if (!qv_AR_IsPlayingBack() && lump->octreeItem && !(lump->flags & QV::Lump::HAS_OCTREE)) {
                    qv_OctreeItem_Remove(lump->octreeItem);
                }
            }
            PoseAnimation(m_body.mainAnimation, 0.0f);
            // left out(content): resetting every model of the figure's tree; lump objects have no reset
            // operation yet (a rag doll's pieces keep no deformation of their own to undo).
            lump->flags &= ~QV::Lump::WORLD_ABSOLUTE;
            // Back in its seat the body is no longer parked out of the world: the eye of the next
            // ejection's camera must not take it for parked.
            lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpOutOfWorld);
            // The flag and the local matrix are put right before the lump is hung up, so that it
            // rides in the seat's frame as it did after construction.
            lump->ResetLocalMatrix();
            HangUnderSeat(lump);
        }
        m_subStateChanged = true;
        // A figure that is back in its seat counts as alive again, so Kill can take effect once
        // more.
        m_dead = false;
        m_state = kDriverFigure_Seated;
        m_animationTime = 0.0f;
        // Played forwards the record seats the figure; played backwards it throws it out again.
        RecordStateChange(0, m_timeStamp);
    }
    // Also set when the figure was already seated: a gibbed figure is made whole by this request,
    // which OnBoneMatrices, or the step in a networked race, carries out later.
    m_restoreRequested = true;
}

// Called on a flung figure this makes it lie and begin its way back, or seats it at once if it is
// dead or has no usable body. In the other states it just drops the extra animations and asks for
// the restore.
void CGraphicalVehicleDriver::Settle() {
    if (m_state == kDriverFigure_Flung) {
        QV::Lump* lump = m_body.lump;
        // A flung body that lost its body to the pool lies only once it has one again.
        if (!m_dead && lump && !lump->physicsObject && !(lump->poolFlags & kQvLumpOutOfWorld)) {
            qv_DynPool_Activate(lump, nullptr);
        }
        qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
        // A body its pool has parked out of the world cannot lie or walk back: the figure goes home.
        if (m_dead || !body || (lump->poolFlags & kQvLumpOutOfWorld)) {
            ReturnToSeat();
        } else {
            if (body->frozen) {
                // Waking runs the physics' shared wake lists, which the peds' steps wake beside this one.
                PedLockGuard guard;
                // Held for the rest of this block alone, so the calls below run without it.
                PedLock_Acquire(guard);
                qv_Physics_Unfreeze(lump);
            }
            // left out(physics): the body's lying flag; the body record has no such flag and nothing in
            // the physics reads one (the figure's own state says it lies).
            m_state = kDriverFigure_Lying;
            m_settleTime = qv_Time_GetMechanicsMs();
        }
    }
    // With no current extra, AdvanceAnimation goes back to the main clip.
    m_currentExtra = m_requestedExtra = -1;
    m_restoreRequested = true;
}

void CGraphicalVehicleDriver::Update(std::int32_t stepMs) {
    (void)stepMs;
    // False from WalkBack means that the figure was seated or that its seat is gone, and there is
    // nothing more to do in this step.
    if (m_state == kDriverFigure_Lying && !WalkBack()) return;
    // A requested extra animation starts as soon as the current one has looped.
    if (m_requestedExtra >= 0 && m_currentExtra >= 0 && m_loopedThisFrame) {
        const int next = m_requestedExtra;
        SelectAnimation(next, true);
        // SelectAnimation has just posed the clip's first frame; this moves it on to the current
        // animation time, so it does not start late.
        PoseAnimation(m_body.extraAnimations[static_cast<std::size_t>(next)], m_animationTime);
    }
}

// Gives the head's world position from the last seated pose and the body's present matrix. Before
// the first seated pose it gives the body's origin. An inert figure returns false and leaves the
// output untouched.
bool CGraphicalVehicleDriver::GetHeadPosition(qvV3* out) const {
    QV_ASSERT_MSG(out, "GetHeadPosition needs its vector");
    if (!m_body.lump) return false;
    qvM34 world;
    m_body.lump->GetWorldMatrix(&world);
    const qvV3 h = m_headKnown ? m_headInBody : qvV3{};
    *out = {h.x * world.m[0][0] + h.y * world.m[1][0] + h.z * world.m[2][0] + world.m[3][0],
            h.x * world.m[0][1] + h.y * world.m[1][1] + h.z * world.m[2][1] + world.m[3][1],
            h.x * world.m[0][2] + h.y * world.m[1][2] + h.z * world.m[2][2] + world.m[3][2]};
    return true;
}

// The point is in world space and has to be handed over again for each frame; null withdraws it at
// once.
void CGraphicalVehicleDriver::SetViewPoint(const qvV3* point) {
    m_hasViewPoint = point != nullptr;
    m_viewPointFresh = m_hasViewPoint;
    if (point) m_viewPoint = *point;
}

void CGraphicalVehicleDriver::PoseViewPoint(qvM34* boneMatrices, int boneCount) {
    if (!m_hasViewPoint) return;
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    // The first use stamps the point with the frame's time, and further palette rebuilds in that
    // frame may use it too. In a later frame the times differ and the point is dropped, so a
    // camera that has left the car does not keep the head hidden.
    if (m_viewPointFresh) {
        m_viewPointFresh = false;
        m_viewPointUsedMs = now;
    } else if (m_viewPointUsedMs != now) {
        m_hasViewPoint = false;  // not handed over again since an earlier frame
        return;
    }
    const int head = m_poseBones.head, neck = m_poseBones.neck;
    if (head < 0 || head >= boneCount || neck < 0 || neck >= boneCount) return;
    qvV3 p = m_viewPoint;
    if (m_body.lump) {
        qvM34 world, inverse;
        m_body.lump->GetWorldMatrix(&world);
        qv_M34_Invert(&inverse, world);
        const qvV3 w = p;
        // From world space into the body's frame, where the bone matrices are.
        p = {w.x * inverse.m[0][0] + w.y * inverse.m[1][0] + w.z * inverse.m[2][0] + inverse.m[3][0],
             w.x * inverse.m[0][1] + w.y * inverse.m[1][1] + w.z * inverse.m[2][1] + inverse.m[3][1],
             w.x * inverse.m[0][2] + w.y * inverse.m[1][2] + w.z * inverse.m[2][2] + inverse.m[3][2]};
    }
    qvM34& h = boneMatrices[head];
    // Compares the head bone with a point 0.1 below the eye, within a radius of 0.3 (0.09
    // squared). An eye at height 1.50 and a head bone at 1.35 differ by 0.05 in height, so the
    // head is hidden if the eye is above it.
    const float dx = h.m[3][0] - p.x, dy = h.m[3][1] - (p.y - 0.1f), dz = h.m[3][2] - p.z;
    if (dx * dx + dy * dy + dz * dz >= 0.09f) return;
    // Zero axes shrink everything weighted to the head bone to a single point, which is then put
    // at the neck, so the head does not block the view from inside it.
    for (int row = 0; row < 3; ++row) h.m[row][0] = h.m[row][1] = h.m[row][2] = 0.0f;
    for (int c = 0; c < 3; ++c) h.m[3][c] = boneMatrices[neck].m[3][c];
}

// Puts the camera at the eyes of a figure that is being thrown. It returns false and leaves the
// camera alone in other states, before the head has been posed, after the tuned time, or for a
// parked body.
bool CGraphicalVehicleDriver::PlaceEjectCamera(QV::Lump* camera) {
    if (!camera || !m_body.lump || !m_headMatrixKnown) return false;
    if (m_state != kDriverFigure_Ejecting && m_state != kDriverFigure_Flung) return false;
    const float seconds = m_settings.ejectCameraSeconds;
    if (!(seconds > 0.0f)) return false;
    // Counted from the end of the eject clip. During the clip the difference is negative, so the
    // camera holds for the whole clip and then, with a setting of 2, for 2000 ms more.
    if (static_cast<float>(qv_Time_GetMechanicsMs() - m_timeStamp) >= seconds * 1000.0f) return false;
    if (m_body.lump->poolFlags & kQvLumpOutOfWorld) return false;  // parked out of the world
    qvM34 world, head;
    m_body.lump->GetWorldMatrix(&world);
    // The head's matrix is in the body's frame; multiplied by the body's world matrix it becomes a
    // world matrix.
    qv_M34_Mul(&head, m_headMatrix, world);
    // The eye sits a little in front of the head bone, along its X axis.
    for (int c = 0; c < 3; ++c) head.m[3][c] += 0.15f * head.m[0][c];
    camera->localMatrix = head;
    return true;
}

// Gives the world vector from the figure to its seat. It returns false when the seat went with its
// part, and a successful call also notes an interaction on the vehicle.
bool CGraphicalVehicleDriver::GetSeatOffset(qvV3* out) {
    QV_ASSERT_MSG(out, "GetSeatOffset needs its vector");
    if (!UpdateSeatAnchor() || !m_body.lump || !m_request.seatAnchor) return false;
    qvM34 seat, figure;
    m_request.seatAnchor->GetWorldMatrix(&seat);
    m_body.lump->GetWorldMatrix(&figure);
    *out = {seat.m[3][0] - figure.m[3][0], seat.m[3][1] - figure.m[3][1], seat.m[3][2] - figure.m[3][2]};
    if (m_request.vehicle) m_request.vehicle->NoteInteraction();
    return true;
}

// One step of the way back to the car. True means the figure is still walking; false means it was
// seated or has no seat to walk to.
bool CGraphicalVehicleDriver::WalkBack() {
    qvPhysicsObject* figure = m_body.lump ? m_body.lump->physicsObject : nullptr;
    const qvDynSimpleObject* car = m_request.vehicle ? m_request.vehicle->GetBody() : nullptr;
    if (!figure || !car || (m_body.lump->poolFlags & kQvLumpOutOfWorld)) {
        ReturnToSeat();
        return false;
    }
    const qvM34& at = figure->worldMatrix;
    const qvM34& carAt = car->worldMatrix;
    const float dx = at.m[3][0] - carAt.m[3][0], dy = at.m[3][1] - carAt.m[3][1], dz = at.m[3][2] - carAt.m[3][2];
    const qvV3& u = figure->velocity;
    // Takes the time since the figure left the car, the squared distance to the car and the
    // squared speed, together with the three repair limits. If it says so, the figure is seated
    // without walking the rest.
    if (DriverWalk_PutBackFromAfar(qv_Time_GetMechanicsMs() - m_timeStamp, dx * dx + dy * dy + dz * dz,
                                   u.x * u.x + u.y * u.y + u.z * u.z, m_settings.repairSeconds,
                                   m_settings.repairDistance, m_settings.repairSpeed)) {
        ReturnToSeat();
        return false;
    }
    DriverWalkInput input;
    // The seat is gone with its part, so the figure stays lying where it is.
    if (!GetSeatOffset(&input.toSeat)) return false;
    input.vehicleSide = {carAt.m[0][0], carAt.m[0][1], carAt.m[0][2]};
    input.vehicleForward = {carAt.m[2][0], carAt.m[2][1], carAt.m[2][2]};
    input.vehicleVelocity = car->velocity;
    input.figureVelocity = u;
    // Milliseconds to seconds: a step of 16 ms becomes 0.016.
    input.stepSeconds = static_cast<float>(qv_Time_GetMechanicsStepMs()) * 0.001f;
    const DriverWalkStep step = DriverWalk_Step(input);
    if (step.arrived) {
        ReturnToSeat();
        return false;
    }
    // The walk works by setting the body's velocity; the physics then moves it.
    figure->velocity = step.velocity;
    return true;
}

// Swaps the body for the gib model. It needs a seated figure and a box that was tested at least
// once before. When the figure is already gibbed, the call just cancels a pending restore.
bool CGraphicalVehicleDriver::Gib() {
    if (!m_body.lump) return false;  // an inert figure has nothing to gib
    if (!m_gibbed && !m_boxErrorReported) {
        // A figure that the box was never tested with is taken to be set up wrongly rather than
        // crushed. That is logged once, as m_boxErrorReported keeps later calls out of this block.
        if (!m_boxValidOnce) {
            m_boxErrorReported = true;
            qv_Log("Driver does not fit in box! %s %s", m_request.vehicle ? m_request.vehicle->GetName() : "",
                   m_body.lump && m_body.lump->GetName() ? m_body.lump->GetName() : "");
            return false;
        }
        if (m_state != kDriverFigure_Seated) return false;
        // Before the detach, because the sound is placed at the body's world position, which
        // depends on its parent.
        Explode();
        if (m_body.lump) m_body.lump->Detach();
        if (m_gibModel) HangUnderSeat(m_gibModel.get());
        m_gibbed = true;
        RecordGib(true);
    }
    // A gib overrides a restore that was asked for earlier; otherwise the next frame or step would
    // undo it.
    m_restoreRequested = false;
    return true;
}

// Returns early on a whole figure, so callers need not check, and no second record is written.
void CGraphicalVehicleDriver::Ungib() {
    if (!m_gibbed) return;
    if (m_gibModel) m_gibModel->Detach();
    // The body's local matrix was not changed by the gib, so it comes back at the same place in
    // the seat.
    if (m_body.lump) HangUnderSeat(m_body.lump);
    m_gibbed = false;
    RecordGib(false);
}

void CGraphicalVehicleDriver::SetVehicleCollision(bool on) {
    // Group bit 4 keeps the figure's bodies out of the vehicles' collisions while it is set.
    constexpr int kQvGroupParameter = 1;
    constexpr qvCollisionValue kQvNotWithVehicles = 4;
    // The flag mirrors the group bit on the bodies, so an unchanged value needs no walk over the
    // tree.
    if (on == m_collidesWithVehicles) return;
    m_collidesWithVehicles = on;
    if (!m_body.lump) return;
    for (QV::Lump* lump = m_body.lump; lump; lump = lump->NextInSubtree(m_body.lump)) {
        if (!lump->physicsObject) continue;
        qvCollisionValue group = 0;
        GetCollisionParameter(kQvGroupParameter, lump, &group);
        // Reads the group first so that its other bits are kept. A group of 3 becomes 7 when the
        // collision goes off and 3 again when it comes back on.
        SetCollisionParameter(kQvGroupParameter, lump, on ? (group & ~kQvNotWithVehicles) : (group | kQvNotWithVehicles));
    }
}

// Moves the seat along with the car parts it is bound to. False means that its primary part has
// come off; an unbound seat counts as present.
bool CGraphicalVehicleDriver::UpdateSeatAnchor() {
    if (!m_trackerBound) return true;
    // The seat is gone with the part it rode on.
    if (m_seatTracker.primaryPart && m_seatTracker.primaryPart->detached) return false;
    qvV3 tracked{};
    PartAnchor_Update(&m_seatTracker, &tracked);
    QV::Lump* seat = m_request.seatAnchor;
    // The tracked point is in the root's frame, so it is a valid local position just for a seat
    // hanging directly under the root. Otherwise the seat is not moved.
    if (seat && seat->parent == m_request.vehicleRoot) {
        seat->SetPosition({tracked.x + m_trackerOffset.x, tracked.y + m_trackerOffset.y, tracked.z + m_trackerOffset.z});
    }
    return true;
}

void CGraphicalVehicleDriver::Kill(void* hit, bool withCredit, bool creditFlag, bool silent) {
    (void)hit;
    (void)withCredit;
    (void)creditFlag;
    (void)silent;
    // A second hit on a dead figure does nothing until ReturnToSeat clears the flag.
    if (m_dead) return;
    Explode();
    // Being dead takes effect in Settle, which then seats the figure instead of letting it lie and
    // walk.
    m_dead = true;
}

void CGraphicalVehicleDriver::Splat() { PlayReaction("Splat"); }
void CGraphicalVehicleDriver::Squish() { PlayReaction("Squish"); }
void CGraphicalVehicleDriver::Explode() { PlayReaction("Explode"); }

// Looks up the reaction's sound in the ped type's definition and plays it. A type without an entry
// for it stays silent.
void CGraphicalVehicleDriver::PlayReaction(const char* reaction) {
    const CPedTypeDefinition* definition = m_body.type ? m_body.type->GetDefinition() : nullptr;
    const std::string* sound = definition ? definition->SoundName.Find(reaction) : nullptr;
    qvAudioSystem* audio = qv_Audio_Get();
    if (!sound || !audio || !m_body.lump) return;
    // An explosion is played at a fixed point, as Gib takes the body off the car right afterwards.
    // Other reactions are played on the lump.
    if (std::strcmp(reaction, "Explode") == 0) {
        qvM34 world;
        m_body.lump->GetWorldMatrix(&world);
        qv_SoundSet_PlayAtPoint(audio, sound->c_str(), {world.m[3][0], world.m[3][1], world.m[3][2]});
    } else {
        qv_SoundSet_PlayOnLump(audio, sound->c_str(), m_body.lump);
    }
}

// ---- Per frame -----------------------------------------------------------------------------------------

void CGraphicalVehicleDriver::AdvanceAnimation(float seconds) {
    // Done before posing, so that the palette refresh below already sees the seat's current place.
    UpdateSeatAnchor();
    const float before = m_animationTime;
    if (m_state == kDriverFigure_Seated || m_state == kDriverFigure_Ejecting) {
        // A negative step is accepted, but the time stops at zero.
        m_animationTime = std::max(0.0f, m_animationTime + seconds);
        // Ejecting has its own clip. Seated, a chosen extra goes before the main clip.
        qvAnimation* clip = m_state == kDriverFigure_Ejecting ? m_body.ejectAnimation
                            : (m_currentExtra >= 0 ? m_body.extraAnimations[static_cast<std::size_t>(m_currentExtra)]
                                                   : m_body.mainAnimation);
        if (clip && clip->duration > 0.0f && m_state == kDriverFigure_Seated) {
            // Only a seated clip loops: with a duration of 2.0, 1.95 plus 0.1 gives 0.05. The
            // eject clip's time runs on past the end, and PoseAnimation holds it at the last
            // frame.
            m_animationTime = std::fmod(m_animationTime, clip->duration);
        }
        PoseAnimation(clip, m_animationTime);
    }
    // After the wrap the time is smaller than before, which is how a loop is told.
    m_loopedThisFrame = m_animationTime < before;
    if (m_loopedThisFrame && m_requestedExtra >= 0) {
        // Copied first, because the request is cleared before SelectAnimation gets the index.
        const int next = m_requestedExtra;
        m_requestedExtra = -1;
        SelectAnimation(next, true);
    }
    m_lastAnimationMs = qv_Time_GetFrameTimeMs();
    // The frame's pose: the animation evaluated and the palette rebuilt, which runs the pose layers
    // (OnBoneMatrices). A gibbed figure's body is off the car and not drawn.
    if (m_body.lump && !m_gibbed) qv_SkinnedModel_RefreshTree(m_body.lump);
}

// Sets the clip and frame on the skin; the bones are worked out when the skin is next refreshed.
// An empty or null clip leaves the old one in place.
void CGraphicalVehicleDriver::PoseAnimation(qvAnimation* animation, float seconds) {
    QV::SkinnedModel* skin = m_body.lump && m_body.lump->GetObject() ? m_body.lump->GetObject()->AsSkinnedModel() : nullptr;
    if (!skin || !animation || animation->frameCount == 0) return;
    const float rate = static_cast<float>(animation->framesPerSecond);
    // At 30 frames per second, 1.25 s is frame 37.5: frame 37 with a fraction of 0.5. With 60
    // frames the highest value is 59, so there is no blend past the last frame.
    const float frame = std::clamp(seconds * rate, 0.0f, static_cast<float>(animation->frameCount - 1));
    skin->animation = animation;
    skin->frame = static_cast<std::int16_t>(frame);
    skin->frameFraction = frame - std::floor(frame);
    skin->skinFlags.fetch_or(kQvSkin_PosePending);
}

// Feeds the car's velocity change into the two lean channels and records those that changed.
void CGraphicalVehicleDriver::KickLean(const qvV3& localChange, std::int32_t nowMs) {
    m_lastLocalChange = localChange;
    // During playback the channels are set from the records; a kick here would overwrite them.
    if (qv_AR_IsPlayingBack()) return;
    // The old values are needed for the records, since the kick changes the channels in place.
    const DriverLeanChannel before[2] = {m_lean[0], m_lean[1]};
    const unsigned changed = DriverLean_Kick(m_lean, localChange, nowMs);
    for (int i = 0; i < 2; ++i)
        if (changed & (1u << i)) RecordLeanChange(i, before[i]);
}

// Moves the head's yaw towards its target over time and keeps it, so the next frame goes on from
// there.
float CGraphicalVehicleDriver::ApplyHeadTurn(float localX, float localZ, float animatedYaw, float seconds) {
    m_headYaw = DriverHead_Smooth(m_headYaw, DriverHead_Target(localX, localZ, animatedYaw), seconds);
    return m_headYaw;
}

int CGraphicalVehicleDriver::ChooseAnimation(const DriverMotion& motion, float now) {
    // A list of fewer than three animations has no extras to choose from.
    if (m_body.extraAnimations.empty()) return -1;
    // Random whole numbers and fractions come in as functions. The fraction is built from a draw
    // between 0 and 32767, so lo and hi can both come out.
    const int index = DriverFigure_ChooseAnimation(
        motion, now, m_requestedExtra >= 0, &m_random, [](int lo, int hi) { return qv_RandomInt(lo, hi); },
        [](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(qv_RandomInt(0, 32767)) / 32767.0f; });
    // A request, not an immediate change: an extra that is playing finishes its loop first. An
    // index of -1 is ignored.
    SelectAnimation(index, false);
    return index;
}

void CGraphicalVehicleDriver::SelectAnimation(int index, bool immediate) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_body.extraAnimations.size()) return;
    // While an extra plays, another one is just noted and taken up by AdvanceAnimation at the next
    // loop. Asking for the one that is playing changes nothing.
    if (!immediate && m_currentExtra >= 0) {
        if (index != m_currentExtra) m_requestedExtra = index;
        return;
    }
    m_requestedExtra = -1;
    m_currentExtra = index;
    PoseAnimation(m_body.extraAnimations[static_cast<std::size_t>(index)], 0.0f);
}

// Compares the top of the head with the roof above it and returns how far the head must be pushed
// down along the spine, 0 if it fits. A roof that has come down too far gibs the figure.
float CGraphicalVehicleDriver::ApplyRoof(const qvV3 points[9], const qvV3& headTop, const qvV3& spine, bool stepTest) {
    const DriverRoof roof = DriverSeatBox_Roof(points, headTop);
    float push = 0.0f;
    if (headTop.y > roof.height) {
        // In a networked race the frame's test may push but not gib; just the step's test may do
        // both.
        const bool mayGib = !(m_networked && !stepTest);
        // Up to 0.25 over the roof the figure ducks, beyond that it is gibbed. With the roof at
        // 1.20, a head top at 1.30 is pushed down and one at 1.50 gibs.
        if (headTop.y > roof.height + 0.25f && mayGib) {
            // The gib needs the box to have fitted once; this very test counts.
            if (!m_gibbed) m_boxValidOnce = true;
            Gib();
        }
        push = DriverSeatBox_HeadPush(headTop.y - roof.height, roof.normal, spine);
    }
    // A test that leaves the figure whole marks the box as usable, which later lets Gib work when
    // the seat is torn off.
    if (!m_gibbed) m_boxValidOnce = true;
    return push;
}

// The pose layers, run on each palette rebuild in the body's frame. They depend on their order:
// the seat box bends the body, the lean turns it, the hands are put back on the wheel, and the
// head turn comes last.
void CGraphicalVehicleDriver::OnBoneMatrices(QV::Lump* lump, qvM34* boneMatrices, int boneCount) {
    (void)lump;
    // The initial pose: the bones as the seated animation first poses them, before any seat-box, lean or
    // hand work (the networked per-step seat-box test runs on a copy of it).
    if (boneMatrices && boneCount > 0 && !m_initialPoseReady.load(std::memory_order_relaxed)) {
        // The vector is filled before the release store, so the step that sees the flag sees the
        // whole pose.
        m_initialPose.assign(boneMatrices, boneMatrices + boneCount);
        m_initialPoseReady.store(true, std::memory_order_release);
    }
    if (boneMatrices && m_poseBones.head >= 0 && m_poseBones.head < boneCount) {
        // Copied before PoseViewPoint, which may shrink the head bone to a point; the eject camera
        // needs its axes.
        m_headMatrix = boneMatrices[m_poseBones.head];
        m_headMatrixKnown = true;
        PoseViewPoint(boneMatrices, boneCount);
    }
    CVehicle* vehicle = m_request.vehicle;
    const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    // Gib detaches the body from the seat, so a gibbed figure fails the parent test here and is
    // not posed.
    const bool seated = m_body.lump && m_body.lump->parent == m_request.seatAnchor && m_state == kDriverFigure_Seated;
    if (boneMatrices && seated && body && m_poseBones.head >= 0 && m_poseBones.head < boneCount) {
        if (CDriverBox* box = vehicle->structure.GetDriverBox(m_request.seat); box && box->IsComplete()) {
            if (!UpdateSeatAnchor()) {
                // In a networked race TestSeatBoxForStep deals with the lost seat, at the same
                // step on each machine.
                if (!m_networked) Gib();
            } else {
                qvV3 points[9];
                box->Update(points);
                qvM34 seatToBox;
                QV::Lump::GetRelativeMatrix(&seatToBox, m_request.seatAnchor, m_request.vehicleRoot);
                ApplySeatBox(boneMatrices, boneCount, points, seatToBox, false);
            }
        }
        const qvDynVehicle* dyn = vehicle->GetDynamicsVehicle();
        if (dyn) {
            KickLean(DriverFigure_LocalVelocityChange(body->worldMatrix, body->velocity, dyn->previousVelocity),
                     qv_Time_GetMechanicsMs());
        }
        // The lean turns the spine and whatever hangs on it, so the hands are fixed to the wheel
        // after it and not before.
        ApplyLean(boneMatrices, boneCount, qv_Time_GetMechanicsMs());
        ApplyHandsOnWheel(boneMatrices, boneCount);
        const qvV3 local = FigureToLocal(body->worldMatrix, body->velocity);
        const qvM34& head = boneMatrices[m_poseBones.head];
        m_headInBody = {head.m[3][0], head.m[3][1], head.m[3][2]};
        m_headKnown = true;
        // The head's heading in degrees, from its third axis. An axis of (0.5, 0, 0.866) gives 30.
        const float yaw = std::atan2(head.m[2][0], head.m[2][2]) * 57.29578f;
        // The first heading seen counts as straight ahead. What is passed on later is the turn
        // that the animation adds to it.
        if (!m_restYawKnown) {
            m_restYaw = yaw;
            m_restYawKnown = true;
        }
        ApplyHeadTurn(local.x, local.z, yaw - m_restYaw, static_cast<float>(qv_Time_GetFrameDeltaMs()) * 0.001f);
        PoseHeadTurn(boneMatrices, boneCount);
        const float now = qv_Time_GetGameTime();
        // While the car touches the ground the stamp follows the clock, so the time since ground
        // contact below is 0.
        if (vehicle->GetGroundContact() != 0) m_lastGroundedTime = now;
        DriverMotion motion;
        motion.localOmega = body->omega;
        qvV3 worldOmega{};
        qv_Physics_GetWorldAngularVelocity(body, &worldOmega);
        motion.worldOmegaAbs = {std::fabs(worldOmega.x), std::fabs(worldOmega.y), std::fabs(worldOmega.z)};
        motion.worldVelocityY = body->velocity.y;
        // The height of the car's up axis: 1 when upright, 0 on its side, -1 on its roof.
        motion.upAxisY = body->worldMatrix.m[1][1];
        motion.secondsSinceGround = now - m_lastGroundedTime;
        ChooseAnimation(motion, now);
        RaceActivity_Note(kRaceActivity_DriverPosed);
    }
    // The restore that the seat box asked for (outside networked races, where the step does it).
    if (m_restoreRequested && !m_networked) {
        Ungib();
        m_restoreRequested = false;
    }
    // The body instance takes the frame's bones for its rag doll: the props it carries follow them.
    if (m_body.dynamics && boneMatrices) m_body.dynamics->PlaceProps(boneMatrices, boneCount);
}

// Finds neck, spine and lower spine by going up the parents from the head. A missing parent gives
// -1, and so do the bones above it; the pose layers skip such bones.
CGraphicalVehicleDriver::PoseBones CGraphicalVehicleDriver::FindPoseBones(const QV::ModelSkeleton& skeleton, int head) {
    PoseBones bones;
    const int count = static_cast<int>(skeleton.bones.size());
    if (head < 0 || head >= count) return bones;
    const auto parentOf = [&](int bone) { return bone >= 0 && bone < count ? static_cast<int>(skeleton.bones[static_cast<std::size_t>(bone)].parent) : -1; };
    bones.head = head;
    bones.neck = parentOf(head);
    bones.spine = parentOf(bones.neck);
    bones.lowerSpine = parentOf(bones.spine);
    const QV::ModelSkeletonBone& h = skeleton.bones[static_cast<std::size_t>(head)];
    // The middle of the box's far X side, in the head bone's own frame. With Y from -0.08 to 0.10
    // the middle is 0.01.
    bones.headTop = {h.boxMax.x, (h.boxMin.y + h.boxMax.y) * 0.5f, (h.boxMin.z + h.boxMax.z) * 0.5f};
    return bones;
}

void CGraphicalVehicleDriver::FindSqueezeArms(const QV::ModelSkeleton& skeleton, const int upper[2], const int middle[2],
                                              PoseBones* bones) {
    const int count = static_cast<int>(skeleton.bones.size());
    const auto valid = [count](int bone) { return bone >= 0 && bone < count; };
    const auto offsetLength = [&](int bone) {
        const qvV3& o = skeleton.bones[static_cast<std::size_t>(bone)].offset;
        return std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    };
    // The rest distance from a bone up to an ancestor: the offsets along the way (one, for a direct child).
    const auto restLength = [&](int from, int to) {
        float length = 0.0f;
        // The guard limits the climb to the number of bones, so parent links that form a ring
        // cannot hang it.
        for (int bone = from, guard = 0; valid(bone) && bone != to && guard < count; ++guard) {
            // Bones in between are added in: offsets of 0.25 and 0.05 on the way up give a length
            // of 0.30.
            length += offsetLength(bone);
            bone = skeleton.bones[static_cast<std::size_t>(bone)].parent;
            if (!valid(bone)) return 0.0f;  // not below it: no arm
        }
        return length;
    };
    for (int arm = 0; arm < 2; ++arm) {
        // An arm with a missing bone keeps its unset indices, and PoseSqueeze then leaves both
        // arms alone.
        if (!valid(upper[arm]) || !valid(middle[arm])) continue;
        const int end = skeleton.bones[static_cast<std::size_t>(middle[arm])].firstChild;
        if (!valid(end)) continue;
        bones->squeezeUpper[arm] = upper[arm];
        bones->squeezeMiddle[arm] = middle[arm];
        bones->squeezeEnd[arm] = end;
        // 0 when the middle bone is not below the upper one; PoseSqueeze skips an arm with a zero
        // length.
        bones->squeezeLength[arm][0] = restLength(middle[arm], upper[arm]);
        bones->squeezeLength[arm][1] = offsetLength(end);
    }
}

void CGraphicalVehicleDriver::FindGripArms(const QV::ModelSkeleton& skeleton, const int shoulder[2], const int elbow[2],
                                           const int wrist[2], const int handEnd[2], PoseBones* bones) {
    const int count = static_cast<int>(skeleton.bones.size());
    const auto valid = [count](int bone) { return bone >= 0 && bone < count; };
    const auto firstChild = [&](int bone) { return static_cast<int>(skeleton.bones[static_cast<std::size_t>(bone)].firstChild); };
    for (int arm = 0; arm < 2; ++arm) {
        if (!valid(shoulder[arm]) || !valid(elbow[arm])) continue;
        // A hand slot missing from the body form falls back to the first child of the elbow, and a
        // missing finger slot to the first child of the wrist. The arm is stored only when its
        // four bones were found, so the two arms may differ.
        const int w = wrist[arm] >= 0 ? wrist[arm] : firstChild(elbow[arm]);
        if (!valid(w)) continue;
        const int end = handEnd[arm] >= 0 ? handEnd[arm] : firstChild(w);
        if (!valid(end)) continue;
        bones->gripShoulder[arm] = shoulder[arm];
        bones->gripElbow[arm] = elbow[arm];
        bones->gripWrist[arm] = w;
        bones->gripHandEnd[arm] = end;
    }
}

namespace {

float FigureDistance(const qvV3& a, const qvV3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Calls visit for the bone and every bone below it (the skeleton's child and sibling links).
template <typename Visit>
void FigureForSubtree(const QV::ModelSkeleton* skeleton, int bone, int count, Visit visit) {
    // The bone itself is visited even without a skeleton; its descendants need the links.
    if (bone < 0 || bone >= count) return;
    visit(bone);
    if (!skeleton) return;
    const int skeletonCount = static_cast<int>(skeleton->bones.size());
    if (bone >= skeletonCount) return;
    // An explicit stack: a skeleton's depth is small, but its links come from a file.
    int stack[256];
    int top = 0;
    int child = skeleton->bones[static_cast<std::size_t>(bone)].firstChild;
    // Just the child is pushed, not the start bone's siblings, which are not part of its subtree.
    if (child >= 0) stack[top++] = child;
    int guard = 0;
    // At most as many entries are taken as there are bones, so links that run in a circle still
    // come to an end.
    while (top > 0 && guard++ < skeletonCount) {
        const int b = stack[--top];
        if (b < 0 || b >= skeletonCount) continue;
        // A bone beyond the matrices is not visited, but its links are still followed.
        if (b < count) visit(b);
        const QV::ModelSkeletonBone& record = skeleton->bones[static_cast<std::size_t>(b)];
        // The sibling goes on the stack first, so the child's branch is worked through before it.
        // A full stack drops the link instead of writing past the end.
        if (record.nextSibling >= 0 && top < 256) stack[top++] = record.nextSibling;
        if (record.firstChild >= 0 && top < 256) stack[top++] = record.firstChild;
    }
}

// Turns the bone and its descendants by the rotation (rows) about the bone's own position.
void FigureTurnAbout(qvM34* matrices, int count, const QV::ModelSkeleton* skeleton, int bone, const float r[3][3]) {
    if (bone < 0 || bone >= count) return;
    // A copy, because the loop changes the matrix it is read from.
    const qvV3 pivot{matrices[bone].m[3][0], matrices[bone].m[3][1], matrices[bone].m[3][2]};
    FigureForSubtree(skeleton, bone, count, [&](int b) {
        qvM34& m = matrices[b];
        // Rows 0 to 2 are directions and are just turned. Row 3 is a position and is turned
        // relative to the pivot, so the bone stays in place and its descendants swing round it.
        for (int row = 0; row < 4; ++row) {
            float v[3] = {m.m[row][0], m.m[row][1], m.m[row][2]};
            if (row == 3) {
                v[0] -= pivot.x;
                v[1] -= pivot.y;
                v[2] -= pivot.z;
            }
            for (int c = 0; c < 3; ++c) m.m[row][c] = v[0] * r[0][c] + v[1] * r[1][c] + v[2] * r[2][c];
            if (row == 3) {
                m.m[3][0] += pivot.x;
                m.m[3][1] += pivot.y;
                m.m[3][2] += pivot.z;
            }
        }
    });
}

// Shifts the bone and its descendants without turning them.
void FigureMoveBy(qvM34* matrices, int count, const QV::ModelSkeleton* skeleton, int bone, const qvV3& by) {
    FigureForSubtree(skeleton, bone, count, [&](int b) {
        matrices[b].m[3][0] += by.x;
        matrices[b].m[3][1] += by.y;
        matrices[b].m[3][2] += by.z;
    });
}

void FigureRotation(float degrees, int axis, float out[3][3]) {
    const float a = degrees * 0.017453292f, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = i == j ? 1.0f : 0.0f;
    // The two axes after the turning axis, in cyclic order, set the sense of the turn. For axis 1
    // these are Z and X, so 90 degrees takes (0,0,1) to (1,0,0), which matches the yaw measured in
    // OnBoneMatrices.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    out[u][u] = c;
    out[u][v] = s;
    out[v][u] = -s;
    out[v][v] = c;
}

// With row vectors the product turns by a first and then by b. out must be a different array from
// both.
void FigureMultiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

}  // namespace

void CGraphicalVehicleDriver::ApplyLean(qvM34* boneMatrices, int boneCount, std::int32_t nowMs) const {
    const float w0 = DriverLean_Shown(m_lean[0], nowMs), w1 = DriverLean_Shown(m_lean[1], nowMs);
    // Spares the walk over the skeleton when both channels have died away.
    if (w0 == 0.0f && w1 == 0.0f) return;
    float z[3][3], x[3][3], r[3][3];
    // A third for each of three nested bones. Turning the spine carries neck and head along, so 12
    // degrees show as 4 at the spine, 8 at the neck and 12 at the head. Channel 1 turns about Z
    // and channel 0 about X.
    FigureRotation(w1 / 3.0f, 2, z);
    FigureRotation(w0 / 3.0f, 0, x);
    FigureMultiply(z, x, r);
    for (int bone : {m_poseBones.spine, m_poseBones.neck, m_poseBones.head}) FigureTurnAbout(boneMatrices, boneCount, m_skeleton, bone, r);
}

void CGraphicalVehicleDriver::PoseHeadTurn(qvM34* boneMatrices, int boneCount) const {
    if (m_headYaw == 0.0f) return;
    float r[3][3];
    // Split in two for the same reason: of 40 degrees the neck takes 20, and the head adds its own
    // 20 on top.
    FigureRotation(m_headYaw * 0.5f, 1, r);
    for (int bone : {m_poseBones.neck, m_poseBones.head}) FigureTurnAbout(boneMatrices, boneCount, m_skeleton, bone, r);
}

// Works out once where the hands sit on the wheel and keeps their bones in the wheel's frame.
// ApplyHandsOnWheel then puts them there in each rebuild. A null wheel releases the hands.
void CGraphicalVehicleDriver::GripWheel(QV::Lump* wheel) {
    m_wheel = nullptr;
    // The old grip is cleared first, so that an early return or a skipped arm leaves no stale
    // lengths or bones.
    for (int arm = 0; arm < 2; ++arm) {
        m_gripLength[arm][0] = m_gripLength[arm][1] = 0.0f;
        m_handChain[arm].clear();
    }
    if (!wheel || !m_skeleton || !m_body.lump) return;
    const int count = static_cast<int>(m_skeleton->bones.size());
    qvM34 wheelInFigure;
    QV::Lump::GetRelativeMatrix(&wheelInFigure, wheel, m_body.lump);
    qvM34 figureInWheel;
    qv_M34_Invert(&figureInWheel, wheelInFigure);
    qvBox bounds;
    if (QV::Lump::GetHierarchyBounds(wheel, &bounds, nullptr) != 0) bounds = qvBox{};
    const PoseBones& b = m_poseBones;
    for (int arm = 0; arm < 2; ++arm) {
        const int shoulder = b.gripShoulder[arm], elbow = b.gripElbow[arm], wrist = b.gripWrist[arm], end = b.gripHandEnd[arm];
        if (shoulder < 0 || shoulder >= count || elbow < 0 || elbow >= count || wrist < 0 || wrist >= count || end < 0 ||
            end >= count)
            continue;
        const auto rest = [&](int bone) { return m_skeleton->bones[static_cast<std::size_t>(bone)].position; };
        // Arm 0 takes the wheel's low X side and arm 1 the high one. A wheel reaching from -0.18
        // to 0.18 gives grips at -0.20 and 0.20.
        const float side = arm == 0 ? bounds.min.x - kQvGripSideOffset : bounds.max.x + kQvGripSideOffset;
        qvV3 grip;
        qv_V3_MulM34To(&grip, qvV3{side, 0.0f, kQvGripDepth}, wheelInFigure);
        const qvV3 hand = rest(end);
        // The shift that brings the end of the hand, in its rest pose, onto the grip point. The
        // whole hand from the wrist down moves by it, so its shape is kept.
        const qvV3 shift{grip.x - hand.x, grip.y - hand.y, grip.z - hand.z};
        FigureForSubtree(m_skeleton, wrist, count, [&](int bone) {
            qvM34 placed = FigureRestMatrix(m_skeleton->bones[static_cast<std::size_t>(bone)]);
            placed.m[3][0] += shift.x;
            placed.m[3][1] += shift.y;
            placed.m[3][2] += shift.z;
            qvM34 onWheel;
            // Stored relative to the wheel, so the hands turn with it when it is steered.
            qv_M34_Mul(&onWheel, placed, figureInWheel);
            m_handChain[arm].emplace_back(bone, onWheel);
        });
        // Bone lengths from the rest pose. Being non-zero they also mark the arm as gripping;
        // ApplyHandsOnWheel skips an arm with a zero length.
        m_gripLength[arm][0] = FigureDistance(rest(shoulder), rest(elbow));
        m_gripLength[arm][1] = FigureDistance(rest(elbow), rest(wrist));
    }
    m_wheel = wheel;
}

void CGraphicalVehicleDriver::ApplyHandsOnWheel(qvM34* boneMatrices, int boneCount) {
    // The hands let go for good once the wheel's part has come off: they would reach after it, and its
    // lump may go with the car's split half.
    if (m_wheel && m_request.vehicle && !m_request.vehicle->structure.GetSteeringWheelPart()) GripWheel(nullptr);
    // Also catches the release just above, which sets m_wheel to null.
    if (!m_wheel || !m_body.lump || !boneMatrices) return;
    const PoseBones& b = m_poseBones;
    qvM34 wheelInFigure;
    QV::Lump::GetRelativeMatrix(&wheelInFigure, m_wheel, m_body.lump);
    for (int arm = 0; arm < 2; ++arm) {
        if (m_gripLength[arm][0] == 0.0f || m_gripLength[arm][1] == 0.0f) continue;
        const int shoulder = b.gripShoulder[arm], elbow = b.gripElbow[arm], wrist = b.gripWrist[arm];
        if (shoulder < 0 || elbow < 0 || wrist < 0 || shoulder >= boneCount || elbow >= boneCount || wrist >= boneCount)
            continue;
        // The animated wrist place is read before the hand is overwritten; the solver gets it
        // along with the new target.
        const qvV3 animated{boneMatrices[wrist].m[3][0], boneMatrices[wrist].m[3][1], boneMatrices[wrist].m[3][2]};
        for (const auto& [bone, onWheel] : m_handChain[arm]) {
            // From the wheel's frame into the figure's, with the wheel's present matrix.
            if (bone < boneCount) qv_M34_Mul(&boneMatrices[bone], onWheel, wheelInFigure);
        }
        const qvV3 held{boneMatrices[wrist].m[3][0], boneMatrices[wrist].m[3][1], boneMatrices[wrist].m[3][2]};
        qvV3 target = held;
        // The solver may change target. If it returns false, the hand is moved by the difference
        // between that target and the held place, so the hand stays with the arm.
        if (!qv_Skeleton_SolveTwoBoneIK(&boneMatrices[shoulder], &boneMatrices[elbow], m_gripLength[arm][0],
                                        m_gripLength[arm][1], animated, &target))
            FigureMoveBy(boneMatrices, boneCount, m_skeleton, wrist, {target.x - held.x, target.y - held.y, target.z - held.z});
    }
}

// Pulls the hands back towards the shoulders when the front of the box comes closer than the first
// arm's end. That one arm decides for both.
void CGraphicalVehicleDriver::PoseSqueeze(qvM34* boneMatrices, int boneCount, const qvV3 points[9],
                                          const qvM34& seatToBox) const {
    const PoseBones& b = m_poseBones;
    // One missing bone in either arm leaves both as they are animated.
    for (int arm = 0; arm < 2; ++arm)
        for (int bone : {b.squeezeUpper[arm], b.squeezeMiddle[arm], b.squeezeEnd[arm]})
            if (bone < 0 || bone >= boneCount) return;
    const auto at = [boneMatrices](int bone) {
        const qvM34& m = boneMatrices[bone];
        return qvV3{m.m[3][0], m.m[3][1], m.m[3][2]};
    };
    // Bone positions are in the body's frame and the box points in the vehicle root's, so the ends
    // are converted before they are compared.
    const auto inBox = [&seatToBox](const qvV3& p) {
        const qvM34& f = seatToBox;
        return qvV3{p.x * f.m[0][0] + p.y * f.m[1][0] + p.z * f.m[2][0] + f.m[3][0],
                    p.x * f.m[0][1] + p.y * f.m[1][1] + p.z * f.m[2][1] + f.m[3][1],
                    p.x * f.m[0][2] + p.y * f.m[1][2] + p.z * f.m[2][2] + f.m[3][2]};
    };
    const qvV3 end1 = at(b.squeezeEnd[0]);
    const qvV3 e1 = inBox(end1), e2 = inBox(at(b.squeezeEnd[1]));
    const qvV3& p7 = points[6];
    const qvV3& p8 = points[7];
    const float l = DriverSeatBox_SqueezeShare(e1.x, e2.x, p7.x, p8.x);
    // The limit in Z between the two box points, weighted by the share: with p8.z 0.6, p7.z 0.4
    // and a share of 0.25 it is 0.55.
    const float line = (1.0f - l) * p8.z + l * p7.z;
    if (!(e1.z > line)) return;
    const float o = DriverSeatBox_SqueezeFactor(e1.z, line, at(b.squeezeUpper[0]).z, end1.z);
    for (int arm = 0; arm < 2; ++arm) {
        if (b.squeezeLength[arm][0] == 0.0f || b.squeezeLength[arm][1] == 0.0f) continue;
        const qvV3 u = at(b.squeezeUpper[arm]), e = at(b.squeezeEnd[arm]);
        // A point on the line from the upper bone to the arm's end. With o at 0.8, an upper bone
        // at Z 0.1 and an end at 0.6, the new end is at 0.5.
        qvV3 target{u.x + (e.x - u.x) * o, u.y + (e.y - u.y) * o, u.z + (e.z - u.z) * o};
        qv_Skeleton_SolveTwoBoneIK(&boneMatrices[b.squeezeUpper[arm]], &boneMatrices[b.squeezeMiddle[arm]],
                                   b.squeezeLength[arm][0], b.squeezeLength[arm][1], e, &target);
        const qvV3 now = at(b.squeezeEnd[arm]);
        // The solver is given the upper and middle bones; the end bone and what hangs on it are
        // brought to the target here.
        FigureMoveBy(boneMatrices, boneCount, m_skeleton, b.squeezeEnd[arm], {target.x - now.x, target.y - now.y, target.z - now.z});
    }
}

// Fits the pose into the crumpled seat box: first the arms, then the head under the roof. It
// returns the push that ApplyRoof asked for, or 0 when the head or lower spine is missing.
float CGraphicalVehicleDriver::ApplySeatBox(qvM34* boneMatrices, int boneCount, const qvV3 points[9], const qvM34& seatToBox,
                                           bool stepTest) {
    const PoseBones& b = m_poseBones;
    PoseSqueeze(boneMatrices, boneCount, points, seatToBox);
    if (b.head < 0 || b.head >= boneCount || b.lowerSpine < 0 || b.lowerSpine >= boneCount) return 0.0f;
    const qvM34& head = boneMatrices[b.head];
    const qvV3& t = b.headTop;
    const qvV3 top{t.x * head.m[0][0] + t.y * head.m[1][0] + t.z * head.m[2][0] + head.m[3][0],
                   t.x * head.m[0][1] + t.y * head.m[1][1] + t.z * head.m[2][1] + head.m[3][1],
                   t.x * head.m[0][2] + t.y * head.m[1][2] + t.z * head.m[2][2] + head.m[3][2]};
    const qvM34& f = seatToBox;
    // The head's top goes through the seat's matrix as it is, which holds because a seated body
    // has an identity local matrix.
    const qvV3 inBox{top.x * f.m[0][0] + top.y * f.m[1][0] + top.z * f.m[2][0] + f.m[3][0],
                     top.x * f.m[0][1] + top.y * f.m[1][1] + top.z * f.m[2][1] + f.m[3][1],
                     top.x * f.m[0][2] + top.y * f.m[1][2] + top.z * f.m[2][2] + f.m[3][2]};
    const qvM34& low = boneMatrices[b.lowerSpine];
    qvV3 u{head.m[3][0] - low.m[3][0], head.m[3][1] - low.m[3][1], head.m[3][2] - low.m[3][2]};
    const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    // The direction from the lower spine to the head, along which the figure ducks. If the two
    // coincide, straight up is used to avoid dividing by zero.
    u = length > 0.0f ? qvV3{u.x / length, u.y / length, u.z / length} : qvV3{0.0f, 1.0f, 0.0f};
    const float d = ApplyRoof(points, inBox, u, stepTest);
    // ApplyRoof may have gibbed the figure just now; its body is then off the car and needs no
    // bending.
    if (d > 0.0f && !m_gibbed) {
        // Each call also moves the bones below, so the shares add up: a push of 0.2 lowers the
        // spine by 0.10, the neck by 0.15 and the head by the full 0.20.
        FigureMoveBy(boneMatrices, boneCount, m_skeleton, b.head, {-0.25f * d * u.x, -0.25f * d * u.y, -0.25f * d * u.z});
        FigureMoveBy(boneMatrices, boneCount, m_skeleton, b.neck, {-0.25f * d * u.x, -0.25f * d * u.y, -0.25f * d * u.z});
        FigureMoveBy(boneMatrices, boneCount, m_skeleton, b.spine, {-0.5f * d * u.x, -0.5f * d * u.y, -0.5f * d * u.z});
    }
    return d;
}

// ---- Sub-state and records ---------------------------------------------------------------------------

void CGraphicalVehicleDriver::WriteState(std::uint8_t* destination) {
    DriverFigureNetState state;
    state.state = static_cast<std::uint8_t>(m_state);
    state.collidesWithVehicles = m_collidesWithVehicles;
    state.dead = m_dead;
    state.gibbed = m_gibbed;
    state.restoreRequested = m_restoreRequested;
    state.pushFinished = m_pushFinished;
    state.timeStamp = m_timeStamp;
    state.settleTime = m_settleTime;
    DriverFigureNetState_Write(state, destination);
}

// Takes over a peer's state. The transitions run first and the plain fields are set afterwards,
// because the functions called here change those fields themselves.
void CGraphicalVehicleDriver::ReadState(const std::uint8_t* source) {
    DriverFigureNetState state;
    if (!DriverFigureNetState_Read(source, &state)) {
        // Nothing of an unreadable state is used, so the figure stays as it was.
        qv_Log("CGraphicalVehicleDriver: a network state %u is no figure state; ignored", source[0]);
        return;
    }
    const int now = m_state;
    if (state.state != now) {
        // States below 2 are in the seat and those from 2 on outside it, so just crossing that
        // line needs work on the body. A dead figure gets no rag doll.
        if (now < 2 && state.state >= 2 && !state.dead) StartRagdoll(false);
        else if (now >= 2 && state.state < 2) ReturnToSeat();
        // Set after the transition: ReturnToSeat leaves Seated behind even when the peer's figure
        // is ejecting.
        m_state = static_cast<DriverFigureState>(state.state);
    }
    m_timeStamp = state.timeStamp;
    m_settleTime = state.settleTime;
    SetVehicleCollision(state.collidesWithVehicles);
    // Has to follow ReturnToSeat, which clears it.
    m_dead = state.dead;
    if (state.gibbed) {
        if (!m_gibbed) {
            // A peer's gib holds whatever this machine saw of the box.
            m_boxValidOnce = true;
            // Gib accepts only a seated figure, so m_state must already hold the peer's value
            // here.
            Gib();
        }
    } else {
        Ungib();
    }
    // Comes last, since ReturnToSeat sets this request and Gib clears it.
    m_restoreRequested = state.restoreRequested;
    m_pushFinished = state.pushFinished;
}

// Writes the figure's current members into a record, so callers first make their change and pass
// the stamp from before it. With no recording running nothing is kept.
void CGraphicalVehicleDriver::RecordStateChange(std::int32_t kind, std::int32_t previousStamp) {
    DriverStateChangeRecord record;
    record.kind = kind;
    record.animationTime = m_animationTime;
    record.newStamp = m_timeStamp;
    record.previousStamp = previousStamp;
    record.launchOffset = m_launchOffset;
    std::uint8_t payload[kDriverStateChangeBytes];
    DriverStateChange_Write(record, payload);
    FigureRecord(GetStateChangeType(), this, payload);
}

void CGraphicalVehicleDriver::RecordLeanChange(int channel, const DriverLeanChannel& before) {
    std::uint8_t payload[kDriverLeanChangeBytes];
    // New time and value, then the old ones, in the order FigurePlayLeanChange reads them.
    FigureWriteS32(payload, m_lean[channel].time);
    FigureWriteF32(payload + 4, m_lean[channel].value);
    FigureWriteS32(payload + 8, before.time);
    FigureWriteF32(payload + 12, before.value);
    // The channel travels in bit 0 of the object pointer, which is free because the figure's
    // address is even. FigureFigureOf masks it off again.
    void* object = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(this) | (channel == 1 ? 1u : 0u));
    FigureRecord(GetLeanChangeType(), object, payload);
}

void CGraphicalVehicleDriver::RecordGib(bool gib) {
    void* object = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(this) | (gib ? 1u : 0u));
    // The type has a payload size of 0, so null is passed; what happened is told by the tag alone.
    FigureRecord(GetGibType(), object, nullptr);
}

// ---- Installation ------------------------------------------------------------------------------------

void GraphicalDriver_Install() { DriverFigures_SetMaker(&CGraphicalVehicleDriver::Make); }

void GraphicalDriver_Uninstall() {
    // Removes the maker only if it is still this one, so another maker installed since then stays
    // in place.
    if (DriverFigures_GetMaker() == &CGraphicalVehicleDriver::Make) DriverFigures_SetMaker(nullptr);
}
