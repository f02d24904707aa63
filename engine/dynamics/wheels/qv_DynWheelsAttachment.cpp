/*
 * Drives a car's simulation from its rig: builds the vehicle on the body lump, places its four
 * wheels, and in each dynamics step turns pedal and steering controls into vehicle inputs, steps
 * the vehicle and publishes the results as controls for wheel posers, sound and the like.
 * Initialise keeps the creation text, which BindControls uses up to create the vehicle; SetLump
 * creates one without any text. Modules added to the attachment are owned by it and share its
 * vehicle, which they see in the non-peer pre-render pass. Detach undoes all of this and may run
 * more than once.
 */
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicleDriving.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/text/qv_TextKeyValue.h"

namespace {

// Indexed by wheel like the vehicle's own wheels array: front left, front right, rear left, rear
// right. Changing the order here would publish one wheel's values under another's name.
constexpr const char* kQvWheelOffsetNames[kQvDynVehicleWheels] = {"WHEEL_OFFSET_FL", "WHEEL_OFFSET_FR", "WHEEL_OFFSET_RL",
                                                                   "WHEEL_OFFSET_RR"};
constexpr const char* kQvWheelRotationNames[kQvDynVehicleWheels] = {"WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR",
                                                                     "WHEEL_ROTATION_RL", "WHEEL_ROTATION_RR"};

// The default layout: a car 1.2 m wide with 3 m between its axles, centred on the lump's origin.
constexpr float kQvDefaultHalfTrack = 0.6f;
constexpr float kQvDefaultHalfWheelbase = 1.5f;
// Vehicle flags every wheels attachment drives with: the throttle as given, brakes by factor.
constexpr std::uint32_t kQvWheelsDrivingFlags = kQvVehAutoThrottle | kQvVehBrakeByFactor;
// The steering flags the "ANALOG_STEERING" control chooses between.
constexpr std::uint32_t kQvWheelsSteeringFlags = kQvVehProportionalKeys | kQvVehAnalogSteering;
// The ellipsoid of the triangle contact search: a wheel 0.2 m wide (x), 0.4 m high (y) and 0.6 m long (z).
constexpr qvV3 kQvWheelsContactRadii{0.1f, 0.2f, 0.3f};
// A pedal pressed this far counts as the driver wanting to move: the car may not fall asleep.
constexpr float kQvWheelsPedalAwake = 0.1f;
// Wheel widths: this share of the wheel lump's x extent; without models the width of a small wheel.
constexpr float kQvWheelsWidthShare = 0.8f;
constexpr float kQvWheelsDefaultWidth = 0.2f;
// Two rear wheels at the same x would leave no track to roll about: they are moved this far apart each way.
constexpr float kQvWheelsRearSplit = 0.01f;
constexpr float kQvWheelsDefaultRearGrip = 1.4f;
constexpr float kQvDegreesPerRadian = 57.29578f;
constexpr float kQvMphPerMetrePerSecond = 2.23694f;
// The drivetrain load: the second reaction accumulator is in newtons, this many to a full load.
constexpr float kQvWheelsLoadScale = 6000.0f;

// A control that is not bound reads as 0, so a missing pedal counts as released.
float QvControlFloat(const qvDynRigControl* control) { return control ? control->GetFloat() : 0.0f; }

// Unbound controls are skipped, which lets the step and the resets run on a vehicle whose controls
// have not been bound yet.
void QvSetFloat(qvDynRigControl* control, float value) {
    if (control) control->SetFloat(value);
}

void QvSetInt(qvDynRigControl* control, std::int32_t value) {
    if (control) control->SetInt(value);
}

// Floor rather than truncation brings negative angles up as well: -30 gives floor(-0.083) = -1 and
// so 330, while 725 gives 725 - 2 x 360 = 5.
float QvWrapDegrees(float angle) { return angle - std::floor(angle / 360.0f) * 360.0f; }

}  // namespace

// ---- Life ------------------------------------------------------------------------------------------------------

qvDynWheelsAttachment::~qvDynWheelsAttachment() { Detach(); }

// Parameters without a definition text still set m_hasDefinition, so BindControls creates a
// vehicle, though with the default wheel layout. Null parameters leave the creation to SetLump.
int qvDynWheelsAttachment::Initialise(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    m_hasDefinition = args != nullptr;
    m_definition = args && args->definition ? args->definition : "";
    return 0;
}

// Replaces any earlier vehicle, so wheel positions and set-up values given to that one are lost.
// The lump must not be null; both callers check it first.
void qvDynWheelsAttachment::CreateVehicle(QV::Lump* lump) {
    if (m_vehicle) qv_DynVehicle_Destroy(m_vehicle);
    m_bodyLump = lump;
    m_vehicle = qv_DynVehicle_Create(lump);
    m_vehicle->flags |= kQvWheelsDrivingFlags;
    const float h = m_vehicle->height;
    // Left is negative x and front is positive z. PlaceWheels later overwrites just the wheels
    // whose lumps are found, so this layout remains for the others.
    const qvV3 layout[kQvDynVehicleWheels] = {{-kQvDefaultHalfTrack, h, kQvDefaultHalfWheelbase},
                                              {kQvDefaultHalfTrack, h, kQvDefaultHalfWheelbase},
                                              {-kQvDefaultHalfTrack, h, -kQvDefaultHalfWheelbase},
                                              {kQvDefaultHalfTrack, h, -kQvDefaultHalfWheelbase}};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) qv_DynVehicle_SetWheelPosition(m_vehicle, i, layout[i]);
}

void qvDynWheelsAttachment::SetLump(QV::Lump* lump) {
    if (!lump) {
        qv_SetErrorLocation("SOURCE\\COMMON\\DYNAMICS\\qv_DynWheelsAttachment", __LINE__);
        qv_FatalError("Error", "Can not initialize wheels without a lump");
        // If the fatal error call comes back, no vehicle is created and m_vehicle stays as it was.
        return;
    }
    CreateVehicle(lump);
}

void qvDynWheelsAttachment::BindControls() {
    // The vehicle is created here, not in Initialise, because it needs the rig's body and that
    // body's lump.
    if (m_hasDefinition && rig && rig->GetBody() && rig->GetBody()->lump) {
        CreateVehicle(rig->GetBody()->lump);
        std::vector<std::string> names;
        qv_Text_GetValueList(m_definition, "wheel_names", names);
        // With fewer than four names none is used and the default layout stays; names beyond the
        // fourth are ignored.
        if (names.size() >= kQvDynVehicleWheels) FindWheels(names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str());
    }
    // The definition serves one binding. With the flag down, a second BindControls looks the
    // controls up again but keeps the vehicle and whatever has been set on it.
    m_definition.clear();
    m_definition.shrink_to_fit();
    m_hasDefinition = false;
    if (m_vehicle) m_vehicle->radii = kQvWheelsContactRadii;
    if (!rig) return;
    m_throttle = rig->FindControl("THROTTLE");
    m_left = rig->FindControl("LEFT");
    m_right = rig->FindControl("RIGHT");
    m_brake = rig->FindControl("BRAKE");
    m_handBrake = rig->GetControl("HAND_BRAKE");
    // The controls made with AddControl are the ones handled as integers here; the others are read
    // and written as floats.
    m_analogSteering = rig->AddControl("ANALOG_STEERING", 0);
    m_wheelsOnGround = rig->AddControl("NUM_WHEELS_ON_GROUND", 0);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        m_wheelOffset[i] = rig->GetControl(kQvWheelOffsetNames[i]);
        m_wheelRotation[i] = rig->GetControl(kQvWheelRotationNames[i]);
    }
    m_steerAngle = rig->GetControl("STEER_ANGLE");
    m_steerAngleSmoothed = rig->GetControl("STEER_ANGLE_SMOOTHED");
    m_engineRevs = rig->GetControl("ENGINE_REVS");
    m_engineThrottle = rig->GetControl("ENGINE_THROTTLE");
    m_engineLoad = rig->GetControl("ENGINE_LOAD");
    m_transmissionSpeed = rig->GetControl("TRANSMISSION_SPEED");
    m_windSpeed = rig->GetControl("WIND_SPEED");
    m_gear = rig->AddControl("GEAR", 0);
}

void qvDynWheelsAttachment::CreateRecordedState() {
    if (!rig || !m_vehicle) return;
    // Built on the current vehicle and kept, so a repeated call hands the same object to the rig.
    // The vehicle must exist first, otherwise nothing is recorded.
    if (!m_recordedState) m_recordedState = std::make_unique<qvDynRecordedVehicle>(m_vehicle, this);
    rig->AddRecordedSubState(m_recordedState.get());
}

void qvDynWheelsAttachment::ReleaseRecordedState() {
    if (!m_recordedState) return;
    // Taken off the rig's list before it is destroyed, or the rig would be left with a dangling
    // pointer.
    if (rig) rig->RemoveRecordedSubState(m_recordedState.get());
    m_recordedState.reset();
}

void qvDynWheelsAttachment::Detach() {
    // Modules go first and the recorded state next, since both were given the vehicle's pointer;
    // the vehicle is destroyed after them.
    for (qvIDynWheelsModule* module : m_modules) delete module;
    m_modules.clear();
    ReleaseRecordedState();
    if (m_vehicle) qv_DynVehicle_Destroy(m_vehicle);
    m_vehicle = nullptr;
    m_definition.clear();
    m_definition.shrink_to_fit();
    m_hasDefinition = false;
    m_bodyLump = nullptr;
    // The controls belong to the rig, which may be about to go.
    m_throttle = m_left = m_right = m_brake = m_handBrake = m_analogSteering = nullptr;
    m_wheelsOnGround = m_steerAngle = m_steerAngleSmoothed = m_engineRevs = m_engineThrottle = nullptr;
    m_engineLoad = m_transmissionSpeed = m_windSpeed = m_gear = nullptr;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) m_wheelOffset[i] = m_wheelRotation[i] = nullptr;
}

// ---- Wheels ----------------------------------------------------------------------------------------------------

void qvDynWheelsAttachment::FindWheels(const char* front_left, const char* front_right, const char* rear_left,
                                       const char* rear_right) {
    const char* names[kQvDynVehicleWheels] = {front_left, front_right, rear_left, rear_right};
    QV::Lump* lumps[kQvDynVehicleWheels] = {};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        // A null name, or no body lump, leaves a null entry, which PlaceWheels takes as "keep this
        // wheel where it is".
        if (names[i] && m_bodyLump) lumps[i] = QV::Lump::FindByName(m_bodyLump, names[i]);
    }
    PlaceWheels(lumps, 0);
}

void qvDynWheelsAttachment::PlaceWheels(QV::Lump* const lumps[kQvDynVehicleWheels], int group) {
    (void)group;
    if (!m_vehicle) return;
    const QV::Lump* first = nullptr;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        QV::Lump* lump = lumps[i];
        if (!lump) continue;
        if (!first) first = lump;
        qvBox bounds;
        qvV3 centre{0.0f, 0.0f, 0.0f};
        // A result of 0 means that the bounds were filled in. Otherwise the centre stays at the
        // lump's origin, so a wheel lump without usable bounds is placed by its pivot.
        if (QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr) == 0) {
            centre = {(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                      (bounds.min.z + bounds.max.z) * 0.5f};
        }
        qvM34 to_body;
        QV::Lump::GetRelativeMatrix(&to_body, lump, m_bodyLump);
        qvV3 at;
        qv_V3_MulM34To(&at, centre, to_body);
        // The model decides x and z alone; y is the vehicle's height. A wheel centred at (-0.7,
        // 0.3, 1.4) in body space is attached at (-0.7, height, 1.4).
        qv_DynVehicle_SetWheelPosition(m_vehicle, i, {at.x, m_vehicle->height, at.z});
    }
    if (!first) return;
    qvBox bounds;
    // The first lump found, in wheel order, sets the width of all four wheels. The bounds are in
    // that lump's own space: an x extent of 0.25 gives 0.8 x 0.25 = 0.2.
    const float width = QV::Lump::GetHierarchyBounds(first, &bounds, nullptr) == 0
                            ? kQvWheelsWidthShare * (bounds.max.x - bounds.min.x)
                            : kQvWheelsDefaultWidth;
    for (qvDynVehicleWheel& w : m_vehicle->wheels) w.width[0] = w.width[1] = width;
    // left out(dynamics): fitting the wheel height to the car's own collision geometry of the group
    // (qv_DynVehicle_FitWheelHeight). Read as a bit of the forms' member flags, a car's forms sit in nearly
    // every group (the set-up puts the hull in 0x7fff and its probes in 0xfffe and 0xfffb), so a downward cast
    // against group 2 meets the roof first and would set every attach point below the chassis by about the
    // car's height; read as a form's own id, no car form is given one, so the cast would find nothing. No
    // text says which of a car's nodes its group 2 should hold.
}

void qvDynWheelsAttachment::AddModule(qvIDynWheelsModule* module) {
    if (!module) return;
    // The attachment owns the module from here on and deletes it in Detach, so a module must come
    // from new and be added once.
    m_modules.push_back(module);
    // Attached at once with the present vehicle, which may be null. Add modules after the vehicle
    // exists: qvDynSkidMarks, for one, hangs its lump under the vehicle's lump here and does
    // nothing without a vehicle.
    module->Attach(m_vehicle, rig);
}

// ---- Setters -----------------------------------------------------------------------------------------------------

void qvDynWheelsAttachment::SetWheelHeight(float height) {
    if (m_vehicle) qv_DynVehicle_SetRideHeight(m_vehicle, height);
}

void qvDynWheelsAttachment::SetCentreOfMassY(float y) {
    if (m_vehicle) m_vehicle->setup->Set(kQvVpCMposY, y);
}

void qvDynWheelsAttachment::SetCentreOfMassZ(float z) {
    if (m_vehicle) m_vehicle->setup->Set(kQvVpCMposZ, z);
}

void qvDynWheelsAttachment::SetSuspensionGive(float give) {
    if (!m_vehicle) return;
    m_vehicle->setup->Set(kQvVpFrontSuspGive, give);
    m_vehicle->setup->Set(kQvVpRearSuspGive, give);
}

void qvDynWheelsAttachment::SetDefaultRearGrip() {
    if (m_vehicle) m_vehicle->setup->Set(kQvVpRearGrip, kQvWheelsDefaultRearGrip);
}

void qvDynWheelsAttachment::SetWheelPositions(const qvV2 positions[kQvDynVehicleWheels]) {
    if (!m_vehicle) return;
    // A copy, so that the caller's array is not changed by the split. The test below is for exact
    // equality: two rear wheels at x = 0 go to -0.01 and 0.01, while wheels a hair apart are left
    // alone.
    qvV2 placed[kQvDynVehicleWheels] = {positions[0], positions[1], positions[2], positions[3]};
    if (placed[2].x == placed[3].x) {
        placed[2].x -= kQvWheelsRearSplit;
        placed[3].x += kQvWheelsRearSplit;
    }
    qv_DynVehicle_SetWheelPositions(m_vehicle, placed);
}

void qvDynWheelsAttachment::SetHitSkipped(bool on) {
    if (!m_vehicle) return;
    if (on) m_vehicle->flags |= kQvVehHitSkipped;
    else m_vehicle->flags &= ~kQvVehHitSkipped;
    // The flag sits on the vehicle and not among the set-up values, so the set-up has to be told
    // of the change explicitly.
    m_vehicle->setup->MarkChanged();
}

void qvDynWheelsAttachment::ApplySetupIfChanged() {
    if (m_vehicle) qv_DynVehicle_ApplySetupIfChanged(m_vehicle);
}

// ---- The step ----------------------------------------------------------------------------------------------------

void qvDynWheelsAttachment::CopyInputs() {
    qvDynVehicle* v = m_vehicle;
    // Inputs are overwritten from the controls in each step, so a value written straight to these
    // fields between steps is lost. The step hook runs after this and can still change them.
    v->throttle = QvControlFloat(m_throttle);
    v->steerLeft = QvControlFloat(m_left);
    v->steerRight = QvControlFloat(m_right);
    v->brake = QvControlFloat(m_brake);
    v->handBrakeInput = QvControlFloat(m_handBrake);
    // Both steering bits are cleared first, so that a change of mode never leaves the two set
    // together.
    v->flags &= ~kQvWheelsSteeringFlags;
    switch (m_analogSteering ? m_analogSteering->GetInt() : 0) {
        case 1: v->flags |= kQvVehProportionalKeys; break;
        case 2: v->flags |= kQvVehAnalogSteering; break;
        default: break;  // plain keyboard steering
    }
    v->flags |= kQvWheelsDrivingFlags;
}

void qvDynWheelsAttachment::ProcessDynamics() {
    if (!m_vehicle) return;
    CopyInputs();
    qv_DynVehicle_PreStep(m_vehicle);
    // The hook comes between the pre-step and the step: it sees this step's inputs, and what it
    // changes on the vehicle is there when the step runs.
    if (m_stepHook) m_stepHook->OnVehicleStep(m_vehicle);
    qv_DynVehicle_Step(m_vehicle);
    PublishControls();
}

void qvDynWheelsAttachment::PublishControls() {
    qvDynVehicle* v = m_vehicle;
    const qvDynVehicleEngine& e = *v->engine;
    QvSetInt(m_wheelsOnGround, v->wheelsOnGround);
    if (v->throttle >= kQvWheelsPedalAwake || v->brake >= kQvWheelsPedalAwake) v->restCounter = 0;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = v->wheels[i];
        // Zero at rest, where length = top - give, and positive as the suspension shortens. With
        // top 0.5 and give 0.1, a length of 0.35 publishes 0.05; a length of 0.6 would give -0.2
        // and is held at -0.1, so the wheel never hangs lower than its give.
        QvSetFloat(m_wheelOffset[i], std::max(w.top - w.give - w.length, -w.give));
    }
    // Despite its name, steeringAngle acts as a curvature: times the distance from the turning
    // centre to the front axle it gives the tangent of the wheel angle. With 3 m and 0.1 that is
    // atan(0.3), about 16.7 degrees.
    const float steer = qv_ATan((v->wheels[0].position.z - v->turningCentre.z) * v->steeringAngle) * kQvDegreesPerRadian;
    QvSetFloat(m_steerAngle, steer);
    // Averages with the control's own last value, so half of the remaining difference goes in each
    // step: from 0 towards a steady 20 it publishes 10, 15, 17.5.
    QvSetFloat(m_steerAngleSmoothed, (steer + QvControlFloat(m_steerAngleSmoothed)) * 0.5f);
    QvSetInt(m_gear, e.gear);
    const float dt = qv_DynVehicle_StepSeconds(v);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        if (!m_wheelRotation[i]) continue;
        // The control itself holds the running angle. Spin is in radians per second: 10 over a
        // step of 0.02 s adds about 11.5 degrees. Wrapping keeps the sum small, so float precision
        // does not fade on a long drive.
        const float angle = m_wheelRotation[i]->GetFloat() + v->wheels[i].spin * kQvDegreesPerRadian * dt;
        m_wheelRotation[i]->SetFloat(QvWrapDegrees(angle));
    }
    // A share of the maximum revs; an engine with no maximum publishes 0 instead of dividing by
    // zero.
    QvSetFloat(m_engineRevs, e.maxRevs != 0.0f ? e.rpm / e.maxRevs : 0.0f);
    QvSetFloat(m_transmissionSpeed, v->driveSpeed);
    const qvV3 velocity = v->body ? v->body->velocity : qvV3{0.0f, 0.0f, 0.0f};
    QvSetFloat(m_windSpeed, qv_V3_Length(velocity) * kQvMphPerMetrePerSecond);
    QvSetFloat(m_engineThrottle, e.throttle);
    float load = 0.0f;
    if (v->handBrake == 0.0f) {
        // The first accumulator is already a share of full load and is added unscaled: 3000 / 6000
        // + 0.2 = 0.7. In reverse the sign is turned, giving -0.7. With the hand brake on, the
        // load stays 0.
        load = v->reaction[1] / kQvWheelsLoadScale + v->reaction[0];
        if (e.gear < 0) load = -load;
        load = std::clamp(load, -1.0f, 1.0f);
    }
    QvSetFloat(m_engineLoad, load);
}

void qvDynWheelsAttachment::PostDynamics() {
    if (m_vehicle) qv_DynVehicle_CountRest(m_vehicle);
}

void qvDynWheelsAttachment::PrerenderNonPeer() {
    if (!m_vehicle) return;
    for (qvIDynWheelsModule* module : m_modules) module->Update(m_vehicle, rig);
}

// ---- Commands and reset ----------------------------------------------------------------------------------------

void qvDynWheelsAttachment::RestWheels() {
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = m_vehicle->wheels[i];
        // The length at which PublishControls computes an offset of 0, so the zeros written to the
        // controls below agree with the wheel state. Callers must have checked m_vehicle.
        w.length = w.top - w.give;
        QvSetFloat(m_wheelRotation[i], 0.0f);
        QvSetFloat(m_wheelOffset[i], 0.0f);
    }
}

void qvDynWheelsAttachment::HandleCommand(const char* command) {
    // Modules receive each command before the attachment acts on it, even without a vehicle, and
    // must cope with a null command themselves.
    for (qvIDynWheelsModule* module : m_modules) module->HandleCommand(command);
    if (!m_vehicle || !command || std::strcmp(command, "POS_SET") != 0) return;
    RestWheels();
    for (qvDynVehicleWheel& w : m_vehicle->wheels) {
        // Without this the next PublishControls would roll the wheels on from the zeroed angle.
        w.spin = 0.0f;
        // A wheel without a contact object counts as off the ground for qvDynSkidMarks, which then
        // ends its open mark instead of drawing it on to the new place.
        w.contact.object = nullptr;
    }
}

void qvDynWheelsAttachment::Reset() {
    if (m_vehicle) {
        qvDynVehicle* v = m_vehicle;
        qvDynVehicleEngine& e = *v->engine;
        e.speed = 0.0f;
        e.rpm = 0.0f;
        e.gear = 0;
        e.throttle = 0.0f;
        v->skid[0] = v->skid[1] = 0.0f;
        v->steeringAngle = 0.0f;
        v->direction = 0;
        // Clears the four lowest flag bits and keeps the rest; CopyInputs sets the driving and
        // steering flags anew in the next step.
        v->flags &= ~0xFu;
        v->clutchDown = false;
        v->restCounter = 0;
        v->wheelsOnGround = 0;
        v->wheelSpeedFactor = 0.0f;
        for (qvDynVehicleWheel& w : v->wheels) w.load = 0.0f;
        RestWheels();
    }
    // Modules are reset last, after the vehicle's state is cleared, and also when there is no
    // vehicle.
    for (qvIDynWheelsModule* module : m_modules) module->Reset();
}
