// The shadow view updaters: split distances, cascade fitting and the single, bound and global placements.
#include "engine/graphics/render/shadows/qv_ShadowViewUpdater.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace QV::Graphics {

namespace {

// Lower bound of the divisor that sizes the snapping grid, so a description with a zero or
// negative width or height still gives a finite, positive step.
constexpr float kMinGrid = 64.0f;

qvV3 Row(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Scale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// A null lump, a lump without an object and an object of another kind all come back as null, so
// the updaters need just one test.
const Light* LightOf(const Lump* lump) {
    LumpObject* object = lump ? lump->GetObject() : nullptr;
    return object ? object->AsLight() : nullptr;
}

Camera* CameraOf(const Lump* lump) {
    LumpObject* object = lump ? lump->GetObject() : nullptr;
    return object ? object->AsCamera() : nullptr;
}

// The flag is raised here and not lowered, so a change stays marked through later updates that
// leave the range alone. A view that moves with the same range does not raise it.
void SetDepthRange(ShadowView& view, float nearDepth, float farDepth) {
    if (view.depthNear != nearDepth || view.depthFar != farDepth) view.changed = true;
    view.depthNear = nearDepth;
    view.depthFar = farDepth;
}

// With row vectors, depth z becomes z * scale + offset and w stays 1.
// BoundCascadeShadowViewUpdater reads the diameter back out of m[0][0], so that entry must stay 2
// / diameter.
qvM44 OrthoCascade(float diameter, float scale, float offset) {
    qvM44 p{};
    p.m[0][0] = p.m[1][1] = 2.0f / diameter;
    p.m[2][2] = scale;
    p.m[3][2] = offset;
    p.m[3][3] = 1.0f;
    return p;
}

// Half the width and height of the camera's view at a distance.
void HalfSizeAt(const Camera& camera, float distance, float* halfWidth, float* halfHeight) {
    const qvM44& p = camera.GetProjection();
    // A zero scale counts as 1 to keep the divisions below finite. For a perspective camera with
    // m[0][0] = 2, the half width at distance 10 is 5; an orthographic camera gives the same size
    // at every distance.
    const float sx = p.m[0][0] != 0.0f ? p.m[0][0] : 1.0f;
    const float sy = p.m[1][1] != 0.0f ? p.m[1][1] : 1.0f;
    const float at = camera.IsPerspective() ? distance : 1.0f;
    *halfWidth = at / sx;
    *halfHeight = at / sy;
}

}  // namespace

void ShadowViewUpdater::ReportOnce(const char* what) {
    // The exchange lets just the first caller through, even if threads share the updater. The flag
    // covers every reason, so a second, different problem is not logged.
    if (!m_reported.exchange(true)) qv_Log("Shadow views not placed: %s", what);
}

void qv_Shadow_SplitDistances(bool manual, float n, float f, float distribution, const float* manualSplits,
                              std::uint32_t cascades, float* splits) {
    // Nothing is written for zero cascades, not even splits[0].
    if (cascades == 0) return;
    if (manual) {
        float largest = n;
        for (std::uint32_t i = 0; i < cascades; ++i) {
            largest = std::max(largest, manualSplits ? manualSplits[i] : n);
            splits[i] = largest;
        }
    } else {
        // Raising f keeps the range positive, and the raised value is also what ends up in
        // splits[cascades].
        if (!(f > n)) f = n + 1.0f;
        for (std::uint32_t i = 1; i < cascades; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(cascades);
            splits[i] = distribution * n * std::pow(f / n, t) + (1.0f - distribution) * (f - n) * t + n;
        }
    }
    // The ends are set last because the manual loop also fills splits[0]. With n = 1, f = 100 and
    // manual distances 5, 3, 20 the loop gives 5, 5, 20, and these two lines turn that into 1, 5,
    // 20, 100.
    splits[0] = n;
    splits[cascades] = f;
}

void SimpleShadowViewUpdater::Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits,
                                     std::uint32_t /*cascades*/) {
    QV_ASSERT_MSG(light, "Update needs its light");
    const Light* source = LightOf(light);
    const Camera* viewer = CameraOf(camera);
    if (!source || !viewer) return ReportOnce(!source ? "a light lump without a light" : "a camera lump without a camera");
    // The view holds the light's placement in the world, not its inverse; the other updaters store
    // it the same way.
    views[0].view = light->worldMatrix;
    views[0].projection = source->GetShadowProjection();
    splits[0] = viewer->GetNear();
    splits[1] = viewer->GetFar();
    SetDepthRange(views[0], viewer->GetNear(), viewer->GetFar());
}

void CascadeShadowViewUpdater::Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits,
                                      std::uint32_t cascades) {
    QV_ASSERT_MSG(light && camera, "Update needs its light and camera");
    const Light* source = LightOf(light);
    const Camera* viewer = CameraOf(camera);
    if (!source || !viewer) return ReportOnce(!source ? "a light lump without a light" : "a camera lump without a camera");
    const LightShadowParams& description = source->GetShadowParams();
    qv_Shadow_SplitDistances(description.cascaded != 0, description.viewNear, description.viewFar,
                             source->GetSplitDistribution(), description.cascadeSplits, cascades, splits);
    const qvV3 eye = Row(camera->worldMatrix, 3);
    const qvV3 forward = Row(camera->worldMatrix, 2);
    const qvV3 lx = Row(light->worldMatrix, 0);
    const qvV3 ly = Row(light->worldMatrix, 1);
    const qvV3 lz = Row(light->worldMatrix, 2);
    const float depthStart = source->GetShadowNear();
    const float gridX = std::max(kMinGrid, static_cast<float>(description.width));
    const float gridY = std::max(kMinGrid, static_cast<float>(description.height));
    for (std::uint32_t i = 0; i < cascades; ++i) {
        const float b = splits[i];
        const float c = splits[i + 1];
        // This also keeps g below from being zero. The split distances have been rewritten by now
        // even though the view is not.
        if (b == c) continue;  // an empty slice keeps what it had
        float w = 0, h = 0;
        HalfSizeAt(*viewer, b, &w, &h);
        const float sNear = w * w + h * h;
        HalfSizeAt(*viewer, c, &w, &h);
        const float sFar = w * w + h * h;
        const float g = c - b;
        // x is the point on the axis equally far from near and far corners: x * x + sNear = (g -
        // x) * (g - x) + sFar. For b = 10, c = 20, sNear = 12.5 and sFar = 50 it is 137.5 / 20 =
        // 6.875, inside the slice, with radius about 7.73. With sNear = 50 and sFar = 200 it is
        // 12.5, beyond g = 10, so the far face is used with radius about 14.14.
        const float x = std::max(0.0f, (sFar - sNear + g * g) / (2.0f * g));
        // The sphere reaches every corner of the slice: through the near corners when its centre lies
        // inside the slice, else centred on the far face.
        const float along = x > g ? g : x;
        const float radius = x > g ? std::sqrt(sFar) : std::sqrt(x * x + sNear);
        const qvV3 centre = Add(eye, Scale(forward, b + along));
        // The centre is split into its distance d along the light and a remainder across it, so
        // that only the remainder is snapped. This relies on the light's rows being unit length
        // and perpendicular.
        const float d = Dot(lz, centre);
        const qvV3 onPlane = Add(centre, Scale(lz, -d));
        const float diameter = 2.0f * radius;
        const float tx = diameter / gridX;
        const float ty = diameter / gridY;
        // The radius depends on the splits and the camera's projection, not on its position or
        // direction, so the step stays constant while the camera moves. With diameter 20 and grid
        // 64 the step is 0.3125, and an offset of 1.0 snaps to 0.9375.
        const float u = std::floor(Dot(lx, onPlane) / tx) * tx;
        const float v = std::floor(Dot(ly, onPlane) / ty) * ty;
        const qvV3 position = Add(Add(Scale(lx, u), Scale(ly, v)), Scale(lz, d - radius));
        ShadowView& view = views[i];
        view.view = light->worldMatrix;
        view.view.m[3][0] = position.x;
        view.view.m[3][1] = position.y;
        view.view.m[3][2] = position.z;
        // Depth depthStart maps to 0 and depth diameter, the far side of the sphere, to 1. With 2
        // and 20 the scale is 1/18 and the offset -2/18.
        view.projection = OrthoCascade(diameter, 1.0f / (diameter - depthStart), -depthStart / (diameter - depthStart));
        SetDepthRange(view, depthStart, diameter);
    }
}

void BoundCascadeShadowViewUpdater::Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits,
                                           std::uint32_t cascades) {
    // The base class does the reporting. Returning here matters because the loop below would
    // otherwise adjust views that were not placed this time.
    if (!LightOf(light) || !CameraOf(camera)) return CascadeShadowViewUpdater::Update(light, camera, views, splits, cascades);
    CascadeShadowViewUpdater::Update(light, camera, views, splits, cascades);
    const qvV3 z = Row(light->worldMatrix, 2);
    const float zs[3] = {z.x, z.y, z.z};
    const float lo[3] = {m_box.min.x, m_box.min.y, m_box.min.z};
    const float hi[3] = {m_box.max.x, m_box.max.y, m_box.max.z};
    for (std::uint32_t i = 0; i < cascades; ++i) {
        // A slice that has been empty from the start may still have a zero projection, which the
        // division below could not use.
        if (splits[i] == splits[i + 1]) continue;
        ShadowView& view = views[i];
        const float diameter = 2.0f / view.projection.m[0][0];
        const float p[3] = {view.view.m[3][0], view.view.m[3][1], view.view.m[3][2]};
        // e is how far the depth range reaches back from the cascade's camera, against the light,
        // to the nearest box face on that side. The square root is the tangent of the angle
        // between light and face normal, which adds the reach needed at the sphere's edge. For a
        // light along (0, 0, -1), a camera at z = 40 and a box top at 100, h is -60 and e is 60.
        float e = FLT_MAX;
        for (int k = 0; k < 3; ++k) {
            if (zs[k] == 0.0f) continue;  // the light runs parallel to this pair of faces
            const float h = zs[k] > 0.0f ? p[k] - lo[k] : p[k] - hi[k];
            e = std::min(e, 0.5f * diameter * std::sqrt(std::max(0.0f, 1.0f / (zs[k] * zs[k]) - 1.0f)) + h / zs[k]);
        }
        SetDepthRange(view, -e, diameter);
        // Depth -e now maps to 0 and diameter still to 1; x and y are unchanged. With e = 60 and
        // diameter 20, the scale is 1/80 and the offset 60/80.
        view.projection = OrthoCascade(diameter, 1.0f / (diameter + e), e / (diameter + e));
    }
}

void GlobalShadowViewUpdater::Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits,
                                     std::uint32_t /*cascades*/) {
    if (!LightOf(light)) return ReportOnce("a light lump without a light");
    qvM34 inverse;
    qv_M34_Invert(&inverse, light->worldMatrix);
    const float corner[3] = {m_box.min.x, m_box.min.y, m_box.min.z};
    const float extent[3] = {m_box.max.x - m_box.min.x, m_box.max.y - m_box.min.y, m_box.max.z - m_box.min.z};
    float lo[3], hi[3];
    // Bounds of the box in light space without transforming eight corners: the minimum corner is
    // transformed once, then each box edge pushes either the upper or the lower bound, depending
    // on the sign of its step.
    for (int j = 0; j < 3; ++j) {
        float value = inverse.m[3][j];
        for (int k = 0; k < 3; ++k) value += corner[k] * inverse.m[k][j];
        lo[j] = hi[j] = value;
        for (int k = 0; k < 3; ++k) {
            const float step = inverse.m[k][j] * extent[k];
            if (step > 0.0f) hi[j] += step;
            else lo[j] += step;
        }
    }
    qvM44 p{};
    p.m[0][0] = 2.0f / (hi[0] - lo[0]);
    p.m[1][1] = 2.0f / (hi[1] - lo[1]);
    p.m[2][2] = 1.0f / (hi[2] - lo[2]);
    // Together with the scales this maps lo to -1 and hi to 1 in x and y, and lo to 0 and hi to 1
    // in depth. For lo = -10 and hi = 30 in x, the scale is 0.05 and the offset -0.5. The box must
    // have some extent along each light axis.
    p.m[3][0] = (hi[0] + lo[0]) / (lo[0] - hi[0]);
    p.m[3][1] = (hi[1] + lo[1]) / (lo[1] - hi[1]);
    p.m[3][2] = lo[2] / (lo[2] - hi[2]);
    p.m[3][3] = 1.0f;
    views[0].view = light->worldMatrix;
    views[0].projection = p;
    // The camera is optional here; without one the split distances keep their values. Only the
    // first entry is written.
    if (const Camera* viewer = CameraOf(camera)) splits[0] = viewer->GetFar();
}

}  // namespace QV::Graphics
