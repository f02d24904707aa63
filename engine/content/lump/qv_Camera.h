// QV::Camera: the lump object that makes a lump a camera: field of view, aspect, near and far planes,
// orthographic size, and the projection matrix built from them.
//
// Perspective (the default) or orthographic. The field of view is given in degrees and is either the
// horizontal one (the default) or the vertical one; its tangent is kept beside it. Every setter that
// changes what the projection depends on marks the matrix out of date; UpdateProjection rebuilds it (the
// viewports and the renderer call it before they use the matrix). A camera whose values cannot make a
// projection (near equal to far, a zero angle or orthographic size) keeps its last matrix and stays out
// of date.
//
// Object files carry a camera as the chunk "CAML": the tag, version 1, then the vertical switch, the
// orthographic width and height, near, far, the angle and the aspect, each four bytes, little-endian
// (36 bytes in all). qv_Camera_ReadChunk reads what follows the version word.
//
// Ownership: born with one reference (the creator's); a lump holds one on its camera. Threads: the
// reference count is interlocked; the settings belong to the thread that drives the scene.
#pragma once

#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {

class Camera : public LumpObject {
public:
    // Flag bits.
    static constexpr std::uint32_t kOutsideProjection = 1;  // a projection supplied from outside is in use
    static constexpr std::uint32_t kPerspective = 2;        // clear: orthographic
    static constexpr std::uint32_t kProjectionValid = 4;    // the matrix matches the settings
    // The size of the "CAML" chunk, tag included.
    static constexpr std::size_t kChunkBytes = 36;

    // Perspective, 45 degrees horizontal, aspect 16:9, near 1, far 1000, orthographic 1 x 1; no matrix yet.
    Camera();

    void Serialise(Lump* lump, LumpWriter& out) override;
    Camera* AsCamera() override { return this; }

    // Store the angle (degrees) and its tangent and make it the horizontal or vertical field of view; the
    // matrix goes out of date when the angle changes in perspective mode or the choice of axis changes.
    void SetHorizontalFov(float degrees);
    void SetVerticalFov(float degrees);
    bool IsFovVertical() const { return m_vertical; }
    void SetFovVertical(bool vertical);
    void SetPerspective(bool perspective);
    bool IsPerspective() const { return (m_flags & kPerspective) != 0; }
    void SetNearFar(float near_z, float far_z);
    void SetNear(float near_z);
    void SetFar(float far_z);
    // Stored always; out of date only in orthographic mode.
    void SetOrthoSize(float width, float height);
    // Stored only in perspective mode.
    void SetAspect(float aspect);
    // Drops a projection supplied from outside (bits 0 and 2 cleared, only when bit 0 is set).
    void ClearOutsideProjection();
    void Invalidate() { m_flags &= ~kProjectionValid; }

    // Rebuilds the matrix from the settings and marks it valid (unless the settings cannot make one).
    void UpdateProjection();
    const qvM44& GetProjection() const { return m_projection; }
    // A perspective camera asked for another aspect builds a new matrix for it (the angle taken as the
    // horizontal one); otherwise the stored matrix. The stored one is left alone either way.
    void GetProjectionForAspect(float aspect, qvM44* out) const;

    std::uint32_t GetFlags() const { return m_flags; }
    // Sets flag bits as they are (the outside-projection bit is set by whoever supplies that matrix).
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    float GetFov() const { return m_fov; }
    // Whether a game camera has set the field of view since the camera was made (a camera that was never
    // given one takes the next one even when the angles agree).
    bool IsFovSet() const { return m_fov_set; }
    void SetFovSet(bool set) { m_fov_set = set; }
    float GetFovTangent() const { return m_fov_tangent; }
    float GetAspect() const { return m_aspect; }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    float GetOrthoWidth() const { return m_ortho_width; }
    float GetOrthoHeight() const { return m_ortho_height; }

private:
    void SetFov(float degrees, bool vertical);

    std::uint32_t m_flags = kPerspective;
    qvM44 m_projection{};
    float m_ortho_width = 1.0f;
    float m_ortho_height = 1.0f;
    float m_near = 1.0f;
    float m_far = 1000.0f;
    float m_fov = 45.0f;
    bool m_fov_set = false;
    float m_fov_tangent = 1.0f;
    float m_aspect = 16.0f / 9.0f;
    bool m_vertical = false;
};

}  // namespace QV

// A new camera with that horizontal field of view (degrees), with its creator's reference.
QV::Camera* qv_Camera_Create(float fov);
// Reads a version-1 "CAML" chunk after its version word; null when the chunk is short or holds a value
// that is not finite.
QV::Camera* qv_Camera_ReadChunk(QV::ByteCursor& cursor);
