// The intro camera moves.
#include "game/cameras/grip/IntroCameras.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/curves/qv_Bezier.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/mounts/ChaseMaths.h"

namespace {

using namespace chase_maths;

// At t = 0 this is exactly a; at t = 1 it is b, up to rounding.
qvV3 Lerp(const qvV3& a, const qvV3& b, float t) { return Add(a, Scale(Sub(b, a), t)); }

// Places the move's matrix at position, turned towards the look-at point, and writes it to the lump.
void Place(qvM34& matrix, QV::Lump* lump, const qvV3& position, const qvV3& lookAt, float tilt) {
    // The position goes in first because the look-at turns the matrix from where it stands. The
    // matrix belongs to the move and keeps its rotation between frames.
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
    qv_M34_LookAt(&matrix, lookAt, tilt, nullptr);
    // Without a lump the move's own matrix has still advanced.
    if (!lump) return;
    lump->MarkMatrixDirty();
    lump->SetMatrix(matrix);
}

}  // namespace

float qv_IntroCam_Progress(std::int32_t elapsedMs, std::int32_t durationSeconds) {
    // Avoids a division by zero: such a move shows its start while elapsed is 0 and is complete at
    // the next later time.
    if (durationSeconds <= 0) return elapsedMs > 0 ? 1.0f : 0.0f;
    // 1500 ms of a 3 second move give 1.5 / 3 = 0.5.
    const float t = static_cast<float>(elapsedMs) * 0.001f / static_cast<float>(durationSeconds);
    // A clock that has gone back before the start gives a negative t, which holds the move at its
    // start.
    if (!(t > 0.0f)) return 0.0f;
    return t >= 1.0f ? 1.0f : t;
}

// 2.9 seconds become 2, and 0.9 becomes 0. The bound lies below the largest 32-bit value, so the
// conversion can't overflow.
CIntroCamClock::CIntroCamClock(float seconds)
    // Whole seconds, truncated towards zero; beyond the 32-bit range (or not a number) counts as none.
    : m_duration(std::fabs(seconds) < 2.0e9f ? static_cast<std::int32_t>(seconds) : 0) {}

float CIntroCamClock::Step() {
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    // The first step measures from its own frame, so it returns 0 and the move opens exactly at
    // its start, however late it is first run.
    if (!m_started) {
        m_start = now;
        m_started = true;
    }
    return qv_IntroCam_Progress(now - m_start, m_duration);
}

// ---- The straight move -----------------------------------------------------------------------------------

CIntroCamSimple::CIntroCamSimple(const qvV3& startPosition, const qvV3& endPosition, const qvV3& startLookAt,
                                 const qvV3& endLookAt, float seconds, std::function<void()> callback)
    : m_startPosition(startPosition),
      m_endPosition(endPosition),
      m_startLookAt(startLookAt),
      m_endLookAt(endLookAt),
      m_clock(seconds),
      m_callback(std::move(callback)),
      m_matrix(*qv_M34_Identity()) {}

bool CIntroCamSimple::Update(QV::Lump* cameraLump, ICameraTarget*) {
    const float t = m_clock.Step();
    Place(m_matrix, cameraLump, Lerp(m_startPosition, m_endPosition, t), Lerp(m_startLookAt, m_endLookAt, t), 0.0f);
    // The final pose is already written when this reports the end.
    return t >= 1.0f;
}

void CIntroCamSimple::RunCallback() {
    // Calling an empty std::function would throw.
    if (m_callback) m_callback();
}

// ---- The rotation ------------------------------------------------------------------------------------------

CIntroCamRotate::CIntroCamRotate(const qvV3& startOffset, const qvV3& pivot, float seconds, const qvV3& axis,
                                 float turns, bool reverse, int easingCount, const qvV2* easing, float tilt,
                                 std::function<void()> callback)
    : m_sweep(turns * 360.0f),
      m_startOffset(startOffset),
      m_pivot(pivot),
      m_clock(seconds),
      m_reverse(reverse),
      m_tilt(tilt),
      m_callback(std::move(callback)),
      m_matrix(*qv_M34_Identity()) {
    const float length = qv_V3_Length(axis);
    // The rotation formula needs a unit axis. One too short to normalise is replaced by the z
    // axis.
    m_axis = length < kShortLength ? qvV3{0.0f, 0.0f, 1.0f} : Scale(axis, 1.0f / length);
    if (easing && easingCount > 0) {
        m_easing = std::make_unique<Bezier>();
        for (int i = 0; i < easingCount; ++i) m_easing->AddPoint(easing[i].x, easing[i].y);
    }
}

// Defined here, where Bezier is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
CIntroCamRotate::~CIntroCamRotate() = default;

bool CIntroCamRotate::Update(QV::Lump* cameraLump, ICameraTarget*) {
    const float t = m_clock.Step();
    // The curve shapes only the angle. The end is still decided by t, so easing does not change
    // how long the move lasts.
    const float c = m_easing ? m_easing->Evaluate(t) : t;
    // Half a turn gives a sweep of 180 degrees, so c = 0.5 stands at 90. About the z axis that
    // takes the offset (1, 0, 0) to (0, 1, 0), or to (0, -1, 0) in reverse.
    float degrees = m_sweep * c;
    if (m_reverse) degrees = -degrees;
    const float radians = degrees * kDegreesToRadians;
    const float cosine = std::cos(radians), sine = std::sin(radians);
    const qvV3& v = m_startOffset;
    const qvV3& u = m_axis;
    // Rodrigues' rotation of the offset about the axis.
    const qvV3 turned = Add(Add(Scale(v, cosine), Scale(qv_V3_CrossOf(u, v), sine)),
                            Scale(u, qv_V3_Dot(u, v) * (1.0f - cosine)));
    Place(m_matrix, cameraLump, Add(m_pivot, turned), m_pivot, m_tilt);
    return t >= 1.0f;
}

void CIntroCamRotate::RunCallback() {
    if (m_callback) m_callback();
}
