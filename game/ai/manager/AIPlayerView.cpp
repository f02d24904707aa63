// The view volume of a viewport, from its eight corners, and the test of a point against it.
#include "game/ai/manager/AIPlayerView.h"

#include "engine/content/lump/qv_Viewport.h"
#include "engine/maths/geometry/qv_Frustum.h"

bool AI_IsInPlayerView(const QV::Viewport& viewport, const qvV3& point, float margin, float range) {
    const auto width = static_cast<float>(viewport.GetWidth());
    const auto height = static_cast<float>(viewport.GetHeight());
    if (!viewport.GetCamera() || width <= 0.0f || height <= 0.0f) return false;
    float nearZ = 0.0f;
    float farZ = 0.0f;
    viewport.GetNearFar(&nearZ, &farZ);
    // The pixel corners in the frustum's corner order (left-bottom, left-top, right-top, right-bottom),
    // on the near plane and then on the far one.
    const float px[4] = {0.0f, 0.0f, width, width};
    const float py[4] = {height, 0.0f, 0.0f, height};
    qvV3 corners[8];
    for (int i = 0; i < 4; ++i) {
        if (!qv_Viewport_Unproject(&viewport, px[i], py[i], 0.0f, &corners[i])) return false;
        if (!qv_Viewport_Unproject(&viewport, px[i], py[i], farZ - nearZ, &corners[i + 4])) return false;
    }
    qvFrustum frustum{};
    qv_Frustum_FromCorners(&frustum, corners);
    // A sphere of the margin's radius not wholly behind any plane: the point is within the margin of all six.
    if (qv_Frustum_TestSphere(frustum, point, margin, nullptr) == 0) return false;
    return viewport.DistanceTo(point) <= range;
}
