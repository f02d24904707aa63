// The automation camera: framing a box orthographically, or following a lump.
#include "game/cameras/mounts/CAutoCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/cameras/mounts/ChaseMaths.h"

namespace {

using namespace chase_maths;

// The framing camera stands this far beyond half the box's depth.
constexpr float kQvFrameClearance = 1.0f;
constexpr float kQvFrameNear = 1.0f;
// A look-at camera frames with its field of view; one that has none frames as the cameras' default does.
constexpr float kQvFrameFallbackFov = 45.0f;
// Below this half-angle (radians) a framing distance would run off to infinity.
constexpr float kQvFrameSmallestHalfAngle = 0.01f;
constexpr float kQvDegreesToRadians = 3.14159265358979f / 180.0f;

qvV3 Normalised(const qvV3& v) { return Scale(v, 1.0f / qv_V3_Length(v)); }

}  // namespace

CAutoCamera::CAutoCamera() : CBaseCameraMount("auto") {}

QV::Camera* CAutoCamera::DrivenCamera() {
    QV::Lump* lump = GetCameraLump();
    if (QV::Camera* own = lump && lump->object ? lump->object->AsCamera() : nullptr) return own;
    return ViewCamera();
}

bool CAutoCamera::SetFrameDirection(const qvV3& direction) {
    if (!(qv_V3_Length(direction) > kShortLength)) return false;
    m_mode = kFrameBounds;
    m_direction = direction;
    return true;
}

void CAutoCamera::SetFollow(const qvV3& targetOffset, const qvV3& eyeOffset, const qvV3& up) {
    m_mode = kFollow;
    m_targetOffset = targetOffset;
    m_eyeOffset = eyeOffset;
    const float length = qv_V3_Length(up);
    m_up = length > 0.0f ? Scale(up, 1.0f / length) : up;
    if (QV::Camera* camera = DrivenCamera()) camera->SetPerspective(true);
}

void CAutoCamera::SetBounds(const qvV3& minimum, const qvV3& maximum) {
    m_boundsMin = minimum;
    m_boundsMax = maximum;
    m_explicitBounds = true;
}

int CAutoCamera::Update() {
    if (m_mode == kFrameBounds) FrameBounds();
    if (m_mode == kFollow) Follow();
    return 0;
}

void CAutoCamera::FrameBounds() {
    QV::Lump* lump = GetCameraLump();
    if (!m_subject || !lump) return;
    qvBox box{m_boundsMin, m_boundsMax};
    if (!m_explicitBounds) QV::Lump::GetHierarchyBounds(m_subject, &box, nullptr);
    const qvV3 centre = Point(Scale(Add(box.min, box.max), 0.5f), m_subject->localMatrix);

    const qvV3 d = Normalised(m_direction);
    // Straight down (or up) the world's up cannot be the hint: the world's Z is.
    const qvV3 hint = d.x == 0.0f && d.z == 0.0f ? qvV3{0.0f, 0.0f, 1.0f} : qvV3{0.0f, 1.0f, 0.0f};
    const qvV3 side = qv_V3_CrossOf(hint, d);
    qvM34 rotation = *qv_M34_Identity();
    const qvV3 rows[3] = {Normalised(side), Normalised(qv_V3_CrossOf(d, side)), d};
    for (int r = 0; r < 3; ++r) {
        rotation.m[r][0] = rows[r].x;
        rotation.m[r][1] = rows[r].y;
        rotation.m[r][2] = rows[r].z;
    }

    qvM34 inverse;
    qv_M34_Invert(&inverse, rotation);
    const qvV3 size = Sub(box.max, box.min);
    float extent[3] = {0.0f, 0.0f, 0.0f};
    for (int corner = 0; corner < 8; ++corner) {
        const qvV3 c{corner & 1 ? size.x : -size.x, corner & 2 ? size.y : -size.y, corner & 4 ? size.z : -size.z};
        const qvV3 q = Point(c, inverse);
        extent[0] = std::max(extent[0], std::fabs(q.x));
        extent[1] = std::max(extent[1], std::fabs(q.y));
        extent[2] = std::max(extent[2], std::fabs(q.z));
    }
    const float width = std::max(extent[0], extent[1]);
    const float back = extent[2] * 0.5f + kQvFrameClearance;
    const qvV3 eye = Sub(centre, Scale(d, back));
    rotation.m[3][0] = eye.x;
    rotation.m[3][1] = eye.y;
    rotation.m[3][2] = eye.z;
    lump->MarkMatrixDirty();
    lump->SetMatrix(rotation);
    m_lastLook = centre;

    QV::Camera* camera = DrivenCamera();
    if (!camera) return;
    camera->SetPerspective(false);
    camera->SetOrthoSize(width, width);
    camera->SetNear(kQvFrameNear);
    camera->SetFar(2.0f * back);
}

void CAutoCamera::Follow() {
    QV::Lump* lump = GetCameraLump();
    if (!m_subject || !lump) return;
    const qvV3 p = Row(m_subject->localMatrix, 3);
    qvV3 look = Add(p, m_targetOffset);
    qvV3 eye = Add(p, m_eyeOffset);
    QV::Camera* camera = DrivenCamera();
    const float eyeDistance = qv_V3_Length(m_eyeOffset);
    if (m_explicitBounds && eyeDistance > kShortLength) {
        // Framing: the look point moves to the box's centre, and the eye stays in the offset's direction at
        // the distance from which the box's enclosing sphere just fills the field of view's half-angle. A
        // look-at camera that ignored the bounds it was given stood at the same fixed offset from every
        // accessory, so a large one filled the thumbnail past its edges and a small one was a speck: this
        // framing mends that; without bounds the camera keeps the plain offsets.
        const qvV3 centre = Point(Scale(Add(m_boundsMin, m_boundsMax), 0.5f), m_subject->localMatrix);
        const float radius = 0.5f * qv_V3_Length(Sub(m_boundsMax, m_boundsMin));
        const float degrees = m_fov != 0.0f ? m_fov : camera ? camera->GetFov() : kQvFrameFallbackFov;
        const float half = 0.5f * degrees * kQvDegreesToRadians;
        const float distance = std::max(radius / std::sin(std::max(half, kQvFrameSmallestHalfAngle)), kQvFrameNear + radius);
        look = Add(centre, m_targetOffset);
        eye = Add(look, Scale(m_eyeOffset, distance / eyeDistance));
    }
    qvM34 matrix = lump->localMatrix;
    matrix.m[3][0] = eye.x;
    matrix.m[3][1] = eye.y;
    matrix.m[3][2] = eye.z;
    const bool hasUp = m_up.x != 0.0f || m_up.y != 0.0f || m_up.z != 0.0f;
    qv_M34_LookAt(&matrix, look, 0.0f, hasUp ? &m_up : nullptr);
    lump->MarkMatrixDirty();
    lump->SetMatrix(matrix);
    m_lastLook = look;

    if (!camera) return;
    if (m_fov != 0.0f) {
        if (m_verticalFov) camera->SetVerticalFov(m_fov);
        else camera->SetHorizontalFov(m_fov);
    }
    if (m_near != 0.0f) camera->SetNear(m_near);
    if (m_far != 0.0f) camera->SetFar(m_far);
}
