#include "engine/dynamics/wheels/qv_DynSkidMarks.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_TextKeyValue.h"

namespace {

// A surface whose material carries this bit takes no marks (the same bit keeps it out of picking).
constexpr std::uint32_t kQvNoMarksMaterialFlag = QV::kMaterialFlag_Unpickable;
// An open segment ends once it has more points than this and the wheel no longer slides.
constexpr int kQvSkidMinimumSegmentPoints = 9;
// Below this squared ground speed of the contact point no mark is drawn.
constexpr float kQvSkidMinimumSpeedSquared = 0.001f;
// Normalised dot product of successive side directions below which the mark breaks (about 44 degrees).
constexpr float kQvSkidMaximumTurn = 0.714f;
constexpr float kQvSkidIntensityPerSpeed = 0.0005f;
constexpr float kQvSkidLift = 0.01f;  // above the ground, so that the marks do not fight with it
constexpr float kQvSkidSpacingMin = 0.1f;
constexpr float kQvSkidSpacingMax = 20.0f;
constexpr float kQvSkidSpacingFactor = 0.05f;

bool QvTrue(const std::string& value) {
    const char* v = value.c_str();
    return strcasecmp(v, "true") == 0 || strcasecmp(v, "yes") == 0 || std::atoi(v) != 0;
}

}  // namespace

qvDynSkidMarks::~qvDynSkidMarks() {
    if (m_lump) {
        m_lump->Detach();
        delete m_lump;  // drops the lump's reference on the marks
    }
    if (m_marks) m_marks->Release();
}

int qvDynSkidMarks::Initialise(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    const std::string text = args && args->definition ? args->definition : "";
    std::string value;
    if (qv_Text_GetValue(&value, "image", text)) m_image = value;
    // The mark texture; the marks' material takes it over (a missing image leaves the default texture).
    const QV::ImageContext context;
    qvImage* image = m_image.empty() ? nullptr : qv_Image_Load(m_image.c_str(), &context);
    m_marks = QV::SkidMarks::Create(image);
    m_onlyTrails = qv_Text_GetValue(&value, "only_trails", text) && QvTrue(value) ? 1 : 0;
    m_lump = QV::Lump::CreateWithObject("Skids", m_marks);
    m_lump->flags |= QV::Lump::WORLD_ABSOLUTE;
    if (m_onlyTrails) m_marks->flags |= kQvSkidMarksOnlyTrails;
    return 0;
}

void qvDynSkidMarks::Attach(qvDynVehicle* vehicle, qvDynRig* rig) {
    (void)rig;
    if (vehicle && vehicle->lump && m_lump) vehicle->lump->AppendChild(m_lump);
}

void qvDynSkidMarks::Update(qvDynVehicle* vehicle, qvDynRig* rig) {
    (void)rig;
    LayVehicleMarks(vehicle);
}

void qvDynSkidMarks::HandleCommand(const char* command) {
    if (!command || !m_marks) return;
    if (strcasecmp(command, "cleanupeverytime") == 0) {
        m_marks->ClearTracks();
    } else if (strcasecmp(command, "RESET_SKIDS") == 0) {
        m_marks->EndSegments();
        m_marks->ClearTracks();
    }
}

void qvDynSkidMarks::SetWheelColour(int wheel, std::uint32_t colour, bool alwaysLay) {
    if (!m_marks || wheel < 0 || wheel >= kQvSkidTrackCount) return;
    qvSkidTrack& track = m_marks->GetTrack(wheel);
    track.colour = colour;
    const auto bits = static_cast<std::uint8_t>(kQvSkidTrackAlwaysLay | kQvSkidTrackNoFadeIn);
    track.flags = alwaysLay ? static_cast<std::uint8_t>(track.flags | bits) : static_cast<std::uint8_t>(track.flags & ~bits);
}

void qvDynSkidMarks::SetWheelDisabled(int wheel, bool on) {
    if (m_marks) m_marks->SetStripFlag(wheel, on);
}

void qvDynSkidMarks::EndSegment(int wheel) {
    qvSkidTrack& track = m_marks->GetTrack(wheel);
    track.flags &= static_cast<std::uint8_t>(~(kQvSkidTrackLaying | kQvSkidTrackSliding));
    track.intensity = 0.0f;
    // The mark fades out at its end (a write the action replay records like any other).
    if (track.last >= 0 && !track.IsEmpty()) {
        const qvSkidMarkPoint& last = track.points[static_cast<std::size_t>(track.last)];
        m_marks->WriteSegment(wheel, track.last, last.left, last.right, last.colour & 0x00FFFFFFu, 0, 0, 0, 0, 0);
    }
}

void qvDynSkidMarks::LayVehicleMarks(const qvDynVehicle* vehicle) {
    if (!m_marks || !vehicle || !vehicle->body) return;
    const int wheels = std::min(vehicle->wheelCount, kQvSkidTrackCount);
    bool laying = false;
    for (int i = wheels - 1; i >= 0; --i) {
        LayWheel(vehicle, i);
        laying = laying || (m_marks->GetTrack(i).flags & kQvSkidTrackLaying) != 0;
    }
    if (laying) m_marks->flags |= kQvSkidMarksLaying;
    else m_marks->flags &= ~kQvSkidMarksLaying;
}

void qvDynSkidMarks::LayWheel(const qvDynVehicle* vehicle, int i) {
    QV_ASSERT_MSG(vehicle, "LayWheel needs its vehicle");
    qvSkidTrack& track = m_marks->GetTrack(i);
    const qvDynVehicleWheel& wheel = vehicle->wheels[i];
    bool laying = (track.flags & kQvSkidTrackLaying) != 0;
    // Once started, a mark goes on down to half the slip that started it.
    const float threshold = laying ? m_marks->slipThreshold * 0.5f : m_marks->slipThreshold;

    const QV::Lump* ground = wheel.contact.object;
    const QV::Material* material = wheel.contact.faceMaterial;
    if (wheel.load <= 0.0f || !ground || ground->physicsObject || (track.flags & kQvSkidTrackDisabled) ||
        (material && (material->mFlags & kQvNoMarksMaterialFlag))) {
        if (laying) EndSegment(i);
        return;
    }
    if (!(track.flags & kQvSkidTrackAlwaysLay)) {
        if (std::fabs(wheel.longSlip) > threshold && !m_onlyTrails) {
            track.flags |= kQvSkidTrackSliding;
        } else if (!laying) {
            return;
        } else if (track.segmentPoints > kQvSkidMinimumSegmentPoints) {
            EndSegment(i);
            return;
        }
    }

    // Where the mark goes and how fast that point moves over the ground.
    const qvPhysicsObject* body = vehicle->body;
    const qvV3 local{wheel.position.x + track.offset, wheel.position.y, wheel.position.z};
    qvV3 point;
    qv_V3_MulM34To(&point, local, body->worldMatrix);
    qvV3 lever;
    qv_V3_MulM34RotationTo(&lever, {local.x - body->centreOfMass.x, local.y - body->centreOfMass.y,
                                    local.z - body->centreOfMass.z}, body->worldMatrix);
    const qvV3 spin = qv_V3_CrossOf(body->omega, lever);
    const qvV3 velocity{body->velocity.x + spin.x, body->velocity.y + spin.y, body->velocity.z + spin.z};
    const qvV3& normal = wheel.contact.normal;
    const qvV3 side = qv_V3_CrossOf(normal, velocity);
    const float f = qv_V3_Dot(side, side);
    if (f < kQvSkidMinimumSpeedSquared) {
        track.flags &= static_cast<std::uint8_t>(~kQvSkidTrackLaying);
        return;
    }
    if (laying) {
        const float previous = qv_V3_Dot(track.lastDirection, track.lastDirection);
        const float turn = previous > 0.0f ? qv_V3_Dot(side, track.lastDirection) / std::sqrt(f * previous) : 1.0f;
        const qvV3 ahead{point.x - track.lastContact.x, point.y - track.lastContact.y, point.z - track.lastContact.z};
        if (turn < kQvSkidMaximumTurn || qv_V3_Dot(ahead, velocity) < 0.0f) {
            // The mark breaks here and a new one begins.
            EndSegment(i);
            laying = false;
        }
    }

    // A track cleared while laying has no point to continue from.
    if (laying && (track.last < 0 || track.IsEmpty())) laying = false;
    track.intensity = std::clamp(f * kQvSkidIntensityPerSpeed, kQvSkidIntensityPerSpeed, 1.0f);
    // Onto the ground plane, lifted a little.
    const float height = qv_V3_Dot({point.x - wheel.contact.point.x, point.y - wheel.contact.point.y,
                                    point.z - wheel.contact.point.z}, normal) - kQvSkidLift;
    point = {point.x - normal.x * height, point.y - normal.y * height, point.z - normal.z * height};
    const float half = wheel.width[kQvWheelMarkWidth] * 0.5f / std::sqrt(f);
    const qvV3 edge{side.x * half, side.y * half, side.z * half};
    const float spacingF = std::clamp(f, kQvSkidSpacingMin, kQvSkidSpacingMax);

    if (laying) {
        const qvSkidMarkPoint& last = track.points[static_cast<std::size_t>(track.last)];
        const qvV3 d{point.x - track.lastContact.x, point.y - track.lastContact.y, point.z - track.lastContact.z};
        const float spacing = std::sqrt(spacingF * kQvSkidSpacingFactor * m_marks->minimumSegmentFactor);
        if (last.state == kQvSkidPointContinue && std::sqrt(qv_V3_Dot(d, d)) < spacing) {
            // Too close to the last laid point: the newest point follows the wheel instead.
            m_marks->MoveLastPoint(i, point, edge);
        } else {
            m_marks->AddPoint(i, point, edge, false);
            track.lastContact = point;
        }
    } else {
        m_marks->AddPoint(i, point, edge, true);
        track.flags |= kQvSkidTrackLaying;
        track.lastContact = point;
    }
    track.lastDirection = side;
}
