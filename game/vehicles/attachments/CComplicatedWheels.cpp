/*
 * Runs every wheel of one vehicle between the dynamics vehicle, which simulates four of them, and
 * the structure's parts, which are what gets drawn. Initialise stores the definition text,
 * BindControls turns it into a list of folder names, and SetUp then loads models, picks the
 * dynamics wheel each wheel follows and looks up the rig controls. From then on Step feeds
 * rotation to the wheels' damage work and publishes the lost tyres, while Prerender poses live
 * axles, wheels and tracks in that order. The wheel list is the shared state: a wheel's index in
 * it equals its number, and wheel records must exist before SetUp, which loops over those present
 * and makes none.
 */
#include "game/vehicles/attachments/CComplicatedWheels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/SuspensionParts.h"
#include "game/vehicles/car/VehicleConstants.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// Folder names: one per dynamics wheel, a fifth for every extra (dummy) wheel, or one per wheel up to 11.
constexpr std::size_t kQvCornerFolderNames = 4;
// The slot of the name shared by the extra wheels. A list that ends exactly here, with five names,
// is what ChooseFolder takes as "four corners and one dummy name".
constexpr std::size_t kQvDummyFolderName = 4;
// The slot used for a wheel past the end of a longer list; it exists only when the list has at
// least six names.
constexpr std::size_t kQvExtraFolderFallback = 5;
constexpr int kQvFirstExtraFolder = 4;
constexpr int kQvLastExtraFolder = 11;
// The graphical set-up the wheels ask of the wheels attachment: the dynamics wheels go to their models.
constexpr int kQvGraphicalWheelSetupMode = 2;

// The order is the dynamics wheel number, so a wheel's rotationSource indexes the controls fetched
// with these names directly.
const char* const kQvOffsetControls[4] = {"WHEEL_OFFSET_FL", "WHEEL_OFFSET_FR", "WHEEL_OFFSET_RL", "WHEEL_OFFSET_RR"};
const char* const kQvRotationControls[4] = {"WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR", "WHEEL_ROTATION_RL",
                                            "WHEEL_ROTATION_RR"};
const char* const kQvCornerFolderKeys[4] = {"fl_wheel_folder_name", "fr_wheel_folder_name", "rl_wheel_folder_name",
                                            "rr_wheel_folder_name"};

// The key's value when the text gives it exactly one.
bool SingleValue(const std::string& text, const std::string& key, std::string* value) {
    // A missing key and a key with several values both count as not given. The output is then left
    // as it was, so a caller that reuses one string for many keys must test the result before
    // reading it.
    std::vector<std::string> values;
    if (!qv_Text_GetValueList(text, key, values) || values.size() != 1) return false;
    *value = values[0];
    return true;
}

// A control the rig did not supply reads as 0, so the poses and steps need no null checks of their
// own.
float ControlFloat(const qvDynRigControl* control) { return control ? control->GetFloat() : 0.0f; }

}  // namespace

// ---- One wheel -----------------------------------------------------------------------------------------

CComplicatedWheel::CComplicatedWheel(CComplicatedWheels* owner_, std::int32_t number_)
    : owner(owner_), number(number_), rotationSource(number_ % kComplicatedDynamicsWheels), suspensionSource(number_ % kComplicatedDynamicsWheels),
      steeringSource(number_ < 2 ? number_ : -1) {
    if (qv_Lua_GetGameScriptContext()) parameters = std::make_unique<CComplicatedWheelParameters>();
}

// The two member pointers must name the same setting in both classes: the compiler checks only
// that each is a float, so a mismatched pair would go unnoticed.
float CComplicatedWheel::Parameter(float CComplicatedWheelParameters::*wheel_value,
                                   float CGameParameters::*game_value) const {
    if (parameters) return (*parameters).*wheel_value;
    const CGameParameters* game = GameParameters_Current();
    return game ? game->*game_value : 0.0f;
}

void CComplicatedWheel::ApplyGrip(float factor) {
    // Stored before the early returns, so extra wheels and track road wheels still remember their
    // factor although nothing is written to the dynamics for them.
    gripFactor = factor;
    // Only the dynamics wheels feel grip; a track's road wheels take the track's.
    if (number < 0 || number >= kComplicatedDynamicsWheels || trackRoadWheel) return;
    qvDynVehicle* dyn = owner->GetDynamicsVehicle();
    if (!dyn) return;
    using W = CComplicatedWheelParameters;
    using G = CGameParameters;
    // Rolling resistances add up and friction factors multiply. With a grip factor of 1, a broken
    // steering of resistance 2 and friction 0.5, and a puncture of resistance 3 and friction 0.8,
    // the wheel gets resistance 5 and grip 0.4.
    float rolling = 0.0f;
    float friction = gripFactor;
    if (steeringBroken) {
        rolling = Parameter(&W::SteeringBroken_RollingResistance, &G::SteeringBroken_RollingResistance);
        friction *= Parameter(&W::SteeringBroken_FrictionFactor, &G::SteeringBroken_FrictionFactor);
    }
    // The tyre states exclude each other, so at most one tyre penalty is put on top of the
    // steering's. An intact tyre adds nothing.
    switch (tyreState) {
        case kTyre_Punctured:
            rolling += Parameter(&W::Punctured_RollingResistance, &G::Punctured_RollingResistance);
            friction *= Parameter(&W::Punctured_FrictionFactor, &G::Punctured_FrictionFactor);
            break;
        case kTyre_Derimmed:
            rolling += Parameter(&W::Derimmed_RollingResistance, &G::Derimmed_RollingResistance);
            friction *= Parameter(&W::Derimmed_FrictionFactor, &G::Derimmed_FrictionFactor);
            break;
        case kTyre_Off:
            rolling += Parameter(&W::TyreDetached_RollingResistance, &G::TyreDetached_RollingResistance);
            friction *= Parameter(&W::TyreDetached_FrictionFactor, &G::TyreDetached_FrictionFactor);
            break;
        default:
            break;
    }
    qvDynVehicleWheel& wheel = dyn->wheels[number];
    // The values are rebuilt from the same inputs by the same sums, so exact comparison is enough
    // here. It keeps an unchanged wheel from marking the whole set-up as changed.
    if (wheel.baseRollingResistance == rolling && wheel.baseGrip == friction) return;
    wheel.baseRollingResistance = rolling;
    wheel.baseGrip = friction;
    dyn->setup->MarkChanged();
}

// ---- The wheels ------------------------------------------------------------------------------------------

CComplicatedWheels::CComplicatedWheels() : m_tracks(std::make_unique<CCaterpillarTracks>()) {}

CComplicatedWheels::~CComplicatedWheels() {
    // The vehicle's pointer is cleared only while it still names this object; if another
    // attachment has taken the place, that one stays registered.
    if (m_vehicle && Vehicle_Car(m_vehicle)->GetComplicatedWheels() == this)
        Vehicle_Car(m_vehicle)->SetComplicatedWheels(nullptr);
    // The track list goes with its prototypes; each wheel takes its lump sets, shapes and detached tyre with
    // it; the base takes the attachment off its rig.
}

int CComplicatedWheels::Initialise(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    // The text is copied because it is parsed later, in BindControls. Without arguments or a
    // definition m_text stays null, and BindControls then leaves the folder list alone.
    if (args && args->definition) m_text = std::make_unique<std::string>(args->definition);
    return 0;
}

void CComplicatedWheels::BindControls() {
    // The vehicle owns the rig's body lump; its delegate may not be set yet while the set-up file is read.
    IVehicleCar* car = dynamic_cast<IVehicleCar*>(rig ? rig->GetDelegate() : nullptr);
    m_vehicle = car ? car->Vehicle() : nullptr;
    if (!m_vehicle && rig && rig->GetBody()) m_vehicle = Lump_GetVehicle(rig->GetBody()->lump);
    if (m_text) {
        const std::string& text = *m_text;
        // From here on a vehicle with a definition text has at least four folder slots, empty
        // where no key names them; ChooseFolder reads its meaning from the list's length.
        m_folderNames.resize(kQvCornerFolderNames);
        std::string value;
        // The common name goes in first so that the corner keys below can override it one by one.
        // With "wheel_folder_name" as A and "rl_wheel_folder_name" as B, the list becomes A, A, B,
        // A.
        if (SingleValue(text, "wheel_folder_name", &value)) std::fill(m_folderNames.begin(), m_folderNames.end(), value);
        for (std::size_t corner = 0; corner < kQvCornerFolderNames; ++corner) {
            if (SingleValue(text, kQvCornerFolderKeys[corner], &value)) m_folderNames[corner] = value;
        }
        if (SingleValue(text, "dummy_wheels_folder_name", &value)) {
            m_folderNames.resize(kQvDummyFolderName + 1);
            m_folderNames[kQvDummyFolderName] = value;
        }
        // Runs after the dummy name, so a D4 key replaces it in slot 4. A D4 key alone also makes
        // a list of five, and its folder then serves every extra wheel.
        for (int d = kQvFirstExtraFolder; d <= kQvLastExtraFolder; ++d) {
            char key[32];
            std::snprintf(key, sizeof key, "D%d_wheel_folder_name", d);
            if (!SingleValue(text, key, &value)) continue;
            // Grows only as far as the key needs and never shrinks. D7 on a list of four makes
            // eight slots, and 4 to 6 stay empty unless their own keys fill them.
            if (m_folderNames.size() < static_cast<std::size_t>(d) + 1) m_folderNames.resize(static_cast<std::size_t>(d) + 1);
            m_folderNames[static_cast<std::size_t>(d)] = value;
        }
        // Dropping the text makes the parsing happen once: a later call keeps the folder names and
        // only looks up and tells the vehicle again.
        m_text.reset();
    }
    if (m_vehicle) Vehicle_Car(m_vehicle)->SetComplicatedWheels(this);
}

void CComplicatedWheels::DestroyModels() {
    // Only the lump sets go; the wheel records stay in the list, so damage states can still be
    // asked for afterwards.
    for (const auto& wheel : m_wheels) wheel->DestroyLumpSets();
    m_tracks->DestroyInstances();
}

CComplicatedWheel* CComplicatedWheels::GetWheel(std::int32_t n) {
    if (n < 0 || n >= kCarStructureMaxWheels) {
        // A bad number is logged once per attachment, however often it is asked for; each such
        // call still returns null.
        if (!m_wheelRangeReported) {
            qv_Log("%s: Wheel number %d is not a wheel a vehicle can have (0 to %d)",
                   m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "", n, kCarStructureMaxWheels - 1);
        }
        m_wheelRangeReported = true;
        return nullptr;
    }
    // Fills every gap up to n, which keeps index and number equal: asking for wheel 6 when four
    // exist makes 4, 5 and 6. Returned pointers survive later growth because the list holds
    // owners, not wheels, but a loop over m_wheels must not call this, as growth invalidates its
    // iterators.
    while (m_wheels.size() <= static_cast<std::size_t>(n)) {
        m_wheels.push_back(std::make_unique<CComplicatedWheel>(this, static_cast<std::int32_t>(m_wheels.size())));
    }
    return m_wheels[static_cast<std::size_t>(n)].get();
}

CComplicatedWheel* CComplicatedWheels::FindWheel(std::int32_t n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= m_wheels.size()) return nullptr;
    return m_wheels[static_cast<std::size_t>(n)].get();
}

std::int32_t CComplicatedWheels::GetTyreState(std::int32_t n) const {
    const CComplicatedWheel* wheel = FindWheel(n);
    // A wheel that has no record counts as intact, and asking does not create one.
    return wheel ? wheel->tyreState : kTyre_Intact;
}

std::int32_t CComplicatedWheels::GetDerimSide(std::int32_t n) const {
    const CComplicatedWheel* wheel = FindWheel(n);
    return wheel ? wheel->derimSide : 0;
}

std::int32_t CComplicatedWheels::GetAxleState(std::int32_t n) const {
    const CComplicatedWheel* wheel = FindWheel(n);
    return wheel ? wheel->axleState : kAxle_Intact;
}

bool CComplicatedWheels::AnyWheelDamaged() const {
    return std::any_of(m_wheels.begin(), m_wheels.end(), [](const std::unique_ptr<CComplicatedWheel>& wheel) {
        return wheel->axleState != kAxle_Intact || wheel->tyreState != kTyre_Intact;
    });
}

float CComplicatedWheels::EffectiveWheelCount() const {
    float count = 0.0f;
    for (std::int32_t n = 0; n < kComplicatedDynamicsWheels; ++n) {
        const CComplicatedWheel* wheel = FindWheel(n);
        // A missing wheel and one off its axle both count 0. Two intact tyres, one punctured and
        // one lost give 1 + 1 + 0.75 + 0.5 = 3.25.
        if (!wheel || wheel->axleState == kAxle_WheelOff) continue;
        switch (wheel->tyreState) {
            case kTyre_Intact:
                count += 1.0f;
                break;
            case kTyre_Punctured:
            case kTyre_Derimmed:
                count += 0.75f;
                break;
            default:
                count += 0.5f;
                break;
        }
    }
    return count;
}

qvDynVehicle* CComplicatedWheels::GetDynamicsVehicle() const {
    qvDynWheelsAttachment* wheels = m_wheelsAttachment;
    // Before SetUp has handed over an attachment, or when it was given null, the car's own one is
    // used. The result is null when neither exists, so callers check it.
    if (!wheels && m_vehicle) wheels = Vehicle_Car(m_vehicle)->GetWheelsAttachment();
    return wheels ? wheels->GetVehicle() : nullptr;
}

std::string CComplicatedWheels::ChooseFolder(std::int32_t n) const {
    const std::string& vehicle = m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName() : std::string();
    const std::size_t count = m_folderNames.size();
    // The list's length selects the rule: four names wrap round for extra wheels, five share the
    // last among them, and other lengths give each wheel its own slot. With four names, wheel 6
    // takes slot 6 % 4 = 2.
    if (count == kQvCornerFolderNames) {
        if (n >= kComplicatedDynamicsWheels) {
            qv_Log("%s: Wheel number %d is having to use the model for wheel %d as nothing was specified for extra wheels",
                   vehicle.c_str(), n, n % kComplicatedDynamicsWheels);
        }
        return m_folderNames[static_cast<std::size_t>(n % kComplicatedDynamicsWheels)];
    }
    if (count == kQvDummyFolderName + 1) return m_folderNames[n < kComplicatedDynamicsWheels ? static_cast<std::size_t>(n) : kQvDummyFolderName];
    // A slot between two given D keys may be empty, and that empty name is returned as it is. With
    // seven names, wheel 6 takes slot 6, while wheel 9 is past the end and falls back to slot 5.
    if (static_cast<std::size_t>(n) < count) return m_folderNames[static_cast<std::size_t>(n)];
    qv_Log("%s: Wheel number %d is having to use the model for wheel %d as not enough extra wheel names were specified",
           vehicle.c_str(), n, static_cast<int>(kQvExtraFolderFallback));
    // Fewer names than that leave the wheel without a folder rather than reading past the list.
    return count > kQvExtraFolderFallback ? m_folderNames[kQvExtraFolderFallback] : std::string();
}

const std::string& CComplicatedWheels::GetWheelFolder(std::int32_t n) const {
    // A static empty string gives the returned reference something lasting to point at for a bad
    // number or before SetUp. A reference to a real entry lasts only until SetUp clears the list
    // again.
    static const std::string kNone;
    if (n < 0 || static_cast<std::size_t>(n) >= m_wheelFolders.size()) return kNone;
    return m_wheelFolders[static_cast<std::size_t>(n)];
}

void CComplicatedWheels::ResolveSources(CComplicatedWheel* wheel) const {
    QV_ASSERT_MSG(wheel, "ResolveSources needs its wheel");
    const std::int32_t n = wheel->number;
    // Defaults first, so a wheel without a part still has usable sources: wheel 6 spins and rides
    // with wheel 2. Only wheels 0 and 1 steer by default; -1 means no steering source.
    wheel->rotationSource = n % kComplicatedDynamicsWheels;
    wheel->suspensionSource = n % kComplicatedDynamicsWheels;
    wheel->steeringSource = n < 2 ? n : -1;
    if (!wheel->part) return;
    const CDamageParameters& parameters = wheel->part->parameters;
    const auto source = [&](std::int32_t value, std::int32_t* out) {
        // The part's values count wheels from 1, with 0 meaning "not given". On wheel 5 a
        // GangedWheelRotation of 3 changes the source from the default 1 to 2; a value of 5 is
        // logged and the default 1 stays.
        if (value == 0) return;
        if (value < 0 || value > kComplicatedDynamicsWheels) {
            // Sources index the dynamics vehicle's four wheels: anything else keeps the default.
            qv_Log("%s: Wheel number %d names wheel source %d, which is not one of the four dynamics wheels",
                   m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "", n, value);
            return;
        }
        *out = value - 1;
    };
    source(parameters.GangedWheelRotation, &wheel->rotationSource);
    source(parameters.GangedWheelSuspension, &wheel->suspensionSource);
    if (parameters.GangedWheelSteering != 0) {
        source(parameters.GangedWheelSteering, &wheel->steeringSource);
    }
    // Depends on the steering source settled just above: a wheel with none gets proportion 0
    // whatever its part says.
    wheel->steeringProportion = wheel->steeringSource >= 0 ? parameters.SteeringProportion : 0.0f;
}

void CComplicatedWheels::SetUp(float max_steering_lock, float max_compression, qvDynWheelsAttachment* wheels_attachment,
                               float max_extension, float max_compression_rate, float max_extension_rate) {
    m_wheelsAttachment = wheels_attachment;
    // The factors first: the models and the binding read the wheels' travel.
    m_maxSteeringLock = max_steering_lock;
    m_maxCompression = max_compression;
    m_maxExtension = max_extension;
    m_maxCompressionRate = max_compression_rate;
    m_maxExtensionRate = max_extension_rate;
    // 1. Each wheel's lumps, folder and models.
    m_wheelFolders.clear();
    // Starts as nulls, so a vehicle with fewer than four wheel records passes null for the rest.
    QV::Lump* dynamicsWheelLumps[kComplicatedDynamicsWheels] = {};
    for (std::int32_t n = 0; n < GetWheelCount(); ++n) {
        CComplicatedWheel* wheel = m_wheels[static_cast<std::size_t>(n)].get();
        QV::Lump* lump = wheel->InitWheel(m_vehicle, this, n);
        if (n < kComplicatedDynamicsWheels) dynamicsWheelLumps[n] = lump;
        ResolveSources(wheel);
        // Exactly one folder is pushed per wheel, in number order and even when empty, because
        // GetWheelFolder indexes this list by wheel number.
        m_wheelFolders.push_back(ChooseFolder(n));
        wheel->LoadWheelModels(m_wheelFolders.back());
    }
    // 2. The dynamics wheels sit where the wheel models are (the graphical set-up of mode 2).
    if (wheels_attachment) wheels_attachment->PlaceWheels(dynamicsWheelLumps, kQvGraphicalWheelSetupMode);
    Reset();
    // 4. The controls.
    if (rig) {
        for (int i = 0; i < 4; ++i) {
            // A control the rig lacks may be stored as null here; the readers go through
            // ControlFloat.
            m_offsets[i] = rig->GetControl(kQvOffsetControls[i]);
            m_rotations[i] = rig->GetControl(kQvRotationControls[i]);
        }
        m_steerAngle = rig->GetControl("STEER_ANGLE");
        m_steerAngleSmoothed = rig->GetControl("STEER_ANGLE_SMOOTHED");
        // Unlike the controls above, this one is added by the wheels themselves, since Step is
        // what writes it.
        m_tyreLostFlags = rig->AddControl("TYRE_LOST_FLAGS", 0);
    }
    // 5. Each wheel bound to the vehicle (its binding may add a follower to a wheel bound before it).
    for (const auto& wheel : m_wheels) wheel->gangedFollowers.clear();
    // Needs the clearing to be finished for all wheels first. In a single loop, a wheel's list
    // could be cleared after an earlier wheel had already joined it as a follower.
    for (const auto& wheel : m_wheels) wheel->BindWheel();
    Reset();
    // 8. The tracks, from the vehicle's characteristics; their segments load from the vehicle's folder.
    m_tracks->Define(m_vehicle, m_vehicle ? Vehicle_Car(m_vehicle)->GetStructure().characteristics.get() : nullptr,
                     m_vehicle ? Vehicle_Car(m_vehicle)->GetFolder() : std::string());
}

float CComplicatedWheels::GetPoseSteeringAngle() const {
    const float angle = ControlFloat(m_steerAngleSmoothed);
    // A lock of 0 means no limit, not steering held straight. Otherwise a lock of 35 turns an
    // angle of 40 into 35 and -40 into -35. The lock must not be negative, because std::clamp
    // needs its low bound at or below the high one.
    if (m_maxSteeringLock == 0.0f) return angle;
    return std::clamp(angle, -m_maxSteeringLock, m_maxSteeringLock);
}

void CComplicatedWheels::Prerender() {
    qvDynSimpleObject* body = rig ? rig->GetBody() : nullptr;
    if (!body || !body->lump) return;
    // Frozen or hidden: nothing to pose.
    if ((body->lump->flags & kVehicleLumpHiddenFlag) || !(body->lump->flags & kVehicleLumpShownFlag) ||
        body->frozenAtPreparation) {
        // The lumps and the stored body velocity keep their values from the last frame that was
        // posed.
        return;
    }
    // The body's velocity in its own axes (x lateral, y up, z forward), where the wheel poses read it.
    const qvM34& m = body->worldMatrix;
    const qvV3& v = body->velocity;
    // Each component is the dot product of the world velocity with one matrix row, a row being a
    // body axis in world space. If the forward row is (1, 0, 0), a velocity of (10, 0, 0) comes
    // out as 10 along z.
    body->bodyVelocity = {v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2],
                          v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2],
                          v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2]};
    // All wheels go back to rest before anything is posed, so that each frame's pose starts from
    // the rest position and does not build on the last one.
    for (const auto& wheel : m_wheels) wheel->PreStep();
    // Must come before the wheel loop: a wheel on a live axle has its hub carried by the axle, and
    // PoseWheel is told so through its last argument and leaves the suspension alone.
    PoseLiveAxles();
    const float steering = GetPoseSteeringAngle();
    for (const auto& wheel : m_wheels) {
        const std::int32_t source = wheel->rotationSource;
        const float rotation = source >= 0 && source < 4 ? ControlFloat(m_rotations[source]) : 0.0f;
        PoseWheel(wheel.get(), rotation, steering, m_maxCompression, m_maxExtension, m_maxCompressionRate,
                  m_maxExtensionRate, HasLiveAxle(wheel->number));
    }
    // Comes last, so the tracks step with this frame's wheel poses in place.
    m_tracks->StepAll();
}

void CComplicatedWheels::PoseLiveAxles() {
    // Only ever grows, which keeps the targets cached in earlier frames. It also covers every
    // index used below, since a wheel that FindWheel returns has a number below the wheel count.
    if (m_hubTargets.size() < m_wheels.size()) m_hubTargets.resize(m_wheels.size());
    for (const auto& axle : m_liveAxles) {
        // An axle is rolled here only with a trailing arm and a part that has a lump and is still
        // attached; any other keeps its present matrix.
        if (!axle->hasTrailingArm || !axle->axle || !axle->axle->lump || SuspensionPart_IsDetached(axle->axle)) continue;
        QV::Lump* lump = axle->axle->lump;
        // The current pose is saved before the rest matrix replaces it. The solve always starts
        // from rest, so roll does not add up from frame to frame.
        axle->savedMatrix = lump->localMatrix;
        lump->SetMatrix(axle->restMatrix);
        qvV3 targets[2];
        const std::int32_t numbers[2] = {axle->wheelA, axle->wheelB};
        for (int side = 0; side < 2; ++side) {
            CComplicatedWheel* wheel = FindWheel(numbers[side]);
            if (!wheel) continue;
            qvV3& cached = m_hubTargets[static_cast<std::size_t>(numbers[side])];
            // A wheel that is out keeps the target it had when it went.
            if (!wheel->IsSuspensionIdle()) {
                cached = HubTarget(wheel, m_maxCompression, m_maxExtension, m_maxCompressionRate, m_maxExtensionRate);
            }
            targets[side] = cached;
        }
        // A failed solve puts back the pose from before this frame, so the axle holds its last
        // position instead of jumping to rest.
        if (!SolveLiveAxle(axle.get(), targets[0], targets[1])) lump->SetMatrix(axle->savedMatrix);
    }
}

void CComplicatedWheels::Step() {
    for (const auto& wheel : m_wheels) {
        const std::int32_t source = wheel->rotationSource;
        wheel->WheelStep(source >= 0 && source < kComplicatedDynamicsWheels ? ControlFloat(m_rotations[source]) : 0.0f);
    }
    // Collected in a second pass because WheelStep can change damage states; the flags then show
    // this step's result for all wheels.
    std::int32_t lost = 0;
    for (const auto& wheel : m_wheels) {
        // One bit per wheel number: tyres off on wheels 1 and 3 give 2 + 8 = 10. The limit of 31
        // keeps the shift clear of the sign bit.
        if (wheel->tyreState == kTyre_Off && wheel->number < 31) lost |= 1 << wheel->number;
    }
    if (m_tyreLostFlags) m_tyreLostFlags->SetInt(lost);
}

void CComplicatedWheels::SetReferenceWheelHeight() {
    qvDynVehicle* dyn = GetDynamicsVehicle();
    if (!dyn) return;
    float sum = 0.0f;
    int count = 0;
    for (const auto& wheel : m_wheels) {
        if (!wheel->part) continue;
        // Row 3 of the matrix is the position and its second value the height. Extra wheels count
        // too, if they have a part: heights 0.3, 0.3, 0.4 and 0.4 average 0.35.
        sum += VehiclePart_GetWorldMatrix(wheel->part).m[3][1];
        ++count;
    }
    // With no parts there is no mean to take, and dividing would be by zero; the previous
    // reference height stays.
    if (count == 0) return;
    // left out(game/vehicles): the vehicle's wheel-height override and wheel-height factor, and the dynamics
    // value scaled with the reference height; nothing sets the override or the factor and no text names the
    // value scaled, so the mean wheel height stands as it is.
    const float height = sum / static_cast<float>(count);
    m_referenceWheelHeight = height;
    if (qvDynWheelsAttachment* wheels = m_wheelsAttachment ? m_wheelsAttachment
                                        : m_vehicle        ? Vehicle_Car(m_vehicle)->GetWheelsAttachment()
                                                           : nullptr) {
        wheels->SetWheelHeight(height);
    } else {
        dyn->height = height;
        dyn->setup->MarkChanged();
    }
}

void ComplicatedWheels_Register() {
    // Both names create the same class, so a lookup by either gives the same attachment.
    QV::ClassFactory::Register<CComplicatedWheels>(CComplicatedWheels::kClassName);
    QV::ClassFactory::Register<CComplicatedWheels>(CComplicatedWheels::kAlternativeClassName);
}
