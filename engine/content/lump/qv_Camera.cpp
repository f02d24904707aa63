// The camera lump object.
#include "engine/content/lump/qv_Camera.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/geometry/qv_Projection.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <cmath>
#include <cstring>
#include <string>

namespace qv_camera_detail {

bool AllFinite(const qvM44& m) {
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value)) return false;
    return true;
}

// Copies the float's bit pattern instead of converting its value, so 1.0f goes out as the word
// 0x3F800000.
void PutF32(std::string& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    QV::PutU32(out, bits);
}

}  // namespace qv_camera_detail

namespace QV {

Camera::Camera() : LumpObject(0) {}

void Camera::SetFov(float degrees, bool vertical) {
    // In orthographic mode a new angle alone leaves the matrix valid, because only the perspective
    // branch of UpdateProjection reads it. Returning to perspective invalidates through
    // SetPerspective, so the stored angle still takes effect then.
    if ((IsPerspective() && degrees != m_fov) || vertical != m_vertical) Invalidate();
    m_fov = degrees;
    // The tangent is that of the whole angle, not half of it: 45 degrees gives 1, which matches
    // the field's default.
    m_fov_tangent = std::tan(degrees * kQvDegToRad);
    m_vertical = vertical;
}

void Camera::SetHorizontalFov(float degrees) { SetFov(degrees, false); }
void Camera::SetVerticalFov(float degrees) { SetFov(degrees, true); }

// The angle is not converted: 45 degrees horizontal becomes 45 degrees vertical, which is a
// different view.
void Camera::SetFovVertical(bool vertical) {
    if (vertical != m_vertical) Invalidate();
    m_vertical = vertical;
}

void Camera::SetPerspective(bool perspective) {
    if (perspective != IsPerspective()) Invalidate();
    if (perspective) m_flags |= kPerspective;
    else m_flags &= ~kPerspective;
}

void Camera::SetNearFar(float near_z, float far_z) {
    SetNear(near_z);
    SetFar(far_z);
}

void Camera::SetNear(float near_z) {
    if (near_z != m_near) Invalidate();
    m_near = near_z;
}

void Camera::SetFar(float far_z) {
    if (far_z != m_far) Invalidate();
    m_far = far_z;
}

void Camera::SetOrthoSize(float width, float height) {
    if (!IsPerspective() && (width != m_ortho_width || height != m_ortho_height)) Invalidate();
    m_ortho_width = width;
    m_ortho_height = height;
}

void Camera::SetAspect(float aspect) {
    // An aspect set in orthographic mode is dropped, so switch to perspective first when both
    // change.
    if (!IsPerspective()) return;
    if (aspect != m_aspect) Invalidate();
    m_aspect = aspect;
}

void Camera::ClearOutsideProjection() {
    // Both bits go together: once the outside matrix is given up, m_projection must count as out
    // of date until UpdateProjection rebuilds it.
    if (m_flags & kOutsideProjection) m_flags &= ~(kOutsideProjection | kProjectionValid);
}

void Camera::UpdateProjection() {
    qvM44 built;
    if (IsPerspective())
        qv_M44_SetPerspective(&built, m_vertical, m_fov, m_near, m_far, m_aspect);
    else
        qv_M44_SetOrtho(&built, m_ortho_width, m_ortho_height, m_near, m_far);
    // Settings that make no projection (near equal to far, a zero angle or size) would give infinities
    // to everything that draws through this camera: keep the last good matrix, still out of date.
    if (!qv_camera_detail::AllFinite(built)) return;
    m_projection = built;
    m_flags |= kProjectionValid;
}

void Camera::GetProjectionForAspect(float aspect, qvM44* out) const {
    // The stored matrix is copied as it stands, even while kProjectionValid is clear, so
    // UpdateProjection has to run first.
    if (IsPerspective() && aspect != m_aspect)
        qv_M44_SetPerspective(out, false, m_fov, m_near, m_far, aspect);
    else
        *out = m_projection;
}

void Camera::Serialise(Lump* /*lump*/, LumpWriter& out) {
    // Tag, version, vertical switch and six floats make 4 + 4 + 4 + 24 = 36 bytes. The order of
    // the floats must match the values array in qv_Camera_ReadChunk. The flag word is not written,
    // so a camera read back starts in perspective mode.
    std::string chunk("CAML", 4);
    QV::PutU32(chunk, 1);
    QV::PutU32(chunk, m_vertical ? 1u : 0u);
    for (float value : {m_ortho_width, m_ortho_height, m_near, m_far, m_fov, m_aspect})
        qv_camera_detail::PutF32(chunk, value);
    out.Write(chunk.data(), chunk.size());
}

Lump* Lump::CreateCamera(const qvM34* matrix, float fov) {
    Camera* camera = qv_Camera_Create(fov);
    Lump* lump = CreateWithObject("camera", camera);
    // The lump took its own reference in SetObject, so dropping the creator's leaves the lump as
    // the holder.
    camera->Release();
    if (matrix) lump->SetMatrix(*matrix);
    return lump;
}

}  // namespace QV

QV::Camera* qv_Camera_Create(float fov) {
    auto* camera = new QV::Camera();
    camera->SetHorizontalFov(fov);
    return camera;
}

QV::Camera* qv_Camera_ReadChunk(QV::ByteCursor& cursor) {
    std::uint32_t vertical = 0;
    float values[6];  // ortho width, height, near, far, angle, aspect
    if (!cursor.ReadU32(&vertical)) return nullptr;
    // All values are read and checked before the camera is allocated, so a failed read leaves
    // nothing to release.
    for (float& value : values)
        if (!cursor.ReadF32(&value) || !std::isfinite(value)) return nullptr;
    auto* camera = new QV::Camera();
    // The orthographic size first, while the camera is still perspective, so that nothing is refused.
    camera->SetOrthoSize(values[0], values[1]);
    camera->SetNearFar(values[2], values[3]);
    camera->SetAspect(values[5]);
    // Any nonzero word selects the vertical axis, and either call also recomputes the tangent,
    // which the chunk does not store.
    if (vertical != 0) camera->SetVerticalFov(values[4]);
    else camera->SetHorizontalFov(values[4]);
    camera->Invalidate();
    return camera;
}
